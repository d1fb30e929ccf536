// velkconf in a real terminal: tmux runs it in an 80x25 pane, keys are sent
// as a user types them, the pane is read back with its colours, and the
// program's raw output is kept to see the cursor shapes it asks for. In a
// smaller pane it asks for room before it shows anything of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/configuration.h"
#include "common/scramble.h"
#include "tests/e2e/board_fixture.h"
#include "tests/e2e/tmux_pane.h"
#include "tests/support/require_program.h"

namespace velkorin::e2e {
namespace {

// Drives the editor through the fixture's Pane against files on a temporary Board, then checks
// three things: what the pane shows, what the raw log holds and what the configuration file says
// afterwards. The program runs on its own time, so keys are followed by a wait for a text, a
// cursor position or the pane's death before results are read; without the wait a check could see
// the screen as it was before the key. The small helpers turn captured text into rows and raw
// bytes into cursor states. The saved file is read once the pane is dead, when nothing can still
// be writing to it.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // With <= the piece after the last newline counts too: "a\n" gives "a" and "", and an empty text
  // gives one empty line. Callers therefore ask for at least 25 rows, not exactly 25.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string Trimmed(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The cursor shape last asked for with DECSCUSR: block (0 to 2), underline
// (3, 4), or none yet.
enum CursorShape { kNone, kBlock, kUnderline, kOther };
CursorShape LastCursorShape(const std::string& raw) {
  std::size_t at = raw.rfind(" q");
  while (at != std::string::npos) {
    // The sequence is ESC [ n blank q, and at is the blank's index. In "\x1b[4 q" at is 3, the
    // digit is at 2 and ESC at 0. An ordinary " q" in the program's text fails this test and the
    // search goes on backwards.
    if (at >= 3 && raw.compare(at - 3, 2, "\x1b[") == 0) {
      char n = raw[at - 1];
      if (n >= '0' && n <= '2') return kBlock;
      if (n == '3' || n == '4') return kUnderline;
      return kOther;
    }
    // At index 0 the step must end here: at - 1 would wrap round to npos, rfind would start from
    // the end again and the loop would never finish.
    at = at == 0 ? std::string::npos : raw.rfind(" q", at - 1);
  }
  return kNone;
}

// At its end the program shows the cursor again and leaves nothing hidden.
void ExpectTerminalGivenBack(const std::string& raw) {
  // Both searches run from the end, as only the last hide and the last show decide the final
  // state. A cursor never hidden needs its own test below, because no position is greater than
  // npos.
  std::size_t hidden = raw.rfind("\x1b[?25l");
  std::size_t shown = raw.rfind("\x1b[?25h");
  ASSERT_NE(shown, std::string::npos);
  EXPECT_TRUE(hidden == std::string::npos || shown > hidden);
}

class VelkconfTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override { VELKORIN_REQUIRE_PROGRAM("tmux"); }
  // Sets raw_log_ before the start, so Raw() reads the same file the pane writes; call this before
  // Raw(). The environment text goes behind the drive mapping, which makes C: the board's root
  // directory.
  void StartEditor(const std::string& environment = "", int columns = 80,
                   int rows = 25) {
    raw_log_ = board_.scratch() + "/raw.log";
    pane_.Start(board_.root(),
                "VELKORIN_DRIVES=C=" + board_.root() + " " + environment,
                raw_log_, "velkconf", columns, rows);
  }
  std::string Raw() const { return ReadWhole(raw_log_); }

