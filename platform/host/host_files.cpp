#include "platform/host/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/host/descriptor.h"
#include "platform/host/host_error.h"
#include "platform/host/host_path.h"
#include "platform/host/host_path_walk.h"
#include "platform/host/interruption.h"

namespace velkorin::dos {
namespace {

// The host cannot take a name with a NUL in it.
void CheckName(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    throw Failure(ErrBadFileName, path);
  }
}

// Throws the host error; a missing name counts as a missing directory part
// when the directory that should hold it is missing too.
[[noreturn]] void Fail(int host_errno, const std::string& path,
                       HostErrorPlace place) {
  if (host_errno == ENOENT && place != HostErrorPlace::kDirectoryPart) {
    struct stat info;
    if (::stat(SplitHostPath(path).directory.c_str(), &info) != 0 ||
        !S_ISDIR(info.st_mode)) {
      place = HostErrorPlace::kDirectoryPart;
    }
  }
  ThrowHostError(host_errno, place, path);
}

HostFileInfo InfoOf(const struct stat& info) {
  HostFileInfo out;
  out.is_directory = S_ISDIR(info.st_mode);
  out.is_regular = S_ISREG(info.st_mode);
  out.size = static_cast<std::uint64_t>(info.st_size);
  out.modified = info.st_mtime;
  out.mode = info.st_mode & 07777;
  out.owner = info.st_uid;
  out.group = info.st_gid;
  out.change_stamp =
      static_cast<std::uint64_t>(info.st_ctim.tv_sec) * 1'000'000'000u +
      static_cast<std::uint64_t>(info.st_ctim.tv_nsec);
  return out;
}

constexpr std::size_t kCopyBufferSize = std::size_t{1} << 20;

class PosixFile : public File {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int descriptor() {
    CheckOpen();
    return fd_.get();
  }

  std::size_t Read(char* data, std::size_t size) override {
    CheckOpen();
    for (;;) {
      ssize_t n = ::read(fd_.get(), data, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) Fail(errno, path_, HostErrorPlace::kFile);
    }
  }

