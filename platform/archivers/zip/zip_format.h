// The byte layout of a PKZIP 2.0 archive and the writers of its records:
// local and central headers, the end of the central directory, DOS dates.
// Past the classic limits (an entry or an offset of 4 GiB or more, over
// 65,535 entries) the ZIP64 records, only where needed: below them every
// byte stays what PKUNZIP 2.04g reads. The strict reader of an existing
// archive's records is zip_parse.h. Pure functions over bytes, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkorin::archivers {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
inline constexpr std::uint32_t kEndOfDirectorySignature = 0x06054b50;
inline constexpr std::uint32_t kDataDescriptorSignature = 0x08074b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
inline constexpr std::uint32_t kZip64EndSignature = 0x06064b50;

// What an archive begins with, as bytes: a local header's signature or, in
// an archive without entries, the end record's.
inline constexpr std::string_view kLocalHeaderBytes("PK\x03\x04", 4);
inline constexpr std::string_view kEndOfDirectoryBytes("PK\x05\x06", 4);
constexpr std::uint32_t LittleEndian32(std::string_view bytes) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2]))
             << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[3])) << 24;
}
static_assert(LittleEndian32(kLocalHeaderBytes) == kLocalHeaderSignature);
static_assert(LittleEndian32(kEndOfDirectoryBytes) == kEndOfDirectorySignature);

// Where each field of the three fixed records lies, said once for the
// readers and the writers. Each offset is the one before it plus that
// field's width, and the last field ends the record (checked below).
struct LocalHeaderField {
  static constexpr std::size_t kSignature = 0;
  static constexpr std::size_t kVersionNeeded = 4;
  static constexpr std::size_t kFlags = 6;
  static constexpr std::size_t kMethod = 8;
  static constexpr std::size_t kTime = 10;
  static constexpr std::size_t kDate = 12;
  static constexpr std::size_t kCrc = 14;
  static constexpr std::size_t kCompressedSize = 18;
  static constexpr std::size_t kSize = 22;
  static constexpr std::size_t kNameLength = 26;
  static constexpr std::size_t kExtraLength = 28;
};
struct CentralHeaderField {
  static constexpr std::size_t kSignature = 0;
  static constexpr std::size_t kVersionMadeBy = 4;
  static constexpr std::size_t kVersionNeeded = 6;
  static constexpr std::size_t kFlags = 8;
  static constexpr std::size_t kMethod = 10;
  static constexpr std::size_t kTime = 12;
  static constexpr std::size_t kDate = 14;
  static constexpr std::size_t kCrc = 16;
  static constexpr std::size_t kCompressedSize = 20;
  static constexpr std::size_t kSize = 24;
  static constexpr std::size_t kNameLength = 28;
  static constexpr std::size_t kExtraLength = 30;
  static constexpr std::size_t kCommentLength = 32;
  static constexpr std::size_t kDisk = 34;
  static constexpr std::size_t kInternalAttributes = 36;
  static constexpr std::size_t kExternalAttributes = 38;
  static constexpr std::size_t kLocalHeaderOffset = 42;
};
struct EndOfDirectoryField {
  static constexpr std::size_t kSignature = 0;
  static constexpr std::size_t kDisk = 4;
  static constexpr std::size_t kDirectoryDisk = 6;
  static constexpr std::size_t kDiskEntries = 8;
  static constexpr std::size_t kEntries = 10;
  static constexpr std::size_t kDirectorySize = 12;
  static constexpr std::size_t kDirectoryOffset = 16;
  static constexpr std::size_t kCommentLength = 20;
};
inline constexpr std::size_t kLocalHeaderSize =
    LocalHeaderField::kExtraLength + 2;
inline constexpr std::size_t kCentralHeaderSize =
    CentralHeaderField::kLocalHeaderOffset + 4;
inline constexpr std::size_t kEndOfDirectorySize =
    EndOfDirectoryField::kCommentLength + 2;
static_assert(kLocalHeaderSize == 30 && kCentralHeaderSize == 46 &&
              kEndOfDirectorySize == 22);
// The fields the local and the central header share lie in the same order,
// the central header's two bytes later (after "version made by").
static_assert(CentralHeaderField::kFlags == LocalHeaderField::kFlags + 2 &&
              CentralHeaderField::kNameLength ==
                  LocalHeaderField::kNameLength + 2 &&
              CentralHeaderField::kExtraLength ==
                  LocalHeaderField::kExtraLength + 2);
static_assert(LocalHeaderField::kCompressedSize == LocalHeaderField::kCrc + 4 &&
              LocalHeaderField::kSize ==
                  LocalHeaderField::kCompressedSize + 4 &&
              LocalHeaderField::kNameLength == LocalHeaderField::kSize + 4);
static_assert(CentralHeaderField::kExternalAttributes ==
                  CentralHeaderField::kInternalAttributes + 2 &&
              CentralHeaderField::kLocalHeaderOffset ==
                  CentralHeaderField::kExternalAttributes + 4 &&
              EndOfDirectoryField::kDirectoryOffset ==
                  EndOfDirectoryField::kDirectorySize + 4 &&
              EndOfDirectoryField::kCommentLength ==
                  EndOfDirectoryField::kDirectoryOffset + 4);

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
inline constexpr std::size_t kZip64EndSize =
    Zip64EndField::kDirectoryOffset + 8;
