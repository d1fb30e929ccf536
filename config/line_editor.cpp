/*
 * Edits one value in a row of screen cells. EditField sets up a FieldEdit for a single call; its
 * Run paints the field, then passes each key to Handle until one ends the edit or the input ends,
 * and Finish puts the cursor back and trims the text. The work line keeps exactly as many
 * characters as the field has cells, padded with blanks, so a cell's number is also its index in
 * the string, and the cursor stays between 0 and the last cell.
 */
#include "config/line_editor.h"

#include <algorithm>
#include <optional>

#include "platform/pc/keyboard.h"
#include "platform/pc/screen.h"

namespace velkorin {
namespace {

constexpr int kMaxWidth = 80;
constexpr int kMonochromeMode = 7;
constexpr std::uint8_t kDefaultAttribute = 0x07;
constexpr std::uint8_t kHiddenBit = 0x20;

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kEsc = 27;

struct CursorShapes {
  pc::CursorShape insert;
  pc::CursorShape overwrite;
};

// Insert mode gets a full block, overwrite mode the bottom two scan lines. Outside monochrome the
// size follows the shape found at entry: a last line of 7 gives 0 to 7 and 6 to 7.
CursorShapes ShapesFor(int video_mode, pc::CursorShape entry) {
  if (video_mode == kMonochromeMode) return {{0, 12}, {11, 12}};
  std::uint8_t last = entry.last;
  std::uint8_t above = last > 0 ? static_cast<std::uint8_t>(last - 1) : 0;
  return {{0, last}, {above, last}};
}

// One call's state: the field's cells, the cursor cell and the mode.
class FieldEdit {
 public:
  FieldEdit(TextConsole& console, int row, int column, int width,
            std::string_view allowed_chars, bool mask_input)
      : console_(console),
        row_(row),
        column_(column),
        allowed_chars_(allowed_chars),
        mask_input_(mask_input),
        work_line_(static_cast<std::size_t>(width), ' ') {}

  EditResult Run(int field_attribute, std::string_view initial_text);

 private:
  int last_cell() const { return static_cast<int>(work_line_.size()) - 1; }
  void ShowModeShape() {
    console_.SetCursorShape(insert_mode_ ? shapes_.insert : shapes_.overwrite);
  }
  void PlaceCursor() { console_.PlaceCursor(row_, column_ + cursor_); }
  void Redraw();
  void Beep();
  void Type(std::uint8_t character);
  void DeleteAt(int cell);
  // Handles one key; returns the ending key's code when it ends the edit.
  std::optional<int> Handle(pc::Key key);
  EditResult Finish(int key_code, bool input_ended);

