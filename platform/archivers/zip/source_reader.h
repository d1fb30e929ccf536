// Reading a source file to add: from its start, as it was when it was
// opened, failing as an unreadable source.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/archivers/zip/zip_failures.h"
#include "platform/archivers/zip/zip_writer.h"
#include "platform/host/file.h"
#include "platform/host/host_files.h"

namespace velkorin::archivers {

// Reads a source file from its start, failing as an unreadable source;
// at most `limit` bytes.
class SourceReader {
 public:
  SourceReader(dos::File& file, const ZipSource& source,
               std::uint64_t limit = UINT64_MAX)
      : file_(file), source_(source), limit_(limit) {}
  std::size_t operator()(std::uint8_t* data, std::size_t size) {
    size = static_cast<std::size_t>(
        std::min<std::uint64_t>(size, limit_ - offset_));
    if (size == 0) return 0;
    const std::size_t got = Translated(
        [&] {
          return file_.ReadAt(offset_, reinterpret_cast<char*>(data), size);
        },
        [&](int error) { FailSource(source_, error); });
    offset_ += got;
    return got;
  }

 private:
  dos::File& file_;
  const ZipSource& source_;
  std::uint64_t limit_;
  std::uint64_t offset_ = 0;
};

struct ScannedSource {
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

// The CRC and size of the first `size` bytes of a source (fewer when it
// ends early).
ScannedSource Scan(dos::File& fd, const ZipSource& source, std::uint64_t size);

// Opens a source for reading and tells what it is; fails as an unreadable
// source, and for a directory.
std::unique_ptr<dos::File> OpenSource(dos::HostFiles& host,
                                      const ZipSource& source,
                                      dos::HostFileInfo& info);

}  // namespace velkorin::archivers
