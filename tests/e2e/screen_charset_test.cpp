// Both programs print their last screen in the locale's character set: UTF-8
// as such, ASCII stand-ins under any other, code page 437 as it is when asked.
#include <gtest/gtest.h>

#include <string>

#include "common/configuration.h"
#include "tests/e2e/board_fixture.h"

namespace velkorin::e2e {
namespace {

struct CharsetCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> environment;
  std::string bullet;  // how the backup run's bullet arrives
  std::string umlaut;  // code 142 in a configuration line
};

class ScreenCharsetTest : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(ScreenCharsetTest, BothProgramsSpeakIt) {
  const CharsetCase& c = GetParam();
  Board board;
  Configuration config = board.Config();
  config.RaPath = "C:\\R\x8e";
  board.WriteConfig(config);
  RunOptions options;
  options.environment = c.environment;
  options.faketime = {};
  options.standard_input = " \x1b";  // the editor: any key, then Esc
  RunResult editor = board.Run("velkconf", options);
  board.Remove(kConfigurationFileName);  // the backup run stops at once
  RunResult backup = board.Run("velkorin", options);

  EXPECT_NE(editor.standard_output.find("\nC:\\R" + c.umlaut + "\n"),
            std::string::npos)
      << editor.standard_output;
  EXPECT_NE(backup.standard_output.find(c.bullet + " Loading Configuration"),
            std::string::npos)
      << backup.standard_output;
  if (c.bullet.size() == 1 && c.bullet[0] == '#') {
    for (const std::string* out :
         {&editor.standard_output, &editor.standard_error,
          &backup.standard_output, &backup.standard_error}) {
      for (char byte : *out) {
        ASSERT_LT(static_cast<unsigned char>(byte), 128u) << *out;
      }
    }
  }
  // The screen image stays code page 437 whatever the terminal speaks.
  EXPECT_EQ(editor.Character(4, 5), 0x8E);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, ScreenCharsetTest,
    ::testing::Values(
        CharsetCase{"Utf8", {{"LC_ALL", "C.UTF-8"}}, "\u25a0", "\u00c4"},
        CharsetCase{"CLocale", {{"LC_ALL", "C"}}, "#", "A"},
        CharsetCase{"PosixViaLang",
                    {{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "POSIX"}},
                    "#",
                    "A"},
        CharsetCase{"Cp437AsItIs",
                    {{"LC_ALL", "C"}, {"VELKORIN_CP437", "1"}},
                    "\xfe",
                    "\x8e"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velkorin::e2e
