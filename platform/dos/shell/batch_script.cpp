/*
 * Splits a batch file's text into lines once, so that the runner can walk them by index and GOTO
 * is just a new index. Parameters go into a copy of a line when its turn comes; the stored lines
 * stay as written, and FindLabel searches them that way.
 */
#include "platform/dos/shell/batch_script.h"

#include "platform/dos/shell/command_parser.h"

namespace velkorin::dos {

BatchScript::BatchScript(std::string_view text) {
  // Without a ^Z, find gives npos and substr keeps the whole text.
  text = text.substr(0, text.find('\x1a'));
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      // CR LF is one line end; without this skip an empty line would follow.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines_.push_back(std::move(line));
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines_.push_back(std::move(line));
}

std::optional<std::size_t> BatchScript::FindLabel(std::string_view name) const {
  std::string wanted = LabelName(name);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (IsLabelLine(lines_[i]) && LabelName(lines_[i]) == wanted) {
      // For a label on the last line this equals the number of lines, which ends the runner's
      // loop.
      return i + 1;
    }
  }
  return std::nullopt;
}

bool IsLabelLine(std::string_view line) {
  line = TrimBlanks(line);
  return !line.empty() && line.front() == ':';
}

std::string SubstituteParameters(std::string_view line,
                                 const std::vector<std::string>& parameters) {
  std::string result;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '%' && i + 1 < line.size()) {
      char next = line[i + 1];
      if (next == '%') {
        result.push_back('%');
        ++i;
        continue;
      }
      // One digit is taken, so %12 is parameter 1 followed by a "2".
      if (next >= '0' && next <= '9') {
        std::size_t index = next - '0';
        if (index < parameters.size()) result.append(parameters[index]);
        ++i;
        continue;
      }
    }
    result.push_back(line[i]);
  }
  return result;
}

}  // namespace velkorin::dos
