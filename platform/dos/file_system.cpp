#include "platform/dos/file_system.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "platform/base/text.h"
#include "platform/dos/tracked_file.h"
#include "platform/host/host_files.h"
#include "platform/host/host_path.h"
#include "platform/host/safe_replace.h"

namespace velkorin::dos {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// `root` with the host names `parts` below it.
std::string JoinParts(const std::string& root,
                      const std::vector<std::string>& parts) {
  std::string out = root;
  for (const std::string& part : parts) out = JoinHostPath(out, part);
  return out;
}

// How a host name shows on the DOS side: 8.3 names in upper case, any other
// (long) name as it is on the host.
std::string DosName(const std::string& host_name) {
  return IsValidShortName(host_name) ? UpperCase(host_name) : host_name;
}

std::string DosPartsText(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out += "\\" + DosName(part);
  return out.empty() ? "\\" : out;
}

}  // namespace

std::string TwinLeftOutLine(const DirectoryEntry& entry,
                            const std::string& twin) {
  return "Left out of the archive: " + twin + ", whose DOS name " + entry.name +
         " is that of " + entry.host_path;
}

namespace {

struct Drives {
  DriveMap drives;
  char current = 'C';
  // The current directory of each drive, as host names below its root.
  std::map<char, std::vector<std::string>> directories;
  std::shared_ptr<OpenFiles> open_files = std::make_shared<OpenFiles>();
};

// A DOS path taken apart: its drive, whether it starts at the root, and its
// parts as written.
struct DosPath {
  char drive = 0;
  bool from_root = false;
  std::vector<std::string> parts;
  bool ends_with_separator = false;
};

DosPath Split(std::string_view text, char current_drive) {
  DosPath path;
  path.drive = current_drive;
  if (text.size() >= 2 && text[1] == ':' && IsAsciiLetter(text[0])) {
    path.drive = AsciiUpper(text[0]);
    text.remove_prefix(2);
  }
  path.from_root = !text.empty() && IsSeparator(text.front());
  path.ends_with_separator = !text.empty() && IsSeparator(text.back());
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    if (end > start) path.parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return path;
}

// Where a DOS path leads on the host.
struct Resolved {
  char drive = 0;
  std::string root;                  // the drive's host directory
  std::vector<std::string> parts;    // host names below the root
  std::optional<HostFileInfo> info;  // of the last part; none when missing
  std::string host_path() const { return JoinParts(root, parts); }
  // The host directory that holds the last part.
  std::string directory() const {
    std::vector<std::string> above = parts;
    if (!above.empty()) above.pop_back();
    return JoinParts(root, above);
  }
};

// The one entry the DOS side sees of the host names that fold to one DOS
// name ("a.txt", "A.txt", "A.TXT"): the first in byte order, which is the
// upper-case one when there is one. The others are its twins, left out.
bool SeenBeforeTwin(const std::string& candidate, const std::string& seen) {
  return candidate < seen;
}

// The first in byte order of the names in `directory` equal to `name`
// without regard to case.
std::optional<std::string> FirstFolded(HostFiles& host,
                                       const std::string& directory,
                                       const std::string& name) {
  std::optional<std::string> found;
  for (std::string& candidate : host.ListNames(directory)) {
    if (EqualsIgnoringCase(candidate, name) &&
        (!found || SeenBeforeTwin(candidate, *found))) {
      found = std::move(candidate);
    }
  }
  return found;
}

// The host name of `name` in `directory`. A valid 8.3 name finds the entry
// the DOS side sees among its twins. Any other name is taken as given first
// (a log "velkorin-nightly.log", a board in "/srv/bbs-main"), else without
// regard to case, else as DOS reads it (ParsedDosName: "NOEXT." is NOEXT,
// "ABCDEFGHX.IJK" is ABCDEFGH.IJK) among the 8.3 names.
std::optional<std::pair<std::string, HostFileInfo>> LookUp(
    HostFiles& host, const std::string& directory, const std::string& name) {
  auto with_info = [&](const std::string& found)
      -> std::optional<std::pair<std::string, HostFileInfo>> {
    std::optional<HostFileInfo> info =
        host.Stat(JoinHostPath(directory, found));
    if (!info) return std::nullopt;
    return std::make_pair(found, *info);
  };
  if (IsValidShortName(name)) {
    // The upper-case form comes first in byte order: when it is there, no
    // listing is needed.
    std::string upper = UpperCase(name);
    if (auto found = with_info(upper)) return found;
    if (std::optional<std::string> found = FirstFolded(host, directory, name)) {
      return with_info(*found);
    }
    return std::nullopt;
  }
  if (auto found = with_info(name)) return found;
  if (std::optional<std::string> found = FirstFolded(host, directory, name)) {
    return with_info(*found);
  }
  std::string parsed = ParsedDosName(name);
  if (parsed != name && !HasWildcard(parsed) && IsValidShortName(parsed)) {
    return LookUp(host, directory, parsed);
  }
  return std::nullopt;
}

// The name a new file or directory gets: as given, but for a trailing dot,
// which only ends a DOS name.
std::string NewName(const std::string& name) {
  if (name == "." || name == "..") return name;
  std::size_t end = name.find_last_not_of('.');
  return end == std::string::npos ? name : name.substr(0, end + 1);
}

}  // namespace

