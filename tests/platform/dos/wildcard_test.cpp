/*
 * Runs the wildcard functions over tables of names and compares each answer with the one DOS
 * gives: matching, renaming by pattern, cutting a typed name to eight and three, and telling a
 * valid short name. A test walks its own table and makes one call per row, so rows share no state
 * and may stand in any order. The checks are EXPECT and print the row's input, so a wrong row is
 * named and the rest still run.
 */
#include "platform/dos/wildcard.h"

#include <gtest/gtest.h>

namespace velkorin::dos {
namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(MatchesWildcard, FollowsDos) {
  const MatchCase cases[] = {
      {"*.*", "CONFIG.RA", true},
      {"*.*", "README", true},
      {"*.BAK", "03-14-RA.BAK", true},
      {"*.bak", "03-14-ra.Bak", true},
      {"03-?\?-RA.BAK", "03-14-RA.BAK", true},
      {"03-?\?-RA.BAK", "04-14-RA.BAK", false},
      {"03-?\?-RA.BAK", "03-1-RA.BAK", false},
      // "?" also matches nothing at the end of a part.
      {"MSG?????.BBS", "MSGHDR.BBS", true},
      {"MSG?.BBS", "MSGHDR.BBS", false},
      {"*.R?", "CONFIG.RA", true},
      {"*.R?", "X.R", true},
      {"*.RA", "X.RAX", false},
      {"USERS.*", "USERS.BBS", true},
      {"USERS.*", "USERS", true},
      // Without a dot the pattern's extension is empty.
      {"*", "README", true},
      {"*", "CONFIG.RA", false},
      {"*.", "README", true},
      {"FOO", "FOO", true},
      {"FOO", "FOO.TXT", false},
      // What follows a "*" in its part does not count.
      {"A*Z.TXT", "ABC.TXT", true},
      {"????????.???", "ABCDEFGH.IJK", true},
      {"?.?", "AB.C", false},
      {"*.*", "VELKORIN-NIGHTLY.LOG", false},
      {"*.BAK", "BAK", false},
      // Code page 437 letters (128 and up) are bytes like any other.
      {"*.TXT", "M\x9aLL.TXT", true},
      {"M?LL.TXT", "M\x9aLL.TXT", true},
      {"M\x9aLL.*", "m\x9all.txt", true},
      {"M\x9aLL.TXT", "M\x81LL.TXT", false},
      {"\x80*.\xff", "\x80X.\xff", true},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches)
        << c.pattern << " against " << c.name;
  }
}

struct RenameCase {
  const char* old_name;
  const char* pattern;
  const char* result;
};

TEST(ApplyRenamePattern, FollowsDos) {
  // A pattern letter replaces the old one in its place, "?" keeps it and "*" keeps the rest of the
  // part. "A?B.?X" on CONFIG.RA keeps the O and the R, giving AOB.RX. "X*" has no extension, so
  // FILE.TXT becomes XILE.
  const RenameCase cases[] = {
      {"03-14-RA.BAK", "TMP??.DAT", "TMP14.DAT"},
      {"TMP14.DAT", "03-?\?-RA.BAK", "03-14-RA.BAK"},
      {"CONFIG.RA", "*.BAK", "CONFIG.BAK"},
      {"CONFIG.RA", "*.*", "CONFIG.RA"},
      {"CONFIG.RA", "NEW.*", "NEW.RA"},
      {"CONFIG.RA", "A?B.?X", "AOB.RX"},
      // A "?" past the end of the old part takes nothing.
      {"AB.C", "????????.???", "AB.C"},
      {"README", "*.TXT", "README.TXT"},
      {"FILE.TXT", "X*", "XILE"},
      {"FILE.TXT", "PLAIN.DOC", "PLAIN.DOC"},
      {"M\x9aLL.TXT", "*.BAK", "M\x9aLL.BAK"},
      {"M\x9aLL.TXT", "?\x81*.*", "M\x81LL.TXT"},
  };
  for (const RenameCase& c : cases) {
    EXPECT_EQ(ApplyRenamePattern(c.old_name, c.pattern), c.result)
        << c.old_name << " with " << c.pattern;
  }
}

TEST(ParsedDosName, ReadsANameAsDosDoes) {
  // Lengths count bytes: the nine of "M\x9aLLEIMER" lose the last one. A name with nothing before
  // its dot gets "*" there, except "." and "..".
  const std::pair<const char*, const char*> cases[] = {
      {"NOEXT.", "NOEXT"},
      {"ABCDEFGHX.IJK", "ABCDEFGH.IJK"},
      {"ABCDEFGH.IJKL", "ABCDEFGH.IJK"},
      {"velkorin-nightly.log", "velkorin.log"},
      {".BAK", "*.BAK"},
      {"*.BAK", "*.BAK"},
      {"A.B.C", "A.B"},
      {"config.ra", "config.ra"},
      {"M\x9aLLEIMER.TXT", "M\x9aLLEIME.TXT"},
      {".", "."},
      {"..", ".."},
      {"", ""},
  };
  for (const auto& [name, parsed] : cases) {
    EXPECT_EQ(ParsedDosName(name), parsed) << '"' << name << '"';
  }
}

TEST(IsValidShortName, AcceptsOnlyDosNames) {
  // Stricter than parsing: "FOO." and "A.B.C" are refused here, though ParsedDosName cuts such
  // names to a usable form.
  const std::pair<const char*, bool> cases[] = {
      {"CONFIG.RA", true},
      {"config.ra", true},
      {"03-14-RA.BAK", true},
      {"README", true},
      {"~$X!.{}", true},
      {"ABCDEFGH.IJK", true},
      {"ABCDEFGHI", false},
      {"A.BCDE", false},
      {"velkorin-nightly.log", false},
      {".profile", false},
      {".", false},
      {"..", false},
      {"", false},
      {"A B.TXT", false},
      {"A+B", false},
      {"FOO.", false},
      {"A.B.C", false},
      {"*.BAK", false},
      {"A\tB", false},
      {"M\x9aLL.TXT", true},
      {"\x80\xff.\xe1", true},
  };
  for (const auto& [name, valid] : cases) {
    EXPECT_EQ(IsValidShortName(name), valid) << '"' << name << '"';
  }
}

}  // namespace
}  // namespace velkorin::dos