  Board board_;
  // Declared after board_ and so destroyed before it: the pane goes while the board it was started
  // on still exists.
  Pane pane_;
  std::string raw_log_;
};

TEST_F(VelkconfTerminalTest, EditsAndSavesTheForm) {
  Configuration config = board_.Config();
  config.RaPath = "c:\\ra";
  config.ArchiveFormat = "ARJ";
  board_.WriteConfig(config);
  StartEditor();
  ASSERT_TRUE(pane_.WaitForText("Press any key to continue..."))
      << pane_.Screen();
  pane_.Text("x");
  // Column and row count from 0 here: "c:\ra" is five characters long, so the cursor waits just
  // behind it on row 3, the same row as rows[3] below.
  ASSERT_TRUE(pane_.WaitForCursor(5, 3)) << pane_.Screen();

  std::vector<std::string> rows = Lines(pane_.Screen());
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(Trimmed(rows[0]), " Velkorin Config v 1.11");
  EXPECT_EQ(Trimmed(rows[2]), "Path to your .RA Files:");
  EXPECT_EQ(Trimmed(rows[3]), "c:\\ra");
  EXPECT_EQ(Trimmed(rows[14]), "Archive format to use (ZIP/ARJ): ARJ");
  EXPECT_EQ(Trimmed(rows[18]), "********");
  EXPECT_EQ(Trimmed(rows[19]),
            "To turn off an option just type OFF or leave it blank, see the "
            "docs for details.");

  std::vector<std::vector<int>> colours = Attributes(pane_.ColouredScreen());
  ASSERT_GE(colours.size(), 25u);
  for (int row = 0; row < 25; ++row) ASSERT_EQ(colours[row].size(), 80u);
  // Rows and columns count from 1 in this table, hence the - 1 on each index below. Neighbouring
  // cells pin the edges of the input fields: on row 4 column 70 still has the field's colour and
  // column 71 no longer has it.
  const struct {
    int row, column, attribute;
  } kColours[] = {
      {1, 1, 0x1F},   {1, 80, 0x1F},  {2, 5, 0x0E},   {3, 1, 0x0F},
      {4, 1, 0x1B},   {4, 70, 0x1B},  {4, 71, 0x0F},  {15, 33, 0x0F},
      {15, 34, 0x1B}, {15, 36, 0x1B}, {15, 37, 0x0F}, {19, 1, 0x1B},
      {20, 80, 0x0E},
  };
  for (const auto& c : kColours) {
    EXPECT_EQ(colours[c.row - 1][c.column - 1], c.attribute)
        << c.row << "," << c.column;
  }

  // Field 9: the cursor a block in insert mode, an underline after Ins.
  pane_.Keys("BTab");
  // BTab goes backwards from the first field and comes round to the last one, on row 18, with the
  // cursor behind the eight characters of the password.
  ASSERT_TRUE(pane_.WaitForCursor(8, 18));
  EXPECT_EQ(LastCursorShape(Raw()), kBlock);
  pane_.Keys("IC");
  EXPECT_TRUE(
      pane_.WaitFor([&] { return LastCursorShape(Raw()) == kUnderline; }));

  pane_.Keys("Home");
  pane_.Text("ab");  // overwrites: abghtly1
  pane_.Keys("IC");
  pane_.Text("c");   // inserts: abcghtly1
  pane_.Keys("DC");  // abchtly1
  pane_.Keys("End BSpace Home");
  pane_.Text("Z");  // Zabchtly1
  ASSERT_TRUE(pane_.WaitForCursor(1, 18));
  rows = Lines(pane_.Screen());
  EXPECT_EQ(Trimmed(rows[18]), "*********");

  pane_.Keys("Enter");
  ASSERT_TRUE(pane_.WaitFor([&] { return pane_.Dead(); })) << pane_.Screen();
  // The pattern lets any number of escape sequences stand between the two texts, since the raw log
  // also holds the colour and cursor changes made between them.
  EXPECT_TRUE(std::regex_search(
      Raw(),
      std::regex(
          "Saving Information\\.\\.\\.(\x1b\\[[^A-Za-z]*[A-Za-z])*Done!")));
  std::vector<std::string> lines = board_.LogLines(kConfigurationFileName);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "C:\\RA");
  EXPECT_EQ(UnscramblePassword(lines[8], BackupScrambleShift(lines[9])),
            "Zabchtly1");
  ExpectTerminalGivenBack(Raw());
}

TEST_F(VelkconfTerminalTest, EscAbandons) {
  std::string before = board_.Read(kConfigurationFileName);
  StartEditor();
  ASSERT_TRUE(pane_.WaitForText("Press any key to continue..."));
  pane_.Keys("Space");
  ASSERT_TRUE(pane_.WaitForText("see the docs for details."));
  // Waits for a visible cursor on row 3 and leaves the column open, so the test does not depend on
  // the length of the sample's path.
  ASSERT_TRUE(pane_.WaitFor(
      [&] { return pane_.Show("#{cursor_flag} #{cursor_y}") == "1 3"; }));
  pane_.Text("changed");
  // Leaving the field first means Esc has to drop a change in a field already finished, not just
  // the text under the cursor.
  pane_.Keys("Tab");
  ASSERT_TRUE(pane_.WaitFor(
      [&] { return pane_.Show("#{cursor_flag} #{cursor_y}") == "1 5"; }));
  pane_.Keys("Escape");
  ASSERT_TRUE(pane_.WaitFor([&] { return pane_.Dead(); })) << pane_.Screen();
  EXPECT_NE(Raw().find("Aborting - Configuration NOT saved..."),
            std::string::npos);
  ExpectTerminalGivenBack(Raw());
  EXPECT_EQ(board_.Read(kConfigurationFileName), before);
}