struct FileSystem::State : Drives {};

FileSystem::FileSystem(HostFiles& host, DriveMap drives,
                       std::string start_directory)
    : host_(host), state_(std::make_unique<State>()) {
  if (drives.empty()) drives['C'] = "/";
  for (auto& [letter, root] : drives) {
    state_->drives[AsciiUpper(letter)] = NormalDirectory(root);
    state_->directories[AsciiUpper(letter)] = {};
  }
  Holder holder = FindHolder(state_->drives, HostParts(start_directory));
  if (holder.drive != 0) {
    state_->current = holder.drive;
    state_->directories[holder.drive] = holder.below;
  } else {
    state_->current =
        state_->drives.contains('C') ? 'C' : state_->drives.begin()->first;
  }
}

FileSystem::~FileSystem() = default;

char FileSystem::CurrentDrive() const { return state_->current; }

std::string FileSystem::CurrentDirectory(char drive) const {
  auto it = state_->directories.find(AsciiUpper(drive));
  if (it == state_->directories.end()) {
    throw Failure(ErrDeviceUnavailable, std::string(1, drive) + ":");
  }
  return DosPartsText(it->second);
}

namespace {

// Resolves a DOS path. With `strict`, a problem on the way fails: an empty
// name 52, a drive that maps nowhere 68 (as for ChangeDrive, so a path on a
// missing drive tells the same story), a drive whose host directory is gone
// 71, a missing directory on the way 76. Without it, those give nothing.
std::optional<Resolved> Resolve(HostFiles& host, const Drives& state,
                                std::string_view text, bool strict) {
  if (text.empty()) {
    if (strict) throw Failure(ErrBadFileNameOrNumber);
    return std::nullopt;
  }
  if (text.find('\0') != std::string_view::npos) {
    if (strict) throw Failure(ErrBadFileName, std::string(text));
    return std::nullopt;
  }
  DosPath path = Split(text, state.current);
  auto drive = state.drives.find(path.drive);
  if (drive == state.drives.end()) {
    if (strict) {
      throw Failure(
          ErrDeviceUnavailable, std::string(text),
          std::string("drive ") + path.drive + ": is not in VELKORIN_DRIVES");
    }
    return std::nullopt;
  }
  Resolved out;
  out.drive = path.drive;
  out.root = drive->second;
  std::optional<HostFileInfo> root_info = host.Stat(out.root);
  if (!root_info || !root_info->is_directory) {
    if (strict) {
      throw Failure(ErrDiskNotReady, std::string(text),
                    "the host directory " + out.root + " of drive " +
                        path.drive + ": is missing");
    }
    return std::nullopt;
  }
  out.info = root_info;
  if (!path.from_root) {
    out.parts = state.directories.at(path.drive);
    if (!out.parts.empty()) out.info = host.Stat(out.host_path());
  }
  for (const std::string& part : path.parts) {
    // Whatever follows must be in a directory that is there.
    if (!out.info || !out.info->is_directory) {
      if (strict) throw Failure(ErrPathNotFound, std::string(text));
      return std::nullopt;
    }
    if (part == ".") continue;
    if (part == "..") {
      if (!out.parts.empty()) out.parts.pop_back();
      out.info = host.Stat(out.host_path());
      continue;
    }
    auto found = LookUp(host, out.host_path(), part);
    if (found) {
      out.parts.push_back(found->first);
      out.info = found->second;
    } else {
      out.parts.push_back(NewName(part));
      out.info.reset();
    }
  }
  if (path.ends_with_separator && out.info && !out.info->is_directory) {
    if (strict) throw Failure(ErrPathNotFound, std::string(text));
    return std::nullopt;
  }
  return out;
}

std::uint8_t AttributesOf(const std::string& host_name,
                          const HostFileInfo& info) {
  std::uint8_t attributes = 0;
  if (info.is_directory) {
    attributes |= kDirectory;
  } else {
    attributes |= kArchive;
  }
  if (!(info.mode & 0200)) attributes |= kReadOnly;
  if (host_name.starts_with('.')) attributes |= kHidden;
  return attributes;
}

void DeleteHostFile(HostFiles& host, const Drives& state,
                    const std::string& host_path, std::uint8_t attributes,
                    const std::string& item) {
  // DOS deletes no directory and no read-only file.
  if (attributes & (kDirectory | kReadOnly)) {
    throw Failure(ErrPathFileAccess, item);
  }
  if (state.open_files->contains(host_path)) {
    throw Failure(ErrFileAlreadyOpen, item);
  }
  host.Remove(host_path);
}

void RenameHostFile(HostFiles& host, const std::string& directory,
                    const std::string& old_name, const std::string& new_name) {
  if (new_name.empty()) throw Failure(ErrBadFileName, old_name);
  // A name that is taken, in any case, refuses the rename ("Duplicate file
  // name" in DOS), our 75; a change of case alone is allowed.
  auto taken = LookUp(host, directory, new_name);
  if (taken && taken->first != old_name) {
    throw Failure(ErrPathFileAccess, new_name);
  }
  if (new_name == old_name) return;
  host.Rename(JoinHostPath(directory, old_name),
              JoinHostPath(directory, new_name), false);
}

}  // namespace

