/*
 * Pins down the activity log's exact bytes, from the pieces of a line up to a file on the host.
 * The first tests call the pure functions for time, line, wording and month name with fixed
 * values. The later ones drive an open, write, close cycle against a real file and compare its
 * whole content. They share the fixture's context and its settable clock, which stands at 7 March
 * 2027, 02:00:01 unless a test moves it. The path must be in the configuration before the log is
 * opened.
 */
#include "backup/activity_log.h"

#include <gtest/gtest.h>

#include "tests/backup/run_fixture.h"

namespace velkorin {
namespace {

struct TimeCase {
  ClockReading reading;
  const char* shown;
};

// Hundredths round half up: 13.49 stays 13 and 13.50 becomes 14. The carry runs through minutes
// and hours, and 23:59:59.50 wraps to 00:00:00, never to 24:00:00.
TEST(LogTimeTest, RoundsTheHundredthsIntoTheSeconds) {
  const TimeCase cases[] = {
      {{2027, 3, 7, 2, 0, 13, 0}, "02:00:13"},
      {{2027, 3, 7, 2, 0, 13, 49}, "02:00:13"},
      {{2027, 3, 7, 2, 0, 13, 50}, "02:00:14"},
      {{2027, 3, 7, 2, 0, 59, 50}, "02:01:00"},
      {{2027, 3, 7, 9, 59, 59, 99}, "10:00:00"},
      {{2027, 3, 7, 23, 59, 59, 49}, "23:59:59"},
      {{2027, 3, 7, 23, 59, 59, 50}, "00:00:00"},
      {{2027, 3, 8, 0, 0, 0, 0}, "00:00:00"},
  };
  for (const TimeCase& c : cases) {
    EXPECT_EQ(LogTime(c.reading), c.shown)
        << c.reading.hour << ":" << c.reading.minute << ":" << c.reading.second
        << "." << c.reading.hundredths;
  }
}

TEST(LogLineTest, HasMarkDayMonthTimeAndTextWithCrLf) {
  // Day and month come as text of their own, apart from the reading, which gives the time. The
  // event's text brings its own leading space, so the line adds none after the time.
  EXPECT_EQ(LogLine(kEventMark, "07", "Mar", {2027, 3, 7, 2, 0, 1, 0},
                    LogText(LogEvent::RunBegins)),
            "> 07-Mar 02:00:01 VLKR Velkorin v 1.11 - Velkorin Begins\r\n");
}

TEST(LogTextTest, EveryEventHasItsWordingAndMark) {
  struct Case {
    LogEvent event;
    const char* text;
    bool error;
  };
  // Texts that end in a colon and a space are completed by the caller, with a file name or a code.
  // The flag decides the mark of the line: "!" for an error, ">" for the rest.
  const Case cases[] = {
      {LogEvent::RunBegins, " VLKR Velkorin v 1.11 - Velkorin Begins", false},
      {LogEvent::NoVirusesFound, " VLKR Velkorin v 1.11 - No Viruses Found",
       false},
      {LogEvent::SystemBackedUp, " VLKR Velkorin v 1.11 - System Backed Up",
       false},
      {LogEvent::UserBaseBackedUp, " VLKR Velkorin v 1.11 - UserBase Backed Up",
       false},
      {LogEvent::MessageBaseBackedUp,
       " VLKR Velkorin v 1.11 - Message Base Backed Up", false},
      {LogEvent::FileDatabaseBackedUp,
       " VLKR Velkorin v 1.11 - File Database Backed Up", false},
      {LogEvent::CleanupBegins,
       " VLKR Velkorin v 1.11 - Deleteing backup files from last month", false},
      {LogEvent::NormalTermination,
       " VLKR Velkorin v 1.11 - Normal Program Termination", false},
      {LogEvent::FileMissing, " VLKR Velkorin v 1.11 - File Missing: ", true},
      {LogEvent::UnexpectedEof,
       " VLKR Velkorin v 1.11 - Unexpected EOF Encounterd", true},
      {LogEvent::VirusOrProblem,
       " VLKR Velkorin v 1.11 - Some Sort Of Evil Virus/Problem Found", true},
      {LogEvent::AbnormalTermination,
       " VLKR Velkorin v 1.11 - Abnormal Program Termination, Error Code: ",
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogText(c.event), c.text);
    EXPECT_EQ(IsErrorEvent(c.event), c.error) << c.text;
  }
}

TEST(MonthNameTest, NamesAndAbbreviations) {
  const char* const names[] = {"January",   "Febuary", "March",    "April",
                               "May",       "June",    "July",     "August",
                               "September", "October", "November", "December"};
  for (int month = 1; month <= 12; ++month) {
    char date[16];
    // The month is the first number of the date. The day is held at 07, so code that read the day
    // instead would answer July for every month.
    std::snprintf(date, sizeof date, "%02d-07-2027", month);
    EXPECT_EQ(MonthName(date, "N"), names[month - 1]);
    EXPECT_EQ(MonthName(date, ""), names[month - 1]);
    EXPECT_EQ(MonthName(date, "Y"), std::string(names[month - 1], 3));
    EXPECT_EQ(MonthName(date, "y"), std::string(names[month - 1], 3));
  }
  // Months just outside 1 to 12, letters and a date too short to hold a month give an empty name,
  // not a failure.
  for (const char* date : {"00-07-2027", "13-07-2027", "ab-07-2027", ""}) {
    EXPECT_EQ(MonthName(date, "Y"), "") << date;
  }
}

class ActivityLogTest : public RunFixture {
 protected:
  // Sets the path first, as opening takes it from the configuration. The default is the file that
  // the tests read back as VELKORIN.LOG.
  void OpenLog(const std::string& path = "C:\\VELKORIN.LOG") {
    context().Configuration.LogFilePath = path;
    log_.Open(context());
  }
};

TEST_F(ActivityLogTest, WritesEventAndErrorLinesAfterWhatIsThere) {
  WriteHost("VELKORIN.LOG", "old line\r\n");
  OpenLog();
  EXPECT_TRUE(log().is_open());
  log_.Write(context(), LogEvent::RunBegins);
  // The time is read anew for each line, and 3.60 seconds round up to 00:00:04.
  clock_.reading = {2027, 3, 8, 0, 0, 3, 60};  // past midnight: day kept
  log_.Write(context(), LogEvent::FileMissing, "USERS.BBS");
  // The number is written with a blank on either side, hence two blanks after "Error Code:" and
  // one before the line end.
  log_.WriteError(context(), LogText(LogEvent::AbnormalTermination), 76);
  log_.Close(context());
  EXPECT_FALSE(log().is_open());
  EXPECT_EQ(ReadHost("VELKORIN.LOG"),
            "old line\r\n"
            "> 07-Mar 02:00:01 VLKR Velkorin v 1.11 - Velkorin Begins\r\n"
            "! 07-Mar 00:00:04 VLKR Velkorin v 1.11 - File Missing: "
            "USERS.BBS\r\n"
            "! 07-Mar 00:00:04 VLKR Velkorin v 1.11 - Abnormal Program "
            "Termination, Error Code:  76 \r\n");
}

TEST_F(ActivityLogTest, NewLinesReplaceAnEndOfFileMarkNearTheEnd) {
  const std::string filler(200, 'x');
  struct Case {
    std::string before;
    std::string kept;
  };
  // The file is cut at the first mark within its last 128 bytes, so "a" alone is left of the three
  // letters. Their literal is split because b and c are hex digits and would be read as part of
  // the escape. With 127 bytes after it a mark is the 128th from the end and cuts; with 128 it is
  // the 129th and stays.
  const Case cases[] = {
      {"", ""},
      {"a\r\n\x1a", "a\r\n"},
      {"a\r\n\x1a\x1a\x1a", "a\r\n"},
      {"a\x1a"
       "b\x1a"
       "c",
       "a"},
      // A mark more than 128 bytes from the end is text like any other.
      {"a\x1a" + filler, "a\x1a" + filler},
      // Exactly 128 bytes from the end: still inside.
      {filler + "\x1a" + std::string(127, 'y'), filler},
      {filler + "\x1a" + std::string(128, 'y'),
       filler + "\x1a" + std::string(128, 'y')},
  };
  for (const Case& c : cases) {
    WriteHost("VELKORIN.LOG", c.before);
    OpenLog();
    log_.WriteEvent(context(), " text");
    log_.Close(context());
    EXPECT_EQ(ReadHost("VELKORIN.LOG"), c.kept + "> 07-Mar 02:00:01 text\r\n")
        << c.before.size();
  }
}

TEST_F(ActivityLogTest, WritesNothingWhileClosed) {
  log_.Write(context(), LogEvent::RunBegins);
  // Closing a log that was never opened, or closing it twice as below, must do nothing and raise
  // nothing.
  log_.Close(context());
  OpenLog();
  log_.Close(context());
  log_.Close(context());
  log_.Write(context(), LogEvent::RunBegins);
  EXPECT_EQ(ReadHost("VELKORIN.LOG"), "");
}

TEST_F(ActivityLogTest, OpenFailuresCarryTheirNumbers) {
  EXPECT_EQ(FailureNumber([&] { OpenLog(""); }), ErrBadFileNameOrNumber);
  EXPECT_EQ(FailureNumber([&] { OpenLog("C:\\NOWHERE\\VELKORIN.LOG"); }),
            ErrPathNotFound);
  EXPECT_FALSE(log().is_open());
}

TEST_F(ActivityLogTest, AFailedWriteClosesTheLogAndIsRaised) {
  OpenLog();
  ASSERT_TRUE(log().is_open());
  {
    // The full disk lasts only as long as this block, so the write after it is silent because the
    // log is closed, not because of the disk.
    NoRoomToGrow full;
    EXPECT_EQ(
        FailureNumber([&] { log_.Write(context(), LogEvent::RunBegins); }),
        ErrDiskFull);
  }
  EXPECT_FALSE(log().is_open());
  log_.Write(context(), LogEvent::NormalTermination);  // nothing, no throw
}

}  // namespace
}  // namespace velkorin
