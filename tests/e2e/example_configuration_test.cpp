// The example VELKORIN.CFG the package installs: a first run with it as it
// is makes its backup and says on standard error that the password is still
// the example's.
#include "common/example_configuration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/e2e/board_fixture.h"

namespace velkorin::e2e {
namespace {

std::string ExampleText() {
  std::ifstream in(VELKORIN_SOURCE_DIR "/package/examples/VELKORIN.CFG",
                   std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ExampleConfigurationTest, FirstRunBacksUpAndSaysThePasswordIsTheExample) {
  const std::string example = ExampleText();
  ASSERT_EQ(std::count(example.begin(), example.end(), '\n'), 10);
  ASSERT_EQ(example.find("\n"), example.find("\r\n") + 1);  // CR LF
  ASSERT_TRUE(example.ends_with("VELKOR0017\r\n"));

  Board board;
  board.Write(kConfigurationFileName, example);
  std::filesystem::create_directory(board.scratch() + "/BACKUP");
  RunOptions options;
  options.environment = {
      {"VELKORIN_DRIVES", "C=" + board.root() + ";D=" + board.scratch()}};
  RunResult run = board.Run("velkorin", options);

  EXPECT_EQ(run.exit_code, 0) << run.standard_output;
  EXPECT_EQ(run.standard_error,
            "velkorin: VELKORIN.CFG still holds the example's password, which "
            "everyone can read; set your own with velkconf\n");
  const std::string archive = board.scratch() + "/BACKUP/03-07-RA.BAK";
  ShellResult test = Shell("unzip -tqq -P " + std::string(kExamplePassword) +
                           " " + ShellQuote(archive) + " 2>&1");
  EXPECT_EQ(test.exit_code, 0) << test.output;

  // With the board's own password: not a word.
  board.WriteConfig(board.Config());
  EXPECT_EQ(board.Run("velkorin").standard_error, "");
}

TEST(ExampleConfigurationTest, OnlyTheExamplesPasswordIsNamed) {
  Configuration config;
  config.KeyLine = "VELKOR0017";
  config.PacketPassword = "TYR_XV>^V";  // the example's line 9
  EXPECT_TRUE(HoldsExamplePassword(config));
  config.KeyLine = "VELKOR0003";  // the same line under another shift
  EXPECT_FALSE(HoldsExamplePassword(config));
  config.PacketPassword = Board::Scrambled(kExamplePassword, "VELKOR0003");
  EXPECT_TRUE(HoldsExamplePassword(config));
  for (const char* other :
       {"", "\x01\x01\x01\x01\x01\x01\x01\x01\x01", "OFF"}) {
    config.PacketPassword = other;
    EXPECT_FALSE(HoldsExamplePassword(config)) << other;
  }
}

}  // namespace
}  // namespace velkorin::e2e
