// A second opinion on DOS behaviour: one table of DIR /B, IF EXIST and DEL
// cases, run as one batch file through our interpreter and through DOSBox's
// shell (one DOSBox start for the whole table), compared case by case.
// Where the two must differ the table says why and what each gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "platform/dos/shell/interpreter.h"
#include "platform/host/host_environment.h"
#include "platform/host/host_files.h"
#include "platform/host/host_processes.h"
#include "tests/support/require_program.h"
#include "tests/support/shell.h"

namespace velkorin::dos {
namespace {

namespace fsys = std::filesystem;

using Lines = std::vector<std::string>;
using velkorin::testing::Shell;
using velkorin::testing::ShellQuote;
using velkorin::testing::ShellResult;

struct Case {
  // A DIR /B or IF ... ECHO yes line, its output redirected to the case's
  // file; or a DEL, after which the case's directory is listed.
  const char* command;
  Lines expected;  // sorted, "File not found" left out
  // Where DOSBox gives something else: why, and what it gives.
  const char* why_dosbox_differs = nullptr;
  Lines dosbox = {};
};

// W holds these files and a directory SUB; each DEL case has a directory of
// its own (D1, D2, ...) holding kDelFiles.
const Lines kFiles = {"CONFIG.RA",    "USERS.BBS",       "USERS", "MSGINFO.BBS",
                      "ABCDEFGH.IJK", "NOEXT",           "X.BAK", "Y.BAK",
                      "lower.txt",    "longfilename.txt"};
const Lines kDelFiles = {"A.BAK", "B.BAK", "KEEP.TXT", "NOEXT"};

const Lines kYes = {"yes"};
const Lines kNo = {};

const Case kCases[] = {
    {"DIR W\\*.BBS /B", {"MSGINFO.BBS", "USERS.BBS"}},
    {"DIR W\\USERS /B", {"USERS", "USERS.BBS"}},
    {"DIR W\\U*.* /B", {"USERS", "USERS.BBS"}},
    {"DIR W\\?????.BBS /B", {"USERS.BBS"}},
    {"DIR W\\lower.txt /B", {"LOWER.TXT"}},
    {"DIR W\\ABCDEFGHX.IJK /B", {"ABCDEFGH.IJK"}},
    {"DIR W\\USERS.BBSX /B", {"USERS.BBS"}},
    {"DIR W\\NOEXT. /B", {"NOEXT"}},
    {"DIR W\\NOTHERE.XYZ /B", {}},
    {"DIR W\\.BAK /B",
     {"X.BAK", "Y.BAK"},
     "DOS reads .BAK as *.BAK; DOSBox's shell finds nothing",
     {}},
    {"DIR W\\*.* /B",
     {"ABCDEFGH.IJK", "CONFIG.RA", "LOWER.TXT", "MSGINFO.BBS", "NOEXT", "USERS",
      "USERS.BBS", "X.BAK", "Y.BAK"},
     "DIR /B lists files only here; DOSBox lists SUB too, and shows the long "
     "name as LONGFI~1.TXT where ours hides it",
     {"ABCDEFGH.IJK", "CONFIG.RA", "LONGFI~1.TXT", "LOWER.TXT", "MSGINFO.BBS",
      "NOEXT", "SUB", "USERS", "USERS.BBS", "X.BAK", "Y.BAK"}},
    {"IF EXIST NUL ECHO yes", kYes},
    {"IF EXIST W\\NUL ECHO yes", kYes},
    {"IF EXIST w\\nul ECHO yes", kYes},
    {"IF EXIST NOWHERE\\NUL ECHO yes", kNo},
    {"IF EXIST W\\CONFIG.RA\\NUL ECHO yes", kNo},
    {"IF EXIST W\\*.BAK ECHO yes", kYes},
    {"IF EXIST W\\config.ra ECHO yes", kYes},
    {"IF EXIST W\\USERS.BBSX ECHO yes", kYes},
    {"IF EXIST W\\NOEXT. ECHO yes", kYes},
    {"IF EXIST W\\MISSING.TXT ECHO yes", kNo},
    {"IF NOT EXIST W\\MISSING.TXT ECHO yes", kYes},
    {"IF EXIST W\\SUB ECHO yes", kNo,
     "DOS finds no file named SUB (hence the NUL test); DOSBox finds the "
     "directory",
     kYes},
    {"DEL D1\\*.BAK", {"KEEP.TXT", "NOEXT"}},
    {"DEL D2\\?.BAK", {"KEEP.TXT", "NOEXT"}},
    {"DEL D3\\NOEXT.", {"A.BAK", "B.BAK", "KEEP.TXT"}},
    {"DEL D4\\KEEP.TXTX", {"A.BAK", "B.BAK", "NOEXT"}},
    {"DEL D5\\.BAK",
     {"KEEP.TXT", "NOEXT"},
     "DOS reads .BAK as *.BAK; DOSBox's shell deletes nothing",
     {"A.BAK", "B.BAK", "KEEP.TXT", "NOEXT"}},
};

void Put(const fsys::path& path) {
  fsys::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << "data\r\n";
}

// The board both run on: W, the DEL directories and the batch file T.BAT,
// which writes case i's result into Ri.TXT.
void MakeTree(const fsys::path& root) {
  for (const std::string& name : kFiles) Put(root / "W" / name);
  fsys::create_directories(root / "W" / "SUB");
  std::string batch = "@ECHO OFF\r\n";
  int del = 0;
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const std::string command = kCases[i].command;
    const std::string result = "R" + std::to_string(i + 1) + ".TXT";
    if (command.starts_with("DEL ")) {
      const std::string directory = "D" + std::to_string(++del);
      for (const std::string& name : kDelFiles) {
        Put(root / directory / name);
      }
      batch += command + "\r\nDIR " + directory + " /B > " + result + "\r\n";
    } else {
      batch += command + " > " + result + "\r\n";
    }
  }
  std::ofstream(root / "T.BAT", std::ios::binary) << batch;
}

// A case's result: the lines of its file, sorted, without DIR's message.
Lines Result(const fsys::path& root, std::size_t index) {
  std::ifstream in(root / ("R" + std::to_string(index + 1) + ".TXT"),
                   std::ios::binary);
  Lines lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.empty() || line == "File not found") continue;
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

class DosboxComparisonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/velkorin-dosbox-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
  }
  void TearDown() override { fsys::remove_all(root_); }

  fsys::path root_;
};

