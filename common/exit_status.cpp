/*
 * Holds the exit status rows of both programs and lays them out as help text. The accessors hand
 * out views of constant arrays, which stay valid for the whole run, and one formatter serves
 * either table. The form without arguments takes velkorin's rows and adds a closing line.
 */
#include "common/exit_status.h"

#include <array>

namespace velkorin {

namespace {

// These rows are text only: a number changed where a failure arises must be changed here by hand.
// The array takes its length from the rows, and they print in the order written.
constexpr std::array kRows = std::to_array<ExitStatusRow>({
    {"0", "the run or the clean-up ended without a failure"},
    {"1",
     "the run ended, but named files were missing, or kept changing and were "
     "archived from one copy that may be torn (see standard error)"},
    {"2", "an unknown option; nothing was done"},
    {"5",
     "an archive format other than ZIP or ARJ, a command line too long, an "
     "empty password"},
    {"53", "a file not found: no VELKORIN.CFG, no archiver"},
    {"57",
     "a device error (reading a file of the board or writing the archive), "
     "or an archive that does not read back"},
    {"61", "the disk is full"},
    {"62", "VELKORIN.CFG has fewer than ten lines"},
    {"68", "the start directory or a path on no drive of VELKORIN_DRIVES"},
    {"70", "another run holds the backup directory (it waited too long)"},
    {"75", "a file that cannot be read or is not a regular file"},
    {"76", "a path not found"},
    {"255", "the virus scan did not end clean"},
    {"128+n", "ended by signal n: 129 SIGHUP, 130 SIGINT, 143 SIGTERM"},
});

// A number can read differently from velkorin's row: 70 is a held backup directory there, a locked
// file or protected disk here.
constexpr std::array kEditorRows = std::to_array<ExitStatusRow>({
    {"0", "saved, or abandoned with Esc"},
    {"2", "an unknown option; nothing was done"},
    {"5", "the password cannot be unscrambled or scrambled with the key line"},
    {"53", "no VELKORIN.CFG in the start directory"},
    {"57", "a device error while reading or writing VELKORIN.CFG"},
    {"61", "the disk is full; the old VELKORIN.CFG is kept"},
    {"62", "VELKORIN.CFG has fewer than ten lines"},
    {"68", "the start directory on no drive of VELKORIN_DRIVES"},
    {"70", "VELKORIN.CFG is locked or its disk write-protected"},
    {"75", "VELKORIN.CFG cannot be read, or refused the save"},
});

}  // namespace

std::span<const ExitStatusRow> ExitStatuses() { return kRows; }

std::span<const ExitStatusRow> EditorExitStatuses() { return kEditorRows; }

std::string ExitStatusTable(std::span<const ExitStatusRow> rows) {
  std::string text = "Exit status:\n";
  for (const ExitStatusRow& row : rows) {
    std::string status(row.status);
    // Fills the status to seven columns so that the meanings line up: "0" gets six blanks, "128+n"
    // two. A longer status would be cut.
    status.resize(7, ' ');
    text += "  " + status + std::string(row.meaning) + "\n";
  }
  return text;
}

std::string ExitStatusTable() {
  std::string text = ExitStatusTable(kRows);
  text +=
      "  Any other failure ends with its error number, as row 1 and the "
      "log show it.\n";
  return text;
}

}  // namespace velkorin