  void Write(std::string_view data) override {
    CheckOpen();
    while (!data.empty()) {
      ssize_t n = ::write(fd_.get(), data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail(errno, path_, HostErrorPlace::kWrite);
      }
      if (n == 0) Fail(ENOSPC, path_, HostErrorPlace::kWrite);
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  std::size_t ReadAt(std::uint64_t offset, char* data,
                     std::size_t size) override {
    CheckOpen();
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = ::pread(fd_.get(), data + done, size - done,
                          static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail(errno, path_, HostErrorPlace::kFile);
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  void WriteAt(std::uint64_t offset, std::string_view data) override {
    CheckOpen();
    while (!data.empty()) {
      ssize_t n = ::pwrite(fd_.get(), data.data(), data.size(),
                           static_cast<off_t>(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail(errno, path_, HostErrorPlace::kWrite);
      }
      // A device that takes nothing more is full; errno says nothing here.
      if (n == 0) Fail(ENOSPC, path_, HostErrorPlace::kWrite);
      data.remove_prefix(static_cast<std::size_t>(n));
      offset += static_cast<std::uint64_t>(n);
    }
  }

  std::uint64_t CopyRangeFrom(File& source, std::uint64_t offset,
                              std::uint64_t length) override {
    CheckOpen();
    std::uint64_t left = length;
    auto* posix = dynamic_cast<PosixFile*>(&source);
    auto in_offset = static_cast<off_t>(offset);
    while (posix != nullptr && left > 0) {
      posix->CheckOpen();
      const ssize_t copied =
          ::copy_file_range(posix->fd_.get(), &in_offset, fd_.get(), nullptr,
                            static_cast<std::size_t>(left), 0);
      if (copied > 0) {
        left -= static_cast<std::uint64_t>(copied);
      } else if (copied == 0) {
        return length - left;  // the source ends early
      } else if (errno == EINTR) {
        continue;
      } else if (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                 errno == EOPNOTSUPP) {
        break;  // not between these files: copy through memory
      } else {
        Fail(errno, path_, HostErrorPlace::kWrite);
      }
    }
    if (left == 0) return length;
    auto buffer = std::make_unique_for_overwrite<char[]>(kCopyBufferSize);
    std::uint64_t at = static_cast<std::uint64_t>(in_offset);
    while (left > 0) {
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::uint64_t>(left, kCopyBufferSize));
      const std::size_t got = source.ReadAt(at, buffer.get(), want);
      Write(std::string_view(buffer.get(), got));
      at += got;
      left -= got;
      if (got < want) break;
    }
    return length - left;
  }

  HostFileInfo Info() override {
    CheckOpen();
    struct stat info;
    if (::fstat(fd_.get(), &info) != 0)
      Fail(errno, path_, HostErrorPlace::kFile);
    return InfoOf(info);
  }

  void SetOwnerAndMode(unsigned owner, unsigned group, unsigned mode) override {
    CheckOpen();
    struct stat info;
    if (::fstat(fd_.get(), &info) != 0)
      Fail(errno, path_, HostErrorPlace::kFile);
    if ((info.st_uid != owner || info.st_gid != group) &&
        ::fchown(fd_.get(), static_cast<uid_t>(owner),
                 static_cast<gid_t>(group)) != 0 &&
        errno != EPERM) {
      Fail(errno, path_, HostErrorPlace::kWrite);
    }
    if (::fchmod(fd_.get(), static_cast<mode_t>(mode & 07777)) != 0) {
      Fail(errno, path_, HostErrorPlace::kWrite);
    }
  }

  void SetModified(std::time_t when) override {
    CheckOpen();
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    if (::futimens(fd_.get(), times) != 0) {
      Fail(errno, path_, HostErrorPlace::kWrite);
    }
  }

  std::uint64_t Size() override {
    CheckOpen();
    struct stat info;
    if (::fstat(fd_.get(), &info) != 0)
      Fail(errno, path_, HostErrorPlace::kFile);
    return static_cast<std::uint64_t>(info.st_size);
  }

  void Seek(std::uint64_t offset) override {
    CheckOpen();
    if (::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
      Fail(errno, path_, HostErrorPlace::kFile);
    }
  }

  void Truncate(std::uint64_t size) override {
    CheckOpen();
    if (::ftruncate(fd_.get(), static_cast<off_t>(size)) != 0) {
      Fail(errno, path_, HostErrorPlace::kWrite);
    }
  }

  void Sync() override {
    CheckOpen();
    if (::fsync(fd_.get()) != 0 && errno != EINVAL && errno != EROFS) {
      Fail(errno, path_, HostErrorPlace::kWrite);
    }
  }

  void DropCached(std::uint64_t offset, std::uint64_t length) override {
    if (length == 0) return;
    // The kernel drops only the pages a range covers whole.
    static const auto page =
        static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t start = offset / page * page;
    const std::uint64_t end = (offset + length + page - 1) / page * page;
    // Dirty pages stay: what is not on the device yet is written first
    // (its data only; the file's metadata is the fsync's). Neither call's
    // result is looked at, and need not be: both only advise, and a write
    // that failed on its way to the device is reported by the fsync that
    // every written file gets after this (Sync), while pages that were not
    // dropped are merely read from memory instead of from the device.
    ::sync_file_range(fd_.get(), static_cast<off_t>(start),
                      static_cast<off_t>(end - start),
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                          SYNC_FILE_RANGE_WAIT_AFTER);
    ::posix_fadvise(fd_.get(), static_cast<off_t>(start),
                    static_cast<off_t>(end - start), POSIX_FADV_DONTNEED);
  }

  void Close() override {
    // The descriptor is gone even when close reports an error.
    if (fd_.Close() != 0 && errno != EINTR) {
      Fail(errno, path_, HostErrorPlace::kWrite);
    }
  }

  const std::string& host_path() const override { return path_; }

 private:
  void CheckOpen() const {
    if (!fd_.open()) throw Failure(ErrBadFileNameOrNumber, path_);
  }

  Descriptor fd_;
  std::string path_;
};

// How often an open tries again when its last part turned into a link
// between the walk's look at it and the open.
constexpr int kOpenAttempts = 3;

// Opens `path` as open(2) would with `flags`, but along WalkHostPath: no
// link of another user's is followed on the way (75 naming it), and with
// O_NOFOLLOW none in the last part either. -1 with errno for what the host
// refuses.
// A relative `path` is walked from `from` (a descriptor of the directory
// `from_path`) when one is given.
int OpenWalked(const std::string& path, int flags, mode_t permissions,
               int from = -1, const std::string& from_path = {}) {
  const bool follow_last = (flags & O_NOFOLLOW) == 0;
  for (int attempt = 1;; ++attempt) {
    int fd = -1;
    int open_errno = 0;
    {
      const WalkedPath walk =
          from < 0 ? WalkHostPath(path, follow_last)
                   : WalkHostPathFrom(from, from_path, path, follow_last);
      fd = ::openat(walk.directory.get(), walk.name.c_str(), flags | O_NOFOLLOW,
                    permissions);
      open_errno = errno;
    }  // the walk's directory closed, which may set errno
    if (fd >= 0 || open_errno != ELOOP || !follow_last ||
        attempt == kOpenAttempts) {
      errno = open_errno;
      return fd;
    }
  }
}

// A FIFO, a device or a socket where a file is meant: refused as access to
// it is (75), never read or written.
[[noreturn]] void FailNotRegular(const std::string& path) {
  throw Failure(ErrPathFileAccess, path, "not a regular file", EACCES);
}

// The names a listing reads, without "." and ".."; closes `dir`.
std::vector<std::string> ReadNames(DIR* dir, const std::string& path) {
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  int read_errno = errno;
  ::closedir(dir);
  if (read_errno != 0) Fail(read_errno, path, HostErrorPlace::kFile);
  return names;
}

// The names in directory `name` of the directory open as `at` (a new
// description of it, read from its start; `flags` adds to a read-only
// open of a directory that never waits), shown as `path` when it fails.
std::vector<std::string> ReadNamesAt(int at, const char* name, int flags,
                                     const std::string& path) {
  const int fd = ::openat(
      at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | flags);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (dir == nullptr) {
    const int opened_errno = errno;
    if (fd >= 0) ::close(fd);
    Fail(opened_errno, path, HostErrorPlace::kDirectoryPart);
  }
  return ReadNames(dir, path);
}

// A file read in a held directory: never a wait on a FIFO, never a
// terminal taken, never a link in its place followed unlooked at (ELOOP,
// and then walked).
constexpr int kReadInDirectory =
    O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
// A file that the kernel's first read-ahead covers gains nothing from being
// told that it is read in order.
constexpr off_t kLeastAdvisedRead = 128 * 1024;

class PosixDirectory : public HostDirectory {
 public:
  PosixDirectory(Descriptor fd, std::string path)
      : fd_(std::move(fd)), path_(std::move(path)) {}

  const std::string& path() const override { return path_; }

  std::vector<std::string> ListNames() override {
    return ReadNamesAt(fd_.get(), ".", 0, path_);
  }

  // By its path, as HostFiles::Stat looks: only what it tells, not what
  // is opened, depends on it, and the host's stat is what every other look
  // at a file's times goes through (and what a test's clock shifts).
  std::optional<HostFileInfo> Stat(const std::string& name) override {
    CheckPart(name);
    struct stat info;
    const std::string path = JoinHostPath(path_, name);
    if (::stat(path.c_str(), &info) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
      Fail(errno, path, HostErrorPlace::kFile);
    }
    return InfoOf(info);
  }

  std::unique_ptr<File> OpenRead(const std::string& name,
                                 HostFileInfo& info) override {
    CheckPart(name);
    const std::string shown = JoinHostPath(path_, name);
    int fd = ::openat(fd_.get(), name.c_str(), kReadInDirectory);
    if (fd < 0 && errno == ELOOP) {  // a link: walked from here
      fd =
          OpenWalked(name, kReadInDirectory & ~O_NOFOLLOW, 0, fd_.get(), path_);
    }
    if (fd < 0 && errno == ENXIO) FailNotRegular(shown);
    if (fd < 0) Fail(errno, shown, HostErrorPlace::kFile);
    auto file = std::make_unique<PosixFile>(fd, shown);
    struct stat status;
    if (::fstat(fd, &status) != 0) Fail(errno, shown, HostErrorPlace::kFile);
    if (S_ISDIR(status.st_mode)) Fail(EISDIR, shown, HostErrorPlace::kFile);
    if (!S_ISREG(status.st_mode)) FailNotRegular(shown);
    // Of the flags that F_SETFL sets it was opened with O_NONBLOCK alone.
    if (::fcntl(fd, F_SETFL, 0) != 0) {
      Fail(errno, shown, HostErrorPlace::kFile);
    }
    if (status.st_size > kLeastAdvisedRead) {
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    info = InfoOf(status);
    return file;
  }

 private:
  // A name in this directory, not a path.
  void CheckPart(const std::string& name) const {
    if (name.empty() ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
      throw Failure(ErrBadFileName, JoinHostPath(path_, name));
    }
  }

  Descriptor fd_;
  std::string path_;
};

class PosixLock : public HeldLock {
 public:
  explicit PosixLock(int fd) : fd_(fd) {}  // the lock goes with it

 private:
  Descriptor fd_;
};

// How often a lock held elsewhere is tried again.
constexpr std::chrono::milliseconds kLockRetry{50};

}  // namespace

std::optional<HostFileInfo> PosixHostFiles::Stat(const std::string& path) {
  CheckName(path);
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    Fail(errno, path, HostErrorPlace::kFile);
  }
  return InfoOf(info);
}

std::string PosixHostFiles::FinalTarget(const std::string& path) {
  CheckName(path);
  const WalkedPath walk = WalkHostPath(path, /*follow_last=*/true);
  struct stat info;
  if (!walk.through_link || ::fstatat(walk.directory.get(), walk.name.c_str(),
                                      &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return path;  // no link, or one that leads nowhere
  }
  return JoinHostPath(walk.directory_path, walk.name);
}

std::vector<std::string> PosixHostFiles::ListNames(
    const std::string& directory) {
  CheckName(directory);
  const WalkedPath walk = WalkHostPath(directory, /*follow_last=*/true);
  return ReadNamesAt(walk.directory.get(), walk.name.c_str(), O_NOFOLLOW,
                     directory);
}

std::unique_ptr<HostDirectory> PosixHostFiles::OpenDirectory(
    const std::string& path) {
  CheckName(path);
  const WalkedPath walk = WalkHostPath(path, /*follow_last=*/true);
  Descriptor fd(
      ::openat(walk.directory.get(), walk.name.c_str(),
               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.open()) Fail(errno, path, HostErrorPlace::kDirectoryPart);
  return std::make_unique<PosixDirectory>(std::move(fd), path);
}

std::unique_ptr<File> PosixHostFiles::Open(const std::string& path,
                                           OpenMode mode,
                                           unsigned permissions) {
  CheckName(path);
  int flags = O_CLOEXEC;
  HostErrorPlace place = HostErrorPlace::kWrite;
  switch (mode) {
    case OpenMode::kRead:
      flags |= O_RDONLY;
      place = HostErrorPlace::kFile;
      break;
    case OpenMode::kCreate:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case OpenMode::kAppend:
      flags |= O_RDWR | O_CREAT | O_APPEND;
      break;
    case OpenMode::kCreateExclusive:
      flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
    case OpenMode::kCreateNoFollow:
      flags |= O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
      break;
    case OpenMode::kUpdate:
      // Never waits on a FIFO; anything but a plain file is refused below.
      flags |= O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
      break;
  }
  // Never waits on a FIFO (or a device) where a file was meant, and never
  // takes a terminal: it is opened without blocking and refused below.
  const int fd = OpenWalked(path, flags | O_NONBLOCK | O_NOCTTY,
                            static_cast<mode_t>(permissions));
  // O_NOFOLLOW refuses a link with ELOOP: a name that is taken. ENXIO is a
  // FIFO that no one reads.
  if (fd < 0 && errno == ENXIO) FailNotRegular(path);
  if (fd < 0) {
    Fail(errno == ELOOP && (flags & O_NOFOLLOW) ? EEXIST : errno, path, place);
  }
  auto file = std::make_unique<PosixFile>(fd, path);
  struct stat info;
  if (::fstat(fd, &info) != 0) Fail(errno, path, place);
  if (S_ISDIR(info.st_mode)) Fail(EISDIR, path, place);
  if (!S_ISREG(info.st_mode)) FailNotRegular(path);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (mode == OpenMode::kRead) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  if (mode == OpenMode::kUpdate) {
    struct stat info;
    if (::fstat(fd, &info) != 0) Fail(errno, path, place);
    if (!S_ISREG(info.st_mode)) Fail(EISDIR, path, place);
    int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
      Fail(errno, path, place);
    }
  }
  if (mode == OpenMode::kCreateExclusive &&
      ::fchmod(fd, static_cast<mode_t>(permissions)) != 0) {
    Fail(errno, path, place);
  }
  return file;
}

std::unique_ptr<File> PosixHostFiles::OpenUnnamed(
    const std::string& directory) {
  CheckName(directory);
  const int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC,
                        static_cast<mode_t>(0600));
  if (fd < 0) {
    // Kernels before 3.11 take O_TMPFILE for O_DIRECTORY.
    const int error = errno == EISDIR ? EOPNOTSUPP : errno;
    Fail(error, directory,
         error == ENOENT || error == ENOTDIR ? HostErrorPlace::kDirectoryPart
                                             : HostErrorPlace::kWrite);
  }
  return std::make_unique<PosixFile>(fd, directory);
}

void PosixHostFiles::NameUnnamed(File& file, const std::string& path) {
  CheckName(path);
  auto* posix = dynamic_cast<PosixFile*>(&file);
  if (posix == nullptr) Fail(EBADF, path, HostErrorPlace::kWrite);
  // Through /proc, as linkat's AT_EMPTY_PATH is root's only.
  const std::string open =
      "/proc/self/fd/" + std::to_string(posix->descriptor());
  if (::linkat(AT_FDCWD, open.c_str(), AT_FDCWD, path.c_str(),
               AT_SYMLINK_FOLLOW) != 0) {
    Fail(errno, path, HostErrorPlace::kWrite);
  }
}

void PosixHostFiles::Remove(const std::string& path) {
  CheckName(path);
  if (::unlink(path.c_str()) != 0) Fail(errno, path, HostErrorPlace::kWrite);
}

void PosixHostFiles::Rename(const std::string& from, const std::string& to,
                            bool replace) {
  CheckName(from);
  CheckName(to);
  if (replace) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      Fail(errno, from, HostErrorPlace::kWrite);
    }
    return;
  }
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                  RENAME_NOREPLACE) == 0) {
    return;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    Fail(errno, errno == EEXIST ? to : from, HostErrorPlace::kWrite);
  }
  // A file system without the flag: look first.
  struct stat info;
  if (::lstat(to.c_str(), &info) == 0) Fail(EEXIST, to, HostErrorPlace::kWrite);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    Fail(errno, from, HostErrorPlace::kWrite);
  }
}

