/*
 * Builds ZIP records as byte vectors, field by field in little-endian order, and rewrites stored
 * central headers for entries that move. LocalHeader comes first for an entry; once its data is
 * written, LocalCompressedSizeAt and CompressedSizeField say where and what to patch;
 * CentralHeader and EndOfDirectory close the archive. They all share one rule: a value too large
 * for its 32-bit field is replaced there by kLargestSize and stored in a ZIP64 record. Nothing is
 * kept between calls, so the caller must pass an entry whose zip64, aes and name have not changed
 * since its local header.
 */
#include "platform/archivers/zip/zip_format.h"

#include <algorithm>
#include <string_view>

#include "platform/base/dos_date_time.h"

namespace velkorin::archivers {
namespace {

// Where the compressed size lies in a local header.
constexpr std::size_t kLocalCompressedSizeAt =
    LocalHeaderField::kCompressedSize;

void PutBytes(std::vector<std::uint8_t>& out, std::string_view bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// A 32-bit field: the value, or the mark that the ZIP64 field holds it.
std::uint32_t Field32(std::uint64_t value, bool in_zip64) {
  return in_zip64 ? static_cast<std::uint32_t>(kLargestSize)
                  : static_cast<std::uint32_t>(value);
}

}  // namespace

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // The low half goes first, so the signature 0x04034b50 comes out as the bytes 50 4B 03 04.
  PutU16(out, static_cast<std::uint16_t>(value));
  PutU16(out, static_cast<std::uint16_t>(value >> 16));
}

void PutU64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  PutU32(out, static_cast<std::uint32_t>(value));
  PutU32(out, static_cast<std::uint32_t>(value >> 32));
}

// No bounds check here or in the wider readers: the caller makes sure that the whole field lies
// within `bytes`.
std::uint16_t GetU16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t GetU32(std::span<const std::uint8_t> bytes, std::size_t at) {
  // The upper half is widened before the shift; left as a promoted int, a value of 0x8000 or more
  // would be shifted into the sign bit.
  return GetU16(bytes, at) | static_cast<std::uint32_t>(GetU16(bytes, at + 2))
                                 << 16;
}

std::uint64_t GetU64(std::span<const std::uint8_t> bytes, std::size_t at) {
  return GetU32(bytes, at) | static_cast<std::uint64_t>(GetU32(bytes, at + 4))
                                 << 32;
}

// Overwrites four bytes in place and never grows the buffer, so `at + 4` must not pass its end.
void SetU32(std::span<std::uint8_t> bytes, std::size_t at,
            std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// Clamping comes first because the year has only seven bits, 0 to 127 from 1980. Seconds are
// halved, so odd ones are lost, and a leap second of 60 counts as 59. For 5 March 2024, 13:45:31,
// the time is 13 << 11 | 45 << 5 | 15 = 28079 and the date 44 << 9 | 3 << 5 | 5 = 22629.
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
  // The order is the format's own. These fields start at byte 6 of a local header and byte 8 of a
  // central one, so the caller must have written exactly what comes before.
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
  // Both sizes move together, even if only one is large: 5 GiB deflated to 1 GiB marks both. The
  // limit itself counts as too large, since that value is the mark. Without `zip64` set
  // beforehand, an entry growing past the limit would change this answer after its local header
  // was written, and the patch would land in the wrong place.
  return entry.zip64 || entry.size >= kLargestSize ||
         entry.compressed_size >= kLargestSize;
}

// A ZIP64 extra field of these values, in the order the format gives them.
std::vector<std::uint8_t> Zip64Extra(std::span<const std::uint64_t> values) {
  std::vector<std::uint8_t> out;
  // No values means no field at all, not an empty one; CentralHeader relies on this to tell
  // whether ZIP64 is in use.
  if (values.empty()) return out;
  PutU16(out, kZip64ExtraId);
  // The length leaves out the field's own id and length: two values give 16, in a field of 20
  // bytes.
  PutU16(out, static_cast<std::uint16_t>(kZip64ValueSize * values.size()));
  for (const std::uint64_t value : values) PutU64(out, value);
  return out;
}

