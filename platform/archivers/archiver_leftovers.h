// What the archivers leave beside an archive when a run is cut short: the
// ARJ bridge's staging directories and arj's own temporary files.
#pragma once

#include <string>

#include "platform/host/host_files.h"

namespace velkorin::archivers {

// Removes every leftover of the archivers in `host_directory`, for a caller
// that knows no archiver is at work there (one that holds the backup
// directory's lock). Nothing found, or one that will not go, is no failure.
void RemoveArchiverLeftovers(dos::HostFiles& host,
                             const std::string& host_directory);

}  // namespace velkorin::archivers
