#include "platform/terminal/key_decoder.h"

#include <cstdlib>
#include <vector>

#include "platform/terminal/cp437.h"

namespace velkorin::terminal {
namespace {

constexpr unsigned char kEsc = 0x1B;
// A sequence this long is no key; it is read to its end and dropped.
constexpr std::size_t kLongestSequence = 32;

constexpr pc::Key kEscKey{27, 1};
constexpr pc::Key kEnterKey{13, 28};

pc::Key Extended(std::uint8_t scan) { return pc::Key{0, scan}; }

std::optional<pc::Key> FunctionKey(int number) {  // 1 to 12
  if (number >= 1 && number <= 10) {
    return Extended(static_cast<std::uint8_t>(58 + number));
  }
  if (number == 11) return Extended(133);
  if (number == 12) return Extended(134);
  return std::nullopt;
}

// Cursor keys as a final byte (CSI or SS3): A-D, H, F.
std::optional<pc::Key> CursorKey(unsigned char final_byte) {
  switch (final_byte) {
    case 'A':
      return Extended(pc::kScanUp);
    case 'B':
      return Extended(pc::kScanDown);
    case 'C':
      return Extended(pc::kScanRight);
    case 'D':
      return Extended(pc::kScanLeft);
    case 'H':
      return Extended(pc::kScanHome);
    case 'F':
      return Extended(pc::kScanEnd);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return FunctionKey(final_byte - 'P' + 1);
    default:
      return std::nullopt;
  }
}

// VT220 editing and function keys: CSI n ~.
std::optional<pc::Key> TildeKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return Extended(pc::kScanHome);
    case 2:
      return Extended(pc::kScanInsert);
    case 3:
      return Extended(pc::kScanDelete);
    case 4:
    case 8:
      return Extended(pc::kScanEnd);
    case 5:
      return Extended(pc::kScanPageUp);
    case 6:
      return Extended(pc::kScanPageDown);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return FunctionKey(number - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return FunctionKey(number - 11);
    case 23:
    case 24:
      return FunctionKey(number - 12);
    default:
      return std::nullopt;
  }
}

}  // namespace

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
    return kScan['a' + character - 1 - 32];
  }
  if (character < 32 || character > 126) return 0;
  return kScan[character - 32];
}

void KeyDecoder::Feed(std::string_view bytes, Time now) {
  Tick(now);
  for (char c : bytes) {
    held_since_ = now;
    Byte(static_cast<unsigned char>(c));
  }
}

void KeyDecoder::Tick(Time now) {
  if (state_ != State::kGround && now - held_since_ >= kEscapeWait) Settle();
}

void KeyDecoder::End() {
  if (state_ != State::kGround) Settle();
}

void KeyDecoder::Clear() {
  keys_.clear();
  held_.clear();
  state_ = State::kGround;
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
  return held_since_ + kEscapeWait;
}

void KeyDecoder::Emit(std::uint8_t character, std::uint8_t scan) {
  keys_.push_back(pc::Key{character, scan});
}

void KeyDecoder::Settle() {
  if (state_ == State::kEscape) keys_.push_back(kEscKey);
  // Anything else begun and not finished is no key.
  state_ = State::kGround;
  held_.clear();
}

