// A strict reader of an existing archive's records, as outside input: the
// end of the central directory, the central headers and the directory they
// make, the local records and the names. Each reader gives the value or the
// reason the bytes are not a sound archive. Pure functions over bytes, no
// I/O; the layouts are zip_format.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/archivers/zip/zip_format.h"

namespace velkorin::archivers {

// The end record of an archive.
struct EndOfDirectoryRecord {
  std::uint64_t record_offset = 0;  // where the record starts in the file
  std::uint64_t entries = 0;
  std::uint64_t directory_size = 0;
  std::uint64_t directory_offset = 0;
  std::vector<std::uint8_t> comment;
};

// A reader's verdict: the value, or the reason the bytes are not a sound
// archive.
template <typename T>
struct Parsed {
  std::optional<T> value;
  std::string problem;
};

// The verdict of bytes that are not a sound archive, for `problem`.
template <typename T>
Parsed<T> Problem(std::string problem) {
  return {std::nullopt, std::move(problem)};
}

// Finds the end record in the last bytes of a file of `file_size` bytes
// (`tail` is its last min(file_size, kLongestTail) bytes). The record must
// end exactly at the end of the file (its comment included), describe a
// single-disk archive, and place the directory right before itself; a ZIP64
// end record, when a locator says there is one, right before the locator.
Parsed<EndOfDirectoryRecord> ParseEndOfDirectory(
    std::span<const std::uint8_t> tail, std::uint64_t file_size);

// Reads the central header at `at` of `directory`: complete, its ZIP64
// values there where it marks them, its local header offset before
// `directory_offset`, its name one that CheckEntryName takes.
Parsed<ArchivedEntry> ParseCentralHeader(
    std::span<const std::uint8_t> directory, std::size_t at,
    std::uint64_t directory_offset);

// The headers of a checked central directory, each entry parsed again from
// the directory's bytes (which must outlive it) when asked for: 8 bytes an
// entry beside those bytes, however many entries there are.
class CentralDirectory {
 public:
  class Iterator;
  CentralDirectory() = default;
  CentralDirectory(std::span<const std::uint8_t> bytes,
                   std::uint64_t directory_offset,
                   std::vector<std::uint64_t> starts)
      : bytes_(bytes),
        directory_offset_(directory_offset),
        starts_(std::move(starts)) {}
  std::size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }
  ArchivedEntry operator[](std::size_t index) const;
  Iterator begin() const;
  Iterator end() const;

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t directory_offset_ = 0;
  std::vector<std::uint64_t> starts_;  // of each header in `bytes_`
};
class CentralDirectory::Iterator {
 public:
  Iterator(const CentralDirectory& directory, std::size_t index)
      : directory_(&directory), index_(index) {}
  ArchivedEntry operator*() const { return (*directory_)[index_]; }
  Iterator& operator++() {
    ++index_;
    return *this;
  }
  bool operator==(const Iterator& other) const = default;

 private:
  const CentralDirectory* directory_;
  std::size_t index_;
};
inline CentralDirectory::Iterator CentralDirectory::begin() const {
  return {*this, 0};
}
inline CentralDirectory::Iterator CentralDirectory::end() const {
  return {*this, size()};
}

// Reads the central directory (exactly `end.directory_size` bytes): every
// header as ParseCentralHeader takes it, the number of entries as the end
// record says, and room before the directory for every entry's own local
// header and name (so that what is kept of each entry is bounded by the
// bytes of the file that describe it). A view of `directory`.
Parsed<CentralDirectory> ParseCentralDirectory(
    std::span<const std::uint8_t> directory, const EndOfDirectoryRecord& end);

// Checks the local header of `entry` (its first kLocalHeaderSize bytes plus
// the name) and gives the length of the whole local record: header, name,
// extra field and data (a data descriptor, when the entry has one, comes on
// top: DataDescriptorLength), when it ends no later than `limit` (the
// directory's offset).
Parsed<std::uint64_t> ParseLocalRecordLength(
    std::span<const std::uint8_t> local_header, const ArchivedEntry& entry,
    std::uint64_t limit);
// How many bytes past the data the data descriptor takes, given the 4 bytes
// after the data.
std::size_t DataDescriptorLength(std::span<const std::uint8_t> after_data);

// Empty when `name` is one an archive of a board may hold, else the reason:
// no empty name, no NUL, no absolute path, no drive letter, no "..".
std::string CheckEntryName(std::string_view name);

// Empty when the local header (its first kLocalHeaderSize bytes, the name
// and the extra field) repeats what the central header says of the entry:
// flags, method, date and time, and, unless a data descriptor follows the
// data, CRC-32 and sizes (in its ZIP64 extra field when they say so).
std::string CheckLocalAgrees(std::span<const std::uint8_t> local_header,
                             const ArchivedEntry& entry);

// True when the bytes hold a signature of a ZIP record that readers search
// for from the end of a file (the end records and the ZIP64 locator), so
// that an archive comment holding one would mislead them.
bool HoldsEndSignature(std::span<const std::uint8_t> bytes);

}  // namespace velkorin::archivers
