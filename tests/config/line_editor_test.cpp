/*
 * Checks EditField by playing key scripts into a simulated keyboard and looking at the result, the
 * screen cells, the cursor, the bell and the keyboard's discards. The fixture joins one screen, a
 * keyboard that records the cursor at each read, and a console over both. Keys are queued before
 * the field opens, so an edit runs to its end without waiting for input. A table covers typing,
 * moving and deleting; separate tests cover colours, masking, allowed characters, cursor shapes
 * and the state left at exit.
 */
#include "config/line_editor.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/text_console.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/screen.h"
#include "tests/config/key_script.h"

namespace velkorin {
namespace {

using pc::Key;

// What the screen showed when the editor asked for a key.
struct Sight {
  int row = 0;  // 1-based cursor place
  int column = 0;
  bool visible = false;
  pc::CursorShape shape;
};

// A scripted keyboard that notes the cursor each time a key is taken.
class WatchingKeyboard : public pc::ScriptedKeyboard {
 public:
  explicit WatchingKeyboard(const pc::Screen& screen) : screen_(screen) {}
  // The cursor is noted before the key is handed over, so sights()[i] shows what the first i keys
  // led to. A read that finds the script used up is noted too. The screen counts from 0, hence the
  // + 1.
  std::optional<Key> ReadKey() override {
    sights_.push_back({screen_.cursor_row() + 1, screen_.cursor_column() + 1,
                       screen_.cursor_visible(), screen_.cursor_shape()});
    return ScriptedKeyboard::ReadKey();
  }
  const std::vector<Sight>& sights() const { return sights_; }

 private:
  const pc::Screen& screen_;
  std::vector<Sight> sights_;
};

constexpr Key kEnter{13, 28};

constexpr int kRow = 7;
constexpr int kColumn = 5;
constexpr int kAttribute = 27;  // light cyan on blue

class LineEditorTest : public ::testing::Test {
 protected:
  // The starting shape {0x26, 7} differs from the {0, 7} and {6, 7} seen during an edit, so a test
  // can tell a restored cursor from one left as the editor set it.
  LineEditorTest() : keyboard_(screen_), console_(screen_, keyboard_) {
    // The caller's cursor: hidden, last scan line 7.
    screen_.SetCursorShape({0x26, 7});
    screen_.SetCursorVisible(false);
  }

  // Queues the whole script, then runs one edit on the fixture's own screen. Keys behind the
  // ending one stay queued, where a test can look for them. An empty `allowed` lets all printable
  // characters in.
  EditResult Edit(int width, std::string_view initial, std::string_view keys,
                  std::string_view allowed = "", bool mask = false,
                  int attribute = kAttribute) {
    for (Key key : Keys(keys)) keyboard_.Push(key);
    return EditField(console_, kRow, kColumn, width, attribute, initial,
                     allowed, mask);
  }
  // The characters of `count` cells of the field's row from its first cell.
  std::string Shown(int count) const {
    std::string text;
    for (int i = 0; i < count; ++i) {
      text.push_back(
          static_cast<char>(screen_.At(kRow - 1, kColumn - 1 + i).character));
    }
    return text;
  }
  // Looks at the whole row, not just the field, so paint spilled to either side is counted as
  // well. Cells painted in 0x07 cannot be told from untouched ones.
  int PaintedCells() const {
    int count = 0;
    for (int c = 0; c < pc::kColumns; ++c) {
      if (screen_.At(kRow - 1, c).attribute != 0x07) ++count;
    }
    return count;
  }

