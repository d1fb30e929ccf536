/*
 * Decodes ZIP records from spans of bytes and refuses those whose positions, lengths or counts
 * contradict each other. ParseEndOfDirectory comes first: it finds the end record in the file's
 * tail and settles where the central directory lies. ParseCentralDirectory then takes that record
 * and the directory's bytes, walks them with ParseCentralHeader and keeps the start of each
 * header, from which entries are parsed again later. An entry from there is what
 * ParseLocalRecordLength and CheckLocalAgrees hold the local header against. No state is shared: a
 * refusal travels up as a problem text, and the helpers that return a plain string mean success by
 * an empty one.
 */
#include "platform/archivers/zip/zip_parse.h"

#include <algorithm>
#include <string_view>

namespace velkorin::archivers {
namespace {

// The `index`th 8-byte value of the ZIP64 field among `extra`'s fields.
std::optional<std::uint64_t> Zip64Value(std::span<const std::uint8_t> extra,
                                        std::size_t index) {
  std::size_t at = 0;
  // `at` never passes the end of `extra`, since a field is stepped over only once its whole length
  // is known to fit. Fewer trailing bytes than a field header end the search without a value.
  while (at + kExtraHeaderSize <= extra.size()) {
    const std::size_t length = GetU16(extra, at + ExtraField::kLength);
    if (at + kExtraHeaderSize + length > extra.size()) return std::nullopt;
    if (GetU16(extra, at + ExtraField::kId) == kZip64ExtraId) {
      // The first field with the ZIP64 id decides, even when too short: index 1 needs 16 bytes, so
      // a field of 8 gives nothing and no later field is tried.
      if (kZip64ValueSize * (index + 1) > length) return std::nullopt;
      return GetU64(extra, at + ExtraField::kData + kZip64ValueSize * index);
    }
    at += kExtraHeaderSize + length;
  }
  return std::nullopt;
}

}  // namespace

namespace {

// Where the last end record in `tail` starts whose comment reaches exactly
// to the end of the file, if one does.
std::optional<std::size_t> FindEndRecord(std::span<const std::uint8_t> tail) {
  // The subtraction needs a tail at least one record long, which ParseEndOfDirectory checks before
  // calling.
  std::size_t at = tail.size() - kEndOfDirectorySize;
  for (;; --at) {
    // The signature alone is not enough, as a comment may contain the same bytes. In a tail of 100
    // bytes, a 22-byte record with a 10-byte comment is taken at 68, because 68 + 22 + 10 = 100.
    if (GetU32(tail, at) == kEndOfDirectorySignature &&
        at + kEndOfDirectorySize +
                GetU16(tail, at + EndOfDirectoryField::kCommentLength) ==
            tail.size()) {
      return at;
    }
    // Tested before the decrement, because `at` is unsigned and would wrap below 0 instead of
    // ending the loop.
    if (at == 0) return std::nullopt;
  }
}

// Reads the classic end record at `at` of `tail` into `end`; the problem
// when it describes more than one disk.
std::string ReadEndRecord(std::span<const std::uint8_t> tail, std::size_t at,
                          EndOfDirectoryRecord& end) {
  const std::uint16_t disk = GetU16(tail, at + EndOfDirectoryField::kDisk);
  const std::uint16_t directory_disk =
      GetU16(tail, at + EndOfDirectoryField::kDirectoryDisk);
  const std::uint16_t disk_entries =
      GetU16(tail, at + EndOfDirectoryField::kDiskEntries);
  end.entries = GetU16(tail, at + EndOfDirectoryField::kEntries);
  end.directory_size = GetU32(tail, at + EndOfDirectoryField::kDirectorySize);
  end.directory_offset =
      GetU32(tail, at + EndOfDirectoryField::kDirectoryOffset);
  // FindEndRecord has matched the comment's length with the end of the tail, so the rest of the
  // tail is the comment.
  end.comment.assign(
      tail.begin() + static_cast<std::ptrdiff_t>(at) + kEndOfDirectorySize,
      tail.end());
  // Compares the 16-bit counts as read, before ReadZip64End may replace `end.entries`. Both disk
  // numbers must be 0 here even when a ZIP64 record follows.
  if (disk != 0 || directory_disk != 0 || disk_entries != end.entries) {
    return "a multi-disk archive";
  }
  return {};
}

// When a ZIP64 locator lies right before the classic record at `at`: reads
// the ZIP64 end record it points at, right before itself, into `end`, and
// sets `directory_end` to where that record starts; the problem when it is
// not there.
std::string ReadZip64End(std::span<const std::uint8_t> tail, std::size_t at,
                         std::uint64_t file_size, EndOfDirectoryRecord& end,
                         std::uint64_t& directory_end) {
  // The size test comes first so that the subtraction cannot wrap. Having no locator is no
  // problem: `end` and `directory_end` keep their classic values.
  if (at < kZip64LocatorSize ||
      GetU32(tail, at - kZip64LocatorSize) != kZip64LocatorSignature) {
    return {};
  }
  const std::size_t locator = at - kZip64LocatorSize;
  // The ZIP64 record is read from the tail alone, so it has to fit there in front of the locator.
  if (locator < kZip64EndSize) return "a truncated ZIP64 end record";
  const std::size_t record = locator - kZip64EndSize;
  // Turns an index in the tail into a file offset: with a file of 1000 bytes and a tail of 200,
  // index 50 is offset 850.
  const std::uint64_t record_offset = file_size - tail.size() + record;
  using L = Zip64LocatorField;
  using E = Zip64EndField;
  // The record's own size field counts from kVersionMadeBy on, leaving out the signature and
  // itself. Requiring the exact fixed size means the record carries no extra data and ends where
  // the locator starts.
  if (GetU32(tail, locator + L::kEndDisk) != 0 ||
      GetU32(tail, locator + L::kDisks) != 1 ||
      GetU64(tail, locator + L::kEndOffset) != record_offset ||
      GetU32(tail, record + E::kSignature) != kZip64EndSignature ||
      GetU64(tail, record + E::kRecordSize) !=
          kZip64EndSize - E::kVersionMadeBy ||
      GetU32(tail, record + E::kDisk) != 0 ||
      GetU32(tail, record + E::kDirectoryDisk) != 0 ||
      GetU64(tail, record + E::kDiskEntries) !=
          GetU64(tail, record + E::kEntries)) {
    return "a ZIP64 end record that is not where its locator says";
  }
  // The ZIP64 values replace all three classic ones, whether or not the classic fields were marked
  // as too large.
  end.entries = GetU64(tail, record + E::kEntries);
  end.directory_size = GetU64(tail, record + E::kDirectorySize);
  end.directory_offset = GetU64(tail, record + E::kDirectoryOffset);
  directory_end = record_offset;
  return {};
}

}  // namespace

Parsed<EndOfDirectoryRecord> ParseEndOfDirectory(
    std::span<const std::uint8_t> tail, std::uint64_t file_size) {
  using Result = EndOfDirectoryRecord;
  // A tail longer than the file would make `file_size - tail.size()` wrap in the offsets below.
  if (tail.size() > file_size) return Problem<Result>("tail");
  if (tail.size() < kEndOfDirectorySize) {
    return Problem<Result>("too short to be a ZIP archive");
  }
  const std::optional<std::size_t> at = FindEndRecord(tail);
  if (!at) {
    return Problem<Result>(
        "no end of central directory: not a ZIP archive, or truncated");
  }
  EndOfDirectoryRecord end;
  end.record_offset = file_size - tail.size() + *at;
  // Has to run before ReadZip64End, whose values must win over the classic ones.
  if (std::string problem = ReadEndRecord(tail, *at, end); !problem.empty()) {
    return Problem<Result>(problem);
  }
  // Where the directory ends: the classic record, or the ZIP64 end record
  // that the locator right before it points at, right before the locator.
  std::uint64_t directory_end = end.record_offset;
  if (std::string problem =
          ReadZip64End(tail, *at, file_size, end, directory_end);
      !problem.empty()) {
    return Problem<Result>(problem);
  }
  // The offset is tested first so that the subtraction cannot wrap, and the count is held against
  // a quotient because a 64-bit count times the header size could overflow. A directory of 100
  // bytes has room for at most 2 headers of 46. An empty archive passes with size 0 and no
  // entries.
  if (end.directory_offset > directory_end ||
      end.directory_size != directory_end - end.directory_offset ||
      end.entries > end.directory_size / kCentralHeaderSize) {
    return Problem<Result>(
        "the central directory is not where the archive says");
  }
  return {std::move(end), {}};
}

namespace {

// Each marked field of `entry` from the ZIP64 extra field among `extra`'s,
// in the format's order; false when one is missing.
bool ReadZip64Fields(std::span<const std::uint8_t> extra,
                     ArchivedEntry& entry) {
  // Counts only the marked fields, as the extra field holds values for those alone. When just the
  // compressed size and the offset are marked, they are values 0 and 1. The order of the list
  // below therefore matters.
  std::size_t next = 0;
  bool complete = true;
  for (std::uint64_t* field :
       {&entry.size, &entry.compressed_size, &entry.local_header_offset}) {
    if (*field != kLargestSize) continue;
    const std::optional<std::uint64_t> value = Zip64Value(extra, next++);
    // A missing value leaves 0 in the field and the loop goes on; ParseCentralHeader drops the
    // entry when the result is false.
    complete = complete && value.has_value();
    *field = value.value_or(0);
  }
  return complete;
}

}  // namespace

Parsed<ArchivedEntry> ParseCentralHeader(
    std::span<const std::uint8_t> directory, std::size_t at,
    std::uint64_t directory_offset) {
  using Result = ArchivedEntry;
  // A start at or past the end leaves 0 bytes, where a plain subtraction would wrap and let the
  // reads below run outside.
  const std::size_t left = at < directory.size() ? directory.size() - at : 0;
  if (left < kCentralHeaderSize ||
      GetU32(directory, at) != kCentralHeaderSignature) {
    return Problem<Result>("a damaged central directory header");
  }
  const std::size_t name_length =
      GetU16(directory, at + CentralHeaderField::kNameLength);
  // Three 16-bit lengths and the fixed size cannot overflow. Once the sum fits in `left`, the name
  // and the extra field taken below lie within the directory too.
  const std::size_t length =
      kCentralHeaderSize + name_length +
      GetU16(directory, at + CentralHeaderField::kExtraLength) +
      GetU16(directory, at + CentralHeaderField::kCommentLength);
  if (length > left) {
    return Problem<Result>("a damaged central directory header");
  }
  ArchivedEntry entry;
  entry.flags = GetU16(directory, at + CentralHeaderField::kFlags);
  entry.method = GetU16(directory, at + CentralHeaderField::kMethod);
  entry.crc = GetU32(directory, at + CentralHeaderField::kCrc);
  entry.compressed_size =
      GetU32(directory, at + CentralHeaderField::kCompressedSize);
  entry.size = GetU32(directory, at + CentralHeaderField::kSize);
  entry.local_header_offset = GetU32(directory, at + kCentralOffsetAt);
  const std::span<const std::uint8_t> extra = directory.subspan(
      at + kCentralHeaderSize + name_length,
      GetU16(directory, at + CentralHeaderField::kExtraLength));
  // Comes before the offset check, since a marked offset holds only the marker until its real
  // value is read.
  if (!ReadZip64Fields(extra, entry)) {
    return Problem<Result>("a damaged ZIP64 extra field");
  }
  // Only the start of the local record is checked here; ParseLocalRecordLength checks where it
  // ends.
  if (entry.local_header_offset >= directory_offset) {
    return Problem<Result>("an entry lies outside the archive");
  }
  const auto* name = directory.data() + at + kCentralHeaderSize;
  entry.name.assign(name, name + name_length);
  if (std::string problem = CheckEntryName(entry.name); !problem.empty()) {
    return Problem<Result>(problem);
  }
  // Kept to compare with the local header.
  entry.modified.time = GetU16(directory, at + CentralHeaderField::kTime);
  entry.modified.date = GetU16(directory, at + CentralHeaderField::kDate);
  // The size of this piece is the step by which ParseCentralDirectory reaches the next header.
  entry.central_header = directory.subspan(at, length);
  return {std::move(entry), {}};
}

// Each call parses the header anew and returns a separate entry, so a loop that needs one several
// times should keep it. `index` must be below size(), and the directory's bytes must be unchanged
// since they were checked.
ArchivedEntry CentralDirectory::operator[](std::size_t index) const {
  // Checked when the directory was read: it parses again the same.
  return std::move(*ParseCentralHeader(bytes_,
                                       static_cast<std::size_t>(starts_[index]),
                                       directory_offset_)
                        .value);
}

Parsed<CentralDirectory> ParseCentralDirectory(
    std::span<const std::uint8_t> directory, const EndOfDirectoryRecord& end) {
  using Result = CentralDirectory;
  if (directory.size() != end.directory_size) {
    return Problem<Result>("the central directory is incomplete");
  }
  // The end record's count fits the directory (ParseEndOfDirectory).
  std::vector<std::uint64_t> starts;
  // The bound by the directory's size keeps a large count from reserving more than the bytes could
  // describe.
  starts.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
      end.entries, directory.size() / kCentralHeaderSize)));
  // What the entries' local headers and names take before the directory.
  std::uint64_t local_bytes = 0;
  std::size_t at = 0;
  // Each accepted header is at least kCentralHeaderSize long and fits in what is left, so the walk
  // advances and ends exactly at the end. Stray bytes after the last header are refused as a
  // damaged header.
  while (at < directory.size()) {
    auto entry = ParseCentralHeader(directory, at, end.directory_offset);
    if (!entry.value) return Problem<Result>(entry.problem);
    // Counts the least each entry needs, without extra field or data: two entries with 10-byte
    // names take 2 * (30 + 10) = 80 bytes, so the directory cannot start before 80. Many headers
    // sharing one local header are refused this way, during the walk and before the list grows
    // further.
    local_bytes += kLocalHeaderSize + entry.value->name.size();
    if (local_bytes > end.directory_offset) {
      return Problem<Result>("more entries than the archive has room for");
    }
    starts.push_back(at);
    at += entry.value->central_header.size();
  }
  if (starts.size() != end.entries) {
    return Problem<Result>("the number of entries does not match");
  }
  return {CentralDirectory(directory, end.directory_offset, std::move(starts)),
          {}};
}

