// velkconf: the configuration editor for VELKORIN.CFG in the current
// directory. Takes no arguments; ends with exit code 0 on every path.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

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
  // A working directory that is gone holds no VELKORIN.CFG either.
  std::error_code gone;
  std::string start = std::filesystem::current_path(gone).string();
  dos::FileSystem fs(host, dos::DriveMapFromEnvironment(),
                     gone ? "/" : start);
  bool interactive = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  RunConfigurationEditor(console, fs, interactive);
  session.Finish();
  return 0;
}
