/*
 * Checks how PC character codes are turned into bytes for ASCII, code page 437 and UTF-8
 * terminals, and which typed bytes each set accepts.
 */
#include "platform/terminal/charset.h"

#include <gtest/gtest.h>

#include <string>

namespace velkorin::terminal {
namespace {

TEST(CharsetTest, AsciiStandInsNeverLeaveAscii) {
  Charset ascii = Charset::Ascii();
  for (int code = 0; code < 256; ++code) {
    std::string_view shown = ascii.Shown(static_cast<std::uint8_t>(code));
    ASSERT_EQ(shown.size(), 1u) << code;
    EXPECT_GE(shown[0], 0x20) << code;
    EXPECT_LT(shown[0], 0x7F) << code;
  }
  // The bullet, box lines (single and double), accented letters, code 0.
  using std::literals::operator""sv;
  // The sv suffix takes the length from the literal, so the zero byte is part of the text and
  // shows as a blank; a plain C string would end there.
  EXPECT_EQ(ascii.Text("\xfe \xc9\xcd\xbb\xba\xb3\xc4\xc5 \x8e\x81\x82 \0"
                       "A"sv),
            "# +-+||-+ Aue  A");
}

TEST(CharsetTest, Cp437KeepsItsBytesButNotTheControls) {
  Charset cp437 = Charset::Cp437();
  EXPECT_EQ(cp437.Text("\xfe\xc9\x8e"), "\xfe\xc9\x8e");
  EXPECT_EQ(cp437.Text("\x01\x1b\x07\x7f"), "o<o^");  // never a control byte
  // The table starts at byte 0x80, so 0xFE sits at index 126.
  EXPECT_EQ(cp437.typed().high[0xFE - 0x80], 0xFE);
}

TEST(CharsetTest, Utf8ShowsTheGlyphs) {
  Charset utf8 = Charset::Utf8();
  EXPECT_EQ(utf8.Text("\xfe\xc9\x01"), "\u25a0\u2554\u263a");
  EXPECT_TRUE(utf8.typed().utf8);
}

}  // namespace
}  // namespace velkorin::terminal
