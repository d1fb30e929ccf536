// Turns the bytes a terminal sends for keystrokes (xterm, VT220, rxvt and
// Linux console sequences, in keypad-transmit and normal mode; characters in
// the terminal's character set) into PC keys. It does no input of its own:
// bytes and the time they came are handed in.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pc/keyboard.h"
#include "platform/terminal/charset.h"

namespace velkorin::terminal {

class KeyDecoder {
 public:
  using Time = std::chrono::milliseconds;  // since any fixed moment
  // An Esc byte followed by nothing for this long is the Esc key; followed
  // sooner by another key, it is that key with Alt, as terminals send it.
  static constexpr Time kEscapeWait{50};

  KeyDecoder() = default;
  explicit KeyDecoder(const TypedCharacters& characters)
      : characters_(characters) {}

  // Bytes as they arrived at `now`.
  void Feed(std::string_view bytes, Time now);
  // Time went by without input: a sequence begun before `now - kEscapeWait`
  // is settled (a lone Esc becomes the Esc key, the rest is dropped).
  void Tick(Time now);
  // Input has ended: whatever is begun is settled at once.
  void End();
  // Forgets keys decoded and bytes held.
  void Clear();

  bool HasKey() const { return !keys_.empty(); }
  std::optional<pc::Key> TakeKey();
  // When Tick has something to settle: the time a begun sequence runs out.
  std::optional<Time> Deadline() const;

 private:
  void Byte(unsigned char byte);
  void Ground(unsigned char byte);
  void Settle();
  void Reset();
  void FinishCsi();
  void FinishSs3();
  void FinishCharacter(std::uint8_t code);
  void FinishUtf8();
  void Push(pc::Key key);

  enum class State { kGround, kEscape, kCsi, kSs3, kLinuxFunction, kUtf8 };
  TypedCharacters characters_;
  State state_ = State::kGround;
  std::string held_;  // bytes of the sequence begun, from its Esc
  // An Esc came before the Esc that began this sequence (rxvt and PuTTY
  // send Alt with a cursor key so).
  bool alt_prefix_ = false;
  // The sequence's key comes with Alt (an Esc before a character).
  bool with_alt_ = false;
  Time held_since_{0};
  bool after_carriage_return_ = false;
  std::deque<pc::Key> keys_;
};

// The PC scan code of a character typed on a US keyboard (0 when none).
std::uint8_t ScanCodeForCharacter(std::uint8_t character);

// The PC's extended key for a key with modifiers: Alt before Ctrl before
// Shift, as the PC reports them (Ctrl-Left 115, Alt-Left 155, Shift-F1 84,
// Alt and a letter the letter's scan code). Shift with a cursor or editing
// key, which the PC tells apart only by its shift flags, gives an extended
// key without a code of its own, pc::kScanNoCode.
enum Modifier : int { kShift = 1, kAlt = 2, kCtrl = 4 };
pc::Key ModifiedKey(std::uint8_t scan, int modifiers);
// Alt and a typed character, as the PC reports it.
pc::Key AltKey(std::uint8_t character);

}  // namespace velkorin::terminal
