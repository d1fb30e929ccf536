/*
 * Turns the command line's words into a PkzipCommand, stopping at the first bad switch. Switches
 * may stand anywhere among the names, and a later one overrides an earlier one of its kind.
 */
#include "platform/archivers/zip/pkzip_arguments.h"

#include <string_view>

#include "platform/base/text.h"

namespace velkorin::archivers {
namespace {

// Takes one switch into `command`; false when it is none PKZIP knows.
bool TakeSwitch(const std::string& word, PkzipCommand& command) {
  const char letter = word.size() > 1 ? dos::AsciiUpper(word[1]) : '\0';
  // The password keeps its letter case; a bare -S falls through and is refused.
  if (letter == 'S' && word.size() > 2) {
    command.password = word.substr(2);
    return true;
  }
  if (letter == 'E' && word.size() <= 3) {
    // -Ex (or -E alone), -En, -Ef, -Es: levels 9, 6, 3 and 1.
    constexpr std::string_view kSpeeds = "XNFS";
    constexpr int kLevels[] = {9, 6, 3, 1};
    const char speed = word.size() == 3 ? dos::AsciiUpper(word[2]) : 'X';
    // The letter's position picks the level, so both tables must stay in step: -en finds N at 1,
    // level 6.
    if (const std::size_t at = kSpeeds.find(speed);
        at != std::string_view::npos) {
      command.level = kLevels[at];
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<PkzipCommand> ParsePkzipArguments(
    const std::vector<std::string>& words, std::string& problem) {
  PkzipCommand command;
  for (const std::string& word : words) {
    if (word.empty()) continue;
    if (word[0] != '-') {
      if (command.archive.empty()) {
        command.archive = word;
      } else {
        command.files.push_back(word);
      }
      continue;
    }
    if (TakeSwitch(word, command)) continue;
    problem = "Invalid switch: " + word;
    return std::nullopt;
  }
  if (command.archive.empty() || command.files.empty()) {
    problem = command.archive.empty() ? "No archive name given"
                                      : "No file name given";
    return std::nullopt;
  }
  return command;
}

std::string WithZipExtension(const std::string& archive) {
  // Only dots after the last separator count: C:\A.B\FILE gains .ZIP, while FILE. stays as it is,
  // as does a path ending in a separator.
  const std::size_t name_at = archive.find_last_of("\\/:");
  const std::size_t start = name_at == std::string::npos ? 0 : name_at + 1;
  if (archive.find('.', start) != std::string::npos || start == archive.size())
    return archive;
  return archive + ".ZIP";
}

}  // namespace velkorin::archivers
