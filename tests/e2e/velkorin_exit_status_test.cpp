// velkorin's exit status end to end: what cron and scripts are told for a
// clean run, missing files, each kind of failure and the options that only
// print. A failed or refused run leaves the backup directory as it was;
// standard error names each missing file and each refused option.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/board_fixture.h"

namespace velkorin::e2e {
namespace {

// The name carries month and day, so this path is right only while the fixture runs the program on
// 7 March.
const char* kToday = "BACKUP/03-07-RA.BAK";
const char* kLastMonth = "BACKUP/02-28-RA.BAK";  // what a clean-up deletes

// One row of the table below: how the board and the options are changed before the run, and what
// the run must then give back.
struct StatusCase {
  const char* name;
  std::vector<std::string> arguments;
  // Called once the board exists and the arguments are set, just before the run, so it can damage
  // files on the board as well as change the options.
  std::function<void(Board&, RunOptions&)> prepare;
  int status;
  bool archives;  // the day's archive is written
};

// GoogleTest finds this overload through the argument's namespace. Without it a failing case would
// be printed as the raw bytes of the struct.
void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }

// The table is a function-local static: it is built on the first call, and the reference stays
// valid after the return.
const std::vector<StatusCase>& Cases() {
  static const std::vector<StatusCase> cases = {
      {"CleanRun", {}, [](Board&, RunOptions&) {}, 0, true},
      {"MissingFile",
       {},
       [](Board& b, RunOptions&) { b.Remove("RA/LIMITS.RA"); },
       1,
       true},
      // The failure's number wins over the missing file before it.
      {"MissingFileThenAFailure",
       {},
       [](Board& b, RunOptions&) {
         // The missing file alone would give status 1, as in the case above; the later failure
         // must replace that with 5.
         b.Remove("RA/LIMITS.RA");
         SetConfig(b, [](Configuration& c) {
           // Each "\." still names the same directory but adds two characters, 100 in all, so the
           // path stays valid and only its length can make the run fail.
           for (int i = 0; i < 50; ++i) c.FileBasePath += "\\.";
         });
       },
       5,
       true},
      {"MissingConfiguration",
       {},
       [](Board& b, RunOptions&) { b.Remove("VELKORIN.CFG"); },
       53,
       false},
      {"NineLines",
       {},
       [](Board& b, RunOptions&) {
         // Drops the last line. The search starts three characters before the end, which skips the
         // final CR LF and finds the one before it; the +2 keeps that one. With "a\r\nb\r\n", six
         // characters, it starts at 3, finds 1 and leaves the three characters "a\r\n".
         std::string text = b.Read("VELKORIN.CFG");
         text.resize(text.rfind("\r\n", text.size() - 3) + 2);
         b.Write("VELKORIN.CFG", text);
       },
       62,
       false},
      {"FailedScan",
       {},
       [](Board& b, RunOptions&) {
         // The standard command false does nothing and exits with a failure status, so it stands
         // for a scanner that reports a problem.
         SetConfig(b, [](Configuration& c) { c.ScannerCommand = "false"; });
       },
       255,
       false},
      {"UnknownFormat",
       {},
       [](Board& b, RunOptions&) {
         SetConfig(b, [](Configuration& c) { c.ArchiveFormat = "OFF"; });
       },
       5,
       false},
      {"StartedOutsideTheDrives",
       {},
       [](Board& b, RunOptions& options) {
         // C: is mapped to the RA directory alone, so the board's root, with VELKORIN.CFG in it,
         // lies under no drive.
         options.environment = {{"VELKORIN_DRIVES", "C=" + b.Path("RA")}};
       },
       68,
       false},
      {"Help", {"--help"}, [](Board&, RunOptions&) {}, 0, false},
      {"HelpBeforeAWord",
       {"CLEAN", "-?"},
       [](Board&, RunOptions&) {},
       0,
       false},
      {"Version", {"-V"}, [](Board&, RunOptions&) {}, 0, false},
      {"LinuxOption", {"-n"}, [](Board&, RunOptions&) {}, 2, false},
      {"LongLinuxOption",
       {"CLEAN", "--dry-run"},
       [](Board&, RunOptions&) {},
       2,
       false},
  };
  return cases;
}

class VelkorinExitStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(VelkorinExitStatusTest, TellsWhatHappened) {
  const StatusCase& c = GetParam();
  Board board;
  // A marker that must survive. Two cases pass CLEAN before another option, and a clean-up started
  // by mistake would delete it.
  board.Write(kLastMonth, "last month's archive");
  RunOptions options;
  options.arguments = c.arguments;
  c.prepare(board, options);
  RunResult run = board.Run("velkorin", options);
  EXPECT_EQ(run.exit_code, c.status) << run.standard_output;
  // Checked in both directions: a run that stops early must not leave a day's archive behind, and
  // one that fails late must still have written it.
  EXPECT_EQ(board.Exists(kToday), c.archives);
  EXPECT_EQ(board.Read(kLastMonth), "last month's archive");
}

// The case's name becomes the end of the test's name, so it must be unique in the table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Runs, VelkorinExitStatusTest,
                         ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<StatusCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(VelkorinExitStatusTest, EachMissingFileIsNamedOnStandardError) {
  Board board;
  board.Remove("RA/LIMITS.RA");
  board.Remove("RA/MSGS/MSGTXT.BBS");
  board.Remove("RA/FILES/HDR");  // the wildcard's directory is gone too
  // Two files and one directory were removed. The wildcard that finds nothing counts as one
  // missing file, which gives the 3 on row 1.
  RunResult run = board.Run("velkorin");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.Row(1), "WARNING:  3 file(s) missing - see the log");
  // The whole text is compared, so the order of the lines counts too, as does each DOS path being
  // followed by its host path.
  EXPECT_EQ(run.standard_error,
            "velkorin: missing: C:\\RA\\LIMITS.RA (" +
                board.Path("RA/LIMITS.RA") +
                ")\n"
                "velkorin: missing: C:\\RA\\MSGS\\MSGTXT.BBS (" +
                board.Path("RA/MSGS/MSGTXT.BBS") +
                ")\n"
                "velkorin: missing: C:\\RA\\FILES\\HDR\\*.HDR (" +
                board.Path("RA/FILES/HDR/*.HDR") + ")\n");
  // Expectations do not stop the test, so this still reports a leaked password when the comparison
  // above has already failed.
  EXPECT_EQ(run.standard_error.find(kSamplePassword), std::string::npos);
  EXPECT_TRUE(board.Exists(kToday));  // the rest was archived
}

