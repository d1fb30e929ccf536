// Code page 437, the PC's character set, and its Unicode counterparts; and
// UTF-8, the form terminals speak.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkorin::terminal {

// The character each of the 256 codes shows on a PC screen; the codes below
// 32 are the PC's glyphs (1 is "☺", 7 "•"), 127 is "⌂", 255 the no-break
// space. Code 0 gives U+0000 (a blank cell on screen).
char32_t Cp437ToUnicode(std::uint8_t code);
// The code that shows `character`, when code page 437 has one.
std::optional<std::uint8_t> UnicodeToCp437(char32_t character);

// The character as it appears on screen: code 0 as a blank.
char32_t Cp437Glyph(std::uint8_t code);

// UTF-8 of one character (nothing for surrogates or beyond U+10FFFF).
std::string EncodeUtf8(char32_t character);
// Takes one character off the front of `text`. An invalid sequence (bad lead
// or continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short)
// is consumed up to the byte where it went wrong and gives nothing.
std::optional<char32_t> DecodeUtf8(std::string_view& text);
// Bytes of a UTF-8 sequence that starts with `lead` (0 when it cannot start
// one).
int Utf8Length(std::uint8_t lead);

// Screen text in code page 437 shown as UTF-8 (code 0 as a blank).
std::string Cp437ToUtf8(std::string_view text);

}  // namespace velkorin::terminal
