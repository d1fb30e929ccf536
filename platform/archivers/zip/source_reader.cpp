/*
 * Opens source files and takes their CRC and size ahead of deflating, with host errors in opening
 * or reading both ending in FailSource.
 */
#include "platform/archivers/zip/source_reader.h"

#include <zlib.h>

#include <cerrno>

#include "platform/host/host_path.h"

namespace velkorin::archivers {
namespace {

constexpr std::size_t kCopyBufferSize = std::size_t{1} << 20;

}  // namespace

ScannedSource Scan(dos::File& fd, const ZipSource& source, std::uint64_t size) {
  SourceReader read(fd, source, size);
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kCopyBufferSize);
  ScannedSource scanned;
  scanned.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  // A read of 0 ends the loop, at the file's end or once `size` bytes are taken, so a shrunken
  // file gives a smaller size rather than an error.
  while (const std::size_t got = read(buffer.get(), kCopyBufferSize)) {
    scanned.crc = static_cast<std::uint32_t>(
        crc32(scanned.crc, buffer.get(), static_cast<uInt>(got)));
    scanned.size += got;
  }
  return scanned;
}

std::unique_ptr<dos::File> OpenSource(dos::HostFiles& host,
                                      const ZipSource& source,
                                      dos::HostFileInfo& info) {
  std::unique_ptr<dos::File> file;
  Translated(
      [&] {
        if (source.directory) {
          file = source.directory->OpenRead(
              dos::SplitHostPath(source.host_path).name, info);
        } else {
          file = host.Open(source.host_path, dos::OpenMode::kRead);
          info = file->Info();
        }
      },
      [&](int error) { FailSource(source, error); });
  // Checked only here because `info` is filled by the open, which can succeed on a directory.
  if (info.is_directory) FailSource(source, EISDIR);
  return file;
}

}  // namespace velkorin::archivers
