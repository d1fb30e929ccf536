/*
 * Clears a directory of what interrupted archiver runs left, using one listing for both the
 * staging directories and arj's temporary files.
 */
#include "platform/archivers/archiver_leftovers.h"

#include <vector>

#include "platform/archivers/arj/arj_staging.h"
#include "platform/archivers/arj_command.h"
#include "platform/failure/failure.h"
#include "platform/host/host_path.h"

namespace velkorin::archivers {

void RemoveArchiverLeftovers(dos::HostFiles& host,
                             const std::string& host_directory) {
  std::vector<std::string> names;
  try {
    names = host.ListNames(host_directory);
  } catch (const Failure&) {
    return;
  }
  RemoveArjStagingLeftovers(host, host_directory, names);
  for (const std::string& name : names) {
    if (!IsArjTemporaryName(name)) continue;
    // Caught inside the loop, so one file that cannot be removed does not keep the rest from being
    // tried.
    try {
      host.Remove(dos::JoinHostPath(host_directory, name));
    } catch (const Failure&) {
      // Left for a later run; the backup goes on.
    }
  }
}

}  // namespace velkorin::archivers
