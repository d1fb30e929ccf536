// The host side of the DOS file layer: the raw operations on host paths that
// FileSystem needs, with the real POSIX implementation. An in-memory fake
// for tests is in memory_host_files.h.
//
// Paths here are host paths (absolute, '/'-separated, names exactly as on
// the host). Every failure is a Failure numbered through the one table of
// failure.h, naming the host path.
//
// Opening a file, listing a directory, locking and FinalTarget follow a
// symbolic link on the way only when root or this process's user owns it;
// another user's link fails with 75 naming it (host_path_walk.h), so that
// root is never led by a board user's link to what that user may not read
// or write.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/file.h"

namespace velkorin::dos {

enum class OpenMode {
  kRead,             // an existing file, for reading
  kCreate,           // created or truncated, for writing
  kAppend,           // created when missing, writes go to its end; it can
                     // be read too
  kCreateExclusive,  // a new file only (75 when the name exists, even as a
                     // link)
  kCreateNoFollow,   // created or truncated, but never through a symbolic
                     // link (75 when the name is one)
  kUpdate,           // an existing plain file, for reading and writing in
                     // place: never created, truncated or reached through a
                     // symbolic link
};

// An advisory lock (flock) that lasts as long as this object.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
};

enum class LockKind { kShared, kExclusive };

// A directory held open, its files looked at and opened relative to it: the
// walk to it (host_path_walk.h) is made once for all of them, and they are
// the files of the directory that was opened, whatever its path names
// meanwhile. Failures name the file's host path.
class HostDirectory {
 public:
  virtual ~HostDirectory() = default;
  // Its host path, as it was opened.
  virtual const std::string& path() const = 0;
  // The names in it, without "." and "..", in the host's order.
  virtual std::vector<std::string> ListNames() = 0;
  // What `name` in it names (a link followed), as HostFiles::Stat tells of
  // its path.
  virtual std::optional<HostFileInfo> Stat(const std::string& name) = 0;
  // Opens the file `name` in it for reading and tells what it is, as
  // HostFiles::Open with kRead and File::Info do: a link in its place is
  // followed only when root or this process's user owns it (75 naming it
  // otherwise), a directory fails with 75, a FIFO or a device is refused
  // (75) without waiting on it. A name with a '/' in it fails with 64.
  virtual std::unique_ptr<File> OpenRead(const std::string& name,
                                         HostFileInfo& info) = 0;
};

class HostFiles {
 public:
  virtual ~HostFiles() = default;
  // What the path names (symbolic links followed); nothing when it is
  // missing or a part on its way is not a directory.
  virtual std::optional<HostFileInfo> Stat(const std::string& path) = 0;
  // The file `path` finally leads to, every link on the way worked out, or
  // `path` itself when no link is on it or it leads nowhere. Another user's
  // link fails with 75, as for an open.
  virtual std::string FinalTarget(const std::string& path) = 0;
  // The names in a directory, without "." and "..", in the host's order.
  virtual std::vector<std::string> ListNames(const std::string& directory) = 0;
  // Holds a directory open (reached as ListNames reaches it, failing as it
  // does), to list it and open its files.
  virtual std::unique_ptr<HostDirectory> OpenDirectory(
      const std::string& path) = 0;
  // Opens a file; a directory fails with 75. `permissions` is the mode of a
  // new file (less the umask), except for kCreateExclusive where it is set
  // exactly.
  virtual std::unique_ptr<File> Open(const std::string& path, OpenMode mode,
                                     unsigned permissions = 0666) = 0;
  // Makes a file with no name (O_TMPFILE) on the file system that holds
  // `directory`, its owner's only, open for reading and writing: it goes
  // when it is closed, however the process ends. A file system that holds
  // no such file fails with EOPNOTSUPP.
  virtual std::unique_ptr<File> OpenUnnamed(const std::string& directory) = 0;
  // Gives a file that OpenUnnamed made the name `path`, a new one on the
  // same file system (linkat); the file stays open.
  virtual void NameUnnamed(File& file, const std::string& path) = 0;
  virtual void Remove(const std::string& path) = 0;
  // Renames; without `replace` an existing `to` fails with 75.
  virtual void Rename(const std::string& from, const std::string& to,
                      bool replace) = 0;
  virtual void MakeDirectory(const std::string& path,
                             unsigned permissions = 0777) = 0;
  virtual void SetPermissions(const std::string& path, unsigned mode) = 0;
  // The process's working directory.
  virtual void ChangeWorkingDirectory(const std::string& path) = 0;
  virtual std::string WorkingDirectory() = 0;
  // Whether the path names a plain file that this process may run.
  virtual bool IsExecutable(const std::string& path) = 0;
  // Whether this process may write the file, or make files in the directory,
  // that the path names (links followed); false when it is missing.
  virtual bool MayWrite(const std::string& path) = 0;
  // The bytes free to this process on the file system that holds `path`;
  // nothing when the host cannot tell.
  virtual std::optional<std::uint64_t> FreeSpace(const std::string& path) = 0;
  // Flushes a directory's entries to the device, so that a rename in it
  // survives a crash.
  virtual void SyncDirectory(const std::string& path) = 0;
  // Makes a new directory, its owner's only, named `prefix` and six more
  // characters that no other has; returns its path.
  virtual std::string MakeUniqueDirectory(const std::string& prefix) = 0;
  // Makes `path` a symbolic link to `target`.
  virtual void MakeSymbolicLink(const std::string& target,
                                const std::string& path) = 0;
  // Removes a directory and everything below it, never following a link;
  // nothing there is no failure.
  virtual void RemoveTree(const std::string& path) = 0;
  // Locks a file or a directory against other processes' locks of the
  // other kind (a shared lock meets only exclusive ones). A conflicting lock
  // is waited for up to `wait`, then the lock fails with 70 naming the path;
  // an interruption ends the wait at once (interruption.h). A path that
  // cannot be opened fails as opening it for reading does.
  virtual std::unique_ptr<HeldLock> Lock(const std::string& path, LockKind kind,
                                         std::chrono::milliseconds wait) = 0;
};

// The real host, through POSIX calls.
class PosixHostFiles : public HostFiles {
 public:
  std::optional<HostFileInfo> Stat(const std::string& path) override;
  std::string FinalTarget(const std::string& path) override;
  std::vector<std::string> ListNames(const std::string& directory) override;
  std::unique_ptr<HostDirectory> OpenDirectory(
      const std::string& path) override;
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode,
                             unsigned permissions = 0666) override;
  std::unique_ptr<File> OpenUnnamed(const std::string& directory) override;
  void NameUnnamed(File& file, const std::string& path) override;
  void Remove(const std::string& path) override;
  void Rename(const std::string& from, const std::string& to,
              bool replace) override;
  void MakeDirectory(const std::string& path,
                     unsigned permissions = 0777) override;
  void SetPermissions(const std::string& path, unsigned mode) override;
  void ChangeWorkingDirectory(const std::string& path) override;
  std::string WorkingDirectory() override;
  bool IsExecutable(const std::string& path) override;
  bool MayWrite(const std::string& path) override;
  std::optional<std::uint64_t> FreeSpace(const std::string& path) override;
  void SyncDirectory(const std::string& path) override;
  std::string MakeUniqueDirectory(const std::string& prefix) override;
  void MakeSymbolicLink(const std::string& target,
                        const std::string& path) override;
  void RemoveTree(const std::string& path) override;
  std::unique_ptr<HeldLock> Lock(const std::string& path, LockKind kind,
                                 std::chrono::milliseconds wait) override;
};

}  // namespace velkorin::dos
