// The programs hold the archive password in memory: neither may leave it in
// a core file, whatever signal ends it and whatever limit it was started
// with.
#pragma once

namespace velkorin {

// Sets the core file size limit to nothing (soft and hard, so the programs
// it starts inherit it) and marks the process as not dumpable.
void ForbidCoreDumps();

}  // namespace velkorin
