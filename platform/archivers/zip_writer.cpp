#include "platform/archivers/zip_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/archivers/parallel_deflate.h"
#include "platform/archivers/traditional_encryption.h"
#include "platform/archivers/zip_format.h"
#include "platform/archivers/zip_read_back.h"
#include "platform/archivers/zip_reader.h"
#include "platform/dos/command_parser.h"

namespace velkorin::archivers {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kCopyBufferSize = std::size_t{1} << 20;
constexpr std::size_t kWriteBufferSize = 256 * 1024;
// No file is cut into pieces smaller than this: each cut costs a flush and
// fresh code tables, worth it only for a piece well over the 32 KiB window.
constexpr std::uint64_t kSmallestChunk = 64 * 1024;
constexpr std::uint32_t kDosArchiveBit = 0x20;
constexpr std::uint32_t kDosReadOnlyBit = 0x01;

std::string Reason(int error) { return std::strerror(error); }

[[noreturn]] void FailDamaged(const std::string& archive,
                              const std::string& problem) {
  throw ZipFailure(
      kZipDamagedArchive, ErrBadFileNameOrNumber,
      archive + " is not a ZIP archive or is damaged (" + problem + ")");
}

[[noreturn]] void FailSource(const std::string& name, int error) {
  throw ZipFailure(kZipCannotOpen,
                   ErrorNumberForHostError(error, HostErrorPlace::kFile),
                   "can't read " + name + ": " + Reason(error));
}

[[noreturn]] void FailWrite(const std::string& archive, int error) {
  const bool full = error == ENOSPC || error == EDQUOT || error == EFBIG;
  throw ZipFailure(full ? kZipDiskFull : kZipCannotOpen,
                   ErrorNumberForHostError(error, HostErrorPlace::kWrite),
                   (full ? "disk full writing " : "can't write ") + archive +
                       (full ? "" : ": " + Reason(error)));
}

// A file descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int Close() {
    const int result = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// Reads exactly `size` bytes at `offset`, or fails as a damaged archive.
void ReadArchiveBytes(int fd, std::uint64_t offset, std::uint8_t* data,
                      std::size_t size, const std::string& archive) {
  while (size > 0) {
    const ssize_t got = ::pread(fd, data, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) FailDamaged(archive, Reason(errno));
    if (got == 0) FailDamaged(archive, "it ends early");
    data += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
}

struct OldArchive {
  std::vector<LocatedEntry> entries;
  Bytes comment;
  mode_t mode = 0;
};

OldArchive ReadOldArchive(int fd, const struct stat& info,
                          const std::string& archive) {
  auto contents =
      ReadArchiveContents(fd, static_cast<std::uint64_t>(info.st_size), false);
  if (!contents.value) FailDamaged(archive, contents.problem);
  OldArchive old;
  old.entries = std::move(contents.value->entries);
  // A comment that holds an end record's signature would lead a reader
  // searching from the end of the new archive astray: it is not carried.
  if (!HoldsEndSignature(contents.value->comment)) {
    old.comment = std::move(contents.value->comment);
  }
  old.mode = info.st_mode & 07777;
  return old;
}

// The new archive being written: a temporary file beside the old one,
// removed unless it is put in place.
class TemporaryArchive {
 public:
  TemporaryArchive(const std::string& archive, mode_t mode)
      : archive_(archive) {
    const std::size_t slash = archive.rfind('/');
    directory_ = slash == std::string::npos ? "." : archive.substr(0, slash);
    if (directory_.empty()) directory_ = "/";
    const std::string base =
        slash == std::string::npos ? archive : archive.substr(slash + 1);
    // Not a valid 8.3 name, so no DOS wildcard ever sees it.
    const std::string prefix = "." + base + ".velkorin-tmp-";
    RemoveLeftovers(prefix);
    path_ = directory_ + "/" + prefix + std::to_string(::getpid());
    for (int attempt = 0; attempt < 2; ++attempt) {
      fd_ =
          ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd_ >= 0 || errno != EEXIST) break;
      ::unlink(path_.c_str());  // left by a crash of a process of our pid
    }
    if (fd_ < 0) {
      const int error = errno;
      if (error == ENOSPC || error == EDQUOT) FailWrite(archive_, error);
      throw ZipFailure(
          kZipCannotOpen,
          ErrorNumberForHostError(error, HostErrorPlace::kDirectoryPart),
          "can't create " + archive_ + ": " + Reason(error));
    }
    if (::fchmod(fd_, mode) != 0) {
      const int error = errno;
      ::close(fd_);
      ::unlink(path_.c_str());
      Fail(error);
    }
    buffer_.reserve(kWriteBufferSize);
  }

  ~TemporaryArchive() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(path_.c_str());
  }
  TemporaryArchive(const TemporaryArchive&) = delete;
  TemporaryArchive& operator=(const TemporaryArchive&) = delete;

