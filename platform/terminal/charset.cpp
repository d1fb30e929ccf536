#include "platform/terminal/charset.h"

#include <langinfo.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>

#include "platform/terminal/cp437.h"

namespace velkorin::terminal {
namespace {

// Stand-ins for codes 0 to 31 (the PC's glyphs: faces, suits, arrows).
constexpr std::string_view kLowStandIns = " oo****o#o#oo***><|!PS-|^v><L-^v";
// Stand-ins for codes 128 to 255: letters without their accents, shades and
// blocks as "#", box lines as "+", "-" and "|", the bullet (254) as "#".
constexpr std::string_view kHighStandIns =
    "CueaaaaceeeiiiAA"    // 80
    "EaAooouuyOUcLYPf"    // 90
    "aiounNao?--\?\?!<>"  // A0
    "###|++++++|+++++"    // B0
    "++++-++++++++-++"    // C0
    "+++++++++++#####"    // D0
    "aBGpSsutFTOd8fen"    // E0
    "=+><||/~o..Vn2# ";   // F0
static_assert(kLowStandIns.size() == 32 && kHighStandIns.size() == 128);

}  // namespace

char AsciiStandIn(std::uint8_t code) {
  if (code < 0x20) return kLowStandIns[code];
  if (code == 0x7F) return '^';
  if (code < 0x80) return static_cast<char>(code);
  return kHighStandIns[code - 0x80];
}

Charset Charset::Utf8() {
  Charset charset;
  for (int code = 0; code < 256; ++code) {
    charset.shown_[code] =
        EncodeUtf8(Cp437Glyph(static_cast<std::uint8_t>(code)));
  }
  return charset;
}

Charset Charset::Ascii() {
  Charset charset;
  charset.typed_.utf8 = false;
  for (int code = 0; code < 256; ++code) {
    charset.shown_[code] =
        std::string(1, AsciiStandIn(static_cast<std::uint8_t>(code)));
  }
  return charset;
}

Charset Charset::Cp437() {
  Charset charset = Ascii();
  for (int code = 0x80; code < 256; ++code) {
    charset.shown_[code] = std::string(1, static_cast<char>(code));
    charset.typed_.high[code - 0x80] = static_cast<std::uint8_t>(code);
  }
  return charset;
}

Charset Charset::OfCurrentLocale() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0) {
    return Utf8();
  }
  Charset charset = Ascii();
  // What the codeset has of code page 437, both ways. wchar_t holds Unicode
  // in the C library we build on.
  for (int code = 0; code < 256; ++code) {
    char32_t glyph = Cp437Glyph(static_cast<std::uint8_t>(code));
    if (glyph < 0x80) continue;
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    std::size_t length =
        std::wcrtomb(bytes, static_cast<wchar_t>(glyph), &state);
    if (length == static_cast<std::size_t>(-1) || length == 0) continue;
    charset.shown_[code].assign(bytes, length);
  }
  for (int byte = 0x80; byte < 256; ++byte) {
    char in = static_cast<char>(byte);
    wchar_t character = 0;
    std::mbstate_t state{};
    if (std::mbrtowc(&character, &in, 1, &state) != 1) continue;
    std::optional<std::uint8_t> code =
        UnicodeToCp437(static_cast<char32_t>(character));
    if (code && *code >= 0x20) charset.typed_.high[byte - 0x80] = *code;
  }
  return charset;
}

std::string Charset::Text(std::string_view cp437) const {
  std::string text;
  for (char c : cp437) text += shown_[static_cast<std::uint8_t>(c)];
  return text;
}

}  // namespace velkorin::terminal