TEST_F(VelkconfTerminalTest, AltLetterAndCtrlRightChangeNothing) {
  Configuration config = board_.Config();
  config.RaPath = "c:\\ra";
  board_.WriteConfig(config);
  StartEditor();
  ASSERT_TRUE(pane_.WaitForText("Press any key to continue..."));
  pane_.Keys("Space");
  ASSERT_TRUE(pane_.WaitForCursor(5, 3)) << pane_.Screen();
  // Alt+f is no Esc and no "f"; Ctrl+Right is not Right.
  pane_.Keys("M-f");
  pane_.Keys("C-Right");
  pane_.Keys("M-Left");
  // One letter tests all three keys. Had the cursor moved left, the Z would stand before the last
  // a; had the f been typed, the cursor would stop at column 7 instead of 6.
  pane_.Text("Z");
  ASSERT_TRUE(pane_.WaitForCursor(6, 3)) << pane_.Screen();
  EXPECT_EQ(Trimmed(Lines(pane_.Screen())[3]), "c:\\raZ");
  EXPECT_FALSE(pane_.Dead());
  pane_.Keys("Enter");
  ASSERT_TRUE(pane_.WaitFor([&] { return pane_.Dead(); })) << pane_.Screen();
  EXPECT_EQ(board_.LogLines(kConfigurationFileName)[0], "C:\\RAZ");
}

TEST_F(VelkconfTerminalTest, UnderTheCLocaleTheTerminalGetsAsciiOnly) {
  Configuration config = board_.Config();
  config.RaPath = "c:\\r\x8e\xfe";  // A umlaut and the bullet
  board_.WriteConfig(config);
  StartEditor("LC_ALL=C");
  ASSERT_TRUE(pane_.WaitForText("Press any key to continue..."));
  pane_.Keys("Space");
  ASSERT_TRUE(pane_.WaitForCursor(6, 3)) << pane_.Screen();
  EXPECT_EQ(Trimmed(Lines(pane_.Screen())[3]), "c:\\rA#");
  pane_.Keys("Escape");
  ASSERT_TRUE(pane_.WaitFor([&] { return pane_.Dead(); })) << pane_.Screen();
  std::string raw = Raw();
  // Makes sure the log reaches the program's last message; the loop below would pass on an empty
  // log.
  ASSERT_NE(raw.find("Aborting"), std::string::npos);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    ASSERT_LT(static_cast<unsigned char>(raw[i]), 128u) << "at byte " << i;
  }
}

TEST_F(VelkconfTerminalTest, MissingFileWaitsForAKeyAtTheTerminal) {
  board_.Remove(kConfigurationFileName);
  StartEditor();
  ASSERT_TRUE(pane_.WaitForText("Press any key to continue..."));
  pane_.Keys("F1");
  ASSERT_TRUE(pane_.WaitForText("Hit any key to return to system"))
      << pane_.Screen();
  std::vector<std::string> rows = Lines(pane_.Screen());
  EXPECT_EQ(Trimmed(rows[5]), "File not found");
  EXPECT_EQ(Trimmed(rows[6]), "");
  EXPECT_EQ(Trimmed(rows[7]), "Hit any key to return to system");
  EXPECT_FALSE(pane_.Dead());
  ASSERT_TRUE(pane_.PressUntilDead("Space")) << pane_.Screen();
  EXPECT_FALSE(board_.Exists(kConfigurationFileName));
  // The failure's line is written once the form's screen is gone: it stays.
  const std::string shown = pane_.History(true);
  // The search for the error starts at the screen's last line, so a match proves that the error
  // comes after it, and the leading newline that it begins a line of its own.
  const std::size_t closing = shown.find("Hit any key to return to system");
  ASSERT_NE(closing, std::string::npos) << shown;
  EXPECT_NE(
      shown.find("\nvelkconf: error 53: File not found: VELKORIN.CFG", closing),
      std::string::npos)
      << shown;
}

