/*
 * Passes arj's output on unchanged while assembling it into lines, and judges each line when its
 * newline arrives. From these it keeps the first source arj could not read and the names whose
 * test did not end in OK.
 */
#include "platform/archivers/arj/arj_test_watch.h"

#include <utility>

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
      // Clearing waits for the next character, so "\r\n" keeps its line for Judge, while
      // "10%\r20%" leaves only "20%".
      if (returned_) line_.clear();
      returned_ = false;
      // Characters past the limit are missing from the judged line but have already been passed
      // on.
      if (line_.size() < kLongestLine) line_.push_back(c);
    }
  }
}

void ArjTestWatch::Judge() {
  // Taken out at every line, so an error's details apply only to the line directly after it.
  const std::optional<UnreadSource> error = std::exchange(error_, {});
  if (line_.starts_with(kAdding)) {
    const std::size_t path = line_.find_first_not_of(' ', kAdding.size());
    adding_ = path == std::string::npos ? "" : line_.substr(path);
  } else if (line_.starts_with(kError)) {
    NoteError();
  } else if (line_.starts_with(kCannotOpen)) {
    NoteUnread(line_.substr(kCannotOpen.size()), error);
  } else if (line_.starts_with(kCannotRead)) {
    NoteUnread(adding_, error);
  } else {
    JudgeTest();
  }
}

void ArjTestWatch::NoteError() {
  const std::string_view rest = std::string_view(line_).substr(kError.size());
  const std::size_t close = rest.find("): ");
  // Accepts one to four digits before "): ", which keeps std::stoi within range. A rest of "12):
  // text" gives number 12 and message "text".
  if (close == std::string_view::npos || close == 0 || close > 4 ||
      rest.substr(0, close).find_first_not_of("0123456789") !=
          std::string_view::npos) {
    return;
  }
  error_ = UnreadSource{{},
                        std::stoi(std::string(rest.substr(0, close))),
                        std::string(rest.substr(close + 3))};
}

void ArjTestWatch::NoteUnread(const std::string& path_and_rest,
                              const std::optional<UnreadSource>& error) {
  // The first unread source stays; later ones are ignored.
  if (unread_ || path_and_rest.empty()) return;
  unread_ = error.value_or(UnreadSource{});
  unread_->path_and_rest = path_and_rest;
}

void ArjTestWatch::JudgeTest() {
  if (!line_.starts_with(kTesting)) return;
  const std::string_view rest = std::string_view(line_).substr(kTesting.size());
  const std::size_t name_end = rest.find(' ');
  const std::string_view name = rest.substr(0, name_end);
  const std::size_t verdict = rest.find_first_not_of(' ', name_end);
  const std::string_view outcome =
      verdict == std::string_view::npos ? "" : rest.substr(verdict);
  // A line that stops after the name has an empty outcome and so counts as failed.
  if (!name.empty() && !outcome.starts_with("OK")) {
    failed_.emplace_back(name);
  }
}

}  // namespace velkorin::archivers
