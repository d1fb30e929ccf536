/*
 * Checks the escape sequences that draw a pc::Screen on a terminal. The screen reports changes to
 * the Display, which holds them until Present and then passes bytes to a writer function. The
 * fixture's writer collects these in sent_, so tests compare exact output or search it. Each test
 * begins after a full first drawing whose bytes were thrown away.
 */
#include "platform/terminal/display.h"

#include <gtest/gtest.h>

#include <string>

namespace velkorin::terminal {
namespace {

TEST(SgrTest, PcColoursMapToAnsi) {
  struct Case {
    std::uint8_t attribute;
    const char* sgr;
  };
  // PC order: black, blue, green, cyan, red, magenta, brown, light grey,
  // and the bright eight; ANSI order: black, red, green, yellow, blue,
  // magenta, cyan, white.
  const Case cases[] = {
      {0x00, "\x1b[0;30;40m"}, {0x01, "\x1b[0;34;40m"},
      {0x02, "\x1b[0;32;40m"}, {0x03, "\x1b[0;36;40m"},
      {0x04, "\x1b[0;31;40m"}, {0x05, "\x1b[0;35;40m"},
      {0x06, "\x1b[0;33;40m"}, {0x07, "\x1b[0;37;40m"},
      {0x08, "\x1b[0;90;40m"}, {0x09, "\x1b[0;94;40m"},
      {0x0A, "\x1b[0;92;40m"}, {0x0B, "\x1b[0;96;40m"},
      {0x0C, "\x1b[0;91;40m"}, {0x0D, "\x1b[0;95;40m"},
      {0x0E, "\x1b[0;93;40m"}, {0x0F, "\x1b[0;97;40m"},
      {0x10, "\x1b[0;30;44m"}, {0x20, "\x1b[0;30;42m"},
      {0x30, "\x1b[0;30;46m"}, {0x40, "\x1b[0;30;41m"},
      {0x50, "\x1b[0;30;45m"}, {0x60, "\x1b[0;30;43m"},
      {0x70, "\x1b[0;30;47m"}, {0x1E, "\x1b[0;93;44m"},
      {0x4F, "\x1b[0;97;41m"}, {0x9F, "\x1b[0;97;44;5m"},
  };
  // The low four bits choose the foreground, the next three the background, and the top bit
  // blinking. 0x9F is thus bright white (97) on blue (44) with 5 added for blinking.
  for (const Case& c : cases) {
    EXPECT_EQ(SgrForAttribute(c.attribute), c.sgr) << int{c.attribute};
  }
}

TEST(CursorShapeTest, BlockForInsertUnderlineForOverwrite) {
  EXPECT_EQ(CursorShapeSequence({0, 7}), "\x1b[2 q");    // colour insert
  EXPECT_EQ(CursorShapeSequence({6, 7}), "\x1b[4 q");    // colour overwrite
  EXPECT_EQ(CursorShapeSequence({0, 12}), "\x1b[2 q");   // monochrome insert
  EXPECT_EQ(CursorShapeSequence({11, 12}), "\x1b[4 q");  // monochrome overwrite
}

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { StartAt({25, 80}); }
  // Also called within a test to begin again at another size. The new display must become the
  // observer before the screen changes again, because the assignment destroyed the old one.
  // Clearing sent_ drops the first drawing, but writes_ keeps counting.
  void StartAt(TerminalSize size) {
    display_ = std::make_unique<Display>(
        screen_,
        [this](std::string_view bytes) {
          sent_ += bytes;
          ++writes_;
          // False tells the display that the terminal can no longer be written to.
          return !gone_;
        },
        size);
    screen_.SetObserver(display_.get());
    display_->Start();
    sent_.clear();
  }
  // Members are destroyed in reverse order, display_ before screen_, so the screen is first made
  // to let go of its observer.
  void TearDown() override { screen_.SetObserver(nullptr); }

