#include "platform/archivers/zip/read_back_plan.h"

#include <zlib.h>

#include <cstdint>

namespace velkorin::archivers {
namespace {

using Keys = TraditionalEncryption::Keys;

static_assert(kCheckpointSpacing == kPartSize,
              "a stretch's checkpoints are where its parts start");

// A record's checkpoints are none, or one at each kPartSize of its stretch
// after its start (at `start` of the entry's data) and before `end`.
bool CheckpointsFit(const ReadBackStretch& record, std::uint64_t start,
                    std::uint64_t end) {
  return record.checkpoints.empty() ||
         (end > start &&
          record.checkpoints.size() == (end - start - 1) / kPartSize);
}

// The records of an entry's stretches follow each other: the first starts
// after `header_size` bytes of its data, each further on and within the data
// (of `compressed_size` bytes), each in the source where the one before
// ended, the checkpoints of each but the last where its parts start.
bool RecordsFollow(const std::vector<ReadBackStretch>& records,
                   std::uint64_t header_size, std::uint64_t compressed_size) {
  bool sound = records.front().data_offset == header_size;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ReadBackStretch& record = records[i];
    sound = sound && record.data_offset < compressed_size &&
            (i == 0 ||
             (record.data_offset > records[i - 1].data_offset &&
              record.input_offset ==
                  records[i - 1].input_offset + records[i - 1].size &&
              CheckpointsFit(records[i - 1], CheckpointsFrom(records, i - 1),
                             record.data_offset)));
  }
  return sound && records.front().input_offset == 0;
}

// The records of an entry's stretches cover its data and its source
// exactly: they follow each other, and their sizes and CRCs add up to the
// source's.
bool RecordsAddUp(const std::vector<ReadBackStretch>& records,
                  std::uint64_t header_size, std::uint64_t compressed_size,
                  const WrittenEntry& expected) {
  auto crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  std::uint64_t size = 0;
  for (const ReadBackStretch& record : records) {
    crc = static_cast<std::uint32_t>(
        crc32_combine(crc, record.crc, static_cast<z_off_t>(record.size)));
    size += record.size;
  }
  return RecordsFollow(records, header_size, compressed_size) &&
         CheckpointsFit(records.back(),
                        CheckpointsFrom(records, records.size() - 1),
                        compressed_size) &&
         crc == expected.crc && size == expected.size;
}

// Stretch i of an AES entry's recorded ones, whose data starts at `start`:
// to the next one's start, or to `end` (the code's) when it is the last of
// `records`. `whole` is the entry's data whole.
Stretch RecordedAesStretch(const Stretch& whole,
                           const std::vector<ReadBackStretch>& records,
                           std::size_t i, std::uint64_t start,
                           std::uint64_t end) {
  Stretch stretch = whole;
  const ReadBackStretch& record = records[i];
  stretch.from = start + record.data_offset;
  stretch.size = record.size;
  stretch.crc = record.crc;
  stretch.keystream_at = record.data_offset - kAesHeaderSize;
  stretch.last = i + 1 == records.size();
  stretch.to = stretch.last ? end : start + records[i + 1].data_offset;
  return stretch;
}

// Stretch i of an entry's recorded ones, whose data starts at `start`: to
// the next one's start, or to `end` when it is the last of `records`.
// `first` is the data read as one stretch (from its start, with the
// encryption header and the password's keys when it is encrypted).
Stretch RecordedStretch(const Stretch& first,
                        const std::vector<ReadBackStretch>& records,
                        std::size_t i, std::uint64_t start, std::uint64_t end) {
  const ReadBackStretch& record = records[i];
  const bool encrypted = first.keys.has_value();
  Stretch stretch = i == 0 ? first : Stretch{};
  stretch.entry = first.entry;
  if (i > 0) {
    stretch.from = start + record.data_offset;
    if (encrypted) stretch.keys = record.keys;
  }
  if (encrypted) stretch.checkpoints = record.checkpoints;
  stretch.last = i + 1 == records.size();
  stretch.to = stretch.last ? end : start + records[i + 1].data_offset;
  if (encrypted && !stretch.last) stretch.end_keys = records[i + 1].keys;
  stretch.size = record.size;
  stretch.crc = record.crc;
  return stretch;
}

// Why the directory's entry is not the AES entry written, or empty.
std::string AesEntryProblem(const ArchivedEntry& entry,
                            const WrittenEntry& expected) {
  if (entry.method != kMethodAes || !(entry.flags & kFlagEncrypted)) {
    return "not encrypted with AES";
  }
  if (entry.crc != 0 || entry.size != expected.size) {
    return "its directory entry holds another CRC or size";
  }
  if (entry.compressed_size < kAesOverhead) {
    return "its encryption header is cut";
  }
  return {};
}

// Why the directory's entry is not the deflated entry written (encrypted
// as PKZIP 2.0 did when there is a password), or empty.
std::string EntryProblem(const ArchivedEntry& entry,
                         const WrittenEntry& expected, bool password) {
  if (entry.method != kMethodDeflated) return "not deflated";
  if (entry.crc != expected.crc || entry.size != expected.size) {
    return "its directory entry holds another CRC or size";
  }
  if (entry.flags & kFlagEncrypted) {
    if (!password) return "encrypted without a password";
    if (entry.compressed_size < kEncryptionHeaderSize) {
      return "its encryption header is cut";
    }
  } else if (password) {
    return "not encrypted";
  }
  return {};
}

// An entry's data read as one stretch, from its start to its end, to give
// the written entry's size and CRC.
Stretch WholeStretch(std::size_t index, const LocatedEntry& located,
                     const WrittenEntry& expected) {
  Stretch whole;
  whole.entry = index;
  whole.from = located.data_offset;
  whole.to = located.data_offset + located.entry.compressed_size;
  whole.size = expected.size;
  whole.crc = expected.crc;
  return whole;
}

// The stretches of a written entry that AES encrypted, or why it cannot be
// read back at all: a small one sealed whole; else its encrypted data in
// stretches, and its data whole once more to authenticate.
std::string AesStretchesOf(std::size_t index, const LocatedEntry& located,
                           const WrittenEntry& expected,
                           std::vector<Stretch>& stretches) {
  const ArchivedEntry& entry = located.entry;
  if (std::string problem = AesEntryProblem(entry, expected);
      !problem.empty()) {
    return problem;
  }
  Stretch whole = WholeStretch(index, located, expected);
  whole.aes = &*expected.aes;
  const std::uint64_t start = whole.from;
  const std::uint64_t end = whole.to;
  const std::vector<ReadBackStretch>& records = expected.stretches;
  if (records.empty() && entry.compressed_size <= kLargestInARun) {
    whole.sealed = true;
    stretches.push_back(whole);
    return {};
  }
  if (!records.empty() &&
      !RecordsAddUp(records, kAesHeaderSize,
                    entry.compressed_size - kAesCodeSize, expected)) {
    return "its pieces' records do not add up";
  }
  if (records.empty()) {
    Stretch stretch = whole;
    stretch.from = start + kAesHeaderSize;
    stretch.to = end - kAesCodeSize;
    stretches.push_back(std::move(stretch));
  } else if (expected.stretches_checked >= records.size()) {
    return "its pieces' records do not add up";
  }
  for (std::size_t i = expected.stretches_checked; i < records.size(); ++i) {
    stretches.push_back(
        RecordedAesStretch(whole, records, i, start, end - kAesCodeSize));
  }
  whole.authenticates = true;
  stretches.push_back(whole);
  return {};
}

}  // namespace

