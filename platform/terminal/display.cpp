/*
 * Turns changes of the PC screen into escape sequences, sending as little as it can. The observer
 * calls only mark cells, the cursor or the bell; Flush then reads the current cells from the
 * screen, builds one string and hands it to the sink. To leave out needless sequences it remembers
 * the colours, cursor shape and cursor visibility the terminal was last given. Start comes first,
 * since it clears the terminal and makes that memory match. Once the sink fails, nothing more is
 * sent.
 */
#include "platform/terminal/display.h"

#include <algorithm>

namespace velkorin::terminal {
namespace {

// PC colour numbers in the order of the ANSI colours: PC 1 is blue, ANSI 1
// red, and so on.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The terminal counts from 1, so row 0, column 0 goes out as "\x1b[1;1H".
std::string MoveTo(int row, int column) {  // 0-based
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) +
         "H";
}

}  // namespace

std::string SgrForAttribute(std::uint8_t attribute) {
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  // The leading 0 resets everything, so blinking from the previous attribute does not linger.
  // Attribute 0x9E gives "0;93;44;5": bright yellow on blue, blinking.
  std::string sgr = "\x1b[0;";
  sgr += std::to_string(foreground < 8 ? 30 + kAnsiColour[foreground]
                                       : 90 + kAnsiColour[foreground - 8]);
  sgr += ";" + std::to_string(40 + kAnsiColour[background]);
  if (attribute & 0x80) sgr += ";5";
  sgr += "m";
  return sgr;
}

std::string CursorShapeSequence(pc::CursorShape shape) {
  int first = shape.first & 0x1F;
  int last = shape.last & 0x1F;
  return first <= last / 2 ? "\x1b[2 q" : "\x1b[4 q";
}

Display::Display(const pc::Screen& screen, Sink sink, TerminalSize size,
                 Charset charset)
    : screen_(screen),
      sink_(std::move(sink)),
      size_(size),
      charset_(std::move(charset)) {}

void Display::Start() {
  redraw_all_ = true;
  cursor_dirty_ = true;
  Flush();
}

void Display::Resize(TerminalSize size) {
  size_ = size;
  redraw_all_ = true;
  cursor_dirty_ = true;
}

void Display::CellsChanged(int row, int column, int count) {
  for (int i = 0; i < count; ++i) {
    int cell = row * pc::kColumns + column + i;
    // A run past the last column goes on in the next row. Cells off the screen are skipped,
    // because the bitset throws on an index out of range.
    if (cell >= 0 && cell < pc::kRows * pc::kColumns) dirty_.set(cell);
  }
}

void Display::CursorChanged() { cursor_dirty_ = true; }

void Display::Bell() { ++bells_; }

void Display::Send(const std::string& bytes) {
  if (broken_ || bytes.empty()) return;
  if (!sink_(bytes)) broken_ = true;
}

void Display::Flush() {
  if (broken_) return;
  // Asked before anything is composed, because Resize requests the full redraw handled just below.
  if (size_check_) {
    if (std::optional<TerminalSize> size = size_check_()) Resize(*size);
  }
  std::string out;
  if (redraw_all_) {
    // The terminal's own blank is not the PC's: everything is drawn afresh.
    out += "\x1b[?7l\x1b[0m\x1b[2J";
    // Forgotten so that the first cell drawn sends its colours whatever they were.
    attribute_.reset();
    dirty_.set();
    redraw_all_ = false;
  }
  int rows = std::min(size_.rows, pc::kRows);
  int columns = std::min(size_.columns, pc::kColumns);
  int at_row = -1, at_column = -1;  // where the terminal's cursor stands
  bool drawn = false;
  for (int row = 0; row < rows && dirty_.any(); ++row) {
    for (int column = 0; column < columns; ++column) {
      if (!dirty_.test(row * pc::kColumns + column)) continue;
      if (!drawn && cursor_shown_) {
        out += "\x1b[?25l";  // no cursor flying about while drawing
        cursor_shown_ = false;
        cursor_dirty_ = true;
      }
      drawn = true;
      const pc::Cell& cell = screen_.At(row, column);
      // Neighbouring changed cells follow each other without a move. This counts on each character
      // shown taking exactly one column.
      if (row != at_row || column != at_column) out += MoveTo(row, column);
      if (attribute_ != cell.attribute) {
        out += SgrForAttribute(cell.attribute);
        attribute_ = cell.attribute;
      }
      out += charset_.Shown(cell.character);
      at_row = row;
      at_column = column + 1;
    }
  }
  // Nothing is lost by forgetting the cells outside, since Resize marks the whole screen for
  // drawing.
  dirty_.reset();  // cells beyond a small terminal are not shown at all
  if (drawn && (size_.rows < pc::kRows || size_.columns < pc::kColumns)) {
    cut_ = size_;
  }
  // Drawing moves the terminal's cursor, so it is put back after any drawing, even when the PC's
  // cursor stood still.
  if (cursor_dirty_ || drawn) {
    int row = screen_.cursor_row();
    int column = screen_.cursor_column();
    bool show = screen_.cursor_visible() &&
                (screen_.cursor_shape().first & 0x20) == 0 && row < rows &&
                column < columns;
    if (show) {
      std::string shape = CursorShapeSequence(screen_.cursor_shape());
      if (!shape_ || CursorShapeSequence(*shape_) != shape) out += shape;
      shape_ = screen_.cursor_shape();
      out += MoveTo(row, column);
      if (!cursor_shown_) out += "\x1b[?25h";
    } else {
      out += "\x1b[?25l";
    }
    cursor_shown_ = show;
    cursor_dirty_ = false;
  }
  for (; bells_ > 0; --bells_) out += '\a';
  Send(out);
}

void Display::Stop() { Send(std::string(kDisplayRestore)); }

}  // namespace velkorin::terminal
