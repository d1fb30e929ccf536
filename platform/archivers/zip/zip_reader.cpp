#include "platform/archivers/zip/zip_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

#include "platform/archivers/zip/header_compare.h"
#include "platform/failure/failure.h"

namespace velkorin::archivers {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the local headers, which lie mostly in the directory's order: the
// header of a small entry with what follows it, so that the headers of
// thousands of small entries take a read for each window, not two each.
class HeaderReader {
 public:
  // Windows of up to `window` bytes.
  HeaderReader(dos::File& file, std::uint64_t limit, std::uint64_t window)
      : file_(file),
        limit_(limit),
        window_size_(static_cast<std::size_t>(
            std::min<std::uint64_t>(kWindow, window))) {}

  // Reads `size` bytes at `offset`, all before the limit, of the header of
  // an entry of `compressed_size`.
  std::string Read(std::uint64_t offset, std::uint8_t* data, std::size_t size,
                   std::uint64_t compressed_size) {
    if (offset >= start_ && offset + size <= start_ + window_.size()) {
      std::copy_n(window_.data() + (offset - start_), size, data);
      return {};
    }
    // Windows for small entries only, and, as the headers of a hostile
    // archive may lie in any order, for no more than twice the file.
    if (compressed_size >= window_size_ / 4 || size > window_size_ ||
        windows_read_ > 2 * limit_) {
      return ReadAt(file_, offset, data, size);
    }
    window_.resize(static_cast<std::size_t>(
        std::min<std::uint64_t>(window_size_, limit_ - offset)));
    windows_read_ += window_.size();
    start_ = offset;
    if (std::string problem =
            ReadAt(file_, offset, window_.data(), window_.size());
        !problem.empty()) {
      window_.clear();
      return problem;
    }
    std::copy_n(window_.data(), size, data);
    return {};
  }

 private:
  static constexpr std::size_t kWindow = 256 * 1024;
  dos::File& file_;
  std::uint64_t limit_;
  std::size_t window_size_;
  std::uint64_t start_ = 0;
  std::uint64_t windows_read_ = 0;
  Bytes window_;
};

// What is kept of each entry while its archive is read: where its record
// lies, where its header lies in the directory, and its place in the
// check for overlaps. No more than the bytes of its own local header and
// name (ParseCentralDirectory finds room for them before the directory),
// so that what is kept beside the directory is bounded by the file.
constexpr std::size_t kKeptPerEntry =
    sizeof(RecordPlace) + sizeof(std::uint64_t) + sizeof(std::uint32_t);
static_assert(kKeptPerEntry <= kLocalHeaderSize + 1);

}  // namespace

std::string ReadAt(dos::File& file, std::uint64_t offset, std::uint8_t* data,
                   std::size_t size) {
  try {
    if (file.ReadAt(offset, reinterpret_cast<char*>(data), size) < size) {
      return "it ends early";
    }
  } catch (const Failure& failure) {
    return failure.host_errno() != 0 ? std::strerror(failure.host_errno())
                                     : failure.what();
  }
  return {};
}

namespace {

// Reads the local header of `entry` (its first bytes in `local`) again with
// its extra field, which lies inside the record, and checks that it repeats
// the central header; empty when it does, else the reason.
std::string CheckAgrees(HeaderReader& headers, const ArchivedEntry& entry,
                        Bytes& local) {
  local.resize(kLocalHeaderSize + entry.name.size() +
               GetU16(local, LocalHeaderField::kExtraLength));
  if (std::string problem =
          headers.Read(entry.local_header_offset, local.data(), local.size(),
                       entry.compressed_size);
      !problem.empty()) {
    return problem;
  }
  return CheckLocalAgrees(local, entry);
}

// Adds to `place` the data descriptor that follows the data of `entry`;
// empty when it lies before `limit`, else the reason.
std::string AddDescriptor(dos::File& fd, const ArchivedEntry& entry,
                          std::uint64_t limit, RecordPlace& place) {
  std::uint8_t after[4] = {};
  const std::uint64_t at = entry.local_header_offset + place.record_length;
  const std::size_t after_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(4, limit - at));
  if (std::string problem = ReadAt(fd, at, after, after_size);
      !problem.empty()) {
    return problem;
  }
  place.record_length += DataDescriptorLength(std::span(after, after_size));
  if (entry.local_header_offset + place.record_length > limit) {
    return "a truncated entry: " + entry.name;
  }
  return {};
}

