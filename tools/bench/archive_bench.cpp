// Runs the archive adds of one nightly backup run against a bench board, as
// the backup run makes them: one AddToArchive per file or wildcard, through
// the command interpreter and the PKZIP or ARJ stand-in.
//
//   archive_bench BOARD BACKUP FORMAT PASSWORD
//
// BOARD is a board from make_bench_board.py (drive C:), BACKUP the backup
// directory (drive D:). Prints the number of adds and their exit codes.
#include <cstdio>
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
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s BOARD BACKUP FORMAT PASSWORD\n", argv[0]);
    return 2;
  }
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
    int adds = 0;
    for (const Add& add : kNightlyAdds) {
      const int code = AddToArchive(runner, "D:", "03-14-RA.BAK", add.directory,
                                    add.file, argv[4], argv[3]);
      codes += " " + std::to_string(code);
      ++adds;
    }
    std::printf("%d adds, exit codes:%s\n", adds, codes.c_str());
  } catch (const Failure& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
  return 0;
}