  std::uint64_t offset() const { return offset_; }

  void Write(std::span<const std::uint8_t> bytes) {
    if (buffer_.size() + bytes.size() > kWriteBufferSize) Flush();
    if (bytes.size() >= kWriteBufferSize) {
      WriteOut(bytes.data(), bytes.size());
    } else {
      buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    }
    offset_ += bytes.size();
  }

  // Writes `bytes` over what was written at `at`.
  void Overwrite(std::uint64_t at, std::span<const std::uint8_t> bytes) {
    Flush();
    if (::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(at)) !=
        static_cast<ssize_t>(bytes.size())) {
      Fail(errno);
    }
  }

  // Copies `length` bytes of `from` at `at` as they are.
  void CopyFrom(int from, std::uint64_t at, std::uint64_t length) {
    Flush();
    auto in_offset = static_cast<off_t>(at);
    std::uint64_t left = length;
    while (left > 0 && !plain_copy_) {
      const ssize_t copied = ::copy_file_range(
          from, &in_offset, fd_, nullptr, static_cast<std::size_t>(left), 0);
      if (copied > 0) {
        left -= static_cast<std::uint64_t>(copied);
      } else if (copied < 0 && errno == EINTR) {
        continue;
      } else if (copied < 0 && (errno == EXDEV || errno == ENOSYS ||
                                errno == EINVAL || errno == EOPNOTSUPP)) {
        plain_copy_ = true;
      } else if (copied < 0) {
        Fail(errno);
      } else {
        FailDamaged(archive_, "it ends early");
      }
    }
    if (left > 0) {
      auto buffer =
          std::make_unique_for_overwrite<std::uint8_t[]>(kCopyBufferSize);
      while (left > 0) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(left, kCopyBufferSize));
        ReadArchiveBytes(from, static_cast<std::uint64_t>(in_offset),
                         buffer.get(), want, archive_);
        WriteOut(buffer.get(), want);
        in_offset += static_cast<off_t>(want);
        left -= want;
      }
    }
    offset_ += length;
  }

  const std::string& path() const { return path_; }

  // Puts what was written on the disk, then drops it from the cache so that
  // reading it back reads the disk where the file system allows.
  void Sync() {
    Flush();
    if (::fsync(fd_) != 0) Fail(errno);
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
  }

  // Flushes to the disk and renames over the archive.
  void PutInPlace() {
    Flush();
    if (::fsync(fd_) != 0) Fail(errno);
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) Fail(errno);
    if (::rename(path_.c_str(), archive_.c_str()) != 0) Fail(errno);
    committed_ = true;
    Descriptor directory(
        ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
  }

 private:
  [[noreturn]] void Fail(int error) { FailWrite(archive_, error); }

  // Removes the temporary files of updates of this archive whose process
  // is gone (killed, or the machine went down), so none is left for good.
  void RemoveLeftovers(const std::string& prefix) const {
    DIR* directory = ::opendir(directory_.c_str());
    if (directory == nullptr) return;
    while (const dirent* entry = ::readdir(directory)) {
      const std::string_view name = entry->d_name;
      if (name.substr(0, prefix.size()) != prefix) continue;
      const std::string_view digits = name.substr(prefix.size());
      if (digits.empty() || digits.size() > 9 ||
          digits.find_first_not_of("0123456789") != std::string_view::npos) {
        continue;
      }
      const pid_t pid = std::stoi(std::string(digits));
      if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) {
        ::unlinkat(::dirfd(directory), entry->d_name, 0);
      }
    }
    ::closedir(directory);
  }

  void Flush() {
    if (buffer_.empty()) return;
    WriteOut(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

  void WriteOut(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      const ssize_t wrote = ::write(fd_, data, size);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) Fail(wrote < 0 ? errno : ENOSPC);
      data += wrote;
      size -= static_cast<std::size_t>(wrote);
    }
  }

  std::string archive_;
  std::string directory_;
  std::string path_;
  int fd_ = -1;
  bool committed_ = false;
  bool plain_copy_ = false;
  std::uint64_t offset_ = 0;
  Bytes buffer_;
};