void KeyDecoder::Byte(unsigned char byte) {
  bool carriage_return_before = after_carriage_return_;
  after_carriage_return_ = false;
  switch (state_) {
    case State::kGround:
      if (byte == kEsc) {
        state_ = State::kEscape;
        held_.assign(1, static_cast<char>(byte));
      } else if (byte == 13) {
        keys_.push_back(kEnterKey);
        after_carriage_return_ = true;
      } else if (byte == 10) {
        // A line end written as CR LF is one Enter.
        if (!carriage_return_before) keys_.push_back(kEnterKey);
      } else if (byte == 8 || byte == 127) {
        Emit(8, 14);
      } else if (byte == 9) {
        Emit(9, 15);
      } else if (byte == 0) {
        Emit(0, 3);  // Ctrl-@
      } else if (byte < 0x80) {
        Emit(byte, ScanCodeForCharacter(byte));
      } else if (Utf8Length(byte) > 1) {
        state_ = State::kUtf8;
        held_.assign(1, static_cast<char>(byte));
      }
      // Any other byte cannot begin a character: dropped.
      return;

    case State::kEscape:
      if (byte == '[') {
        state_ = State::kCsi;
        held_ += static_cast<char>(byte);
      } else if (byte == 'O') {
        state_ = State::kSs3;
        held_ += static_cast<char>(byte);
      } else {
        // Esc followed by another key (Alt and a key, or Esc typed twice).
        keys_.push_back(kEscKey);
        state_ = State::kGround;
        held_.clear();
        Byte(byte);
      }
      return;

    case State::kCsi:
      if (held_.size() == 2 && byte == '[') {
        state_ = State::kLinuxFunction;
      } else if (byte >= 0x20 && byte <= 0x3F) {
        if (held_.size() < kLongestSequence) held_ += static_cast<char>(byte);
      } else if (byte >= 0x40 && byte <= 0x7E) {
        held_ += static_cast<char>(byte);
        FinishCsi();
      } else {
        // Broken off by a control or a non-ASCII byte: the sequence is
        // dropped and the byte taken afresh.
        state_ = State::kGround;
        held_.clear();
        Byte(byte);
      }
      return;

    case State::kSs3:
    case State::kLinuxFunction: {
      bool linux_function = state_ == State::kLinuxFunction;
      state_ = State::kGround;
      held_.clear();
      if (byte < 0x20 || byte > 0x7E) {
        Byte(byte);
      } else if (linux_function) {
        if (byte >= 'A' && byte <= 'E') {
          keys_.push_back(*FunctionKey(byte - 'A' + 1));
        }
      } else {
        FinishSs3(byte);
      }
      return;
    }

    case State::kUtf8:
      if ((byte & 0xC0) != 0x80) {
        state_ = State::kGround;
        held_.clear();
        Byte(byte);
        return;
      }
      held_ += static_cast<char>(byte);
      if (static_cast<int>(held_.size()) ==
          Utf8Length(static_cast<std::uint8_t>(held_[0]))) {
        FinishUtf8();
      }
      return;
  }
}

void KeyDecoder::FinishCsi() {
  std::string sequence;
  sequence.swap(held_);
  state_ = State::kGround;
  unsigned char final_byte = static_cast<unsigned char>(sequence.back());
  std::string_view parameters(sequence);
  parameters = parameters.substr(2, parameters.size() - 3);
  if (sequence.size() >= kLongestSequence) return;
  // Only plain numbers separated by ';' make a key here (no private
  // markers, no intermediates).
  std::vector<int> numbers;
  std::size_t start = 0;
  while (start <= parameters.size()) {
    std::size_t end = parameters.find(';', start);
    if (end == std::string_view::npos) end = parameters.size();
    std::string_view field = parameters.substr(start, end - start);
    int value = 0;
    for (char c : field) {
      if (c < '0' || c > '9') return;
      value = value * 10 + (c - '0');
      if (value > 9999) return;
    }
    numbers.push_back(field.empty() ? 1 : value);
    start = end + 1;
  }
  int first = numbers.empty() ? 1 : numbers[0];
  std::optional<pc::Key> key;
  if (final_byte == '~') {
    if (!parameters.empty()) key = TildeKey(first);
  } else if (final_byte == 'Z') {
    if (first == 1) key = Extended(pc::kScanShiftTab);
  } else if (first == 1) {
    // Modifiers (a second number) are ignored: Ctrl-Left moves as Left.
    key = CursorKey(final_byte);
  }
  if (key) keys_.push_back(*key);
}

void KeyDecoder::FinishSs3(unsigned char final_byte) {
  if (final_byte == 'M') {
    keys_.push_back(kEnterKey);  // Enter on the keypad
  } else if (std::optional<pc::Key> key = CursorKey(final_byte)) {
    keys_.push_back(*key);
  }
}

void KeyDecoder::FinishUtf8() {
  std::string_view text(held_);
  std::optional<char32_t> character = DecodeUtf8(text);
  state_ = State::kGround;
  held_.clear();
  if (!character) return;
  if (std::optional<std::uint8_t> code = UnicodeToCp437(*character)) {
    Emit(*code, 0);
  }
}

}  // namespace velkorin::terminal
