#include "platform/archivers/zip/zip_format.h"

#include <algorithm>
#include <string_view>

#include "platform/base/dos_date_time.h"

namespace velkorin::archivers {
namespace {

constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;

// Where each field of the ZIP64 records lies, as for the classic ones: the
// end record (without extensible data), its locator, and an extra field's
// header, which the ZIP64 extra field's 8-byte values follow.
struct Zip64EndField {
  static constexpr std::size_t kSignature = 0;
  static constexpr std::size_t kRecordSize = 4;  // what follows this field
  static constexpr std::size_t kVersionMadeBy = 12;
  static constexpr std::size_t kVersionNeeded = 14;
  static constexpr std::size_t kDisk = 16;
  static constexpr std::size_t kDirectoryDisk = 20;
  static constexpr std::size_t kDiskEntries = 24;
  static constexpr std::size_t kEntries = 32;
  static constexpr std::size_t kDirectorySize = 40;
  static constexpr std::size_t kDirectoryOffset = 48;
};
struct Zip64LocatorField {
  static constexpr std::size_t kSignature = 0;
  static constexpr std::size_t kEndDisk = 4;
  static constexpr std::size_t kEndOffset = 8;
  static constexpr std::size_t kDisks = 16;
};
struct ExtraField {
  static constexpr std::size_t kId = 0;
  static constexpr std::size_t kLength = 2;  // of the data after the header
  static constexpr std::size_t kData = 4;
};
constexpr std::size_t kZip64EndSize = Zip64EndField::kDirectoryOffset + 8;
constexpr std::size_t kZip64LocatorSize = Zip64LocatorField::kDisks + 4;
constexpr std::size_t kExtraHeaderSize = ExtraField::kData;
constexpr std::size_t kZip64ValueSize = 8;
static_assert(kZip64EndSize == 56 && kZip64LocatorSize == 20 &&
              kExtraHeaderSize == 4);
static_assert(Zip64EndField::kVersionMadeBy == Zip64EndField::kRecordSize + 8 &&
              Zip64EndField::kDisk == Zip64EndField::kVersionNeeded + 2 &&
              Zip64EndField::kDiskEntries ==
                  Zip64EndField::kDirectoryDisk + 4 &&
              Zip64EndField::kEntries == Zip64EndField::kDiskEntries + 8 &&
              Zip64EndField::kDirectorySize == Zip64EndField::kEntries + 8 &&
              Zip64EndField::kDirectoryOffset ==
                  Zip64EndField::kDirectorySize + 8);
static_assert(Zip64LocatorField::kEndOffset ==
                  Zip64LocatorField::kEndDisk + 4 &&
              Zip64LocatorField::kDisks == Zip64LocatorField::kEndOffset + 8);
// Where the compressed size lies in a local header.
constexpr std::size_t kLocalCompressedSizeAt =
    LocalHeaderField::kCompressedSize;

template <typename T>
Parsed<T> Problem(std::string problem) {
  return {std::nullopt, std::move(problem)};
}

void PutBytes(std::vector<std::uint8_t>& out, std::string_view bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  PutU16(out, static_cast<std::uint16_t>(value));
  PutU16(out, static_cast<std::uint16_t>(value >> 16));
}

namespace {

void PutU64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  PutU32(out, static_cast<std::uint32_t>(value));
  PutU32(out, static_cast<std::uint32_t>(value >> 32));
}

std::uint64_t GetU64(std::span<const std::uint8_t> bytes, std::size_t at) {
  return GetU32(bytes, at) | static_cast<std::uint64_t>(GetU32(bytes, at + 4))
                                 << 32;
}

// A 32-bit field: the value, or the mark that the ZIP64 field holds it.
std::uint32_t Field32(std::uint64_t value, bool in_zip64) {
  return in_zip64 ? static_cast<std::uint32_t>(kLargestSize)
                  : static_cast<std::uint32_t>(value);
}

}  // namespace

std::uint16_t GetU16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t GetU32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return GetU16(bytes, at) | static_cast<std::uint32_t>(GetU16(bytes, at + 2))
                                 << 16;
}

