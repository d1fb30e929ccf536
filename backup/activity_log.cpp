/*
 * Turns the events of a run into dated text lines and appends them to one file. Write, WriteEvent
 * and WriteError choose a mark and a text, and WriteLine has LogLine and LogTime add the day,
 * month and time. The open file in file_ is the only state: Open sets it, Close, Drop or a failed
 * write empties it, and lines sent meanwhile are dropped silently. Day and month come from the run
 * context as they stand, so they must be filled in before the first line.
 */
#include "backup/activity_log.h"

#include <array>

#include "common/program_title.h"
#include "platform/base/text.h"
#include "platform/failure/failure.h"

namespace velkorin {

namespace {

constexpr std::uint64_t kEndOfFileWindow = 128;
constexpr char kEndOfFileMark = 26;

// Keeps only the last two digits: 7 gives "07", 123 would give "23".
std::string TwoDigits(int value) {
  return {static_cast<char>('0' + value / 10 % 10),
          static_cast<char>('0' + value % 10)};
}

// The numeric value of a text as BASIC's VAL reads it, whole numbers only:
// leading blanks skipped, an optional sign, then digits.
int LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  int value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i] - '0');
    // Stops a long run of digits before it can overflow: "12345" ends as 1234, already far outside
    // the months.
    if (value > 1000) break;
    ++i;
  }
  return negative ? -value : value;
}

}  // namespace

std::string_view LogText(LogEvent event) {
  switch (event) {
    case LogEvent::RunBegins:
      return " VLKR " VELKORIN_TITLE " - Velkorin Begins";
    case LogEvent::NoVirusesFound:
      return " VLKR " VELKORIN_TITLE " - No Viruses Found";
    case LogEvent::SystemBackedUp:
      return " VLKR " VELKORIN_TITLE " - System Backed Up";
    case LogEvent::UserBaseBackedUp:
      return " VLKR " VELKORIN_TITLE " - UserBase Backed Up";
    case LogEvent::MessageBaseBackedUp:
      return " VLKR " VELKORIN_TITLE " - Message Base Backed Up";
    case LogEvent::FileDatabaseBackedUp:
      return " VLKR " VELKORIN_TITLE " - File Database Backed Up";
    case LogEvent::CleanupBegins:
      return " VLKR " VELKORIN_TITLE
             " - Deleteing backup files from last month";
    case LogEvent::NormalTermination:
      return " VLKR " VELKORIN_TITLE " - Normal Program Termination";
    case LogEvent::FileMissing:
      return " VLKR " VELKORIN_TITLE " - File Missing: ";
    case LogEvent::UnexpectedEof:
      return " VLKR " VELKORIN_TITLE " - Unexpected EOF Encounterd";
    case LogEvent::VirusOrProblem:
      return " VLKR " VELKORIN_TITLE " - Some Sort Of Evil Virus/Problem Found";
    case LogEvent::AbnormalTermination:
      return " VLKR " VELKORIN_TITLE
             " - Abnormal Program Termination, Error "
             "Code: ";
  }
  // Reached only by a value that is none of the enumerators; without a default case the compiler
  // can warn about a new event that has no text.
  return {};
}

// An event not listed here counts as no error, so a new error event must be added or its line gets
// the mark "> ".
bool IsErrorEvent(LogEvent event) {
  switch (event) {
    case LogEvent::FileMissing:
    case LogEvent::UnexpectedEof:
    case LogEvent::VirusOrProblem:
    case LogEvent::AbnormalTermination:
      return true;
    default:
      return false;
  }
}

std::string LogTime(const ClockReading& reading) {
  int seconds = reading.hour * 3600 + reading.minute * 60 + reading.second;
  if (reading.hundredths >= 50) ++seconds;
  // Rounding 12:59:59.70 gives 46800 seconds, shown as 13:00:00; 23:59:59.50 gives 86400, which
  // becomes 0 here.
  seconds %= 24 * 3600;
  return TwoDigits(seconds / 3600) + ":" + TwoDigits(seconds / 60 % 60) + ":" +
         TwoDigits(seconds % 60);
}

