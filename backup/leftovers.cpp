#include "backup/leftovers.h"

#include "backup/virus_check.h"
#include "platform/archivers/archiver_leftovers.h"

namespace velkorin {

void RemoveLeftovers(RunContext& context) {
  dos::FileSystem& fs = context.services.fs;
  RemoveVirusCheckFiles(fs, context.services.notices);

  const std::string& backup = context.Configuration.BackupPath;
  try {
    if (context.services.host == nullptr || !fs.IsDirectory(backup)) return;
    fs.RemoveReplacementLeftoversIn(backup);
    archivers::RemoveArchiverLeftovers(*context.services.host,
                                       fs.HostPath(backup));
  } catch (const Failure&) {
    // A backup directory that cannot be listed is the archive stages' to
    // report, by its own failure.
  }
}

}  // namespace velkorin