void SetU32(std::span<std::uint8_t> bytes, std::size_t at,
            std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

DosDateTime ToDosDateTime(std::time_t when) {
  const std::time_t clamped = dos::ClampToDosRange(when);
  std::tm local{};
  localtime_r(&clamped, &local);  // a time of the DOS range breaks down
  DosDateTime dos;
  dos.time = static_cast<std::uint16_t>(
      local.tm_hour << 11 | local.tm_min << 5 | std::min(local.tm_sec, 59) / 2);
  dos.date = static_cast<std::uint16_t>(
      (local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  return dos;
}

namespace {

// The fields that the local and the central header share, from the flags to
// the name's length; sizes marked when the ZIP64 field holds them.
void PutEntryFields(std::vector<std::uint8_t>& out, const EntryHeader& entry,
                    bool sizes_in_zip64) {
  PutU16(out, entry.flags);
  PutU16(out, StoredMethod(entry));
  PutU16(out, entry.modified.time);
  PutU16(out, entry.modified.date);
  PutU32(out, StoredCrc(entry));
  PutU32(out, Field32(entry.compressed_size, sizes_in_zip64));
  PutU32(out, Field32(entry.size, sizes_in_zip64));
  PutU16(out, static_cast<std::uint16_t>(entry.name.size()));
}

bool SizesInZip64(const EntryHeader& entry) {
  return entry.zip64 || entry.size >= kLargestSize ||
         entry.compressed_size >= kLargestSize;
}

// A ZIP64 extra field of these values, in the order the format gives them.
std::vector<std::uint8_t> Zip64Extra(std::span<const std::uint64_t> values) {
  std::vector<std::uint8_t> out;
  if (values.empty()) return out;
  PutU16(out, kZip64ExtraId);
  PutU16(out, static_cast<std::uint16_t>(kZip64ValueSize * values.size()));
  for (const std::uint64_t value : values) PutU64(out, value);
  return out;
}

// After the ZIP64 field, if any: the AES field of an AES entry (vendor
// version 2, vendor "AE", strength 3 for AES-256, the real method).
void PutAesExtra(std::vector<std::uint8_t>& extra, const EntryHeader& entry) {
  if (!entry.aes) return;
  PutU16(extra, kAesExtraId);
  PutU16(extra, kAesExtraSize - 4);
  PutU16(extra, 2);
  PutBytes(extra, "AE");
  extra.push_back(3);
  PutU16(extra, entry.method);
}

}  // namespace

std::uint16_t StoredMethod(const EntryHeader& entry) {
  return entry.aes ? kMethodAes : entry.method;
}

std::uint32_t StoredCrc(const EntryHeader& entry) {
  return entry.aes ? 0 : entry.crc;
}

std::vector<std::uint8_t> LocalHeader(const EntryHeader& entry) {
  const bool zip64 = SizesInZip64(entry);
  const std::uint64_t sizes[] = {entry.size, entry.compressed_size};
  std::vector<std::uint8_t> extra =
      zip64 ? Zip64Extra(sizes) : std::vector<std::uint8_t>();
  PutAesExtra(extra, entry);
  std::vector<std::uint8_t> out;
  out.reserve(kLocalHeaderSize + entry.name.size() + extra.size());
  PutU32(out, kLocalHeaderSignature);
  PutU16(out, entry.aes ? kVersionNeededAes
              : zip64   ? kVersionNeededZip64
                        : kVersionNeeded);
  PutEntryFields(out, entry, zip64);
  PutU16(out, static_cast<std::uint16_t>(extra.size()));
  PutBytes(out, entry.name);
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

std::size_t LocalCompressedSizeAt(const EntryHeader& entry) {
  // In the ZIP64 field: after its id, length and the size.
  return SizesInZip64(entry) ? kLocalHeaderSize + entry.name.size() +
                                   ExtraField::kData + kZip64ValueSize
                             : kLocalCompressedSizeAt;
}

std::vector<std::uint8_t> CompressedSizeField(const EntryHeader& entry) {
  std::vector<std::uint8_t> out;
  if (SizesInZip64(entry)) {
    PutU64(out, entry.compressed_size);
  } else {
    PutU32(out, static_cast<std::uint32_t>(entry.compressed_size));
  }
  return out;
}

std::vector<std::uint8_t> CentralHeader(const EntryHeader& entry) {
  const bool sizes = SizesInZip64(entry);
  const bool offset = entry.local_header_offset >= kLargestSize;
  std::vector<std::uint64_t> values;
  if (sizes) values = {entry.size, entry.compressed_size};
  if (offset) values.push_back(entry.local_header_offset);
  std::vector<std::uint8_t> extra = Zip64Extra(values);
  const std::uint16_t version = entry.aes       ? kVersionNeededAes
                                : extra.empty() ? kVersionNeeded
                                                : kVersionNeededZip64;
  PutAesExtra(extra, entry);
  std::vector<std::uint8_t> out;
  out.reserve(kCentralHeaderSize + entry.name.size() + extra.size());
  PutU32(out, kCentralHeaderSignature);
  PutU16(out, version == kVersionNeeded ? kVersionMadeBy : version);
  PutU16(out, version);
  PutEntryFields(out, entry, sizes);
  PutU16(out, static_cast<std::uint16_t>(extra.size()));
  PutU16(out, 0);  // comment
  PutU16(out, 0);  // disk
  PutU16(out, 0);  // internal attributes
  PutU32(out, entry.external_attributes);
  PutU32(out, Field32(entry.local_header_offset, offset));
  PutBytes(out, entry.name);
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

std::vector<std::uint8_t> EndOfDirectory(
    std::uint64_t entries, std::uint64_t directory_size,
    std::uint64_t directory_offset, std::span<const std::uint8_t> comment) {
  const bool zip64 = entries > kMostEntries || directory_size >= kLargestSize ||
                     directory_offset >= kLargestSize;
  std::vector<std::uint8_t> out;
  if (zip64) {
    const std::uint64_t record_offset = directory_offset + directory_size;
    PutU32(out, kZip64EndSignature);
    // The record's size after this field.
    PutU64(out, kZip64EndSize - Zip64EndField::kVersionMadeBy);
    PutU16(out, kVersionNeededZip64);
    PutU16(out, kVersionNeededZip64);
    PutU32(out, 0);  // this disk
    PutU32(out, 0);  // disk of the directory
    PutU64(out, entries);
    PutU64(out, entries);
    PutU64(out, directory_size);
    PutU64(out, directory_offset);
    PutU32(out, kZip64LocatorSignature);
    PutU32(out, 0);  // disk of the ZIP64 end record
    PutU64(out, record_offset);
    PutU32(out, 1);  // disks
  }
  const auto count = static_cast<std::uint16_t>(
      entries > kMostEntries ? kMostEntries : entries);
  PutU32(out, kEndOfDirectorySignature);
  PutU16(out, 0);  // this disk
  PutU16(out, 0);  // disk of the directory
  PutU16(out, count);
  PutU16(out, count);
  PutU32(out, Field32(directory_size, directory_size >= kLargestSize));
  PutU32(out, Field32(directory_offset, directory_offset >= kLargestSize));
  PutU16(out, static_cast<std::uint16_t>(comment.size()));
  out.insert(out.end(), comment.begin(), comment.end());
  return out;
}

Parsed<EndOfDirectoryRecord> ParseEndOfDirectory(
    std::span<const std::uint8_t> tail, std::uint64_t file_size) {
  if (tail.size() > file_size) return Problem<EndOfDirectoryRecord>("tail");
  if (tail.size() < kEndOfDirectorySize) {
    return Problem<EndOfDirectoryRecord>("too short to be a ZIP archive");
  }
  // The last record whose comment reaches exactly to the end of the file.
  std::size_t at = tail.size() - kEndOfDirectorySize;
  for (;; --at) {
    if (GetU32(tail, at) == kEndOfDirectorySignature &&
        at + kEndOfDirectorySize +
                GetU16(tail, at + EndOfDirectoryField::kCommentLength) ==
            tail.size()) {
      break;
    }
    if (at == 0) {
      return Problem<EndOfDirectoryRecord>(
          "no end of central directory: not a ZIP archive, or truncated");
    }
  }
  EndOfDirectoryRecord end;
  end.record_offset = file_size - tail.size() + at;
  const std::uint16_t disk = GetU16(tail, at + EndOfDirectoryField::kDisk);
  const std::uint16_t directory_disk =
      GetU16(tail, at + EndOfDirectoryField::kDirectoryDisk);
  const std::uint16_t disk_entries =
      GetU16(tail, at + EndOfDirectoryField::kDiskEntries);
  end.entries = GetU16(tail, at + EndOfDirectoryField::kEntries);
  end.directory_size = GetU32(tail, at + EndOfDirectoryField::kDirectorySize);
  end.directory_offset =
      GetU32(tail, at + EndOfDirectoryField::kDirectoryOffset);
  end.comment.assign(
      tail.begin() + static_cast<std::ptrdiff_t>(at) + kEndOfDirectorySize,
      tail.end());
  if (disk != 0 || directory_disk != 0 || disk_entries != end.entries) {
    return Problem<EndOfDirectoryRecord>("a multi-disk archive");
  }
  // Where the directory ends: the classic record, or the ZIP64 end record
  // that the locator right before it points at, right before the locator.
  std::uint64_t directory_end = end.record_offset;
  if (at >= kZip64LocatorSize &&
      GetU32(tail, at - kZip64LocatorSize) == kZip64LocatorSignature) {
    const std::size_t locator = at - kZip64LocatorSize;
    if (locator < kZip64EndSize) {
      return Problem<EndOfDirectoryRecord>("a truncated ZIP64 end record");
    }
    const std::size_t record = locator - kZip64EndSize;
    const std::uint64_t record_offset = file_size - tail.size() + record;
    using L = Zip64LocatorField;
    using E = Zip64EndField;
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
      return Problem<EndOfDirectoryRecord>(
          "a ZIP64 end record that is not where its locator says");
    }
    end.entries = GetU64(tail, record + E::kEntries);
    end.directory_size = GetU64(tail, record + E::kDirectorySize);
    end.directory_offset = GetU64(tail, record + E::kDirectoryOffset);
    directory_end = record_offset;
  }
  if (end.directory_offset > directory_end ||
      end.directory_size != directory_end - end.directory_offset ||
      end.entries > end.directory_size / kCentralHeaderSize) {
    return Problem<EndOfDirectoryRecord>(
        "the central directory is not where the archive says");
  }
  return {std::move(end), {}};
}

namespace {

// The `index`th 8-byte value of the ZIP64 field among `extra`'s fields.
std::optional<std::uint64_t> Zip64Value(std::span<const std::uint8_t> extra,
                                        std::size_t index) {
  std::size_t at = 0;
  while (at + kExtraHeaderSize <= extra.size()) {
    const std::size_t length = GetU16(extra, at + ExtraField::kLength);
    if (at + kExtraHeaderSize + length > extra.size()) return std::nullopt;
    if (GetU16(extra, at + ExtraField::kId) == kZip64ExtraId) {
      if (kZip64ValueSize * (index + 1) > length) return std::nullopt;
      return GetU64(extra, at + ExtraField::kData + kZip64ValueSize * index);
    }
    at += kExtraHeaderSize + length;
  }
  return std::nullopt;
}

}  // namespace

Parsed<ArchivedEntry> ParseCentralHeader(
    std::span<const std::uint8_t> directory, std::size_t at,
    std::uint64_t directory_offset) {
  using Result = ArchivedEntry;
  const std::size_t left = at < directory.size() ? directory.size() - at : 0;
  if (left < kCentralHeaderSize ||
      GetU32(directory, at) != kCentralHeaderSignature) {
    return Problem<Result>("a damaged central directory header");
  }
  const std::size_t name_length =
      GetU16(directory, at + CentralHeaderField::kNameLength);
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
  // Each marked field in the ZIP64 extra field, in the format's order.
  const std::span<const std::uint8_t> extra = directory.subspan(
      at + kCentralHeaderSize + name_length,
      GetU16(directory, at + CentralHeaderField::kExtraLength));
  std::size_t next = 0;
  bool complete = true;
  for (std::uint64_t* field :
       {&entry.size, &entry.compressed_size, &entry.local_header_offset}) {
    if (*field != kLargestSize) continue;
    const std::optional<std::uint64_t> value = Zip64Value(extra, next++);
    complete = complete && value.has_value();
    *field = value.value_or(0);
  }
  if (!complete) return Problem<Result>("a damaged ZIP64 extra field");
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
  entry.central_header = directory.subspan(at, length);
  return {std::move(entry), {}};
}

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
  starts.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
      end.entries, directory.size() / kCentralHeaderSize)));
  // What the entries' local headers and names take before the directory.
  std::uint64_t local_bytes = 0;
  std::size_t at = 0;
  while (at < directory.size()) {
    auto entry = ParseCentralHeader(directory, at, end.directory_offset);
    if (!entry.value) return Problem<Result>(entry.problem);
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
  const std::size_t extra_length =
      GetU16(local_header, LocalHeaderField::kExtraLength);
  // Compared as bytes: a name may hold code page 437 letters (128 and up).
  if (name_length != entry.name.size() ||
      local_header.size() < kLocalHeaderSize + name_length ||
      !std::equal(entry.name.begin(), entry.name.end(),
                  local_header.begin() + kLocalHeaderSize,
                  [](char a, std::uint8_t b) {
                    return static_cast<std::uint8_t>(a) == b;
                  })) {
    return Problem<std::uint64_t>("a local header names another entry: " +
                                  entry.name);
  }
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
  std::uint64_t compressed_size = GetU32(local_header, kLocalCompressedSizeAt);
  std::uint64_t size = GetU32(local_header, LocalHeaderField::kSize);
  if (compressed_size == kLargestSize || size == kLargestSize) {
    // A local ZIP64 field holds both sizes.
    const std::size_t extra_at =
        kLocalHeaderSize + GetU16(local_header, LocalHeaderField::kNameLength);
    const std::size_t extra_length =
        GetU16(local_header, LocalHeaderField::kExtraLength);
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

std::vector<std::uint8_t> RelocatedCentralHeader(const ArchivedEntry& entry,
                                                 std::uint64_t offset) {
  std::vector<std::uint8_t> header(entry.central_header.begin(),
                                   entry.central_header.end());
  const std::size_t name_length =
      GetU16(header, CentralHeaderField::kNameLength);
  const std::size_t extra_at = kCentralHeaderSize + name_length;
  const std::size_t extra_length =
      GetU16(header, CentralHeaderField::kExtraLength);
  const bool stored_in_zip64 = GetU32(header, kCentralOffsetAt) == kLargestSize;
  if (offset < kLargestSize && !stored_in_zip64) {
    SetU32(header, kCentralOffsetAt, static_cast<std::uint32_t>(offset));
    return header;
  }
  // The extra fields again, the ZIP64 one made anew: the sizes it held (the
  // marked ones), then the offset when it needs it.
  const std::span<const std::uint8_t> extra(header.data() + extra_at,
                                            extra_length);
  std::vector<std::uint8_t> others;
  for (std::size_t at = 0; at + kExtraHeaderSize <= extra.size();) {
    const std::size_t end =
        at + kExtraHeaderSize + GetU16(extra, at + ExtraField::kLength);
    if (end > extra.size()) break;
    if (GetU16(extra, at + ExtraField::kId) != kZip64ExtraId) {
      others.insert(others.end(), extra.begin() + static_cast<long>(at),
                    extra.begin() + static_cast<long>(end));
    }
    at = end;
  }
  std::vector<std::uint64_t> values;
  if (GetU32(header, CentralHeaderField::kSize) == kLargestSize)
    values.push_back(entry.size);
  if (GetU32(header, CentralHeaderField::kCompressedSize) == kLargestSize) {
    values.push_back(entry.compressed_size);
  }
  const bool offset_in_zip64 = offset >= kLargestSize;
  if (offset_in_zip64) values.push_back(offset);
  const std::vector<std::uint8_t> zip64 = Zip64Extra(values);
  std::vector<std::uint8_t> out(header.begin(),
                                header.begin() + static_cast<long>(extra_at));
  SetU32(out, kCentralOffsetAt, Field32(offset, offset_in_zip64));
  const std::size_t new_length = zip64.size() + others.size();
  constexpr std::size_t kExtraLength = CentralHeaderField::kExtraLength;
  constexpr std::size_t kVersion = CentralHeaderField::kVersionNeeded;
  out[kExtraLength] = static_cast<std::uint8_t>(new_length);
  out[kExtraLength + 1] = static_cast<std::uint8_t>(new_length >> 8);
  if (!zip64.empty() && GetU16(out, kVersion) < kVersionNeededZip64) {
    out[kVersion] = static_cast<std::uint8_t>(kVersionNeededZip64);
    out[kVersion + 1] = 0;
  }
  out.insert(out.end(), zip64.begin(), zip64.end());
  out.insert(out.end(), others.begin(), others.end());
  out.insert(out.end(),
             header.begin() + static_cast<long>(extra_at + extra_length),
             header.end());
  return out;
}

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
