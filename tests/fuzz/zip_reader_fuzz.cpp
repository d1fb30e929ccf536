// The reader of an existing archive's directory, as an update uses it, on
// any bytes taken as a whole archive file. What it accepts must lie inside
// the file: the end record at its end, the directory right before it, every
// entry's local record before the directory.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/archivers/zip/zip_format.h"
#include "platform/archivers/zip/zip_parse.h"

namespace {

using namespace velkorin::archivers;

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  const std::size_t tail_size = std::min(size, kLongestTail);
  const auto tail = file.subspan(size - tail_size);

  auto end = ParseEndOfDirectory(tail, size);
  if (!end.value) {
    Check(!end.problem.empty());
    return 0;
  }
  const EndOfDirectoryRecord& record = *end.value;
  Check(record.record_offset + kEndOfDirectorySize + record.comment.size() ==
        size);
  // Right before the end record, or before the ZIP64 end record and its
  // locator that come before it.
  Check(record.directory_offset + record.directory_size ==
            record.record_offset ||
        record.directory_offset + record.directory_size + 76 ==
            record.record_offset);
  Check(GetU32(file, record.record_offset) == kEndOfDirectorySignature);

  const auto directory =
      file.subspan(record.directory_offset, record.directory_size);
  auto entries = ParseCentralDirectory(directory, record);
  if (!entries.value) {
    Check(!entries.problem.empty());
    return 0;
  }
  Check(entries.value->size() == record.entries);
  std::size_t directory_bytes = 0;
  for (const ArchivedEntry& entry : *entries.value) {
    Check(entry.local_header_offset < record.directory_offset);
    Check(entry.central_header.size() >=
          kCentralHeaderSize + entry.name.size());
    Check(GetU32(entry.central_header, 0) == kCentralHeaderSignature);
    const std::uint32_t stored_offset =
        GetU32(entry.central_header, kCentralOffsetAt);
    Check(stored_offset == entry.local_header_offset ||
          stored_offset == kLargestSize);
    directory_bytes += entry.central_header.size();

    // The local record, read as the update reads it.
    const std::uint64_t header_end = std::uint64_t{entry.local_header_offset} +
                                     kLocalHeaderSize + entry.name.size();
    if (header_end > record.directory_offset) continue;
    auto length = ParseLocalRecordLength(
        file.subspan(entry.local_header_offset,
                     kLocalHeaderSize + entry.name.size()),
        entry, record.directory_offset);
    if (!length.value) {
      Check(!length.problem.empty());
      continue;
    }
    std::uint64_t record_end = entry.local_header_offset + *length.value;
    Check(record_end <= record.directory_offset);
    if (entry.flags & kFlagDataDescriptor) {
      const std::size_t after_size = static_cast<std::size_t>(
          std::min<std::uint64_t>(4, record.directory_offset - record_end));
      record_end += DataDescriptorLength(file.subspan(record_end, after_size));
    }
  }
  Check(directory_bytes == record.directory_size);
  return 0;
}
