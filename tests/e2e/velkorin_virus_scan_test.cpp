// The virus check of a nightly run, end to end: the built program on a
// sample board, with small shell scripts as the scanner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/board_fixture.h"

namespace velkorin::e2e {
namespace {

namespace fsys = std::filesystem;

const std::string kBullet = kBulletUtf8;
const std::string kChecking =
    kBullet + " Checking the RA files for Viruses... ";

// Each log line as its mark and its text, the time left out.
std::vector<std::string> Events(const std::vector<std::string>& lines) {
  std::vector<std::string> events;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.substr(1, 8), " 07-Mar ") << line;
    events.push_back(line.substr(0, 1) + line.substr(17));
  }
  return events;
}

const std::vector<std::string> kPassed = {
    "> VLKR Velkorin v 1.11 - Velkorin Begins",
    "> VLKR Velkorin v 1.11 - No Viruses Found",
    "> VLKR Velkorin v 1.11 - System Backed Up",
    "> VLKR Velkorin v 1.11 - UserBase Backed Up",
    "> VLKR Velkorin v 1.11 - Message Base Backed Up",
    "> VLKR Velkorin v 1.11 - File Database Backed Up",
    "> VLKR Velkorin v 1.11 - Normal Program Termination"};
const std::vector<std::string> kStopped = {
    "> VLKR Velkorin v 1.11 - Velkorin Begins",
    "! VLKR Velkorin v 1.11 - Some Sort Of Evil Virus/Problem Found",
    "> VLKR Velkorin v 1.11 - Normal Program Termination"};
const char* kWarning = "WARNING:  A virus or problem was detected!";

// A board whose scanner is a shell script on the PATH.
class ScannerBoard {
 public:
  // The script keeps its arguments in the scratch directory, then runs
  // `body`.
  void Scanner(const std::string& name, const std::string& body) {
    const std::string relative = "scanner-bin/" + name;
    board.Write(relative, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " +
                              ShellQuote(board.scratch() + "/arguments") +
                              "\n" + body + "\n");
    fsys::permissions(board.Path(relative), fsys::perms::owner_all);
  }
  void Command(const std::string& scanner_command) {
    Configuration config = board.Config();
    config.ScannerCommand = scanner_command;
    board.WriteConfig(config);
  }
  RunResult Run() {
    RunOptions options;
    options.environment = {
        {"PATH", Bin().string() + ":" + std::string(std::getenv("PATH"))}};
    return board.Run("velkorin", options);
  }
  // The arguments the scanner got, one per line.
  std::multiset<std::string> Arguments() const {
    std::multiset<std::string> arguments;
    ShellResult read =
        Shell("cat " + ShellQuote(board.scratch() + "/arguments"));
    std::string text = read.output;
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      arguments.insert(text.substr(start, end - start));
      start = end + 1;
    }
    return arguments;
  }
  // What is left in the start directory besides the board's own.
  std::set<std::string> Leftovers() const {
    std::set<std::string> names;
    for (const auto& entry : fsys::directory_iterator(board.root())) {
      std::string name = entry.path().filename().string();
      if (name != "RA" && name != "BACKUP" && name != "VELKORIN.CFG" &&
          name != "scanner-bin") {
        names.insert(name);
      }
    }
    return names;
  }

  Board board;

 private:
  // Inside the board, since the fixture's scratch directory is not on a
  // drive; it is outside the RA directory all the same.
  fsys::path Bin() const { return fsys::path(board.root()) / "scanner-bin"; }
};

struct EdgeCase {
  const char* name;
  const char* command;   // ScannerCommand
  const char* script;    // the script's name on the PATH, or ""
  const char* body;      // the script's work after its record
  const char* leftover;  // a file in the start directory, or ""
  bool passes;
  const char* row4;   // row 4 as shown
  bool quiet = true;  // nothing shown on rows 5 and 6
};

void PrintTo(const EdgeCase& c, std::ostream* out) { *out << c.name; }

class VirusEdgeTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(VirusEdgeTest, RowsAndLogShowTheOutcome) {
  const EdgeCase& c = GetParam();
  ScannerBoard b;
  if (*c.script != '\0') b.Scanner(c.script, c.body);
  if (*c.leftover != '\0') b.board.Write(c.leftover, "from an earlier run");
  b.Command(c.command);

