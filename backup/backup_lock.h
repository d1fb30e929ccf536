// One run at a time on a backup directory: a lock on the directory itself,
// so no lock file stands among the archives.
#pragma once

#include <chrono>
#include <memory>

#include "backup/run_context.h"
#include "platform/host/host_files.h"

namespace velkorin {

// Takes the exclusive lock on BackupPath, waiting up to the services'
// lock_wait for a run that holds it; 70 naming the directory when that run does
// not end in time. A backup directory that does not exist is not locked:
// nothing can interleave there, and the stage that needs it reports it.
std::unique_ptr<dos::HeldLock> LockBackupDirectory(RunContext& context);

// The wait a VELKORIN_LOCK_WAIT value gives: whole seconds, else
// `otherwise`.
std::chrono::milliseconds BackupLockWaitFromText(
    const char* text, std::chrono::milliseconds otherwise);

}  // namespace velkorin