// Reads where the record of `entry` lies, from its local header before
// `limit` (the directory's offset).
Parsed<RecordPlace> PlaceOf(dos::File& fd, HeaderReader& headers,
                            const ArchivedEntry& entry, std::uint64_t limit,
                            bool exact, Bytes& local) {
  using Result = RecordPlace;
  local.resize(kLocalHeaderSize + entry.name.size());
  if (entry.local_header_offset + local.size() > limit) {
    return Problem<Result>("a truncated entry: " + entry.name);
  }
  if (std::string problem =
          headers.Read(entry.local_header_offset, local.data(), local.size(),
                       entry.compressed_size);
      !problem.empty()) {
    return Problem<Result>(problem);
  }
  auto length = ParseLocalRecordLength(local, entry, limit);
  if (!length.value) return Problem<Result>(length.problem);
  if (exact) {
    if (std::string problem = CheckAgrees(headers, entry, local);
        !problem.empty()) {
      return Problem<Result>(problem);
    }
  }
  RecordPlace place;
  place.record_length = *length.value;
  place.data_offset =
      entry.local_header_offset + place.record_length - entry.compressed_size;
  if (entry.flags & kFlagDataDescriptor) {
    if (std::string problem = AddDescriptor(fd, entry, limit, place);
        !problem.empty()) {
      return Problem<Result>(problem);
    }
  }
  return {place, {}};
}

// Empty when no two of the records share a byte, else the reason. Sorted
// by where their data starts, which lies within each record, disjoint
// records lie in that order, and overlapping ones show in two neighbours.
std::string CheckNoOverlap(const ArchiveContents& contents) {
  // An index fits: each entry's central header takes 46 bytes of memory.
  if (contents.size() > UINT32_MAX) return "too many entries";
  std::vector<std::uint32_t> order(contents.size());
  std::iota(order.begin(), order.end(), 0u);
  const std::vector<RecordPlace>& places = contents.places;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return places[a].data_offset < places[b].data_offset;
  });
  for (std::size_t i = 1; i < order.size(); ++i) {
    const std::uint64_t start =
        contents.headers[order[i - 1]].local_header_offset;
    if (start + places[order[i - 1]].record_length >
        contents.headers[order[i]].local_header_offset) {
      return "entries overlap one another";
    }
  }
  return {};
}

// The end record, from the last bytes of the file; with `read`, the
// CRC-32 of the end records there, from the directory's end on.
Parsed<EndOfDirectoryRecord> ReadEndOfDirectory(dos::File& fd,
                                                std::uint64_t file_size,
                                                HeadersRead* read) {
  Bytes tail(static_cast<std::size_t>(
      std::min<std::uint64_t>(file_size, kLongestTail)));
  if (std::string problem =
          ReadAt(fd, file_size - tail.size(), tail.data(), tail.size());
      !problem.empty()) {
    return Problem<EndOfDirectoryRecord>(problem);
  }
  auto end = ParseEndOfDirectory(tail, file_size);
  // The directory ends where the end records start, within the tail.
  if (end.value && read != nullptr) {
    read->end = HeaderCrc(std::span(tail).subspan(static_cast<std::size_t>(
        end.value->directory_offset + end.value->directory_size -
        (file_size - tail.size()))));
  }
  return end;
}

}  // namespace

Parsed<ArchiveContents> ReadArchiveContents(dos::File& fd,
                                            std::uint64_t file_size, bool exact,
                                            HeadersRead* read) {
  using Result = ArchiveContents;
  if (!exact) read = nullptr;
  auto end = ReadEndOfDirectory(fd, file_size, read);
  if (!end.value) return Problem<Result>(end.problem);
  ArchiveContents contents;
  contents.comment = std::move(end.value->comment);
  contents.directory_offset = end.value->directory_offset;
  // The directory lies inside the file (the end record said so), so its
  // size is bounded by what the file holds.
  contents.directory.resize(end.value->directory_size);
  if (std::string problem =
          ReadAt(fd, end.value->directory_offset, contents.directory.data(),
                 contents.directory.size());
      !problem.empty()) {
    return Problem<Result>(problem);
  }
  auto headers = ParseCentralDirectory(contents.directory, *end.value);
  if (!headers.value) return Problem<Result>(headers.problem);
  contents.headers = std::move(*headers.value);

  // The window of local headers takes what the entries kept leave of the
  // room before the directory.
  const std::uint64_t limit = contents.directory_offset;
  contents.places.reserve(contents.headers.size());
  if (read != nullptr) {
    read->local.reserve(contents.headers.size());
    read->central.reserve(contents.headers.size());
  }
  Bytes local;
  HeaderReader reader(fd, limit,
                      limit - contents.headers.size() * kKeptPerEntry);
  for (const ArchivedEntry& entry : contents.headers) {
    auto place = PlaceOf(fd, reader, entry, limit, exact, local);
    if (!place.value) return Problem<Result>(place.problem);
    contents.places.push_back(*place.value);
    // Exact: `local` holds the whole local header, its extra field too.
    if (read != nullptr) {
      read->local.push_back(HeaderCrc(local));
      read->central.push_back(HeaderCrc(entry.central_header));
    }
  }
  if (std::string problem = CheckNoOverlap(contents); !problem.empty()) {
    return Problem<Result>(problem);
  }
  return {std::move(contents), {}};
}

}  // namespace velkorin::archivers