TEST_F(VelkconfTerminalTest, ASmallTerminalWaitsUntilTheFormFits) {
  StartEditor("", 60, 18);
  ASSERT_TRUE(pane_.WaitForText("velkconf: the terminal is 60x18;"))
      << pane_.Screen();
  // The whole message has 86 characters and wraps in a pane of 60 columns. The -J option joins
  // wrapped rows, so it can be found in one piece; the wait above needs only its first 32
  // characters, which fit on one row.
  EXPECT_NE(
      pane_.Tmux("capture-pane -p -J")
          .output.find(
              "velkconf: the terminal is 60x18; the form needs 80x25: make "
              "it larger, or Esc to leave"),
      std::string::npos)
      << pane_.Screen();
  EXPECT_EQ(pane_.Screen().find("Welcome"), std::string::npos);
  pane_.Keys("Space");   // any other key than Esc changes nothing
  pane_.Resize(70, 20);  // larger, not large enough
  // The new size in the message shows that the program has handled the resize, so the check that
  // it is still alive is not made too early.
  ASSERT_TRUE(pane_.WaitForText("velkconf: the terminal is 70x20;"))
      << pane_.Screen();
  EXPECT_FALSE(pane_.Dead());
  pane_.Resize(80, 25);
  ASSERT_TRUE(pane_.WaitForText("Press any key to continue..."))
      << pane_.Screen();
  EXPECT_EQ(pane_.Screen().find("the terminal is"), std::string::npos);
  pane_.Text("x");
  ASSERT_TRUE(pane_.WaitForCursor(5, 3)) << pane_.Screen();
  std::vector<std::string> rows = Lines(pane_.Screen());
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(Trimmed(rows[0]), " Velkorin Config v 1.11");
  EXPECT_EQ(Trimmed(rows[18]), "********");
  EXPECT_EQ(Trimmed(rows[19]),
            "To turn off an option just type OFF or leave it blank, see the "
            "docs for details.");
  pane_.Keys("Escape");
  ASSERT_TRUE(pane_.WaitFor([&] { return pane_.Dead(); })) << pane_.Screen();
}

TEST_F(VelkconfTerminalTest, EscLeavesASmallTerminal) {
  const std::string before = board_.Read(kConfigurationFileName);
  StartEditor("", 60, 18);
  ASSERT_TRUE(pane_.WaitForText("velkconf: the terminal is 60x18;"))
      << pane_.Screen();
  pane_.Keys("Escape");
  ASSERT_TRUE(pane_.WaitFor([&] { return pane_.Dead(); })) << pane_.Screen();
  EXPECT_EQ(Raw().find("Welcome"), std::string::npos);
  EXPECT_EQ(board_.Read(kConfigurationFileName), before);
  ExpectTerminalGivenBack(Raw());
}

// After a save, the set-up check's problems are written below the screen:
// they stay on the terminal once velkconf has left it.
TEST_F(VelkconfTerminalTest, ASavedSetUpsProblemsStayBelowTheScreen) {
  const struct {
    const char* backup_path;        // line 5, as saved
    std::vector<std::string> said;  // the lines below the screen, in part
  } kCases[] = {
      {"C:\\BACKUP   BAK2",
       {"velkconf: error 5: the path on line 5, \"C:\\BACKUP   BAK2\", holds "
        "a blank, where the archiver's command line splits it (DOS paths hold "
        "no blanks: take it out with velkconf)",
        // No such directory either, which a night meets first.
        "velkconf: VELKORIN.CFG is saved, but a night would end with 76"}},
      {"C:\\NOWHERE",
       {"velkconf: error 76: the backup directory C:\\NOWHERE (" +
            board_.root() + "/NOWHERE) does not exist (mkdir -p " +
            board_.root() + "/NOWHERE)",
        "velkconf: VELKORIN.CFG is saved, but a night would end with 76"}},
      {"C:\\BACKUP", {}},  // the sample board's own: nothing to say
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.backup_path);
    Configuration config = board_.Config();
    config.BackupPath = c.backup_path;
    board_.WriteConfig(config);
    // A new pane for each case, so its history cannot hold lines from the case before.
    Pane pane;
    pane.Start(board_.root(), "VELKORIN_DRIVES=C=" + board_.root(),
               board_.scratch() + "/raw.log");
    ASSERT_TRUE(pane.WaitForText("Press any key to continue..."))
        << pane.Screen();
    pane.Text("x");
    ASSERT_TRUE(pane.WaitForCursor(5, 3)) << pane.Screen();
    pane.Keys("Enter");  // saves the form as it was loaded
    ASSERT_TRUE(pane.WaitFor([&] { return pane.Dead(); })) << pane.Screen();
    // The path comes back unchanged, blanks included: a problem found by the check does not stop
    // the save.
    EXPECT_EQ(board_.LogLines(kConfigurationFileName)[4], c.backup_path);
    // Written once the screen is left: the terminal keeps them.
    const std::string shown = pane.History(true);
    for (const std::string& line : c.said) {
      EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
    }
    // With nothing expected the loop above checks nothing, so silence needs a test of its own: no
    // line of the program's may appear at all.
    if (c.said.empty()) {
      EXPECT_EQ(shown.find("velkconf:"), std::string::npos) << shown;
    }
  }
}

}  // namespace
}  // namespace velkorin::e2e
