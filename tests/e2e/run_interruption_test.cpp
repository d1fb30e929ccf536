// velkorin beside another run, stopped by a signal, killed outright, and
// with programs that leave children behind: each case ends on its own, with
// its failure, and leaves nothing but archives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/board_fixture.h"

namespace velkorin::e2e {
namespace {

namespace fsys = std::filesystem;

const std::string kToday = "03-07-RA.BAK";
const std::string kBegins = "> VLKR Velkorin v 1.11 - Velkorin Begins";
const std::string kEnds = "> VLKR Velkorin v 1.11 - Normal Program Termination";

std::string Abnormal(int number) {
  return "! VLKR Velkorin v 1.11 - Abnormal Program Termination, Error Code: "
         " " +
         std::to_string(number) + " ";
}

// The log lines without their day and time.
std::vector<std::string> Events(const Board& board) {
  std::vector<std::string> events;
  for (const std::string& line : board.LogLines()) {
    events.push_back(line.substr(0, 2) + line.substr(18));
  }
  return events;
}

std::set<std::string> Names(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fsys::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Waits (up to a minute, so a fault fails instead of hanging) for a file a
// script writes, and gives its first word as a number.
long WaitForNumber(const std::string& path) {
  for (int i = 0; i < 600; ++i) {
    std::ifstream in(path);
    long number = 0;
    if (in >> number && number > 0) return number;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ADD_FAILURE() << "nothing in " << path;
  return -1;
}

// Whether a process is still there (a zombie left for a reaper counts as
// gone).
bool Running(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() &&
         line[close + 2] != 'Z';
}

bool GoneSoon(long pid) {
  for (int i = 0; i < 100 && Running(pid); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return !Running(pid);
}

// A board whose programs on the PATH are scripts of the test's own:
// `name` writes its own pid and its parent's (velkorin's) to the scratch
// directory, then runs `body`. A script named "arj" takes the place of the
// arj the ARJ bridge runs (ArjReplacedBy), until UseRealArj.
class ScriptBoard {
 public:
  void Script(const std::string& name, const std::string& body) {
    if (name == "arj") arj_replaced_ = true;
    const std::string relative = "bin/" + name;
    board.Write(relative,
                "#!/bin/sh\necho $$ > " +
                    ShellQuote(board.scratch() + "/" + name + ".pid") +
                    "\necho $PPID > " +
                    ShellQuote(board.scratch() + "/velkorin.pid") + "\n" +
                    body + "\n");
    fsys::permissions(board.Path(relative), fsys::perms::owner_all);
  }
  void Configure(const std::string& scanner, const std::string& format) {
    Configuration config = board.Config();
    config.ScannerCommand = scanner;
    config.ArchiveFormat = format;
    board.WriteConfig(config);
  }
  RunOptions Options(std::vector<std::string> arguments = {}) const {
    RunOptions options;
    options.arguments = std::move(arguments);
    options.environment = {
        {"PATH", board.Path("bin") + ":" + std::string(std::getenv("PATH"))}};
    if (arj_replaced_) options.wrapper = ArjReplacedBy(board.Path("bin/arj"));
    return options;
  }
  // Whether the scripted arj can take the bridge's arj's place here.
  bool CanReplaceArj() const {
    return !ArjReplacedBy(board.Path("bin/arj")).empty();
  }
  void UseRealArj() { arj_replaced_ = false; }
  long Pid(const std::string& name) const {
    return WaitForNumber(board.scratch() + "/" + name + ".pid");
  }
  // The board's start directory holds nothing but the board's own, and
  // the backup directory nothing but archives.
  void ExpectOnlyArchives() const {
    for (const std::string& name : Names(board.root())) {
      EXPECT_TRUE(name == "RA" || name == "BACKUP" || name == "VELKORIN.CFG" ||
                  name == "bin")
          << "left in the start directory: " << name;
    }
    for (const std::string& name : Names(board.Path("BACKUP"))) {
      EXPECT_TRUE(name.size() == 12 && name.substr(5) == "-RA.BAK")
          << "left in the backup directory: " << name;
    }
  }

  Board board;

 private:
  bool arj_replaced_ = false;
};

struct SignalCase {
  const char* name;
  int signal_number;
  const char* format;         // ZIP or ARJ
  bool in_archiver;           // the signal comes while the archiver runs
  bool deaf_scanner = false;  // the scanner ignores the signal
};

class RunSignalTest : public ::testing::TestWithParam<SignalCase> {};

// The signal ends the run through its trap: 128 + n as the exit status, the
// error line in the log, the program it waited for gone, no temporary file
// left, and the day's archive as the last finished command left it.
TEST_P(RunSignalTest, EndsThroughTheTrapWithItsNumber) {
  const SignalCase& c = GetParam();
  ScriptBoard b;
  b.Script("SCANNER", c.in_archiver    ? "exit 0"
                      : c.deaf_scanner ? "trap '' HUP INT TERM\nexec sleep 600"
                                       : "exec sleep 600");
  b.Script("arj", "touch " + ShellQuote(b.board.Path("BACKUP/ARJTEMP.$01")) +
                      "\nexec sleep 600");
  if (!b.CanReplaceArj()) GTEST_SKIP() << "no mount namespace to put arj in";
  b.Configure("SCANNER", c.format);
  RunResult run;
  std::thread runner([&] { run = b.board.Run("velkorin", b.Options()); });
  const long program = b.Pid(c.in_archiver ? "arj" : "SCANNER");
  const long velkorin = WaitForNumber(b.board.scratch() + "/velkorin.pid");
  ASSERT_GT(velkorin, 0);
  ::kill(static_cast<pid_t>(velkorin), c.signal_number);
  runner.join();

  const int number = 128 + c.signal_number;
  EXPECT_EQ(run.exit_code, number);
  EXPECT_FALSE(Running(program));
  EXPECT_EQ(Events(b.board).back(), kEnds);
  EXPECT_EQ(Events(b.board).end()[-2], Abnormal(number));
  EXPECT_EQ(run.Row(1).substr(0, 29),
            "Unexpected Error! Error # " + std::to_string(number));
  EXPECT_FALSE(b.board.Exists("BACKUP/" + kToday));
  EXPECT_NE(run.standard_error.find("velkorin: error " +
                                    std::to_string(number) + ": Interrupted"),
            std::string::npos)
      << run.standard_error;
  if (c.in_archiver) {
    // What the killed arj left is for the next run to sweep.
    b.UseRealArj();
    EXPECT_EQ(b.board.Run("velkorin", b.Options()).exit_code, 0);
  }
  b.ExpectOnlyArchives();
  // The backup directory is free again: a run that may not wait for it
  // gets it.
  RunOptions next = b.Options();
  next.environment.emplace_back("VELKORIN_LOCK_WAIT", "0");
  b.Script("SCANNER", "exit 0");
  EXPECT_EQ(b.board.Run("velkorin", next).exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, RunSignalTest,
    ::testing::Values(SignalCase{"TermDuringScan", SIGTERM, "ZIP", false},
                      SignalCase{"IntDuringScan", SIGINT, "ZIP", false},
                      SignalCase{"HupDuringScan", SIGHUP, "ZIP", false},
                      SignalCase{"TermDuringArj", SIGTERM, "ARJ", true},
                      SignalCase{"TermDuringAScanThatIgnoresIt", SIGTERM, "ZIP",
                                 false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A run killed outright cannot end its child; the child goes with it.
TEST(RunKillTest, ArjDiesWithAKilledRun) {
  ScriptBoard b;
  b.Script("arj", "exec sleep 600");
  if (!b.CanReplaceArj()) GTEST_SKIP() << "no mount namespace to put arj in";
  b.Configure("OFF", "ARJ");
  RunResult run;
  std::thread runner([&] { run = b.board.Run("velkorin", b.Options()); });
  const long arj = b.Pid("arj");
  const long velkorin = WaitForNumber(b.board.scratch() + "/velkorin.pid");
  ASSERT_GT(velkorin, 0);
  ::kill(static_cast<pid_t>(velkorin), SIGKILL);
  runner.join();
  EXPECT_EQ(run.exit_code, 128 + SIGKILL);
  EXPECT_TRUE(GoneSoon(arj));
}

// The names an ARJ archive holds, as `arj l` lists them.
std::set<std::string> ArjNames(const std::string& archive) {
  const ShellResult list = Shell("arj l " + ShellQuote(archive));
  std::set<std::string> names;
  std::istringstream lines(list.output);
  int rules = 0;  // the entries lie between the first two rules
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("------------")) {
      ++rules;
    } else if (rules == 1) {
      names.insert(line.substr(0, line.find(' ')));
    }
  }
  return names;
}

// arj replaces the archive it updates by removing it and only then renaming
// its ARJTEMP.$nn into place. A run killed in between leaves the day's
// archive whole, and the next run, which adds less, keeps every entry.
TEST(RunKillTest, ARunKilledWhileArjReplacesItsArchiveLosesNoEntry) {
  ScriptBoard b;
  b.Configure("OFF", "ARJ");
  const std::string archive = b.board.Path("BACKUP/" + kToday);
  ASSERT_EQ(b.board.Run("velkorin", b.Options()).exit_code, 0);
  const std::set<std::string> held = ArjNames(archive);
  ASSERT_TRUE(held.contains("MSGTXT.BBS"));
  b.Script("arj",
           "rm -f \"$2\"\necho half > \"$(dirname \"$2\")/ARJTEMP.\\$00\"\n"
           "kill -KILL $PPID\nexec sleep 600");
  if (!b.CanReplaceArj()) GTEST_SKIP() << "no mount namespace to put arj in";
  EXPECT_EQ(b.board.Run("velkorin", b.Options()).exit_code, 128 + SIGKILL);
  EXPECT_EQ(ArjNames(archive), held);

  b.UseRealArj();
  Configuration config = b.board.Config();
  config.MessageBasePath = "OFF";
  b.board.WriteConfig(config);
  EXPECT_EQ(b.board.Run("velkorin", b.Options()).exit_code, 0);
  EXPECT_EQ(ArjNames(archive), held);
  const ShellResult test = Shell("arj t -y -g" + std::string(kSamplePassword) +
                                 " " + ShellQuote(archive) + " 2>&1");
  EXPECT_EQ(test.exit_code, 0) << test.output;
  b.ExpectOnlyArchives();
}

// A scanner that leaves a child holding its output: the run goes on when
// the scanner ends, not when the child lets go.
TEST(RunHangTest, AChildHoldingTheScannersOutputDoesNotHoldTheRun) {
  ScriptBoard b;
  b.Script("SCANNER", "sleep 600 &\necho $! > " +
                          ShellQuote(b.board.scratch() + "/child.pid") +
                          "\nexit 0");
  b.Configure("SCANNER", "ZIP");
  RunResult run = b.board.Run("velkorin", b.Options());
  const long child = WaitForNumber(b.board.scratch() + "/child.pid");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(Events(b.board).size(), 7u);
  EXPECT_TRUE(Running(child));  // the scanner's own, not the run's to end
  ::kill(static_cast<pid_t>(child), SIGKILL);
}

// Another run holds the backup directory: after the wait, failure 70
// before anything is scanned or archived.
TEST(RunLockTest, ARunHoldingTheBackupDirectoryMakesTheOtherGiveUp) {
  ScriptBoard b;
  b.Script("SCANNER", "exit 0");
  b.Configure("SCANNER", "ZIP");
  const int held = ::open(b.board.Path("BACKUP").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  RunOptions options = b.Options();
  options.environment.push_back({"VELKORIN_LOCK_WAIT", "1"});
  RunResult run = b.board.Run("velkorin", options);
  EXPECT_EQ(run.exit_code, 70);
  EXPECT_NE(
      run.standard_error.find("error 70: Permission denied: C:\\BACKUP (" +
                              b.board.Path("BACKUP") +
                              "): another run holds the backup directory"),
      std::string::npos)
      << run.standard_error;
  EXPECT_EQ(Events(b.board),
            (std::vector<std::string>{kBegins, Abnormal(70), kEnds}));
  EXPECT_FALSE(fsys::exists(b.board.scratch() + "/SCANNER.pid"));
  EXPECT_FALSE(b.board.Exists("BACKUP/" + kToday));
  ::close(held);
  EXPECT_EQ(b.board.Run("velkorin", options).exit_code, 0);
  EXPECT_TRUE(b.board.Exists("BACKUP/" + kToday));
}

// What runs that are gone left behind is swept by the next run of either
// kind; a clean-up's held archive and other files are not touched.
TEST(RunLeftoverTest, TheNextRunOfEitherKindSweepsWhatKilledRunsLeft) {
  for (const bool cleanup : {false, true}) {
    ScriptBoard b;
    const std::string leftovers[] = {std::string("$SCAN$") + '\xFF' + ".BAT",
                                     "VELKORIN.TMP", "NOVIRII.IND",
                                     "KOBSRCH.TMP"};
    for (const std::string& name : leftovers) b.board.Write(name, "left");
    b.board.Write("BACKUP/ARJTEMP.$01", "half an arj archive");
    b.board.Write("BACKUP/.velkorin-arj-x1Y2z3/CONFIG.RA", "a staged file");
    b.board.Write("BACKUP/NOTES.TXT", "the sysop's");
    b.board.Write("BACKUP/TMP05.DAT", "an archive held by a clean-up");
    RunResult run = b.board.Run(
        "velkorin", b.Options(cleanup ? std::vector<std::string>{"CLEAN"}
                                      : std::vector<std::string>{}));
    EXPECT_EQ(run.exit_code, 0) << cleanup;
    for (const std::string& name : leftovers) {
      EXPECT_FALSE(b.board.Exists(name)) << name << " " << cleanup;
    }
    std::set<std::string> expected = {"NOTES.TXT"};
    expected.insert(cleanup ? "03-05-RA.BAK" : "TMP05.DAT");
    if (!cleanup) expected.insert(kToday);
    EXPECT_EQ(Names(b.board.Path("BACKUP")), expected) << cleanup;
  }
}

}  // namespace
}  // namespace velkorin::e2e