inline constexpr std::size_t kZip64LocatorSize = Zip64LocatorField::kDisks + 4;
inline constexpr std::size_t kExtraHeaderSize = ExtraField::kData;
inline constexpr std::size_t kZip64ValueSize = 8;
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
// The end record plus the longest archive comment.
inline constexpr std::size_t kLongestTail = kEndOfDirectorySize + 0xFFFF;

// Version 2.0, and 2.0 made by MS-DOS (host 0 in the high byte).
inline constexpr std::uint16_t kVersionNeeded = 20;
inline constexpr std::uint16_t kVersionMadeBy = 20;
inline constexpr std::uint16_t kMethodDeflated = 8;
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagMaximumCompression = 0x0002;
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
// The largest size or offset a header without extensions can hold: the
// value itself says that the ZIP64 extra field holds the real one.
inline constexpr std::uint64_t kLargestSize = 0xFFFFFFFFu;
inline constexpr std::size_t kMostEntries = 0xFFFF;
// Version 4.5 is needed for what carries ZIP64 records.
inline constexpr std::uint16_t kVersionNeededZip64 = 45;
inline constexpr std::uint16_t kZip64ExtraId = 0x0001;
// WinZip's AES encryption (AE-2): method 99 in the headers, the real one in
// an extra field of its own, no CRC (the authentication code stands in for
// it), version 5.1 needed.
inline constexpr std::uint16_t kMethodAes = 99;
inline constexpr std::uint16_t kVersionNeededAes = 51;
inline constexpr std::uint16_t kAesExtraId = 0x9901;
inline constexpr std::size_t kAesExtraSize = 4 + 7;

// Little-endian fields.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value);
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value);
void PutU64(std::vector<std::uint8_t>& out, std::uint64_t value);
std::uint16_t GetU16(std::span<const std::uint8_t> bytes, std::size_t at);
std::uint32_t GetU32(std::span<const std::uint8_t> bytes, std::size_t at);
std::uint64_t GetU64(std::span<const std::uint8_t> bytes, std::size_t at);
void SetU32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value);

struct DosDateTime {
  std::uint16_t time = 0;  // hours << 11 | minutes << 5 | seconds / 2
  std::uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
};
// The local time of `when` in DOS form, clamped to the range of DOS dates
// (platform/base/dos_date_time.h): before 1980 it is 1 January 1980, after
// 2107 the last second of 2107.
DosDateTime ToDosDateTime(std::time_t when);

// What the headers of one entry hold.
struct EntryHeader {
  std::string name;  // code page 437 bytes
  std::uint16_t flags = 0;
  std::uint16_t method = kMethodDeflated;
  DosDateTime modified;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint32_t external_attributes = 0;
  std::uint64_t local_header_offset = 0;
  // The sizes go in a ZIP64 extra field (decided before the data is
  // written, when the entry could reach 4 GiB).
  bool zip64 = false;
  // Encrypted with AES-256 as AE-2: the headers say method 99 and CRC 0,
  // and carry the AES extra field with `method` (`crc` is the data's all
  // the same, for the read-back).
  bool aes = false;
};
// The method and the CRC field that the headers of `entry` hold.
std::uint16_t StoredMethod(const EntryHeader& entry);
std::uint32_t StoredCrc(const EntryHeader& entry);
std::vector<std::uint8_t> LocalHeader(const EntryHeader& entry);
std::vector<std::uint8_t> CentralHeader(const EntryHeader& entry);
// Where the compressed size lies in the local header of `entry`, to be
// written once the data is, and how many bytes it takes.
std::size_t LocalCompressedSizeAt(const EntryHeader& entry);
std::vector<std::uint8_t> CompressedSizeField(const EntryHeader& entry);

// The end of the central directory: ZIP64 end record and locator before the
// classic record when a count, a size or an offset needs them.
std::vector<std::uint8_t> EndOfDirectory(std::uint64_t entries,
                                         std::uint64_t directory_size,
                                         std::uint64_t directory_offset,
                                         std::span<const std::uint8_t> comment);

// One entry of an existing archive, as its central header describes it.
struct ArchivedEntry {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  DosDateTime modified;
  std::uint64_t local_header_offset = 0;
  // The central header as stored (name, extra field and comment included),
  // to be written again with only its local-header offset changed: a view
  // of the directory's bytes it was parsed from.
  std::span<const std::uint8_t> central_header;
};
// Offset of the local-header-offset field within a central header.
inline constexpr std::size_t kCentralOffsetAt =
    CentralHeaderField::kLocalHeaderOffset;

// The stored central header of `entry` with its local header at `offset`:
// the 32-bit field, or the ZIP64 extra field when the offset needs it (or
// the header already keeps it there).
std::vector<std::uint8_t> RelocatedCentralHeader(const ArchivedEntry& entry,
                                                 std::uint64_t offset);

}  // namespace velkorin::archivers
