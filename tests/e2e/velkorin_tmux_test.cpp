// velkorin in a real terminal: once a failed run has ended, its last screen
// stays on the terminal as drawn, the failure on row 1 in light red on blue,
// and the prompt goes on in light grey on black.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/board_fixture.h"
#include "tests/e2e/tmux_pane.h"
#include "tests/support/require_program.h"

namespace velkorin::e2e {
namespace {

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
  // The last thing sent: the prompt goes on in light grey on black. The
  // pane's output reaches the log through a pipe, which may still be
  // catching up after the program has ended.
  std::string raw;
  EXPECT_TRUE(pane.WaitFor([&] {
    raw = ReadWhole(board.scratch() + "/raw.log");
    return raw.ends_with("\x1b[0;37;40m");
  })) << raw.substr(raw.size() < 20 ? 0 : raw.size() - 20);
}

}  // namespace
}  // namespace velkorin::e2e