// After the ZIP64 field, if any: the AES field of an AES entry (vendor
// version 2, vendor "AE", strength 3 for AES-256, the real method).
void PutAesExtra(std::vector<std::uint8_t>& extra, const EntryHeader& entry) {
  if (!entry.aes) return;
  PutU16(extra, kAesExtraId);
  // The seven data bytes: version 2, vendor 2, strength 1, method 2.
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
  // The ZIP64 field gives the uncompressed size first, the reverse of the fixed fields.
  const std::uint64_t sizes[] = {entry.size, entry.compressed_size};
  std::vector<std::uint8_t> extra =
      zip64 ? Zip64Extra(sizes) : std::vector<std::uint8_t>();
  // Must stay behind the ZIP64 field: LocalCompressedSizeAt counts on that one being first.
  PutAesExtra(extra, entry);
  std::vector<std::uint8_t> out;
  out.reserve(kLocalHeaderSize + entry.name.size() + extra.size());
  PutU32(out, kLocalHeaderSignature);
  // AES is tested first because its version, 51, is above the 45 of ZIP64 and so covers an entry
  // with both.
  PutU16(out, entry.aes ? kVersionNeededAes
              : zip64   ? kVersionNeededZip64
                        : kVersionNeeded);
  PutEntryFields(out, entry, zip64);
  PutU16(out, static_cast<std::uint16_t>(extra.size()));
  PutBytes(out, entry.name);
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

// For an 8-byte name the ZIP64 place is 30 + 8 + 4 + 8 = 50; otherwise it is the fixed field at
// 18.
std::size_t LocalCompressedSizeAt(const EntryHeader& entry) {
  // In the ZIP64 field: after its id, length and the size.
  return SizesInZip64(entry) ? kLocalHeaderSize + entry.name.size() +
                                   ExtraField::kData + kZip64ValueSize
                             : kLocalCompressedSizeAt;
}

// Eight bytes or four, by the same test as LocalCompressedSizeAt, so that the two fit together
// when the header is patched.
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
  // The offset is judged apart from the sizes: a small entry lying beyond 4 GiB stores only its
  // offset in the ZIP64 field, and its sizes stay in the fixed fields.
  const bool offset = entry.local_header_offset >= kLargestSize;
  std::vector<std::uint64_t> values;
  if (sizes) values = {entry.size, entry.compressed_size};
  if (offset) values.push_back(entry.local_header_offset);
  std::vector<std::uint8_t> extra = Zip64Extra(values);
  // Chosen before the AES field is added, while a non-empty `extra` can only mean ZIP64.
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

namespace {

// The ZIP64 end record of a directory right after its last header, and its
// locator.
void PutZip64End(std::vector<std::uint8_t>& out, std::uint64_t entries,
                 std::uint64_t directory_size, std::uint64_t directory_offset) {
  // The record is taken to start where the directory ends, so the bytes returned must be written
  // straight after the last central header.
  const std::uint64_t record_offset = directory_offset + directory_size;
  // The size that follows leaves out the signature and itself: 56 - 12 = 44.
  PutU32(out, kZip64EndSignature);
  // The record's size after this field.
  PutU64(out, kZip64EndSize - Zip64EndField::kVersionMadeBy);
  PutU16(out, kVersionNeededZip64);
  PutU16(out, kVersionNeededZip64);
  PutU32(out, 0);  // this disk
  PutU32(out, 0);  // disk of the directory
  // Entries on this disk, then in all: the same number, as the archive is one disk.
  PutU64(out, entries);
  PutU64(out, entries);
  PutU64(out, directory_size);
  PutU64(out, directory_offset);
  PutU32(out, kZip64LocatorSignature);
  PutU32(out, 0);  // disk of the ZIP64 end record
  PutU64(out, record_offset);
  PutU32(out, 1);  // disks
}

}  // namespace

std::vector<std::uint8_t> EndOfDirectory(
    std::uint64_t entries, std::uint64_t directory_size,
    std::uint64_t directory_offset, std::span<const std::uint8_t> comment) {
  // Exactly 65,535 entries still fit the classic record, but a size or offset equal to
  // kLargestSize does not, being the mark.
  const bool zip64 = entries > kMostEntries || directory_size >= kLargestSize ||
                     directory_offset >= kLargestSize;
  std::vector<std::uint8_t> out;
  if (zip64) PutZip64End(out, entries, directory_size, directory_offset);
  // 70,000 entries are written as 65,535 here, with the true count in the ZIP64 record; each field
  // is capped on its own, so the others keep their real values if they fit.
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

namespace {

// The fields of `extra` but the ZIP64 one, as they lie.
std::vector<std::uint8_t> OtherExtraFields(
    std::span<const std::uint8_t> extra) {
  std::vector<std::uint8_t> others;
  for (std::size_t at = 0; at + kExtraHeaderSize <= extra.size();) {
    const std::size_t end =
        at + kExtraHeaderSize + GetU16(extra, at + ExtraField::kLength);
    // A field claiming more bytes than are left ends the walk; it and whatever follows are
    // dropped, as is a tail too short for a field header.
    if (end > extra.size()) break;
    if (GetU16(extra, at + ExtraField::kId) != kZip64ExtraId) {
      others.insert(others.end(), extra.begin() + static_cast<long>(at),
                    extra.begin() + static_cast<long>(end));
    }
    at = end;
  }
  return others;
}

}  // namespace

std::vector<std::uint8_t> RelocatedCentralHeader(const ArchivedEntry& entry,
                                                 std::uint64_t offset) {
  // A copy, since the stored header is only a view of the directory. The lengths read below are
  // not checked against it, so it must hold the whole record.
  std::vector<std::uint8_t> header(entry.central_header.begin(),
                                   entry.central_header.end());
  const std::size_t name_length =
      GetU16(header, CentralHeaderField::kNameLength);
  const std::size_t extra_at = kCentralHeaderSize + name_length;
  const std::size_t extra_length =
      GetU16(header, CentralHeaderField::kExtraLength);
  const bool stored_in_zip64 = GetU32(header, kCentralOffsetAt) == kLargestSize;
  // The common case: four bytes change and a ZIP64 field holding only sizes stays as it is. A
  // marked old offset can't go this way, as its stale value would remain in the extra field.
  if (offset < kLargestSize && !stored_in_zip64) {
    SetU32(header, kCentralOffsetAt, static_cast<std::uint32_t>(offset));
    return header;
  }
  // The extra fields again, the ZIP64 one made anew: the sizes it held (the
  // marked ones), then the offset when it needs it.
  const std::vector<std::uint8_t> others = OtherExtraFields(
      std::span<const std::uint8_t>(header.data() + extra_at, extra_length));
  std::vector<std::uint64_t> values;
  // Size before compressed size, as the ZIP64 field orders them. Only marked ones go in, because a
  // reader matches the values to the marks in turn.
  if (GetU32(header, CentralHeaderField::kSize) == kLargestSize)
    values.push_back(entry.size);
  if (GetU32(header, CentralHeaderField::kCompressedSize) == kLargestSize) {
    values.push_back(entry.compressed_size);
  }
  // An entry moved from 5 GiB down to 1 GiB gets its offset back in the 32-bit field; if no size
  // is marked either, the ZIP64 field vanishes.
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
  // The version is only ever raised, so an AES entry keeps its 51.
  if (!zip64.empty() && GetU16(out, kVersion) < kVersionNeededZip64) {
    out[kVersion] = static_cast<std::uint8_t>(kVersionNeededZip64);
    out[kVersion + 1] = 0;
  }
  out.insert(out.end(), zip64.begin(), zip64.end());
  out.insert(out.end(), others.begin(), others.end());
  // What is left after the old extra field is the entry's comment; its length field was copied
  // unchanged and still holds.
  out.insert(out.end(),
             header.begin() + static_cast<long>(extra_at + extra_length),
             header.end());
  return out;
}

}  // namespace velkorin::archivers
