// The archive password reaches the archive whole, whatever printable
// characters velkconf took: each day's archive opens with the password as
// typed, read back by unzip and by arj, and no password shows on standard
// error.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/board_fixture.h"

namespace velkorin::e2e {
namespace {

const char* const kPasswords[] = {
    "two words", "  leading blanks", "trailing ", "a>b",  "a<b",
    "a|b",       "say \"hi\"",       "\"",        "100%", "^caret",
    "R&D",       "<>|%\"^& ",
};

TEST(VelkorinPasswordTest, TheArchiveOpensWithThePasswordAsTyped) {
  for (const char* format : {"ZIP", "ARJ"}) {
    for (const std::string password : kPasswords) {
      SCOPED_TRACE(std::string(format) + " [" + password + "]");
      Board board({"--format", format});
      Configuration config = board.Config();
      config.PacketPassword = Board::Scrambled(password);
      board.WriteConfig(config);
      RunResult run = board.Run("velkorin");
      ASSERT_EQ(run.exit_code, 0) << run.standard_error;
      EXPECT_EQ(run.standard_error, "");
      const std::string archive = ShellQuote(board.Path("BACKUP/03-07-RA.BAK"));
      const std::string test =
          format[0] == 'Z'
              ? "unzip -tqq -P " + ShellQuote(password) + " " + archive
              : "arj t -y " + ShellQuote("-g" + password) + " " + archive;
      ShellResult opened = Shell(test + " </dev/null 2>&1");
      EXPECT_EQ(opened.exit_code, 0) << test << "\n" << opened.output;
      // A wrong password does not open it: the entries are encrypted. (arj
      // given a wrong password can spin on the garbled data; unzip tells.)
      if (format[0] == 'Z') {
        EXPECT_NE(Shell("unzip -tqq -P wrong " + archive + " </dev/null 2>&1")
                      .exit_code,
                  0);
      }
    }
  }
}

// With a host command interpreter in COMSPEC the password still never
// becomes a host program's argument: the archiver lines run in the built-in
// interpreter, and standard error says so once.
TEST(VelkorinPasswordTest, ComspecNeverSeesThePassword) {
  Board board;
  const std::string spy = board.scratch() + "/spy";
  board.Write("../scratch/spy",
              "#!/bin/sh\necho \"$@\" >> " + spy + ".log\nexit 0\n");
  ASSERT_EQ(Shell("chmod +x " + ShellQuote(spy)).exit_code, 0);
  RunOptions options;
  options.environment = {{"COMSPEC", spy}};
  RunResult run = board.Run("velkorin", options);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.standard_error,
            "velkorin: the archiver lines carry the password, so they run in "
            "the built-in interpreter, not in COMSPEC=" +
                spy + "\n");
  EXPECT_FALSE(board.Exists("../scratch/spy.log"));
  ShellResult opened =
      Shell("unzip -tqq -P " + std::string(kSamplePassword) + " " +
            ShellQuote(board.Path("BACKUP/03-07-RA.BAK")) + " 2>&1");
  EXPECT_EQ(opened.exit_code, 0) << opened.output;
}

}  // namespace
}  // namespace velkorin::e2e
