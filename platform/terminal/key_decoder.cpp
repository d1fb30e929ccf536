/*
 * Turns the bytes a terminal sends into PC keys, each a character and a scan code, queued until
 * TakeKey fetches them. A state machine takes one byte at a time, holding an unfinished escape
 * sequence or UTF-8 character in held_ until a Finish method turns it into a key. A lone Esc looks
 * like the start of a sequence, so time decides: Feed and Tick settle what has waited too long,
 * and Deadline tells the caller when to call Tick. End settles at once, and Clear throws
 * everything away.
 */
#include "platform/terminal/key_decoder.h"

#include <cstdlib>
#include <vector>

#include "platform/base/text.h"
#include "platform/terminal/cp437.h"

namespace velkorin::terminal {
namespace {

constexpr unsigned char kEsc = 0x1B;
// A sequence this long is no key; it is read to its end and dropped.
constexpr std::size_t kLongestSequence = 32;

constexpr pc::Key kEscKey{27, pc::kScanEsc};
constexpr pc::Key kEnterKey{13, pc::kScanEnter};
constexpr pc::Key kShiftTabKey{0, pc::kScanShiftTab};

pc::Key Extended(std::uint8_t scan) { return pc::Key{0, scan}; }

// The PC's codes of the extended keys with Shift, Ctrl and Alt; 0 where it
// has none.
struct ModifiedCodes {
  // Of several modifiers Alt wins over Ctrl and Ctrl over Shift, so a combination has no column of
  // its own.
  std::uint8_t scan, shift, ctrl, alt;
};
constexpr ModifiedCodes kModifiedCodes[] = {
    {pc::kScanHome, 0, 119, 151},      {pc::kScanUp, 0, 141, 152},
    {pc::kScanPageUp, 0, 132, 153},    {pc::kScanLeft, 0, 115, 155},
    {pc::kScanRight, 0, 116, 157},     {pc::kScanEnd, 0, 117, 159},
    {pc::kScanDown, 0, 145, 160},      {pc::kScanPageDown, 0, 118, 161},
    {pc::kScanInsert, 0, 146, 162},    {pc::kScanDelete, 0, 147, 163},
    {pc::kScanShiftTab, 15, 148, 165}, {pc::kScanF11, 135, 137, 139},
    {pc::kScanF12, 136, 138, 140},
};

std::optional<pc::Key> FunctionKey(int number, int modifiers) {  // 1 to 12
  if (number >= 1 && number <= 10) {
    // Relies on the scan codes of F1 to F10 being consecutive; F11 and F12 lie apart and are named
    // below.
    return ModifiedKey(static_cast<std::uint8_t>(pc::kScanF1 - 1 + number),
                       modifiers);
  }
  if (number == 11) return ModifiedKey(pc::kScanF11, modifiers);
  if (number == 12) return ModifiedKey(pc::kScanF12, modifiers);
  return std::nullopt;
}

// Cursor keys as a final byte (CSI or SS3): A-D, H, F; F1 to F4 as P-S.
std::optional<pc::Key> CursorKey(unsigned char final_byte, int modifiers) {
  switch (final_byte) {
    case 'A':
      return ModifiedKey(pc::kScanUp, modifiers);
    case 'B':
      return ModifiedKey(pc::kScanDown, modifiers);
    case 'C':
      return ModifiedKey(pc::kScanRight, modifiers);
    case 'D':
      return ModifiedKey(pc::kScanLeft, modifiers);
    case 'H':
      return ModifiedKey(pc::kScanHome, modifiers);
    case 'F':
      return ModifiedKey(pc::kScanEnd, modifiers);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      // The four letters are consecutive: "R" gives 'R' - 'P' + 1 = 3, so F3.
      return FunctionKey(final_byte - 'P' + 1, modifiers);
    default:
      return std::nullopt;
  }
}

// VT220 editing and function keys: CSI n ~.
std::optional<pc::Key> TildeKey(int number, int modifiers) {
  switch (number) {
    case 1:
    case 7:
      return ModifiedKey(pc::kScanHome, modifiers);
    case 2:
      return ModifiedKey(pc::kScanInsert, modifiers);
    case 3:
      return ModifiedKey(pc::kScanDelete, modifiers);
    case 4:
    case 8:
      return ModifiedKey(pc::kScanEnd, modifiers);
    case 5:
      return ModifiedKey(pc::kScanPageUp, modifiers);
    case 6:
      return ModifiedKey(pc::kScanPageDown, modifiers);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      // The numbering skips 16 and 22, hence three different offsets: 15 is F5, 17 is F6, 21 is
      // F10 and 23 is F11.
      return FunctionKey(number - 10, modifiers);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return FunctionKey(number - 11, modifiers);
    case 23:
    case 24:
      return FunctionKey(number - 12, modifiers);
    default:
      return std::nullopt;
  }
}

// The modifiers of an xterm parameter: 1 + Shift 1, Alt 2, Ctrl 4 (Meta 8
// counts as Alt).
int ModifiersOfParameter(int parameter) {
  if (parameter < 2 || parameter > 16) return 0;
  int bits = parameter - 1;
  // The low three bits pass through unchanged, so kShift, kAlt and kCtrl must keep the values 1, 2
  // and 4. Parameter 5 has bits 4, which is Ctrl; parameter 9 has bits 8, which becomes Alt.
  // Parameter 1 means no modifier.
  return (bits & 7) | ((bits & 8) ? kAlt : 0);
}

}  // namespace

// Gives a key without a character, its scan code chosen by the modifiers. F1 to F10 have three
// blocks of ten codes, from 84 with Shift, 94 with Ctrl and 104 with Alt, so Ctrl-F3 is 96. The
// other keys are looked up in the table, and a modified key not listed there gets kScanNoCode.
pc::Key ModifiedKey(std::uint8_t scan, int modifiers) {
  if (modifiers == 0) return Extended(scan);
  if (scan >= pc::kScanF1 && scan <= pc::kScanF10) {
    int offset = scan - pc::kScanF1;
    if (modifiers & kAlt)
      return Extended(static_cast<std::uint8_t>(104 + offset));
    if (modifiers & kCtrl)
      return Extended(static_cast<std::uint8_t>(94 + offset));
    return Extended(static_cast<std::uint8_t>(84 + offset));
  }
  for (const ModifiedCodes& codes : kModifiedCodes) {
    if (codes.scan != scan) continue;
    if (modifiers & kAlt) return Extended(codes.alt);
    if (modifiers & kCtrl) return Extended(codes.ctrl);
    return Extended(codes.shift);
  }
  return Extended(pc::kScanNoCode);
}

// The character picks the physical key, and the result carries only a scan code. Control
// characters with keys of their own are taken first, because the scan code lookup would read 8, 9,
// 10 and 13 as Ctrl with a letter.
pc::Key AltKey(std::uint8_t character) {
  switch (character) {
    case 8:
    case 127:
      return Extended(pc::kScanBackspace);
    case 9:
      // Esc Tab is what the Linux console sends for Shift-Tab.
      return kShiftTabKey;
    case 10:
    case 13:
      return Extended(pc::kScanEnter);
    default:
      break;
  }
  std::uint8_t scan = ScanCodeForCharacter(character);
  // The top row's digits, "-" and "=" have codes of their own with Alt.
  if (scan >= 2 && scan <= 13) scan = static_cast<std::uint8_t>(scan + 118);
  return Extended(scan);
}

// Finds the key of a US keyboard that types the character, so "a" and "A" both give 30. The table
// starts at the space, hence the 32 taken off each index. Characters outside it give 0.
std::uint8_t ScanCodeForCharacter(std::uint8_t character) {
  // Printable ASCII from 32 to 126, shifted and unshifted alike.
  static constexpr std::uint8_t kScan[95] = {
      57, 2,  40, 4,  5,  6,  8,  40, 10, 11, 9,  13, 51, 12, 52,
      53,  //  !"#$%&'()*+,-./
      11, 2,  3,  4,  5,  6,  7,  8,  9,  10, 39, 39, 51, 13, 52,
      53,  // 0-9:;<=>?
      3,  30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49,
      24,  // @A-O
      25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 7,
      12,  // P-Z[\]^_
      41, 30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49,
      24,                                                          // `a-o
      25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 41,  // p-z{|}~
  };
  if (character >= 1 && character <= 26) {  // Ctrl and a letter
    // Ctrl-C arrives as 3 and is looked up as "c": index 97 + 3 - 1 - 32 = 67, scan code 46.
    return kScan['a' + character - 1 - 32];
  }
  if (character < 32 || character > 126) return 0;
  return kScan[character - 32];
}

void KeyDecoder::Feed(std::string_view bytes, Time now) {
  // Settles an overdue sequence before the new bytes can join it: "[" coming long after Esc is a
  // key of its own, not the start of a sequence.
  Tick(now);
  for (char c : bytes) {
    // Each byte restarts the wait, so it measures silence since the last byte and not the age of
    // the sequence.
    held_since_ = now;
    Byte(static_cast<unsigned char>(c));
  }
}

void KeyDecoder::Tick(Time now) {
  if (state_ != State::kGround && now - held_since_ >= kEscapeWait) Settle();
}

void KeyDecoder::End() {
  // No further byte can complete what is held, so there is nothing to wait for.
  if (state_ != State::kGround) Settle();
}

void KeyDecoder::Clear() {
  keys_.clear();
  Reset();
  // Forgotten as well, so that a line feed arriving next counts as an Enter.
  after_carriage_return_ = false;
}

std::optional<pc::Key> KeyDecoder::TakeKey() {
  if (keys_.empty()) return std::nullopt;
  pc::Key key = keys_.front();
  keys_.pop_front();
  return key;
}

std::optional<KeyDecoder::Time> KeyDecoder::Deadline() const {
  if (state_ == State::kGround) return std::nullopt;
  // Tick compares with >=, so calling it exactly at this time already settles.
  return held_since_ + kEscapeWait;
}

void KeyDecoder::Push(pc::Key key) { keys_.push_back(key); }

// Leaves the queued keys and the carriage return memory alone. Callers that still need the held
// bytes or the Alt flags must copy them first.
void KeyDecoder::Reset() {
  state_ = State::kGround;
  held_.clear();
  alt_prefix_ = false;
  with_alt_ = false;
}

// Decides what an unfinished sequence meant. Esc Esc gives two Esc keys, Esc "[" gives Alt-[, and
// Esc Esc "[" gives Esc and then Alt-[. A sequence with parameters begun, such as Esc "[1", gives
// nothing.
void KeyDecoder::Settle() {
  if (alt_prefix_) Push(kEscKey);  // the first of two Escs stood alone
  if (state_ == State::kEscape) {
    Push(kEscKey);
  } else if (held_ == "\x1b[" || held_ == "\x1bO") {
    // Alt and "[" or "O", which begin sequences too.
    Push(AltKey(static_cast<std::uint8_t>(held_[1])));
  }
  // Anything else begun and not finished is no key.
  Reset();
}

void KeyDecoder::Byte(unsigned char byte) {
  switch (state_) {
    case State::kGround:
      Ground(byte);
      return;

    case State::kEscape:
      if (byte == '[') {
        state_ = State::kCsi;
        held_ += static_cast<char>(byte);
      } else if (byte == 'O') {
        state_ = State::kSs3;
        held_ += static_cast<char>(byte);
      } else if (byte == kEsc) {
        // Esc Esc: Alt and the key whose sequence begins now, or Esc twice.
        if (alt_prefix_) Push(kEscKey);
        // The state stays at kEscape with the newest Esc held. After a third Esc, one has been
        // queued as a key and the last two are still open.
        alt_prefix_ = true;
      } else {
        // The second Esc is the Alt of this byte, so the first stood alone: Esc Esc "x" gives Esc
        // and Alt-x.
        if (alt_prefix_) Push(kEscKey);
        Reset();
        if (byte < 0x80) {
          // Esc and a key at once: Alt and that key.
          Push(AltKey(byte));
        } else {
          // Set after Reset, which would clear it. It stays until the character is complete, which
          // in UTF-8 takes further bytes.
          with_alt_ = true;
          Ground(byte);
        }
      }
      return;

    case State::kCsi:
      // This test and the next must precede the general ranges: "[" would otherwise end the
      // sequence and "$" would be collected as part of it. The Linux console sends F1 to F5 as Esc
      // "[[" and a letter from A to E.
      if (held_.size() == 2 && byte == '[') {
        state_ = State::kLinuxFunction;
      } else if (byte == '$' && held_.size() > 2 &&
                 held_.find_first_not_of("0123456789", 2) ==
                     std::string::npos) {
        held_ += static_cast<char>(byte);  // rxvt: Shift and an editing key
        FinishCsi();
      } else if (byte >= 0x20 && byte <= 0x3F) {
        // Beyond the limit bytes are swallowed but not stored, so the tail of an overlong sequence
        // is not taken for typing. The final byte is still added, which brings the size to the
        // limit and makes FinishCsi drop it.
        if (held_.size() < kLongestSequence) held_ += static_cast<char>(byte);
      } else if (byte >= 0x40 && byte <= 0x7E) {
        held_ += static_cast<char>(byte);
        FinishCsi();
      } else {
        // Broken off by a control or a non-ASCII byte: the sequence is
        // dropped and the byte taken afresh.
        Reset();
        // The state is now kGround, so this goes one level deep, and an Esc begins a new sequence.
        Byte(byte);
      }
      return;

    case State::kSs3:
      // Digits and ";" are the modifiers some terminals put before the final byte; any other
      // printable byte ends the sequence.
      if ((byte >= '0' && byte <= '9') || byte == ';') {
        if (held_.size() < kLongestSequence) held_ += static_cast<char>(byte);
      } else if (byte >= 0x20 && byte <= 0x7E) {
        held_ += static_cast<char>(byte);
        FinishSs3();
      } else {
        Reset();
        Byte(byte);
      }
      return;

    case State::kLinuxFunction: {
      // Read before Reset clears the prefix.
      int modifiers = alt_prefix_ ? kAlt : 0;
      Reset();
      if (byte < 0x20 || byte > 0x7E) {
        Byte(byte);
      } else if (byte >= 'A' && byte <= 'E') {
        // Numbers 1 to 5 are all function keys, so the optional holds a key. Other printable bytes
        // are swallowed with the sequence.
        Push(*FunctionKey(byte - 'A' + 1, modifiers));
      }
      return;
    }

    case State::kUtf8:
      // A character cut short is dropped, and the byte that broke it off is taken afresh, so a key
      // typed next is kept.
      if ((byte & 0xC0) != 0x80) {
        Reset();
        Byte(byte);
        return;
      }
      held_ += static_cast<char>(byte);
      // The lead byte tells the full length: E2 82 waits for a third byte.
      if (static_cast<int>(held_.size()) ==
          Utf8Length(static_cast<std::uint8_t>(held_[0]))) {
        FinishUtf8();
      }
      return;
  }
}

void KeyDecoder::Ground(unsigned char byte) {
  bool carriage_return_before = after_carriage_return_;
  // Cleared by every byte that comes here, so only a line feed directly after a carriage return is
  // skipped: CR LF LF gives two Enters.
  after_carriage_return_ = false;
  if (byte == kEsc) {
    state_ = State::kEscape;
    held_.assign(1, static_cast<char>(byte));
  } else if (byte == 13) {
    Push(kEnterKey);
    after_carriage_return_ = true;
  } else if (byte == 10) {
    // A line end written as CR LF is one Enter.
    if (!carriage_return_before) Push(kEnterKey);
  } else if (byte == 8 || byte == 127) {
    Push({8, pc::kScanBackspace});
  } else if (byte == 9) {
    Push({9, 15});
  } else if (byte == 0) {
    Push({0, 3});  // Ctrl-@
  } else if (byte < 0x80) {
    // Letters typed with Ctrl come here too, with their letter's scan code: Ctrl-C is character 3,
    // scan code 46.
    Push({byte, ScanCodeForCharacter(byte)});
  } else if (!characters_.utf8) {
    if (std::uint8_t code = characters_.high[byte - 0x80]) {
      FinishCharacter(code);
    }
    // Cleared even when the byte stands for no character, or Alt would stick to the next one.
    with_alt_ = false;
  } else if (Utf8Length(byte) > 1) {
    state_ = State::kUtf8;
    // Only the bytes are replaced; with_alt_ must last until FinishUtf8 reads it.
    held_.assign(1, static_cast<char>(byte));
  } else {
    with_alt_ = false;  // a byte that cannot begin a character: dropped
  }
}

void KeyDecoder::FinishCsi() {
  std::string sequence;
  // Taking the bytes and resetting at once lets every early return below leave the decoder ready
  // for the next key.
  sequence.swap(held_);
  int modifiers = alt_prefix_ ? kAlt : 0;
  Reset();
  unsigned char final_byte = static_cast<unsigned char>(sequence.back());
  std::string_view parameters(sequence);
  // Cuts off the two opening bytes and the final one: Esc "[1;5A" leaves "1;5". At least three
  // bytes are held here, so the length cannot go below zero.
  parameters = parameters.substr(2, parameters.size() - 3);
  if (sequence.size() >= kLongestSequence) return;
  // Only plain numbers separated by ';' make a key here (no private
  // markers, no intermediates).
  std::vector<int> numbers;
  std::size_t start = 0;
  // The <= makes an empty last field count too, and an empty field stands for 1: no parameters
  // give {1}, and ";5" gives {1, 5}.
  while (start <= parameters.size()) {
    std::size_t end = parameters.find(';', start);
    if (end == std::string_view::npos) end = parameters.size();
    std::string_view field = parameters.substr(start, end - start);
    int value = 0;
    for (char c : field) {
      if (c < '0' || c > '9') return;
      value = value * 10 + (c - '0');
      // Stops long before the int could overflow.
      if (value > 9999) return;
    }
    numbers.push_back(field.empty() ? 1 : value);
    start = end + 1;
  }
  int first = numbers.empty() ? 1 : numbers[0];
  // The second number holds the modifiers, added to an Alt from a leading Esc. Esc "[1;5A" is
  // Ctrl-Up, scan code 141.
  if (numbers.size() >= 2) modifiers |= ModifiersOfParameter(numbers[1]);
  std::optional<pc::Key> key;
  switch (final_byte) {
    case '~':
      // A missing number reads as 1, so without this test Esc "[~" would pass for Home.
      if (!parameters.empty()) key = TildeKey(first, modifiers);
      break;
    // rxvt's editing keys with Shift ($), Ctrl (^) or both (@).
    case '$':
      // Byte lets "$" through only after at least one digit, so no test for empty parameters is
      // needed.
      key = TildeKey(first, modifiers | kShift);
      break;
    case '^':
    case '@':
      if (!parameters.empty()) {
        key = TildeKey(first,
                       modifiers | kCtrl | (final_byte == '@' ? kShift : 0));
      }
      break;
    case 'Z':
      if (first == 1) key = ModifiedKey(pc::kScanShiftTab, modifiers);
      break;
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt: Shift and an arrow
      if (parameters.empty()) {
        key = CursorKey(static_cast<unsigned char>(
                            dos::AsciiUpper(static_cast<char>(final_byte))),
                        modifiers | kShift);
      }
      break;
    default:
      // Cursor keys with modifiers carry a 1 as filler before them; another first number is no
      // cursor key.
      if (first == 1) key = CursorKey(final_byte, modifiers);
      break;
  }
  if (key) Push(*key);
}

void KeyDecoder::FinishSs3() {
  std::string sequence;
  sequence.swap(held_);
  int modifiers = alt_prefix_ ? kAlt : 0;
  Reset();
  if (sequence.size() >= kLongestSequence) return;
  unsigned char final_byte = static_cast<unsigned char>(sequence.back());
  std::string_view parameters(sequence);
  parameters = parameters.substr(2, parameters.size() - 3);
  // Older terminals put the modifiers here as well: Esc O 5 D, Esc O 1;5 D.
  std::string_view last = parameters.substr(parameters.rfind(';') + 1);
  // Without a ";" rfind gives npos, and adding 1 wraps to 0, so the whole text is taken: "5" and
  // "1;5" both mean Ctrl.
  if (!last.empty())
    modifiers |= ModifiersOfParameter(std::atoi(std::string(last).c_str()));
  // The keypad in its application mode.
  static constexpr std::string_view kKeypadFinals = "pqrstuvwxynkmjolX";
  // Matches kKeypadFinals position by position, so the two strings must change together: "u" is
  // the sixth and stands for "5".
  static constexpr std::string_view kKeypadCharacters = "0123456789.+-*/,=";
  std::size_t keypad = kKeypadFinals.find(static_cast<char>(final_byte));
  if (final_byte == 'M') {
    // Any modifier, not just Alt, gives the Enter scan code without a character.
    Push(modifiers == 0 ? kEnterKey : AltKey(13));
  } else if (keypad != std::string_view::npos && parameters.empty()) {
    std::uint8_t character =
        static_cast<std::uint8_t>(kKeypadCharacters[keypad]);
    // Parameters are empty here, so Alt from a leading Esc is the only possible modifier. A plain
    // "5" comes out as the digit with scan code 6, like the one on the top row.
    Push(modifiers & kAlt
             ? AltKey(character)
             : pc::Key{character, ScanCodeForCharacter(character)});
  } else if (final_byte >= 'a' && final_byte <= 'd' && parameters.empty()) {
    // rxvt: Ctrl and an arrow.
    Push(*CursorKey(static_cast<unsigned char>(
                        dos::AsciiUpper(static_cast<char>(final_byte))),
                    modifiers | kCtrl));
  } else if (std::optional<pc::Key> key = CursorKey(final_byte, modifiers)) {
    Push(*key);
  }
}

void KeyDecoder::FinishCharacter(std::uint8_t code) {
  // Characters above ASCII have no scan code, so they carry 0; with Alt the character is lost and
  // only kScanNoCode remains.
  Push(with_alt_ ? pc::Key{0, pc::kScanNoCode} : pc::Key{code, 0});
  with_alt_ = false;
}

void KeyDecoder::FinishUtf8() {
  std::string_view text(held_);
  // Must run before Reset, because the text is a view of held_.
  std::optional<char32_t> character = DecodeUtf8(text);
  bool with_alt = with_alt_;
  Reset();
  // The right number of bytes can still be invalid, such as E0 80 80, and then gives no key.
  if (!character) return;
  std::optional<std::uint8_t> code = UnicodeToCp437(*character);
  // Tested before the code, so Alt with a character that code page 437 lacks still gives a key.
  // Without Alt such a character is dropped, while C3 A9 becomes code 0x82.
  if (with_alt) {
    Push({0, pc::kScanNoCode});
  } else if (code) {
    Push({*code, 0});
  }
}

}  // namespace velkorin::terminal