void PosixHostFiles::MakeDirectory(const std::string& path,
                                   unsigned permissions) {
  CheckName(path);
  if (::mkdir(path.c_str(), static_cast<mode_t>(permissions)) != 0) {
    Fail(errno, path, HostErrorPlace::kWrite);
  }
}

void PosixHostFiles::SetPermissions(const std::string& path, unsigned mode) {
  CheckName(path);
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    Fail(errno, path, HostErrorPlace::kWrite);
  }
}

void PosixHostFiles::ChangeWorkingDirectory(const std::string& path) {
  CheckName(path);
  if (::chdir(path.c_str()) != 0) {
    Fail(errno, path, HostErrorPlace::kDirectoryPart);
  }
}

std::string PosixHostFiles::WorkingDirectory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(buffer.find('\0'));
      return buffer;
    }
    if (errno != ERANGE) Fail(errno, ".", HostErrorPlace::kDirectoryPart);
    buffer.resize(buffer.size() * 2);
  }
}

bool PosixHostFiles::IsExecutable(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

bool PosixHostFiles::MayWrite(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return false;
  const int wanted = S_ISDIR(info.st_mode) ? W_OK | X_OK : W_OK;
  return ::access(path.c_str(), wanted) == 0;
}

std::optional<std::uint64_t> PosixHostFiles::FreeSpace(
    const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  struct statvfs volume;
  if (::statvfs(path.c_str(), &volume) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
}

std::string PosixHostFiles::MakeUniqueDirectory(const std::string& prefix) {
  CheckName(prefix);
  std::string name = prefix + "XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) {
    Fail(errno, prefix, HostErrorPlace::kWrite);
  }
  return name;
}

void PosixHostFiles::MakeSymbolicLink(const std::string& target,
                                      const std::string& path) {
  CheckName(target);
  CheckName(path);
  if (::symlink(target.c_str(), path.c_str()) != 0) {
    Fail(errno, path, HostErrorPlace::kWrite);
  }
}

void PosixHostFiles::RemoveTree(const std::string& path) {
  CheckName(path);
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return;
    Fail(errno, path, HostErrorPlace::kWrite);
  }
  if (S_ISDIR(info.st_mode)) {
    for (const std::string& name : ListNames(path)) {
      RemoveTree(JoinHostPath(path, name));
    }
    if (::rmdir(path.c_str()) != 0) Fail(errno, path, HostErrorPlace::kWrite);
    return;
  }
  if (::unlink(path.c_str()) != 0) Fail(errno, path, HostErrorPlace::kWrite);
}

