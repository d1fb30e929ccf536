// velkorin --check: what a night would meet with this set-up, found without
// changing anything, in the order a night meets it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/command_line.h"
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

// 0 when a night would run, 1 when it would run with files missing,
// otherwise the status of the first failure a night would meet.
int SetUpExitStatus(const std::vector<SetUpFinding>& findings);

// One line per finding, its mend in parentheses, then the summary; each
// line begins with "velkorin: " and ends with a line end.
std::string SetUpReport(const std::vector<SetUpFinding>& findings);

}  // namespace velkorin
