#include "platform/archivers/arj/arj_test_watch.h"

namespace velkorin::archivers {

void ArjTestWatch::Write(std::string_view bytes) {
  next_.Write(bytes);
  for (const char c : bytes) {
    if (c == '\n') {
      Judge();
      line_.clear();
      returned_ = false;
    } else if (c == '\r') {
      returned_ = true;  // a line's end, or the line written over
    } else {
      if (returned_) line_.clear();
      returned_ = false;
      if (line_.size() < kLongestLine) line_.push_back(c);
    }
  }
}

void ArjTestWatch::Judge() {
  if (!line_.starts_with(kTesting)) return;
  const std::string_view rest = std::string_view(line_).substr(kTesting.size());
  const std::size_t name_end = rest.find(' ');
  const std::string_view name = rest.substr(0, name_end);
  const std::size_t verdict = rest.find_first_not_of(' ', name_end);
  const std::string_view outcome =
      verdict == std::string_view::npos ? "" : rest.substr(verdict);
  if (!name.empty() && !outcome.starts_with("OK")) {
    failed_.emplace_back(name);
  }
}

}  // namespace velkorin::archivers
