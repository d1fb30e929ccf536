/*
 * Checks that the arguments joined into one tail decide whether a run is a cleanup, and that the
 * title bar fills an 80-column row.
 */
#include "backup/run_driver.h"

#include <gtest/gtest.h>

namespace velkorin {
namespace {

TEST(RunDriverTest, TheTailChoosesTheRun) {
  struct Case {
    std::vector<std::string> arguments;
    bool cleanup;
  };
  // Blanks alone make no tail, but a tab does.
  const Case cases[] = {
      {{}, false},       {{""}, false},     {{"   "}, false},
      {{"", ""}, false}, {{"CLEAN"}, true}, {{"x"}, true},
      {{"  /"}, true},   {{"", "y"}, true}, {{"\t"}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCleanupRun(CommandTail(c.arguments)), c.cleanup)
        << CommandTail(c.arguments);
  }
}

TEST(RunDriverTest, TitleBarFillsTheRow) {
  EXPECT_EQ(TitleBar().size(), 80u);
  EXPECT_EQ(TitleBar().substr(0, 17), " Velkorin v 1.11 ");
  // Index 15 is the last digit of 1.11; blanks follow.
  EXPECT_EQ(TitleBar().find_last_not_of(' '), 15u);
}

}  // namespace
}  // namespace velkorin