  RunResult run = b.Run();

  EXPECT_EQ(run.exit_code, c.passes ? 0 : 255);
  EXPECT_EQ(run.Row(2).substr(0, 3), kBullet);
  EXPECT_EQ(run.Row(4), c.row4);
  EXPECT_EQ(run.Row(15), "Thank you for using Velkorin v 1.11!");
  if (c.passes) {
    EXPECT_EQ(run.Row(1), " Velkorin v 1.11") << run.standard_output;
    EXPECT_EQ(run.Attribute(3, 40), 0x0F);
    EXPECT_EQ(run.Row(3), kChecking + "Done!");
    for (int row = 5; row <= 8; ++row) {
      EXPECT_EQ(run.Row(row).substr(0, 3), kBullet) << row;
    }
    EXPECT_EQ(Events(b.board.LogLines()), kPassed);
  } else {
    EXPECT_EQ(run.Row(1).substr(0, 42), kWarning) << run.standard_output;
    EXPECT_EQ(run.Row(3), kChecking.substr(0, kChecking.size() - 1));
    // No archive group has run; the scanner's own lines may stand above.
    EXPECT_EQ(run.Row(8), "");
    if (c.quiet) {
      for (int row = 5; row <= 6; ++row) EXPECT_EQ(run.Row(row), "") << row;
    }
    EXPECT_EQ(Events(b.board.LogLines()), kStopped);
  }
  EXPECT_EQ(run.Row(7).empty(), !c.passes);
  if (!c.passes) {
    // Row 7 was blanked whole, all 80 cells, when the scan returned.
    for (int column = 1; column <= 80; ++column) {
      EXPECT_EQ(run.Attribute(7, column), 0x0F) << column;
    }
  }
  EXPECT_EQ(b.Leftovers(), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Scanners, VirusEdgeTest,
    ::testing::Values(
        EdgeCase{"ExitZero", "SCANNER /ALL", "scanner", "exit 0", "", true,
                 "\u25A0"},
        EdgeCase{"ExitOne", "SCANNER", "scanner",
                 "echo 'C:\\RA\\CONFIG.RA: infected' >&2; exit 1", "", false,
                 "\u25A0 C:\\RA\\CONFIG.RA: infected"},
        EdgeCase{"ExitTwo", "SCANNER", "scanner", "exit 2", "", false,
                 "\u25A0"},
        EdgeCase{"Exit200", "SCANNER", "scanner", "exit 200", "", false,
                 "\u25A0"},
        // Only "OFF" itself switches the check off.
        EdgeCase{"LowerCaseOffIsACommand", "off", "off", "exit 0", "", true,
                 "\u25A0"},
        EdgeCase{"Missing", "NOSCANNR", "", "", "", false,
                 "\u25A0 Bad command or file name"},
        EdgeCase{"Crashing", "SCANNER", "scanner", "kill -SEGV $$", "", false,
                 "\u25A0"},
        // The output scrolls within rows 4 to 7 and row 7 is cleared.
        EdgeCase{"Chatty", "SCANNER", "scanner",
                 "i=0; while [ $i -lt 2000 ]; do "
                 "echo \"checking file number $i\" >&2; "
                 "echo \"report line $i\"; i=$((i+1)); done; exit 1",
                 "", false, "checking file number 1997", false},
        // A leftover of an earlier run never stands in for this scan.
        EdgeCase{"LeftoverIndicator", "SCANNER", "scanner", "exit 1",
                 "NOVIRII.IND", false, "\u25A0"},
        EdgeCase{"LeftoverReport", "SCANNER", "scanner", "exit 0",
                 "VELKORIN.TMP", true, "\u25A0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VirusOffTest, NothingRunsAndNothingIsLogged) {
  ScannerBoard b;
  b.Scanner("scanner", "exit 0");
  b.Command("OFF");
  RunResult run = b.Run();
  EXPECT_EQ(run.Row(3), kBullet + " Virus scanning turned OFF by Request");
  EXPECT_EQ(run.Row(4), "");
  EXPECT_EQ(run.Row(5).substr(0, 3), kBullet);
  std::vector<std::string> expected = kPassed;
  expected.erase(expected.begin() + 1);
  EXPECT_EQ(Events(b.board.LogLines()), expected);
  EXPECT_FALSE(fsys::exists(b.board.scratch() + "/arguments"));
  EXPECT_EQ(b.Leftovers(), std::set<std::string>{});
}

TEST(VirusScanTest, ScannerGetsEveryFileOfTheRaDirectoryOnly) {
  ScannerBoard b;
  b.Scanner("scanner", "exit 0");
  b.Command("SCANNER -r");
  // Not an 8.3 name: the DOS side does not see it.
  b.board.Write("RA/Sysop notes for March.txt", "notes");
  RunResult run = b.Run();
  ASSERT_EQ(run.Row(3), kChecking + "Done!");

  std::multiset<std::string> expected = {"-r"};
  for (const auto& entry : fsys::directory_iterator(b.board.Path("RA"))) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name != "Sysop notes for March.txt") {
      expected.insert(entry.path().string());
    }
  }
  EXPECT_GT(expected.size(), 5u);
  EXPECT_EQ(b.Arguments(), expected);
}

// A file of the stage that vanishes is named in the message and the log.
struct VanishCase {
  const char* name;
  const char* body;
  const char* shown;   // on the screen, as printed in UTF-8
  const char* logged;  // in the log, in code page 437
};

void PrintTo(const VanishCase& c, std::ostream* out) { *out << c.name; }

class VirusVanishTest : public ::testing::TestWithParam<VanishCase> {};

TEST_P(VirusVanishTest, MissingFileIsNamed) {
  const VanishCase& c = GetParam();
  ScannerBoard b;
  b.Scanner("scanner", c.body);
  b.Command("SCANNER");
  RunResult run = b.Run();
  const std::string shown = c.shown;
  EXPECT_EQ(run.Row(1).substr(0, 25 + shown.size()),
            "ERROR:  File Not Found - " + shown);
  std::vector<std::string> events = Events(b.board.LogLines());
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1],
            std::string("! VLKR Velkorin v 1.11 - File Missing: ") + c.logged);
  EXPECT_EQ(b.Leftovers(), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Files, VirusVanishTest,
    ::testing::Values(VanishCase{"Batch", "rm -f ./'$SCAN$'*.BAT; exit 0",
                                 "$SCAN$\u00A0.BAT", "$SCAN$\xFF.BAT"},
                      VanishCase{"Report", "rm -f VELKORIN.TMP; exit 1",
                                 "VELKORIN.TMP", "VELKORIN.TMP"}),
    [](const auto& info) { return std::string(info.param.name); });

