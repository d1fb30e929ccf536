/*
 * Runs a terminal session with its keys coming from one pipe and its output going to another, then
 * checks the keys decoded, the text printed and the image file left behind. Type fills the input
 * pipe and closes it, so each test calls it before making the session. Printed closes the output's
 * write end and collects the text, so it comes after the session has ended. What a test puts on
 * the shared screen beforehand is what must come out.
 */
#include "platform/terminal/session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace velkorin::terminal {
namespace {

// A session on pipes and a temporary image file: the way automation runs
// the programs.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(input_), 0);
    ASSERT_EQ(pipe(output_), 0);
    // The process number keeps test processes that run side by side out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("velk_session_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    for (int fd : {input_[0], input_[1], output_[0], output_[1]}) {
      if (fd >= 0) close(fd);
    }
    std::filesystem::remove_all(dir_);
  }
  void Type(const std::string& bytes) {
    // Nothing reads the pipe yet, so the bytes must fit its buffer or this write would block.
    ASSERT_EQ(write(input_[1], bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
    close(input_[1]);
    // TearDown skips -1; closing the old number twice could hit a descriptor opened since.
    input_[1] = -1;
  }
  SessionOptions Options() const {
    return SessionOptions{input_[0], output_[1],
                          (dir_ / "screen.img").string()};
  }
  std::string Printed() {
    // The loop below meets the end only when no write end is open; otherwise read would wait for
    // more.
    close(output_[1]);
    output_[1] = -1;
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(output_[0], buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

  int input_[2] = {-1, -1};
  int output_[2] = {-1, -1};
  std::filesystem::path dir_;
  pc::Screen screen_;
};

TEST_F(SessionTest, KeysFromInputThenTheEnd) {
  // Nine bytes, five keys: the two UTF-8 bytes of ä arrive as 0x84, its code page 437 code, and CR
  // LF as a single Enter.
  Type("a\x1b[Z\xc3\xa4\r\n\x1b");
  Session session(screen_, Options());
  EXPECT_FALSE(session.drawing());
  pc::Keyboard& keyboard = session.keyboard();
  EXPECT_TRUE(keyboard.KeyWaiting());
  keyboard.DiscardWaitingKeys();  // keys from a file are kept
  EXPECT_EQ(keyboard.ReadKey(), (pc::Key{'a', 30}));
  EXPECT_EQ(keyboard.ReadKey(), (pc::Key{0, 15}));
  EXPECT_EQ(keyboard.ReadKey(), (pc::Key{0x84, 0}));
  EXPECT_EQ(keyboard.ReadKey(), (pc::Key{13, 28}));
  EXPECT_EQ(keyboard.ReadKey(), (pc::Key{27, 1}));  // a lone Esc at the end
  EXPECT_EQ(keyboard.ReadKey(), std::nullopt);
  EXPECT_FALSE(keyboard.KeyWaiting());
  EXPECT_EQ(keyboard.ReadKey(), std::nullopt);
}

TEST_F(SessionTest, FinalScreenIsPrintedAndImaged) {
  Type("");
  screen_.Put(0, 0, {254, 0x1E});
  screen_.Put(0, 1, {' ', 0x1E});
  screen_.Put(0, 2, {'O', 0x1E});
  screen_.Put(0, 3, {'K', 0x1E});
  screen_.Put(0, 79, {' ', 0x4F});  // a trailing blank, coloured or not
  screen_.Put(2, 0, {0xC9, 0x07});
  screen_.Put(2, 1, {0xCD, 0x07});
  screen_.Put(2, 2, {0xBB, 0x07});
  screen_.Put(24, 10, {0, 0x07});  // code 0 is a blank too
  {
    Session session(screen_, Options());
    session.Finish();
    session.Finish();  // once only
  }
  std::string expected = "■ OK\n\n╔═╗\n";
  // Rows 0 to 2 gave three line ends; these 22 make up the 25 rows.
  for (int row = 3; row < 25; ++row) expected += "\n";
  EXPECT_EQ(Printed(), expected);

  std::ifstream file(dir_ / "screen.img", std::ios::binary);
  std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
  ASSERT_EQ(image.size(), 4000u);
  EXPECT_EQ(image, screen_.Image());
  EXPECT_EQ(image[0], 254);
  EXPECT_EQ(image[1], 0x1E);
  // Column 79's attribute is byte 159: the image keeps the colour of a blank that the text drops.
  EXPECT_EQ(image[2 * 79 + 1], 0x4F);
}

TEST_F(SessionTest, NoImageWithoutAFileName) {
  Type("");
  SessionOptions options = Options();
  // Finish is not called here, so the 25 line ends must come without it.
  options.screen_file.clear();
  { Session session(screen_, options); }
  EXPECT_EQ(Printed().size(), 25u);  // 25 empty lines
  EXPECT_FALSE(std::filesystem::exists(dir_ / "screen.img"));
}

}  // namespace
}  // namespace velkorin::terminal