Parsed<std::uint64_t> ParseLocalRecordLength(
    std::span<const std::uint8_t> local_header, const ArchivedEntry& entry,
    std::uint64_t limit) {
  if (local_header.size() < kLocalHeaderSize ||
      GetU32(local_header, LocalHeaderField::kSignature) !=
          kLocalHeaderSignature) {
    return Problem<std::uint64_t>("a damaged local header: " + entry.name);
  }
  const std::size_t name_length =
      GetU16(local_header, LocalHeaderField::kNameLength);
  // Taken from the local header because its extra field may differ in length from the central one.
  // The bytes themselves need not be in `local_header`, as only their number counts here.
  const std::size_t extra_length =
      GetU16(local_header, LocalHeaderField::kExtraLength);
  // Compared as bytes: a name may hold code page 437 letters (128 and up).
  if (name_length != entry.name.size() ||
      local_header.size() < kLocalHeaderSize + name_length ||
      !std::equal(entry.name.begin(), entry.name.end(),
                  local_header.begin() + kLocalHeaderSize,
                  [](char a, std::uint8_t b) {
                    // Where char is signed, byte 130 is held as -126 and would not equal its
                    // unsigned twin without the cast.
                    return static_cast<std::uint8_t>(a) == b;
                  })) {
    return Problem<std::uint64_t>("a local header names another entry: " +
                                  entry.name);
  }
  // Each value is held against `limit` before they are added, because a ZIP64 size near the 64-bit
  // maximum would wrap the sum and pass the check below.
  if (entry.compressed_size > limit || entry.local_header_offset > limit) {
    return Problem<std::uint64_t>("a truncated entry: " + entry.name);
  }
  const std::uint64_t length =
      kLocalHeaderSize + name_length + extra_length + entry.compressed_size;
  if (entry.local_header_offset + length > limit) {
    return Problem<std::uint64_t>("a truncated entry: " + entry.name);
  }
  return {length, {}};
}

