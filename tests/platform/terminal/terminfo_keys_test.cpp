// The keys the editor uses, as the terminfo entries of the terminals sysops
// use define them, each in keypad-transmit mode (as the entry gives it) and
// in normal mode, decoded at once and byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/key_decoder.h"
#include "tests/support/require_program.h"
#include "tests/support/terminfo.h"

namespace velkorin::terminal {
namespace {

using Keys = std::vector<pc::Key>;
using Time = KeyDecoder::Time;

Keys Decode(const std::string& bytes, bool byte_by_byte) {
  KeyDecoder decoder;
  Time now{0};
  if (byte_by_byte) {
    for (char c : bytes) {
      decoder.Feed(std::string(1, c), now);
      now += Time{1};
    }
  } else {
    decoder.Feed(bytes, now);
  }
  // A human's next key comes later than any sequence takes.
  decoder.Tick(now + KeyDecoder::kEscapeWait);
  Keys keys;
  while (std::optional<pc::Key> key = decoder.TakeKey()) keys.push_back(*key);
  return keys;
}

struct EditorKey {
  const char* capability;
  pc::Key key;
};
constexpr EditorKey kEditorKeys[] = {
    {"khome", {0, pc::kScanHome}},    {"kend", {0, pc::kScanEnd}},
    {"kcub1", {0, pc::kScanLeft}},    {"kcuf1", {0, pc::kScanRight}},
    {"kdch1", {0, pc::kScanDelete}},  {"kich1", {0, pc::kScanInsert}},
    {"kcbt", {0, pc::kScanShiftTab}}, {"kf1", {0, pc::kScanF1}},
    {"kbs", {8, pc::kScanBackspace}},
};

class TerminfoKeysTest : public ::testing::TestWithParam<const char*> {};

TEST_P(TerminfoKeysTest, EveryEditorKeyArrivesAsItself) {
  VELKORIN_REQUIRE_PROGRAM("infocmp");
  std::map<std::string, std::string> entry =
      testing::TerminfoStrings(GetParam());
  ASSERT_FALSE(entry.empty())
      << "no terminfo entry for " << GetParam() << " (package ncurses-term)";
  for (const EditorKey& wanted : kEditorKeys) {
    auto found = entry.find(wanted.capability);
    ASSERT_NE(found, entry.end()) << wanted.capability;
    for (const std::string& form :
         {found->second, testing::NormalModeForm(found->second)}) {
      for (bool byte_by_byte : {false, true}) {
        EXPECT_EQ(Decode(form, byte_by_byte), Keys{wanted.key})
            << GetParam() << " " << wanted.capability << " "
            << ::testing::PrintToString(form)
            << (byte_by_byte ? " byte by byte" : " at once");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SysopTerminals, TerminfoKeysTest,
                         ::testing::ValuesIn(testing::kSysopTerminals),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace velkorin::terminal
