// The manual pages and the README against the programs: velkorin(1) and
// velkconf(1) list every exit status of the table that their --help prints,
// and no other; the README's tables are those tables, row for row; and
// velkorin(1) says, for each status, what the table's row says.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <utility>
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

using Row = std::pair<std::string, std::string>;  // status, meaning

std::vector<Row> Rows(std::span<const ExitStatusRow> table) {
  std::vector<Row> rows;
  for (const ExitStatusRow& row : table) {
    rows.emplace_back(row.status, row.meaning);
  }
  return rows;
}

// Each entry of a page's EXIT STATUS section: its status and its text, the
// lines after the status up to the next .TP or .PP, roff macros left out.
std::vector<Row> PageEntries(const std::string& page) {
  std::ifstream in(std::string(VELKORIN_SOURCE_DIR "/package/man/") + page);
  std::vector<Row> entries;
  std::string line;
  bool in_section = false;
  enum { kOutside, kStatusNext, kText } state = kOutside;
  while (std::getline(in, line)) {
    if (line.starts_with(".SH")) in_section = line == ".SH EXIT STATUS";
    if (!in_section || line.starts_with(".PP") || line.starts_with(".SH")) {
      state = kOutside;
    } else if (line.starts_with(".TP")) {
      state = kStatusNext;
    } else if (state == kStatusNext) {
      std::string status;
      std::istringstream words(line.substr(line.find(' ')));
      for (std::string word; words >> word;) status += word;
      entries.emplace_back(status, "");
      state = kText;
    } else if (state == kText) {
      if (line.starts_with(".")) line.erase(0, line.find(' ') + 1);
      entries.back().second += line + " ";
    }
  }
  return entries;
}

// Lower-case words, without punctuation and roff's backslashes.
std::vector<std::string> Words(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') continue;
    const bool next_alnum =
        i + 1 < text.size() &&
        std::isalnum(static_cast<unsigned char>(text[i + 1]));
    const bool in_word = std::isalnum(static_cast<unsigned char>(c)) ||
                         c == '+' || c == '_' || c == '-' ||
                         (c == '.' && next_alnum);
    plain += in_word ? static_cast<char>(std::tolower(c)) : ' ';
  }
  std::istringstream in(plain);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Whether `shorter`'s words stand in `longer` in the same order.
bool SaysAsMuch(const std::string& longer, const std::string& shorter) {
  const std::vector<std::string> have = Words(longer);
  std::size_t at = 0;
  for (const std::string& word : Words(shorter)) {
    while (at < have.size() && have[at] != word) ++at;
    if (at == have.size()) return false;
    ++at;
  }
  return true;
}

// The README's tables of exit statuses, in order: velkorin's, velkconf's.
std::vector<std::vector<Row>> ReadmeTables() {
  std::ifstream in(VELKORIN_SOURCE_DIR "/README.md");
  std::vector<std::vector<Row>> tables;
  std::string line;
  bool in_table = false;
  while (std::getline(in, line)) {
    if (line == "| Status | Meaning |") {
      tables.emplace_back();
      in_table = true;
    } else if (!in_table || line.starts_with("|--")) {
      continue;
    } else if (!line.starts_with("| ") || !line.ends_with(" |")) {
      in_table = false;
    } else {
      const std::size_t bar = line.find(" | ", 2);
      tables.back().emplace_back(line.substr(2, bar - 2),
                                 line.substr(bar + 3, line.size() - bar - 5));
    }
  }
  return tables;
}

TEST(ManualPagesTest, TheReadmeTablesAreTheProgramsTables) {
  const std::vector<std::vector<Row>> tables = ReadmeTables();
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0], Rows(ExitStatuses()));
  EXPECT_EQ(tables[1], Rows(EditorExitStatuses()));
}

TEST(ManualPagesTest, VelkorinSaysWhatEachRowSays) {
  const std::vector<Row> entries = PageEntries("velkorin.1");
  const std::vector<Row> rows = Rows(ExitStatuses());
  ASSERT_EQ(entries.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].first);
    EXPECT_EQ(entries[i].first, rows[i].first);
    EXPECT_TRUE(SaysAsMuch(entries[i].second, rows[i].second))
        << "velkorin(1): " << entries[i].second
        << "\n--help and the README: " << rows[i].second;
  }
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
