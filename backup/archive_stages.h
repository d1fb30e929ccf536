// The four archive stages: the system files, the user base, the message base
// and the file database, each added one name or wildcard at a time to the
// day's archive mm-dd-RA.BAK in BackupPath, each on a screen row of its own.
#pragma once

#include <string>
#include <string_view>

#include "backup/run_context.h"
#include "common/stage_files.h"

namespace velkorin {

// Fails with 5 unless ArchiveFormat is ZIP or ARJ (letters in any case): a
// run that would archive nothing must not start.
void CheckArchiveFormat(const RunContext& context);

// Sets ArchivePassword and ArchiveName, then archives SystemFiles from
// RaPath on row 5. Always runs.
void BackupSystemFiles(RunContext& context);
// UserBaseFiles from UserBasePath on row 6, or its skip line when "OFF".
void BackupUserBase(RunContext& context);
// MessageBaseFiles from MessageBasePath on row 7, or its skip line.
void BackupMessageBase(RunContext& context);
// IDX\*.IDX, HDR\*.HDR and TXT\*.TXT of FileBasePath on row 8, or its skip
// line.
void BackupFileDatabase(RunContext& context);

// Judges what the archiver said about one name or wildcard in
// `source_directory`: a source that matched nothing writes a FileMissing
// line naming `logged_name`, keeps a line for standard error naming its DOS
// and host paths, and the run goes on; any other failure is raised (disk full
// 61, a file that cannot be opened 75, no archiver 53 with its name in
// CurrentItem, else 57). `wildcard_directory`, when not empty, is the directory
// a wildcard looks in: when it exists, finding no match there is no failure at
// all.
void JudgeArchiverResult(RunContext& context, int exit_code,
                         std::string_view source_directory,
                         std::string_view logged_name,
                         std::string_view wildcard_directory = {});

}  // namespace velkorin
