// velkorin: the nightly backup of an RA board, or with a word on its
// command line the monthly clean-up of the backup directory. --help and
// --version print and end; any other option is refused before anything runs.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backup/activity_log.h"
#include "backup/archive_encryption.h"
#include "backup/backup_lock.h"
#include "backup/program_options.h"
#include "backup/run_driver.h"
#include "common/clock.h"
#include "common/command_line.h"
#include "common/configuration_owner.h"
#include "common/exit_status.h"
#include "common/heap_settings.h"
#include "common/set_up_check.h"
#include "common/text_console.h"
#include "platform/archivers/zip/zip_stage.h"
#include "platform/dos/file_system.h"
#include "platform/dos/shell/noted_lines.h"
#include "platform/host/core_dumps.h"
#include "platform/host/host_files.h"
#include "platform/host/host_processes.h"
#include "platform/host/interruption.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/screen.h"
#include "platform/terminal/session.h"

int main(int argc, char** argv) {
  using namespace velkorin;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const ProgramRequest request = RequestForArguments(arguments);
  switch (request.action) {
    case ProgramAction::kHelp:
      std::fputs(VelkorinUsage().c_str(), stdout);
      return kExitSuccess;
    case ProgramAction::kVersion:
      std::puts(VelkorinVersion().c_str());
      return kExitSuccess;
    case ProgramAction::kBadOption:
      std::fputs(UnknownOptionLine("velkorin", request.option).c_str(), stderr);
      return kExitUsage;
    case ProgramAction::kCheck:
    case ProgramAction::kRun:
      break;
  }

  ForbidCoreDumps();
  KeepHeapSmall();
  dos::PosixHostFiles host;
  dos::StartingPlace start = dos::StartingPlaceFromEnvironment(host);
  dos::FileSystem fs(host, start.drives, start.directory);
  RunAsConfigurationOwner(fs, "velkorin", start);  // before the board is opened
  if (request.action == ProgramAction::kCheck) {   // no screen, no run
    const std::vector<SetUpFinding> findings =
        CheckSetUpFromEnvironment(host, start, fs);
    std::fputs(SetUpReport(findings).c_str(), stdout);
    return SetUpExitStatus(findings);
  }
  pc::Screen screen;
  // Ctrl-C read as a key ends the run as SIGINT does: through its trap.
  terminal::SessionOptions session_options =
      terminal::SessionOptions::FromEnvironment();
  session_options.on_interrupt_key = [] {
    dos::NoteInterruption(SIGINT);
    dos::ThrowIfInterrupted();
  };
  session_options.cut_notice = ScreenCutNotice;
  terminal::Session session(screen, std::move(session_options));
  TextConsole console(screen, session.keyboard());
  dos::PosixProcesses processes;
  CommandLineRunner runner(fs, host, processes, console,
                           dos::HostEnvironmentFromProcess());
  runner.zip_stage().set_read_back(
      archivers::ReadBackChecksFromText(std::getenv("VELKORIN_READ_BACK")));
  SystemClock clock;
  ActivityLog log;

  // From here SIGINT, SIGTERM and SIGHUP end the run through its trap.
  dos::CatchInterruptions();
  std::string notices;
  RunServices services{console, fs, runner, clock, log, &notices};
  services.host = &host;
  services.drive_map_set = DriveMapSet();
  services.lock_wait = BackupLockWaitFromText(std::getenv("VELKORIN_LOCK_WAIT"),
                                              services.lock_wait);
  services.encryption = EncryptionSettingFromEnvironment();
  int exit_code = RunVelkorin(services, CommandTail(arguments), start.failure);
  session.Finish();
  std::fputs(notices.c_str(), stderr);
  dos::WriteNotedLines();
  return exit_code;
}