  // The declaration order matters: the keyboard keeps a reference to the screen, and the console
  // is built from both, so the screen has to be constructed first and destroyed last.
  pc::Screen screen_;
  WatchingKeyboard keyboard_;
  TextConsole console_;
};

// One edit without mask or character filter; `keys` is a script for Keys().
struct EditCase {
  const char* name;
  int width;
  std::string initial;
  const char* keys;
  std::string text;  // result
  int exit_code;
  std::string shown;  // the field's cells at the end
  int bells = 0;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages
// instead of a dump of the struct's bytes.
void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }
// The text comes back without trailing blanks, and an empty text turns the exit code to 0 whatever
// key ended the edit. On the last cell typing replaces: with width 3, "abcdef" puts a and b in
// their cells, then c, d, e and f one after another in the third, giving "abf".
const EditCase kEditCases[] = {
    {"UnchangedValue", 10, "C:\\RA", "{Tab}", "C:\\RA", 9, "C:\\RA     "},
    {"WidthZeroIsOneCell", 0, "", "ab{Enter}", "b", 13, "b"},
    {"LongTextCutCursorOnLastCell", 5, "ABCDEFG", "z{Enter}", "ABCDz", 13,
     "ABCDz"},
    {"CutTextLosesTrailingBlanks", 6, "AB    CDEF", "{Esc}", "AB", 27,
     "AB    "},
    {"BlanksOnlyGiveEmptyAndZero", 8, "   ", "{Enter}", "", 0, "        "},
    {"CursorAfterBlanksOnlyText", 8, "   ", "x{Tab}", "   x", 9, "   x    "},
    {"EmptiedFieldGivesZeroForEsc", 8, "AB", "{BS}{BS}{Esc}", "", 0,
     "        "},
    {"EmptiedFieldGivesZeroForShiftTab", 8, "A", "{BS}{STab}", "", 0,
     "        "},
    {"ShiftTabEnds", 8, "A", "{STab}", "A", 15, "A       "},
    {"InsertPushesOutLastCharacter", 5, "ABCDE", "{Home}x{Enter}", "xABCD", 13,
     "xABCD"},
    {"InsertInMiddle", 8, "ACD", "{Home}{Right}B{Enter}", "ABCD", 13,
     "ABCD    "},
    {"EndGoesToLastCell", 8, "AB", "{End}c{Enter}", "AB     c", 13, "AB     c"},
    {"LastCellKeepsBeingReplaced", 3, "", "abcdef{Enter}", "abf", 13, "abf"},
    {"OverwriteAfterIns", 8, "ABCDE", "{Home}{Ins}xy{Enter}", "xyCDE", 13,
     "xyCDE   "},
    {"InsBackToInsert", 8, "ABC", "{Home}{Ins}{Ins}x{Enter}", "xABC", 13,
     "xABC    "},
    {"BackspaceDeletesLeft", 8, "ABCD", "{Left}{Left}{BS}{Enter}", "ACD", 13,
     "ACD     "},
    {"DelDeletesUnderCursor", 8, "ABCD", "{Home}{Del}{Del}{Enter}", "CD", 13,
     "CD      "},
    {"DelOnLastCellBlanksIt", 5, "ABCDE", "{Del}{Enter}", "ABCD", 13, "ABCD "},
    {"DelPastTextNeverBeeps", 5, "AB", "{Del}{End}{Del}{Enter}", "AB", 13,
     "AB   "},
    {"LeftOnFirstCellBeeps", 5, "", "{Left}a{Enter}", "a", 13, "a    ", 1},
    {"RightOnLastCellBeeps", 4, "AB", "{Right}{Right}{Right}{Enter}", "AB", 13,
     "AB  ", 2},
    {"BackspaceOnFirstCellBeeps", 5, "AB", "{Home}{BS}{Enter}", "AB", 13,
     "AB   ", 1},
    {"OtherKeysIgnored", 8, "AB",
     "{Up}{Down}{PgUp}{PgDn}{F1}{F10}{^A}{^Z}{^_}{Enter}", "AB", 13,
     "AB      "},
    {"HomeThenTyping", 8, "BC",
     "{Home}A{End}{Home}{Right}{Right}{Right}x"
     "{Enter}",
     "ABCx", 13, "ABCx    "},
};

class EditCaseTest : public LineEditorTest,
                     public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditCaseTest, GivesTextCodeAndScreen) {
  const EditCase& c = GetParam();
  EditResult result = Edit(c.width, c.initial, c.keys);
  EXPECT_EQ(result.text, c.text);
  EXPECT_EQ(result.ExitCode, c.exit_code);
  EXPECT_FALSE(result.input_ended);
  // The width the field really gets: at least one cell, and at most the 76 from column 5 to the
  // right edge (80 - 5 + 1).
  int cells = std::clamp(c.width, 1, 80 - kColumn + 1);
  EXPECT_EQ(Shown(cells), c.shown);
  EXPECT_EQ(screen_.bell_count(), c.bells);
  // Once before the first key, once after every beep.
  EXPECT_EQ(keyboard_.discards(), 1 + c.bells);
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, EditCaseTest, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return info.param.name; });

