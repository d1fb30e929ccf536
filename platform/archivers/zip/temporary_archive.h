// The new archive being written beside the old one, put in its place only
// when complete and flushed.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/archivers/zip/zip_failures.h"
#include "platform/host/file.h"
#include "platform/host/host_error.h"
#include "platform/host/host_files.h"
#include "platform/host/safe_replace.h"

namespace velkorin::archivers {

inline constexpr std::size_t kWriteBufferSize = 256 * 1024;

// The new archive being written: a file beside the old one that replaces
// it only when it is complete and flushed (dos::SafeReplace), removed
// unless it is put in place. Writes are gathered into large pieces.
class TemporaryArchive {
 public:
  TemporaryArchive(dos::HostFiles& host, const std::string& archive)
      : archive_(archive) {
    Translated(
        [&] { replace_.emplace(host, archive); },
        [&](int error) {
          if (error == ENOSPC || error == EDQUOT) Fail(error);
          throw ZipFailure(
              kZipCannotOpenArchive,
              ErrorNumberForHostError(error, HostErrorPlace::kDirectoryPart),
              "can't create " + archive_ + ": " + Reason(error));
        });
    buffer_.reserve(kWriteBufferSize);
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
    Translated([&] { replace_->file().WriteAt(at, AsText(bytes)); },
               [&](int error) { Fail(error); });
  }

  // Copies `length` bytes of `from` at `at` as they are.
  void CopyFrom(dos::File& from, std::uint64_t at, std::uint64_t length) {
    Flush();
    const std::uint64_t copied = Translated(
        [&] { return replace_->file().CopyRangeFrom(from, at, length); },
        [&](int error) { Fail(error); });
    if (copied < length) FailDamaged(archive_, "it ends early");
    offset_ += length;
  }

  // Drops everything written from `at` on: the next write goes there.
  void Rewind(std::uint64_t at) {
    Flush();
    Translated(
        [&] {
          replace_->file().Truncate(at);
          replace_->file().Seek(at);
        },
        [&](int error) { Fail(error); });
    offset_ = at;
  }

  const std::string& path() const { return replace_->temporary_path(); }

  // Hands what is gathered to the file, so that a disk that fills up fails
  // the add that filled it.
  void Flush() {
    if (buffer_.empty()) return;
    WriteOut(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

  // Puts what was written on the disk.
  void Sync() {
    Flush();
    Translated([&] { replace_->file().Sync(); },
               [&](int error) { Fail(error); });
  }

  // Drops what was synced of these bytes from the cache, so that reading
  // them back reads the disk where the file system allows.
  void DropCached(std::uint64_t at, std::uint64_t length) {
    replace_->file().DropCached(at, length);
  }

  // Flushes to the disk and renames over the archive.
  void PutInPlace() {
    Flush();
    Translated([&] { replace_->Commit(); }, [&](int error) { Fail(error); });
  }

 private:
  [[noreturn]] void Fail(int error) { FailWrite(archive_, error); }

  static std::string_view AsText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }

  void WriteOut(const std::uint8_t* data, std::size_t size) {
    Translated(
        [&] {
          replace_->file().Write(AsText({data, size}));
        },
        [&](int error) { Fail(error); });
  }

  std::string archive_;
  std::optional<dos::SafeReplace> replace_;
  std::uint64_t offset_ = 0;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace velkorin::archivers
