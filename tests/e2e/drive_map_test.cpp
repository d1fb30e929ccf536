// A drive map that cannot be used stops both programs with its message
// where they would first touch a file, never with a crash.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/board_fixture.h"

namespace velkorin::e2e {
namespace {

struct BadMap {
  const char* drives;
  const char* editor_message;
  const char* run_number;
};

const BadMap kBadMaps[] = {
    {"bogus", "Device unavailable", "68"},
    {"C=relative/dir", "Device unavailable", "68"},
    // The board, where the programs start, lies on no drive of this map.
    {"C=/nonexistent-velkorin-drive", "Device unavailable", "68"},
};

TEST(DriveMapTest, BadMapStopsTheBackupRunCleanly) {
  for (const BadMap& map : kBadMaps) {
    SCOPED_TRACE(map.drives);
    Board board;
    RunOptions options;
    options.environment = {{"VELKORIN_DRIVES", map.drives}};
    RunResult run = board.Run("velkorin", options);
    EXPECT_EQ(run.exit_code, std::stoi(map.run_number));
    EXPECT_EQ(run.Row(1), std::string("Unexpected Error! Error # ") +
                              map.run_number +
                              "                Please Report to");
    EXPECT_EQ(run.Row(15), "Thank you for using Velkorin v 1.11!");
    EXPECT_TRUE(run.standard_error.starts_with(std::string("velkorin: error ") +
                                               map.run_number + ": "))
        << run.standard_error;
    EXPECT_FALSE(board.Exists("RA/VELKORIN.LOG"));
  }
}

TEST(DriveMapTest, BadMapStopsTheEditorWithItsMessage) {
  for (const BadMap& map : kBadMaps) {
    SCOPED_TRACE(map.drives);
    Board board;
    const std::string before = board.Read("VELKORIN.CFG");
    RunOptions options;
    options.environment = {{"VELKORIN_DRIVES", map.drives}};
    options.standard_input = "x";
    options.faketime = {};
    RunResult run = board.Run("velkconf", options);
    EXPECT_EQ(run.exit_code, std::stoi(map.run_number));
    EXPECT_EQ(run.Row(6), map.editor_message);
    EXPECT_TRUE(run.standard_error.starts_with(std::string("velkconf: error ") +
                                               map.run_number + ": "))
        << run.standard_error;
    EXPECT_EQ(board.Read("VELKORIN.CFG"), before);
  }
}

}  // namespace
}  // namespace velkorin::e2e