std::string StretchesOf(std::size_t index, const LocatedEntry& located,
                        const WrittenEntry& expected,
                        const std::optional<Keys>& password_keys,
                        std::vector<Stretch>& stretches) {
  if (expected.aes) {
    return AesStretchesOf(index, located, expected, stretches);
  }
  const ArchivedEntry& entry = located.entry;
  if (std::string problem =
          EntryProblem(entry, expected, password_keys.has_value());
      !problem.empty()) {
    return problem;
  }
  const bool encrypted = entry.flags & kFlagEncrypted;
  Stretch first = WholeStretch(index, located, expected);
  if (encrypted) {
    first.keys = password_keys;
    first.header_check = static_cast<std::uint8_t>(expected.crc >> 24);
  }
  const std::vector<ReadBackStretch>& records = expected.stretches;
  if (records.empty()) {
    stretches.push_back(first);
    return {};
  }
  // The records must cover the entry's data and its source exactly.
  const std::uint64_t header_size = encrypted ? kEncryptionHeaderSize : 0;
  if (!RecordsAddUp(records, header_size, entry.compressed_size, expected) ||
      expected.stretches_checked >= records.size()) {
    return "its pieces' records do not add up";
  }
  for (std::size_t i = expected.stretches_checked; i < records.size(); ++i) {
    stretches.push_back(
        RecordedStretch(first, records, i, first.from, first.to));
  }
  return {};
}

std::string EarlyStretchOf(std::size_t index, const WrittenEntry& so_far,
                           std::size_t i,
                           const std::optional<Keys>& password_keys,
                           std::vector<Stretch>& stretches) {
  const std::vector<ReadBackStretch>& records = so_far.stretches;
  if (!so_far.placed || records.size() != i + 2) return "not placed";
  const bool encrypted = so_far.placed->entry.flags & kFlagEncrypted;
  const std::uint64_t header_size = so_far.aes  ? kAesHeaderSize
                                    : encrypted ? kEncryptionHeaderSize
                                                : 0;
  if (!RecordsFollow(records, header_size, UINT64_MAX)) {
    return "its pieces' records do not add up";
  }
  const std::uint64_t start = so_far.placed->data_offset;
  Stretch first;
  first.entry = index;
  first.from = start;
  if (so_far.aes) {
    first.aes = &*so_far.aes;
    stretches.push_back(RecordedAesStretch(first, records, i, start, 0));
    return {};
  }
  if (encrypted) {
    if (!password_keys) return "encrypted without a password";
    first.keys = password_keys;
    first.header_check = static_cast<std::uint8_t>(so_far.crc >> 24);
  }
  stretches.push_back(RecordedStretch(first, records, i, start, 0));
  return {};
}

}  // namespace velkorin::archivers