// A link planted in the start directory under the name of each file the run
// makes there is never written through: a file it points to keeps its
// bytes, one it names that is missing stays missing, and the run goes on.
TEST(VirusScanTest, LinksUnderTheRunsOwnNamesAreNeverFollowed) {
  const std::vector<std::string> names = {"$SCAN$\xFF.BAT", "VELKORIN.TMP",
                                          "NOVIRII.IND", "KOBSRCH.TMP"};
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "links to nothing" : "links to files");
    ScannerBoard b;
    b.Scanner("scanner", "exit 0");
    b.Command("SCANNER");
    std::vector<std::string> targets;
    for (const std::string& name : names) {
      const std::string target =
          "elsewhere/target-" + std::to_string(targets.size());
      fsys::create_directories(b.board.Path("elsewhere"));
      if (!dangling) b.board.Write(target, "keep " + target);
      fsys::create_symlink(b.board.Path(target), b.board.Path(name));
      targets.push_back(target);
    }
    RunResult run = b.Run();
    EXPECT_EQ(run.Row(3), kChecking + "Done!");
    EXPECT_EQ(Events(b.board.LogLines()), kPassed);
    for (const std::string& target : targets) {
      if (dangling) {
        EXPECT_FALSE(b.board.Exists(target)) << target;
      } else {
        EXPECT_EQ(b.board.Read(target), "keep " + target);
      }
    }
    EXPECT_EQ(b.Leftovers(), std::set<std::string>{"elsewhere"});
  }
}

}  // namespace
}  // namespace velkorin::e2e
