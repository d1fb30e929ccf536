// The drive map: which host directory each DOS drive letter stands for,
// read from VELKORIN_DRIVES, and where on it a host path lies.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure/failure.h"

namespace velkorin::dos {

class HostFiles;  // the host side (host_files.h)

// Drive letter (upper case) -> host directory (absolute, no trailing '/').
using DriveMap = std::map<char, std::string>;

// Parses "C=/srv/bbs;D=/mnt/backup" (letters in any case, blanks around
// entries ignored). Unset or empty: C is "/". An entry that is not a letter,
// "=" and an absolute directory fails with 68 rather than send files
// elsewhere.
DriveMap DriveMapFromText(std::string_view text);

// Where a program starts: the drive map of VELKORIN_DRIVES and the host
// working directory. A failure to take either (a bad map, a working
// directory that is gone) is kept for the program's one handler to report;
// the map is then C: = "/" and the directory "/".
struct StartingPlace {
  DriveMap drives;
  std::string directory;
  std::optional<Failure> failure;
};
// Reads VELKORIN_DRIVES; the directory is the host's working directory.
StartingPlace StartingPlaceFromEnvironment(HostFiles& host);

// The parts of an absolute host path, "." and ".." worked out.
std::vector<std::string> HostParts(std::string_view path);

// An absolute host directory without a trailing '/', "/" for the root.
std::string NormalDirectory(std::string_view path);

// The drive whose host directory holds `parts` (the longest one; among equal
// ones the first letter), with the parts below it; drive 0 when none does.
struct Holder {
  char drive = 0;
  std::vector<std::string> below;
};
Holder FindHolder(const DriveMap& drives,
                  const std::vector<std::string>& parts);

}  // namespace velkorin::dos