// The 100 characters are cut to the 80 cells; {End} stands on the last one, where y replaces the
// x, leaving 79 of them before it.
TEST_F(LineEditorTest, WidthAbove80IsEightyCells) {
  for (Key key : Keys("{End}y{Enter}")) keyboard_.Push(key);
  EditResult result = EditField(console_, kRow, 1, 120, kAttribute,
                                std::string(100, 'x'), "", false);
  EXPECT_EQ(result.text, std::string(79, 'x') + "y");
  EXPECT_EQ(PaintedCells(), 80);
}

TEST_F(LineEditorTest, PaintsFieldOnceInItsAttribute) {
  Edit(6, "AB", "{End}x{Enter}");
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(screen_.At(kRow - 1, kColumn - 1 + i).attribute, kAttribute);
  }
  // Counted from 0 the field covers columns 4 to 9, so this cell and the next one checked, 3 and
  // 10, are its neighbours.
  EXPECT_EQ(screen_.At(kRow - 1, kColumn - 2).attribute, 0x07);
  EXPECT_EQ(screen_.At(kRow - 1, kColumn + 5).attribute, 0x07);
  EXPECT_EQ(PaintedCells(), 6);
}

TEST_F(LineEditorTest, AttributeZeroMeansLightGreyOnBlack) {
  // Dots in another colour make it visible where the field stops: its four cells turn blank, the
  // fifth keeps its dot and 0x1F.
  screen_.Fill(kRow - 1, 0, 80, {'.', 0x1F});
  Edit(4, "", "{Enter}", "", false, 0);
  EXPECT_EQ(Shown(5), "    .");
  EXPECT_EQ(screen_.At(kRow - 1, kColumn - 1).attribute, 0x07);
  EXPECT_EQ(screen_.At(kRow - 1, kColumn + 3).attribute, 0x1F);
}

// The inner blank is masked like a letter, while the unused cells stay blank, so the mask gives
// away the text's length. The eleventh cell lies outside the field.
TEST_F(LineEditorTest, MaskShowsAsterisksThroughLastCharacter) {
  EditResult result = Edit(10, "ab de", "{Tab}", "", true);
  EXPECT_EQ(result.text, "ab de");
  EXPECT_EQ(Shown(11), "*****      ");
}

// The blank goes in between p and w, x lands on cell 8, and deleting p shifts the rest left: " w"
// followed by four blanks and x, seven characters and so seven asterisks.
TEST_F(LineEditorTest, MaskFollowsTypingAndDeleting) {
  EditResult result =
      Edit(8, "pw", "{Home}{Right} {End}x{Home}{Del}{Tab}", "", true);
  EXPECT_EQ(result.text, " w    x");
  EXPECT_EQ(Shown(8), "******* ");
}

// The refused a and b beep, while {Left} and {BS} pass the filter: "1" grows to "12", the cursor
// steps back onto the 2, {BS} removes the 1, and 3 goes in before the 2. Two beeps and the discard
// at the start make three discards.
TEST_F(LineEditorTest, AllowedCharsFilterPrintablesOnly) {
  EditResult result = Edit(5, "1", "a2{Left}{BS}b3{Enter}", "0123456789");
  EXPECT_EQ(result.text, "32");
  EXPECT_EQ(result.ExitCode, 13);
  EXPECT_EQ(screen_.bell_count(), 2);
  EXPECT_EQ(keyboard_.discards(), 3);
}

TEST_F(LineEditorTest, CursorStartsAfterInitialTextOrOnLastCell) {
  const struct {
    int width;
    const char* initial;
    int column;
  } kCases[] = {{8, "", kColumn},
                {8, "ABC", kColumn + 3},
                {3, "ABC", kColumn + 2},
                {3, "ABCDEF", kColumn + 2}};
  for (const auto& c : kCases) {
    // A keyboard of its own for each case starts with no sights, so the single Enter leaves
    // exactly one.
    WatchingKeyboard keyboard(screen_);
    TextConsole console(screen_, keyboard);
    keyboard.Push(kEnter);
    EditField(console, kRow, kColumn, c.width, kAttribute, c.initial, "",
              false);
    ASSERT_EQ(keyboard.sights().size(), 1u);
    EXPECT_EQ(keyboard.sights()[0].row, kRow) << c.initial;
    EXPECT_EQ(keyboard.sights()[0].column, c.column) << c.initial;
    EXPECT_TRUE(keyboard.sights()[0].visible);
  }
}