// Reads a source file from its start, failing as an unreadable source;
// at most `limit` bytes.
class SourceReader {
 public:
  SourceReader(int fd, const std::string& name,
               std::uint64_t limit = UINT64_MAX)
      : fd_(fd), name_(name), limit_(limit) {}
  std::size_t operator()(std::uint8_t* data, std::size_t size) {
    size = static_cast<std::size_t>(
        std::min<std::uint64_t>(size, limit_ - offset_));
    if (size == 0) return 0;
    for (;;) {
      const ssize_t got = ::pread(fd_, data, size, static_cast<off_t>(offset_));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) FailSource(name_, errno);
      offset_ += static_cast<std::uint64_t>(got);
      return static_cast<std::size_t>(got);
    }
  }

 private:
  int fd_;
  const std::string& name_;
  std::uint64_t limit_;
  std::uint64_t offset_ = 0;
};

struct ScannedSource {
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

ScannedSource Scan(int fd, const std::string& name, std::uint64_t size) {
  SourceReader read(fd, name, size);
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kCopyBufferSize);
  ScannedSource scanned;
  scanned.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  while (const std::size_t got = read(buffer.get(), kCopyBufferSize)) {
    scanned.crc = static_cast<std::uint32_t>(
        crc32(scanned.crc, buffer.get(), static_cast<uInt>(got)));
    scanned.size += got;
  }
  return scanned;
}

// How a source of `size` bytes is deflated: a file of two chunks or more in
// chunks of the options' size; a smaller one, which would otherwise go on one
// thread, cut evenly among the threads, but into no piece under
// kSmallestChunk. Level 9 can spend most of a second on 800 KB of records (a
// LASTREAD.BBS), holding up the whole update on one core, while each cut
// costs only some dozens of bytes.
DeflateOptions PlanDeflate(std::uint64_t size, const ZipOptions& options,
                           int threads) {
  DeflateOptions plan;
  plan.level = options.level;
  plan.chunk_size = options.chunk_size;
  plan.threads = 1;
  if (threads <= 1 || size < 2 * kSmallestChunk) return plan;
  if (size < 2 * options.chunk_size) {
    const auto cores = static_cast<std::uint64_t>(threads);
    plan.chunk_size = static_cast<std::size_t>(
        std::max<std::uint64_t>((size + cores - 1) / cores, kSmallestChunk));
  }
  const std::uint64_t chunks = (size + plan.chunk_size - 1) / plan.chunk_size;
  plan.threads = static_cast<int>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(threads), chunks));
  return plan;
}

std::string Percent(std::uint64_t size, std::uint64_t compressed) {
  if (size == 0 || compressed >= size) return "0%";
  return std::to_string(100 - (compressed * 100 + size - 1) / size) + "%";
}

