/*
 * Checks the mapping between code page 437 and Unicode in both directions, together with the UTF-8
 * encoder and decoder that carry it to and from a terminal.
 */
#include "platform/terminal/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace velkorin::terminal {
namespace {

TEST(Cp437Test, AllCodesGoThereAndBack) {
  std::set<char32_t> seen;
  for (int code = 0; code < 256; ++code) {
    char32_t c = Cp437ToUnicode(static_cast<std::uint8_t>(code));
    // Two codes sharing a character would leave the way back ambiguous.
    EXPECT_TRUE(seen.insert(c).second) << "code " << code << " not unique";
    EXPECT_EQ(UnicodeToCp437(c), code) << "code " << code;
    std::string utf8 = EncodeUtf8(c);
    // DecodeUtf8 moves the view past what it read, so an empty rest means the whole encoding was
    // used.
    std::string_view rest(utf8);
    EXPECT_EQ(DecodeUtf8(rest), c) << "code " << code;
    EXPECT_TRUE(rest.empty());
  }
}

TEST(Cp437Test, PcGlyphsAndCharacters) {
  struct Case {
    std::uint8_t code;
    const char* utf8;
  };
  const Case cases[] = {
      {0x00, " "}, {0x01, "☺"},      {0x02, "☻"}, {0x03, "♥"}, {0x07, "•"},
      {0x0D, "♪"}, {0x1F, "▼"},      {'A', "A"},  {0x7F, "⌂"}, {0x80, "Ç"},
      {0x9E, "₧"}, {0xB0, "░"},      {0xB3, "│"}, {0xBA, "║"}, {0xC4, "─"},
      {0xC9, "╔"}, {0xCD, "═"},      {0xDB, "█"}, {0xE1, "ß"}, {0xE6, "µ"},
      {0xFE, "■"}, {0xFF, "\u00a0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUtf8(std::string(1, static_cast<char>(c.code))), c.utf8)
        << int{c.code};
  }
  EXPECT_EQ(UnicodeToCp437(U'€'), std::nullopt);
  // Code 0xE1 is the German sharp s; the similar Greek beta must not be taken for it.
  EXPECT_EQ(UnicodeToCp437(U'β'), std::nullopt);
}

TEST(Cp437Test, Utf8DecodingRejectsBadForms) {
  // In turn: a lone continuation byte, two overlong forms, a surrogate, a value above U+10FFFF,
  // two cut sequences and an invalid lead byte.
  const char* bad[] = {"\x80",         "\xc0\xaf",         "\xe0\x80\xaf",
                       "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc3",
                       "\xe2\x96",     "\xf5\x80"};
  for (const char* bytes : bad) {
    std::string_view text(bytes);
    EXPECT_EQ(DecodeUtf8(text), std::nullopt) << bytes;
  }
  EXPECT_EQ(EncodeUtf8(0xD800), "");
  EXPECT_EQ(EncodeUtf8(0x1F600), "\xf0\x9f\x98\x80");
}

}  // namespace
}  // namespace velkorin::terminal
