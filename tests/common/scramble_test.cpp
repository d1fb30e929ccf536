#include "common/scramble.h"

#include <gtest/gtest.h>

#include "platform/failure/failure.h"

namespace velkorin {
namespace {

struct ShiftCase {
  const char* key_line;
  int editor;
  float backup;
};

// Ten characters are the normal form; other lengths make the two programs
// read different characters.
TEST(ScrambleShiftTest, EachProgramReadsItsOwnCharacters) {
  const ShiftCase cases[] = {
      {"ABCDEFGH07", 7, 7.0f},  // the normal form
      {"ABCDEFGH42", 42, 42.0f},
      {"ABCDEFGH5X", 5, 5.0f},  // reading stops at the letter
      {"ABCDEFGHX5", 0, 0.0f},  // a letter before the digit gives 0
      {"ABCDEFGH-3", -3, -3.0f},
      {"ABCDEFGH.5", 0, 0.5f},      // half to even for the editor
      {"ABCDEFGH.7", 1, 0.7f},      // rounded, not cut to 0
      {"ABCDEFGH-.7", 1, 0.0f},     // eleven: ".7" for the editor, "-." 0
      {"VELKOR00171", 71, 17.0f},   // eleven characters
      {"VELKOR0017X", 7, 17.0f},    // the editor stops at the letter
      {"ABCDEFGH1234", 34, 12.0f},  // twelve characters
      {"ABC12", 12, 0.0f},          // five: the backup run reads nothing
      {"ABCDEFGH9", 0, 9.0f},       // nine: only the 9th for the backup run
      {"", 0, 0.0f},
      {"7", 7, 0.0f},
      {"ABCDEFGH 8", 8, 8.0f},  // a leading blank is skipped
  };
  for (const ShiftCase& c : cases) {
    SCOPED_TRACE(c.key_line);
    EXPECT_EQ(EditorScrambleShift(c.key_line), c.editor);
    EXPECT_EQ(BackupScrambleShift(c.key_line), c.backup);
  }
}

TEST(ScrambleTest, RoundTripsWithTheSameShift) {
  const std::string texts[] = {"secret", "MiXeD Case 123", std::string(1, '\0'),
                               "\x80\xfe"};
  for (int shift : {0, 1, 7, 42, 99}) {
    for (const std::string& text : texts) {
      if (shift > 1 && text == "\x80\xfe") continue;  // would pass 255
      std::string scrambled = ScramblePassword(text, shift);
      ASSERT_EQ(scrambled.size(), text.size());
      if (shift == 0) {
        EXPECT_EQ(scrambled, text);
      }
      EXPECT_EQ(UnscramblePassword(scrambled, shift), text);
      EXPECT_EQ(UnscramblePassword(scrambled, static_cast<float>(shift)), text);
    }
  }
}

// The direction and size of the shift, against bytes written out by hand.
TEST(ScrambleTest, ScramblingMovesEveryCodeUpByTheShift) {
  EXPECT_EQ(ScramblePassword("Tr0ub4dor", 42), "~\x9cZ\x9f\x8c^\x8e\x99\x9c");
  EXPECT_EQ(ScramblePassword("Az", -1), "@y");
  EXPECT_EQ(UnscramblePassword("dvt\x83v\x85", 17), "Secret");
  // 0.7 off every code: 65 - 0.7 = 64.3 gives 64, 123 - 0.7 gives 122.
  EXPECT_EQ(UnscramblePassword("A{", 0.7f), "@z");
}

TEST(ScrambleTest, EditorScrambleIsUndoneByTheBackupRun) {
  const std::string key_line = "1234567842";
  std::string stored =
      ScramblePassword("Tr0ub4dor", EditorScrambleShift(key_line));
  EXPECT_EQ(UnscramblePassword(stored, BackupScrambleShift(key_line)),
            "Tr0ub4dor");
}

TEST(ScrambleTest, HalfShiftTurnsOddCodesDownOnly) {
  // 'A' is 65 (odd) and 'B' 66 (even): 64.5 rounds to 64, 65.5 to 66.
  EXPECT_EQ(UnscramblePassword("AB", 0.5f), "@B");
}

TEST(ScrambleTest, FailuresAreIllegalFunctionCall) {
  auto number = [](auto&& call) {
    try {
      call();
    } catch (const Failure& f) {
      return f.number();
    }
    return 0;
  };
  EXPECT_EQ(number([] { ScramblePassword("", 5); }), ErrIllegalFunctionCall);
  EXPECT_EQ(number([] { UnscramblePassword("", 5); }), ErrIllegalFunctionCall);
  EXPECT_EQ(number([] { UnscramblePassword("", 5.0f); }),
            ErrIllegalFunctionCall);
  EXPECT_EQ(number([] { ScramblePassword("a\xfa", 6); }),
            ErrIllegalFunctionCall);  // 250 + 6 passes 255
  EXPECT_EQ(number([] { ScramblePassword("\x02", -3); }),
            ErrIllegalFunctionCall);  // below 0
  EXPECT_EQ(number([] { UnscramblePassword("\x05", 7); }),
            ErrIllegalFunctionCall);  // stored code smaller than the shift
}

}  // namespace
}  // namespace velkorin