// Four keys give four sights, each taken before its key acts: the first shows insert mode, and
// each {Ins} shows in the sight after it.
TEST_F(LineEditorTest, InsSwitchesCursorShapeOnly) {
  Edit(6, "AB", "{Ins}{Ins}{Ins}{Enter}");
  const std::vector<Sight>& seen = keyboard_.sights();
  ASSERT_EQ(seen.size(), 4u);
  const pc::CursorShape insert{0, 7}, overwrite{6, 7};
  EXPECT_EQ(seen[0].shape, insert);
  EXPECT_EQ(seen[1].shape, overwrite);
  EXPECT_EQ(seen[2].shape, insert);
  EXPECT_EQ(seen[3].shape, overwrite);
  for (const Sight& s : seen) {
    EXPECT_TRUE(s.visible);
    EXPECT_EQ(s.column, kColumn + 2);
  }
  EXPECT_EQ(Shown(6), "AB    ");
}

TEST_F(LineEditorTest, ShapesFollowTheShapeInForce) {
  const struct {
    int video_mode;
    pc::CursorShape entry;
    pc::CursorShape insert;
    pc::CursorShape overwrite;
  } kCases[] = {
      {3, {0x26, 7}, {0, 7}, {6, 7}},   {3, {6, 7}, {0, 7}, {6, 7}},
      {3, {11, 13}, {0, 13}, {12, 13}}, {7, {0x26, 7}, {0, 12}, {11, 12}},
      {7, {11, 12}, {0, 12}, {11, 12}},
  };
  for (const auto& c : kCases) {
    pc::Screen screen;
    screen.SetVideoMode(c.video_mode);
    screen.SetCursorShape(c.entry);
    WatchingKeyboard keyboard(screen);
    TextConsole console(screen, keyboard);
    for (Key key : Keys("a{Ins}b{Enter}")) keyboard.Push(key);
    EditField(console, 1, 1, 10, kAttribute, "", "", false);
    const std::vector<Sight>& seen = keyboard.sights();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].shape, c.insert) << c.video_mode;
    EXPECT_EQ(seen[2].shape, c.overwrite) << c.video_mode;
    EXPECT_EQ(seen[3].shape, c.overwrite) << c.video_mode;
    EXPECT_EQ(screen.cursor_shape(), c.entry) << "restored at exit";
  }
}

// Shape and visibility go back to the caller's, but the position does not: after "AB" the cursor
// is on the third cell, {Left} takes it to the second, and there it stays.
TEST_F(LineEditorTest, ExitRestoresHiddenCursorWhereItStood) {
  Edit(6, "AB", "{Ins}{Left}{Tab}");
  EXPECT_EQ(screen_.cursor_shape(), (pc::CursorShape{0x26, 7}));
  EXPECT_FALSE(screen_.cursor_visible());
  EXPECT_EQ(screen_.cursor_row(), kRow - 1);
  EXPECT_EQ(screen_.cursor_column(), kColumn - 1 + 1);
}

// The script has no ending key, so the read after c finds nothing. The exit code is the same 27 as
// for Esc; input_ended tells the two apart.
TEST_F(LineEditorTest, EndOfInputEndsAsEscWithTextSoFar) {
  EditResult result = Edit(6, "AB", "c");
  EXPECT_TRUE(result.input_ended);
  EXPECT_EQ(result.ExitCode, 27);
  EXPECT_EQ(result.text, "ABc");
  EXPECT_EQ(screen_.cursor_shape(), (pc::CursorShape{0x26, 7}));
}

TEST_F(LineEditorTest, ControlCharactersInInitialTextAreKept) {
  // The literal is split because a hex escape takes in all hex digits that follow: "\x01B" would
  // be one character, not two.
  EditResult result = Edit(6,
                           "A\x01"
                           "B",
                           "{Enter}");
  EXPECT_EQ(result.text,
            "A\x01"
            "B");
}

// Three reads, for a, b and Enter; c and d must still be waiting for whoever reads next.
TEST_F(LineEditorTest, ReadsNoKeyBeyondTheEndingOne) {
  Edit(6, "", "ab{Enter}cd");
  EXPECT_TRUE(keyboard_.KeyWaiting());
  EXPECT_EQ(keyboard_.sights().size(), 3u);
}

}  // namespace
}  // namespace velkorin
