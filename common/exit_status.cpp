#include "common/exit_status.h"

#include <array>

namespace velkorin {

namespace {

constexpr std::array kRows = std::to_array<ExitStatusRow>({
    {"0", "the run or the clean-up ended without a failure"},
    {"1", "the run ended, but named files were missing (see the log)"},
    {"2", "an unknown option; nothing was done"},
    {"5", "an archive format other than ZIP or ARJ, a command line too long"},
    {"53", "a file not found: no VELKORIN.CFG, no archiver"},
    {"57", "a device error, or an archive that does not read back"},
    {"61", "the disk is full"},
    {"62", "VELKORIN.CFG has fewer than ten lines"},
    {"68", "the start directory or a path on no drive of VELKORIN_DRIVES"},
    {"75", "a file that cannot be read or is not a regular file"},
    {"76", "a path not found"},
    {"255", "the virus scan did not end clean"},
});

}  // namespace

std::span<const ExitStatusRow> ExitStatuses() { return kRows; }

std::string ExitStatusTable() {
  std::string text = "Exit status:\n";
  for (const ExitStatusRow& row : kRows) {
    std::string status(row.status);
    status.resize(7, ' ');
    text += "  " + status + std::string(row.meaning) + "\n";
  }
  text +=
      "  Any other failure ends with its error number, as row 1 and the "
      "log show it.\n";
  return text;
}

}  // namespace velkorin
