// An in-memory host for tests of the layers above the DOS file layer: a map
// of absolute paths to files and directories, with failures that can be
// injected (a disk that fills up, a write-protected place, a broken path).
// It answers as PosixHostFiles does for a user who is not root, so mode bits
// are honoured. Files it opens must not outlive it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host_error.h"
#include "platform/host/host_files.h"

namespace velkorin::dos {

class MemoryHostFiles : public HostFiles {
 public:
  // Starts with an empty root directory "/" as the working directory.
  MemoryHostFiles();

  // Setting up: directories on the way are made as needed.
  void AddDirectory(const std::string& path, unsigned mode = 0755);
  void AddFile(const std::string& path, std::string contents,
               unsigned mode = 0644);
  // The contents of a file (empty when there is none).
  std::string Contents(const std::string& path) const;

  // Failures: after `bytes` more bytes written in all, writes fail with
  // ENOSPC (a full disk) until cleared with std::nullopt.
  void SetBytesUntilDiskFull(std::optional<std::uint64_t> bytes);
  // Every change at or below `path` fails with EROFS (write-protected).
  void SetReadOnly(const std::string& path);
  // Every operation on `path` itself fails with `host_errno` (0 clears).
  void SetError(const std::string& path, int host_errno);

  std::optional<HostFileInfo> Stat(const std::string& path) override;
  // The fake has no symbolic links: every path is its own target.
  std::string FinalTarget(const std::string& path) override;
  std::vector<std::string> ListNames(const std::string& directory) override;
  // Held by its path: the fake has no links to replace it by.
  std::unique_ptr<HostDirectory> OpenDirectory(
      const std::string& path) override;
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode,
                             unsigned permissions = 0666) override;
  // An unnamed file's bytes are in no node until it is named.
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
  // A link here is a second name for the target's bytes.
  void MakeSymbolicLink(const std::string& target,
                        const std::string& path) override;
  void RemoveTree(const std::string& path) override;
  // Conflicting locks fail at once with 70 (nothing else could free them).
  std::unique_ptr<HeldLock> Lock(const std::string& path, LockKind kind,
                                 std::chrono::milliseconds wait) override;

  struct Node {
    bool is_directory = false;
    unsigned mode = 0;
    std::time_t modified = 0;
    std::shared_ptr<std::string> data;  // files only; shared with open files
    unsigned owner = 0;
    unsigned group = 0;
    std::uint64_t changes = 0;  // its change stamp
  };

 private:
  class MemoryFile;
  Node NewNode(bool is_directory, unsigned mode,
               std::shared_ptr<std::string> data) const;
  std::string Absolute(const std::string& path) const;
  // The node for `path`, or the error that the host would give.
  Node* Find(const std::string& path, int* host_errno);
  // The directory that would hold `path` (checked as POSIX does).
  Node* Parent(const std::string& path, HostErrorPlace place);
  // Fails as the host would when `full` cannot be made anew.
  void CheckNewName(const std::string& full);
  // The absolute path of a directory that is there, or the host's error.
  std::string FindDirectory(const std::string& path);
  void CheckInjected(const std::string& path) const;
  void CheckWritable(const std::string& path) const;
  // Takes `bytes` from the room left on the disk, or fails.
  void Spend(std::uint64_t bytes, const std::string& path);

  std::map<std::string, Node> nodes_;
  std::string working_directory_ = "/";
  std::optional<std::uint64_t> bytes_until_full_;
  std::vector<std::string> read_only_;
  std::map<std::string, int> errors_;
  unsigned uid_;
  unsigned gid_;
  int unique_directories_ = 0;
  // Per path: shared locks held (a count), or -1 for an exclusive one.
  std::map<std::string, int> locks_;
  // The files' bytes, which a thread may read while another writes them.
  std::recursive_mutex data_mutex_;
};

}  // namespace velkorin::dos