void FileSystem::ChangeDrive(char drive) {
  char letter = AsciiUpper(drive);
  if (!state_->drives.contains(letter)) {
    throw Failure(ErrDeviceUnavailable, std::string(1, letter) + ":");
  }
  host_.ChangeWorkingDirectory(
      JoinParts(state_->drives.at(letter), state_->directories.at(letter)));
  state_->current = letter;
}

void FileSystem::ChangeDirectory(std::string_view dos_path) {
  Resolved r = *Resolve(host_, *state_, dos_path, true);
  if (!r.info || !r.info->is_directory) {
    throw Failure(ErrPathNotFound, std::string(dos_path));
  }
  if (r.drive == state_->current) host_.ChangeWorkingDirectory(r.host_path());
  state_->directories[r.drive] = r.parts;
}

std::string FileSystem::HostPath(std::string_view dos_path) const {
  return Resolve(host_, *state_, dos_path, true)->host_path();
}

std::string FileSystem::DosPathOfHost(std::string_view host_path) const {
  std::string path(host_path);
  if (!path.starts_with('/'))
    path = JoinHostPath(host_.WorkingDirectory(), path);
  Holder holder = FindHolder(state_->drives, HostParts(path));
  if (holder.drive == 0) return {};
  return std::string(1, holder.drive) + ":" + DosPartsText(holder.below);
}

std::string FileSystem::FullPath(std::string_view dos_path) const {
  Resolved r = *Resolve(host_, *state_, dos_path, true);
  return std::string(1, r.drive) + ":" + DosPartsText(r.parts);
}

bool FileSystem::Exists(std::string_view dos_path) const {
  std::optional<Resolved> r = Resolve(host_, *state_, dos_path, false);
  return r && r->info.has_value();
}

bool FileSystem::IsDirectory(std::string_view dos_path) const {
  std::optional<Resolved> r = Resolve(host_, *state_, dos_path, false);
  return r && r->info && r->info->is_directory;
}

std::unique_ptr<File> FileSystem::OpenRead(std::string_view dos_path) {
  Resolved r = *Resolve(host_, *state_, dos_path, true);
  if (!r.info) throw Failure(ErrFileNotFound, std::string(dos_path));
  return std::make_unique<TrackedFile>(
      host_.Open(r.host_path(), OpenMode::kRead), state_->open_files);
}

std::unique_ptr<File> FileSystem::Create(std::string_view dos_path) {
  Resolved r = *Resolve(host_, *state_, dos_path, true);
  return std::make_unique<TrackedFile>(
      host_.Open(r.host_path(), OpenMode::kCreateNoFollow), state_->open_files);
}

