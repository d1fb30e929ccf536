// An open host file, as every layer meets it, and what the host tells of a
// file. Its failures are Failures (failure.h) naming the host path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace velkorin::dos {

struct HostFileInfo {
  bool is_directory = false;
  bool is_regular = false;  // a plain file (not a directory, device or FIFO)
  std::uint64_t size = 0;
  std::time_t modified = 0;
  unsigned mode = 0;  // permission bits (07777)
  unsigned owner = 0;
  unsigned group = 0;
  // Differs after any change of the file (the host's ctime, to the
  // nanosecond): what a write while it was read leaves behind.
  std::uint64_t change_stamp = 0;
};

// An open file. Closed by Close() or by the destructor (which never throws).
class File {
 public:
  virtual ~File() = default;
  // Reads up to `size` bytes; returns 0 at the end of the file.
  virtual std::size_t Read(char* data, std::size_t size) = 0;
  virtual void Write(std::string_view data) = 0;
  // Reads and writes at an offset, leaving the position where it is. A
  // read returns fewer bytes only at the end of the file; a write writes
  // all of `data` or fails (a device that takes no more is a full disk).
  virtual std::size_t ReadAt(std::uint64_t offset, char* data,
                             std::size_t size) = 0;
  virtual void WriteAt(std::uint64_t offset, std::string_view data) = 0;
  // Appends `length` bytes of `source` from `offset` at this file's
  // position, in the kernel where the host can. Returns the bytes copied:
  // fewer only when `source` ends early.
  virtual std::uint64_t CopyRangeFrom(File& source, std::uint64_t offset,
                                      std::uint64_t length) = 0;
  // What the open file is now (fstat).
  virtual HostFileInfo Info() = 0;
  // Gives the file an owner, group and permission bits. A change of owner
  // or group that an ordinary user may not make (EPERM) is left undone; any
  // other refusal fails.
  virtual void SetOwnerAndMode(unsigned owner, unsigned group,
                               unsigned mode) = 0;
  // Sets both of the file's times (access and modification) to `when`.
  virtual void SetModified(std::time_t when) = 0;
  virtual std::uint64_t Size() = 0;
  virtual void Seek(std::uint64_t offset) = 0;
  virtual void Truncate(std::uint64_t size) = 0;
  // Flushes to the device (fsync).
  virtual void Sync() = 0;
  // Drops the host's cached pages that hold these bytes (all of them, the
  // partly covered pages at either end too), writing to the device first
  // what is not there yet (the data, not the file's metadata: that is
  // Sync's), so that reading them back reads the device where the file
  // system allows. Only advice: nothing fails (a write error shows at the
  // next Sync).
  virtual void DropCached(std::uint64_t offset, std::uint64_t length) = 0;
  virtual void Close() = 0;
  virtual const std::string& host_path() const = 0;
};

}  // namespace velkorin::dos
