#include "platform/archivers/source/steady_copy.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <string_view>

#include "platform/failure/failure.h"
#include "platform/host/host_path.h"

namespace velkorin::archivers {
namespace {

constexpr std::size_t kCopyBufferSize = std::size_t{1} << 20;
// No valid 8.3 name, so the DOS side never sees it in its moment.
constexpr std::string_view kHiddenPrefix = ".velkorin-copy-";

// The copy's file: unnamed where the host allows it, else named for as
// long as it takes to open and remove it.
std::unique_ptr<dos::File> OpenCopy(dos::HostFiles& host,
                                    const std::string& directory) {
  try {
    return host.OpenUnnamed(directory);
  } catch (const Failure& failure) {
    if (failure.host_errno() != EOPNOTSUPP) throw;
  }
  const std::string path = dos::JoinHostPath(
      directory, std::string(kHiddenPrefix) + std::to_string(::getpid()));
  std::unique_ptr<dos::File> file =
      host.Open(path, dos::OpenMode::kCreateExclusive, 0600);
  host.Remove(path);
  return file;
}

}  // namespace

SteadyCopy CopyOnce(dos::HostFiles& host, const std::string& directory,
                    const SourceRead& read) {
  SteadyCopy copy;
  copy.file = OpenCopy(host, directory);
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kCopyBufferSize);
  uLong crc = crc32(0, nullptr, 0);
  while (const std::size_t got = read(buffer.get(), kCopyBufferSize)) {
    crc = crc32(crc, buffer.get(), static_cast<uInt>(got));
    copy.file->Write(
        std::string_view(reinterpret_cast<const char*>(buffer.get()), got));
    copy.size += got;
  }
  copy.crc = static_cast<std::uint32_t>(crc);
  return copy;
}

}  // namespace velkorin::archivers
