/*
 * Checks how bytes typed at a terminal become PC keys, each a character code with a scan code.
 * Bytes enter a KeyDecoder through Feed with the time they arrived, and finished keys are taken
 * out with TakeKey. An Esc may be a key or the start of a longer sequence, so the decoder holds it
 * until more bytes, the passing of time through Tick, or End decides. The table of cases covers
 * what each sequence means, and the timing tests cover when a held Esc is given up. Times are made
 * up by the tests, so nothing here really waits.
 */
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkorin::terminal {
namespace {

using Keys = std::vector<pc::Key>;
using Time = KeyDecoder::Time;

// Empties the decoder's queue, oldest key first. Bytes still held as an unfinished sequence are
// not keys yet and do not show up, so callers that want them settled call End first.
Keys TakeAll(KeyDecoder& decoder) {
  Keys keys;
  while (std::optional<pc::Key> key = decoder.TakeKey()) keys.push_back(*key);
  return keys;
}

// All bytes at once, then the end of input.
Keys DecodeAtOnce(const std::string& bytes) {
  // All bytes carry the same time, so no wait can run out between them. End then settles what is
  // left: a lone Esc becomes a key, while a cut sequence such as "\x1b[1" gives nothing.
  KeyDecoder decoder;
  decoder.Feed(bytes, Time{0});
  decoder.End();
  return TakeAll(decoder);
}

// One byte at a time, 1 ms apart, the way a slow line delivers them.
Keys DecodeByteByByte(const std::string& bytes) {
  // The decoder has to keep its state across calls here, also in the middle of a UTF-8 character
  // or an escape sequence. Each Tick comes only 1 ms after the byte before it, so it must not give
  // up a sequence that is still arriving.
  KeyDecoder decoder;
  Time now{0};
  for (char c : bytes) {
    decoder.Feed(std::string(1, c), now);
    now += Time{1};
    decoder.Tick(now);
  }
  decoder.End();
  return TakeAll(decoder);
}

// One row of the table: the bytes typed and the keys they must give, in order. An empty list means
// that the bytes are swallowed. The name becomes part of the test's name, so it has to be unique
// and made of letters and digits.
struct KeyCase {
  const char* name;
  std::string bytes;
  Keys keys;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of KeyCase.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class KeyDecoderTest : public ::testing::TestWithParam<KeyCase> {};

// The same keys are expected both ways, so a result may not depend on how the input was split into
// reads.
TEST_P(KeyDecoderTest, DecodesAtOnceAndByteByByte) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(DecodeAtOnce(c.bytes), c.keys);
  EXPECT_EQ(DecodeByteByByte(c.bytes), c.keys);
}

constexpr pc::Key kEsc{27, 1};
constexpr pc::Key kEnter{13, 28};
// An extended key has character 0 and is told apart by its scan code. Ext(0) has neither: the
// table expects it for combinations such as Shift with Left, which are reported as a key instead
// of being dropped.
pc::Key Ext(std::uint8_t scan) { return pc::Key{0, scan}; }

// The number after the semicolon is 1 plus Shift 1, Alt 2 and Ctrl 4. In "\x1b[1;7D" it is 7, so 6
// = Alt + Ctrl; Alt wins and Left becomes 155. Unknown or broken input is dropped whole, and the
// 'a' after it shows that decoding goes on at the right byte. Literals such as "\x1b" "f" are
// split because a hex escape would otherwise take in the following hex digit. CR LF is one Enter,
// but two equal line ends are two.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoderTest,
    ::testing::Values(KeyCase{"Tab", "\t", {{9, 15}}},
                      KeyCase{"EnterCR", "\r", {kEnter}},
                      KeyCase{"EnterLF", "\n", {kEnter}},
                      KeyCase{"EnterCRLFIsOne", "\r\n", {kEnter}},
                      KeyCase{"TwoEntersLFLF", "\n\n", {kEnter, kEnter}},
                      KeyCase{"TwoEntersCRCR", "\r\r", {kEnter, kEnter}},
                      KeyCase{"BackspaceDel", "\x7f", {{8, 14}}},
                      KeyCase{"BackspaceBS", "\b", {{8, 14}}},
                      KeyCase{"EscAtEnd", "\x1b", {kEsc}},
                      KeyCase{"EscTwice", "\x1b\x1b", {kEsc, kEsc}},
                      // Esc and a key at once is that key with Alt; a
                      // lone Esc is Esc (the timing tests below).
                      KeyCase{"AltLetter",
                              "\x1b"
                              "f",
                              {Ext(33)}},
                      KeyCase{"AltShiftedLetter",
                              "\x1b"
                              "F",
                              {Ext(33)}},
                      KeyCase{"AltDigit",
                              "\x1b"
                              "1",
                              {Ext(120)}},
                      KeyCase{"AltEquals", "\x1b=", {Ext(131)}},
                      KeyCase{"AltEnter", "\x1b\r", {Ext(28)}},
                      KeyCase{"AltBackspace", "\x1b\x7f", {Ext(14)}},
                      KeyCase{"AltUmlaut", "\x1b\xc3\xa4", {Ext(0)}},
                      KeyCase{"AltBracketAlone", "\x1b[", {Ext(26)}},
                      KeyCase{"AltOAlone", "\x1bO", {Ext(24)}},
                      KeyCase{"EscThenAltLetter", "\x1b\x1bx", {kEsc, Ext(45)}},
                      KeyCase{"LinuxConsoleShiftTab", "\x1b\t", {Ext(15)}},
                      KeyCase{"ShiftTab", "\x1b[Z", {Ext(15)}},
                      KeyCase{"HomeCsiH", "\x1b[H", {Ext(71)}},
                      KeyCase{"HomeTilde1", "\x1b[1~", {Ext(71)}},
                      KeyCase{"HomeTilde7", "\x1b[7~", {Ext(71)}},
                      KeyCase{"HomeSs3", "\x1bOH", {Ext(71)}},
                      KeyCase{"EndCsiF", "\x1b[F", {Ext(79)}},
                      KeyCase{"EndTilde4", "\x1b[4~", {Ext(79)}},
                      KeyCase{"EndSs3", "\x1bOF", {Ext(79)}},
                      KeyCase{"Up", "\x1b[A", {Ext(72)}},
                      KeyCase{"Down", "\x1b[B", {Ext(80)}},
                      KeyCase{"Right", "\x1b[C", {Ext(77)}},
                      KeyCase{"Left", "\x1b[D", {Ext(75)}},
                      KeyCase{"LeftSs3", "\x1bOD", {Ext(75)}},
                      // Modifiers give the PC's own extended keys.
                      KeyCase{"CtrlLeft", "\x1b[1;5D", {Ext(115)}},
                      KeyCase{"CtrlRight", "\x1b[1;5C", {Ext(116)}},
                      KeyCase{"AltLeft", "\x1b[1;3D", {Ext(155)}},
                      KeyCase{"CtrlAltLeftIsAlt", "\x1b[1;7D", {Ext(155)}},
                      KeyCase{"ShiftLeft", "\x1b[1;2D", {Ext(0)}},
                      KeyCase{"CtrlHome", "\x1b[1;5H", {Ext(119)}},
                      KeyCase{"AltEnd", "\x1b[1;3F", {Ext(159)}},
                      KeyCase{"CtrlDel", "\x1b[3;5~", {Ext(147)}},
                      KeyCase{"AltIns", "\x1b[2;3~", {Ext(162)}},
                      KeyCase{"ShiftDel", "\x1b[3;2~", {Ext(0)}},
                      KeyCase{"CtrlEndSs3", "\x1bO5F", {Ext(117)}},
                      KeyCase{"ShiftF1", "\x1b[1;2P", {Ext(84)}},
                      KeyCase{"CtrlF5", "\x1b[15;5~", {Ext(98)}},
                      KeyCase{"AltF12", "\x1b[24;3~", {Ext(140)}},
                      KeyCase{"EscEscLeftIsAltLeft", "\x1b\x1b[D", {Ext(155)}},
                      KeyCase{"EscEscDelIsAltDel", "\x1b\x1b[3~", {Ext(163)}},
                      KeyCase{"RxvtShiftLeft", "\x1b[d", {Ext(0)}},
                      KeyCase{"RxvtCtrlLeft", "\x1bOd", {Ext(115)}},
                      KeyCase{"RxvtCtrlHome", "\x1b[7^", {Ext(119)}},
                      KeyCase{"RxvtShiftEnd", "\x1b[8$", {Ext(0)}},
                      KeyCase{"RxvtCtrlShiftDel", "\x1b[3@", {Ext(147)}},
                      KeyCase{"KeypadDigit", "\x1bOq", {{'1', 2}}},
                      KeyCase{"KeypadPoint", "\x1bOn", {{'.', 52}}},
                      KeyCase{"PageUp", "\x1b[5~", {Ext(73)}},
                      KeyCase{"PageDown", "\x1b[6~", {Ext(81)}},
                      KeyCase{"Insert", "\x1b[2~", {Ext(82)}},
                      KeyCase{"Delete", "\x1b[3~", {Ext(83)}},
                      KeyCase{"F1Ss3", "\x1bOP", {Ext(59)}},
                      KeyCase{"F4Ss3", "\x1bOS", {Ext(62)}},
                      KeyCase{"F1Tilde", "\x1b[11~", {Ext(59)}},
                      KeyCase{"F5", "\x1b[15~", {Ext(63)}},
                      KeyCase{"F6", "\x1b[17~", {Ext(64)}},
                      KeyCase{"F10", "\x1b[21~", {Ext(68)}},
                      KeyCase{"F1LinuxConsole", "\x1b[[A", {Ext(59)}},
                      KeyCase{"KeypadEnter", "\x1bOM", {kEnter}},
                      KeyCase{"Letters", "aZ", {{'a', 30}, {'Z', 44}}},
                      KeyCase{"DigitAndSpace", "1 ", {{'1', 2}, {' ', 57}}},
                      KeyCase{"Punctuation", "\\~", {{'\\', 43}, {'~', 41}}},
                      KeyCase{"CtrlA", "\x01", {{1, 30}}},
                      KeyCase{"Umlaut", "\xc3\xa4", {{0x84, 0}}},
                      KeyCase{"Bullet", "\xe2\x96\xa0", {{254, 0}}},
                      KeyCase{"BoxCorner", "\xe2\x95\x94", {{0xC9, 0}}},
                      KeyCase{"HouseGlyph", "\xe2\x8c\x82", {{0x7F, 0}}},
                      KeyCase{"NoCp437Code",
                              "\xe2\x82\xac"
                              "a",
                              {{'a', 30}}},  // euro
                      KeyCase{"FourByteNoCode",
                              "\xf0\x9f\x98\x80"
                              "a",
                              {{'a', 30}}},
                      KeyCase{"UnknownCsiDropped", "\x1b[99~a", {{'a', 30}}},
                      KeyCase{"PrivateCsiDropped",
                              "\x1b[?1;2c"
                              "a",
                              {{'a', 30}}},
                      KeyCase{"MouseReportDropped",
                              "\x1b[<0;12;5M"
                              "a",
                              {{'a', 30}}},
                      KeyCase{"FocusEventDropped",
                              "\x1b[I"
                              "a",
                              {{'a', 30}}},
                      KeyCase{"UnknownSs3Dropped",
                              "\x1bOz"
                              "a",
                              {{'a', 30}}},
                      KeyCase{"PasteMarksDropped",
                              "\x1b[200~ab\x1b[201~",
                              {{'a', 30}, {'b', 48}}},
                      KeyCase{"LongSequenceDropped",
                              "\x1b[" + std::string(100, '1') + "~a",
                              {{'a', 30}}},
                      KeyCase{"CsiCutByControl", "\x1b[1\r", {kEnter}},
                      KeyCase{"CsiCutAtEnd", "\x1b[1", {}},
                      KeyCase{"StrayContinuation",
                              "\x80\xbf"
                              "a",
                              {{'a', 30}}},
                      KeyCase{"BadLead",
                              "\xff\xc0\xc1"
                              "a",
                              {{'a', 30}}},
                      KeyCase{"Overlong",
                              "\xe0\x80\xaf"
                              "a",
                              {{'a', 30}}},
                      KeyCase{"Surrogate",
                              "\xed\xa0\x80"
                              "a",
                              {{'a', 30}}},
                      KeyCase{"CutUtf8",
                              "\xc3"
                              "a",
                              {{'a', 30}}},
                      KeyCase{"CutUtf8AtEnd", "\xe2\x96", {}},
                      KeyCase{"Mixed",
                              "a\x1b[3~\tb",
                              {{'a', 30}, Ext(83), {9, 15}, {'b', 48}}}),
    [](const ::testing::TestParamInfo<KeyCase>& info) {
      // GoogleTest would otherwise number the cases; with the name a single one can be picked by a
      // filter.
      return std::string(info.param.name);
    });

TEST(KeyDecoderTimingTest, LoneEscWaitsForTheRestThenCounts) {
  KeyDecoder decoder;
  decoder.Feed("\x1b", Time{1000});
  EXPECT_FALSE(decoder.HasKey());
  // The deadline tells the caller how long it may sleep before it has to call Tick. It counts from
  // the arrival of the Esc, not from zero.
  ASSERT_EQ(decoder.Deadline(), Time{1000} + KeyDecoder::kEscapeWait);
  // One millisecond early the Esc is still held; the next Tick, exactly at the deadline, releases
  // it and leaves no deadline behind.
  decoder.Tick(Time{1000} + KeyDecoder::kEscapeWait - Time{1});
  EXPECT_FALSE(decoder.HasKey());
  decoder.Tick(Time{1000} + KeyDecoder::kEscapeWait);
  EXPECT_EQ(TakeAll(decoder), (Keys{kEsc}));
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
}

TEST(KeyDecoderTimingTest, EscThenLateBracketIsEscAndText) {
  KeyDecoder decoder;
  decoder.Feed("\x1b", Time{0});
  // No Tick comes in between, so Feed itself has to notice that the wait is over. It must release
  // the Esc before it looks at the new bytes, or "[A" would complete the sequence for Up.
  decoder.Feed("[A", Time{500});
  decoder.End();
  EXPECT_EQ(TakeAll(decoder), (Keys{kEsc, {'[', 26}, {'A', 30}}));
}

TEST(KeyDecoderTimingTest, SplitSequenceInTimeIsOneKey) {
  KeyDecoder decoder;
  decoder.Feed("\x1b", Time{0});
  decoder.Feed("[", Time{30});
  decoder.Feed("3", Time{60});
  // The final byte completes Delete at once: the key can be taken without a Tick or End. The
  // pauses of 30 ms are short enough to keep the sequence together.
  decoder.Feed("~", Time{90});
  EXPECT_EQ(TakeAll(decoder), (Keys{Ext(83)}));
}

TEST(KeyDecoderTimingTest, EscThenLateLetterIsEscAndLetter) {
  KeyDecoder decoder;
  decoder.Feed("\x1b", Time{0});
  // Arriving exactly at the end of the wait is already too late to count as Alt with F; compare
  // AltLetter in the table, where both bytes come together.
  decoder.Feed("f", Time{0} + KeyDecoder::kEscapeWait);
  EXPECT_EQ(TakeAll(decoder), (Keys{kEsc, {'f', 33}}));
}

TEST(KeyDecoderCharsetTest, TypedBytesReadInTheTerminalsCharacterSet) {
  TypedCharacters latin1;
  latin1.utf8 = false;
  // The table is indexed by the typed byte less 0x80 and gives the code page 437 code: byte 0xE4
  // is index 100 and becomes 0x84. Byte 0xE5 gets no entry, so the case below expects it to be
  // dropped.
  latin1.high[0xE4 - 0x80] = 0x84;  // a umlaut
  struct Case {
    TypedCharacters characters;
    std::string bytes;
    Keys keys;
  } cases[] = {
      // UTF-8 bytes mean nothing to an ASCII terminal; ASCII still counts.
      {Charset::Ascii().typed(),
       "\xc3\xa4"
       "a",
       {{'a', 30}}},
      {Charset::Cp437().typed(), "\x84\xfe", {{0x84, 0}, {0xFE, 0}}},
      {latin1, "\xe4\xe5", {{0x84, 0}}},
      {latin1, "\x1b\xe4", {Ext(0)}},
  };
  // The set passed to the constructor decides how bytes from 0x80 up are read. Esc handling stays
  // the same, as the last case shows: Esc before a typed umlaut is still an Alt key, with no scan
  // code.
  for (const Case& c : cases) {
    KeyDecoder decoder(c.characters);
    decoder.Feed(c.bytes, Time{0});
    decoder.End();
    EXPECT_EQ(TakeAll(decoder), c.keys);
  }
}

TEST(KeyDecoderTimingTest, ClearForgetsKeysAndHeldBytes) {
  KeyDecoder decoder;
  decoder.Feed("ab\x1b[", Time{0});
  // Drops the two finished letters and also the started "\x1b[". Had the start been kept, "3~"
  // would complete it to Delete; instead both bytes arrive as ordinary characters.
  decoder.Clear();
  decoder.Feed("3~", Time{1});
  decoder.End();
  EXPECT_EQ(TakeAll(decoder), (Keys{{'3', 4}, {'~', 41}}));
}

}  // namespace
}  // namespace velkorin::terminal
