// velkconf: the configuration editor for VELKORIN.CFG in the current
// directory. Ends with 0 when it saved or the user abandoned, with the
// failure's number when it could not load or save; --help and --version
// print and end without opening the form. After a save, the set-up check's
// problems go to standard error below the screen.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/configuration_owner.h"
#include "common/exit_status.h"
#include "common/program_request.h"
#include "common/set_up_check.h"
#include "common/text_console.h"
#include "config/configuration_form.h"
#include "config/usage.h"
#include "platform/dos/file_system.h"
#include "platform/host/core_dumps.h"
#include "platform/host/host_files.h"
#include "platform/host/host_system.h"
#include "platform/pc/screen.h"
#include "platform/terminal/session.h"

int main(int argc, char** argv) {
  using namespace velkorin;
  const ProgramRequest request =
      RequestForArguments(std::vector<std::string>(argv + 1, argv + argc));
  switch (request.action) {
    case ProgramAction::kHelp:
      std::fputs(VelkconfUsage().c_str(), stdout);
      return kExitSuccess;
    case ProgramAction::kVersion:
      std::puts(VelkconfVersion().c_str());
      return kExitSuccess;
    case ProgramAction::kCheck:  // velkorin's alone
    case ProgramAction::kBadOption:
      std::fputs(UnknownOptionLine("velkconf", request.option).c_str(), stderr);
      return kExitUsage;
    case ProgramAction::kRun:
      break;  // words on the command line mean nothing to the editor
  }

  ForbidCoreDumps();
  dos::PosixHostFiles host;
  dos::StartingPlace start = dos::StartingPlaceFromEnvironment(host);
  dos::FileSystem fs(host, start.drives, start.directory);
  RunAsConfigurationOwner(fs, "velkconf", start);  // before the board is opened
  pc::Screen screen;
  terminal::Session session(screen);
  TextConsole console(screen, session.keyboard());
  bool interactive =
      dos::IsTerminal(STDIN_FILENO) && dos::IsTerminal(STDOUT_FILENO);
  std::string notices;  // written once the screen is left, so that they stay
  int exit_code = kExitSuccess;
  bool saved = false;
  if (session.WaitForWholeScreen(SmallTerminalNotice)) {
    exit_code = RunConfigurationEditor(console, fs, interactive, start.failure,
                                       &notices, &saved);
  }
  session.Finish();
  if (saved)
    notices += SavedSetUpReport(CheckSetUpFromEnvironment(host, start, fs));
  std::fputs(notices.c_str(), stderr);
  return exit_code;
}
