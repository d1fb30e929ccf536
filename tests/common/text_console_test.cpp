/*
 * Drives a TextConsole over an in-memory screen and a scripted keyboard, then compares the cursor,
 * the characters and the attributes with expected values. Rows and columns given to the console
 * count from 1 and those given to the screen from 0, so a check on a cell subtracts one from both.
 * One console serves a whole table of cases, which is why the loops put the cursor, and where
 * needed the colours, window and contents, into a known state before the call under test.
 */
#include "common/text_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/failure/failure.h"

namespace velkorin {
namespace {

class TextConsoleTest : public ::testing::Test {
 protected:
  // Row text from the screen, 1-based, trailing blanks removed.
  std::string Row(int row) const {
    std::vector<std::uint8_t> bytes = screen_.RowCharacters(row - 1);
    std::string text(bytes.begin(), bytes.end());
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // erased and the row reads as "".
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  // Marks every row with its number, so scrolling shows which rows moved.
  void NumberRows() {
    // Writes straight to the screen, so the console's cursor, colours and window stay as they
    // were.
    for (int row = 1; row <= 25; ++row) {
      std::string mark = "r" + std::to_string(row);
      for (size_t i = 0; i < mark.size(); ++i) {
        screen_.Put(row - 1, static_cast<int>(i),
                    pc::Cell{static_cast<std::uint8_t>(mark[i]), 0x07});
      }
    }
  }

  pc::Screen screen_;
  pc::ScriptedKeyboard keyboard_;
  TextConsole console_{screen_, keyboard_};
};

struct WriteCase {
  const char* name;
  int row, column;  // where writing starts
  std::string text;
  bool line_end;
  // Column 81 means that the row is full and the cursor waits past its end; the move to the next
  // row is put off until more output comes.
  int end_row, end_column;    // cursor afterwards
  // Differs from the starting place when the text does not fit in the rest of the row and is moved
  // down whole.
  int text_row, text_column;  // where the text's first character lands
};

TEST_F(TextConsoleTest, WriteTextPlacesTextAndCursor) {
  const std::string eighty(80, 'x');
  // Five characters from column 78 would end at 82, so Done! moves to 4/1 and leaves the cursor at
  // column 6; from 76 they end at 80 and stay. A text that starts in column 1 is not moved: of 81
  // characters, 80 fill row 3 and the last goes to 4/1.
  const WriteCase cases[] = {
      {"80 characters with a line end from column 1", 3, 1, eighty, true, 4, 1,
       3, 1},
      {"80 characters without a line end wait past the row", 3, 1, eighty,
       false, 3, 81, 3, 1},
      {"Done! at 3/78 does not fit and starts the next row", 3, 78, "Done!",
       false, 4, 6, 4, 1},
      {"Done! at 3/76 fits exactly", 3, 76, "Done!", false, 3, 81, 3, 76},
      {"a line end alone", 3, 40, "", true, 4, 1, 4, 1},
      {"81 characters from column 1 run on", 3, 1, eighty + "y", false, 4, 2, 3,
       1},
      {"a long text in mid-row starts a new row", 3, 10, eighty, false, 4, 81,
       4, 1},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    console_.ClearScreen();
    console_.MoveCursor(c.row, c.column);
    console_.WriteText(c.text, c.line_end);
    EXPECT_EQ(console_.row(), c.end_row);
    EXPECT_EQ(console_.column(), c.end_column);
    // The case with a line end alone has no first character to look for.
    if (!c.text.empty()) {
      EXPECT_EQ(screen_.At(c.text_row - 1, c.text_column - 1).character,
                static_cast<std::uint8_t>(c.text[0]));
    }
  }
}

TEST_F(TextConsoleTest, EightyCharactersThenMoreLeavesNoEmptyRow) {
  console_.MoveCursor(3, 1);
  // The full row leaves the cursor waiting at 3/81, so the line end goes to row 4. Wrapping at
  // once and then ending the line would leave row 4 empty and put the next text on row 5.
  console_.WriteText(std::string(80, 'a'), true);
  console_.WriteText("next", false);
  EXPECT_EQ(Row(3), std::string(80, 'a'));
  EXPECT_EQ(Row(4), "next");
}

TEST_F(TextConsoleTest, WaitingPastTheRowTheNextCharacterStartsANewRow) {
  console_.MoveCursor(3, 1);
  console_.WriteText(std::string(80, 'a'), false);
  console_.WriteText("b", false);
  EXPECT_EQ(Row(4), "b");
  EXPECT_EQ(console_.column(), 2);
}

TEST_F(TextConsoleTest, WritesInTheCurrentColours) {
  console_.SetColors(14, 1);
  console_.MoveCursor(2, 5);
  console_.WriteText("Hi", false);
  // The attribute is background * 16 + foreground: 1 * 16 + 14 = 0x1E.
  EXPECT_EQ(screen_.At(1, 4), (pc::Cell{'H', 0x1E}));
  EXPECT_EQ(screen_.At(1, 5), (pc::Cell{'i', 0x1E}));
  // The cell after the text keeps its old attribute, so colours reach only the cells written.
  EXPECT_EQ(screen_.At(1, 6), (pc::Cell{' ', 0x07}));
}

struct ScrollCase {
  const char* name;
  int top, bottom;
  int row;  // cursor row before the line end
  int end_row;
  std::vector<std::string> rows;  // rows 1..25 afterwards, by their marks
};

TEST_F(TextConsoleTest, LineEndScrollsTheWindowOnly) {
  auto marks = [](std::vector<int> numbers) {
    std::vector<std::string> rows;
    // A 0 stands for the blank row that scrolling brings in.
    for (int n : numbers) rows.push_back(n ? "r" + std::to_string(n) : "");
    return rows;
  };
  const ScrollCase cases[] = {
      {"inside the window: next row, nothing moves", 1, 24, 10, 11,
       marks({1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
              14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25})},
      {"on the bottom of 1..24 the rows move up, row 25 stays", 1, 24, 24, 24,
       marks({2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
              15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 0,  25})},
      {"on the bottom of 2..20 rows 1 and 21..25 stay", 2, 20, 20, 20,
       marks({1,  3,  4,  5,  6,  7,  8, 9,  10, 11, 12, 13, 14,
              15, 16, 17, 18, 19, 20, 0, 21, 22, 23, 24, 25})},
      {"from row 25 the window scrolls, cursor to its bottom", 2, 20, 25, 20,
       marks({1,  3,  4,  5,  6,  7,  8, 9,  10, 11, 12, 13, 14,
              15, 16, 17, 18, 19, 20, 0, 21, 22, 23, 24, 25})},
      {"window 1..25: row 25 is its bottom", 1, 25, 25, 25,
       marks({2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
              15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 0})},
      {"one-row window 5..5", 5, 5, 5, 5,
       marks({1,  2,  3,  4,  0,  6,  7,  8,  9,  10, 11, 12, 13,
              14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25})},
  };
  for (const ScrollCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before leaves 15 on 4 behind, so the colours are reset before the screen is cleared
    // and numbered.
    console_.SetColors(7, 0);
    console_.ClearScreen();
    NumberRows();
    // Set before the cursor moves, because the window decides which rows MoveCursor accepts.
    console_.SetWindow(c.top, c.bottom);
    console_.MoveCursor(c.row, 30);
    console_.SetColors(15, 4);
    console_.LineEnd();
    EXPECT_EQ(console_.row(), c.end_row);
    EXPECT_EQ(console_.column(), 1);
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(Row(row), c.rows[row - 1]) << "row " << row;
    }
  }
}

TEST_F(TextConsoleTest, ScrollingBlanksInTheCurrentColours) {
  console_.SetWindow(2, 20);
  console_.SetColors(15, 4);
  console_.MoveCursor(20, 1);
  console_.WriteText("last", true);
  EXPECT_EQ(Row(19), "last");
  for (int column = 0; column < 80; ++column) {
    // Screen row 19 is console row 20, the one scrolled in. Its 80 cells take 4 * 16 + 15 = 0x4F,
    // the colours at the time of the line end.
    ASSERT_EQ(screen_.At(19, column), (pc::Cell{' ', 0x4F}));
  }
}

TEST_F(TextConsoleTest, ClearWindowKeepsTheRowsOutsideButBlanksRow25) {
  NumberRows();
  console_.SetWindow(2, 20);
  console_.SetColors(0, 1);
  console_.MoveCursor(10, 10);
  console_.ClearWindow();
  EXPECT_EQ(console_.row(), 2);
  EXPECT_EQ(console_.column(), 1);
  EXPECT_EQ(Row(1), "r1");
  for (int row = 2; row <= 20; ++row) EXPECT_EQ(Row(row), "") << row;
  for (int row = 21; row <= 24; ++row) {
    EXPECT_EQ(Row(row), "r" + std::to_string(row));
  }
  EXPECT_EQ(Row(25), "");
  // Row 25 is blanked in the current colours too, 1 * 16 + 0 = 0x10, though it lies outside the
  // window; row 1 below keeps 0x07.
  EXPECT_EQ(screen_.At(24, 0).attribute, 0x10);
  EXPECT_EQ(screen_.At(1, 79).attribute, 0x10);
  EXPECT_EQ(screen_.At(0, 79).attribute, 0x07);
}

struct MoveCase {
  int row, column;
  bool allowed;
};

TEST_F(TextConsoleTest, MoveCursorStaysInTheWindowOrRow25) {
  console_.SetWindow(2, 20);
  // With window 2..20 the allowed rows are 2 to 20 and 25, and the columns 1 to 80. Rows 21 to 24
  // lie between the two and are refused.
  const MoveCase cases[] = {
      {2, 1, true},   {20, 80, true}, {25, 1, true},  {25, 80, true},
      {23, 1, false}, {1, 1, false},  {21, 1, false}, {24, 40, false},
      {2, 0, false},  {2, 81, false}, {26, 1, false}, {0, 1, false},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.row << "/" << c.column);
    // Starts from a known place, so a refused move can be seen to leave the row alone.
    console_.MoveCursor(5, 5);
    if (c.allowed) {
      console_.MoveCursor(c.row, c.column);
      EXPECT_EQ(console_.row(), c.row);
      EXPECT_EQ(console_.column(), c.column);
    } else {
      try {
        console_.MoveCursor(c.row, c.column);
        ADD_FAILURE() << "no failure";
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), ErrIllegalFunctionCall);
      }
      EXPECT_EQ(console_.row(), 5);
    }
  }
}

