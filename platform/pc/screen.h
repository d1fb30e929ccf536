// The PC colour text screen: 80x25 cells of a code page 437 character and
// an attribute (background x 16 + foreground), the cursor with its position,
// visibility and shape, the video mode, and the bell.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace velkorin::pc {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

// First and last scan line of the cursor in the character cell; bit 5 of
// `first` set hides the cursor.
struct CursorShape {
  std::uint8_t first = 6;
  std::uint8_t last = 7;
  bool operator==(const CursorShape&) const = default;
};

// Told of every change, so a real display can follow the screen.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  virtual void CellsChanged(int row, int column, int count) = 0;  // 0-based
  virtual void CursorChanged() = 0;
  virtual void Bell() = 0;
  // The changes so far make a whole picture: a display may show them now.
  virtual void Present() {}
};

class Screen {
 public:
  Screen();
  // Row and column 0-based here; out-of-range writes are ignored.
  const Cell& At(int row, int column) const;
  void Put(int row, int column, Cell cell);
  void PutCharacter(int row, int column, std::uint8_t character);
  void Fill(int row, int column, int count, Cell cell);
  // Moves rows top..bottom (inclusive) up one and blanks the bottom row.
  void ScrollUp(int top, int bottom, std::uint8_t attribute);
  void Clear(std::uint8_t attribute);

  int cursor_row() const { return cursor_row_; }  // 0-based
  int cursor_column() const { return cursor_column_; }
  void SetCursor(int row, int column);
  bool cursor_visible() const { return cursor_visible_; }
  void SetCursorVisible(bool visible);
  CursorShape cursor_shape() const { return shape_; }
  void SetCursorShape(CursorShape shape);
  // 3 colour text, 7 monochrome text.
  int video_mode() const { return video_mode_; }
  void SetVideoMode(int mode);

  void Bell();
  int bell_count() const { return bell_count_; }
  // Tells the observer that the changes so far may be shown (before a wait
  // for a key, after a piece of text was written).
  void Present();

  // The 4000-byte image of the colour text memory: character, attribute.
  std::vector<std::uint8_t> Image() const;
  // Row text as code page 437 bytes (0-based row).
  std::vector<std::uint8_t> RowCharacters(int row) const;

  void SetObserver(ScreenObserver* observer) { observer_ = observer; }

 private:
  std::array<Cell, kRows * kColumns> cells_{};
  int cursor_row_ = 0;
  int cursor_column_ = 0;
  bool cursor_visible_ = false;
  CursorShape shape_{};
  int video_mode_ = 3;
  int bell_count_ = 0;
  ScreenObserver* observer_ = nullptr;
};

}  // namespace velkorin::pc
