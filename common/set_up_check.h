// The set-up check: what a night would meet with this set-up, found without
// changing anything, in the order a night meets it. velkorin --check reports
// it all; velkconf, after a save, what would change the night's status.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "platform/dos/drive_map.h"
#include "platform/dos/file_system.h"
#include "platform/failure/failure.h"
#include "platform/host/host_files.h"

namespace velkorin {

struct SetUpFinding {
  // The exit status it gives a night: a failure's number, 1 for a missing
  // file, 0 for a warning (which leaves the status as it is).
  int status = 0;
  std::string text;  // what was found, naming the DOS and host paths
  std::string mend;  // how to mend it, or empty
};

struct SetUpCheckServices {
  dos::FileSystem& fs;
  dos::HostFiles& host;
  CommandLineRunner& runner;
  // Why the start directory could not be placed on a drive, if it could not.
  const std::optional<Failure>& start_failure;
  bool drive_map_set = false;  // VELKORIN_DRIVES is in the environment
  // VELKORIN_ENCRYPTION, as the environment holds it (none: unset or empty).
  std::optional<std::string> encryption = std::nullopt;
};

// Every problem a night would meet: after one that ends a night, only what
// does not depend on it.
std::vector<SetUpFinding> CheckSetUp(const SetUpCheckServices& services);

// Whether VELKORIN_DRIVES is in the environment (and not empty).
bool DriveMapSet();

// The check as the programs run it, of the set-up where `start` placed
// `fs`: the drive map and VELKORIN_ENCRYPTION from the environment, the
// scanner looked for as the night's command line would find it.
std::vector<SetUpFinding> CheckSetUpFromEnvironment(
    dos::HostFiles& host, const dos::StartingPlace& start, dos::FileSystem& fs);

// 0 when a night would run, 1 when it would run with files missing,
// otherwise the status of the first failure a night would meet.
int SetUpExitStatus(const std::vector<SetUpFinding>& findings);

// The finding's line: "`program`: ", "error N: " or "warning (the status
// stays 0): " unless a file is missing, what was found, its mend in
// parentheses, and a line end.
std::string SetUpFindingLine(const SetUpFinding& finding,
                             std::string_view program);

// velkorin --check's report: one line per finding, then the summary.
std::string SetUpReport(const std::vector<SetUpFinding>& findings);

// What velkconf says after a save: nothing when a night would run; else a
// line per finding that changes the night's status (the warnings are
// velkorin --check's), then one saying the file is saved all the same.
std::string SavedSetUpReport(const std::vector<SetUpFinding>& findings);

}  // namespace velkorin
