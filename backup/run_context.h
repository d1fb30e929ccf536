// The backup run's state, one per run, handed by reference to every stage.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/command_line.h"
#include "common/configuration.h"
#include "common/text_console.h"
#include "platform/dos/file_system.h"
#include "platform/host/host_files.h"

namespace velkorin {

class ActivityLog;

// What a run works with: the screen, the files, the interpreter, the clock
// and the log.
struct RunServices {
  TextConsole& console;
  dos::FileSystem& fs;
  CommandLineRunner& runner;
  Clock& clock;
  ActivityLog& log;
  // Lines for standard error, printed once the screen is done with; none
  // are kept when null.
  std::string* notices = nullptr;
  // The host under `fs`, for what the DOS side cannot see (the archivers'
  // hidden temporary files); without it the backup directory is not swept.
  dos::HostFiles* host = nullptr;
  // Whether VELKORIN_DRIVES maps the drives (unset, drive C: is the host's
  // root), for the mend of a path not found.
  bool drive_map_set = true;
  // How long a run waits for another one that holds the backup directory.
  std::chrono::milliseconds lock_wait = std::chrono::minutes(10);
  // VELKORIN_ENCRYPTION, as the environment holds it (none: unset or empty).
  std::optional<std::string> encryption = std::nullopt;
};

struct RunContext {
  explicit RunContext(RunServices s) : services(s) {}
  RunServices services;

  std::string CurrentItem;
  velkorin::Configuration Configuration;
  std::string MonthAbbrev;
  std::string DayText;
  bool CleanupRun = false;
  std::string ArchivePassword;
  std::string ArchiveName;

  // What the exit status is made of: the named files the archive stages
  // found missing or archived from a copy that may be torn (they kept
  // changing while they were read), and the number of the failure the trap
  // reported (0: none).
  int MissingFiles = 0;
  int CopiedFiles = 0;
  int FailureNumber = 0;
};

inline constexpr unsigned char kBullet = 254;

}  // namespace velkorin
