// The terminal's character set: how the screen's code page 437 characters
// are sent to it, and how the bytes it sends for typed characters read back.
// UTF-8 terminals get every character; a terminal of another codeset gets
// what that codeset has and plain ASCII stand-ins for the rest (the bullet
// as "#", box lines as "+", "-" and "|").
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velkorin::terminal {

// How typed bytes stand for characters.
struct TypedCharacters {
  bool utf8 = true;
  // Without UTF-8: the code page 437 code of each byte from 128 up, 0 for a
  // byte that stands for no character code page 437 has.
  std::array<std::uint8_t, 128> high{};
};

class Charset {
 public:
  // Every character as UTF-8.
  static Charset Utf8();
  // ASCII only: stand-ins for everything above 126 and below 32.
  static Charset Ascii();
  // Code page 437 bytes as they are, for a terminal that speaks it; the
  // codes below 32 and 127, which a terminal takes for controls, as ASCII
  // stand-ins.
  static Charset Cp437();
  // The codeset of the current LC_CTYPE locale: UTF-8 as such, any other
  // codeset for what it can show, ASCII stand-ins for the rest.
  static Charset OfCurrentLocale();

  bool utf8() const { return typed_.utf8; }
  // The bytes that show the character `code` (code 0 as a blank).
  std::string_view Shown(std::uint8_t code) const { return shown_[code]; }
  // Screen text in code page 437 as the terminal shows it.
  std::string Text(std::string_view cp437) const;
  const TypedCharacters& typed() const { return typed_; }

 private:
  std::array<std::string, 256> shown_;
  TypedCharacters typed_;
};

// The ASCII character that stands in for a code page 437 character.
char AsciiStandIn(std::uint8_t code);

}  // namespace velkorin::terminal
