// velkconf: the configuration editor for VELKORIN.CFG in the current
// directory. Takes no arguments; ends with exit code 0 on every path.
#include <unistd.h>

#include <string>

#include "common/text_console.h"
#include "config/configuration_form.h"
#include "platform/dos/file_system.h"
#include "platform/dos/host_files.h"
#include "platform/pc/screen.h"
#include "platform/terminal/session.h"

int main() {
  using namespace velkorin;
  pc::Screen screen;
  terminal::Session session(screen);
  TextConsole console(screen, session.keyboard());
  dos::PosixHostFiles host;
  dos::StartingPlace start = dos::StartingPlaceFromEnvironment();
  dos::FileSystem fs(host, start.drives, start.directory);
  bool interactive = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  RunConfigurationEditor(console, fs, interactive, start.failure);
  session.Finish();
  return 0;
}