TEST_F(DosboxComparisonTest, OneTableThroughOursAndThroughDosbox) {
  VELKORIN_REQUIRE_PROGRAM("dosbox");
  const fsys::path ours = root_ / "ours", theirs = root_ / "dosbox";
  MakeTree(ours);
  MakeTree(theirs);

  {
    PosixHostFiles host;
    PosixProcesses processes;
    StringOutput screen;
    const std::string saved = fsys::current_path();
    fsys::current_path(ours);
    FileSystem fs(host, DriveMapFromText("C=" + ours.string()), ours);
    Interpreter interpreter(fs, host, processes, screen,
                            HostEnvironmentFromProcess());
    interpreter.Run("T.BAT");
    fsys::current_path(saved);
  }

  fsys::create_directories(root_ / "home");
  const ShellResult dosbox =
      Shell("cd " + ShellQuote(root_.string()) +
            " && HOME=" + ShellQuote((root_ / "home").string()) +
            " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 dosbox "
            "-c " +
            ShellQuote("mount c " + theirs.string()) +
            " -c c: -c 'call T.BAT' -c exit 2>&1");
  ASSERT_EQ(dosbox.exit_code, 0) << dosbox.output;
  ASSERT_TRUE(fsys::exists(theirs / "R1.TXT")) << dosbox.output;

  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.command);
    EXPECT_EQ(Result(ours, i), c.expected) << "ours";
    if (c.why_dosbox_differs == nullptr) {
      EXPECT_EQ(Result(theirs, i), c.expected) << "DOSBox";
    } else {
      EXPECT_EQ(Result(theirs, i), c.dosbox)
          << "DOSBox (" << c.why_dosbox_differs << ")";
    }
  }
}

}  // namespace
}  // namespace velkorin::dos
