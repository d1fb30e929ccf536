// The activity log: dated one-line records of what a run did, appended to
// the file named by LogFilePath. Since the program always ends with exit
// code 0, this log is the lasting record of every run.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backup/run_context.h"
#include "common/clock.h"
#include "platform/dos/file_system.h"

namespace velkorin {

// Every event the run writes to the log.
enum class LogEvent {
  RunBegins,
  NoVirusesFound,
  SystemBackedUp,
  UserBaseBackedUp,
  MessageBaseBackedUp,
  FileDatabaseBackedUp,
  CleanupBegins,
  NormalTermination,
  FileMissing,  // followed by the missing file's name
  UnexpectedEof,
  VirusOrProblem,
  AbnormalTermination,  // followed by the error number
};

// The event's text, which follows the time on its line.
std::string_view LogText(LogEvent event);
// Errors are marked "! ", every other event "> ".
bool IsErrorEvent(LogEvent event);

inline constexpr std::string_view kEventMark = "> ";
inline constexpr std::string_view kErrorMark = "! ";

// The time of day as a log line shows it, "hh:mm:ss": the hundredths are
// rounded (50 or more adds a second, carried into the minutes and hours; a
// carry past 23:59:59 wraps to 00:00:00).
std::string LogTime(const ClockReading& reading);

// One whole line: mark, day, "-", month, a blank, the time, the text, CR LF.
std::string LogLine(std::string_view mark, std::string_view day_text,
                    std::string_view month_abbrev, const ClockReading& time,
                    std::string_view text);

// The month's name for the first two characters of a date text "mm-dd-yyyy"
// ("January", "Febuary", ...; empty for a number outside 1 to 12); when `cut`
// is "Y" (in any case), its first three characters.
std::string MonthName(std::string_view date_text, std::string_view cut);

class ActivityLog {
 public:
  ActivityLog() = default;
  ~ActivityLog();
  ActivityLog(const ActivityLog&) = delete;
  ActivityLog& operator=(const ActivityLog&) = delete;

  // Opens LogFilePath for appending, creating a missing file. When its last
  // 128 bytes hold an end-of-file mark (26), writing starts at the first
  // such mark. A failure is raised with its number.
  void Open(RunContext& context);

  // Writes an event line with its own mark; FileMissing gets `item` after
  // its text. Does nothing while the log is not open.
  void Write(RunContext& context, LogEvent event, std::string_view item = {});
  // An event line, mark "> ".
  void WriteEvent(RunContext& context, std::string_view text);
  // An error line, mark "! "; a number follows the text as a blank, its
  // digits and a blank.
  void WriteError(RunContext& context, std::string_view text,
                  std::optional<int> number = std::nullopt);

  // Closes the file; nothing when it is not open.
  void Close(RunContext& context);
  // Whether lines are written: opened, and no write has failed since.
  bool is_open() const { return file_ != nullptr; }
  // Gives the log up for the rest of the run, without a word.
  void Drop() { file_.reset(); }

 private:
  void WriteLine(RunContext& context, std::string_view mark,
                 std::string_view text);
  std::unique_ptr<dos::File> file_;
};

}  // namespace velkorin