TEST_F(TextConsoleTest, BadWindowsAndColoursFailWith5) {
  // One pair for each rule: the top is below 1, the bottom is past 25, the top is under the
  // bottom.
  const std::pair<int, int> windows[] = {{0, 24}, {1, 26}, {10, 9}};
  for (auto [top, bottom] : windows) {
    try {
      console_.SetWindow(top, bottom);
      ADD_FAILURE() << top << ".." << bottom;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), ErrIllegalFunctionCall);
    }
  }
  // A refused window leaves the earlier one, 1..24, in force.
  EXPECT_EQ(console_.window_top(), 1);
  EXPECT_EQ(console_.window_bottom(), 24);
  EXPECT_THROW(console_.SetColors(16, 0), Failure);
  // A background of 8 needs a fourth bit, which in a PC text attribute is the blink bit.
  EXPECT_THROW(console_.SetColors(7, 8), Failure);
}

TEST_F(TextConsoleTest, BeepSoundsTheBellAndChangesNothingElse) {
  console_.MoveCursor(4, 7);
  std::vector<std::uint8_t> before = screen_.Image();
  console_.Beep();
  EXPECT_EQ(screen_.bell_count(), 1);
  EXPECT_EQ(screen_.Image(), before);
  EXPECT_EQ(console_.row(), 4);
  EXPECT_EQ(console_.column(), 7);
}