  pc::Screen screen_;
  std::unique_ptr<Display> display_;
  std::string sent_;
  int writes_ = 0;
  bool gone_ = false;
};

TEST_F(DisplayTest, StartDrawsEveryCell) {
  screen_.Put(24, 79, {'Z', 0x07});
  display_->Start();
  ASSERT_NE(sent_.find("Z"), std::string::npos);
  EXPECT_LT(sent_.find("\x1b[2J"), sent_.find("Z"));  // cleared first
  // 2000 cells, each at least one byte.
  EXPECT_GE(sent_.size(), 2000u);
}

TEST_F(DisplayTest, OnlyChangedCellsAreSentAndOnlyWhenPresented) {
  screen_.Put(2, 5, {254, 0x1E});
  screen_.Put(2, 6, {'A', 0x1E});
  EXPECT_EQ(sent_, "");
  screen_.Present();
  // Terminal positions count from 1, so row 2, column 5 becomes 3;6. The second cell follows
  // directly in the same colours and needs neither a move nor a new colour. The cursor was never
  // made visible, hence the closing hide sequence.
  EXPECT_EQ(sent_,
            "\x1b[3;6H\x1b[0;93;44m\xe2\x96\xa0"
            "A\x1b[?25l");
  sent_.clear();
  screen_.Present();
  EXPECT_EQ(sent_, "");
}

TEST_F(DisplayTest, CursorIsPlacedShapedAndHidden) {
  screen_.SetCursor(9, 19);
  screen_.SetCursorShape({0, 7});
  screen_.SetCursorVisible(true);
  screen_.Present();
  EXPECT_EQ(sent_, "\x1b[2 q\x1b[10;20H\x1b[?25h");
  sent_.clear();
  screen_.SetCursorShape({6, 7});
  screen_.Present();
  // A new shape sends the position again, but not the show sequence, as the cursor is already
  // visible.
  EXPECT_EQ(sent_, "\x1b[4 q\x1b[10;20H");
  sent_.clear();
  // 0x26 is 0x20 + 6: the same start line as before with the hiding bit set.
  screen_.SetCursorShape({0x26, 7});  // bit 5: hidden
  screen_.Present();
  EXPECT_EQ(sent_, "\x1b[?25l");
}

TEST_F(DisplayTest, BellIsBel) {
  screen_.Bell();
  screen_.Present();
  EXPECT_EQ(sent_, "\a");
}

TEST_F(DisplayTest, SmallTerminalGetsWhatFits) {
  StartAt({10, 40});
  screen_.Put(20, 0, {'X', 0x07});
  screen_.Put(0, 50, {'Y', 0x07});
  screen_.Put(9, 39, {'W', 0x07});
  // Row 15 lies below the ten rows shown, so the cursor must stay hidden even though it is made
  // visible.
  screen_.SetCursor(15, 0);
  screen_.SetCursorVisible(true);
  screen_.Present();
  EXPECT_EQ(sent_.find('X'), std::string::npos);
  EXPECT_EQ(sent_.find('Y'), std::string::npos);
  EXPECT_NE(sent_.find("\x1b[10;40HW"), std::string::npos);
  EXPECT_EQ(sent_.find("\x1b[?25h"), std::string::npos);  // cursor off-screen
}

// Whether a picture was drawn cut is kept for the line the program writes
// at its end; a terminal that grows to the screen's size does not undo it.
TEST_F(DisplayTest, RemembersTheSizeItLastDrewCut) {
  EXPECT_FALSE(display_->cut().has_value());  // drawn whole at 80x25
  // One column short is enough to count as cut.
  StartAt({25, 79});
  EXPECT_EQ(display_->cut(), (TerminalSize{25, 79}));
  display_->Resize({18, 60});
  screen_.Present();
  EXPECT_EQ(display_->cut(), (TerminalSize{18, 60}));
  display_->Resize({25, 80});
  screen_.Present();
  EXPECT_EQ(display_->cut(), (TerminalSize{18, 60}));
}

TEST_F(DisplayTest, GoneTerminalIsLeftAlone) {
  gone_ = true;
  screen_.Put(0, 0, {'a', 0x07});
  screen_.Present();
  // The first Present has met the failed write by now. Neither another Present nor Stop may try to
  // write again, so the count has to stay the same.
  int writes = writes_;
  screen_.Put(0, 1, {'b', 0x07});
  screen_.Present();
  display_->Stop();
  EXPECT_TRUE(display_->broken());
  EXPECT_EQ(writes_, writes);
}

}  // namespace
}  // namespace velkorin::terminal