void PosixHostFiles::SyncDirectory(const std::string& path) {
  CheckName(path);
  Descriptor directory(
      ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.open()) Fail(errno, path, HostErrorPlace::kDirectoryPart);
  // Some file systems cannot flush a directory, and say so.
  if (::fsync(directory.get()) != 0 && errno != EINVAL && errno != EROFS) {
    Fail(errno, path, HostErrorPlace::kWrite);
  }
}

std::unique_ptr<HeldLock> PosixHostFiles::Lock(const std::string& path,
                                               LockKind kind,
                                               std::chrono::milliseconds wait) {
  CheckName(path);
  // Never waits on a FIFO or a device: non-blocking, and no terminal taken.
  const int fd =
      OpenWalked(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) Fail(errno, path, HostErrorPlace::kFile);
  auto lock = std::make_unique<PosixLock>(fd);
  const int operation = kind == LockKind::kShared ? LOCK_SH : LOCK_EX;
  // The clock is read only once the lock is found held.
  std::optional<std::chrono::steady_clock::time_point> give_up;
  for (;;) {
    ThrowIfInterrupted();
    if (::flock(fd, operation | LOCK_NB) == 0) return lock;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) Fail(errno, path, HostErrorPlace::kFile);
    const auto now = std::chrono::steady_clock::now();
    if (!give_up) give_up = now + wait;
    if (now >= *give_up)
      throw Failure(ErrPermissionDenied, path, "locked by another process");
    std::this_thread::sleep_for(kLockRetry);
  }
}

}  // namespace velkorin::dos
