// Runs the archive adds of one nightly backup run against a bench board, as
// the backup run makes them: one AddToArchive per file or wildcard, through
// the command interpreter and the PKZIP or ARJ stand-in.
//
//   archive_bench BOARD BACKUP FORMAT PASSWORD [DIRECTORY FILE]...
//
// BOARD is a board from make_bench_board.py (drive C:), BACKUP the backup
// directory (drive D:). Without DIRECTORY FILE pairs the adds are those of a
// nightly run; with them, one add per pair (DIRECTORY a DOS path such as
// C:\FILES, FILE a name or wildcard). Prints the number of adds and their
// exit codes.
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "common/add_to_archive.h"
#include "common/command_line.h"
#include "common/text_console.h"
#include "platform/dos/failure.h"
#include "platform/dos/file_system.h"
#include "platform/dos/host_files.h"
#include "platform/dos/host_processes.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/screen.h"

namespace {

struct Add {
  const char* directory;
  const char* file;
};

// The four stages' lists, in the order of a run.
const Add kNightlyAdds[] = {
    {"C:\\RA", "CONFIG.RA"},
    {"C:\\RA", "FILES.RA"},
    {"C:\\RA", "FGROUPS.RA"},
    {"C:\\RA", "MESSAGES.RA"},
    {"C:\\RA", "MGROUPS.RA"},
    {"C:\\RA", "PROTOCOL.RA"},
    {"C:\\RA", "MODEM.RA"},
    {"C:\\RA", "LANGUAGE.RA"},
    {"C:\\RA", "LIMITS.RA"},
    {"C:\\RA", "EVENTS.RA"},
    {"C:\\RA", "USERSIDX.BBS"},
    {"C:\\RA", "USERS.BBS"},
    {"C:\\RA", "USERSXI.BBS"},
    {"C:\\RA\\MSGBASE", "MSGIDX.BBS"},
    {"C:\\RA\\MSGBASE", "MSGINFO.BBS"},
    {"C:\\RA\\MSGBASE", "MSGTOIDX.BBS"},
    {"C:\\RA\\MSGBASE", "NETMAIL.BBS"},
    {"C:\\RA\\MSGBASE", "MSGTXT.BBS"},
    {"C:\\RA\\MSGBASE", "MSGHDR.BBS"},
    {"C:\\RA\\MSGBASE", "LASTREAD.BBS"},
    {"C:\\RA\\FDB", "IDX\\*.IDX"},
    {"C:\\RA\\FDB", "HDR\\*.HDR"},
    {"C:\\RA\\FDB", "TXT\\*.TXT"},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc % 2 == 0) {
    std::fprintf(stderr,
                 "usage: %s BOARD BACKUP FORMAT PASSWORD [DIRECTORY FILE]...\n",
                 argv[0]);
    return 2;
  }
  std::vector<Add> adds(std::begin(kNightlyAdds), std::end(kNightlyAdds));
  if (argc > 5) adds.clear();
  for (int i = 5; i + 1 < argc; i += 2) adds.push_back({argv[i], argv[i + 1]});
  using namespace velkorin;
  try {
    dos::PosixHostFiles host;
    dos::FileSystem fs(host, dos::DriveMap{{'C', argv[1]}, {'D', argv[2]}},
                       argv[1]);
    dos::PosixProcesses processes;
    pc::Screen screen;
    pc::ScriptedKeyboard keyboard;
    TextConsole console(screen, keyboard);
    CommandLineRunner runner(fs, host, processes, console,
                             dos::HostEnvironmentFromProcess());
    std::string codes;
    for (const Add& add : adds) {
      const int code = AddToArchive(runner, "D:", "03-14-RA.BAK", add.directory,
                                    add.file, argv[4], argv[3]);
      codes += " " + std::to_string(code);
    }
    std::printf("%zu adds, exit codes:%s\n", adds.size(), codes.c_str());
  } catch (const Failure& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
  return 0;
}
