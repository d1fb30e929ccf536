// What runs cut short (killed, the machine down) leave behind: the virus
// check's files in the start directory, the archivers' temporary files in
// the backup directory.
#pragma once

#include "backup/run_context.h"

namespace velkorin {

// Removes every leftover that no living run holds. Called with the backup
// directory locked, so whatever of the programs' own temporary names is
// found belongs to a run that is gone; only those names and arj's
// ARJTEMP.$nn are touched. A TMPdd.DAT is no leftover: it holds an archive
// of a clean-up cut short, which gets its name back (RestoreHeldArchives).
// Nothing found, or a file that will not go, is no failure.
void RemoveLeftovers(RunContext& context);

}  // namespace velkorin
