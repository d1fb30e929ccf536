// velkconf run as a program, its keys on standard input as a terminal sends
// them, on a sample board in a temporary directory.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/configuration.h"
#include "common/scramble.h"
#include "tests/e2e/board_fixture.h"
#include "tests/support/terminfo.h"

namespace velkorin::e2e {
namespace {

// Keys as an xterm sends them.
constexpr const char* kShiftTab = "\x1b[Z";
constexpr const char* kIns = "\x1b[2~";
constexpr const char* kDel = "\x1b[3~";
constexpr const char* kHome = "\x1b[H";
constexpr const char* kEnd = "\x1b[F";
// The Backspace key sends DEL (127) here, not BS (8); the Del key has its own sequence above.
constexpr const char* kBackspace = "\x7f";
constexpr const char* kEnter = "\r";
constexpr const char* kTab = "\t";
// Also the first byte of the longer sequences above, so the tests send it alone only as their last
// key.
constexpr const char* kEsc = "\x1b";
constexpr const char* kAnyKey = " ";  // for the welcome screen

// The sample board's key line ends in 17: every code of the stored password
// is 17 up, written out here rather than taken from the code under test.
std::string Shifted17(std::string_view plain) {
  std::string shifted;
  // '1' (49) becomes 66. The plain texts used here are ASCII, so no sum passes 255.
  for (char c : plain) shifted.push_back(static_cast<char>(c + 17));
  return shifted;
}

std::string Times(int n, const std::string& keys) {
  std::string all;
  for (int i = 0; i < n; ++i) all += keys;
  return all;
}

// The sample board's configuration with hand-written lines that the editor
// leaves alone unless their field is passed through.
Configuration HandWritten(const Board& board) {
  Configuration c = board.Config();
  // Small letters and two trailing blanks, seven characters in all: leaving the field through the
  // editor turns this into "C:\RA", so a rewritten line can be told from an untouched one.
  c.RaPath = "c:\\ra  ";
  c.FileBasePath = "off";
  // Differs from ZIP, so that typing "zip" makes a visible change.
  c.ArchiveFormat = "ARJ";
  return c;
}

// The input ends right after the last key. Keys that finish with neither Enter nor Esc therefore
// leave the editor facing the end of its input.
RunResult RunEditor(Board& board, const std::string& keys) {
  RunOptions options;
  options.faketime = {};
  options.standard_input = keys;
  return board.Run("velkconf", options);
}

// The keys typed and the file they must leave. The password stands apart in clear, because the
// test scrambles it on its own.
struct SaveCase {
  const char* name;
  std::string keys;
  std::function<void(Configuration&)> change;  // what the saved file holds
  std::string password;                        // as the backup run reads it
};

void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.name; }
// Shift-Tab from field 1 wraps round to the password, field 9, which keeps its small letters. In
// the last row "ab" overwrites "Ni" of "Nightly1" and "c" is then inserted, giving "abcghtly1";
// End goes to column 70, so 60 blanks lie between these nine characters and the "z".
const SaveCase kSaveCases[] = {
    {"EnterAtOnce", std::string(kAnyKey) + kEnter,
     [](Configuration& c) { c.RaPath = "C:\\RA"; }, kSamplePassword},
    {"ShiftTabFromFirstReachesPassword",
     std::string(kAnyKey) + kShiftTab + kBackspace + kBackspace + "X y" +
         kEnter,
     [](Configuration& c) { c.RaPath = "C:\\RA"; }, "NightlX y"},
    {"EmptiedFieldStoresOffAndMovesOn",
     std::string(kAnyKey) + kHome + Times(7, kDel) + kEnter + kEnter,
     [](Configuration& c) {
       // Seven Dels empty the seven characters of field 1. The first Enter stores OFF and moves on
       // to field 2 instead of saving; the second saves and puts that field's "off" in capitals.
       c.RaPath = "OFF";
       c.FileBasePath = "OFF";
     },
     kSamplePassword},
    {"ArchiveFormatZip",
     std::string(kAnyKey) + Times(6, kTab) + kHome + "zip" + kEnter,
     [](Configuration& c) {
       // Six Tabs lead from field 1 to field 7 and rewrite fields 1 and 2 on the way. Field 7 is
       // three columns wide, so the inserted "zip" pushes "ARJ" out at its end.
       c.RaPath = "C:\\RA";
       c.FileBasePath = "OFF";
       c.ArchiveFormat = "ZIP";
     },
     kSamplePassword},
    {"OverwriteAfterIns",
     std::string(kAnyKey) + kShiftTab + kHome + kIns + "ab" + kIns + "c" +
         kEnd + "z" + kEnter,
     [](Configuration& c) { c.RaPath = "C:\\RA"; },
     std::string("abcghtly1") + std::string(60, ' ') + "z"},
};

class VelkconfSaveTest : public ::testing::TestWithParam<SaveCase> {};

// Writes the hand-written set-up, types the row's keys and compares the whole file, so a change to
// a field that the row does not mention fails too.
TEST_P(VelkconfSaveTest, SavesWhatWasTyped) {
  const SaveCase& c = GetParam();
  Board board;
  Configuration before = HandWritten(board);
  board.WriteConfig(before);
  RunResult run = RunEditor(board, c.keys);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.Row(23), "Saving Information...Done!");
  EXPECT_EQ(run.Attribute(23, 1), 0x0F);

