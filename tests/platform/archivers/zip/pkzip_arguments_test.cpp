#include "platform/archivers/zip/pkzip_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkorin::archivers {
namespace {

// Each of PKZIP's four speeds gives its level, in any letter case; -E alone
// is the slowest and no switch the normal one.
TEST(PkzipArgumentsTest, EachSpeedGivesItsLevel) {
  const struct {
    std::vector<std::string> switches;
    int level;
  } kCases[] = {{{}, 6},      {{"-Ex"}, 9},        {{"-eX"}, 9},
                {{"-E"}, 9},  {{"-En"}, 6},        {{"-EF"}, 3},
                {{"-es"}, 1}, {{"-Es", "-Ex"}, 9}, {{"-Ssecret", "-Ef"}, 3}};
  for (const auto& one : kCases) {
    std::vector<std::string> words = {"C:\\BAK\\DAY", "C:\\RA\\*.BBS"};
    words.insert(words.end(), one.switches.begin(), one.switches.end());
    std::string problem;
    const auto command = ParsePkzipArguments(words, problem);
    ASSERT_TRUE(command) << words.back() << ": " << problem;
    EXPECT_EQ(command->level, one.level) << words.back();
    EXPECT_EQ(command->files, std::vector<std::string>{"C:\\RA\\*.BBS"});
  }
}

// What the command's own tests do not reach: a speed PKZIP does not know, a
// bare dash, and no archive named at all.
TEST(PkzipArgumentsTest, AnUnknownSpeedOrNoArchiveIsRefusedWithItsMessage) {
  const struct {
    std::vector<std::string> words;
    const char* problem;
  } kCases[] = {
      {{"A.ZIP", "B", "-Eq"}, "Invalid switch: -Eq"},
      {{"A.ZIP", "B", "-Exx"}, "Invalid switch: -Exx"},
      {{"A.ZIP", "B", "-"}, "Invalid switch: -"},
      {{"-Ex"}, "No archive name given"},
  };
  for (const auto& one : kCases) {
    std::string problem;
    EXPECT_FALSE(ParsePkzipArguments(one.words, problem)) << one.problem;
    EXPECT_EQ(problem, one.problem);
  }
}

}  // namespace
}  // namespace velkorin::archivers