std::unique_ptr<File> FileSystem::OpenAppend(std::string_view dos_path) {
  Resolved r = *Resolve(host_, *state_, dos_path, true);
  return std::make_unique<TrackedFile>(
      host_.Open(r.host_path(), OpenMode::kAppend), state_->open_files);
}

std::unique_ptr<File> FileSystem::CreateExclusive(std::string_view dos_path,
                                                  unsigned mode) {
  Resolved r = *Resolve(host_, *state_, dos_path, true);
  if (r.info) throw Failure(ErrPathFileAccess, std::string(dos_path));
  return std::make_unique<TrackedFile>(
      host_.Open(r.host_path(), OpenMode::kCreateExclusive, mode),
      state_->open_files);
}

void FileSystem::Delete(std::string_view dos_path) {
  DosPath split = Split(dos_path, state_->current);
  if (!split.parts.empty() && HasWildcard(ParsedDosName(split.parts.back()))) {
    std::vector<DirectoryEntry> matches = List(dos_path);
    if (matches.empty()) throw Failure(ErrFileNotFound, std::string(dos_path));
    for (const DirectoryEntry& entry : matches) {
      DeleteHostFile(host_, *state_, entry.host_path, entry.attributes,
                     entry.name);
    }
    return;
  }
  Resolved r = *Resolve(host_, *state_, dos_path, true);
  if (!r.info) throw Failure(ErrFileNotFound, std::string(dos_path));
  DeleteHostFile(host_, *state_, r.host_path(),
                 AttributesOf(r.parts.back(), *r.info), std::string(dos_path));
}

void FileSystem::Rename(std::string_view from, std::string_view to) {
  if (to.empty()) throw Failure(ErrBadFileNameOrNumber);
  // The new name is a name in the same directory, as in DOS.
  if (to.find_first_of("\\/:") != std::string_view::npos ||
      to.find('\0') != std::string_view::npos) {
    throw Failure(ErrBadFileName, std::string(to));
  }
  DosPath split = Split(from, state_->current);
  if (!split.parts.empty() && HasWildcard(ParsedDosName(split.parts.back()))) {
    std::vector<DirectoryEntry> matches = List(from);
    if (matches.empty()) throw Failure(ErrFileNotFound, std::string(from));
    for (const DirectoryEntry& entry : matches) {
      HostPathParts parts = SplitHostPath(entry.host_path);
      RenameHostFile(host_, parts.directory, parts.name,
                     ApplyRenamePattern(entry.name, to));
    }
    return;
  }
  Resolved r = *Resolve(host_, *state_, from, true);
  if (!r.info || r.parts.empty()) {
    throw Failure(ErrFileNotFound, std::string(from));
  }
  const std::string& old_name = r.parts.back();
  std::string new_name(to);
  if (HasWildcard(to)) new_name = ApplyRenamePattern(DosName(old_name), to);
  RenameHostFile(host_, r.directory(), old_name, new_name);
}

void FileSystem::RemoveLeftover(std::string_view dos_path) {
  Resolved r = *Resolve(host_, *state_, dos_path, true);
  // What shows as a file is deleted as DEL would (a read-only one refused);
  // a link to nothing, which shows as nothing, goes all the same.
  if (r.info) return Delete(dos_path);
  try {
    host_.Remove(r.host_path());
  } catch (const Failure& failure) {
    if (failure.number() != ErrFileNotFound) throw;
  }
}

std::unique_ptr<HeldLock> FileSystem::Lock(std::string_view dos_path,
                                           LockKind kind,
                                           std::chrono::milliseconds wait) {
  Resolved r = *Resolve(host_, *state_, dos_path, true);
  return host_.Lock(r.host_path(), kind, wait);
}

void FileSystem::ReplaceKeptFile(std::string_view dos_path,
                                 std::string_view contents,
                                 std::chrono::milliseconds lock_wait) {
  Resolved r = *Resolve(host_, *state_, dos_path, true);
  ReplaceOptions options;
  options.through_links = true;
  options.in_place_when_refused = true;
  options.lock_wait = lock_wait;
  ReplaceFile(host_, r.host_path(), contents, options);
}

void FileSystem::RemoveReplacementLeftovers(std::string_view dos_path) {
  try {
    Resolved r = *Resolve(host_, *state_, dos_path, true);
    dos::RemoveReplacementLeftovers(host_, host_.FinalTarget(r.host_path()));
  } catch (const Failure&) {
    // No place to sweep (a path not found, a link not followed).
  }
}

