// The text console: a cursor, current colours and a scrolling window over
// the PC screen, and the keyboard. Rows and columns are counted from 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/pc/keyboard.h"
#include "platform/pc/screen.h"

namespace velkorin {

class TextConsole {
 public:
  TextConsole(pc::Screen& screen, pc::Keyboard& keyboard);

  void SetScreenSize();  // 80 x 25, switched and cleared when not so already
  void ClearScreen();    // every row, current colours; cursor to (top, 1)
  void SetWindow(int top, int bottom);  // 1 <= top <= bottom <= 25, else 5
  void ClearWindow();  // the window's rows and row 25; cursor to (top, 1)
  void SetColors(int foreground, int background);
  // Row in the window or 25, column 1 to 80, else Failure 5.
  void MoveCursor(int row, int column);
  void WriteText(std::string_view text, bool line_end);
  void LineEnd();
  void Beep();
  bool KeyWaiting();
  // Waits for a key; when input has ended for good, returns an Enter key
  // (see ReadKeyOrEnd for callers that must know).
  pc::Key ReadKey();
  std::optional<pc::Key> ReadKeyOrEnd();
  void DiscardWaitingKeys();

  int row() const;     // cursor row, 1-based
  int column() const;  // cursor column, 1-based (81 when past the row's end)
  int window_top() const { return top_; }
  int window_bottom() const { return bottom_; }
  std::uint8_t attribute() const { return attribute_; }

  // For the line editor: direct cell access that ignores the window.
  int VideoMode() const;
  pc::CursorShape CursorShape() const;
  void SetCursorShape(pc::CursorShape shape);
  void ShowCursor(bool visible);
  // Places the text cursor (1-based) without the window rule.
  void PlaceCursor(int row, int column);
  void PaintCells(int row, int column, int count, std::uint8_t character,
                  std::uint8_t attribute);
  // Writes characters from (row, column) keeping each cell's attribute.
  void WriteKeepingAttributes(int row, int column, std::string_view text);

  pc::Screen& screen() { return screen_; }

 private:
  pc::Screen& screen_;
  pc::Keyboard& keyboard_;
  int top_ = 1;
  int bottom_ = 24;
  std::uint8_t attribute_ = 0x07;
  int row_ = 1;     // 1-based
  int column_ = 1;  // 1-based; 81 = waiting past the row's end
};

}  // namespace velkorin
