/*
 * Holds the README to the exit status tables in the program: a row from either table is rebuilt as
 * a Markdown table line and searched for in the README text, so a changed status or meaning fails
 * until both agree.
 */
#include "common/exit_status.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace velkorin {
namespace {

// The README shows the same table that --help prints, row for row.
TEST(ExitStatusTest, TheReadmeHoldsEveryRowOfTheTable) {
  std::ifstream in(std::string(VELKORIN_SOURCE_DIR) + "/README.md");
  const std::string readme{std::istreambuf_iterator<char>(in), {}};
  // A README that cannot be opened reads as an empty string, so this stops with one failure and
  // not one per row.
  ASSERT_FALSE(readme.empty());
  for (const ExitStatusRow& row : ExitStatuses()) {
    const std::string line = "| " + std::string(row.status) + " | " +
                             std::string(row.meaning) + " |";
    EXPECT_NE(readme.find(line), std::string::npos) << line;
    EXPECT_NE(ExitStatusTable().find(std::string(row.meaning)),
              std::string::npos);
  }
  for (const ExitStatusRow& row : EditorExitStatuses()) {
    const std::string line = "| " + std::string(row.status) + " | " +
                             std::string(row.meaning) + " |";
    EXPECT_NE(readme.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace velkorin
