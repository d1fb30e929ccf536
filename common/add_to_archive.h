// Adding one file or wildcard to the day's archive with PKZIP or ARJ,
// through the command interpreter.
#pragma once

#include <string>
#include <string_view>

#include "common/command_line.h"
#include "platform/failure/failure.h"

namespace velkorin {

// The password that, as the password switch's value, leaves the archive
// unencrypted: what the editor stores for a field left blank.
inline constexpr std::string_view kNoPassword = "OFF";

// True when the format, upper cased (letters a to z only), is "ZIP" or "ARJ".
bool IsArchiveFormat(std::string_view format);

// The archiver's command line for these values, or "" when the format (upper
// cased, letters a to z only) is neither "ZIP" nor "ARJ":
//   PKZIP <backup>\<archive> <source>\<file> -Ex -S<password> > Nul
//   ARJ A <backup>\<archive> <source>\<file> -Jm -G<password> > Nul
// With the password "OFF" the password switch is left out. A password with
// a blank, a tab, one of < > | or a quote goes in double quotes, each quote
// doubled, so the interpreter hands it to the archiver whole.
std::string ArchiveCommandLine(std::string_view backup_dir,
                               std::string_view archive_name,
                               std::string_view source_dir,
                               std::string_view file, std::string_view password,
                               std::string_view format);

// Runs that command line (one with a password always in the embedded
// interpreter, see RunPasswordCommandLine) and returns its exit code; runs
// nothing and gives 0 for another format. A line over 124 characters fails with
// 5, as RunCommandLine does.
int AddToArchive(CommandLineRunner& runner, std::string_view backup_dir,
                 std::string_view archive_name, std::string_view source_dir,
                 std::string_view file, std::string_view password,
                 std::string_view format);

// The run's failure for an add that failed on a source file (`source`: its
// number, host path and the host's reason): a device that fails a read is
// a device error, not a refusal, as the mend is the disk, not the file's
// rights; anything else is an access error.
Failure SourceFailure(const Failure& source);

// The adds of one stage of the run to the day's archive. While it lives, the
// in-process PKZIP keeps the day's new archive open from one add to the
// next, and the ARJ stand-in has arj add to one copy of the day's archive
// beside it; Commit flushes the new archive (PKZIP's read back), and renames
// it over the old one, so a stage costs one copy of what the archive held,
// and the archive on disk is at every moment as before the stage or as after
// it. Going without Commit (a failure) removes the new archive and leaves the
// old one.
class ArchiveStage {
 public:
  explicit ArchiveStage(CommandLineRunner& runner);
  ~ArchiveStage();
  ArchiveStage(const ArchiveStage&) = delete;
  ArchiveStage& operator=(const ArchiveStage&) = delete;
  // Fails with the archiver's number: 57 for an archive that does not read
  // back, 61 for a full disk; the failure names `archive` (the day's archive
  // as the run names it) and its reason says what was wrong. A small file
  // of the last add, written here, that could not be read fails as its add
  // would have (SourceFailure).
  void Commit(const std::string& archive);

 private:
  CommandLineRunner& runner_;
};

}  // namespace velkorin
