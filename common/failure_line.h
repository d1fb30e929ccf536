// The one plain line a failure writes to standard error, for cron mail and
// the journal: the program, the number, the DOS name of what failed with its
// host path, and the system's reason. It never holds a password or a
// command line: failures carry neither.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos/file_system.h"
#include "platform/failure/failure.h"

namespace velkorin {

// "velkorin: error 76: Path not found: D:\BACKUP\03-07-RA.BAK
// (/mnt/backup/BACKUP/03-07-RA.BAK): No such file or directory", without a
// line end. `item` is what the failure concerns when it names nothing
// itself. A host path is turned into its DOS path and a DOS path into its
// host path, as far as the drive map allows. A `mend` follows in
// parentheses.
std::string FailureLine(std::string_view program, const Failure& failure,
                        const dos::FileSystem& fs, std::string_view item = {},
                        std::string_view mend = {});

// "velkorin: missing: C:\RA\MSGS\MSGTXT.BBS (/srv/bbs/RA/MSGS/MSGTXT.BBS)",
// without a line end: a named file (or a wildcard) the run found nothing
// for, with its host path as far as the drive map allows.
std::string MissingFileLine(std::string_view program, const dos::FileSystem& fs,
                            const std::string& dos_path);

// "velkorin: C:\RA\MSGS\MSGTXT.BBS (/srv/bbs/RA/MSGS/MSGTXT.BBS) changed
// while read; archived from one copy, which may be torn", without a line
// end: a file that kept changing while it was read.
std::string CopiedFileLine(std::string_view program, const dos::FileSystem& fs,
                           const std::string& host_path);

// The host path of a DOS path whose directories may be missing: the part
// that exists is placed by the drive map, the rest joined as written. Empty
// when not even the drive can be placed.
std::string HostPathAsFarAsItGoes(const dos::FileSystem& fs,
                                  const std::string& dos_path);

// Writes FailureLine and a line end to standard error.
void WriteFailureLine(std::string_view program, const Failure& failure,
                      const dos::FileSystem& fs, std::string_view item = {},
                      std::string_view mend = {});

}  // namespace velkorin
