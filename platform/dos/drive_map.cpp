/*
 * Turns the text of VELKORIN_DRIVES into a drive map and finds the drive that holds a host path.
 * Paths are compared as lists of whole parts from HostParts, so a root /srv/bbs does not hold
 * /srv/bbs-old. StartingPlaceFromEnvironment joins the steps: it parses the map, asks the host for
 * the working directory, then looks for that directory in the map.
 */
#include "platform/dos/drive_map.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/base/text.h"
#include "platform/host/host_files.h"

namespace velkorin::dos {
namespace {

std::string Trim(std::string_view text) {
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(begin, end - begin + 1));
}

std::string HostPathOfParts(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

}  // namespace

std::vector<std::string> HostParts(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // With `<=`, an empty path or one ending in '/' takes one more turn with an empty part, which is
  // dropped. "/srv//bbs/../ra/" gives srv, ra.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string part(path.substr(start, slash - start));
    if (part == "..") {
      // ".." at the root stays at the root. This works on the text alone, so symbolic links are
      // not followed.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = slash + 1;
  }
  return parts;
}

std::string NormalDirectory(std::string_view path) {
  return HostPathOfParts(HostParts(path));
}

Holder FindHolder(const DriveMap& drives,
                  const std::vector<std::string>& parts) {
  Holder best;
  std::size_t best_depth = 0;
  for (const auto& [letter, root] : drives) {
    std::vector<std::string> root_parts = HostParts(root);
    // std::equal reads as many parts as the root has, so a longer root must be skipped first.
    if (root_parts.size() > parts.size()) continue;
    if (!std::equal(root_parts.begin(), root_parts.end(), parts.begin())) {
      continue;
    }
    // The test for drive 0 lets a root of "/", whose depth is 0, be taken at all. With C=/srv and
    // D=/srv/bbs, the path /srv/bbs/ra gives D with "ra" below it.
    if (best.drive == 0 || root_parts.size() > best_depth) {
      best.drive = letter;
      best_depth = root_parts.size();
      best.below.assign(parts.begin() + static_cast<long>(best_depth),
                        parts.end());
    }
  }
  return best;
}

DriveMap DriveMapFromText(std::string_view text) {
  DriveMap drives;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    std::string entry = Trim(text.substr(start, end - start));
    start = end + 1;
    if (entry.empty()) continue;
    // A drive map that names a drive wrongly must not send files elsewhere.
    std::size_t equals = entry.find('=');
    const std::string wrong =
        "not a drive letter, '=' and a host directory from '/' in "
        "VELKORIN_DRIVES";
    if (equals == std::string::npos) {
      throw Failure(ErrDeviceUnavailable, entry, wrong);
    }
    // The first '=' splits the entry, so a directory may contain '=' but not ';'.
    std::string letter = Trim(std::string_view(entry).substr(0, equals));
    std::string directory = Trim(std::string_view(entry).substr(equals + 1));
    if (letter.size() != 1 || !IsAsciiLetter(letter[0]) ||
        !directory.starts_with('/')) {
      throw Failure(ErrDeviceUnavailable, entry, wrong);
    }
    // A letter given twice keeps its last directory: "c=/a;C=/b" maps C to /b.
    drives[AsciiUpper(letter[0])] = NormalDirectory(directory);
  }
  // Text of nothing but blanks and semicolons also ends here.
  if (drives.empty()) drives['C'] = "/";
  return drives;
}

StartingPlace StartingPlaceFromEnvironment(HostFiles& host) {
  StartingPlace place{DriveMap{{'C', "/"}}, "/", std::nullopt};
  const char* map = std::getenv("VELKORIN_DRIVES");
  try {
    place.drives = DriveMapFromText(map == nullptr ? "" : map);
    place.directory = host.WorkingDirectory();
    // A start outside every drive has no DOS name: taking some drive's root
    // instead would read another directory's VELKORIN.CFG.
    // (Unset, the map's C: is the host root, which holds every directory.)
    if (FindHolder(place.drives, HostParts(place.directory)).drive == 0) {
      throw Failure(ErrDeviceUnavailable, {},
                    "the start directory " + place.directory +
                        " lies on no drive of VELKORIN_DRIVES=" +
                        std::string(map == nullptr ? "" : map));
    }
  } catch (const Failure& failure) {
    place.failure = failure;  // reported where the program handles failures
    // The parsed map may already be in place when a later step throws, so it is put back.
    place.drives = DriveMap{{'C', "/"}};
  }
  return place;
}

}  // namespace velkorin::dos
