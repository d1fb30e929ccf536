/*
 * Feeds literal DOS command lines, paths and batch text to the parsing functions and compares the
 * parts they hand back, with no interpreter, drive map or host file involved. The table tests
 * stream the input into every assertion, so a failure names its row. Expected strings keep their
 * blanks exactly, since the remainder of a split line is passed on untrimmed. Input that can't be
 * parsed shows up as an error text inside the result, or as std::nullopt where the result is
 * optional.
 */
#include <gtest/gtest.h>

#include "platform/dos/shell/batch_script.h"
#include "platform/dos/shell/command_parser.h"

namespace velkorin::dos {
namespace {

TEST(ParseRedirectionsTest, Table) {
  struct Case {
    const char* line;
    // What is left once each operator and its file name are cut out; the blanks around the cuts
    // stay. "SORT < IN.TXT > OUT.TXT" loses two pieces and leaves "SORT" with two blanks.
    const char* command;
    // The last target wins: "ECHO a > ONE > TWO" gives TWO, and ONE is dropped without an error.
    const char* output;
    bool append;
    const char* input;
    const char* error;
  } cases[] = {
      {"DIR NOVIRII.IND /B > KOBSRCH.TMP", "DIR NOVIRII.IND /B ", "KOBSRCH.TMP",
       false, "", ""},
      {"SCAN C:\\RA\\*.*>VELKORIN.TMP", "SCAN C:\\RA\\*.*", "VELKORIN.TMP",
       false, "", ""},
      {">OUT ECHO hi", " ECHO hi", "OUT", false, "", ""},
      {"ECHO hi >> LOG.TXT", "ECHO hi ", "LOG.TXT", true, "", ""},
      {"SORT < IN.TXT > OUT.TXT", "SORT  ", "OUT.TXT", false, "IN.TXT", ""},
      {"ECHO a > ONE > TWO", "ECHO a  ", "TWO", false, "", ""},
      {"REN A B > NUL", "REN A B ", "NUL", false, "", ""},
      {"DIR >", "", "", false, "", "Syntax error"},
      {"DIR > ", "", "", false, "", "Syntax error"},
      {"DIR >>> X", "", "", false, "", "Syntax error"},
      {"DIR > < X", "", "", false, "", "Syntax error"},
      {"TYPE X <", "", "", false, "", "Syntax error"},
      {"DIR | MORE", "", "", false, "", "Syntax error"},
      // Nothing in quotes redirects; a quote left open runs to the end.
      {"PKZIP A.BAK B -S\"a>b|c\" > Nul", "PKZIP A.BAK B -S\"a>b|c\" ", "Nul",
       false, "", ""},
      {"ECHO \"x\"\"<y\" > OUT", "ECHO \"x\"\"<y\" ", "OUT", false, "", ""},
      {"ECHO \"open > X", "ECHO \"open > X", "", false, "", ""},
  };
  for (const Case& c : cases) {
    RedirectedLine parsed = ParseRedirections(c.line);
    EXPECT_EQ(parsed.error, c.error) << c.line;
    // Rows that expect an error carry only placeholders in the other columns, so nothing more is
    // compared once an error is reported.
    if (!parsed.error.empty()) continue;
    EXPECT_EQ(parsed.command, c.command) << c.line;
    EXPECT_EQ(parsed.output_file, c.output) << c.line;
    EXPECT_EQ(parsed.append, c.append) << c.line;
    EXPECT_EQ(parsed.input_file, c.input) << c.line;
  }
}

// Quotes group text inside an argument and needn't surround it: a"b c"d is one argument, "ab cd".
// Within quotes a doubled quote stands for one, so the three at the end of -S"say ""hi""" are a
// literal quote and then the closing one. A bare pair of quotes still yields one empty argument.
TEST(SplitArgumentsTest, QuotesHoldBlanksAndAreTakenOut) {
  struct Case {
    const char* text;
    std::vector<std::string> arguments;
  } cases[] = {
      {"  A  B\tC ", {"A", "B", "C"}},
      {"-S\"two words\" X", {"-Stwo words", "X"}},
      {"-S\"  lead\"", {"-S  lead"}},
      {"-S\"say \"\"hi\"\"\"", {"-Ssay \"hi\""}},
      {"\"\"", {""}},
      {"-S\"open end", {"-Sopen end"}},
      {"a\"b c\"d e", {"ab cd", "e"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitArguments(c.text), c.arguments) << c.text;
  }
}

// The base name alone decides: drive, directory and extension are ignored, so NUL.TXT and C:\NUL
// match, but NUL2.TXT does not because the whole base name is compared.
TEST(IsNullDeviceTest, AnyCaseAnyPlace) {
  for (const char* name :
       {"NUL", "nul", "Nul", "NUL.TXT", "C:\\NUL", "C:NUL"}) {
    EXPECT_TRUE(IsNullDevice(name)) << name;
  }
  for (const char* name : {"NULL", "NU", "ANUL", "NUL2.TXT"}) {
    EXPECT_FALSE(IsNullDevice(name)) << name;
  }
}

TEST(SplitCommandWordTest, InternalNamesEndAtDelimiters) {
  // REN and RENAME are both listed, so "RENAME A B" must not be taken for REN followed by "AME A
  // B".
  const std::vector<std::string> internal = {"CD", "DIR", "ECHO", "REN",
                                             "RENAME"};
  struct Case {
    const char* text;
    const char* name;
    // Starts with the delimiter that ended the name: "CD\RA" leaves "\RA" and "ECHO." leaves ".".
    // A word that is no internal command runs on to the next blank, so CDROM.EXE and a full path
    // stay whole.
    const char* rest;
  } cases[] = {
      {"CD\\RA", "CD", "\\RA"},
      {"cd..", "cd", ".."},
      {"  CD \\RA", "CD", " \\RA"},
      {"ECHO.", "ECHO", "."},
      {"ECHO hi there", "ECHO", " hi there"},
      {"DIR/B", "DIR", "/B"},
      {"RENAME A B", "RENAME", " A B"},
      {"CDROM.EXE /X", "CDROM.EXE", " /X"},
      {"C:\\SCAN\\SCAN.EXE C:\\RA\\*.*", "C:\\SCAN\\SCAN.EXE", " C:\\RA\\*.*"},
      {"CLAMSCAN --no-summary", "CLAMSCAN", " --no-summary"},
  };
  for (const Case& c : cases) {
    CommandWord word = SplitCommandWord(c.text, internal);
    EXPECT_EQ(word.name, c.name) << c.text;
    EXPECT_EQ(word.rest, c.rest) << c.text;
  }
}

// Blanks around the drive are tolerated and the letter comes back in upper case; anything more,
// such as the backslash in "C:\", makes it an ordinary command.
TEST(DriveChangeTest, OnlyALetterAndAColon) {
  EXPECT_EQ(DriveChange("d:"), 'D');
  EXPECT_EQ(DriveChange(" C: "), 'C');
  EXPECT_EQ(DriveChange("C:\\"), std::nullopt);
  EXPECT_EQ(DriveChange("1:"), std::nullopt);
  EXPECT_EQ(DriveChange("CD:"), std::nullopt);
}

TEST(SplitPathTest, Table) {
  struct Case {
    const char* path;
    // Keeps its trailing backslash only for a root: "C:\X" gives "C:\", because "C:" alone means
    // the current directory of that drive, as in "C:X".
    const char* directory;
    const char* name;
  } cases[] = {
      {"C:\\RA\\*.BAK", "C:\\RA", "*.BAK"},
      {"C:\\X", "C:\\", "X"},
      {"C:X", "C:", "X"},
      {"\\X", "\\", "X"},
      {"RA\\MSGS\\MSGINFO.BBS", "RA\\MSGS", "MSGINFO.BBS"},
      {"X", "", "X"},
      {"D:/BACKUP/03-01-RA.BAK", "D:/BACKUP", "03-01-RA.BAK"},
  };
  for (const Case& c : cases) {
    PathParts parts = SplitPath(c.path);
    EXPECT_EQ(parts.directory, c.directory) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
  }
}

// Reverses SplitPath for these forms. After "C:" no backslash may be added, since that would turn
// a name relative to the drive's current directory into one in the root.
TEST(JoinPathTest, OneSeparatorBetween) {
  EXPECT_EQ(JoinPath("C:\\RA", "X"), "C:\\RA\\X");
  EXPECT_EQ(JoinPath("C:\\", "X"), "C:\\X");
  EXPECT_EQ(JoinPath("C:", "X"), "C:X");
  EXPECT_EQ(JoinPath("", "X"), "X");
}

TEST(ParseIfTest, Table) {
  using Kind = IfCommand::Kind;
  struct Case {
    const char* rest;
    Kind kind;
    bool negated;
    // Stays 0 in the rows that don't test ERRORLEVEL.
    int level;
    const char* operand;
    const char* command;
  } cases[] = {
      {" NOT ERRORLEVEL 1 GOTO NoVirii", Kind::kErrorlevel, true, 1, "",
       "GOTO NoVirii"},
      {" errorlevel 255 echo bad", Kind::kErrorlevel, false, 255, "",
       "echo bad"},
      {" EXIST NOVIRII.IND DEL NOVIRII.IND", Kind::kExist, false, 0,
       "NOVIRII.IND", "DEL NOVIRII.IND"},
      {" NOT EXIST C:\\RA\\*.* ECHO none", Kind::kExist, true, 0, "C:\\RA\\*.*",
       "ECHO none"},
      {" A==A ECHO same", Kind::kEquals, false, 0, "A", "ECHO same"},
  };
  for (const Case& c : cases) {
    IfCommand parsed = ParseIf(c.rest);
    EXPECT_EQ(parsed.error, "") << c.rest;
    EXPECT_EQ(parsed.kind, c.kind) << c.rest;
    EXPECT_EQ(parsed.negated, c.negated) << c.rest;
    EXPECT_EQ(parsed.level, c.level) << c.rest;
    EXPECT_EQ(parsed.operand, c.operand) << c.rest;
    EXPECT_EQ(parsed.command, c.command) << c.rest;
  }
  // Each line lacks a piece or has a malformed one: no number, no command, no file name, nothing
  // after NOT, a number that starts with a letter, or no text at all.
  for (const char* bad : {" ERRORLEVEL GOTO X", " ERRORLEVEL 1", " EXIST",
                          " NOT", " ERRORLEVEL x1 GOTO X", ""}) {
    EXPECT_EQ(ParseIf(bad).error, "Syntax error") << bad;
  }
}

TEST(BatchScriptTest, LinesLabelsAndParameters) {
  BatchScript script(
      "@ECHO OFF\r\nSCAN %1\\*.* > VELKORIN.TMP\r\n"
      "IF NOT ERRORLEVEL 1 GOTO NoVirii\r\nGOTO EndBatch\r\n\r\n"
      ":NoVirii\r\nREN VELKORIN.TMP NOVIRII.IND\r\n\r\n:EndBatch\r\n"
      "\x1a:AfterEof\r\n");
  ASSERT_EQ(script.lines().size(), 9u);
  EXPECT_EQ(script.lines()[4], "");
  EXPECT_EQ(script.FindLabel("novirii"), 6u);
  // The label is on the last line, 8, so the result equals the line count. It is a valid jump to
  // the end of the script, distinct from std::nullopt for a label that isn't there.
  EXPECT_EQ(script.FindLabel(":EndBatch"), 9u);
  EXPECT_EQ(script.FindLabel("ENDBATCHX"), 9u);  // eight characters count
  EXPECT_EQ(script.FindLabel("AfterEof"), std::nullopt);
  // Element 0 of the vector is %0, so %1 takes the second element.
  EXPECT_EQ(SubstituteParameters(script.lines()[1], {"$SCAN$", "C:\\RA"}),
            "SCAN C:\\RA\\*.* > VELKORIN.TMP");
  // %2 has no value and vanishes, leaving the blanks on both sides of it; %% becomes one percent
  // sign.
  EXPECT_EQ(SubstituteParameters("%0 %2 100%%", {"T"}), "T  100%");
}

}  // namespace
}  // namespace velkorin::dos
