/*
 * Locks the backup directory against a second run, and turns a text of whole seconds into the time
 * to wait for that lock.
 */
#include "backup/backup_lock.h"

#include <charconv>
#include <cstring>

#include "platform/failure/failure.h"

namespace velkorin {

std::unique_ptr<dos::HeldLock> LockBackupDirectory(RunContext& context) {
  dos::FileSystem& fs = context.services.fs;
  const std::string& backup = context.Configuration.BackupPath;
  // Null means that no lock was taken, which callers must accept as no failure.
  if (!fs.IsDirectory(backup)) return nullptr;
  try {
    return fs.Lock(backup, dos::LockKind::kExclusive,
                   context.services.lock_wait);
  } catch (const Failure& failure) {
    // Another run holds it: named as the configuration names it.
    if (failure.number() != ErrPermissionDenied) throw;
    throw Failure(ErrPermissionDenied, backup,
                  "another run holds the backup directory");
  }
}

std::chrono::milliseconds BackupLockWaitFromText(
    const char* text, std::chrono::milliseconds otherwise) {
  if (text != nullptr && *text != '\0') {
    unsigned seconds = 0;
    const char* end = text + std::strlen(text);
    auto [stop, error] = std::from_chars(text, end, seconds);
    // The whole text must be a number: "30" gives 30 seconds, while "30s", "-1" or a value too
    // large for unsigned gives `otherwise`.
    if (error == std::errc() && stop == end) {
      return std::chrono::seconds(seconds);
    }
  }
  return otherwise;
}

}  // namespace velkorin
