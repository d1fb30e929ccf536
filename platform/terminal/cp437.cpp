/*
 * Translates single characters between code page 437 and Unicode, and between Unicode and UTF-8.
 * Codes turn into characters through two tables, with plain ASCII passing through unchanged. The
 * way back is a binary search in a table built from the forward function, so both directions
 * follow the same data. Whole screen text goes code by code through the glyph form, then the UTF-8
 * encoder, while decoding works on the caller's view and shortens it as it reads.
 */
#include "platform/terminal/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace velkorin::terminal {
namespace {

// Indexed by the code itself. Entry 0 stays U+0000 so that the code can be found again on the way
// back; turning it into a blank is left to Cp437Glyph.
constexpr std::array<char16_t, 32> kLow = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Indexed by code minus 0x80, sixteen codes to each labelled pair of rows: 0x82 is entry 2,
// U+00E9.
constexpr std::array<char16_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// (character, code) sorted by character, for the way back.
using ReverseTable = std::array<std::pair<char32_t, std::uint8_t>, 256>;

ReverseTable MakeReverseTable() {
  ReverseTable table{};
  for (int code = 0; code < 256; ++code) {
    table[code] = {Cp437ToUnicode(static_cast<std::uint8_t>(code)),
                   static_cast<std::uint8_t>(code)};
  }
  // Pairs compare by character first, which is the order the binary search in UnicodeToCp437
  // relies on.
  std::sort(table.begin(), table.end());
  return table;
}

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t code) {
  if (code < 0x20) return kLow[code];
  // Must come before the ASCII test below, which would otherwise return 0x7F as a control
  // character.
  if (code == 0x7F) return 0x2302;
  if (code < 0x80) return code;
  return kHigh[code - 0x80];
}

std::optional<std::uint8_t> UnicodeToCp437(char32_t character) {
  // Built on the first call and kept from then on; the language makes this initialisation happen
  // once even with several threads.
  static const ReverseTable table = MakeReverseTable();
  auto it = std::lower_bound(
      table.begin(), table.end(), character,
      [](const auto& entry, char32_t c) { return entry.first < c; });
  // The search stops at the first entry not below the character, so a missing one lands on a
  // neighbour: U+20AC stops at U+2190 and gives nothing.
  if (it == table.end() || it->first != character) return std::nullopt;
  return it->second;
}

char32_t Cp437Glyph(std::uint8_t code) {
  return code == 0 ? U' ' : Cp437ToUnicode(code);
}

std::string EncodeUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    if (c >= 0xD800 && c <= 0xDFFF) return out;
    // Three bytes carry 4, 6 and 6 bits: U+2022 becomes E2 80 A2.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c <= 0x10FFFF) {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

int Utf8Length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 could begin only overlong forms, and F5 upwards only values beyond U+10FFFF, so both
  // ranges give 0, as do continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::optional<char32_t> DecodeUtf8(std::string_view& text) {
  if (text.empty()) return std::nullopt;
  auto lead = static_cast<std::uint8_t>(text[0]);
  int length = Utf8Length(lead);
  if (length == 0) {
    text.remove_prefix(1);
    return std::nullopt;
  }
  if (length == 1) {
    text.remove_prefix(1);
    return lead;
  }
  // Keeps the payload bits of the lead byte: five for length 2, four for length 3, three for
  // length 4.
  char32_t c = lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if (i >= static_cast<int>(text.size()) ||
        (static_cast<std::uint8_t>(text[i]) & 0xC0) != 0x80) {
      // The offending byte stays in the text, as it may begin a character of its own: E2 41 drops
      // E2 and leaves "A". At least one byte goes, so a caller's loop moves on.
      text.remove_prefix(i);
      return std::nullopt;
    }
    c = (c << 6) | (static_cast<std::uint8_t>(text[i]) & 0x3F);
  }
  text.remove_prefix(length);
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // The table gives the smallest value that needs each length, so E0 80 80, which decodes to 0, is
  // refused as overlong.
  if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    return std::nullopt;
  }
  return c;
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    out += EncodeUtf8(Cp437Glyph(static_cast<std::uint8_t>(c)));
  return out;
}

}  // namespace velkorin::terminal
