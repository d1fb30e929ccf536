/*
 * Plays whole sessions of the configuration editor from scripted keys and compares the screen and
 * the stored VELKORIN.CFG with what is expected. A test puts a ten-line file into an in-memory
 * host, then Run queues the keys and calls the editor, which reads them until it saves, aborts or
 * stops on a failure. The keyboard keeps an image of the screen at every read, so screens that are
 * later overwritten can still be examined. Saving and failing sessions are tables fed to
 * parameterised tests, where a new case is a new row.
 */
#include "config/configuration_form.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/configuration.h"
#include "common/scramble.h"
#include "common/text_console.h"
#include "platform/dos/file_system.h"
#include "platform/failure/failure.h"
#include "platform/host/memory_host_files.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/screen.h"
#include "tests/config/key_script.h"

namespace velkorin {
namespace {

constexpr char kBoard[] = "/bbs";
constexpr char kFile[] = "/bbs/VELKORIN.CFG";
constexpr int kShift = 17;  // from the key line below

using Lines = std::array<std::string, 10>;

std::string FileText(const Lines& lines) {
  std::string text;
  // Every line ends in CR LF, the tenth included; the comparisons are byte for byte, so the saved
  // file must end that way too.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Every code moved up by kShift, written out here rather than taken from
// the code under test.
std::string Shifted(std::string_view text) {
  std::string shifted;
  // The cast wraps silently, whereas ScramblePassword fails past 255, so expected passwords must
  // keep to codes of at most 238: 238 + 17 = 255.
  for (char c : text) shifted.push_back(static_cast<char>(c + kShift));
  return shifted;
}

// A board's configuration as written by hand: line 1 with a lower-case
// letter and a trailing blank, line 2 switched off in lower case.
Lines Board() {
  return {"c:\\ra ",      "off",
          "C:\\RA\\MSGS", "C:\\RA",
          "C:\\BACKUP",   "C:\\RA\\VELKORIN.LOG",
          "ARJ",          "C:\\SCAN\\SCAN.EXE",
          "dvt\x83v\x85",  // "Secret", each code up by 17
          "VELKOR0017"};
}

// A scripted keyboard that keeps the screen's image at every key read.
class SnapshotKeyboard : public pc::ScriptedKeyboard {
 public:
  explicit SnapshotKeyboard(const pc::Screen& screen) : screen_(screen) {}
  std::optional<pc::Key> ReadKey() override {
    // Taken before the key is handed over, so image n is the screen as it stood while key n was
    // awaited. A read that finds the script at its end is kept as well.
    images_.push_back(screen_.Image());
    visible_.push_back(screen_.cursor_visible());
    return ScriptedKeyboard::ReadKey();
  }
  const std::vector<std::vector<std::uint8_t>>& images() const {
    return images_;
  }
  const std::vector<bool>& visible() const { return visible_; }

 private:
  const pc::Screen& screen_;
  std::vector<std::vector<std::uint8_t>> images_;
  std::vector<bool> visible_;
};

// Row text (1-based) of a screen image, trailing blanks dropped.
std::string RowOf(const std::vector<std::uint8_t>& image, int row) {
  std::string text;
  // A row off the screen reads as blank. StopsWithItsMessage relies on this: for a message on row
  // 24 it asks for row 26.
  if (row < 1 || row > pc::kRows) return text;
  for (int c = 0; c < pc::kColumns; ++c) {
    // A cell takes two bytes, the character and then its attribute, so row 2, column 1 starts at
    // (80 + 0) * 2 = 160.
    text.push_back(static_cast<char>(image[((row - 1) * 80 + c) * 2]));
  }
  // For a blank row npos + 1 wraps to 0, which gives an empty string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

class FormTest : public ::testing::Test {
 protected:
  FormTest() : keyboard_(screen_), console_(screen_, keyboard_) {
    host_.AddDirectory(kBoard);
    fs_.emplace(host_, dos::DriveMap{{'C', kBoard}}, kBoard);
  }

  void Write(const Lines& lines) { host_.AddFile(kFile, FileText(lines)); }
  std::string Saved() const { return host_.Contents(kFile); }
  // The first key of a script goes to the welcome screen, which is why many scripts open with a
  // blank; the keys after it go to the form, starting in field 1.
  void Run(std::string_view keys, bool interactive = false) {
    PushKeys(keyboard_, keys);
    RunConfigurationEditor(console_, *fs_, interactive);
  }
  std::string Row(int row) const { return RowOf(screen_.Image(), row); }
  std::uint8_t Attribute(int row, int column) const {
    return screen_.At(row - 1, column - 1).attribute;
  }

  dos::MemoryHostFiles host_;
  std::optional<dos::FileSystem> fs_;
  // Declared before keyboard_ and console_ because members are built in this order and both are
  // given a reference to it.
  pc::Screen screen_;
  SnapshotKeyboard keyboard_;
  TextConsole console_;
};

TEST_F(FormTest, WelcomeScreenWaitsForAnyKey) {
  Write(Board());
  Run("{F1}{Esc}");  // an extended key counts as a key
  ASSERT_GE(keyboard_.images().size(), 2u);
  // The first image belongs to the first key read, so it shows the welcome text that the form
  // later replaces.
  const auto& welcome = keyboard_.images()[0];
  EXPECT_EQ(RowOf(welcome, 1), " Velkorin Config v 1.11");
  EXPECT_EQ(RowOf(welcome, 2),
            "Welcome to the Velkorin Configuration utillity, currently this "
            "is for version");
  EXPECT_EQ(RowOf(welcome, 3),
            "1.11 of Velkorin.  Any previous versions are incompatible.");
  EXPECT_EQ(RowOf(welcome, 4), "");
  EXPECT_EQ(RowOf(welcome, 5), "Press any key to continue...");
  // Attributes are the odd bytes: 1 is column 1 of the title row, 79 * 2 + 1 = 159 its column 80,
  // and (80 + 0) * 2 + 1 = 161 the start of row 2.
  EXPECT_EQ(welcome[1], 0x1F);
  EXPECT_EQ(welcome[79 * 2 + 1], 0x1F) << "title bar filled to 80";
  EXPECT_EQ(welcome[(80 + 0) * 2 + 1], 0x0F);
  EXPECT_EQ(Row(23), "Aborting - Configuration NOT saved...");
}

TEST_F(FormTest, FormShowsFieldsWhereTheyBelong) {
  Write(Board());
  Run(" {Esc}");
  const struct {
    int row;
    const char* text;
  } kRows[] = {
      {1, " Velkorin Config v 1.11"},
      {2,
       "    Press TAB and SHIFT-TAB to move around, Enter to accept, and "
       "ESC to exit"},
      {3, "Path to your .RA Files:"},
      {4, "C:\\RA"},
      {5, "Path to your FileDatabase:"},
      {6, "off"},
      {7, "Path to your Hudson Message Base:"},
      {8, "C:\\RA\\MSGS"},
      {9, "Path to your User Database:"},
      {10, "C:\\RA"},
      {11, "Path to backup files to:"},
      {12, "C:\\BACKUP"},
      {13, "Full path & filename of your logfile to use:"},
      {14, "C:\\RA\\VELKORIN.LOG"},
      {15, "Archive format to use (ZIP/ARJ): ARJ"},
      {16, "Full path & command of your virus scanner:"},
      {17, "C:\\SCAN\\SCAN.EXE"},
      {18, "Backup packet password:"},
      {19, "******"},
      {20,
       "To turn off an option just type OFF or leave it blank, see the "
       "docs for details."},
      {21, ""},
      {22, ""},
      {23, "Aborting - Configuration NOT saved..."},
      {24, ""},
      {25, ""},
  };
  for (const auto& r : kRows) EXPECT_EQ(Row(r.row), r.text) << r.row;

  EXPECT_EQ(Attribute(2, 1), 0x0E);
  EXPECT_EQ(Attribute(20, 80), 0x0E);
  for (int row : {3, 5, 7, 9, 11, 13, 16, 18}) {
    EXPECT_EQ(Attribute(row, 1), 0x0F) << row;
  }
  // These fields are 70 columns wide, so the field colour ends at 70 whatever the length of the
  // value.
  for (int row : {4, 6, 8, 10, 12, 14, 17, 19}) {
    EXPECT_EQ(Attribute(row, 1), 0x1B) << row;
    EXPECT_EQ(Attribute(row, 70), 0x1B) << row;
    EXPECT_EQ(Attribute(row, 71), 0x0F) << row;
  }
  EXPECT_EQ(Attribute(15, 32), 0x0F);
  EXPECT_EQ(Attribute(15, 33), 0x0F);
  // The archive prompt takes 32 columns and a blank follows, so the three-character field covers
  // columns 34 to 36.
  EXPECT_EQ(Attribute(15, 34), 0x1B);
  EXPECT_EQ(Attribute(15, 36), 0x1B);
  EXPECT_EQ(Attribute(15, 37), 0x0F);
  EXPECT_EQ(Attribute(23, 1), 0x0C);
  EXPECT_FALSE(screen_.cursor_visible());
  EXPECT_EQ(Saved(), FileText(Board()));
}

TEST_F(FormTest, PasswordStaysMaskedWhileEdited) {
  Write(Board());
  Run(" {STab}ab{Left} {Esc}");
  // The welcome screen passes as well, since its row 19 is blank. The count below is what shows
  // the edits arrived: six characters of Secret, then a, b and the blank inserted between them
  // make nine.
  for (const auto& image : keyboard_.images()) {
    EXPECT_EQ(RowOf(image, 19).find_first_not_of('*'), std::string::npos)
        << RowOf(image, 19);
  }
  EXPECT_EQ(RowOf(keyboard_.images().back(), 19), "*********");
  EXPECT_EQ(Row(19), "*********");
}

TEST_F(FormTest, PasswordWithTrailingBlanksIsMaskedToItsLastCharacter) {
  Lines lines = Board();
  lines[8] = Shifted("ab c  ");
  Write(lines);
  Run(" {Enter}");  // field 9 never entered: line 9 is written back as read
  // The mask runs to the last character that is not blank: "ab c  " gives four stars, with the
  // inner blank masked like a letter.
  EXPECT_EQ(Row(19), "****");
  EXPECT_EQ(Saved(), FileText([&] {
              Lines l = lines;
              l[0] = "C:\\RA";
              return l;
            }()));
}

TEST_F(FormTest, CursorVisibleOnlyInsideAField) {
  Write(Board());
  Run(" {Tab}{Esc}");
  // Images: welcome key, field 1's key, field 2's key.
  EXPECT_EQ(keyboard_.visible(), (std::vector<bool>{false, true, true}));
  EXPECT_FALSE(screen_.cursor_visible());
  EXPECT_EQ(screen_.cursor_shape(), (pc::CursorShape{0x26, 7}));
}

struct SaveCase {
  const char* name;
  const char* keys;
  std::function<void(Lines&)> change;  // what the saved file differs by
  std::string password = "Secret";
};

// googletest finds this by argument type and prints the case's name where it would otherwise dump
// the bytes of the struct.
void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.name; }
std::function<void(Lines&)> Set(int line, std::string value) {
  // Captures by copy, because the function is called long after Set has returned and its
  // parameters are gone.
  return [=](Lines& lines) { lines[line - 1] = value; };
}

const SaveCase kSaveCases[] = {
    {"EnterAtOnceNormalisesLineOne", " {Enter}", Set(1, "C:\\RA")},
    {"PassingAFieldNormalisesIt", " {Tab}{Enter}",
     [](Lines& l) {
       l[0] = "C:\\RA";
       l[1] = "OFF";
     }},
    {"ShiftTabFromFirstReachesPassword", " {STab}42{Enter}", Set(1, "C:\\RA"),
     "Secret42"},
    {"TabFromPasswordReachesFirst", " {STab}{Tab}{Home}x{Enter}",
     Set(1, "XC:\\RA"), "Secret"},
    // From field 9 back to field 1 and round to 9 again, a letter typed in
    // front of each field's value on the way.
    {"ShiftTabFromEveryFieldReachesTheOneBefore",
     " {Tab}{Tab}{Tab}{Tab}{Tab}{Tab}{Tab}{Tab}"
     "{STab}{Home}h{STab}{Home}g{STab}{Home}f{STab}{Home}e"
     "{STab}{Home}d{STab}{Home}c{STab}{Home}b{STab}{Home}a"
     "{STab}z{Enter}",
     [](Lines& l) {
       // Eight Tabs lead to field 9; each Shift-Tab then steps back one, so h lands in field 8 and
       // a in field 1, and the last one wraps to the password for z. Field 7 holds three
       // characters, so the g pushes out the J of ARJ.
       l = {"AC:\\RA",
            "BOFF",
            "CC:\\RA\\MSGS",
            "DC:\\RA",
            "EC:\\BACKUP",
            "FC:\\RA\\VELKORIN.LOG",
            "GAR",
            "HC:\\SCAN\\SCAN.EXE",
            l[8],
            l[9]};
     },
     "Secretz"},
    {"EmptiedFieldWithEnterStoresOffAndMovesOn",
     " {Home}{Del}{Del}{Del}{Del}{Del}{Del}{Enter}{Enter}",
     [](Lines& l) {
       // Enter on an emptied field stores OFF and goes on without saving. The second Enter, in
       // field 2, saves, and having been entered that field is normalised too.
       l[0] = "OFF";
       l[1] = "OFF";
     }},
    {"EmptiedFieldWithEscStoresOffAndMovesOn",
     " {Home}{Del}{Del}{Del}{Del}{Del}{Esc}{Enter}",
     [](Lines& l) {
       // Esc on an emptied field does not abort: like Enter it stores OFF and moves to field 2.
       l[0] = "OFF";
       l[1] = "OFF";
     }},
    {"ArchiveFormatTakesThreeUpperCased",
     " {Tab}{Tab}{Tab}{Tab}{Tab}{Tab}{Home}zip{Enter}",
     [](Lines& l) {
       l[0] = "C:\\RA";
       l[1] = "OFF";
       l[6] = "ZIP";  // typed in front of ARJ, which was pushed out
     }},
    {"OffTypedInLowerCase",
     " {Tab}{Tab}{Home}{Del}{Del}{Del}{Del}{Del}"
     "{Del}{Del}{Del}{Del}{Del}off{Enter}",
     [](Lines& l) {
       l[0] = "C:\\RA";
       l[1] = "OFF";
       l[2] = "OFF";
     }},
    {"PasswordKeepsLetterCase",
     " {STab}{End}{Home}{Del}{Del}{Del}{Del}{Del}"
     "{Del}lower case{Enter}",
     Set(1, "C:\\RA"), "lower case"},
    {"BlankPasswordBecomesOff",
     " {STab}{BS}{BS}{BS}{BS}{BS}{BS}{STab}"
     "{Enter}",
     Set(1, "C:\\RA"), "OFF"},  // a blank field's Shift-Tab goes on
};

class SaveCaseTest : public FormTest,
                     public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveCaseTest, WritesTheFile) {
  const SaveCase& c = GetParam();
  Write(Board());
  Run(c.keys);
  Lines expected = Board();
  c.change(expected);
  expected[8] = Shifted(c.password);
  EXPECT_EQ(Saved(), FileText(expected));
  EXPECT_EQ(Row(23), "Saving Information...Done!");
  EXPECT_EQ(Attribute(23, 1), 0x0F);
  // Reads the file back the way the backup run does, with its own shift of 17.0 from the key line,
  // so a password that only the editor could recover would fail here.
  EXPECT_EQ(UnscramblePassword(LoadConfiguration(*fs_).PacketPassword,
                               BackupScrambleShift("VELKOR0017")),
            c.password);
}

// The case names become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Keys, SaveCaseTest, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(FormTest, LongValueIsCutWhenItsFieldIsEntered) {
  Lines lines = Board();
  lines[0] = std::string(75, 'a');
  lines[2] = std::string(75, 'b');
  Write(lines);
  Run(" {Enter}");
  Lines expected = lines;
  expected[0] = std::string(70, 'A');
  EXPECT_EQ(Saved(), FileText(expected));
}

TEST_F(FormTest, EscAfterEditsLeavesFileAsItWas) {
  Write(Board());
  Run(" new{Tab}x{Tab}y{Tab}z{Tab}w{Esc}");
  EXPECT_EQ(Saved(), FileText(Board()));
  EXPECT_EQ(Row(23), "Aborting - Configuration NOT saved...");
  EXPECT_EQ(Row(4), "C:\\RA NEW");  // the form showed the stored value
}

TEST_F(FormTest, InputEndingInAFieldAbandons) {
  Write(Board());
  // The script runs out inside field 2, and the editor then treats the end of input as it does
  // Esc.
  Run(" {Tab}changed");
  EXPECT_EQ(Saved(), FileText(Board()));
  EXPECT_EQ(Row(23), "Aborting - Configuration NOT saved...");
}

TEST_F(FormTest, InputEndingAtTheWelcomeCountsAsAKey) {
  Write(Board());
  // The first read finds no key and the form still comes up; the next read, in field 1, ends the
  // session.
  Run("");
  EXPECT_EQ(Row(3), "Path to your .RA Files:");
  EXPECT_EQ(Row(23), "Aborting - Configuration NOT saved...");
  EXPECT_EQ(Saved(), FileText(Board()));
}

struct FailureCase {
  const char* name;
  std::function<void(dos::MemoryHostFiles&)> setup;
  const char* keys;
  int row;  // where the message shows
  const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
void WriteBoard(dos::MemoryHostFiles& host, Lines lines) {
  host.AddFile(kFile, FileText(lines));
}

// The row shows how far a session got: 6 lies just under the welcome text, where a failed read of
// the file reports; 2 is for a stored password that cannot be unscrambled; 24 lies under the
// saving line on row 23. In PasswordBeyond255 the typed code 240 fails only on saving, as 240 + 17
// = 257.
const FailureCase kFailureCases[] = {
    {"MissingFile", [](dos::MemoryHostFiles&) {}, " ", 6, "File not found"},
    {"NineLines",
     [](dos::MemoryHostFiles& host) {
       std::string text = FileText(Board());
       // Cuts the text where the tenth line begins, leaving nine complete lines.
       host.AddFile(kFile, text.substr(0, text.rfind("VELKOR0017")));
     },
     " ", 6, "Input past end of file"},
    {"EmptyPassword",
     [](dos::MemoryHostFiles& host) {
       Lines lines = Board();
       lines[8] = "";
       WriteBoard(host, lines);
     },
     " ", 2, "Illegal function call"},
    {"StoredCodeBelowShift",
     [](dos::MemoryHostFiles& host) {
       Lines lines = Board();
       // Code 16 less the shift of 17 would be -1, below the lowest code.
       lines[8] = "\x10";
       WriteBoard(host, lines);
     },
     " ", 2, "Illegal function call"},
    {"PasswordBeyond255",
     [](dos::MemoryHostFiles& host) { WriteBoard(host, Board()); },
     " {STab}\xF0{Enter}", 24, "Illegal function call"},
    {"DiskFull",
     [](dos::MemoryHostFiles& host) {
       WriteBoard(host, Board());
       // Twenty bytes are too few for the ten lines, so the save cannot be completed, yet the old
       // contents must survive.
       host.SetBytesUntilDiskFull(20);
     },
     " {Enter}", 24, "Disk full"},
    {"WriteProtected",
     [](dos::MemoryHostFiles& host) {
       WriteBoard(host, Board());
       host.SetReadOnly(kBoard);
     },
     " {Enter}", 24, "Permission denied"},
    {"ReadOnlyFile",
     [](dos::MemoryHostFiles& host) {
       // Mode 0444 protects the file itself, where WriteProtected protects its directory, and the
       // two give different messages.
       host.AddFile(kFile, FileText(Board()), 0444);
     },
     " {Enter}", 24, "Path/File access error"},
    {"DeviceError",
     [](dos::MemoryHostFiles& host) {
       WriteBoard(host, Board());
       // The error strikes when the file is read, so the message is on row 6 and the script's
       // Enter never reaches a form.
       host.SetError(kFile, EIO);
     },
     " {Enter}", 6, "Device I/O error"},
};

class FailureCaseTest : public FormTest,
                        public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureCaseTest, StopsWithItsMessage) {
  const FailureCase& c = GetParam();
  c.setup(host_);
  std::string before = Saved();
  Run(c.keys);
  EXPECT_EQ(Row(c.row), c.message);
  EXPECT_EQ(Row(c.row + 2), "") << "no key asked for when redirected";
  EXPECT_EQ(Saved(), before) << "the file stays as it was";
  EXPECT_FALSE(screen_.cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(Failures, FailureCaseTest,
                         ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(FormTest, SaveFailureFollowsSavingLine) {
  Write(Board());
  host_.SetBytesUntilDiskFull(20);
  Run(" {Enter}");
  // Done! is absent because the failure comes before the line is completed.
  EXPECT_EQ(Row(23), "Saving Information...");
  EXPECT_EQ(Row(24), "Disk full");
}

TEST_F(FormTest, InteractiveStopWaitsForAKey) {
  Run("abc", /*interactive=*/true);
  EXPECT_EQ(Row(6), "File not found");
  EXPECT_EQ(Row(7), "");
  EXPECT_EQ(Row(8), "Hit any key to return to system");
  EXPECT_EQ(keyboard_.images().size(), 2u);
  // The discard is counted but the script keeps its keys: a went to the welcome screen, b answered
  // this prompt and c is still waiting.
  EXPECT_EQ(keyboard_.discards(), 1);
  EXPECT_TRUE(keyboard_.KeyWaiting()) << "one key taken";
  EXPECT_FALSE(host_.Stat(kFile)) << "no file created";
}

TEST_F(FormTest, InteractiveStopAtScreenBottomScrolls) {
  Write(Board());
  host_.SetBytesUntilDiskFull(20);
  Run(" {Enter}", /*interactive=*/true);
  // The message on row 24, an empty row and the prompt would need row 26, so the screen moves up
  // by one: the saving line goes from 23 to 22 and the message from 24 to 23.
  EXPECT_EQ(Row(22), "Saving Information...");
  EXPECT_EQ(Row(23), "Disk full");
  EXPECT_EQ(Row(24), "");
  EXPECT_EQ(Row(25), "Hit any key to return to system");
}

TEST(FailureMessageTest, UnknownNumberIsNamed) {
  EXPECT_EQ(FailureMessage(123), "Unexpected error 123");
}

}  // namespace
}  // namespace velkorin
