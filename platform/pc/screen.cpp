/*
 * Keeps the text screen as one array of cells, row after row, and reports changes to an observer
 * if one is set. Cell writers check or clip their coordinates, change the cells and only then
 * notify, so an observer that reads back sees the new contents. Cursor setters stay silent when
 * nothing changes, while cell writes report even an identical cell.
 */
#include "platform/pc/screen.h"

#include <algorithm>

namespace velkorin::pc {
namespace {

bool OnScreen(int row, int column) {
  return row >= 0 && row < kRows && column >= 0 && column < kColumns;
}

}  // namespace

Screen::Screen() = default;

const Cell& Screen::At(int row, int column) const {
  // Static because a reference to it is returned; reads off the screen see this default cell.
  static const Cell kOutside{};
  if (!OnScreen(row, column)) return kOutside;
  return cells_[row * kColumns + column];
}

void Screen::Put(int row, int column, Cell cell) {
  if (!OnScreen(row, column)) return;
  cells_[row * kColumns + column] = cell;
  if (observer_) observer_->CellsChanged(row, column, 1);
}

void Screen::PutCharacter(int row, int column, std::uint8_t character) {
  if (!OnScreen(row, column)) return;
  cells_[row * kColumns + column].character = character;
  if (observer_) observer_->CellsChanged(row, column, 1);
}

void Screen::Fill(int row, int column, int count, Cell cell) {
  if (row < 0 || row >= kRows || count <= 0) return;
  // Clips to the row and never wraps: column -2 with count 5 fills columns 0 to 2 and reports 3
  // cells.
  int first = std::max(column, 0);
  int end = std::min(column + count, kColumns);
  if (first >= end) return;
  std::fill(cells_.begin() + row * kColumns + first,
            cells_.begin() + row * kColumns + end, cell);
  if (observer_) observer_->CellsChanged(row, first, end - first);
}

void Screen::ScrollUp(int top, int bottom, std::uint8_t attribute) {
  top = std::max(top, 0);
  bottom = std::min(bottom, kRows - 1);
  if (top > bottom) return;
  // std::copy allows this overlap because the destination starts before the source. When top
  // equals bottom nothing is copied and the row is just blanked.
  std::copy(cells_.begin() + (top + 1) * kColumns,
            cells_.begin() + (bottom + 1) * kColumns,
            cells_.begin() + top * kColumns);
  std::fill(cells_.begin() + bottom * kColumns,
            cells_.begin() + (bottom + 1) * kColumns, Cell{' ', attribute});
  if (observer_) {
    for (int row = top; row <= bottom; ++row) {
      observer_->CellsChanged(row, 0, kColumns);
    }
  }
}

void Screen::Clear(std::uint8_t attribute) {
  cells_.fill(Cell{' ', attribute});
  if (observer_) {
    for (int row = 0; row < kRows; ++row) {
      observer_->CellsChanged(row, 0, kColumns);
    }
  }
}

void Screen::SetCursor(int row, int column) {
  row = std::clamp(row, 0, kRows - 1);
  column = std::clamp(column, 0, kColumns - 1);
  // Compared after clamping: a request for row 30 with the cursor already on row 24, same column,
  // sends no notice.
  if (row == cursor_row_ && column == cursor_column_) return;
  cursor_row_ = row;
  cursor_column_ = column;
  if (observer_) observer_->CursorChanged();
}

void Screen::SetCursorVisible(bool visible) {
  if (visible == cursor_visible_) return;
  cursor_visible_ = visible;
  if (observer_) observer_->CursorChanged();
}

void Screen::SetCursorShape(CursorShape shape) {
  if (shape == shape_) return;
  shape_ = shape;
  if (observer_) observer_->CursorChanged();
}

void Screen::SetVideoMode(int mode) { video_mode_ = mode; }

void Screen::Bell() {
  ++bell_count_;
  if (observer_) observer_->Bell();
}

void Screen::Present() {
  if (observer_) observer_->Present();
}

std::vector<std::uint8_t> Screen::Image() const {
  std::vector<std::uint8_t> image;
  image.reserve(cells_.size() * 2);
  // A cell's character lands at 2 x (row x 80 + column), its attribute one byte later: row 1
  // starts at byte 160.
  for (const Cell& cell : cells_) {
    image.push_back(cell.character);
    image.push_back(cell.attribute);
  }
  return image;
}

std::vector<std::uint8_t> Screen::RowCharacters(int row) const {
  std::vector<std::uint8_t> text;
  // A row off the screen gives an empty vector, not 80 blanks.
  if (row < 0 || row >= kRows) return text;
  text.reserve(kColumns);
  for (int column = 0; column < kColumns; ++column) {
    text.push_back(cells_[row * kColumns + column].character);
  }
  return text;
}

}  // namespace velkorin::pc
