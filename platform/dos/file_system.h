// The DOS file layer: drive letters mapped onto host directories, a current
// drive and a current directory per drive, DOS paths with `\` or `/`,
// case-insensitive lookup of every path part, 8.3 names and wildcards.
//
// Every failure is a Failure with its DOS error number (failure.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/drive_map.h"
#include "platform/dos/wildcard.h"
#include "platform/failure/failure.h"
#include "platform/host/file.h"

namespace velkorin::dos {

// DOS file attribute bits.
enum Attribute : std::uint8_t {
  kReadOnly = 0x01,
  kHidden = 0x02,
  kSystem = 0x04,
  kDirectory = 0x10,
  kArchive = 0x20,
};

class HostDirectory;  // host_files.h

struct DirectoryEntry {
  std::string name;       // the DOS name, upper case 8.3 ("CONFIG.RA")
  std::string host_path;  // full host path of the entry
  std::uint64_t size = 0;
  std::time_t modified = 0;
  std::uint8_t attributes = 0;  // Attribute bits
  // Host paths of the other entries in the directory whose names fold to
  // the same DOS name ("a.txt" beside "A.TXT"), which the DOS side does not
  // see: of such twins it sees the first in byte order only.
  std::vector<std::string> twins;
  // The directory that was listed, held open: its files are opened in it
  // (HostDirectory::OpenRead), not found again along their paths.
  std::shared_ptr<HostDirectory> directory;
};

// The line that names a twin an archiver left out, for standard error:
// "Left out of the archive: /srv/bbs/ra/users.bbs, whose DOS name USERS.BBS
// is that of /srv/bbs/ra/USERS.BBS".
std::string TwinLeftOutLine(const DirectoryEntry& entry,
                            const std::string& twin);

class HostFiles;  // the host side (host_files.h)
class HeldLock;
enum class LockKind;

class FileSystem {
 public:
  // `start_directory` is the host working directory at start, as an absolute
  // host path; it becomes the current drive and directory (the drive whose
  // host directory holds it, the longest one, else drive C). The process's
  // working directory is left as it is.
  FileSystem(HostFiles& host, DriveMap drives, std::string start_directory);
  ~FileSystem();
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  char CurrentDrive() const;
  // The current directory of a drive, from its root: "\" or "\RA\MSGS".
  std::string CurrentDirectory(char drive) const;
  // Makes the drive current (68 when it maps nowhere), and its current
  // directory the process's working directory.
  void ChangeDrive(char drive);
  // Changes the current directory of the path's drive (76 when missing);
  // when that drive is the current one, also the process's working directory.
  void ChangeDirectory(std::string_view dos_path);

  // The host path a DOS path names: each existing part found without regard
  // to case. Of host names that fold to one DOS name the DOS side sees one,
  // the first in byte order (the upper-case one when there is one), here
  // and in List. A name that is no valid 8.3 name is matched as given
  // first, and only then as DOS reads it (ParsedDosName). A missing last
  // part keeps its name as given, but for a trailing dot. A missing directory
  // on the way fails with 76; an empty name 52; a name the host refuses (a NUL
  // in it, too long) 64; a drive that maps nowhere 68, as for ChangeDrive; a
  // drive whose host directory is missing 71 (a drive without its disk). Every
  // operation on a DOS path below fails the same way.
  //
  // Path parts that are valid 8.3 names show in upper case in the DOS forms
  // (CurrentDirectory, FullPath, DosPathOfHost); longer host names as they
  // are on the host.
  std::string HostPath(std::string_view dos_path) const;
  // The DOS form of a host path ("C:\RA\CONFIG.RA"), when a drive holds it;
  // empty otherwise.
  std::string DosPathOfHost(std::string_view host_path) const;
  // The absolute DOS path of a DOS path ("RA" -> "C:\BBS\RA").
  std::string FullPath(std::string_view dos_path) const;

  bool Exists(std::string_view dos_path) const;
  bool IsDirectory(std::string_view dos_path) const;

  // A missing file 53; a directory 75.
  std::unique_ptr<File> OpenRead(std::string_view dos_path);
  // Creates or truncates a file, never through a symbolic link: a link in
  // its place fails with 75, its target untouched.
  std::unique_ptr<File> Create(std::string_view dos_path);
  // Opens for appending, creating a missing file; what is there can be read
  // through the same handle.
  std::unique_ptr<File> OpenAppend(std::string_view dos_path);
  // Creates a new, empty file readable by its owner only; fails if present
  // (75).
  std::unique_ptr<File> CreateExclusive(std::string_view dos_path,
                                        unsigned mode = 0600);
  // Deletes a file, or every file a wildcard matches (53 when none). A
  // missing file 53; a directory or a read-only file (no owner write bit on
  // the host) 75; a file this FileSystem holds open 55.
  void Delete(std::string_view dos_path);
  // Renames within the file's directory; `to` is a name (64 with a path in
  // it). Wildcards in either take the DOS rename rule (ApplyRenamePattern)
  // for every match of `from`. A name that is already taken, in any case,
  // fails with 75 (DOS's "Duplicate file name"); a change of case alone is
  // allowed.
  void Rename(std::string_view from, std::string_view to);  // `to` a name
  // Removes whatever file or link stands under the name, so that a file of
  // the program's own can be made there afresh; nothing there is no
  // failure. What Delete refuses fails as there (a directory or a read-only
  // file 75).
  void RemoveLeftover(std::string_view dos_path);
  // Locks a file or directory against other processes (HostFiles::Lock),
  // until the returned object goes.
  std::unique_ptr<HeldLock> Lock(std::string_view dos_path, LockKind kind,
                                 std::chrono::milliseconds wait);
  // Gives a file (new or not) these contents in one step, so that a failure
  // or a crash leaves the old contents or the new (safe_replace.h): its
  // owner, group and permission bits are kept, a new file is its owner's
  // only. The file is one the user keeps where and as they set it up: a
  // symbolic link in its place leads to the file that is replaced, and the
  // link stays; where the directory refuses a new file, the file is
  // rewritten in place under an exclusive lock, waited for up to
  // `lock_wait` (safe_replace.h, ReplaceOptions).
  void ReplaceKeptFile(std::string_view dos_path, std::string_view contents,
                       std::chrono::milliseconds lock_wait);
  // Removes what replacements of a file by processes that are gone left
  // beside it (beside the file a link leads to). Never throws.
  void RemoveReplacementLeftovers(std::string_view dos_path);
  // The same for every file in a directory.
  void RemoveReplacementLeftoversIn(std::string_view dos_directory);
  // The host permission bits of a file, and setting them.
  unsigned Permissions(std::string_view dos_path) const;
  void SetPermissions(std::string_view dos_path, unsigned mode);

  // The entries that match a pattern such as "*.BAK" or "C:\RA\*.*" (a plain
  // name matches itself), read as DOS reads it (ParsedDosName: ".BAK" is
  // "*.BAK"). Only valid 8.3 names take part, one of each set of twins. Files
  // only unless `with_directories`; sorted as the host directory gives them.
  std::vector<DirectoryEntry> List(std::string_view pattern,
                                   bool with_directories = false) const;

 private:
  struct State;
  HostFiles& host_;
  std::unique_ptr<State> state_;
};

}  // namespace velkorin::dos
