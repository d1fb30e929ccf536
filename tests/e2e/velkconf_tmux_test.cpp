// velkconf in a real terminal: tmux runs it in an 80x25 pane, keys are sent
// as a user types them, the pane is read back with its colours, and the
// program's raw output is kept to see the cursor shapes it asks for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/configuration.h"
#include "common/scramble.h"
#include "tests/e2e/board_fixture.h"

namespace velkorin::e2e {
namespace {

bool HaveTmux() {
  return Shell("command -v tmux >/dev/null 2>&1").exit_code == 0;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// One tmux server of its own with one 80x25 pane running a command.
class Pane {
 public:
  Pane() {
    static std::atomic<int> count{0};
    socket_ = "velkconf-test-" + std::to_string(getpid()) + "-" +
              std::to_string(count++);
  }
  ~Pane() { Tmux("kill-server"); }

  // Starts the program once the pane is set up: it keeps the pane when the
  // program ends and copies everything the program writes to `raw_log`.
  void Start(const std::string& directory, const std::string& environment,
             const std::string& raw_log) {
    std::string command = "cd " + ShellQuote(directory) +
                          " && read go && exec env " + environment + " " +
                          ShellQuote(BinPath("velkconf"));
    Tmux("new-session -d -x 80 -y 25 " + ShellQuote(command));
    Tmux("set-option -g remain-on-exit on");
    Tmux("pipe-pane -o " + ShellQuote("cat >> " + ShellQuote(raw_log)));
    Keys("Enter");
  }
  ShellResult Tmux(const std::string& arguments) {
    // A UTF-8 server and pane, whatever the tester's locale.
    return Shell("LC_ALL=C.UTF-8 tmux -L " + socket_ + " " + arguments +
                 " 2>&1");
  }
  void Keys(const std::string& keys) { Tmux("send-keys " + keys); }
  void Text(const std::string& text) {
    Tmux("send-keys -l " + ShellQuote(text));
  }
  std::string Screen() { return Tmux("capture-pane -p").output; }
  std::string ColouredScreen() { return Tmux("capture-pane -p -e -N").output; }
  std::string Show(const std::string& format) {
    std::string out = Tmux("display -p " + ShellQuote(format)).output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  bool Dead() { return Show("#{pane_dead}") == "1"; }
  // The cursor is shown at (x, y), counted from 0: a field waits for keys.
  // Keys sent before that could be thrown away as typed ahead.
  bool WaitForCursor(int x, int y) {
    std::string want = "1 " + std::to_string(x) + " " + std::to_string(y);
    return WaitFor(
        [&] { return Show("#{cursor_flag} #{cursor_x} #{cursor_y}") == want; });
  }
  // Sends a key until the program ends: a wait for "any key" throws away
  // what came before it, and nothing on the screen tells when it begins.
  bool PressUntilDead(const std::string& key) {
    for (int i = 0; i < 40; ++i) {
      Keys(key);
      auto until =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      while (std::chrono::steady_clock::now() < until) {
        if (Dead()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return Dead();
  }

  // Waits until the condition holds; false when it never did.
  bool WaitFor(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
  }
  bool WaitForText(const std::string& text) {
    return WaitFor([&] { return Screen().find(text) != std::string::npos; });
  }

 private:
  std::string socket_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string Trimmed(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The PC attributes (background x 16 + foreground) of every cell as tmux
// shows them, read from the SGR sequences of `capture-pane -e -N`, which
// carry their colours from one row to the next.
std::vector<std::vector<int>> Attributes(const std::string& coloured) {
  std::vector<std::vector<int>> rows(1);
  int fg = 7, bg = 0;
  bool bold = false;
  for (std::size_t i = 0; i < coloured.size();) {
    unsigned char c = static_cast<unsigned char>(coloured[i]);
    if (c == '\n') {
      rows.emplace_back();
      ++i;
      continue;
    }
    if (c == 0x1b && i + 1 < coloured.size() && coloured[i + 1] == '[') {
      std::size_t end = coloured.find_first_of("ABCDEFGHJKSTfmhlnqr", i);
      if (end == std::string::npos) break;
      if (coloured[end] == 'm') {
        std::vector<int> codes;
        std::string params = coloured.substr(i + 2, end - i - 2);
        std::size_t at = 0;
        do {
          std::size_t semi = params.find(';', at);
          std::string part = params.substr(at, semi - at);
          codes.push_back(part.empty() ? 0 : std::stoi(part));
          at = semi == std::string::npos ? params.size() + 1 : semi + 1;
        } while (at <= params.size());
        for (std::size_t k = 0; k < codes.size(); ++k) {
          int n = codes[k];
          // ANSI colour order: black, red, green, yellow, blue, magenta,
          // cyan, white; the PC's has blue first and red fourth.
          static constexpr int kPc[] = {0, 4, 2, 6, 1, 5, 3, 7};
          if (n == 0) {
            fg = 7, bg = 0, bold = false;
          } else if (n == 1) {
            bold = true;
          } else if (n == 22) {
            bold = false;
          } else if (n >= 30 && n <= 37) {
            fg = kPc[n - 30];
          } else if (n == 39) {
            fg = 7;
          } else if (n >= 40 && n <= 47) {
            bg = kPc[n - 40];
          } else if (n == 49) {
            bg = 0;
          } else if (n >= 90 && n <= 97) {
            fg = kPc[n - 90] + 8;
          } else if (n >= 100 && n <= 107) {
            bg = kPc[n - 100] + 8;
          } else if ((n == 38 || n == 48) && k + 2 < codes.size() &&
                     codes[k + 1] == 5) {
            (n == 38 ? fg : bg) = codes[k + 2];
            k += 2;
          }
        }
      }
      i = end + 1;
      continue;
    }
    int shown_fg = bold && fg < 8 ? fg + 8 : fg;
    rows.back().push_back((bg & 7) * 16 + (shown_fg & 15));
    // One cell per UTF-8 character.
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  }
  return rows;
}

// The cursor shape last asked for with DECSCUSR: block (0 to 2), underline
// (3, 4), or none yet.
enum CursorShape { kNone, kBlock, kUnderline, kOther };
CursorShape LastCursorShape(const std::string& raw) {
  std::size_t at = raw.rfind(" q");
  while (at != std::string::npos) {
    if (at >= 3 && raw.compare(at - 3, 2, "\x1b[") == 0) {
      char n = raw[at - 1];
      if (n >= '0' && n <= '2') return kBlock;
      if (n == '3' || n == '4') return kUnderline;
      return kOther;
    }
    at = at == 0 ? std::string::npos : raw.rfind(" q", at - 1);
  }
  return kNone;
}

// At its end the program shows the cursor again and leaves nothing hidden.
void ExpectTerminalGivenBack(const std::string& raw) {
  std::size_t hidden = raw.rfind("\x1b[?25l");
  std::size_t shown = raw.rfind("\x1b[?25h");
  ASSERT_NE(shown, std::string::npos);
  EXPECT_TRUE(hidden == std::string::npos || shown > hidden);
}

class VelkconfTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
  void StartEditor(const std::string& environment = "") {
    raw_log_ = board_.scratch() + "/raw.log";
    pane_.Start(board_.root(),
                "VELKORIN_DRIVES=C=" + board_.root() + " " + environment,
                raw_log_);
  }
  std::string Raw() const { return ReadWhole(raw_log_); }

  Board board_;
  Pane pane_;
  std::string raw_log_;
};

TEST_F(VelkconfTerminalTest, EditsAndSavesTheForm) {
  Configuration config = board_.Config();
  config.RaPath = "c:\\ra";
  config.ArchiveFormat = "ARJ";
  board_.WriteConfig(config);
  StartEditor();
  ASSERT_TRUE(pane_.WaitForText("Press any key to continue..."))
      << pane_.Screen();
  pane_.Text("x");
  ASSERT_TRUE(pane_.WaitForCursor(5, 3)) << pane_.Screen();

  std::vector<std::string> rows = Lines(pane_.Screen());
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(Trimmed(rows[0]), " Velkorin Config v 1.11");
  EXPECT_EQ(Trimmed(rows[2]), "Path to your .RA Files:");
  EXPECT_EQ(Trimmed(rows[3]), "c:\\ra");
  EXPECT_EQ(Trimmed(rows[14]), "Archive format to use (ZIP/ARJ): ARJ");
  EXPECT_EQ(Trimmed(rows[18]), "********");
  EXPECT_EQ(Trimmed(rows[19]),
            "To turn off an option just type OFF or leave it blank, see the "
            "docs for details.");

  std::vector<std::vector<int>> colours = Attributes(pane_.ColouredScreen());
  ASSERT_GE(colours.size(), 25u);
  for (int row = 0; row < 25; ++row) ASSERT_EQ(colours[row].size(), 80u);
  const struct {
    int row, column, attribute;
  } kColours[] = {
      {1, 1, 0x1F},   {1, 80, 0x1F},  {2, 5, 0x0E},   {3, 1, 0x0F},
      {4, 1, 0x1B},   {4, 70, 0x1B},  {4, 71, 0x0F},  {15, 33, 0x0F},
      {15, 34, 0x1B}, {15, 36, 0x1B}, {15, 37, 0x0F}, {19, 1, 0x1B},
      {20, 80, 0x0E},
  };
  for (const auto& c : kColours) {
    EXPECT_EQ(colours[c.row - 1][c.column - 1], c.attribute)
        << c.row << "," << c.column;
  }

  // Field 9: the cursor a block in insert mode, an underline after Ins.
  pane_.Keys("BTab");
  ASSERT_TRUE(pane_.WaitForCursor(8, 18));
  EXPECT_EQ(LastCursorShape(Raw()), kBlock);
  pane_.Keys("IC");
  EXPECT_TRUE(
      pane_.WaitFor([&] { return LastCursorShape(Raw()) == kUnderline; }));

  pane_.Keys("Home");
  pane_.Text("ab");  // overwrites: abghtly1
  pane_.Keys("IC");
  pane_.Text("c");   // inserts: abcghtly1
  pane_.Keys("DC");  // abchtly1
  pane_.Keys("End BSpace Home");
  pane_.Text("Z");  // Zabchtly1
  ASSERT_TRUE(pane_.WaitForCursor(1, 18));
  rows = Lines(pane_.Screen());
  EXPECT_EQ(Trimmed(rows[18]), "*********");

  pane_.Keys("Enter");
  ASSERT_TRUE(pane_.WaitFor([&] { return pane_.Dead(); })) << pane_.Screen();
  EXPECT_TRUE(std::regex_search(
      Raw(),
      std::regex(
          "Saving Information\\.\\.\\.(\x1b\\[[^A-Za-z]*[A-Za-z])*Done!")));
  std::vector<std::string> lines = board_.LogLines(kConfigurationFileName);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "C:\\RA");
  EXPECT_EQ(UnscramblePassword(lines[8], BackupScrambleShift(lines[9])),
            "Zabchtly1");
  ExpectTerminalGivenBack(Raw());
}

TEST_F(VelkconfTerminalTest, EscAbandons) {
  std::string before = board_.Read(kConfigurationFileName);
  StartEditor();
  ASSERT_TRUE(pane_.WaitForText("Press any key to continue..."));
  pane_.Keys("Space");
  ASSERT_TRUE(pane_.WaitForText("see the docs for details."));
  ASSERT_TRUE(pane_.WaitFor(
      [&] { return pane_.Show("#{cursor_flag} #{cursor_y}") == "1 3"; }));
  pane_.Text("changed");
  pane_.Keys("Tab");
  ASSERT_TRUE(pane_.WaitFor(
      [&] { return pane_.Show("#{cursor_flag} #{cursor_y}") == "1 5"; }));
  pane_.Keys("Escape");
  ASSERT_TRUE(pane_.WaitFor([&] { return pane_.Dead(); })) << pane_.Screen();
  EXPECT_NE(Raw().find("Aborting - Configuration NOT saved..."),
            std::string::npos);
  ExpectTerminalGivenBack(Raw());
  EXPECT_EQ(board_.Read(kConfigurationFileName), before);
}

TEST_F(VelkconfTerminalTest, AltLetterAndCtrlRightChangeNothing) {
  Configuration config = board_.Config();
  config.RaPath = "c:\\ra";
  board_.WriteConfig(config);
  StartEditor();
  ASSERT_TRUE(pane_.WaitForText("Press any key to continue..."));
  pane_.Keys("Space");
  ASSERT_TRUE(pane_.WaitForCursor(5, 3)) << pane_.Screen();
  // Alt+f is no Esc and no "f"; Ctrl+Right is not Right.
  pane_.Keys("M-f");
  pane_.Keys("C-Right");
  pane_.Keys("M-Left");
  pane_.Text("Z");
  ASSERT_TRUE(pane_.WaitForCursor(6, 3)) << pane_.Screen();
  EXPECT_EQ(Trimmed(Lines(pane_.Screen())[3]), "c:\\raZ");
  EXPECT_FALSE(pane_.Dead());
  pane_.Keys("Enter");
  ASSERT_TRUE(pane_.WaitFor([&] { return pane_.Dead(); })) << pane_.Screen();
  EXPECT_EQ(board_.LogLines(kConfigurationFileName)[0], "C:\\RAZ");
}

TEST_F(VelkconfTerminalTest, UnderTheCLocaleTheTerminalGetsAsciiOnly) {
  Configuration config = board_.Config();
  config.RaPath = "c:\\r\x8e\xfe";  // A umlaut and the bullet
  board_.WriteConfig(config);
  StartEditor("LC_ALL=C");
  ASSERT_TRUE(pane_.WaitForText("Press any key to continue..."));
  pane_.Keys("Space");
  ASSERT_TRUE(pane_.WaitForCursor(6, 3)) << pane_.Screen();
  EXPECT_EQ(Trimmed(Lines(pane_.Screen())[3]), "c:\\rA#");
  pane_.Keys("Escape");
  ASSERT_TRUE(pane_.WaitFor([&] { return pane_.Dead(); })) << pane_.Screen();
  std::string raw = Raw();
  ASSERT_NE(raw.find("Aborting"), std::string::npos);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    ASSERT_LT(static_cast<unsigned char>(raw[i]), 128u) << "at byte " << i;
  }
}

TEST_F(VelkconfTerminalTest, MissingFileWaitsForAKeyAtTheTerminal) {
  board_.Remove(kConfigurationFileName);
  StartEditor();
  ASSERT_TRUE(pane_.WaitForText("Press any key to continue..."));
  pane_.Keys("F1");
  ASSERT_TRUE(pane_.WaitForText("Hit any key to return to system"))
      << pane_.Screen();
  std::vector<std::string> rows = Lines(pane_.Screen());
  EXPECT_EQ(Trimmed(rows[5]), "File not found");
  EXPECT_EQ(Trimmed(rows[6]), "");
  EXPECT_EQ(Trimmed(rows[7]), "Hit any key to return to system");
  EXPECT_FALSE(pane_.Dead());
  ASSERT_TRUE(pane_.PressUntilDead("Space")) << pane_.Screen();
  EXPECT_FALSE(board_.Exists(kConfigurationFileName));
}

}  // namespace
}  // namespace velkorin::e2e
