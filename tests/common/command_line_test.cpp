/*
 * Checks how a command line passes through the interpreter: its length limit, its exit code, where
 * its output lands on the screen, and which interpreter COMSPEC selects. Programs are small shell
 * scripts on drive C:. PosixProcesses runs them for real, while ScriptedProcesses answers with
 * output and an exit code set by the test. A runner keeps the environment it was made with, so
 * COMSPEC must be set before Runner() is called.
 */
#include "common/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/failure/failure.h"
#include "platform/host/host_files.h"
#include "platform/host/host_processes.h"

namespace velkorin {
namespace {

namespace fsys = std::filesystem;

// Drive C: on a temporary directory, the console on an in-memory screen.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/velkorin-cmdline-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    unsetenv("COMSPEC");
    fs_.emplace(host_, dos::DriveMapFromText("C=" + dir_), dir_);
  }
  void TearDown() override {
    unsetenv("COMSPEC");
    // Leaves the directory before it is deleted, so that the process does not stay in one that is
    // gone.
    ASSERT_EQ(chdir("/"), 0);
    fsys::remove_all(dir_);
  }
  // The runner, with PATH and COMSPEC as they are now.
  CommandLineRunner& Runner(dos::Processes& processes) {
    // Ends the runner that an earlier call returned; use just the newest reference.
    runner_.reset();
    return runner_.emplace(*fs_, host_, processes, console_,
                           dos::HostEnvironmentFromProcess());
  }
  // An executable in C:\ that the interpreter finds; what it does is
  // scripted, or its shell text when run for real.
  void PutProgram(const std::string& name, const std::string& body = "") {
    std::ofstream(dir_ + "/" + name) << "#!/bin/sh\n" << body << "\n";
    fsys::permissions(dir_ + "/" + name, fsys::perms::owner_all);
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Row text (1-based), trailing blanks removed.
  std::string Row(int row) {
    std::vector<std::uint8_t> cells = screen_.RowCharacters(row - 1);
    std::string text(cells.begin(), cells.end());
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the text is empty.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  std::string dir_;
  dos::PosixHostFiles host_;
  std::optional<dos::FileSystem> fs_;
  pc::Screen screen_;
  pc::ScriptedKeyboard keyboard_;
  TextConsole console_{screen_, keyboard_};
  std::optional<CommandLineRunner> runner_;
};

TEST_F(CommandLineTest, AtMost124Characters) {
  dos::PosixProcesses processes;
  CommandLineRunner& runner = Runner(processes);
  for (std::size_t length : {124u, 125u, 200u}) {
    // "ECHO xx...x > L124.TXT", `length` characters in all.
    std::string target = "L" + std::to_string(length) + ".TXT";
    std::string text = "ECHO ";
    // For 124 the target L124.TXT has 8 characters: 124 - 5 - 3 - 8 leaves 108 x's, and 5 + 108 +
    // 3 + 8 is 124 again.
    text += std::string(length - text.size() - 3 - target.size(), 'x');
    text += " > " + target;
    ASSERT_EQ(text.size(), length);
    if (length <= kMaxCommandLine) {
      EXPECT_EQ(runner.RunCommandLine(text), 0);
      EXPECT_TRUE(fsys::exists(dir_ + "/" + target));
    } else {
      try {
        runner.RunCommandLine(text);
        ADD_FAILURE() << length << " characters ran";
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), ErrIllegalFunctionCall);
      }
      // The refusal comes before the redirection is opened, so not even an empty file is made.
      EXPECT_FALSE(fsys::exists(dir_ + "/" + target)) << length;
    }
  }
}

