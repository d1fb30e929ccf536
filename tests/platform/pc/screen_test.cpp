/*
 * Checks the 25 by 80 screen model and the scripted keyboard that stands in for a user. Writes to
 * a Screen change its cells and are reported to the one observer set on it. Recorder turns those
 * reports into strings, so a test can compare both which calls came and their order. Tests that
 * fill the screen beforehand attach the recorder afterwards, to keep the preparation out of the
 * list.
 */
#include "platform/pc/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/keyboard.h"

namespace velkorin::pc {
namespace {

// Records what the screen tells its display.
struct Recorder : ScreenObserver {
  // Written as row/column+count: two cells from row 3, column 78 become "3/78+2".
  void CellsChanged(int row, int column, int count) override {
    changes.push_back(std::to_string(row) + "/" + std::to_string(column) + "+" +
                      std::to_string(count));
  }
  void CursorChanged() override { changes.push_back("cursor"); }
  void Bell() override { changes.push_back("bell"); }
  void Present() override { changes.push_back("present"); }
  std::vector<std::string> changes;
};

TEST(ScreenTest, ImageIsCharacterThenAttributeRowByRow) {
  Screen screen;
  screen.Put(0, 0, {'A', 0x1E});
  screen.Put(1, 79, {254, 0x4F});
  screen.Put(24, 79, {'z', 0x70});
  std::vector<std::uint8_t> image = screen.Image();
  ASSERT_EQ(image.size(), 4000u);
  EXPECT_EQ(image[0], 'A');
  EXPECT_EQ(image[1], 0x1E);
  // A cell takes two bytes, so row 1, column 79 starts at 2 * (1 * 80 + 79) = 318.
  EXPECT_EQ(image[2 * (80 + 79)], 254);
  EXPECT_EQ(image[2 * (80 + 79) + 1], 0x4F);
  EXPECT_EQ(image[3998], 'z');
  EXPECT_EQ(image[3999], 0x70);
  EXPECT_EQ(image[2], ' ');  // blank light grey on black at start
  EXPECT_EQ(image[3], 0x07);
}

TEST(ScreenTest, WritesOffTheScreenAreIgnored) {
  Screen screen;
  Recorder recorder;
  screen.SetObserver(&recorder);
  const std::vector<std::uint8_t> before = screen.Image();
  screen.Put(25, 0, {'x', 0x07});
  screen.Put(0, 80, {'x', 0x07});
  screen.Put(-1, 0, {'x', 0x07});
  screen.PutCharacter(0, -1, 'x');
  // Only columns 78 and 79 are left of the five cells, and the report must give the clipped count.
  // The next row stays blank, as a fill does not wrap.
  screen.Fill(3, 78, 5, {'#', 0x1F});  // clipped at the row's end
  std::vector<std::uint8_t> after = screen.Image();
  EXPECT_EQ(after[2 * (3 * 80 + 77)], ' ');
  EXPECT_EQ(after[2 * (3 * 80 + 78)], '#');
  EXPECT_EQ(after[2 * (3 * 80 + 79)], '#');
  EXPECT_EQ(after[2 * (4 * 80)], ' ');
  // The single entry also shows that the four writes before the fill told the observer nothing.
  EXPECT_EQ(recorder.changes, (std::vector<std::string>{"3/78+2"}));
  // Reading outside the screen gives a default cell.
  EXPECT_EQ(screen.At(30, 90), Cell{});
}

TEST(ScreenTest, ScrollUpMovesRowsAndBlanksTheBottom) {
  Screen screen;
  for (int row = 0; row < kRows; ++row) {
    screen.Put(row, 0, {static_cast<std::uint8_t>('a' + row), 0x07});
  }
  Recorder recorder;
  screen.SetObserver(&recorder);
  // Both bounds are inclusive. Row 2 takes the 'd' of row 3, row 3 the 'e' of row 4, and row 4 is
  // blanked in the given attribute; rows 1 and 5 stay as they were.
  screen.ScrollUp(2, 4, 0x4F);
  EXPECT_EQ(screen.At(1, 0).character, 'b');
  EXPECT_EQ(screen.At(2, 0).character, 'd');
  EXPECT_EQ(screen.At(3, 0).character, 'e');
  EXPECT_EQ(screen.At(4, 0), (Cell{' ', 0x4F}));
  EXPECT_EQ(screen.At(4, 79), (Cell{' ', 0x4F}));
  EXPECT_EQ(screen.At(5, 0).character, 'f');
  EXPECT_EQ(recorder.changes,
            (std::vector<std::string>{"2/0+80", "3/0+80", "4/0+80"}));
}

TEST(ScreenTest, CursorBellAndPresentAreTold) {
  Screen screen;
  Recorder recorder;
  screen.SetObserver(&recorder);
  screen.SetCursor(3, 4);
  screen.SetCursor(3, 4);  // no change, nothing told
  screen.SetCursorVisible(true);
  screen.SetCursorShape({0, 7});
  screen.Bell();
  screen.Present();
  // The three cursor entries come from the move, the visibility and the shape.
  EXPECT_EQ(recorder.changes,
            (std::vector<std::string>{"cursor", "cursor", "cursor", "bell",
                                      "present"}));
  EXPECT_EQ(screen.bell_count(), 1);
  screen.SetCursor(40, 100);  // kept on the screen
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_column(), 79);
}

TEST(ScriptedKeyboardTest, GivesItsKeysThenTheEnd) {
  ScriptedKeyboard keyboard({{'a', 30}, {0, kScanDelete}});
  // The call is counted but takes no scripted key away: both are still read below.
  keyboard.DiscardWaitingKeys();
  EXPECT_EQ(keyboard.discards(), 1);
  EXPECT_TRUE(keyboard.KeyWaiting());
  EXPECT_EQ(keyboard.ReadKey(), (Key{'a', 30}));
  EXPECT_EQ(keyboard.ReadKey(), (Key{0, kScanDelete}));
  EXPECT_FALSE(keyboard.KeyWaiting());
  EXPECT_EQ(keyboard.ReadKey(), std::nullopt);
}

}  // namespace
}  // namespace velkorin::pc
