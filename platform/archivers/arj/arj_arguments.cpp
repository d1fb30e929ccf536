/*
 * Turns the command line's words into an ArjCommand in one pass. Switches may stand anywhere; the
 * other words are taken by position as command, archive and files.
 */
#include "platform/archivers/arj/arj_arguments.h"

#include "platform/base/text.h"

namespace velkorin::archivers {

std::optional<ArjCommand> ParseArjArguments(
    const std::vector<std::string>& words, std::string& problem) {
  ArjCommand command;
  bool have_command = false;
  for (const std::string& word : words) {
    if (word.empty()) continue;
    if (word[0] == '-') {
      // A lone "-" yields '\0' and so ends as an invalid switch.
      const char letter = word.size() > 1 ? dos::AsciiUpper(word[1]) : '\0';
      // Exactly three characters in either case: "-jm" passes, "-jm1" is refused.
      if (letter == 'J' && word.size() == 3 &&
          dos::AsciiUpper(word[2]) == 'M') {
        command.most_compression = true;
      } else if (letter == 'G') {
        // "-Gabc" sets "abc" with its case kept; a bare "-G" leaves the password unset.
        if (word.size() > 2) command.password = word.substr(2);
      } else {
        problem = "Invalid switch: " + word;
        return std::nullopt;
      }
    } else if (!have_command) {
      if (word.size() != 1 || dos::AsciiUpper(word[0]) != 'A') {
        problem = "Only the A command is known: " + word;
        return std::nullopt;
      }
      have_command = true;
    } else if (command.archive.empty()) {
      command.archive = word;
    } else {
      command.files.push_back(word);
    }
  }
  if (!have_command || command.archive.empty() || command.files.empty()) {
    problem = "Usage: ARJ A archive file-or-wildcard [-Jm] [-G<password>]";
    return std::nullopt;
  }
  return command;
}

}  // namespace velkorin::archivers