struct WrongOption {
  const char* name;
  const char* program;
  std::vector<std::string> arguments;
  // Compared for equality, so it must include the final line feed.
  const char* line;  // all of standard error
};

void PrintTo(const WrongOption& c, std::ostream* out) { *out << c.name; }

class WrongOptionTest : public ::testing::TestWithParam<WrongOption> {};

// One line that names the option and the way to the usage; nothing is
// drawn, logged, archived or cleaned up.
TEST_P(WrongOptionTest, IsOneLineAndExitStatus2) {
  const WrongOption& c = GetParam();
  Board board;
  board.Write(kLastMonth, "last month's archive");
  // Kept from before the run to show that the refused program, velkconf included, leaves its
  // configuration unchanged.
  const std::string configuration = board.Read("VELKORIN.CFG");
  RunOptions options;
  options.arguments = c.arguments;
  RunResult run = board.Run(c.program, options);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(run.standard_error, c.line);
  EXPECT_TRUE(run.screen.empty());
  EXPECT_FALSE(board.Exists(kSampleLog));
  EXPECT_FALSE(board.Exists(kToday));
  EXPECT_EQ(board.Read(kLastMonth), "last month's archive");
  EXPECT_EQ(board.Read("VELKORIN.CFG"), configuration);
}

// Both programs must refuse in the same words, each under its own name. The line feed inside
// "--a\nb" is expected back as '?', which keeps the message to one line.
INSTANTIATE_TEST_SUITE_P(
    BothPrograms, WrongOptionTest,
    ::testing::Values(
        WrongOption{"VelkorinShort",
                    "velkorin",
                    {"-n"},
                    "velkorin: unknown option '-n'; nothing was done. Try "
                    "'velkorin --help'\n"},
        // A word before it would start the clean-up: it never does.
        WrongOption{"VelkorinAfterCleanUpWord",
                    "velkorin",
                    {"CLEAN", "--dry-run"},
                    "velkorin: unknown option '--dry-run'; nothing was done. "
                    "Try 'velkorin --help'\n"},
        WrongOption{"VelkorinLineEndInIt",
                    "velkorin",
                    {"--a\nb"},
                    "velkorin: unknown option '--a?b'; nothing was done. Try "
                    "'velkorin --help'\n"},
        WrongOption{"Velkconf",
                    "velkconf",
                    {"--dry-run"},
                    "velkconf: unknown option '--dry-run'; nothing was done. "
                    "Try 'velkconf --help'\n"}),
    [](const ::testing::TestParamInfo<WrongOption>& info) {
      return std::string(info.param.name);
    });

TEST(VelkorinOptionsTest, HelpAndVersionPrintAndEnd) {
  Board board;
  RunOptions help;
  help.arguments = {"/?"};
  RunResult shown = board.Run("velkorin", help);
  EXPECT_EQ(shown.exit_code, 0);
  // Only fragments are looked for, so the usage text can be reworded around them. The spaces
  // around 255 tie the match to its layout, not to the number wherever it appears.
  EXPECT_NE(shown.standard_output.find("velkorin CLEAN"), std::string::npos);
  EXPECT_NE(shown.standard_output.find("VELKORIN_DRIVES"), std::string::npos);
  EXPECT_NE(shown.standard_output.find("  255    "), std::string::npos);
  EXPECT_EQ(shown.standard_error, "");
  EXPECT_TRUE(shown.screen.empty());  // no screen was drawn

  RunOptions version;
  version.arguments = {"--version"};
  EXPECT_EQ(board.Run("velkorin", version).standard_output,
            "Velkorin v 1.11\n");
  // Both runs used the same board, so this one check at the end covers the help and the version
  // alike.
  EXPECT_FALSE(board.Exists(kSampleLog));  // none of them ran
}

}  // namespace
}  // namespace velkorin::e2e