TEST_F(CommandLineTest, OutputIsWrittenAtTheCursorWithTheCursorShown) {
  dos::ScriptedProcesses processes;
  PutProgram("TOOL");
  bool cursor_shown = false;
  int cursor_row = 0, cursor_column = 0;
  processes.Script({.exit_code = 4,
                    .standard_output = "abc\r\ndef\tg\bh\nxyz\r12\n",
                    .standard_error = "\a" + std::string(100, 'e') + "\n",
                    .action = [&](const dos::ProcessRequest&) {
                      // Called while the program runs, so it sees the cursor as the program would.
                      // The screen counts from 0 and the console from 1, hence the + 1.
                      cursor_shown = screen_.cursor_visible();
                      cursor_row = screen_.cursor_row() + 1;
                      cursor_column = screen_.cursor_column() + 1;
                    }});
  CommandLineRunner& runner = Runner(processes);
  console_.MoveCursor(4, 3);
  EXPECT_EQ(runner.RunCommandLine("TOOL"), 4);
  EXPECT_TRUE(cursor_shown);
  EXPECT_EQ(cursor_row, 4);
  EXPECT_EQ(cursor_column, 3);
  EXPECT_FALSE(screen_.cursor_visible());
  EXPECT_EQ(Row(4), "  abc");
  // The tab moves from column 4 to column 9, g goes there, and the backspace lets h replace it. On
  // the next row CR returns to column 1, so 12 covers xy and leaves z.
  EXPECT_EQ(Row(5), "def     h");
  EXPECT_EQ(Row(6), "12z");
  EXPECT_EQ(Row(7), std::string(80, 'e'));
  EXPECT_EQ(Row(8), std::string(20, 'e'));
  EXPECT_EQ(screen_.bell_count(), 1);
  EXPECT_EQ(console_.row(), 9);
  EXPECT_EQ(console_.column(), 1);
  // The interpreter's own messages go the same way.
  EXPECT_EQ(runner.RunCommandLine("NOSUCH"), 127);
  EXPECT_EQ(Row(9), "Bad command or file name");
}

TEST_F(CommandLineTest, OutputScrollsTheWindowAndGoesOnBelowIt) {
  dos::PosixProcesses processes;
  CommandLineRunner& runner = Runner(processes);
  PutProgram("LINES", "printf 'one\\ntwo\\nthree\\n'");
  PutProgram("PART", "printf 'part'");
  console_.SetWindow(2, 4);
  console_.MoveCursor(4, 1);
  runner.RunCommandLine("LINES");
  // Each line end on row 4 scrolls the window: the third one pushes "one" out and leaves row 4
  // blank.
  EXPECT_EQ(Row(2), "two");
  EXPECT_EQ(Row(3), "three");
  EXPECT_EQ(Row(4), "");
  // From row 25, below the window, a line end follows the command.
  console_.MoveCursor(25, 1);
  runner.RunCommandLine("PART");
  EXPECT_EQ(Row(25), "part");
  EXPECT_EQ(console_.row(), 4);
  EXPECT_EQ(console_.column(), 1);
  // The added line end brings the cursor back to the window's last row and scrolls once, so
  // "three" moves from row 3 to row 2.
  EXPECT_EQ(Row(2), "three");
}

TEST_F(CommandLineTest, ComspecNamingAnotherProgramGetsSlashCAndTheText) {
  dos::PosixProcesses processes;
  PutProgram("shell", "printf '%s|' \"$@\" > " + dir_ + "/ARGS.TXT; exit 3");
  setenv("COMSPEC", (dir_ + "/shell").c_str(), 1);
  EXPECT_EQ(Runner(processes).RunCommandLine(" DIR  *.* /B > X.TMP "), 3);
  // Two arguments, each closed by a bar: the text arrives whole, blanks included, and its
  // redirection is left to the other program, so X.TMP is not made.
  EXPECT_EQ(Read("ARGS.TXT"), "/C| DIR  *.* /B > X.TMP |");
  EXPECT_FALSE(fsys::exists(dir_ + "/X.TMP"));
  for (const char* embedded :
       {"\\COMMAND.COM", "COMMAND.COM", "C:\\command.com"}) {
    setenv("COMSPEC", embedded, 1);
    EXPECT_EQ(Runner(processes).RunCommandLine("ECHO in > IN.TXT"), 0)
        << embedded;
    // ECHO keeps the blank that stands before the > sign.
    EXPECT_EQ(Read("IN.TXT"), "in \r\n") << embedded;
  }
}

}  // namespace
}  // namespace velkorin
