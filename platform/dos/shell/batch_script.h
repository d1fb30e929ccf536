// A batch file's text as lines, its labels, and its parameters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkorin::dos {

class BatchScript {
 public:
  // Lines end at CR LF, LF or CR; a ^Z ends the text.
  explicit BatchScript(std::string_view text);
  const std::vector<std::string>& lines() const { return lines_; }
  // The index of the line after the label (compared as LabelName gives
  // it), searched from the top; nothing when there is no such label.
  std::optional<std::size_t> FindLabel(std::string_view name) const;

 private:
  std::vector<std::string> lines_;
};

// A label line: a colon as its first character after blanks.
bool IsLabelLine(std::string_view line);

// Puts the parameters in for %0 to %9 (the batch's name and its words;
// missing ones give nothing) and a single % for %%.
std::string SubstituteParameters(std::string_view line,
                                 const std::vector<std::string>& parameters);

}  // namespace velkorin::dos
