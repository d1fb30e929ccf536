// The console demo in a real terminal: tmux runs it, types at it and shows
// what it drew.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/require_program.h"
#include "tests/support/shell.h"

namespace velkorin::terminal {
namespace {

namespace fs = std::filesystem;

const std::string kDemo = std::string(VELKORIN_BIN_DIR) + "/console_demo";

// Output of a shell command.
std::string RunShell(const std::string& command) {
  return velkorin::testing::Shell(command).output;
}

std::string Quote(const std::string& text) {
  return velkorin::testing::ShellQuote(text);
}

// One cell of the captured pane: its character (UTF-8) and the SGR colour
// codes in force (39 and 49 for the terminal's own colours).
struct ShownCell {
  std::string text;
  int foreground = 39;
  int background = 49;
};

// Reads "capture-pane -p -e" output into rows of cells.
std::vector<std::vector<ShownCell>> ParseCapture(const std::string& capture) {
  std::vector<std::vector<ShownCell>> rows(1);
  int foreground = 39, background = 49;
  for (std::size_t i = 0; i < capture.size();) {
    unsigned char c = static_cast<unsigned char>(capture[i]);
    if (c == '\n') {
      rows.emplace_back();
      ++i;
    } else if (c == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
      std::size_t end = capture.find_first_of("ABCDEFGHJKSTfmhlsu", i + 2);
      if (end == std::string::npos) break;
      if (capture[end] == 'm') {
        std::string params = capture.substr(i + 2, end - i - 2);
        if (params.empty()) params = "0";
        std::size_t start = 0;
        while (start <= params.size()) {
          std::size_t semi = params.find(';', start);
          if (semi == std::string::npos) semi = params.size();
          int code = std::atoi(params.substr(start, semi - start).c_str());
          if (code == 0) {
            foreground = 39;
            background = 49;
          } else if ((code >= 30 && code <= 39) || (code >= 90 && code <= 97)) {
            foreground = code;
          } else if ((code >= 40 && code <= 49) ||
                     (code >= 100 && code <= 107)) {
            background = code;
          }
          start = semi + 1;
        }
      }
      i = end + 1;
    } else {
      std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      rows.back().push_back(
          {capture.substr(i, length), foreground, background});
      i += length;
    }
  }
  return rows;
}

class ConsoleDemoInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    VELKORIN_REQUIRE_PROGRAM("tmux");
    ASSERT_TRUE(fs::exists(kDemo)) << kDemo;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    socket_ = "velk_" + std::to_string(getpid()) + "_" + info->name();
    dir_ = fs::temp_directory_path() / socket_;
    fs::create_directories(dir_);
    std::ofstream(dir_ / "tmux.conf") << "set -g status off\n"
                                         "set -g remain-on-exit on\n";
  }
  void TearDown() override {
    if (!socket_.empty()) {
      std::string socket_path = Format("#{socket_path}");
      Tmux("kill-server");
      if (!socket_path.empty()) fs::remove(socket_path);
      fs::remove_all(dir_);
    }
  }

  std::string Tmux(const std::string& arguments) {
    // A UTF-8 server and pane, whatever the tester's locale.
    return RunShell("LC_ALL=C.UTF-8 tmux -L " + socket_ + " -f " +
                    Quote((dir_ / "tmux.conf").string()) + " " + arguments +
                    " 2>&1");
  }
  // Runs the demo under a shell that tells how it ended and then shows the
  // terminal's mode.
  void Start(int columns = 80, int rows = 25) {
    Tmux(
        "new-session -d -x " + std::to_string(columns) + " -y " +
        std::to_string(rows) + " " +
        Quote("trap : INT; " + Quote(kDemo) + "; echo \"status $?\"; stty -a"));
  }
  std::string Capture() { return Tmux("capture-pane -p -e"); }
  // The pane's text with what has scrolled away, wrapped lines joined,
  // trailing blanks removed.
  std::string Plain() {
    std::string text = Tmux("capture-pane -p -J -S -100");
    std::string trimmed;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      line.erase(line.find_last_not_of(' ') + 1);
      trimmed += line + "\n";
      start = end + 1;
    }
    return trimmed;
  }
  std::string Format(const std::string& format) {
    std::string value = Tmux("display -p " + Quote(format));
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  // Waits (a generous while, for slow machines) until the pane shows what
  // is expected.
  bool Shows(const std::string& text) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
      if (Plain().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Plain().find(text) != std::string::npos;
  }
  // The demo's process: the shell's child.
  pid_t DemoProcess() {
    std::string shell = Format("#{pane_pid}");
    std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
    pid_t pid = 0;
    children >> pid;
    return pid;
  }
  // The demo ended with `status` and left the terminal as it found it: the
  // shell's echo and stty show.
  void ExpectEndedAndRestored(int status) {
    ASSERT_TRUE(Shows("status " + std::to_string(status) + "\n")) << Plain();
    ASSERT_TRUE(Shows("icanon")) << Plain();
    std::string shown = Plain();
    for (const char* raw : {"-icanon", "-echo ", "-opost", "-icrnl", "-isig"}) {
      EXPECT_EQ(shown.find(raw), std::string::npos) << raw << "\n" << shown;
    }
  }

  std::string socket_;
  fs::path dir_;
};