// Deflates one source into the new archive.
EntryHeader AddSource(TemporaryArchive& out, const ZipSource& source,
                      const ZipOptions& options, int threads, bool replacing,
                      const ZipProgress& progress) {
  const std::string& name = source.entry_name;
  Descriptor fd(::open(source.host_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) FailSource(name, errno);
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) FailSource(name, errno);
  if (S_ISDIR(info.st_mode)) FailSource(name, EISDIR);
  if (static_cast<std::uint64_t>(info.st_size) > kLargestSize) {
    throw ZipFailure(kZipCannotOpen, ErrBadFileNameOrNumber,
                     name +
                         " is over 4 GB, more than a ZIP 2.0 archive "
                         "can hold");
  }
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  // The entry holds the file as it was when it was opened: what a board
  // appends while the backup runs (a message posted, a caller logged) is
  // left for the next night. A change within those bytes, or a file that
  // shrinks, shows as a CRC or size that differs below.
  // (A file that shows no size, as the host's special files do, is read to
  // its end.)
  const ScannedSource scanned = Scan(
      fd.get(), name,
      info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : UINT64_MAX);
  if (scanned.size > kLargestSize) FailSource(name, EFBIG);

  EntryHeader entry;
  entry.name = name;
  entry.flags = options.level >= 8 ? kFlagMaximumCompression : 0;
  if (options.password) entry.flags |= kFlagEncrypted;
  entry.modified = ToDosDateTime(info.st_mtime);
  entry.crc = scanned.crc;
  entry.size = static_cast<std::uint32_t>(scanned.size);
  entry.external_attributes =
      kDosArchiveBit | ((info.st_mode & S_IWUSR) ? 0 : kDosReadOnlyBit);
  entry.local_header_offset = static_cast<std::uint32_t>(out.offset());
  if (out.offset() > kLargestSize) {
    throw ZipFailure(kZipDiskFull, ErrDiskFull,
                     "the archive would grow over 4 GB");
  }
  if (progress) {
    progress((replacing ? "Updating: " : "  Adding: ") + name + "  Deflating");
  }
  out.Write(LocalHeader(entry));

  std::optional<TraditionalEncryption> encryption;
  std::uint64_t written = 0;
  if (options.password) {
    encryption.emplace(*options.password);
    const auto header = encryption->Header(entry.crc);
    out.Write(header);
    written += header.size();
  }
  const DeflateTotals totals = Deflate(
      SourceReader(fd.get(), name, scanned.size),
      [&](std::span<std::uint8_t> bytes) {
        if (encryption) encryption->Encrypt(bytes);
        out.Write(bytes);
      },
      PlanDeflate(scanned.size, options, threads));
  if (totals.crc != scanned.crc || totals.size != scanned.size) {
    throw ZipFailure(kZipCannotOpen, ErrDeviceIoError,
                     name + " changed while it was read; not added");
  }
  written += totals.compressed_size;
  if (written > kLargestSize) {
    throw ZipFailure(kZipCannotOpen, ErrBadFileNameOrNumber,
                     name +
                         " compresses to over 4 GB, more than a ZIP 2.0 "
                         "archive can hold");
  }
  entry.compressed_size = static_cast<std::uint32_t>(written);
  Bytes size_field;
  PutU32(size_field, entry.compressed_size);
  out.Overwrite(entry.local_header_offset + kLocalCompressedSizeAt, size_field);
  if (progress) {
    progress(" (" + Percent(totals.size, totals.compressed_size) +
             "), done.\r\n");
  }
  return entry;
}

// Reads the new archive back from the disk; fails as a device error naming
// the entry that did not read back.
void ReadBack(const std::string& path, const std::vector<WrittenEntry>& written,
              const std::optional<std::string>& password) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info;
  std::optional<ReadBackProblem> problem;
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
    problem = ReadBackProblem{{}, Reason(errno)};
  } else {
    problem = ReadBackArchive(
        fd.get(), static_cast<std::uint64_t>(info.st_size), written, password);
  }
  if (!problem) return;
  throw ZipFailure(kZipDamagedArchive, ErrDeviceIoError,
                   "what was written does not read back" +
                       (problem->entry.empty() ? "" : ": " + problem->entry) +
                       " (" + problem->reason + ")");
}

}  // namespace

