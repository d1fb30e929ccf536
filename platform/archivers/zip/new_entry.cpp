/*
 * Builds the starting header of a new entry from its source's details and the options, and formats
 * the progress text around its compression. An empty progress callback turns the text off.
 */
#include "platform/archivers/zip/new_entry.h"

namespace velkorin::archivers {
namespace {

constexpr std::uint32_t kDosArchiveBit = 0x20;
constexpr std::uint32_t kDosReadOnlyBit = 0x01;

std::string Percent(std::uint64_t size, std::uint64_t compressed) {
  if (size == 0 || compressed >= size) return "0%";
  // The compressed share is rounded up, so the saving is rounded down: 1 of 3 bytes gives 100 -
  // (100 + 2) / 3 = 66%.
  return std::to_string(100 - (compressed * 100 + size - 1) / size) + "%";
}

}  // namespace

bool UsesAes(const ZipOptions& options) {
  return options.password && options.encryption == ZipEncryption::kAes256;
}

EntryHeader NewEntry(const std::string& name, const dos::HostFileInfo& info,
                     const ZipOptions& options, std::uint32_t crc,
                     std::uint64_t size) {
  EntryHeader entry;
  entry.name = name;
  entry.flags = options.level >= 8 ? kFlagMaximumCompression : 0;
  if (options.password) entry.flags |= kFlagEncrypted;
  entry.aes = UsesAes(options);
  entry.modified = ToDosDateTime(info.modified);
  entry.crc = crc;
  entry.size = size;
  // Mode bit 0200 is the owner's write permission: 0644 gives 0x20, and 0444 gives 0x21,
  // read-only.
  entry.external_attributes =
      kDosArchiveBit | ((info.mode & 0200) ? 0 : kDosReadOnlyBit);
  return entry;
}

void ShowStart(const ZipProgress& progress, const std::string& name,
               bool replacing) {
  if (progress) {
    progress((replacing ? "Updating: " : "  Adding: ") + name + "  Deflating");
  }
}

void ShowEnd(const ZipProgress& progress, std::uint64_t size,
             std::uint64_t deflated) {
  if (progress) progress(" (" + Percent(size, deflated) + "), done.\r\n");
}

}  // namespace velkorin::archivers
