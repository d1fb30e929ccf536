/*
 * Checks what a failure turns into: a message on screen row 1, a line in the log and the closing
 * screen. TrapMessage is tried by itself first, as a plain mapping from number and item to text.
 * The fixture then paints a title bar and sets a current item, and the tests either hand a Failure
 * straight to ErrorTrap or run a throwing callable under ArmErrorTrap, which ends the same way.
 * The log is open only in tests that call OpenLog, so the others run the trap without one.
 */
#include "backup/error_trap.h"

#include <gtest/gtest.h>

#include <new>

#include "backup/run_driver.h"
#include "tests/backup/run_fixture.h"

namespace velkorin {
namespace {

// Of these numbers only 53 puts the item into its text; the "x" given with the others must not
// show up. 76 and 5 have no text of their own and share the general one, with the number filled
// in.
TEST(TrapMessageTest, MessagesByNumber) {
  EXPECT_EQ(TrapMessage(53, "USERS.BBS"), "ERROR:  File Not Found - USERS.BBS");
  EXPECT_EQ(TrapMessage(62, "x"), "ERROR:  Unexpected EOF Occured");
  EXPECT_EQ(TrapMessage(255, "x"),
            "WARNING:  A virus or problem was detected!");
  EXPECT_EQ(TrapMessage(76, "x"),
            "Unexpected Error! Error # 76                Please Report to");
  EXPECT_EQ(TrapMessage(5, "x"),
            "Unexpected Error! Error # 5                Please Report to");
}

class ErrorTrapTest : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    console_.ClearScreen();
    console_.SetColors(15, 1);
    console_.WriteText(TitleBar(), true);
    context().CurrentItem = "MSGTXT.BBS";
  }
  void OpenLog(const std::string& path = "C:\\VELKORIN.LOG") {
    context().Configuration.LogFilePath = path;
    log_.Open(context());
  }
  std::string Log() { return ReadHost("VELKORIN.LOG"); }
  // The line that follows the error's own line in the log, even though the run ended in an error.
  static constexpr const char* kEnd =
      "> 07-Mar 02:00:01 VLKR Velkorin v 1.11 - Normal Program "
      "Termination\r\n";
};

struct TrapCase {
  // row1 is compared as a prefix, because the title bar may still show to the right of a short
  // message.
  int number;
  const char* row1;
  const char* log_line;
};

TEST_F(ErrorTrapTest, ShowsTheMessageLogsTheErrorAndEnds) {
  const TrapCase cases[] = {
      {53, "ERROR:  File Not Found - MSGTXT.BBS",
       "! 07-Mar 02:00:01 VLKR Velkorin v 1.11 - File Missing: MSGTXT.BBS"},
      {62, "ERROR:  Unexpected EOF Occured",
       "! 07-Mar 02:00:01 VLKR Velkorin v 1.11 - Unexpected EOF Encounterd"},
      {255, "WARNING:  A virus or problem was detected!",
       "! 07-Mar 02:00:01 VLKR Velkorin v 1.11 - Some Sort Of Evil "
       "Virus/Problem Found"},
      {61, "Unexpected Error! Error # 61                Please Report to",
       "! 07-Mar 02:00:01 VLKR Velkorin v 1.11 - Abnormal Program "
       "Termination, Error Code:  61 "},
  };
  for (const TrapCase& c : cases) {
    // Emptied for each case so that the exact comparison of the log below sees this case's two
    // lines alone. The log is opened again as well, since the trap closed it in the case before.
    WriteHost("VELKORIN.LOG", "");
    OpenLog();
    // The screen keeps a running total of bells, so each case counts the difference.
    int bells = screen_.bell_count();
    ErrorTrap(context(), Failure(c.number));
    EXPECT_EQ(screen_.bell_count() - bells, 2);
    EXPECT_EQ(Row(1).substr(0, std::string(c.row1).size()), c.row1);
    // 0x1C is colour 12 on background 1: the message keeps the title bar's background and changes
    // the foreground from 15.
    EXPECT_EQ(Attribute(1, 1), 0x1C);
    EXPECT_EQ(Row(15), "Thank you for using Velkorin v 1.11!");
    EXPECT_EQ(Attribute(15, 1), 0x0F);
    EXPECT_EQ(Log(), std::string(c.log_line) + "\r\n" + kEnd);
    EXPECT_FALSE(log().is_open());
    EXPECT_EQ(console_.attribute(), 0x07);
  }
}