void FileSystem::RemoveReplacementLeftoversIn(std::string_view dos_directory) {
  try {
    Resolved r = *Resolve(host_, *state_, dos_directory, true);
    if (!r.info || !r.info->is_directory) return;
    dos::RemoveReplacementLeftoversIn(host_, r.host_path());
  } catch (const Failure&) {
    // No place to sweep (a path not found).
  }
}

unsigned FileSystem::Permissions(std::string_view dos_path) const {
  Resolved r = *Resolve(host_, *state_, dos_path, true);
  if (!r.info) throw Failure(ErrFileNotFound, std::string(dos_path));
  return r.info->mode;
}

void FileSystem::SetPermissions(std::string_view dos_path, unsigned mode) {
  Resolved r = *Resolve(host_, *state_, dos_path, true);
  if (!r.info) throw Failure(ErrFileNotFound, std::string(dos_path));
  host_.SetPermissions(r.host_path(), mode);
}

std::vector<DirectoryEntry> FileSystem::List(std::string_view pattern,
                                             bool with_directories) const {
  if (pattern.empty()) throw Failure(ErrBadFileNameOrNumber);
  DosPath split = Split(pattern, state_->current);
  // The directory part and the name pattern: "C:\RA\*.BAK", "*.*", "C:",
  // "C:\RA\" (everything in it).
  std::string name = "*.*";
  std::string_view directory = pattern;
  if (!split.parts.empty() && !split.ends_with_separator &&
      split.parts.back() != "." && split.parts.back() != "..") {
    name = split.parts.back();
    directory = pattern.substr(0, pattern.size() - name.size());
  }
  std::string directory_text(directory);
  if (directory_text.empty()) directory_text = ".";
  if (directory_text.size() == 2 && directory_text[1] == ':') {
    directory_text += ".";
  }
  Resolved r = *Resolve(host_, *state_, directory_text, true);
  if (!r.info || !r.info->is_directory) {
    throw Failure(ErrPathNotFound, std::string(pattern));
  }
  std::string host_directory = r.host_path();
  // The name as DOS reads it; a plain name matches as its 8.3 form does.
  std::string parsed = ParsedDosName(name);
  // A long name that is there as given names that entry, which no listing
  // shows, and not another one it would be cut to.
  const bool long_name = !HasWildcard(name) && !IsValidShortName(name);
  bool long_name_there = false;
  std::vector<DirectoryEntry> entries;
  std::map<std::string, std::size_t> by_dos_name;  // index in `entries`
  const std::shared_ptr<HostDirectory> held =
      host_.OpenDirectory(host_directory);
  for (const std::string& host_name : held->ListNames()) {
    if (long_name && EqualsIgnoringCase(host_name, name)) {
      long_name_there = true;
    }
    if (!IsValidShortName(host_name)) continue;
    if (!MatchesWildcard(parsed, host_name)) continue;
    DirectoryEntry entry;
    entry.host_path = JoinHostPath(host_directory, host_name);
    std::optional<HostFileInfo> info = held->Stat(host_name);
    if (!info) continue;  // gone meanwhile, or a dangling link
    entry.directory = held;
    entry.name = UpperCase(host_name);
    entry.size = info->is_directory ? 0 : info->size;
    entry.modified = info->modified;
    entry.attributes = AttributesOf(host_name, *info);
    auto [seen, added] = by_dos_name.emplace(entry.name, entries.size());
    if (added) {
      entries.push_back(std::move(entry));
      continue;
    }
    // Twins: the DOS side sees one; the other is noted as left out.
    DirectoryEntry& kept = entries[seen->second];
    const std::string kept_name =
        kept.host_path.substr(kept.host_path.rfind('/') + 1);
    if (SeenBeforeTwin(host_name, kept_name)) {
      entry.twins = std::move(kept.twins);
      entry.twins.push_back(std::move(kept.host_path));
      kept = std::move(entry);
    } else {
      kept.twins.push_back(std::move(entry.host_path));
    }
  }
  if (long_name_there) return {};
  if (!with_directories) {
    std::erase_if(entries, [](const DirectoryEntry& entry) {
      return (entry.attributes & kDirectory) != 0;
    });
  }
  return entries;
}

}  // namespace velkorin::dos
