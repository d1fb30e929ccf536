/*
 * Turns ZIP headers into bytes and back, working only on bytes in memory; reading and writing the
 * file is left to the callers. An archive is parsed from its end: ParseEndOfDirectory finds the
 * directory, ParseCentralDirectory lists its entries, and ParseLocalRecordLength measures the
 * record an entry points to, each step using what the one before gave. A parser returns either a
 * value or a problem in words; a Check function returns an empty string when it finds nothing
 * wrong. No state is kept between calls, and the parsers read the fields at the offsets where the
 * builders put them.
 */
#include "platform/archivers/zip_format.h"

#include <algorithm>
#include <string_view>

namespace velkorin::archivers {
namespace {

constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;

template <typename T>
Parsed<T> Problem(std::string problem) {
  return {std::nullopt, std::move(problem)};
}

void PutBytes(std::vector<std::uint8_t>& out, std::string_view bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

// Low byte first, as ZIP stores numbers, and by shifts, so the host's byte order does not matter:
// 0x0304 gives 04 03.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  PutU16(out, static_cast<std::uint16_t>(value));
  PutU16(out, static_cast<std::uint16_t>(value >> 16));
}

// Does not check the range: the caller must have made sure that two bytes from `at` are there, or
// four for GetU32.
std::uint16_t GetU16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// The upper half is widened to 32 unsigned bits before its shift; left as 16 bits it would be
// promoted to int, and its top bit would land in the sign.
std::uint32_t GetU32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return GetU16(bytes, at) | static_cast<std::uint32_t>(GetU16(bytes, at + 2))
                                 << 16;
}

// Overwrites four bytes that are already there, where PutU32 appends.
void SetU32(std::span<std::uint8_t> bytes, std::size_t at,
            std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// Packs local time as DOS does. 15 March 2024, 13:45:31 gives the time 13 << 11 | 45 << 5 | 15 =
// 28079 and the date 44 << 9 | 3 << 5 | 15 = 22639; seconds are halved, so the odd one is lost. A
// time before 1980, or one that localtime_r cannot convert, becomes the first DOS moment.
DosDateTime ToDosDateTime(std::time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr || local.tm_year < 80) {
    return {0, (1 << 5) | 1};  // 1 January 1980, 00:00:00
  }
  // The year has seven bits, so 1980 + 127 = 2107 (tm_year 207) is the last; later times become
  // its last even second, 23:59:58.
  if (local.tm_year > 207) {
    return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
  }
  DosDateTime dos;
  // A leap second comes as tm_sec 60, whose half, 30, is no DOS second; held at 59 it gives 29.
  dos.time = static_cast<std::uint16_t>(
      local.tm_hour << 11 | local.tm_min << 5 | std::min(local.tm_sec, 59) / 2);
  dos.date = static_cast<std::uint16_t>(
      (local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  return dos;
}

namespace {

// The fields that the local and the central header share, from the flags to
// the name's length.
void PutEntryFields(std::vector<std::uint8_t>& out, const EntryHeader& entry) {
  PutU16(out, entry.flags);
  PutU16(out, entry.method);
  PutU16(out, entry.modified.time);
  PutU16(out, entry.modified.date);
  PutU32(out, entry.crc);
  PutU32(out, entry.compressed_size);
  PutU32(out, entry.size);
  PutU16(out, static_cast<std::uint16_t>(entry.name.size()));
}

}  // namespace

std::vector<std::uint8_t> LocalHeader(const EntryHeader& entry) {
  std::vector<std::uint8_t> out;
  out.reserve(kLocalHeaderSize + entry.name.size());
  PutU32(out, kLocalHeaderSignature);
  PutU16(out, kVersionNeeded);
  PutEntryFields(out, entry);
  PutU16(out, 0);  // no extra field
  PutBytes(out, entry.name);
  return out;
}

std::vector<std::uint8_t> CentralHeader(const EntryHeader& entry) {
  std::vector<std::uint8_t> out;
  out.reserve(kCentralHeaderSize + entry.name.size());
  PutU32(out, kCentralHeaderSignature);
  PutU16(out, kVersionMadeBy);
  PutU16(out, kVersionNeeded);
  PutEntryFields(out, entry);
  PutU16(out, 0);  // extra field
  PutU16(out, 0);  // comment
  PutU16(out, 0);  // disk
  PutU16(out, 0);  // internal attributes
  PutU32(out, entry.external_attributes);
  PutU32(out, entry.local_header_offset);
  PutBytes(out, entry.name);
  return out;
}

std::vector<std::uint8_t> EndOfDirectory(
    std::size_t entries, std::uint32_t directory_size,
    std::uint32_t directory_offset, std::span<const std::uint8_t> comment) {
  std::vector<std::uint8_t> out;
  PutU32(out, kEndOfDirectorySignature);
  PutU16(out, 0);  // this disk
  PutU16(out, 0);  // disk of the directory
  // The entries on this disk and in all are equal, as there is one disk; ParseEndOfDirectory
  // refuses an archive where they differ.
  PutU16(out, static_cast<std::uint16_t>(entries));
  PutU16(out, static_cast<std::uint16_t>(entries));
  PutU32(out, directory_size);
  PutU32(out, directory_offset);
  PutU16(out, static_cast<std::uint16_t>(comment.size()));
  out.insert(out.end(), comment.begin(), comment.end());
  return out;
}

// `tail` must be the last bytes of the file, so that a position in it can be turned into one in
// the file. In a file of 100000 bytes with a tail of 5000 and a comment of 10, the record is found
// at 4968 of the tail (4968 + 22 + 10 = 5000), which is 99968 in the file.
Parsed<EndOfDirectoryRecord> ParseEndOfDirectory(
    std::span<const std::uint8_t> tail, std::uint64_t file_size) {
  // Keeps the subtraction that gives `record_offset` from going below zero.
  if (tail.size() > file_size) return Problem<EndOfDirectoryRecord>("tail");
  if (tail.size() < kEndOfDirectorySize) {
    return Problem<EndOfDirectoryRecord>("too short to be a ZIP archive");
  }
  // The last record whose comment reaches exactly to the end of the file.
  std::size_t at = tail.size() - kEndOfDirectorySize;
  // `at` is unsigned and would wrap below zero, so the loop is left from inside, at 0, before the
  // decrement.
  for (;; --at) {
    if (GetU32(tail, at) == kEndOfDirectorySignature &&
        at + kEndOfDirectorySize + GetU16(tail, at + 20) == tail.size()) {
      break;
    }
    if (at == 0) {
      return Problem<EndOfDirectoryRecord>(
          "no end of central directory: not a ZIP archive, or truncated");
    }
  }
  EndOfDirectoryRecord end;
  end.record_offset = file_size - tail.size() + at;
  const std::uint16_t disk = GetU16(tail, at + 4);
  const std::uint16_t directory_disk = GetU16(tail, at + 6);
  const std::uint16_t disk_entries = GetU16(tail, at + 8);
  end.entries = GetU16(tail, at + 10);
  end.directory_size = GetU32(tail, at + 12);
  end.directory_offset = GetU32(tail, at + 16);
  end.comment.assign(
      tail.begin() + static_cast<std::ptrdiff_t>(at) + kEndOfDirectorySize,
      tail.end());
  // The ZIP64 locator stands right before the end record. It is looked for before the fields are
  // checked, because ZIP64 may put filler values in them, which would then be reported as another
  // problem.
  if (at >= kZip64LocatorSize &&
      GetU32(tail, at - kZip64LocatorSize) == kZip64LocatorSignature) {
    return Problem<EndOfDirectoryRecord>("a ZIP64 archive");
  }
  if (disk != 0 || directory_disk != 0 || disk_entries != end.entries) {
    return Problem<EndOfDirectoryRecord>("a multi-disk archive");
  }
  // Summed in 64 bits, as two 32-bit numbers may wrap. The directory must end just where the end
  // record starts, so it lies inside the file, and an archive with data put before it and its
  // offsets left unchanged is refused.
  if (static_cast<std::uint64_t>(end.directory_offset) + end.directory_size !=
      end.record_offset) {
    return Problem<EndOfDirectoryRecord>(
        "the central directory is not where the archive says");
  }
  return {std::move(end), {}};
}

// Walks the headers one after another, each telling how far the next one is. A single bad header
// therefore refuses the whole directory.
Parsed<std::vector<ArchivedEntry>> ParseCentralDirectory(
    std::span<const std::uint8_t> directory, const EndOfDirectoryRecord& end) {
  using Result = std::vector<ArchivedEntry>;
  if (directory.size() != end.directory_size) {
    return Problem<Result>("the central directory is incomplete");
  }
  Result entries;
  std::size_t at = 0;
  while (at < directory.size()) {
    const std::size_t left = directory.size() - at;
    if (left < kCentralHeaderSize ||
        GetU32(directory, at) != kCentralHeaderSignature) {
      return Problem<Result>("a damaged central directory header");
    }
    const std::size_t name_length = GetU16(directory, at + 28);
    // The fixed part, then the name, extra field and comment: a name of 9 bytes with neither of
    // the others makes 46 + 9 = 55.
    const std::size_t length = kCentralHeaderSize + name_length +
                               GetU16(directory, at + 30) +
                               GetU16(directory, at + 32);
    if (length > left) {
      return Problem<Result>("a damaged central directory header");
    }
    ArchivedEntry entry;
    entry.flags = GetU16(directory, at + 8);
    entry.method = GetU16(directory, at + 10);
    entry.crc = GetU32(directory, at + 16);
    entry.compressed_size = GetU32(directory, at + 20);
    entry.size = GetU32(directory, at + 24);
    entry.local_header_offset = GetU32(directory, at + kCentralOffsetAt);
    // ZIP64 puts the largest value in a field whose real number is in an extra field, which is not
    // read here.
    if (entry.compressed_size == kLargestSize || entry.size == kLargestSize ||
        entry.local_header_offset == kLargestSize) {
      return Problem<Result>("an entry needs ZIP64");
    }
    // Local records lie before the directory; callers may then subtract an entry's offset from the
    // directory's without going below zero.
    if (entry.local_header_offset >= end.directory_offset) {
      return Problem<Result>("an entry lies outside the archive");
    }
    const auto* name = directory.data() + at + kCentralHeaderSize;
    entry.name.assign(name, name + name_length);
    if (std::string problem = CheckEntryName(entry.name); !problem.empty()) {
      return Problem<Result>(problem);
    }
    // Kept to compare with the local header.
    entry.modified.time = GetU16(directory, at + 12);
    entry.modified.date = GetU16(directory, at + 14);
    // The header's own bytes, with its extra field and comment, which are not parsed here.
    entry.central_header.assign(
        directory.begin() + static_cast<long>(at),
        directory.begin() + static_cast<long>(at) + static_cast<long>(length));
    entries.push_back(std::move(entry));
    at += length;
  }
  // `end.entries` was read from 16 bits, so a directory of 65536 headers or more cannot match and
  // is refused.
  if (entries.size() != end.entries) {
    return Problem<Result>("the number of entries does not match");
  }
  return {std::move(entries), {}};
}

// Measures a record from its local header to the end of its data, a data descriptor not counted.
// The compressed size is the directory's, but the extra field's length is the local one, which may
// differ from the directory's. A 9-byte name, no extra field and 100 bytes of data make 30 + 9 +
// 100 = 139.
Parsed<std::uint64_t> ParseLocalRecordLength(
    std::span<const std::uint8_t> local_header, const ArchivedEntry& entry,
    std::uint64_t limit) {
  if (local_header.size() < kLocalHeaderSize ||
      GetU32(local_header, 0) != kLocalHeaderSignature) {
    return Problem<std::uint64_t>("a damaged local header: " + entry.name);
  }
  const std::size_t name_length = GetU16(local_header, 26);
  const std::size_t extra_length = GetU16(local_header, 28);
  // The lengths are checked first, so that the comparison of the names stays inside both.
  if (name_length != entry.name.size() ||
      local_header.size() < kLocalHeaderSize + name_length ||
      !std::equal(entry.name.begin(), entry.name.end(),
                  local_header.begin() + kLocalHeaderSize)) {
    return Problem<std::uint64_t>("a local header names another entry: " +
                                  entry.name);
  }
  const std::uint64_t length = kLocalHeaderSize + name_length + extra_length +
                               std::uint64_t{entry.compressed_size};
  if (entry.local_header_offset + length > limit) {
    return Problem<std::uint64_t>("a truncated entry: " + entry.name);
  }
  return {length, {}};
}

// The descriptor's signature is optional: 16 bytes with it, 12 without. Fewer than 4 bytes give
// 12, which then runs past the limit the caller checks.
std::size_t DataDescriptorLength(std::span<const std::uint8_t> after_data) {
  return after_data.size() >= 4 &&
                 GetU32(after_data, 0) == kDataDescriptorSignature
             ? 16
             : 12;
}

// Refuses names that would lead outside the directory they are extracted to, with both slashes
// taken as separators.
std::string CheckEntryName(std::string_view name) {
  const std::string shown = "an entry named \"" + std::string(name) + "\"";
  if (name.empty()) return "an entry without a name";
  if (name.find('\0') != std::string_view::npos) return shown;
  if (name[0] == '/' || name[0] == '\\') return shown + " (an absolute path)";
  if (name.size() >= 2 && name[1] == ':') return shown + " (a drive letter)";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find_first_of("/\\", start);
    // Only a whole part counts: "A/../B" is refused, "A..B" passes. In the last part `end` is
    // npos, and substr cuts the count to what is left.
    if (name.substr(start, end - start) == "..") {
      return shown + " (outside its directory)";
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return {};
}

// The name is not compared here; ParseLocalRecordLength does that.
std::string CheckLocalAgrees(std::span<const std::uint8_t> local_header,
                             const ArchivedEntry& entry) {
  const std::string problem =
      "the local header disagrees with the directory: " + entry.name;
  if (local_header.size() < kLocalHeaderSize) return problem;
  if (GetU16(local_header, 6) != entry.flags ||
      GetU16(local_header, 8) != entry.method ||
      GetU16(local_header, 10) != entry.modified.time ||
      GetU16(local_header, 12) != entry.modified.date) {
    return problem;
  }
  // With a data descriptor the CRC and sizes follow the data, and the local header need not hold
  // them.
  if (entry.flags & kFlagDataDescriptor) return {};
  if (GetU32(local_header, 14) != entry.crc ||
      GetU32(local_header, kLocalCompressedSizeAt) != entry.compressed_size ||
      GetU32(local_header, 22) != entry.size) {
    return problem;
  }
  return {};
}

// Sorts the caller's vector in place. Once sorted, comparing neighbours is enough; a record may
// touch the next (offset 0, length 139, then offset 139), and gaps pass.
std::string CheckNoOverlap(std::vector<RecordSpan>& spans) {
  std::sort(spans.begin(), spans.end(),
            [](const RecordSpan& a, const RecordSpan& b) {
              return a.offset < b.offset;
            });
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i - 1].offset + spans[i - 1].length > spans[i].offset) {
      return "entries overlap one another";
    }
  }
  return {};
}

// Tries each byte position, as a signature may start anywhere. One cut by the end of `bytes` is
// not seen, so a caller that scans in blocks must carry three bytes over.
bool HoldsEndSignature(std::span<const std::uint8_t> bytes) {
  for (std::size_t at = 0; at + 4 <= bytes.size(); ++at) {
    const std::uint32_t word = GetU32(bytes, at);
    if (word == kEndOfDirectorySignature || word == kZip64LocatorSignature ||
        word == kZip64EndSignature) {
      return true;
    }
  }
  return false;
}

}  // namespace velkorin::archivers
