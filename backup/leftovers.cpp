#include "backup/leftovers.h"

#include "backup/virus_check.h"
#include "platform/archivers/arj_command.h"
#include "platform/archivers/arj_staging.h"
#include "platform/host/host_files.h"
#include "platform/host/host_system.h"
#include "platform/host/safe_replace.h"

namespace velkorin {
void RemoveLeftovers(RunContext& context) {
  dos::FileSystem& fs = context.services.fs;
  RemoveVirusCheckFiles(fs, context.services.notices);

  const std::string& backup = context.Configuration.BackupPath;
  try {
    if (context.services.host == nullptr || !fs.IsDirectory(backup)) return;
    dos::HostFiles& host = *context.services.host;
    const std::string directory = fs.HostPath(backup);
    archivers::RemoveArjStagingLeftovers(host, directory);
    for (const std::string& name : host.ListNames(directory)) {
      const std::optional<long> writer = dos::ReplacementWriter(name);
      if ((writer && dos::ProcessIsGone(*writer)) ||
          archivers::IsArjTemporaryName(name)) {
        try {
          host.Remove(directory + "/" + name);
        } catch (const Failure&) {
          // Left for a later run; the backup goes on.
        }
      }
    }
  } catch (const Failure&) {
    // A backup directory that cannot be listed is the archive stages' to
    // report, by its own failure.
  }
}

}  // namespace velkorin
