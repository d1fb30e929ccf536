/*
 * Builds the texts velkorin prints about itself: the usage, the version and the notice of a cut
 * screen. Each function only returns a string, and the caller picks the stream.
 */
#include "backup/program_options.h"

#include "common/exit_status.h"
#include "common/program_request.h"
#include "common/program_title.h"

namespace velkorin {

// SharedEnvironmentHelp runs straight into the VELKORIN_LOCK_WAIT line, so its text must end with
// a line break for the list to stay aligned.
std::string VelkorinUsage() {
  return "Usage: velkorin            the nightly backup into the day's "
         "archive\n"
         "       velkorin CLEAN      the monthly clean-up: deletes every "
         "archive\n"
         "                           but this month's (any other word does "
         "the same)\n"
         "       velkorin --check    tests the set-up and changes nothing\n"
         "       velkorin --help | --version\n"
         "\n"
         "Start it in the directory that holds VELKORIN.CFG (written by "
         "velkconf).\n"
         "\n" +
         SharedEnvironmentHelp() +
         "  VELKORIN_LOCK_WAIT  seconds a run waits for another one on the\n"
         "                      backup directory (default 600)\n"
         "  VELKORIN_ENCRYPTION aes256: the ZIP archives encrypted with "
         "AES-256,\n"
         "                      which 7-Zip and bsdtar read (not unzip 6.0 "
         "nor PKUNZIP)\n"
         "  COMSPEC          a host command interpreter to use instead of "
         "the\n"
         "                   built-in one\n"
         "\n" +
         ExitStatusTable();
}

// Carries no line end of its own, as main prints it with puts, which adds one.
std::string VelkorinVersion() { return std::string(kBackupTitle); }

// Rows come first as arguments but columns first in the text: 20 and 60 give "60x20".
std::string ScreenCutNotice(int rows, int columns) {
  return "velkorin: the screen was cut: the terminal is " +
         std::to_string(columns) + "x" + std::to_string(rows) +
         " and the screen needs 80x25\n";
}

}  // namespace velkorin
