/*
 * Makes a small file into an entry in memory and writes it to the archive later. PrepareSmallEntry
 * reads, checksums, deflates and encrypts without touching the archive, its whole result being the
 * PreparedEntry; WritePrepared then gives that entry its offset and writes header and data. An
 * entry whose `whole` is still false holds no data and is not for WritePrepared.
 */
#include "platform/archivers/zip/small_entry.h"

#include <zlib.h>

#include "platform/archivers/deflate/whole_deflate.h"
#include "platform/archivers/encryption/traditional_encryption.h"
#include "platform/archivers/zip/new_entry.h"
#include "platform/archivers/zip/source_reader.h"
#include "platform/host/read_fully.h"

namespace velkorin::archivers {

using Bytes = std::vector<std::uint8_t>;

PreparedEntry PrepareSmallEntry(dos::File& file, const dos::HostFileInfo& info,
                                const ZipSource& source,
                                const ZipOptions& options) {
  PreparedEntry prepared;
  // Empty (or showing no size, as special files do) or grown since it was
  // seen: the streaming path knows what to do with it.
  if (info.size == 0 || info.size >= kLargestWholeFile) return prepared;
  // As on the streaming path, the file as it was when it was opened.
  Bytes input(static_cast<std::size_t>(info.size));
  SourceReader read(file, source, input.size());
  const std::size_t have = dos::ReadFully(read, input.data(), input.size());
  // A file that shrank since gives fewer bytes; CRC and size both come from what was read, so 600
  // bytes got of 1000 expected make an entry of size 600.
  input.resize(have);
  const auto crc = static_cast<std::uint32_t>(
      crc32(crc32(0, nullptr, 0), input.data(), static_cast<uInt>(have)));
  prepared.whole = true;
  prepared.entry = NewEntry(source.entry_name, info, options, crc, have);
  Bytes deflated = DeflateWhole(input, options.level);
  prepared.deflated_size = deflated.size();
  if (UsesAes(options)) {
    prepared.aes = NewAesKeys(*options.password);
    prepared.data = AesSealed(*prepared.aes, deflated);
  } else if (options.password) {
    TraditionalEncryption encryption(*options.password);
    // Made before the data is encrypted, as the keystream runs on from the header into the data.
    const auto header = encryption.Header(crc);
    prepared.data.reserve(header.size() + deflated.size());
    prepared.data.assign(header.begin(), header.end());
    encryption.Encrypt(deflated);
    prepared.data.insert(prepared.data.end(), deflated.begin(), deflated.end());
  } else {
    prepared.data = std::move(deflated);
  }
  // Counts what encryption added, unlike deflated_size, and must be set before WritePrepared
  // builds the local header.
  prepared.entry.compressed_size = prepared.data.size();
  return prepared;
}

EntryHeader WritePrepared(TemporaryArchive& out, PreparedEntry& prepared,
                          bool replacing, const ZipProgress& progress) {
  EntryHeader& entry = prepared.entry;
  entry.local_header_offset = out.offset();
  ShowStart(progress, entry.name, replacing);
  out.Write(LocalHeader(entry));
  out.Write(prepared.data);
  ShowEnd(progress, entry.size, prepared.deflated_size);
  return entry;
}

}  // namespace velkorin::archivers