std::size_t DataDescriptorLength(std::span<const std::uint8_t> after_data) {
  // The descriptor's signature is optional: 12 bytes are the CRC-32 and two 4-byte sizes, and 16
  // add the signature. Fewer than 4 bytes count as no signature.
  return after_data.size() >= 4 &&
                 GetU32(after_data, 0) == kDataDescriptorSignature
             ? 16
             : 12;
}

std::string CheckEntryName(std::string_view name) {
  // Made only for a refusal: every entry's name is checked each time its
  // header is read.
  auto shown = [&](const char* why) {
    return "an entry named \"" + std::string(name) + "\"" + why;
  };
  if (name.empty()) return "an entry without a name";
  if (name.find('\0') != std::string_view::npos) return shown("");
  if (name[0] == '/' || name[0] == '\\') return shown(" (an absolute path)");
  if (name.size() >= 2 && name[1] == ':') return shown(" (a drive letter)");
  std::size_t start = 0;
  // Compares whole parts between slashes of either kind: "a/../b" is refused at its second part,
  // while "a..b" passes. For the last part `end` is npos, and substr cuts the huge count to what
  // remains. A trailing slash leaves an empty last part, which is accepted.
  for (;;) {
    const std::size_t end = name.find_first_of("/\\", start);
    if (name.substr(start, end - start) == "..") {
      return shown(" (outside its directory)");
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return {};
}

// Does not compare the names; ParseLocalRecordLength does that.
std::string CheckLocalAgrees(std::span<const std::uint8_t> local_header,
                             const ArchivedEntry& entry) {
  const std::string problem =
      "the local header disagrees with the directory: " + entry.name;
  if (local_header.size() < kLocalHeaderSize) return problem;
  if (GetU16(local_header, LocalHeaderField::kFlags) != entry.flags ||
      GetU16(local_header, LocalHeaderField::kMethod) != entry.method ||
      GetU16(local_header, LocalHeaderField::kTime) != entry.modified.time ||
      GetU16(local_header, LocalHeaderField::kDate) != entry.modified.date) {
    return problem;
  }
  if (entry.flags & kFlagDataDescriptor) return {};
  std::uint64_t compressed_size =
      GetU32(local_header, LocalHeaderField::kCompressedSize);
  std::uint64_t size = GetU32(local_header, LocalHeaderField::kSize);
  // One marked size is enough to take both from the field, at fixed places: the uncompressed size
  // first, then the compressed one. ReadZip64Fields differs in that it counts only marked values.
  if (compressed_size == kLargestSize || size == kLargestSize) {
    // A local ZIP64 field holds both sizes.
    const std::size_t extra_at =
        kLocalHeaderSize + GetU16(local_header, LocalHeaderField::kNameLength);
    const std::size_t extra_length =
        GetU16(local_header, LocalHeaderField::kExtraLength);
    // The lengths come from the local header itself, so they are checked before subspan, which
    // does not check them.
    if (local_header.size() < extra_at + extra_length) return problem;
    const auto extra = local_header.subspan(extra_at, extra_length);
    const auto zip64_size = Zip64Value(extra, 0);
    const auto zip64_compressed = Zip64Value(extra, 1);
    if (!zip64_size || !zip64_compressed) return problem;
    size = *zip64_size;
    compressed_size = *zip64_compressed;
  }
  if (GetU32(local_header, LocalHeaderField::kCrc) != entry.crc ||
      compressed_size != entry.compressed_size || size != entry.size) {
    return problem;
  }
  return {};
}

bool HoldsEndSignature(std::span<const std::uint8_t> bytes) {
  // Tries every byte position, as a signature in a comment need not be aligned. Adding 4 to `at`
  // rather than subtracting it from the size keeps inputs shorter than 4 bytes from wrapping; they
  // hold no signature.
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