ZipFailure::ZipFailure(int exit_code, int number, std::string message)
    : Failure(number, message),
      exit_code_(exit_code),
      message_(std::move(message)) {}

int UsableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return std::max(1, CPU_COUNT(&set));
  }
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void UpdateZipArchive(const std::string& archive_host_path,
                      const std::vector<ZipSource>& sources,
                      const ZipOptions& options, const ZipProgress& progress) {
  const std::string& archive = archive_host_path;
  OldArchive old;
  Descriptor old_fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (old_fd.get() >= 0) {
    struct stat info;
    if (::fstat(old_fd.get(), &info) != 0) FailDamaged(archive, Reason(errno));
    if (!S_ISREG(info.st_mode)) {
      throw ZipFailure(kZipCannotOpen, ErrPathFileAccess,
                       archive + " is not a file");
    }
    old = ReadOldArchive(old_fd.get(), info, archive);
  } else if (errno != ENOENT) {
    const int error = errno;
    throw ZipFailure(kZipCannotOpen,
                     ErrorNumberForHostError(error, HostErrorPlace::kFile),
                     "can't open " + archive + ": " + Reason(error));
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    old.mode = 0666 & ~mask;
  }

  // Each name once: the first source of a name wins. Names are matched
  // without regard to case, through a map, as an add of a file database
  // can hold thousands of them.
  std::vector<const ZipSource*> to_add;
  std::unordered_map<std::string, std::size_t> index_of_name;
  for (const ZipSource& source : sources) {
    if (index_of_name.emplace(dos::UpperCase(source.entry_name), to_add.size())
            .second) {
      to_add.push_back(&source);
    }
  }
  const int threads = options.threads > 0 ? options.threads : UsableCores();

  TemporaryArchive out(archive, old.mode);
  Bytes directory;
  std::size_t entries = 0;
  auto add_to_directory = [&](const Bytes& header) {
    directory.insert(directory.end(), header.begin(), header.end());
    ++entries;
  };
  std::vector<bool> added(to_add.size());
  std::vector<WrittenEntry> written;
  auto add_source = [&](const ZipSource& source, bool replacing) {
    const EntryHeader entry =
        AddSource(out, source, options, threads, replacing, progress);
    written.push_back(
        {entry.name, entry.local_header_offset, entry.crc, entry.size});
    add_to_directory(CentralHeader(entry));
  };
  for (LocatedEntry& old_entry : old.entries) {
    const auto replacement =
        index_of_name.find(dos::UpperCase(old_entry.entry.name));
    if (replacement != index_of_name.end()) {
      const std::size_t index = replacement->second;
      if (added[index]) continue;  // a second old entry of that name
      added[index] = true;
      add_source(*to_add[index], true);
      continue;
    }
    if (out.offset() > kLargestSize) {
      throw ZipFailure(kZipDiskFull, ErrDiskFull,
                       archive + " would grow over 4 GB");
    }
    Bytes& header = old_entry.entry.central_header;
    SetU32(header, kCentralOffsetAt, static_cast<std::uint32_t>(out.offset()));
    out.CopyFrom(old_fd.get(), old_entry.entry.local_header_offset,
                 old_entry.record_length);
    add_to_directory(header);
  }
  for (std::size_t i = 0; i < to_add.size(); ++i) {
    if (added[i]) continue;
    add_source(*to_add[i], false);
  }
  const std::uint64_t directory_offset = out.offset();
  if (entries > kMostEntries ||
      directory_offset + directory.size() > kLargestSize) {
    throw ZipFailure(kZipDiskFull, ErrDiskFull,
                     archive + " would grow over 4 GB or 65535 entries");
  }
  out.Write(directory);
  out.Write(EndOfDirectory(
      entries, static_cast<std::uint32_t>(directory.size()),
      static_cast<std::uint32_t>(directory_offset), old.comment));
  old_fd.Close();
  out.Sync();
  if (options.read_back) ReadBack(out.path(), written, options.password);
  out.PutInPlace();
}

}  // namespace velkorin::archivers
