// The virus check: the user's scanner looks at the RA directory's own files
// before anything is archived.
#pragma once

#include <string>

#include "backup/run_context.h"

namespace velkorin {

// The scan batch file: "$SCAN$", the character 255, ".BAT".
inline const std::string kScanBatchName =
    std::string("$SCAN$") + '\xFF' + ".BAT";
// The scanner's report, the redirection target of its standard output.
inline constexpr const char* kScannerReportName = "VELKORIN.TMP";
// The report under this name means the scanner ended with exit code 0.
inline constexpr const char* kNoVirusIndicatorName = "NOVIRII.IND";

// Removes whichever of this stage's temporary files is there (the batch
// file, the report, the indicator, the probe's listing) in the current
// directory. A file that will not go is left in place; with `notices`, its
// failure's line is added there for standard error.
void RemoveVirusCheckFiles(dos::FileSystem& fs, std::string* notices = nullptr);

// The nine lines of the scan batch file, each ended by CR LF.
std::string ScanBatchText(const std::string& scanner_command,
                          const std::string& ra_path);

// Returns when the scan passed, or at once when ScannerCommand is "OFF";
// a scan that did not pass raises ErrVirusOrProblem.
void CheckForViruses(RunContext& run);

}  // namespace velkorin
