// velkorin: the nightly backup of an RA board, or with anything on its
// command line the monthly clean-up of the backup directory.
#include <string>
#include <vector>

#include "backup/activity_log.h"
#include "backup/run_driver.h"
#include "common/clock.h"
#include "common/command_line.h"
#include "common/text_console.h"
#include "platform/dos/file_system.h"
#include "platform/dos/host_files.h"
#include "platform/dos/host_processes.h"
#include "platform/pc/screen.h"
#include "platform/terminal/session.h"

int main(int argc, char** argv) {
  using namespace velkorin;
  pc::Screen screen;
  terminal::Session session(screen);
  TextConsole console(screen, session.keyboard());
  dos::PosixHostFiles host;
  dos::StartingPlace start = dos::StartingPlaceFromEnvironment();
  dos::FileSystem fs(host, start.drives, start.directory);
  dos::PosixProcesses processes;
  CommandLineRunner runner(fs, processes, console);
  SystemClock clock;
  ActivityLog log;

  std::vector<std::string> arguments(argv + 1, argv + argc);
  int exit_code = RunVelkorin(RunServices{console, fs, runner, clock, log},
                              CommandTail(arguments), start.failure);
  session.Finish();
  return exit_code;
}
