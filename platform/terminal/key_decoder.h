// Turns the bytes a terminal sends for keystrokes (xterm, VT220 and Linux
// console sequences, UTF-8 characters) into PC keys. It does no input of its
// own: bytes and the time they came are handed in.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pc/keyboard.h"

namespace velkorin::terminal {

class KeyDecoder {
 public:
  using Time = std::chrono::milliseconds;  // since any fixed moment
  // An Esc byte followed by nothing for this long is the Esc key.
  static constexpr Time kEscapeWait{50};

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
  void Settle();
  void FinishCsi();
  void FinishSs3(unsigned char final_byte);
  void FinishUtf8();
  void Emit(std::uint8_t character, std::uint8_t scan);

  enum class State { kGround, kEscape, kCsi, kSs3, kLinuxFunction, kUtf8 };
  State state_ = State::kGround;
  std::string held_;  // bytes of the sequence begun
  Time held_since_{0};
  bool after_carriage_return_ = false;
  std::deque<pc::Key> keys_;
};

// The PC scan code of a character typed on a US keyboard (0 when none).
std::uint8_t ScanCodeForCharacter(std::uint8_t character);

}  // namespace velkorin::terminal