  // Starts from the old contents, small letters and blanks included: lines whose fields were not
  // passed through must come back unchanged.
  Configuration expected = before;
  c.change(expected);
  // Shifted17 holds only for a key line ending in 17; with another one the comparison below would
  // mean nothing.
  ASSERT_EQ(expected.KeyLine, "VELKOR0017");
  expected.PacketPassword = Shifted17(c.password);
  EXPECT_EQ(board.Read(kConfigurationFileName), ConfigurationText(expected));
  // The backup run's own reading of the key line gives the password back.
  std::vector<std::string> lines = board.LogLines(kConfigurationFileName);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(UnscramblePassword(lines[8], BackupScrambleShift(lines[9])),
            c.password);
}

INSTANTIATE_TEST_SUITE_P(Keys, VelkconfSaveTest,
                         ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return info.param.name; });

// One edit typed with the editing keys as each terminal's terminfo entry
// gives them saves the same file.
class VelkconfTerminfoTest : public ::testing::TestWithParam<const char*> {};

TEST_P(VelkconfTerminfoTest, TheSameEditSavesTheSameFile) {
  std::map<std::string, std::string> key = testing::TerminfoStrings(GetParam());
  // An empty map means that there is no such entry. Without this stop, each key looked up below
  // would be an empty string and nothing would be typed for it.
  ASSERT_FALSE(key.empty())
      << "no terminfo entry for " << GetParam() << " (package ncurses-term)";
  Board board;
  Configuration before = HandWritten(board);
  board.WriteConfig(before);
  // Field 1 "c:\ra  ": Home, Del, Ins (overwrite), "D", Right, "X", Left
  // twice, "Y", F1 (ignored), End, "e"; Tab to field 2 and Shift-Tab twice
  // to field 9: Backspace, "z"; Shift-Tab to field 8: Home, "q"; Enter.
  std::string keys = std::string(kAnyKey) + key["khome"] + key["kdch1"] +
                     key["kich1"] + "D" + key["kcuf1"] + "X" + key["kcub1"] +
                     key["kcub1"] + "Y" + key["kf1"] + key["kend"] + "e" +
                     kTab + key["kcbt"] + key["kcbt"] + key["kbs"] + "z" +
                     key["kcbt"] + key["khome"] + "q" + kEnter;
  RunResult run = RunEditor(board, keys);
  EXPECT_EQ(run.Row(23), "Saving Information...Done!");

  Configuration expected = before;
  // Del leaves ":\ra  ", "D" overwrites the colon, Right skips the backslash, "X" overwrites "r",
  // and after two Lefts "Y" overwrites the backslash: "DYXa  ". End goes to column 70 for the "e",
  // which makes 4 + 65 + 1 characters, put in capitals.
  expected.RaPath = "DYXA" + std::string(65, ' ') + "E";
  // Field 2 was only passed through, by Tab and then Shift-Tab, which is enough to rewrite "off".
  expected.FileBasePath = "OFF";
  // The "q" is inserted although Ins was pressed in field 1: overwriting does not carry over to
  // this field.
  expected.ScannerCommand = "Q" + before.ScannerCommand;
  for (char& c : expected.ScannerCommand)
    c = static_cast<char>(std::toupper(c));
  // Backspace takes the "1" off "Nightly1" and "z" takes its place.
  expected.PacketPassword = Shifted17("Nightlyz");
  EXPECT_EQ(board.Read(kConfigurationFileName), ConfigurationText(expected));
}

INSTANTIATE_TEST_SUITE_P(SysopTerminals, VelkconfTerminfoTest,
                         ::testing::ValuesIn(testing::kSysopTerminals),
                         [](const auto& info) {
                           // gtest takes only letters, digits and underscores here, so a terminal
                           // name with a hyphen would need changing first.
                           return std::string(info.param);
                         });

