// EditField: edits one text value in place, in a field of fixed width on one
// screen row, and reports the key that ended the edit.
#pragma once

#include <string>
#include <string_view>

#include "common/text_console.h"

namespace velkorin {

// Codes of the keys that end an edit, as EditField reports them.
enum EditExitCode : int {
  kExitBlank = 0,  // the field was left blank, whatever key ended it
  kExitTab = 9,
  kExitEnter = 13,
  kExitShiftTab = 15,
  kExitEsc = 27,
};

struct EditResult {
  std::string text;  // trailing blanks dropped, at most `width` characters
  int ExitCode = kExitBlank;
  // The keyboard's input ended for good while the edit waited for a key;
  // ExitCode is then kExitEsc and `text` what the field held.
  bool input_ended = false;
};

// Edits `initial_text` in the field at (row, column), `width` cells wide
// (0 is taken as 1, above 80 as 80), painted once in `field_attribute`
// (0 is taken as 7). A non-empty `allowed_chars` limits what can be typed.
// With `mask_input` the field shows an asterisk for every character.
EditResult EditField(TextConsole& console, int row, int column, int width,
                     int field_attribute, std::string_view initial_text,
                     std::string_view allowed_chars, bool mask_input);

}  // namespace velkorin
