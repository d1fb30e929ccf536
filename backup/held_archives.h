// The monthly clean-up holds this month's archives as TMPdd.DAT while it
// deletes the others. One cut short leaves them so; the next run or
// clean-up gives each its name back, that of the month it was last written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backup/run_context.h"
#include "platform/dos/file_system.h"

namespace velkorin {

// The names the clean-up holds the archives under.
inline constexpr std::string_view kHoldingPattern = "TMP??.DAT";

// The entries of `directory` ("C:\BACKUP", empty for the working
// directory) that are held archives: named TMPdd.DAT, dd two digits, and
// beginning as a ZIP or ARJ archive does. Fails as List does.
std::vector<dos::DirectoryEntry> ListHeldArchives(dos::FileSystem& fs,
                                                  const std::string& directory);

// The name a held archive had: mm-dd-RA.BAK, dd from its held name, mm the
// month of its modification time in local time.
std::string HeldArchiveName(const dos::DirectoryEntry& held);

// Gives every held archive in BackupPath its name back. One whose name is
// taken keeps the held name, and a notice says so; so does one that cannot
// be renamed. Nothing is removed, and nothing fails. Called with the backup
// directory locked.
void RestoreHeldArchives(RunContext& context);

}  // namespace velkorin
