/*
 * Builds the texts for --help and --version, taking the environment help, the exit statuses and
 * the title from shared code.
 */
#include "config/usage.h"

#include "common/exit_status.h"
#include "common/program_request.h"
#include "common/program_title.h"

namespace velkorin {

std::string VelkconfUsage() {
  // The adjacent literals join into one before the first + is applied, so only the shared parts
  // are added at run time.
  return "Usage: velkconf            edit VELKORIN.CFG in the current "
         "directory\n"
         "       velkconf --help | --version\n"
         "\n"
         "Start it in the directory that holds VELKORIN.CFG. After the "
         "welcome screen\n"
         "(any key) it shows the nine fields of the file:\n"
         "  Tab, Shift-Tab   the next and the previous field\n"
         "  Enter            save every field and end\n"
         "  Esc              abandon every change and end\n"
         "  Home, End, Left, Right, Backspace, Del, Ins   edit the field\n"
         "A field left blank is stored as OFF.\n"
         "\n" +
         SharedEnvironmentHelp() + "\n" +
         ExitStatusTable(EditorExitStatuses()) +
         "  Any other failure ends with its error number, as the screen "
         "shows it.\n";
}

// The version line is the title itself, so changing kConfigTitle changes this output too.
std::string VelkconfVersion() { return std::string(kConfigTitle); }

}  // namespace velkorin