TEST_F(ErrorTrapTest, TheRestOfRowOneKeepsTheTitleBar) {
  ErrorTrap(context(), Failure(62));
  EXPECT_EQ(Row(1), "ERROR:  Unexpected EOF Occured");  // title is blank there
  // The message is 30 characters long, so column 31 is the first cell it must leave alone; 0x1F is
  // the 15 on 1 set in SetUp.
  EXPECT_EQ(Attribute(1, 31), 0x1F);
  EXPECT_EQ(Attribute(1, 80), 0x1F);
}

TEST_F(ErrorTrapTest, WithoutALogNothingIsWritten) {
  context().CurrentItem = kConfigurationFileName;
  ErrorTrap(context(), Failure(53, "C:\\VELKORIN.CFG"));
  EXPECT_EQ(Row(1).substr(0, 37), "ERROR:  File Not Found - VELKORIN.CFG");
  EXPECT_FALSE(std::filesystem::exists(HostPath("VELKORIN.LOG")));
}

TEST_F(ErrorTrapTest, TheVirusChecksOwnMissingFileIsNamed) {
  OpenLog();
  // The current item stays at the configuration file's name, so NOVIRII.IND on the screen and in
  // the log must come from the Failure itself.
  context().CurrentItem = kConfigurationFileName;
  ErrorTrap(context(), Failure(53, "NOVIRII.IND"));
  EXPECT_EQ(Row(1).substr(0, 36), "ERROR:  File Not Found - NOVIRII.IND");
  EXPECT_EQ(Log(),
            "! 07-Mar 02:00:01 VLKR Velkorin v 1.11 - File Missing: "
            "NOVIRII.IND\r\n" +
                std::string(kEnd));
}

TEST_F(ErrorTrapTest, ALogThatCannotBeWrittenIsGivenUp) {
  OpenLog();
  {
    // The inner block ends the lifetime of full right after the trap, before the checks run. The
    // log is opened ahead of it, so the trap starts with an open log.
    NoRoomToGrow full;
    ErrorTrap(context(), Failure(76));
  }
  EXPECT_FALSE(log().is_open());
  EXPECT_EQ(Row(15), "Thank you for using Velkorin v 1.11!");
  EXPECT_EQ(console_.attribute(), 0x07);
}

TEST_F(ErrorTrapTest, ArmedTrapTurnsEveryFailureIntoItsMessage) {
  struct Case {
    std::function<void()> failing;
    const char* row1;
  };
  // A Failure keeps its number, bad_alloc becomes 7 and another standard exception 57. The space
  // after each number is part of the check: without it "# 7" would also match "# 75".
  const Case cases[] = {
      {[] { throw Failure(75); }, "Unexpected Error! Error # 75 "},
      {[] { throw std::bad_alloc(); }, "Unexpected Error! Error # 7 "},
      {[] { throw std::runtime_error("x"); }, "Unexpected Error! Error # 57 "},
  };
  for (const Case& c : cases) {
    bool went_on = false;
    // The throw abandons the rest of the callable, so went_on stays false, while ArmErrorTrap
    // itself returns normally and the loop goes on.
    ArmErrorTrap(context(), [&] {
      c.failing();
      went_on = true;
    });
    EXPECT_FALSE(went_on);
    EXPECT_EQ(Row(1).substr(0, std::string(c.row1).size()), c.row1);
    EXPECT_EQ(Row(15), "Thank you for using Velkorin v 1.11!");
  }
}

TEST_F(ErrorTrapTest, AnUnexpectedExceptionIsToldOnStandardErrorByWhatItWas) {
  std::string notices;
  context().services.notices = &notices;
  ArmErrorTrap(context(),
               [] { throw std::runtime_error("map::at of a missing key"); });
  EXPECT_EQ(Row(1).substr(0, 29), "Unexpected Error! Error # 57 ");
  // Only the start and the end of the notice are checked; what stands between the number and the
  // exception's own message is left open.
  EXPECT_TRUE(notices.starts_with("velkorin: error 57: ")) << notices;
  EXPECT_TRUE(notices.ends_with(": map::at of a missing key\n")) << notices;
}

}  // namespace
}  // namespace velkorin