  TextConsole& console_;
  int row_;
  int column_;
  std::string_view allowed_chars_;
  bool mask_input_;
  std::string work_line_;
  int cursor_ = 0;
  bool insert_mode_ = true;
  pc::CursorShape entry_shape_;
  bool entry_visible_ = false;
  CursorShapes shapes_;
};

// Rewrites the whole field with the cursor hidden, leaving the attributes Run painted. Masked, the
// stars run to the last non-blank character, so a blank inside the text shows as a star too: "A B"
// appears as three stars.
void FieldEdit::Redraw() {
  console_.ShowCursor(false);
  std::string shown = work_line_;
  if (mask_input_) {
    std::size_t end = shown.find_last_not_of(' ');
    std::size_t stars = end == std::string::npos ? 0 : end + 1;
    std::fill(shown.begin(), shown.end(), ' ');
    std::fill_n(shown.begin(), stars, '*');
  }
  console_.WriteKeepingAttributes(row_, column_, shown);
  ShowModeShape();
  console_.ShowCursor(true);
  PlaceCursor();
}

// Also drops the keys typed ahead, so that those queued behind a refused key do not act on the
// field.
void FieldEdit::Beep() {
  console_.Beep();
  console_.DiscardWaitingKeys();
}

void FieldEdit::Type(std::uint8_t character) {
  if (!allowed_chars_.empty() && allowed_chars_.find(static_cast<char>(
                                     character)) == std::string_view::npos) {
    Beep();
    return;
  }
  // In "ABCD" with the cursor on cell 1, typing X drops D, opens a gap to give "A BC", then stores
  // "AXBC". On the last cell there is nothing to shift, so both modes overwrite it.
  if (insert_mode_ && cursor_ < last_cell()) {
    work_line_.pop_back();  // the last cell's character is pushed out
    work_line_.insert(work_line_.begin() + cursor_, ' ');
  }
  work_line_[static_cast<std::size_t>(cursor_)] = static_cast<char>(character);
  Redraw();
  // After the last cell the cursor stays put, and further typing keeps replacing that character.
  if (cursor_ < last_cell()) {
    ++cursor_;
    PlaceCursor();
  }
}

void FieldEdit::DeleteAt(int cell) {
  work_line_.erase(work_line_.begin() + cell);
  work_line_.push_back(' ');
}

// A key with character 0 is told apart by its scan code; Shift-Tab is such a key, so its scan code
// serves as the ending code.
std::optional<int> FieldEdit::Handle(pc::Key key) {
  switch (key.character) {
    case kTab:
    case kEnter:
    case kEsc:
      return key.character;
    case kBackspace:
      if (cursor_ == 0) {
        Beep();
      } else {
        --cursor_;
        DeleteAt(cursor_);
        Redraw();
      }
      return std::nullopt;
    case 0:
      break;  // an extended key, below
    default:
      if (key.character >= ' ') Type(key.character);
      return std::nullopt;  // other control characters are ignored
  }
  switch (key.scan) {
    case pc::kScanShiftTab:
      return key.scan;
    case pc::kScanHome:
      cursor_ = 0;
      PlaceCursor();
      break;
    case pc::kScanLeft:
      if (cursor_ == 0) {
        Beep();
      } else {
        --cursor_;
        PlaceCursor();
      }
      break;
    case pc::kScanRight:
      // The limit is the field's edge, not the text's end, so the cursor may move into the
      // padding; blanks left before later text become part of the value.
      if (cursor_ == last_cell()) {
        Beep();
      } else {
        ++cursor_;
        PlaceCursor();
      }
      break;
    case pc::kScanEnd:
      // Goes to the field's last cell, even when the text is shorter.
      cursor_ = last_cell();
      PlaceCursor();
      break;
    case pc::kScanInsert:
      insert_mode_ = !insert_mode_;
      ShowModeShape();
      break;
    case pc::kScanDelete:
      DeleteAt(cursor_);
      Redraw();
      break;
    default:
      break;  // every other extended key is ignored
  }
  return std::nullopt;
}

EditResult FieldEdit::Finish(int key_code, bool input_ended) {
  console_.SetCursorShape(entry_shape_);
  console_.ShowCursor(entry_visible_);
  EditResult result;
  result.input_ended = input_ended;
  std::size_t end = work_line_.find_last_not_of(' ');
  if (end == std::string::npos) {
    // A blank field hides which key was pressed, Esc included, but the end of input still reports
    // kExitEsc.
    result.ExitCode = input_ended ? kExitEsc : kExitBlank;
  } else {
    result.text = work_line_.substr(0, end + 1);
    result.ExitCode = key_code;
  }
  return result;
}

EditResult FieldEdit::Run(int field_attribute, std::string_view initial_text) {
  // Read before ShowModeShape changes the cursor, since Finish restores these two values.
  entry_shape_ = console_.CursorShape();
  entry_visible_ = console_.screen().cursor_visible() &&
                   (entry_shape_.first & kHiddenBit) == 0;
  shapes_ = ShapesFor(console_.VideoMode(), entry_shape_);
  ShowModeShape();
  console_.ShowCursor(true);

  cursor_ = 0;
  PlaceCursor();
  // Only the low byte counts, so 0x100 becomes 0 and then the default.
  auto attribute = static_cast<std::uint8_t>(field_attribute & 0xFF);
  if (attribute == 0) attribute = kDefaultAttribute;
  console_.PaintCells(row_, column_, static_cast<int>(work_line_.size()), ' ',
                      attribute);

  if (!initial_text.empty()) {
    // Text longer than the field is cut to fit. The cursor lands just after it: "ABC" in eight
    // cells puts it on cell 3, while text that fills the field puts it on the last cell. The
    // allowed characters are not applied here.
    std::size_t copied = std::min(initial_text.size(), work_line_.size());
    work_line_.replace(0, copied, initial_text.substr(0, copied));
    cursor_ = std::min(static_cast<int>(copied), last_cell());
    Redraw();
  }

  console_.DiscardWaitingKeys();
  for (;;) {
    std::optional<pc::Key> key = console_.ReadKeyOrEnd();
    if (!key) return Finish(kExitEsc, true);
    if (std::optional<int> code = Handle(*key)) return Finish(*code, false);
  }
}

}  // namespace

EditResult EditField(TextConsole& console, int row, int column, int width,
                     int field_attribute, std::string_view initial_text,
                     std::string_view allowed_chars, bool mask_input) {
  // Must come before the FieldEdit is built: a width of 0 would leave no last cell, and a negative
  // one would turn into a huge string size.
  width = std::clamp(width, 1, kMaxWidth);
  FieldEdit edit(console, row, column, width, allowed_chars, mask_input);
  return edit.Run(field_attribute, initial_text);
}

}  // namespace velkorin
