#include "backup/error_trap.h"

#include <unistd.h>

#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "backup/activity_log.h"
#include "common/configuration.h"
#include "common/exit_status.h"
#include "common/failure_line.h"
#include "common/mends.h"
#include "common/program_title.h"
#include "platform/pc/colors.h"

namespace velkorin {

namespace {

// Inside the trap and the end a failure is not trapped again: whatever the
// step was (in practice writing or closing the log) is given up.
template <typename Step>
void Dropping(RunContext& context, Step&& step) {
  try {
    step();
  } catch (...) {
    context.services.log.Drop();
  }
}

// Whether VELKORIN.CFG holds a line that ends in a bare line feed.
bool HasBareLineFeeds(dos::FileSystem& fs) {
  try {
    std::unique_ptr<dos::File> file = fs.OpenRead(kConfigurationFileName);
    char bytes[4096];
    const std::size_t got = file->ReadAt(0, bytes, sizeof bytes);
    for (std::size_t i = 0; i < got; ++i) {
      if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return true;
    }
  } catch (const Failure&) {
  }
  return false;
}

// Whether what the failure names is root's while the run is not.
bool NamesRootsFile(RunContext& context, const Failure& failure) {
  const std::string& item = failure.item();
  if (context.services.host == nullptr || item.empty() || ::geteuid() == 0) {
    return false;
  }
  try {
    const std::string host_path =
        item.starts_with('/') ? item : context.services.fs.HostPath(item);
    const std::optional<dos::HostFileInfo> info =
        context.services.host->Stat(host_path);
    return info && info->owner == 0;
  } catch (const Failure&) {
    return false;
  }
}

// How to mend the failure, where its line can say: a path not found with no
// drive map, a configuration read short for its line ends, a file of
// root's that the run may not open.
std::string_view MendOf(RunContext& context, const Failure& failure) {
  if (failure.number() == ErrPathNotFound && !context.services.drive_map_set) {
    return kDriveMapMend;
  }
  if (failure.number() == ErrInputPastEnd &&
      HasBareLineFeeds(context.services.fs)) {
    return kLineEndsMend;
  }
  if (failure.number() == ErrPathFileAccess &&
      NamesRootsFile(context, failure)) {
    return kOwnedByRootMend;
  }
  return {};
}

// The failure's line for standard error, kept with the run's notices to be
// written once the screen is left (on a terminal the alternate screen would
// take it away), or written at once when the run keeps none.
void NoteFailure(RunContext& context, const Failure& failure,
                 const std::string& item) {
  const int number = failure.number();
  const std::string_view named =
      number == ErrFileNotFound || number == ErrInputPastEnd
          ? std::string_view(item)
          : std::string_view();
  const std::string_view mend = MendOf(context, failure);
  if (context.services.notices == nullptr) {
    WriteFailureLine("velkorin", failure, context.services.fs, named, mend);
    return;
  }
  *context.services.notices +=
      FailureLine("velkorin", failure, context.services.fs, named, mend) + "\n";
}

}  // namespace

std::string TrapMessage(int number, const std::string& item) {
  switch (number) {
    case ErrFileNotFound:
      return "ERROR:  File Not Found - " + item;
    case ErrInputPastEnd:
      return "ERROR:  Unexpected EOF Occured";
    case ErrVirusOrProblem:
      return "WARNING:  A virus or problem was detected!";
    default:
      return "Unexpected Error! Error # " + std::to_string(number) + " " +
             std::string(15, ' ') + "Please Report to";
  }
}

void ArmErrorTrap(RunContext& context, const std::function<void()>& run) {
  std::optional<Failure> failure;
  try {
    run();
  } catch (const Failure& f) {
    failure = f;
  } catch (const std::bad_alloc&) {
    failure = Failure(ErrOutOfMemory);
  } catch (const std::exception& unexpected) {
    // What it was ends the standard-error line.
    failure = Failure(ErrDeviceIoError, {}, unexpected.what());
  }
  if (failure) ErrorTrap(context, *failure);
}

void ErrorTrap(RunContext& context, const Failure& failure) {
  TextConsole& console = context.services.console;
  ActivityLog& log = context.services.log;
  int number = failure.number();
  context.FailureNumber = number;
  std::string item = context.CurrentItem;
  if (number == ErrFileNotFound && item == kConfigurationFileName &&
      log.is_open() && !failure.item().empty()) {
    item = failure.item();
  }

  console.Beep();
  console.SetColors(pc::kLightRed, pc::kBlue);
  console.MoveCursor(1, 1);
  console.WriteText(TrapMessage(number, item), true);
  NoteFailure(context, failure, item);
  Dropping(context, [&] {
    switch (number) {
      case ErrFileNotFound:
        log.Write(context, LogEvent::FileMissing, item);
        break;
      case ErrInputPastEnd:
        log.Write(context, LogEvent::UnexpectedEof);
        break;
      case ErrVirusOrProblem:
        log.Write(context, LogEvent::VirusOrProblem);
        break;
      default:
        log.WriteError(context, LogText(LogEvent::AbnormalTermination), number);
        break;
    }
  });
  console.Beep();
  Terminate(context);
}

int ExitStatus(const RunContext& context) {
  if (context.FailureNumber != 0) return context.FailureNumber;
  return context.MissingFiles > 0 || context.CopiedFiles > 0 ? kExitFilesMissing
                                                             : kExitSuccess;
}

void Terminate(RunContext& context) {
  TextConsole& console = context.services.console;
  ActivityLog& log = context.services.log;
  console.MoveCursor(15, 1);
  console.SetColors(pc::kWhite, pc::kBlack);
  console.WriteText("Thank you for using " VELKORIN_TITLE "!", true);
  Dropping(context, [&] { log.Write(context, LogEvent::NormalTermination); });
  console.SetColors(pc::kLightGrey, pc::kBlack);
  Dropping(context, [&] { log.Close(context); });
  // Every other file the run opened is closed by its owner as the failure
  // unwound past it; nothing else is left open here.
}

}  // namespace velkorin
