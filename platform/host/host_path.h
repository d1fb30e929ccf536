// Host paths taken apart: the one way to split "/srv/bbs/RA.BAK" into the
// directory that holds it and its name.
#pragma once

#include <string>
#include <string_view>

namespace velkorin::dos {

struct HostPathParts {
  std::string directory;  // "/srv/bbs"; "/" for the root; "." for a bare name
  std::string name;       // "RA.BAK"
};

HostPathParts SplitHostPath(std::string_view path);

// `name` in `directory`, with one '/' between.
std::string JoinHostPath(std::string_view directory, std::string_view name);

}  // namespace velkorin::dos