std::string LogLine(std::string_view mark, std::string_view day_text,
                    std::string_view month_abbrev, const ClockReading& time,
                    std::string_view text) {
  std::string line;
  line += mark;
  line += day_text;
  line += '-';
  line += month_abbrev;
  line += ' ';
  line += LogTime(time);
  // Nothing is put between the time and the text, so a text must bring its own leading blank, as
  // those of LogText do.
  line += text;
  line += "\r\n";
  return line;
}

std::string MonthName(std::string_view date_text, std::string_view cut) {
  static constexpr std::array<const char*, 12> kNames = {
      "January", "Febuary", "March",     "April",   "May",      "June",
      "July",    "August",  "September", "October", "November", "December"};
  // An empty text gives 0 and so an empty name; "03-07-2024" gives 3, which picks "March" at index
  // 2.
  int month = LeadingNumber(date_text.substr(0, 2));
  if (month < 1 || month > 12) return {};
  std::string name = kNames[month - 1];
  if (dos::EqualsIgnoringCase(cut, "Y")) {
    return name.substr(0, 3);
  }
  return name;
}

ActivityLog::~ActivityLog() = default;

void ActivityLog::Open(RunContext& context) {
  const std::string& path = context.Configuration.LogFilePath;
  if (path.empty()) {
    throw Failure(ErrBadFileNameOrNumber, {},
                  "the activity log's name in VELKORIN.CFG is empty");
  }
  if (path.find_first_of("*?") != std::string::npos) {
    throw Failure(ErrBadFileName, path,
                  "a wildcard in the activity log's name in VELKORIN.CFG");
  }
  dos::FileSystem& fs = context.services.fs;
  std::unique_ptr<dos::File> file = fs.OpenAppend(path);

  // Text tools of old close a file with ^Z; new lines replace it.
  std::uint64_t size = file->Size();
  if (size > 0) {
    // The sizes are unsigned, so a short file must not reach the subtraction: 1000 bytes start at
    // 872, 100 bytes at 0.
    std::uint64_t start = size > kEndOfFileWindow ? size - kEndOfFileWindow : 0;
    std::string tail(static_cast<std::size_t>(size - start), '\0');
    const std::size_t got = file->ReadAt(start, tail.data(), tail.size());
    std::size_t mark = tail.find(kEndOfFileMark);
    // Only bytes really read count. A mark at index 10 of a tail starting at 872 cuts the file to
    // 882 bytes, removing the mark and everything after it.
    if (mark != std::string::npos && mark < got) file->Truncate(start + mark);
  }
  // Stored last, so a failure above leaves file_ as it was.
  file_ = std::move(file);
}

void ActivityLog::Write(RunContext& context, LogEvent event,
                        std::string_view item) {
  std::string text(LogText(event));
  if (event == LogEvent::FileMissing) text += item;
  WriteLine(context, IsErrorEvent(event) ? kErrorMark : kEventMark, text);
}

void ActivityLog::WriteEvent(RunContext& context, std::string_view text) {
  WriteLine(context, kEventMark, text);
}

void ActivityLog::WriteError(RunContext& context, std::string_view text,
                             std::optional<int> number) {
  std::string line(text);
  if (number) line += " " + std::to_string(*number) + " ";
  WriteLine(context, kErrorMark, line);
}

void ActivityLog::WriteLine(RunContext& context, std::string_view mark,
                            std::string_view text) {
  if (!file_) return;
  std::string line = LogLine(mark, context.DayText, context.MonthAbbrev,
                             context.services.clock.Now(), text);
  // A write that fails leaves the log closed for the rest of the run.
  std::unique_ptr<dos::File> file = std::move(file_);
  file->Write(line);
  file_ = std::move(file);
}

void ActivityLog::Close(RunContext&) {
  if (!file_) return;
  // Given up before closing, so the log counts as closed even when Close fails.
  std::unique_ptr<dos::File> file = std::move(file_);
  file->Close();
}

}  // namespace velkorin
