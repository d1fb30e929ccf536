// The monthly clean-up: every archive in the backup directory goes except
// those of the current month.
#pragma once

#include <string>

#include "backup/run_context.h"

namespace velkorin {

// The archives of a month: "mm-??-RA.BAK" for the month of "mm-dd-yyyy".
std::string MonthPattern(const std::string& date_text);

// Deletes every "*.BAK" file in BackupPath but this month's archives, which
// are held under the names TMP??.DAT meanwhile; leaves BackupPath as the
// working directory.
void CleanUpLastMonth(RunContext& run);

}  // namespace velkorin