TEST_F(ConsoleDemoInTmux, DrawsColoursBulletBoxAndCursor) {
  Start();
  ASSERT_TRUE(Shows("Keys:")) << Plain();
  auto rows = ParseCapture(Capture());
  ASSERT_GE(rows.size(), 20u);
  auto cell = [&](int row, int column) -> const ShownCell& {  // 1-based
    static const ShownCell kNone{};
    const auto& line = rows[row - 1];
    return column <= static_cast<int>(line.size()) ? line[column - 1] : kNone;
  };
  // Row 1: white on blue across the screen.
  EXPECT_EQ(cell(1, 2).text, "C");
  EXPECT_EQ(cell(1, 2).foreground, 97);
  EXPECT_EQ(cell(1, 2).background, 44);
  // Row 3: the colour numbers, each in its colour; the PC's order is not
  // the ANSI order.
  const int ansi[16] = {30, 34, 32, 36, 31, 35, 33, 37,
                        90, 94, 92, 96, 91, 95, 93, 97};
  for (int colour = 0; colour < 16; ++colour) {
    const ShownCell& digit = cell(3, 12 + colour * 4);
    EXPECT_EQ(digit.text, std::to_string(colour % 10)) << colour;
    EXPECT_EQ(digit.foreground, ansi[colour]) << colour;
    EXPECT_EQ(digit.background, colour == 0 ? 47 : 40) << colour;
  }
  const int ansi_background[8] = {40, 44, 42, 46, 41, 45, 43, 47};
  for (int background = 0; background < 8; ++background) {
    EXPECT_EQ(cell(4, 11 + background * 4).background,
              ansi_background[background])
        << background;
  }
  EXPECT_EQ(cell(6, 1).text, "■");
  EXPECT_EQ(cell(6, 1).foreground, 91);
  EXPECT_EQ(cell(8, 1).text, "╔");
  EXPECT_EQ(cell(8, 8).text, "╗");
  EXPECT_EQ(cell(9, 1).text, "║");
  EXPECT_EQ(cell(10, 8).text, "╝");
  EXPECT_EQ(cell(8, 1).foreground, 93);
  EXPECT_EQ(cell(8, 1).background, 44);
  EXPECT_EQ(Format("#{cursor_x},#{cursor_y},#{cursor_flag}"), "9,13,1");
}

TEST_F(ConsoleDemoInTmux, EchoesKeysAsTheProgramsSeeThem) {
  Start();
  ASSERT_TRUE(Shows("Keys:")) << Plain();
  Tmux("send-keys BTab DC IC Home End BSpace Left");
  EXPECT_TRUE(Shows("Keys: 0/15 0/83 0/82 0/71 0/79 8/14 0/75\n")) << Plain();
  Tmux("send-keys Right Up Down PPage NPage Tab Enter");
  Tmux("send-keys -l 'aZ\xc3\xa4'");
  Tmux("send-keys Escape");
  EXPECT_TRUE(
      Shows(" 0/77 0/72 0/80 0/73 0/81 9/15 13/28 97/30 90/44 132/0 "
            "27/1\n"))
      << Plain();
  // Ins switched to the overwrite shape; the cursor stays in its place.
  EXPECT_EQ(Format("#{cursor_x},#{cursor_y}"), "9,13");
  Tmux("send-keys q");
  ExpectEndedAndRestored(0);
}

TEST_F(ConsoleDemoInTmux, CtrlCRestoresTheTerminal) {
  Start();
  ASSERT_TRUE(Shows("Keys:")) << Plain();
  Tmux("send-keys C-c");
  ExpectEndedAndRestored(130);
}

TEST_F(ConsoleDemoInTmux, TermSignalRestoresTheTerminal) {
  Start();
  ASSERT_TRUE(Shows("Keys:")) << Plain();
  pid_t pid = DemoProcess();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ExpectEndedAndRestored(128 + SIGTERM);
}

TEST_F(ConsoleDemoInTmux, SmallTerminalShowsWhatFits) {
  Start(40, 10);
  ASSERT_TRUE(Shows("Colours:   0   1   2   3   4   5   6   7\n")) << Plain();
  EXPECT_EQ(Plain().find("Keys:"), std::string::npos);  // row 20 is not shown
  // Grown to full size, the whole screen is drawn.
  Tmux("resize-window -x 80 -y 25");
  EXPECT_TRUE(Shows("Keys:")) << Plain();
  Tmux("send-keys q");
  ExpectEndedAndRestored(0);
}

}  // namespace
}  // namespace velkorin::terminal
