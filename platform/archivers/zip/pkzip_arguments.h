// The words of the PKZIP stand-in's command line, read as PKZIP reads them:
//
//   PKZIP archive file-or-wildcard... [-Ex|-En|-Ef|-Es] [-S<password>]
//
// Switches in any letter case, introduced by "-" only (a "/" starts a path).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velkorin::archivers {

struct PkzipCommand {
  std::string archive;
  std::vector<std::string> files;
  int level = 6;
  std::optional<std::string> password;
};

// The command the words give; none, with `problem` its message, for a bad
// switch or a missing archive or file name.
std::optional<PkzipCommand> ParsePkzipArguments(
    const std::vector<std::string>& words, std::string& problem);

// The archive name with ".ZIP" when its last part has no extension.
std::string WithZipExtension(const std::string& archive);

}  // namespace velkorin::archivers