TEST_F(TextConsoleTest, KeysComeInOrderAndEndAsEnter) {
  keyboard_.Push({'a', 30});
  keyboard_.Push({0, pc::kScanShiftTab});
  EXPECT_TRUE(console_.KeyWaiting());
  EXPECT_EQ(console_.ReadKey(), (pc::Key{'a', 30}));
  EXPECT_EQ(console_.ReadKeyOrEnd(), (pc::Key{0, pc::kScanShiftTab}));
  EXPECT_FALSE(console_.KeyWaiting());
  // With the script used up, ReadKeyOrEnd reports the end as nullopt, while ReadKey turns it into
  // Enter, character 13 with scan code 28.
  EXPECT_EQ(console_.ReadKeyOrEnd(), std::nullopt);
  EXPECT_EQ(console_.ReadKey(), (pc::Key{13, 28}));
}

TEST_F(TextConsoleTest, EditorCallsIgnoreTheWindowAndKeepAttributes) {
  console_.SetWindow(2, 20);
  console_.PaintCells(23, 78, 5, ' ', 0x1F);  // clipped at column 80
  // Covers columns 77 to 80. Only 78 to 80 were painted, so the first letter sits on 0x07 and the
  // others on 0x1F.
  console_.WriteKeepingAttributes(23, 77, "abcd");
  EXPECT_EQ(screen_.At(22, 76), (pc::Cell{'a', 0x07}));
  EXPECT_EQ(screen_.At(22, 77), (pc::Cell{'b', 0x1F}));
  EXPECT_EQ(screen_.At(22, 79), (pc::Cell{'d', 0x1F}));
  // The two clipped cells must not run on into row 24.
  EXPECT_EQ(screen_.At(23, 0), (pc::Cell{' ', 0x07}));
  // Row 23 lies outside window 2..20, where MoveCursor would fail.
  console_.PlaceCursor(23, 78);
  EXPECT_EQ(console_.row(), 23);
  EXPECT_EQ(screen_.cursor_row(), 22);
  EXPECT_EQ(screen_.cursor_column(), 77);
  console_.SetCursorShape({0, 7});
  console_.ShowCursor(true);
  EXPECT_EQ(console_.CursorShape(), (pc::CursorShape{0, 7}));
  EXPECT_TRUE(screen_.cursor_visible());
  EXPECT_EQ(console_.VideoMode(), 3);
}

TEST_F(TextConsoleTest, SetScreenSizeSwitchesFromMonochromeAndClears) {
  console_.WriteText("kept", false);
  console_.SetScreenSize();
  // Already in mode 3, so the call leaves the screen as it is; only the switch from mode 7 clears
  // it.
  EXPECT_EQ(Row(1), "kept");
  screen_.SetVideoMode(7);
  console_.SetScreenSize();
  EXPECT_EQ(console_.VideoMode(), 3);
  EXPECT_EQ(Row(1), "");
}

}  // namespace
}  // namespace velkorin
