// The virus check run in-process on a board in a temporary directory, with
// the real file layer and interpreter and shell scripts as the scanner.
#include "backup/virus_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "backup/activity_log.h"
#include "backup/run_context.h"
#include "common/clock.h"
#include "common/command_line.h"
#include "common/text_console.h"
#include "platform/dos/file_system.h"
#include "platform/failure/failure.h"
#include "platform/host/host_files.h"
#include "platform/host/host_processes.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/screen.h"

namespace velkorin {
namespace {

namespace fsys = std::filesystem;

// Its 02:00:01 is the time in kNoVirusLine; the 07-Mar there matches the DayText and MonthAbbrev
// that the fixture sets, so these must change together.
class FixedClock : public Clock {
 public:
  ClockReading Now() override { return {2027, 3, 7, 2, 0, 1, 0}; }
};

std::string ReadWhole(const fsys::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteWhole(const fsys::path& path, const std::string& text) {
  fsys::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Makes a temporary directory and starts the process there, as the run
// starts where VELKORIN.CFG lies.
std::string EnterTemporaryDirectory() {
  // mkdtemp writes the name over the X's in pattern itself, and the result is copied into the
  // returned string before pattern goes. The fixture's constructor calls this, where ASSERT_*
  // cannot be used, so a failure ends the process.
  std::string pattern = (fsys::temp_directory_path() / "vcheckXXXXXX").string();
  const char* made = mkdtemp(pattern.data());
  if (made == nullptr || chdir(made) != 0) std::abort();
  return made;
}

const std::string kBullet1(1, static_cast<char>(kBullet));
// 39 characters with the bullet, the last of them a blank. ScreenRow drops trailing blanks, so a
// check that stops before "Done!" leaves the first 38 on the row.
const std::string kChecking =
    kBullet1 + " Checking the RA files for Viruses... ";
const std::string kNoVirusLine =
    "> 07-Mar 02:00:01 VLKR Velkorin v 1.11 - No Viruses Found";

// Drive C: is the temporary directory; the RA directory holds two system
// files, a long host name and a message base directory of its own.
class VirusCheckTest : public ::testing::Test {
 protected:
  VirusCheckTest()
      : old_directory_(fsys::current_path()),
        root_(EnterTemporaryDirectory()),
        fs_(host_, dos::DriveMapFromText("C=" + root_), root_),
        runner_(fs_, host_, processes_, console_,
                dos::HostEnvironmentFromProcess()) {
    WriteWhole(Path("RA/CONFIG.RA"), "config");
    WriteWhole(Path("RA/EXITINFO.BBS"), "exit");
    // This file and the next must stay out of the scanner's arguments: this name does not fit
    // DOS's 8.3 form, and MSGTXT.BBS lies one directory down, where C:\RA\*.* does not reach.
    WriteWhole(Path("RA/a long host name.dat"), "long");
    WriteWhole(Path("RA/MSGS/MSGTXT.BBS"), "messages");
    // The log and the script's records go here, so that the start directory can be checked for
    // leftovers. The log path below says OUT: names on drive C: are found whatever their case.
    fsys::create_directories(Path("out"));
    run_.Configuration.RaPath = "C:\\RA";
    run_.Configuration.LogFilePath = "C:\\OUT\\VELKORIN.LOG";
    run_.Configuration.ScannerCommand = "SCAN";
    run_.CurrentItem = kConfigurationFileName;
    run_.DayText = "07";
    run_.MonthAbbrev = "Mar";
    log_.Open(run_);
    console_.SetColors(15, 0);
    // The check's own line then falls on row 3, and rows 1 and 2 must stay blank.
    console_.MoveCursor(3, 1);
  }
  // Closes the log and leaves the directory before deleting it, so that the next test does not
  // start in one that is gone. The error codes keep the file calls from throwing out of a
  // destructor.
  ~VirusCheckTest() override {
    log_.Close(run_);
    std::error_code ignored;
    fsys::current_path(old_directory_, ignored);
    fsys::remove_all(root_, ignored);
  }

  fsys::path Path(const std::string& relative) const {
    return fsys::path(root_) / relative;
  }

  // The scanner: a shell script in the start directory that keeps its
  // arguments and a copy of the batch that started it, then runs `body`.
  void WriteScanner(const std::string& name, const std::string& body) {
    const fsys::path script = Path(name);
    // The single quotes stop the shell from taking $SCAN as a variable, while the * outside them
    // still matches the rest of the batch's name. The body comes last, so its exit code is the
    // scanner's, and the batch is copied while it still exists.
    WriteWhole(script,
               "#!/bin/sh\n"
               "printf '%s\\n' \"$@\" > " +
                   Path("out/arguments").string() +
                   "\n"
                   "cp ./'$SCAN$'*.BAT " +
                   Path("out/batch").string() + "\n" + body + "\n");
    fsys::permissions(script, fsys::perms::owner_all);
  }

  std::string ScreenRow(int row) const {
    std::vector<std::uint8_t> cells = screen_.RowCharacters(row - 1);
    std::string text(cells.begin(), cells.end());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::string text = ReadWhole(Path("out/VELKORIN.LOG"));
    for (std::size_t start = 0; start < text.size();) {
      // Without a closing CR LF, end is npos: substr takes the rest and start jumps to the end,
      // which stops the loop. "a\r\nb" gives a and b.
      std::size_t end = text.find("\r\n", start);
      lines.push_back(text.substr(start, end - start));
      start = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
  }

  // The names left in the start directory, the scanner's script aside.
  std::set<std::string> StartDirectoryNames() const {
    // A batch, VELKORIN.TMP or NOVIRII.IND left behind shows up here; an empty set means that the
    // check tidied up.
    std::set<std::string> names;
    for (const auto& entry : fsys::directory_iterator(root_)) {
      std::string name = entry.path().filename().string();
      if (name != "SCAN" && name != "RA" && name != "out") names.insert(name);
    }
    return names;
  }

  // The failure's number, 0 when the check passed.
  int RunCheck() {
    try {
      CheckForViruses(run_);
    } catch (const Failure& failure) {
      return failure.number();
    }
    return 0;
  }

  // Order matters from here to run_: members are built as declared. The old directory is read
  // before root_ changes it, fs_ needs host_ and root_, and runner_ needs fs_, processes_ and
  // console_.
  fsys::path old_directory_;
  std::string root_;
  dos::PosixHostFiles host_;
  dos::FileSystem fs_;
  dos::PosixProcesses processes_;
  pc::Screen screen_;
  pc::ScriptedKeyboard keyboard_;
  TextConsole console_{screen_, keyboard_};
  CommandLineRunner runner_;
  FixedClock clock_;
  ActivityLog log_;
  RunContext run_{RunServices{console_, fs_, runner_, clock_, log_}};
};

TEST_F(VirusCheckTest, OffWritesNothingRunsNothingAndLogsNothing) {
  run_.Configuration.ScannerCommand = "OFF";
  // Present so that a scanner run in spite of OFF would leave out/arguments to be found.
  WriteScanner("SCAN", "exit 0");
  EXPECT_EQ(RunCheck(), 0);
  EXPECT_EQ(ScreenRow(3), kBullet1 + " Virus scanning turned OFF by Request");
  EXPECT_EQ(console_.row(), 4);
  EXPECT_EQ(ScreenRow(4), "");
  EXPECT_FALSE(fsys::exists(Path("out/arguments")));
  EXPECT_TRUE(StartDirectoryNames().empty());
  EXPECT_TRUE(LogLines().empty());
}

struct ScanCase {
  const char* name;
  const char* scanner_body;  // the script's work after its records
  const char* leftover;      // a file an earlier run left, or ""
  int failure;               // 0: the check passes
  bool quiet = true;         // nothing reaches the screen
};

// Lets GoogleTest show a failing case by its name instead of as raw bytes.
void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }

class ScanOutcomeTest : public VirusCheckTest,
                        public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanOutcomeTest, EndsAsTheExitCodeSaysAndLeavesNoFile) {
  const ScanCase& c = GetParam();
  WriteScanner("SCAN", c.scanner_body);
  if (*c.leftover != '\0') WriteWhole(Path(c.leftover), "old report");

  EXPECT_EQ(RunCheck(), c.failure);

  EXPECT_TRUE(StartDirectoryNames().empty());
  EXPECT_EQ(ScreenRow(1), "");
  EXPECT_EQ(ScreenRow(2), "");
  EXPECT_EQ(ScreenRow(3),
            c.failure == 0 ? kChecking + "Done!" : kChecking.substr(0, 38));
  if (c.quiet) {
    EXPECT_EQ(ScreenRow(4), kBullet1);
  }
  // Blank for Chatty too: the line end after its last line scrolls rows 4 to 7 once more, and
  // nothing may spill onto row 8.
  EXPECT_EQ(ScreenRow(7), "");
  EXPECT_EQ(ScreenRow(8), "");
  if (c.failure == 0) {
    EXPECT_EQ(console_.row(), 4);
    EXPECT_EQ(console_.column(), 1);
    EXPECT_EQ(LogLines(), std::vector<std::string>{kNoVirusLine});
  } else {
    EXPECT_TRUE(LogLines().empty());
  }
  // Item and window must be back as they were after a failure as well, when an exception ends the
  // check early.
  EXPECT_EQ(run_.CurrentItem, kConfigurationFileName);
  EXPECT_EQ(console_.window_top(), 1);
  EXPECT_EQ(console_.window_bottom(), 24);
}

// Exit code 0 is the one that passes; 1, 2, 255 and death by a signal fail alike. The leftover
// cases need the old files gone or overwritten in time: a stale NOVIRII.IND would pass exit code
// 1, and with exit code 0 it would stand in the way of the batch's REN, which does not replace a
// file.
INSTANTIATE_TEST_SUITE_P(
    Scanners, ScanOutcomeTest,
    ::testing::Values(
        ScanCase{"Clean", "echo all clean; exit 0", "", 0},
        ScanCase{"Found", "echo found one; exit 1", "", ErrVirusOrProblem},
        ScanCase{"Failed", "exit 2", "", ErrVirusOrProblem},
        ScanCase{"Code255", "exit 255", "", ErrVirusOrProblem},
        ScanCase{"Crashed", "kill -SEGV $$", "", ErrVirusOrProblem},
        // An indicator of an earlier run must not pass a failed scan.
        ScanCase{"OldIndicator", "exit 1", "NOVIRII.IND", ErrVirusOrProblem},
        ScanCase{"OldIndicatorClean", "exit 0", "NOVIRII.IND", 0},
        ScanCase{"OldReport", "exit 0", "VELKORIN.TMP", 0},
        ScanCase{"OldReportFound", "exit 1", "VELKORIN.TMP", ErrVirusOrProblem},
        // Its report goes to the file, its complaints to rows 4 to 7 only.
        ScanCase{"Chatty",
                 "i=0; while [ $i -lt 300 ]; do echo \"line $i\" >&2; "
                 "echo \"report $i\"; i=$((i+1)); done; exit 0",
                 "", 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VirusCheckTest, ScannerGetsEveryFileOfTheRaDirectoryAndNothingElse) {
  WriteScanner("SCAN", "exit 0");
  ASSERT_EQ(RunCheck(), 0);

  // A multiset forgets the order but keeps duplicates, so a file passed twice fails the test. The
  // batch's wildcard reaches the script as host paths, spelt out by the interpreter.
  std::multiset<std::string> arguments;
  std::string text = ReadWhole(Path("out/arguments"));
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    arguments.insert(text.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(arguments,
            (std::multiset<std::string>{Path("RA/CONFIG.RA").string(),
                                        Path("RA/EXITINFO.BBS").string()}));
}

// The copy is the one the scanner script took while the batch ran. ERRORLEVEL 1 holds for 1 and
// above, so with NOT just exit code 0 reaches REN, and the renamed report is the sign of a pass.
// With code 2 the batch goes to EndBatch and the report keeps its name.
TEST_F(VirusCheckTest, BatchHoldsItsNineLines) {
  run_.Configuration.ScannerCommand = "SCAN /NOMEM /SUB";
  WriteScanner("SCAN", "exit 0");
  ASSERT_EQ(RunCheck(), 0);
  EXPECT_EQ(ReadWhole(Path("out/batch")),
            "@ECHO OFF\r\n"
            "SCAN /NOMEM /SUB C:\\RA\\*.* > VELKORIN.TMP\r\n"
            "IF NOT ERRORLEVEL 1 GOTO NoVirii\r\n"
            "GOTO EndBatch\r\n"
            "\r\n"
            ":NoVirii\r\n"
            "REN VELKORIN.TMP NOVIRII.IND\r\n"
            "\r\n"
            ":EndBatch\r\n");
}

// The exact text OFF turns scanning off. In lower case it is a command, and it finds the script
// named OFF because the case of file names does not count.
TEST_F(VirusCheckTest, LowerCaseOffIsRunAsACommand) {
  run_.Configuration.ScannerCommand = "off";
  WriteScanner("OFF", "exit 0");
  ASSERT_EQ(RunCheck(), 0);
  EXPECT_TRUE(fsys::exists(Path("out/arguments")));
  EXPECT_EQ(ScreenRow(3), kChecking + "Done!");
}

// With no scanner there is no clean result, so a mistyped name must fail the check, not pass it.
TEST_F(VirusCheckTest, ScannerThatDoesNotExistIsAProblem) {
  run_.Configuration.ScannerCommand = "NOSCAN";
  EXPECT_EQ(RunCheck(), ErrVirusOrProblem);
  EXPECT_TRUE(StartDirectoryNames().empty());
}

// A stale indicator that cannot be deleted has to stop the check before the scanner starts;
// otherwise it could pass the exit code 1 that follows.
TEST_F(VirusCheckTest, ReadOnlyLeftoverIndicatorStopsTheRun) {
  WriteScanner("SCAN", "exit 1");
  WriteWhole(Path("NOVIRII.IND"), "old");
  fsys::permissions(Path("NOVIRII.IND"), fsys::perms::owner_read);
  EXPECT_EQ(RunCheck(), ErrPathFileAccess);
  EXPECT_FALSE(fsys::exists(Path("out/arguments")));
}

}  // namespace
}  // namespace velkorin
