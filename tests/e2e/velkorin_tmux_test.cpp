// velkorin in a real terminal: once a failed run has ended, its last screen
// stays on the terminal as drawn, the failure on row 1 in light red on blue,
// the prompt goes on in light grey on black, and the failure's line on
// standard error follows the screen. A terminal smaller than 80x25 gets what
// fits of the screen, and a line saying it was cut.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/board_fixture.h"
#include "tests/e2e/tmux_pane.h"
#include "tests/support/require_program.h"

namespace velkorin::e2e {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The index of the first line that begins with `text`, or -1.
int LineStarting(const std::vector<std::string>& lines, const std::string& text,
                 int from = 0) {
  for (int i = from; i < static_cast<int>(lines.size()); ++i) {
    if (lines[i].starts_with(text)) return i;
  }
  return -1;
}

constexpr const char* kFailureLine = "velkorin: error 53: File not found: ";
constexpr const char* kCutLine = "velkorin: the screen was cut: ";

TEST(VelkorinTmuxTest, TheFinalScreenKeepsItsColours) {
  VELKORIN_REQUIRE_PROGRAM("tmux");
  Board board;
  board.Remove("VELKORIN.CFG");
  Pane pane;
  pane.Start(board.root(), "VELKORIN_DRIVES=C=" + board.root(),
             board.scratch() + "/raw.log", "velkorin");
  ASSERT_TRUE(pane.WaitFor([&] { return pane.Dead(); }));
  const std::string plain = pane.Screen();
  ASSERT_NE(plain.find("ERROR:  File Not Found - VELKORIN.CFG"),
            std::string::npos)
      << plain;
  std::vector<std::vector<int>> colours = Attributes(pane.ColouredScreen());
  // The screen is printed where the cursor stood when the program began,
  // the pane's first or second row (tmux may scroll it once more as it
  // marks the pane dead): its first row that holds anything is row 1.
  std::size_t top = 0;
  while (top < colours.size() && colours[top].empty()) ++top;
  ASSERT_GE(colours.size(), top + 15);
  const std::vector<int>& title = colours[top];
  ASSERT_EQ(title.size(), 80u);  // the blue bar is kept whole
  EXPECT_EQ(title[0], 0x1C);     // light red on blue
  EXPECT_EQ(title[36], 0x1C);    // the message's last cell
  EXPECT_EQ(title[79], 0x1F);    // the title bar's rest
  ASSERT_FALSE(colours[top + 14].empty());
  EXPECT_EQ(colours[top + 14][0], 0x0F);  // the closing message
  // The failure's line stays on the terminal, below the screen; the whole
  // screen fitted, so nothing says it was cut.
  const std::vector<std::string> lines = Lines(pane.History(true));
  const int closing = LineStarting(lines, "Thank you for using");
  ASSERT_GE(closing, 0) << plain;
  EXPECT_GT(LineStarting(lines, kFailureLine, closing), closing) << plain;
  EXPECT_EQ(LineStarting(lines, kCutLine), -1) << plain;
  // The last colours sent: the prompt, and the line before it, go on in
  // light grey on black. The pane's output reaches the log through a pipe,
  // which may still be catching up after the program has ended.
  std::string raw;
  EXPECT_TRUE(pane.WaitFor([&] {
    raw = ReadWhole(board.scratch() + "/raw.log");
    const std::size_t last = raw.rfind("\x1b[");
    return last != std::string::npos && last == raw.rfind("\x1b[0;37;40m") &&
           raw.ends_with("\n");
  })) << raw.substr(raw.size() < 120 ? 0 : raw.size() - 120);
}

TEST(VelkorinTmuxTest, ASmallTerminalGetsWhatFitsAndALineSayingSo) {
  VELKORIN_REQUIRE_PROGRAM("tmux");
  Board board;
  board.Remove("VELKORIN.CFG");
  Pane pane;
  pane.Start(board.root(), "VELKORIN_DRIVES=C=" + board.root(),
             board.scratch() + "/raw.log", "velkorin", 60, 18);
  ASSERT_TRUE(pane.WaitFor([&] { return pane.Dead(); }));
  // Each row of the final screen is cut at the terminal's edge: none wraps
  // into the next, so the closing message is still 14 rows below row 1.
  const std::vector<std::string> rows = Lines(pane.History());
  const int title = LineStarting(rows, "ERROR:  File Not Found - VELKORIN.CFG");
  ASSERT_GE(title, 0) << pane.History();
  ASSERT_GT(static_cast<int>(rows.size()), title + 14);
  EXPECT_TRUE(rows[title + 14].starts_with("Thank you for using"))
      << pane.History();
  // After the screen: the line that says it was cut, and the failure's.
  const std::vector<std::string> lines = Lines(pane.History(true));
  const int closing = LineStarting(lines, "Thank you for using");
  const int cut = LineStarting(lines, kCutLine, closing);
  ASSERT_GT(cut, closing) << pane.History(true);
  EXPECT_EQ(lines[cut],
            "velkorin: the screen was cut: the terminal is 60x18 and the "
            "screen needs 80x25");
  EXPECT_GT(LineStarting(lines, kFailureLine, closing), closing)
      << pane.History(true);
}

}  // namespace
}  // namespace velkorin::e2e
