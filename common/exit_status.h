// The exit statuses of both programs, in one table: --help prints it and the
// README shows the same rows. A new status is one more row here.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velkorin {

// Ended without a failure, every named file archived.
inline constexpr int kExitSuccess = 0;
// velkorin: ended normally, but one or more named files were missing.
inline constexpr int kExitFilesMissing = 1;
// An option the program does not know (one line on standard error said so).
inline constexpr int kExitUsage = 2;

struct ExitStatusRow {
  std::string_view status;   // "0", "53", "128+n"
  std::string_view meaning;  // one line, in the user's words
};

// Every exit status velkorin ends with, in ascending order.
std::span<const ExitStatusRow> ExitStatuses();
// Every exit status velkconf ends with, in ascending order.
std::span<const ExitStatusRow> EditorExitStatuses();

// A table as --help prints it: a heading, then one "  status  meaning" line
// per row.
std::string ExitStatusTable(std::span<const ExitStatusRow> rows);
// velkorin's table, with a last line for the numbers it does not list.
std::string ExitStatusTable();

}  // namespace velkorin
