// The one search of the host PATH, for the interpreter's programs and the
// ARJ bridge's arj.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host_files.h"

namespace velkorin::dos {

// Decides whether a file found on the way is the one wanted.
using HostPathFilter =
    std::function<bool(const std::string& host_path, std::string_view name)>;

// Searches the directories of `path_list` (separated by ':', empty entries
// skipped; a directory that cannot be read is passed over) for one of
// `candidates`, matched without regard to case. The first directory that
// holds one that `accept` takes wins; within it, the earliest candidate,
// an exact match of case before another. Gives the host path found.
std::optional<std::string> SearchHostPath(
    HostFiles& host, std::string_view path_list,
    const std::vector<std::string>& candidates, const HostPathFilter& accept);

}  // namespace velkorin::dos