TEST(VelkconfTest, ShowsTheFormInItsColours) {
  Board board;
  board.WriteConfig(HandWritten(board));
  // Esc leaves the form on the screen, with the closing message in row 23, so one run shows both.
  RunResult run = RunEditor(board, std::string(kAnyKey) + kEsc);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.Row(1), " Velkorin Config v 1.11");
  EXPECT_EQ(run.Row(2),
            "    Press TAB and SHIFT-TAB to move around, Enter to accept, and "
            "ESC to exit");
  EXPECT_EQ(run.Row(3), "Path to your .RA Files:");
  EXPECT_EQ(run.Row(4), "C:\\RA");
  // Field 2 was not entered and shows the file's own small letters, while field 1, where the
  // cursor stood, is already in capitals.
  EXPECT_EQ(run.Row(6), "off");
  EXPECT_EQ(run.Row(15), "Archive format to use (ZIP/ARJ): ARJ");
  EXPECT_EQ(run.Row(18), "Backup packet password:");
  EXPECT_EQ(run.Row(19), "********");
  EXPECT_EQ(run.Row(20),
            "To turn off an option just type OFF or leave it blank, see the "
            "docs for details.");
  EXPECT_EQ(run.Row(23), "Aborting - Configuration NOT saved...");
  // 80 x 25 cells of two bytes, character and attribute. The colour checks below rely on a full
  // screen.
  ASSERT_EQ(run.screen.size(), 4000u);
  // An attribute is background x 16 + foreground: 0x1F is bright white on blue, 0x1B light cyan on
  // blue, which marks the fields. Rows and columns count from 1.
  EXPECT_EQ(run.Attribute(1, 1), 0x1F);
  EXPECT_EQ(run.Attribute(1, 80), 0x1F);
  EXPECT_EQ(run.Attribute(2, 5), 0x0E);
  EXPECT_EQ(run.Attribute(3, 1), 0x0F);
  EXPECT_EQ(run.Attribute(4, 1), 0x1B);
  EXPECT_EQ(run.Attribute(4, 70), 0x1B);
  // Field 1 is 70 columns wide, so column 71 has the colour of plain text again.
  EXPECT_EQ(run.Attribute(4, 71), 0x0F);
  EXPECT_EQ(run.Attribute(15, 33), 0x0F);
  // The prompt with its blank takes 33 columns; the three of the field follow, 34 to 36.
  EXPECT_EQ(run.Attribute(15, 34), 0x1B);
  EXPECT_EQ(run.Attribute(15, 36), 0x1B);
  EXPECT_EQ(run.Attribute(15, 37), 0x0F);
  // The hint is exactly 80 characters long, so its full stop stands in the last column.
  EXPECT_EQ(run.Attribute(20, 80), 0x0E);
  EXPECT_EQ(run.Attribute(23, 1), 0x0C);
}

TEST(VelkconfTest, EscAfterEditsLeavesTheFileAlone) {
  Board board;
  board.WriteConfig(HandWritten(board));
  std::string before = board.Read(kConfigurationFileName);
  // Changes fields 1 to 4, leaving each by Tab, and presses Esc in field 5: values already
  // accepted on the form must not reach the file either.
  RunResult run =
      RunEditor(board, std::string(kAnyKey) + "abc" + kTab + "def" + kTab +
                           kHome + kDel + kTab + "x" + kTab + kEsc);
  EXPECT_EQ(run.exit_code, 0);
  // "abc" lands behind the two stored blanks, so typing starts at the end of the stored text,
  // blanks included.
  EXPECT_EQ(run.Row(4), "C:\\RA  ABC");  // the form showed what was stored
  EXPECT_EQ(run.Row(23), "Aborting - Configuration NOT saved...");
  EXPECT_EQ(board.Read(kConfigurationFileName), before);
}

TEST(VelkconfTest, InputEndingInTheFormAbandons) {
  Board board;
  board.WriteConfig(HandWritten(board));
  std::string before = board.Read(kConfigurationFileName);
  // Neither Enter nor Esc follows: the end of the input must count as Esc, not as a save of the
  // half-typed password.
  RunResult run = RunEditor(board, std::string(kAnyKey) + kShiftTab + "xyz");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.Row(23), "Aborting - Configuration NOT saved...");
  EXPECT_EQ(board.Read(kConfigurationFileName), before);
}

TEST(VelkconfTest, MissingFileStopsAfterTheWelcome) {
  Board board;
  board.Remove(kConfigurationFileName);
  RunResult run = RunEditor(board, kAnyKey);
  EXPECT_EQ(run.exit_code, 53);
  EXPECT_EQ(run.Row(5), "Press any key to continue...");
  EXPECT_EQ(run.Row(6), "File not found");
  // Keyboard and screen are redirected: no key is asked for.
  EXPECT_EQ(run.standard_output.find("Hit any key"), std::string::npos);
  // The editor must not make a file of its own when it finds none.
  EXPECT_FALSE(board.Exists(kConfigurationFileName));
  EXPECT_EQ(run.standard_error,
            "velkconf: error 53: File not found: "
            "VELKORIN.CFG (" +
                board.root() + "/VELKORIN.CFG)\n");
}

