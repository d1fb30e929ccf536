/*
 * Keeps its own 1-based cursor, colours and window, and turns each request into 0-based calls on
 * the PC screen. Text goes through WriteText, which calls LineEnd to wrap and scroll, so where one
 * text ends decides where the next begins. Cursor moves and cell painting leave Present to a later
 * call, such as text output or a key read.
 */
#include "common/text_console.h"

#include <algorithm>

#include "platform/failure/failure.h"

namespace velkorin {
namespace {

constexpr int kLastRow = pc::kRows;        // 25, outside the window at start
constexpr int kLastColumn = pc::kColumns;  // 80

}  // namespace

TextConsole::TextConsole(pc::Screen& screen, pc::Keyboard& keyboard)
    : screen_(screen), keyboard_(keyboard) {
  row_ = screen_.cursor_row() + 1;
  column_ = screen_.cursor_column() + 1;
}

void TextConsole::SetScreenSize() {
  if (screen_.video_mode() == 3) return;
  screen_.SetVideoMode(3);
  ClearScreen();
}

void TextConsole::ClearScreen() {
  screen_.Clear(attribute_);
  row_ = top_;
  column_ = 1;
  screen_.SetCursor(row_ - 1, 0);
  screen_.Present();
}

// Homes the cursor even if it already lies in the new window, and clears nothing. Bad rows throw
// before anything is changed.
void TextConsole::SetWindow(int top, int bottom) {
  if (top < 1 || bottom > kLastRow || top > bottom) {
    throw Failure(ErrIllegalFunctionCall);
  }
  top_ = top;
  bottom_ = bottom;
  row_ = top_;
  column_ = 1;
  screen_.SetCursor(row_ - 1, 0);
}

void TextConsole::ClearWindow() {
  const pc::Cell blank{' ', attribute_};
  for (int row = top_; row <= bottom_; ++row) {
    screen_.Fill(row - 1, 0, kLastColumn, blank);
  }
  screen_.Fill(kLastRow - 1, 0, kLastColumn, blank);
  row_ = top_;
  column_ = 1;
  screen_.SetCursor(row_ - 1, 0);
  screen_.Present();
}

void TextConsole::SetColors(int foreground, int background) {
  if (foreground < 0 || foreground > 15 || background < 0 || background > 7) {
    throw Failure(ErrIllegalFunctionCall);
  }
  // Light cyan (11) on blue (1) gives 1 * 16 + 11 = 27. The limits above keep the result at 127 or
  // less.
  attribute_ = static_cast<std::uint8_t>(background * 16 + foreground);
}

void TextConsole::MoveCursor(int row, int column) {
  // With a window of 2 to 20, row 25 is allowed but row 23 throws.
  bool row_allowed = (row >= top_ && row <= bottom_) || row == kLastRow;
  if (!row_allowed || column < 1 || column > kLastColumn) {
    throw Failure(ErrIllegalFunctionCall);
  }
  row_ = row;
  column_ = column;
  screen_.SetCursor(row_ - 1, column_ - 1);
}

void TextConsole::WriteText(std::string_view text, bool line_end) {
  int room = kLastColumn + 1 - column_;
  // At column 78 there is room for 81 - 78 = 3 characters, so a longer text starts on a new row
  // instead of being split. At column 1 a new row would give no more room.
  if (column_ != 1 && static_cast<int>(text.size()) > room) LineEnd();
  for (char c : text) {
    // The wrap waits for the next character: 80 characters from column 1 leave column_ at 81 with
    // nothing scrolled, and a line end then uses one row, not two.
    if (column_ > kLastColumn) LineEnd();
    screen_.Put(row_ - 1, column_ - 1,
                pc::Cell{static_cast<std::uint8_t>(c), attribute_});
    ++column_;
  }
  if (line_end) LineEnd();
  // Past the row's end the cursor is shown on the last column.
  screen_.SetCursor(row_ - 1, std::min(column_, kLastColumn) - 1);
  screen_.Present();
}

void TextConsole::LineEnd() {
  column_ = 1;
  if (row_ == bottom_) {
    screen_.ScrollUp(top_ - 1, bottom_ - 1, attribute_);
  } else if (row_ == kLastRow) {
    // From row 25 below the window, output goes on in the window's last row, freshly scrolled, and
    // row 25 keeps its text.
    screen_.ScrollUp(top_ - 1, bottom_ - 1, attribute_);
    row_ = bottom_;
  } else {
    ++row_;
  }
  screen_.SetCursor(row_ - 1, 0);
}

void TextConsole::Beep() {
  screen_.Bell();
  screen_.Present();
}

bool TextConsole::KeyWaiting() {
  screen_.Present();
  return keyboard_.KeyWaiting();
}

pc::Key TextConsole::ReadKey() {
  return ReadKeyOrEnd().value_or(pc::Key{13, 28});
}

std::optional<pc::Key> TextConsole::ReadKeyOrEnd() {
  screen_.Present();
  return keyboard_.ReadKey();
}

void TextConsole::DiscardWaitingKeys() { keyboard_.DiscardWaitingKeys(); }

int TextConsole::row() const { return row_; }

int TextConsole::column() const { return column_; }

int TextConsole::VideoMode() const { return screen_.video_mode(); }

pc::CursorShape TextConsole::CursorShape() const {
  return screen_.cursor_shape();
}

void TextConsole::SetCursorShape(pc::CursorShape shape) {
  screen_.SetCursorShape(shape);
}

void TextConsole::ShowCursor(bool visible) {
  screen_.SetCursorVisible(visible);
}

void TextConsole::PlaceCursor(int row, int column) {
  // Out-of-range positions are pulled to the edge, not refused: row 30 becomes 25, and column 81
  // becomes 80, which drops a waiting wrap.
  row_ = std::clamp(row, 1, kLastRow);
  column_ = std::clamp(column, 1, kLastColumn);
  screen_.SetCursor(row_ - 1, column_ - 1);
}

void TextConsole::PaintCells(int row, int column, int count,
                             std::uint8_t character, std::uint8_t attribute) {
  screen_.Fill(row - 1, column - 1, count, pc::Cell{character, attribute});
}

void TextConsole::WriteKeepingAttributes(int row, int column,
                                         std::string_view text) {
  for (char c : text) {
    screen_.PutCharacter(row - 1, column - 1, static_cast<std::uint8_t>(c));
    ++column;
  }
}

}  // namespace velkorin
