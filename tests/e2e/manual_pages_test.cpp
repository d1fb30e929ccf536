// The manual pages against the programs: velkorin(1) and velkconf(1) list
// every exit status of the table that their --help prints, and no other.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/exit_status.h"

namespace velkorin {
namespace {

// The statuses of a page's EXIT STATUS section: the ".B" line after each
// ".TP", its text as printed (".BI 128+ n" gives "128+n").
std::vector<std::string> PageStatuses(const std::string& page) {
  std::ifstream in(std::string(VELKORIN_SOURCE_DIR "/package/man/") + page);
  std::vector<std::string> statuses;
  std::string line;
  bool in_section = false;
  bool after_tp = false;
  while (std::getline(in, line)) {
    if (line.starts_with(".SH")) in_section = line == ".SH EXIT STATUS";
    if (!in_section) continue;
    if (after_tp && (line.starts_with(".B ") || line.starts_with(".BI "))) {
      std::string status;
      std::istringstream words(line.substr(line.find(' ')));
      for (std::string word; words >> word;) status += word;
      statuses.push_back(status);
    }
    after_tp = line.starts_with(".TP");
  }
  return statuses;
}

TEST(ManualPagesTest, VelkorinListsTheExitStatusTable) {
  std::vector<std::string> table;
  for (const ExitStatusRow& row : ExitStatuses()) {
    table.emplace_back(row.status);
  }
  EXPECT_EQ(PageStatuses("velkorin.1"), table);
}

TEST(ManualPagesTest, VelkconfListsItsExitStatuses) {
  std::vector<std::string> table;
  for (const ExitStatusRow& row : EditorExitStatuses()) {
    table.emplace_back(row.status);
  }
  EXPECT_EQ(PageStatuses("velkconf.1"), table);
}

}  // namespace
}  // namespace velkorin
