#include "backup/run_driver.h"

#include "backup/activity_log.h"
#include "backup/archive_encryption.h"
#include "backup/archive_stages.h"
#include "backup/backup_lock.h"
#include "backup/cleanup.h"
#include "backup/error_trap.h"
#include "backup/held_archives.h"
#include "backup/leftovers.h"
#include "backup/virus_check.h"
#include "common/configuration.h"
#include "common/example_configuration.h"
#include "common/program_title.h"
#include "platform/host/interruption.h"
#include "platform/pc/colors.h"

namespace velkorin {

namespace {

const std::string kBulletText(1, static_cast<char>(kBullet));

constexpr std::string_view kExamplePasswordNotice =
    "velkorin: VELKORIN.CFG still holds the example's password, which "
    "everyone can read; set your own with velkconf\n";

constexpr std::string_view kReadableConfigurationNotice =
    "velkorin: VELKORIN.CFG can be read by its group or by others, and the "
    "password in it is only scrambled; chmod 600 VELKORIN.CFG\n";

void StartUp(RunContext& context, std::string_view command_tail,
             const std::optional<Failure>& setup_failure) {
  TextConsole& console = context.services.console;
  console.SetColors(pc::kWhite, pc::kBlue);
  console.MoveCursor(1, 1);
  console.WriteText(TitleBar(), true);

  console.MoveCursor(2, 1);
  console.SetColors(pc::kWhite, pc::kBlack);
  console.WriteText(kBulletText + " Loading Configuration File... ", false);

  context.CurrentItem = kConfigurationFileName;
  if (setup_failure) throw *setup_failure;
  context.Configuration = LoadConfiguration(context.services.fs);
  if (HoldsExamplePassword(context.Configuration) && context.services.notices) {
    *context.services.notices += kExamplePasswordNotice;
  }
  // The password in it is only scrambled, which anyone can undo.
  if ((context.services.fs.Permissions(kConfigurationFileName) & 044) != 0 &&
      context.services.notices) {
    *context.services.notices += kReadableConfigurationNotice;
  }
  context.services.log.Open(context);
  console.WriteText("Done!", true);

  std::string date = DateText(context.services.clock.Now());
  context.MonthAbbrev = MonthName(date, "Y");
  context.DayText = date.substr(3, 2);

  console.MoveCursor(3, 1);
  console.SetColors(pc::kWhite, pc::kBlack);
  context.services.log.Write(context, LogEvent::RunBegins);
  context.CleanupRun = IsCleanupRun(command_tail);
}

// A run that missed files ends saying so on row 1, in the title bar's
// colours, over its start.
void ShowMissingFiles(RunContext& context) {
  if (context.MissingFiles == 0) return;
  TextConsole& console = context.services.console;
  console.SetColors(pc::kWhite, pc::kBlue);
  console.MoveCursor(1, 1);
  console.WriteText(MissingFilesMessage(context.MissingFiles), true);
}

}  // namespace

std::string MissingFilesMessage(int count) {
  return "WARNING:  " + std::to_string(count) +
         " file(s) missing - see the log";
}

std::string TitleBar() {
  std::string bar = " " + std::string(kBackupTitle);
  bar.resize(80, ' ');
  return bar;
}

std::string CommandTail(const std::vector<std::string>& arguments) {
  std::string tail;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += arguments[i];
  }
  return tail;
}

bool IsCleanupRun(std::string_view command_tail) {
  std::size_t first = command_tail.find_first_not_of(' ');
  return first != std::string_view::npos;
}

int RunVelkorin(RunServices services, std::string_view command_tail,
                const std::optional<Failure>& setup_failure) {
  RunContext context(services);
  context.services.console.ClearScreen();
  // Held from before the virus check (whose file names are fixed) until
  // the run has ended, so that no two runs on one backup directory
  // interleave; whatever they find left there belongs to a run that is gone.
  std::unique_ptr<dos::HeldLock> backup_lock;
  ArmErrorTrap(context, [&] {
    StartUp(context, command_tail, setup_failure);
    backup_lock = LockBackupDirectory(context);
    RemoveLeftovers(context);
    RestoreHeldArchives(context);
    if (context.CleanupRun) {
      CleanUpLastMonth(context);
    } else {
      CheckArchiveFormat(context);
      CheckArchiveEncryption(context);
      CheckForViruses(context);
      BackupSystemFiles(context);
      BackupUserBase(context);
      BackupMessageBase(context);
      BackupFileDatabase(context);
      ShowMissingFiles(context);
    }
    // An interruption after the last command still ends the run as one.
    dos::ThrowIfInterrupted();
    Terminate(context);
  });
  return ExitStatus(context);
}

}  // namespace velkorin
