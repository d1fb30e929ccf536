#include "platform/archivers/zip_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/failure/failure.h"

namespace velkorin::archivers {
namespace {

using Bytes = std::vector<std::uint8_t>;

template <typename T>
Parsed<T> Problem(std::string problem) {
  return {std::nullopt, std::move(problem)};
}

// Reads the local headers, which lie mostly in the directory's order: the
// header of a small entry with what follows it, so that the headers of
// thousands of small entries take a read for each window, not two each.
class HeaderReader {
 public:
  HeaderReader(dos::File& file, std::uint64_t limit)
      : file_(file), limit_(limit) {}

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
    if (compressed_size >= kWindow / 4 || windows_read_ > 2 * limit_) {
      return ReadAt(file_, offset, data, size);
    }
    window_.resize(static_cast<std::size_t>(
        std::min<std::uint64_t>(kWindow, limit_ - offset)));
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
  std::uint64_t start_ = 0;
  std::uint64_t windows_read_ = 0;
  Bytes window_;
};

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

Parsed<ArchiveContents> ReadArchiveContents(dos::File& fd,
                                            std::uint64_t file_size,
                                            bool exact) {
  using Result = ArchiveContents;
  Bytes tail(static_cast<std::size_t>(
      std::min<std::uint64_t>(file_size, kLongestTail)));
  if (std::string problem =
          ReadAt(fd, file_size - tail.size(), tail.data(), tail.size());
      !problem.empty()) {
    return Problem<Result>(problem);
  }
  auto end = ParseEndOfDirectory(tail, file_size);
  if (!end.value) return Problem<Result>(end.problem);
  tail = Bytes();
  // The directory lies inside the file (the end record said so), so its
  // size is bounded by what the file holds.
  Bytes directory(end.value->directory_size);
  if (std::string problem = ReadAt(fd, end.value->directory_offset,
                                   directory.data(), directory.size());
      !problem.empty()) {
    return Problem<Result>(problem);
  }
  auto entries = ParseCentralDirectory(directory, *end.value);
  if (!entries.value) return Problem<Result>(entries.problem);
  directory = Bytes();

  ArchiveContents contents;
  contents.comment = std::move(end.value->comment);
  contents.directory_offset = end.value->directory_offset;
  const std::uint64_t limit = contents.directory_offset;
  std::vector<RecordSpan> spans;
  spans.reserve(entries.value->size());
  contents.entries.reserve(entries.value->size());
  Bytes local;
  HeaderReader headers(fd, limit);
  for (ArchivedEntry& entry : *entries.value) {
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
      // With its extra field, which lies inside the record.
      local.resize(kLocalHeaderSize + entry.name.size() +
                   GetU16(local, LocalHeaderField::kExtraLength));
      if (std::string problem =
              headers.Read(entry.local_header_offset, local.data(),
                           local.size(), entry.compressed_size);
          !problem.empty()) {
        return Problem<Result>(problem);
      }
      if (std::string problem = CheckLocalAgrees(local, entry);
          !problem.empty()) {
        return Problem<Result>(problem);
      }
    }
    LocatedEntry located;
    located.record_length = *length.value;
    located.data_offset = entry.local_header_offset + located.record_length -
                          entry.compressed_size;
    if (entry.flags & kFlagDataDescriptor) {
      std::uint8_t after[4] = {};
      const std::uint64_t at = entry.local_header_offset + *length.value;
      const std::size_t after_size =
          static_cast<std::size_t>(std::min<std::uint64_t>(4, limit - at));
      if (std::string problem = ReadAt(fd, at, after, after_size);
          !problem.empty()) {
        return Problem<Result>(problem);
      }
      located.record_length +=
          DataDescriptorLength(std::span(after, after_size));
      if (entry.local_header_offset + located.record_length > limit) {
        return Problem<Result>("a truncated entry: " + entry.name);
      }
    }
    spans.push_back({entry.local_header_offset, located.record_length});
    located.entry = std::move(entry);
    contents.entries.push_back(std::move(located));
  }
  if (std::string problem = CheckNoOverlap(spans); !problem.empty()) {
    return Problem<Result>(problem);
  }
  return {std::move(contents), {}};
}

}  // namespace velkorin::archivers