TEST(VelkconfTest, ShortFileStops) {
  Board board;
  std::string text = ConfigurationText(board.Config());
  // The last "VELKOR" begins the key line, so the cut leaves nine whole lines and the tenth read
  // meets the end of the file.
  board.Write(kConfigurationFileName, text.substr(0, text.rfind("VELKOR")));
  RunResult run = RunEditor(board, kAnyKey);
  EXPECT_EQ(run.exit_code, 62);
  EXPECT_EQ(run.Row(6), "Input past end of file");
}

TEST(VelkconfTest, PasswordThatCannotBeScrambledKeepsTheFile) {
  Board board;
  board.WriteConfig(HandWritten(board));
  std::string before = board.Read(kConfigurationFileName);
  // Code 252 (typed as its UTF-8 form) plus the shift 17 passes 255.
  RunResult run =
      RunEditor(board, std::string(kAnyKey) + kShiftTab + "\u207F" + kEnter);
  // The failure comes in the middle of saving: row 23 lacks its "Done!", and the old file must
  // still be whole.
  EXPECT_EQ(run.exit_code, 5);
  EXPECT_EQ(run.Row(23), "Saving Information...");
  EXPECT_EQ(run.Row(24), "Illegal function call");
  EXPECT_EQ(board.Read(kConfigurationFileName), before);
}

TEST(VelkconfTest, ReadOnlyFileIsNotReplaced) {
  Board board;
  board.WriteConfig(HandWritten(board));
  std::string before = board.Read(kConfigurationFileName);
  // Renaming a new file over this one would need write permission on the directory only, so the
  // editor has to heed the file's own mode.
  std::filesystem::permissions(board.Path(kConfigurationFileName),
                               std::filesystem::perms::owner_read);
  RunResult run = RunEditor(board, std::string(kAnyKey) + "x" + kEnter);
  EXPECT_EQ(run.exit_code, 75);
  EXPECT_EQ(run.Row(23), "Saving Information...");
  EXPECT_EQ(run.Row(24), "Path/File access error");
  EXPECT_EQ(board.Read(kConfigurationFileName), before);
}

TEST(VelkconfTest, HelpAndVersionNeverOpenTheForm) {
  Board board;
  board.Remove(kConfigurationFileName);  // the form would stop with 53
  for (const char* option : {"--help", "-h", "-?", "/?"}) {
    RunOptions options;
    options.arguments = {option};
    RunResult run = board.Run("velkconf", options);
    EXPECT_EQ(run.exit_code, 0) << option;
    EXPECT_NE(run.standard_output.find("VELKORIN.CFG"), std::string::npos);
    EXPECT_NE(run.standard_output.find("Shift-Tab"), std::string::npos);
    // The help also lists the exit statuses; 53 is the one MissingFileStopsAfterTheWelcome
    // expects.
    EXPECT_NE(run.standard_output.find("  53     no VELKORIN.CFG"),
              std::string::npos)
        << run.standard_output;
    EXPECT_EQ(run.standard_output.find("Welcome"), std::string::npos);
  }
  for (const char* option : {"--version", "-V"}) {
    RunOptions options;
    options.arguments = {option};
    RunResult run = board.Run("velkconf", options);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.standard_output, "Velkorin Config v 1.11\n");
  }
  RunOptions options;
  // An unknown option ends with 2 and speaks on standard error only, before anything is opened.
  options.arguments = {"--dry-run"};
  RunResult run = board.Run("velkconf", options);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(run.standard_error,
            "velkconf: unknown option '--dry-run'; nothing was done. Try "
            "'velkconf --help'\n");
  EXPECT_FALSE(board.Exists(kConfigurationFileName));
}

TEST(VelkconfTest, SavedValuesShowOnTheNextStart) {
  Board board;
  board.WriteConfig(HandWritten(board));
  // Two Tabs reach field 3 and rewrite fields 1 and 2 on the way; End goes to its last column, 70,
  // where the "x" is typed.
  RunEditor(board, std::string(kAnyKey) + kTab + kTab + kEnd + "x" + kEnter);
  RunResult again = RunEditor(board, std::string(kAnyKey) + kEsc);
  EXPECT_EQ(again.Row(4), "C:\\RA");
  EXPECT_EQ(again.Row(6), "OFF");
  std::string line3 = board.Config().MessageBasePath;
  // Blanks up to column 69 put the "X" in column 70. The blanks between must survive both the save
  // and the next reading.
  line3.resize(69, ' ');
  EXPECT_EQ(again.Row(8), line3 + "X");
}

}  // namespace
}  // namespace velkorin::e2e
