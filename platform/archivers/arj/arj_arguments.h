// The words of the ARJ stand-in's command line, read as arj reads them:
//
//   ARJ A archive file-or-wildcard... [-Jm] [-G<password>]
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velkorin::archivers {

struct ArjCommand {
  std::string archive;
  std::vector<std::string> files;
  bool most_compression = false;
  std::optional<std::string> password;
};

// The command the words give; none, with `problem` its message, for a bad
// switch, another command than A, or a missing archive or file.
std::optional<ArjCommand> ParseArjArguments(
    const std::vector<std::string>& words, std::string& problem);

}  // namespace velkorin::archivers
