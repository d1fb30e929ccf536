// What arj says as it runs: its output passed on unchanged; each line
// "Testing NAME ... CRC error!" of an entry that does not test OK in its
// test of the new archive (-jt) taken down; and its word on a source it
// could not open ("Error (13): Permission denied", then "Can't open PATH")
// or read ("Adding    PATH", then "Error (5): Input/output error", then
// "Can't read file or unexpected end of file").
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/processes.h"

namespace velkorin::archivers {

// What arj said of a source it could not open or read: the path it was
// given, followed by whatever arj wrote after it on that line, and the
// host's error (errno and its text) when arj told it.
struct UnreadSource {
  std::string path_and_rest;
  int host_errno = 0;
  std::string reason;
};

class ArjTestWatch : public dos::Output {
 public:
  explicit ArjTestWatch(dos::Output& next) : next_(next) {}

  void Write(std::string_view bytes) override;

  // The names that failed the test, in arj's order.
  const std::vector<std::string>& failed() const { return failed_; }
  // The first source arj could not open or read.
  const std::optional<UnreadSource>& unread() const { return unread_; }

 private:
  // Room for a host path and arj's words around it.
  static constexpr std::size_t kLongestLine = 8192;
  static constexpr std::string_view kTesting = "Testing ";
  static constexpr std::string_view kAdding = "Adding ";
  static constexpr std::string_view kError = "Error (";
  static constexpr std::string_view kCannotOpen = "Can't open ";
  static constexpr std::string_view kCannotRead = "Can't read file";

  void Judge();
  // "Error (5): Input/output error": the host's error, for the next line.
  void NoteError();
  void NoteUnread(const std::string& path_and_rest,
                  const std::optional<UnreadSource>& error);
  void JudgeTest();

  dos::Output& next_;
  std::string line_;
  bool returned_ = false;  // a carriage return ended what is in line_
  std::vector<std::string> failed_;
  std::string adding_;                 // the path of the last "Adding" line
  std::optional<UnreadSource> error_;  // an "Error (n)" line just before
  std::optional<UnreadSource> unread_;
};

}  // namespace velkorin::archivers
