// Runs the archive adds of one nightly backup run against a bench board, as
// the backup run makes them: one AddToArchive per file or wildcard, through
// the command interpreter and the PKZIP or ARJ stand-in, each stage's adds
// committed together.
//
//   archive_bench BOARD BACKUP FORMAT PASSWORD [DIRECTORY FILE]...
//
// BOARD is a board from make_bench_board.py (drive C:), BACKUP the backup
// directory (drive D:). Without DIRECTORY FILE pairs the adds are those of a
// nightly run; with them, one add per pair (DIRECTORY a DOS path such as
// C:\FILES, FILE a name or wildcard). Prints the number of adds and their
// exit codes. VELKORIN_ENCRYPTION=aes256 in the environment has PKZIP
// encrypt with AES-256, as it has a nightly run.
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "common/add_to_archive.h"
#include "common/command_line.h"
#include "common/heap_settings.h"
#include "common/text_console.h"
#include "platform/archivers/zip/zip_stage.h"
#include "platform/dos/file_system.h"
#include "platform/failure/failure.h"
#include "platform/host/host_files.h"
#include "platform/host/host_processes.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/screen.h"

namespace {

struct Add {
  const char* directory;
  const char* file;
  int stage = 1;  // consecutive adds of one stage share one commit
};

// The four stages' lists, in the order of a run.
const Add kNightlyAdds[] = {
    {"C:\\RA", "CONFIG.RA", 1},
    {"C:\\RA", "FILES.RA", 1},
    {"C:\\RA", "FGROUPS.RA", 1},
    {"C:\\RA", "MESSAGES.RA", 1},
    {"C:\\RA", "MGROUPS.RA", 1},
    {"C:\\RA", "PROTOCOL.RA", 1},
    {"C:\\RA", "MODEM.RA", 1},
    {"C:\\RA", "LANGUAGE.RA", 1},
    {"C:\\RA", "LIMITS.RA", 1},
    {"C:\\RA", "EVENTS.RA", 1},
    {"C:\\RA", "USERSIDX.BBS", 2},
    {"C:\\RA", "USERS.BBS", 2},
    {"C:\\RA", "USERSXI.BBS", 2},
    {"C:\\RA\\MSGBASE", "MSGIDX.BBS", 3},
    {"C:\\RA\\MSGBASE", "MSGINFO.BBS", 3},
    {"C:\\RA\\MSGBASE", "MSGTOIDX.BBS", 3},
    {"C:\\RA\\MSGBASE", "NETMAIL.BBS", 3},
    {"C:\\RA\\MSGBASE", "MSGTXT.BBS", 3},
    {"C:\\RA\\MSGBASE", "MSGHDR.BBS", 3},
    {"C:\\RA\\MSGBASE", "LASTREAD.BBS", 3},
    {"C:\\RA\\FDB", "IDX\\*.IDX", 4},
    {"C:\\RA\\FDB", "HDR\\*.HDR", 4},
    {"C:\\RA\\FDB", "TXT\\*.TXT", 4},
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
  KeepHeapSmall();  // as the nightly run does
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
    if (const char* setting = std::getenv("VELKORIN_ENCRYPTION");
        setting != nullptr && std::string_view(setting) == "aes256") {
      runner.zip_stage().SetEncryption(archivers::ZipEncryption::kAes256);
    }
    // As the nightly run takes it: for what the read-back costs.
    runner.zip_stage().set_read_back(
        archivers::ReadBackChecksFromText(std::getenv("VELKORIN_READ_BACK")));
    std::string codes;
    for (std::size_t i = 0; i < adds.size();) {
      ArchiveStage stage(runner);
      const int number = adds[i].stage;
      for (; i < adds.size() && adds[i].stage == number; ++i) {
        const int code =
            AddToArchive(runner, "D:", "03-14-RA.BAK", adds[i].directory,
                         adds[i].file, argv[4], argv[3]);
        codes += " " + std::to_string(code);
      }
      stage.Commit("D:\\03-14-RA.BAK");
    }
    std::printf("%zu adds, exit codes:%s\n", adds.size(), codes.c_str());
  } catch (const Failure& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
  return 0;
}
