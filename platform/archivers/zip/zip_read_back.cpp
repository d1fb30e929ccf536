#include "platform/archivers/zip/zip_read_back.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <numeric>
#include <span>
#include <unordered_map>
#include <utility>

#include "platform/archivers/deflate/raw_inflater.h"
#include "platform/archivers/deflate/whole_inflater.h"
#include "platform/archivers/pool/worker_pool.h"
#include "platform/archivers/zip/zip_reader.h"

namespace velkorin::archivers {
namespace {

using Keys = TraditionalEncryption::Keys;

// One read: a run of small entries whole, or a part of a larger stretch.
// (Each thread that checks holds one such buffer while it checks.)
constexpr std::size_t kReadSize = 512 * 1024;
// A stretch up to this size may share a read with its neighbours (every
// entry of a file deflated whole, stored blocks and encryption included).
constexpr std::size_t kLargestInARun = kReadSize / 2;
// The shortest a run is made to share the entries among the threads.
constexpr std::uint64_t kShortestRun = 64 * 1024;
constexpr std::size_t kOutputSize = 256 * 1024;
constexpr int kMostThreads = 16;
// zlib's data_type after an inflate: at a block's end, in the stream's last
// block. Exactly kAtBlockEnd: no bits left of the block's last byte either,
// and more blocks to come.
constexpr int kAtBlockEnd = 128;
constexpr int kInLastBlock = 64;

// Large stretches one thread checks at once, their parts decrypted
// together (TraditionalEncryption::DecryptEach).
constexpr std::size_t kLanes = 4;
constexpr std::size_t kPartSize = kReadSize / kLanes;
// A part of carried records compared at once: the copy in one half of the
// read buffer, the old archive's bytes in the other.
constexpr std::size_t kComparePart = kReadSize / 2;

// What one thread reads back with, kept across everything it checks: an
// inflate stream for each lane, reset for each stretch, the inflater of
// whole entries, and its buffers.
class Reader {
 public:
  z_stream& stream(std::size_t lane) { return *inflaters_[lane]; }
  WholeInflater& whole() { return whole_; }
  std::uint8_t* input() { return input_.get(); }
  std::uint8_t* output() { return output_.get(); }

 private:
  RawInflater inflaters_[kLanes];
  WholeInflater whole_;
  std::unique_ptr<std::uint8_t[]> input_ =
      std::make_unique_for_overwrite<std::uint8_t[]>(kReadSize);
  std::unique_ptr<std::uint8_t[]> output_ =
      std::make_unique_for_overwrite<std::uint8_t[]>(kOutputSize);
};

// A stretch of an entry's data to check: the file's bytes [from, to).
struct Stretch {
  std::size_t entry = 0;  // in the written entries
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::optional<Keys> keys;  // where decryption starts; none: not encrypted
  // Starts with the encryption header, whose last byte must be this.
  std::optional<std::uint8_t> header_check;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  bool last = true;              // ends the deflate stream
  std::optional<Keys> end_keys;  // encrypted, not last: the next one's start
  // Encrypted with AES: decrypted from `keystream_at` of the keystream;
  // with `sealed`, [from, to) is the entry's data whole (salt, check,
  // encrypted data, code), checked before it is decrypted.
  const AesKeys* aes = nullptr;
  std::uint64_t keystream_at = 0;
  bool sealed = false;
  // Not to inflate: [from, to) is an AES entry's data whole, whose salt,
  // check and code are checked (its other stretches are inflated apart).
  bool authenticates = false;
};

// Stretches checked by one thread: a run of small entries read at once,
// or one stretch read in parts (with up to kLanes - 1 others).
struct Task {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::vector<Stretch> stretches;
  bool in_parts = false;  // a large stretch, or one of a large entry's
  // A part of carried records, one stretch each (for their names): to be
  // the same bytes as the old archive's from here.
  std::optional<std::uint64_t> copied_from;
  bool authenticates = false;  // its one stretch's
};

// Takes the encryption header off the start of an entry's decrypted data,
// whose last byte must be `check`: why it cannot, or empty.
std::string TakeEncryptionHeader(std::span<std::uint8_t>& data,
                                 std::uint8_t check) {
  if (data.size() < kEncryptionHeaderSize) {
    return "its encryption header is cut";
  }
  if (data[kEncryptionHeaderSize - 1] != check) {
    return "its encryption header does not check";
  }
  data = data.subspan(kEncryptionHeaderSize);
  return {};
}

// Checks the salt and password check at the start of an AES entry's data.
std::string CheckAesHeader(std::span<const std::uint8_t> header,
                           const AesKeys& keys) {
  const auto expected = keys.Header();
  if (header.size() < expected.size() ||
      !std::equal(expected.begin(), expected.end(), header.begin())) {
    return "its salt or password check is not the one written";
  }
  return {};
}

std::string CheckAesCode(std::span<const std::uint8_t> code,
                         AesAuthentication& authentication) {
  const auto expected = authentication.Code();
  if (!std::equal(expected.begin(), expected.end(), code.begin(), code.end())) {
    return "its authentication code does not check";
  }
  return {};
}

// Takes the salt, check and code off an AES entry's data whole, checked,
// and decrypts what is left in place: why it cannot, or empty.
std::string OpenAesSeal(std::span<std::uint8_t>& data, const AesKeys& keys) {
  if (data.size() < kAesOverhead) return "its encryption header is cut";
  if (std::string problem = CheckAesHeader(data, keys); !problem.empty()) {
    return problem;
  }
  const std::span<std::uint8_t> encrypted =
      data.subspan(kAesHeaderSize, data.size() - kAesOverhead);
  AesAuthentication authentication(keys);
  authentication.Add(encrypted);
  if (std::string problem =
          CheckAesCode(data.last(kAesCodeSize), authentication);
      !problem.empty()) {
    return problem;
  }
  AesCrypt(keys, encrypted, 0);
  data = encrypted;
  return {};
}

// The check of one stretch, fed its decrypted bytes part by part.
class StretchCheck {
 public:
  StretchCheck(z_stream& stream, std::uint8_t* output, const Stretch& stretch)
      : stream_(stream),
        output_(output),
        stretch_(stretch),
        header_(stretch.header_check.has_value()) {
    if (inflateReset(&stream_) != Z_OK) problem_ = "inflate state";
  }

  const std::string& problem() const { return problem_; }

  // Takes the next part; nothing once a problem is found.
  void Feed(std::span<std::uint8_t> part) {
    if (!problem_.empty() || part.empty()) return;
    if (header_) {
      header_ = false;
      problem_ = TakeEncryptionHeader(part, *stretch_.header_check);
      if (!problem_.empty()) return;
    }
    if (ended_ && !part.empty()) {
      problem_ = stretch_.last ? "data follows its deflated data"
                               : "a piece of it ends the stream";
      return;
    }
    stream_.next_in = part.data();
    stream_.avail_in = static_cast<uInt>(part.size());
    bool output_full = false;
    while (!ended_ && (stream_.avail_in > 0 || output_full)) {
      stream_.next_out = output_;
      stream_.avail_out = static_cast<uInt>(kOutputSize);
      // Stopping at each block's end tells where the last one ended.
      const int status = inflate(&stream_, Z_BLOCK);
      const bool stalled = status == Z_BUF_ERROR && stream_.avail_in == 0;
      if (status != Z_OK && status != Z_STREAM_END && !stalled) {
        problem_ = "its deflated data is damaged";
        return;
      }
      const std::size_t made = kOutputSize - stream_.avail_out;
      crc_ = static_cast<std::uint32_t>(
          crc32(crc_, output_, static_cast<uInt>(made)));
      size_ += made;
      if (size_ > stretch_.size) {
        problem_ = "it inflates to another size";
        return;
      }
      // At a block's end everything decoded is out.
      output_full =
          stream_.avail_out == 0 && !(stream_.data_type & kAtBlockEnd);
      ended_ = status == Z_STREAM_END ||
               (stream_.data_type & (kAtBlockEnd | kInLastBlock)) ==
                   (kAtBlockEnd | kInLastBlock);
    }
    if (ended_ && stream_.avail_in != 0) {
      problem_ = stretch_.last ? "data follows its deflated data"
                               : "a piece of it ends the stream";
    }
  }

  // After the last part, with the decryption's keys at its end (null: not
  // encrypted): the problem, empty when the stretch checks.
  std::string Finish(const TraditionalEncryption* decryption) {
    if (!problem_.empty()) return problem_;
    if (stretch_.last) {
      if (!ended_) return "its deflated data ends early";
    } else {
      // A piece ends a block at its last byte, before the next block's
      // header, in a stream that goes on.
      if (ended_) return "a piece of it ends the stream";
      if (stream_.data_type != kAtBlockEnd) return "its pieces do not join";
    }
    if (size_ != stretch_.size) return "it inflates to another size";
    if (crc_ != stretch_.crc) return "it inflates to another CRC";
    if (stretch_.end_keys && decryption->keys() != *stretch_.end_keys) {
      return "its encryption does not run on across its pieces";
    }
    return {};
  }

 private:
  z_stream& stream_;
  std::uint8_t* output_;
  const Stretch& stretch_;
  bool header_;
  bool ended_ = false;  // the stream's last block is done
  std::uint32_t crc_ = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  std::uint64_t size_ = 0;
  std::string problem_;
};

struct Failed {
  std::size_t entry = 0;
  std::string problem;
};

// Checks a run of small stretches read at once: decrypted together, then
// inflated one by one, each from memory whole (each is an entry's data
// whole: from its start, no dictionary, ending the stream). The first that
// fails stops it.
std::optional<Failed> CheckRun(Reader& reader, dos::File& fd,
                               const Task& task) {
  if (std::string problem =
          ReadAt(fd, task.from, reader.input(),
                 static_cast<std::size_t>(task.to - task.from));
      !problem.empty()) {
    return Failed{task.stretches.front().entry, problem};
  }
  std::vector<TraditionalEncryption> ciphers;
  std::vector<std::span<std::uint8_t>> encrypted;
  std::vector<std::span<std::uint8_t>> bytes;
  for (const Stretch& stretch : task.stretches) {
    bytes.emplace_back(reader.input() + (stretch.from - task.from),
                       stretch.to - stretch.from);
    if (stretch.keys) {
      ciphers.emplace_back(*stretch.keys);
      encrypted.push_back(bytes.back());
    }
  }
  TraditionalEncryption::DecryptEach(ciphers, encrypted);
  for (std::size_t i = 0; i < task.stretches.size(); ++i) {
    const Stretch& stretch = task.stretches[i];
    std::span<std::uint8_t> data = bytes[i];
    std::string problem;
    if (stretch.header_check) {
      problem = TakeEncryptionHeader(data, *stretch.header_check);
    }
    if (stretch.sealed) problem = OpenAesSeal(data, *stretch.aes);
    if (problem.empty()) {
      problem =
          reader.whole().Check(data, std::span(reader.output(), kOutputSize),
                               stretch.size, stretch.crc);
    }
    if (!problem.empty()) return Failed{stretch.entry, problem};
  }
  return std::nullopt;
}

// Checks an AES entry's salt, password check and authentication code, its
// encrypted data read in order, a read at a time.
std::optional<Failed> Authenticate(Reader& reader, dos::File& fd,
                                   const Task& task) {
  const Stretch& stretch = task.stretches.front();
  const AesKeys& keys = *stretch.aes;
  std::uint8_t* buffer = reader.input();
  auto failed = [&](std::string problem) -> std::optional<Failed> {
    if (problem.empty()) return std::nullopt;
    return Failed{stretch.entry, std::move(problem)};
  };
  if (auto problem = ReadAt(fd, stretch.from, buffer, kAesHeaderSize);
      !problem.empty()) {
    return failed(problem);
  }
  if (auto problem = CheckAesHeader({buffer, kAesHeaderSize}, keys);
      !problem.empty()) {
    return failed(problem);
  }
  AesAuthentication authentication(keys);
  const std::uint64_t end = stretch.to - kAesCodeSize;
  for (std::uint64_t at = stretch.from + kAesHeaderSize; at < end;) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(end - at, kReadSize));
    if (auto problem = ReadAt(fd, at, buffer, want); !problem.empty()) {
      return failed(problem);
    }
    authentication.Add({buffer, want});
    at += want;
  }
  if (auto problem = ReadAt(fd, end, buffer, kAesCodeSize); !problem.empty()) {
    return failed(problem);
  }
  return failed(CheckAesCode({buffer, kAesCodeSize}, authentication));
}

// Compares a part of carried records with the old archive's bytes they were
// copied from; the record that differs is told.
std::optional<Failed> CompareCopy(Reader& reader, dos::File& old, dos::File& fd,
                                  const Task& task) {
  const auto length = static_cast<std::size_t>(task.to - task.from);
  std::uint8_t* copy = reader.input();
  std::uint8_t* original = reader.input() + kComparePart;
  std::string problem = ReadAt(fd, task.from, copy, length);
  if (problem.empty()) {
    problem = ReadAt(old, *task.copied_from, original, length);
  }
  const Stretch* failed = &task.stretches.front();
  if (problem.empty()) {
    if (std::memcmp(copy, original, length) == 0) return std::nullopt;
    const auto differs = std::mismatch(copy, copy + length, original);
    const std::uint64_t at = task.from + (differs.first - copy);
    for (const Stretch& stretch : task.stretches) {
      if (at < stretch.to) {
        failed = &stretch;
        break;
      }
    }
    problem = "its copy is not what the old archive holds";
  }
  return Failed{failed->entry, problem};
}

// The compares of carried records: neighbouring records in parts of up to
// kComparePart, a longer one cut into such parts; record k is entry
// `first_entry + k` of the problems.
void AddCompares(const std::vector<CarriedRecord>& records,
                 std::size_t first_entry, std::vector<Task>& tasks) {
  bool part_open = false;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const CarriedRecord& record = records[k];
    for (std::uint64_t done = 0; done < record.length;) {
      Stretch stretch;
      stretch.entry = first_entry + k;
      stretch.from = record.at + done;
      Task* last = part_open ? &tasks.back() : nullptr;
      const bool joins =
          last != nullptr && last->to == stretch.from &&
          *last->copied_from + (last->to - last->from) == record.from + done &&
          last->to - last->from < kComparePart;
      const std::uint64_t room =
          joins ? kComparePart - (last->to - last->from) : kComparePart;
      const std::uint64_t length = std::min(record.length - done, room);
      stretch.to = stretch.from + length;
      if (joins) {
        last->to = stretch.to;
        last->stretches.push_back(stretch);
      } else {
        tasks.push_back(
            {stretch.from, stretch.to, {stretch}, false, record.from + done});
        part_open = true;
      }
      done += length;
    }
  }
}

// Checks up to kLanes large stretches at once, each read in parts; the
// first that fails (in `stretches`' order) is told.
std::optional<Failed> CheckLarge(Reader& reader, dos::File& fd,
                                 std::span<const Stretch* const> stretches) {
  const std::size_t lanes = stretches.size();
  std::vector<StretchCheck> checks;
  checks.reserve(lanes);
  std::vector<TraditionalEncryption> ciphers;
  std::vector<std::uint64_t> at;
  std::vector<std::string> problems(lanes);
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    const Stretch& stretch = *stretches[lane];
    checks.emplace_back(reader.stream(lane), reader.output(), stretch);
    // Unencrypted stretches go through a cipher too, not used.
    ciphers.emplace_back(stretch.keys.value_or(Keys{}));
    at.push_back(stretch.from);
  }
  for (;;) {
    std::vector<std::size_t> reading;
    std::vector<TraditionalEncryption> part_ciphers;
    std::vector<std::span<std::uint8_t>> parts;
    for (std::size_t lane = 0; lane < lanes; ++lane) {
      const Stretch& stretch = *stretches[lane];
      if (at[lane] == stretch.to || !problems[lane].empty() ||
          !checks[lane].problem().empty()) {
        continue;
      }
      const auto want = static_cast<std::size_t>(
          std::min<std::uint64_t>(stretch.to - at[lane], kPartSize));
      std::uint8_t* part = reader.input() + lane * kPartSize;
      problems[lane] = ReadAt(fd, at[lane], part, want);
      if (!problems[lane].empty()) continue;
      if (stretch.aes) {
        AesCrypt(*stretch.aes, {part, want},
                 stretch.keystream_at + (at[lane] - stretch.from));
      }
      at[lane] += want;
      reading.push_back(lane);
      parts.emplace_back(part, want);
    }
    if (reading.empty()) break;
    std::vector<TraditionalEncryption*> encrypted;
    std::vector<std::span<std::uint8_t>> encrypted_parts;
    for (std::size_t i = 0; i < reading.size(); ++i) {
      if (stretches[reading[i]]->keys) {
        part_ciphers.push_back(ciphers[reading[i]]);
        encrypted.push_back(&ciphers[reading[i]]);
        encrypted_parts.push_back(parts[i]);
      }
    }
    TraditionalEncryption::DecryptEach(part_ciphers, encrypted_parts);
    for (std::size_t i = 0; i < encrypted.size(); ++i) {
      *encrypted[i] = part_ciphers[i];
    }
    for (std::size_t i = 0; i < reading.size(); ++i) {
      checks[reading[i]].Feed(parts[i]);
    }
  }
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    const Stretch& stretch = *stretches[lane];
    std::string problem = problems[lane];
    if (problem.empty()) {
      problem = checks[lane].Finish(stretch.keys ? &ciphers[lane] : nullptr);
    }
    if (!problem.empty()) return Failed{stretch.entry, problem};
  }
  return std::nullopt;
}

// The records of an entry's stretches follow each other: the first starts
// after `header_size` bytes of its data, each further on and within the data
// (of `compressed_size` bytes), each in the source where the one before
// ended.
bool RecordsFollow(const std::vector<ReadBackStretch>& records,
                   std::uint64_t header_size, std::uint64_t compressed_size) {
  bool sound = records.front().data_offset == header_size;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ReadBackStretch& record = records[i];
    sound = sound && record.data_offset < compressed_size &&
            (i == 0 || (record.data_offset > records[i - 1].data_offset &&
                        record.input_offset ==
                            records[i - 1].input_offset + records[i - 1].size));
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
  stretch.last = i + 1 == records.size();
  stretch.to = stretch.last ? end : start + records[i + 1].data_offset;
  if (encrypted && !stretch.last) stretch.end_keys = records[i + 1].keys;
  stretch.size = record.size;
  stretch.crc = record.crc;
  return stretch;
}

// The stretches of a written entry that AES encrypted, or why it cannot be
// read back at all: a small one sealed whole; else its encrypted data in
// stretches, and its data whole once more to authenticate.
std::string AesStretchesOf(std::size_t index, const LocatedEntry& located,
                           const WrittenEntry& expected,
                           std::vector<Stretch>& stretches) {
  const ArchivedEntry& entry = located.entry;
  if (entry.method != kMethodAes || !(entry.flags & kFlagEncrypted)) {
    return "not encrypted with AES";
  }
  if (entry.crc != 0 || entry.size != expected.size) {
    return "its directory entry holds another CRC or size";
  }
  if (entry.compressed_size < kAesOverhead) {
    return "its encryption header is cut";
  }
  const std::uint64_t start = located.data_offset;
  const std::uint64_t end = start + entry.compressed_size;
  Stretch whole;
  whole.entry = index;
  whole.from = start;
  whole.to = end;
  whole.aes = &*expected.aes;
  whole.size = expected.size;
  whole.crc = expected.crc;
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

// The stretches of a written entry, or why it cannot be read back at all.
std::string StretchesOf(std::size_t index, const LocatedEntry& located,
                        const WrittenEntry& expected,
                        const std::optional<Keys>& password_keys,
                        std::vector<Stretch>& stretches) {
  if (expected.aes) {
    return AesStretchesOf(index, located, expected, stretches);
  }
  const ArchivedEntry& entry = located.entry;
  if (entry.method != kMethodDeflated) return "not deflated";
  if (entry.crc != expected.crc || entry.size != expected.size) {
    return "its directory entry holds another CRC or size";
  }
  const bool encrypted = entry.flags & kFlagEncrypted;
  if (encrypted) {
    if (!password_keys) return "encrypted without a password";
    if (entry.compressed_size < kEncryptionHeaderSize) {
      return "its encryption header is cut";
    }
  } else if (password_keys) {
    return "not encrypted";
  }
  const std::uint64_t start = located.data_offset;
  const std::uint64_t end = start + entry.compressed_size;
  Stretch first;
  first.entry = index;
  first.from = start;
  first.to = end;
  if (encrypted) {
    first.keys = password_keys;
    first.header_check = static_cast<std::uint8_t>(expected.crc >> 24);
  }
  first.size = expected.size;
  first.crc = expected.crc;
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
    stretches.push_back(RecordedStretch(first, records, i, start, end));
  }
  return {};
}

// Stretch `i` of an entry still being written, by its records so far (the
// last of them the next one's start), or why it cannot be read back. It is
// never the entry's last.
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

}  // namespace

LocatedEntry PlacedAs(const EntryHeader& header) {
  LocatedEntry placed;
  ArchivedEntry& entry = placed.entry;
  entry.name = header.name;
  entry.flags = header.flags;
  entry.method = StoredMethod(header);
  entry.crc = StoredCrc(header);
  entry.compressed_size = header.compressed_size;
  entry.size = header.size;
  entry.modified = header.modified;
  entry.local_header_offset = header.local_header_offset;
  placed.data_offset = header.local_header_offset + LocalHeader(header).size();
  placed.record_length =
      placed.data_offset + header.compressed_size - header.local_header_offset;
  return placed;
}

// The readers the checks take, kept from one check to the next: made and
// dropped for each batch of a background read-back, their buffers cost the
// adds running beside it more than the checks do. As many as have been in
// use at once, at most one per thread that checks.
class ReaderStock {
 public:
  // One not in use, or a new one.
  std::unique_ptr<Reader> Take() {
    {
      std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        std::unique_ptr<Reader> reader = std::move(spare_.back());
        spare_.pop_back();
        return reader;
      }
    }
    return std::make_unique<Reader>();
  }
  void GiveBack(std::unique_ptr<Reader> reader) {
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(reader));
  }
  // Lets those not in use go: a background read-back waits for the next
  // batch, which may come only after a large file is deflated, beside whose
  // pieces they would lie idle.
  void DropSpare() {
    std::vector<std::unique_ptr<Reader>> spare;
    std::lock_guard lock(mutex_);
    spare.swap(spare_);
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Reader>> spare_;
};

namespace {

void RunChecks(dos::File& fd, const std::vector<Task>& tasks, int threads,
               ReaderStock& readers, const std::atomic<bool>* stop,
               const Carried* carried, std::vector<std::string>& problems);

// Checks the data of the written entries on up to `threads` threads (the
// calling one and tasks of the worker pool), entry i where `located[i]`
// says (none: left out); problems[i] gets its problem. The readers come from
// `readers`. The records of `carried` (none: null) are compared too, record
// k's problem in problems[written.size() + k].
void CheckData(dos::File& fd, const std::vector<WrittenEntry>& written,
               const std::vector<const LocatedEntry*>& located,
               const std::optional<std::string>& password, int threads,
               ReaderStock& readers, const std::atomic<bool>* stop,
               const Carried* carried, std::vector<std::string>& problems) {
  std::optional<Keys> password_keys;
  if (password) password_keys = TraditionalEncryption(*password).keys();
  // The entries' stretches, in tasks: neighbouring small entries in runs
  // that one read takes, every larger stretch on its own. A few entries
  // (a batch read back while writing) go in shorter runs, so that they
  // spread over the threads too.
  std::uint64_t small_bytes = 0;
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (located[i] != nullptr &&
        located[i]->entry.compressed_size <= kLargestInARun) {
      small_bytes += located[i]->entry.compressed_size;
    }
  }
  const std::uint64_t run_size = std::clamp<std::uint64_t>(
      small_bytes /
          static_cast<std::uint64_t>(std::clamp(threads, 1, kMostThreads)),
      kShortestRun, kReadSize);
  std::vector<Task> tasks;
  bool run_open = false;
  std::vector<Stretch> stretches;
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (located[i] == nullptr || !problems[i].empty()) continue;
    stretches.clear();
    problems[i] =
        StretchesOf(i, *located[i], written[i], password_keys, stretches);
    for (Stretch& stretch : stretches) {
      const std::uint64_t length = stretch.to - stretch.from;
      if (stretch.authenticates) {
        tasks.push_back({stretch.from,
                         stretch.to,
                         {std::move(stretch)},
                         false,
                         std::nullopt,
                         true});
        run_open = false;
        continue;
      }
      if (stretches.size() == 1 && length <= kLargestInARun && run_open &&
          stretch.from >= tasks.back().to &&
          stretch.to - tasks.back().from <= run_size) {
        tasks.back().to = stretch.to;
        tasks.back().stretches.push_back(std::move(stretch));
        continue;
      }
      run_open = stretches.size() == 1 && length <= kLargestInARun;
      tasks.push_back({stretch.from,
                       stretch.to,
                       {std::move(stretch)},
                       !run_open,
                       std::nullopt});
    }
  }
  if (carried != nullptr) AddCompares(carried->records, written.size(), tasks);
  RunChecks(fd, tasks, threads, readers, stop, carried, problems);
}

// Runs the tasks on up to `threads` threads (the calling one and tasks of
// the worker pool); problems[e] gets the problem of entry e's stretches.
void RunChecks(dos::File& fd, const std::vector<Task>& tasks, int threads,
               ReaderStock& readers, const std::atomic<bool>* stop,
               const Carried* carried, std::vector<std::string>& problems) {
  // Those read in parts first, then the runs; the largest first in each,
  // so that no thread is left with a long one at the end. The first
  // problem in the archive's order is the one told.
  std::vector<std::size_t> order(tasks.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // (std::sort with the index as tie-break: equal ones keep the archive's
  // order. GCC 12's stable_sort frees its buffer in a way AddressSanitizer
  // reports.)
  std::sort(order.begin(), order.end(), [&](auto a, auto b) {
    if (tasks[a].in_parts != tasks[b].in_parts) return tasks[a].in_parts;
    const std::uint64_t length_a = tasks[a].to - tasks[a].from;
    const std::uint64_t length_b = tasks[b].to - tasks[b].from;
    return length_a != length_b ? length_a > length_b : a < b;
  });
  std::vector<std::optional<Failed>> failures(tasks.size());
  const std::size_t pool = std::min<std::size_t>(
      static_cast<std::size_t>(std::clamp(threads, 1, kMostThreads)),
      std::max<std::size_t>(tasks.size(), 1));
  // The large stretches come first; a thread takes up to kLanes of them at
  // once, fewer when there are too few to go round the threads.
  const auto large = static_cast<std::size_t>(
      std::count_if(tasks.begin(), tasks.end(),
                    [](const Task& task) { return task.in_parts; }));
  std::atomic<std::size_t> next{0};
  auto check = [&] {
    std::unique_ptr<Reader> reader;
    struct GiveBack {
      ReaderStock& readers;
      std::unique_ptr<Reader>& reader;
      ~GiveBack() {
        if (reader) readers.GiveBack(std::move(reader));
      }
    } give_back{readers, reader};
    for (std::size_t i = next.load();;) {
      if (i >= order.size() || (stop != nullptr && stop->load())) return;
      const std::size_t take =
          i < large
              ? std::min(std::clamp<std::size_t>((large - i) / pool, 1, kLanes),
                         large - i)
              : 1;
      if (!next.compare_exchange_weak(i, i + take)) continue;
      const std::size_t first = order[i];
      try {
        if (!reader) reader = readers.Take();
        if (i < large) {
          const Stretch* group[kLanes];
          for (std::size_t k = 0; k < take; ++k) {
            group[k] = &tasks[order[i + k]].stretches.front();
          }
          failures[first] = CheckLarge(*reader, fd, std::span(group, take));
        } else if (tasks[first].authenticates) {
          failures[first] = Authenticate(*reader, fd, tasks[first]);
        } else if (tasks[first].copied_from) {
          failures[first] =
              CompareCopy(*reader, *carried->old, fd, tasks[first]);
        } else {
          failures[first] = CheckRun(*reader, fd, tasks[first]);
        }
      } catch (const std::exception& error) {  // no memory for the buffers
        failures[first] =
            Failed{tasks[first].stretches.front().entry, error.what()};
      }
      i = next.load();
    }
  };
  {
    TaskGroup helpers;
    std::vector<std::function<void()>> more(pool - 1, check);
    helpers.Submit(std::move(more));
    check();
    helpers.Wait();
  }
  for (std::optional<Failed>& failed : failures) {
    if (failed && problems[failed->entry].empty()) {
      problems[failed->entry] = std::move(failed->problem);
    }
  }
}

// The first problem: of the written entries, then of the carried records,
// each of those named by `carried_name`.
std::optional<ReadBackProblem> FirstProblem(
    const std::vector<WrittenEntry>& written,
    const std::vector<std::string>& problems,
    const std::function<std::string(std::size_t)>& carried_name = {}) {
  for (std::size_t i = 0; i < problems.size(); ++i) {
    if (problems[i].empty()) continue;
    return ReadBackProblem{
        i < written.size() ? written[i].name : carried_name(i - written.size()),
        problems[i]};
  }
  return std::nullopt;
}

// The directory's entry and local header say what a read-back of the data
// where its writer put it relied on.
bool SamePlace(const LocatedEntry& found, const LocatedEntry& placed) {
  const ArchivedEntry& a = found.entry;
  const ArchivedEntry& b = placed.entry;
  return a.name == b.name && a.flags == b.flags && a.method == b.method &&
         a.crc == b.crc && a.compressed_size == b.compressed_size &&
         a.size == b.size && a.local_header_offset == b.local_header_offset &&
         found.data_offset == placed.data_offset;
}

}  // namespace

std::optional<ReadBackProblem> ReadBackArchive(
    dos::File& fd, std::uint64_t file_size,
    const std::vector<WrittenEntry>& written,
    const std::optional<std::string>& password, int threads,
    const Carried& carried) {
  auto contents = ReadArchiveContents(fd, file_size, true);
  if (!contents.value) return ReadBackProblem{{}, contents.problem};
  // Each written entry where the directory has it (none: missing).
  std::unordered_map<std::uint64_t, std::size_t> by_offset;
  for (std::size_t i = 0; i < written.size(); ++i) {
    by_offset.emplace(written[i].local_header_offset, i);
  }
  // Each carried record where its copy lies (the records are in the order
  // of their copies); found there as it was put.
  const std::vector<CarriedRecord>& records = carried.records;
  auto carried_at = [&](std::uint64_t offset) -> std::optional<std::size_t> {
    const auto k = std::lower_bound(
        records.begin(), records.end(), offset,
        [](const CarriedRecord& r, std::uint64_t at) { return r.at < at; });
    if (k == records.end() || k->at != offset) return std::nullopt;
    return static_cast<std::size_t>(k - records.begin());
  };
  std::vector<bool> carried_found(carried.records.size(), false);
  std::vector<std::optional<LocatedEntry>> found(written.size());
  for (std::size_t i = 0; i < contents.value->size(); ++i) {
    LocatedEntry entry = contents.value->Entry(i);
    const std::uint64_t offset = entry.entry.local_header_offset;
    if (const std::optional<std::size_t> k = carried_at(offset)) {
      const CarriedRecord& record = records[*k];
      carried_found[*k] =
          carried_found[*k] || entry.record_length == record.length;
    }
    const auto at = by_offset.find(offset);
    if (at != by_offset.end() && !found[at->second]) {
      found[at->second] = std::move(entry);
    }
  }
  std::vector<std::string> problems(written.size() + carried.records.size());
  std::vector<const LocatedEntry*> located(written.size(), nullptr);
  for (std::size_t k = 0; k < carried.records.size(); ++k) {
    if (!carried_found[k]) {
      problems[written.size() + k] = "missing from the directory";
    }
  }
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (!found[i] || found[i]->entry.name != written[i].name) {
      problems[i] = "missing from the directory";
    } else if (!written[i].checked) {
      located[i] = &*found[i];
    } else if (!written[i].placed ||
               !SamePlace(*found[i], *written[i].placed)) {
      problems[i] = "its headers are not those it was read back by";
    }
  }
  ReaderStock readers;
  CheckData(fd, written, located, password, threads, readers, nullptr,
            carried.records.empty() ? nullptr : &carried, problems);
  // A carried record by the name its local header has in the old archive
  // (read only to tell it).
  auto carried_name = [&](std::size_t k) {
    std::uint8_t header[kLocalHeaderSize];
    if (!ReadAt(*carried.old, records[k].from, header, sizeof header).empty()) {
      return std::string("a carried entry");
    }
    std::string name(GetU16(header, LocalHeaderField::kNameLength), '\0');
    if (!ReadAt(*carried.old, records[k].from + kLocalHeaderSize,
                reinterpret_cast<std::uint8_t*>(name.data()), name.size())
             .empty()) {
      return std::string("a carried entry");
    }
    return name;
  };
  return FirstProblem(written, problems, carried_name);
}

namespace {

// Reads back the data of written entries before there is a directory, each
// where its `placed` says. Once `stop` is set it ends at the next stretch,
// with a problem.
std::optional<ReadBackProblem> CheckEntries(
    dos::File& fd, const std::vector<WrittenEntry>& written,
    const std::optional<std::string>& password, int threads,
    ReaderStock& readers, const std::atomic<bool>* stop) {
  std::vector<std::string> problems(written.size());
  std::vector<const LocatedEntry*> located(written.size(), nullptr);
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i].placed) {
      located[i] = &*written[i].placed;
    } else {
      problems[i] = "not placed";
    }
  }
  CheckData(fd, written, located, password, threads, readers, stop, nullptr,
            problems);
  if (stop != nullptr && stop->load()) {
    return ReadBackProblem{{}, "the read-back was stopped"};
  }
  return FirstProblem(written, problems);
}

}  // namespace

BackgroundReadBack::BackgroundReadBack(std::unique_ptr<dos::File> file,
                                       int threads)
    : file_(std::move(file)),
      threads_(std::clamp(threads, 1, kMostThreads)),
      readers_(std::make_unique<ReaderStock>()) {}

// `reading_`, the last member, goes first: it drops the task if it has not
// started and waits for it if it has.
BackgroundReadBack::~BackgroundReadBack() { stop_ = true; }

void BackgroundReadBack::Hand(std::vector<WrittenEntry> entries,
                              std::uint64_t from, std::uint64_t to,
                              std::optional<std::string> password) {
  if (entries.empty()) return;
  std::lock_guard lock(mutex_);
  Queue({handed_++, std::move(entries), from, to, std::move(password),
         std::nullopt});
}

void BackgroundReadBack::HandStretch(WrittenEntry so_far, std::size_t stretch,
                                     std::uint64_t from, std::uint64_t to,
                                     std::optional<std::string> password) {
  std::vector<WrittenEntry> entries;
  entries.push_back(std::move(so_far));
  std::lock_guard lock(mutex_);
  Queue(
      {handed_++, std::move(entries), from, to, std::move(password), stretch});
}

void BackgroundReadBack::Withdraw(std::uint64_t local_header_offset) {
  std::lock_guard lock(mutex_);
  withdrawn_.emplace_back(local_header_offset, handed_);
  if (problem_ && problem_stretch_of_ == local_header_offset) {
    problem_.reset();
    problem_stretch_of_.reset();
  }
  std::erase_if(batches_,
                [this](const Batch& batch) { return !Wanted(batch); });
}

void BackgroundReadBack::Queue(Batch batch) {
  batches_.push_back(std::move(batch));
  if (draining_) return;
  draining_ = true;
  reading_.Submit([this] { Drain(); });
}

bool BackgroundReadBack::Wanted(const Batch& batch) const {
  if (problem_ && problem_->first < batch.number) return false;
  if (!batch.stretch) return true;
  const std::uint64_t offset = batch.entries.front().local_header_offset;
  return std::none_of(
      withdrawn_.begin(), withdrawn_.end(), [&](const auto& withdrawn) {
        return withdrawn.first == offset && batch.number < withdrawn.second;
      });
}

void BackgroundReadBack::Found(const Batch& batch,
                               std::optional<ReadBackProblem> problem) {
  // The first in the order handed over is the one told.
  if (problem && Wanted(batch)) {
    problem_.emplace(batch.number, std::move(*problem));
    problem_stretch_of_.reset();
    if (batch.stretch) {
      problem_stretch_of_ = batch.entries.front().local_header_offset;
    }
  }
}

std::optional<ReadBackProblem> BackgroundReadBack::Finish() {
  reading_.Wait();
  std::lock_guard lock(mutex_);
  return problem_ ? std::optional(problem_->second) : std::nullopt;
}

void BackgroundReadBack::Drain() {
  std::unique_lock lock(mutex_);
  while (!batches_.empty() && !stop_) {
    // A batch of entries alone; stretches that wait next to each other
    // together, up to kLanes for each thread.
    std::vector<Batch> taken;
    do {
      if (Wanted(batches_.front())) {
        taken.push_back(std::move(batches_.front()));
      }
      batches_.pop_front();
    } while (!batches_.empty() && batches_.front().stretch &&
             (taken.empty() || taken.front().stretch) &&
             taken.size() < kLanes * static_cast<std::size_t>(threads_));
    if (taken.empty()) continue;
    lock.unlock();
    std::vector<std::optional<ReadBackProblem>> problems;
    if (taken.front().stretch) {
      problems = ReadBackStretches(taken);
    } else {
      problems.push_back(ReadBack(taken.front()));
    }
    lock.lock();
    for (std::size_t k = 0; k < taken.size(); ++k) {
      Found(taken[k], std::move(problems[k]));
    }
  }
  draining_ = false;
  readers_->DropSpare();
}

std::vector<std::optional<ReadBackProblem>>
BackgroundReadBack::ReadBackStretches(const std::vector<Batch>& batches) {
  std::vector<std::optional<ReadBackProblem>> found(batches.size());
  try {
    std::vector<std::string> problems(batches.size());
    std::vector<Task> tasks;
    for (std::size_t k = 0; k < batches.size(); ++k) {
      const Batch& batch = batches[k];
      // As a batch of entries: on the disk and out of the cache first.
      file_->DropCached(batch.from, batch.to - batch.from);
      std::optional<Keys> password_keys;
      if (batch.password) {
        password_keys = TraditionalEncryption(*batch.password).keys();
      }
      std::vector<Stretch> stretches;
      problems[k] = EarlyStretchOf(k, batch.entries.front(), *batch.stretch,
                                   password_keys, stretches);
      for (Stretch& stretch : stretches) {
        tasks.push_back(
            {stretch.from, stretch.to, {std::move(stretch)}, true, {}});
      }
    }
    // Up to kLanes on a thread, decrypted together.
    const auto threads = static_cast<int>(
        std::min<std::size_t>((tasks.size() + kLanes - 1) / kLanes,
                              static_cast<std::size_t>(threads_)));
    RunChecks(*file_, tasks, std::max(threads, 1), *readers_, &stop_, nullptr,
              problems);
    for (std::size_t k = 0; k < batches.size(); ++k) {
      if (stop_) {
        found[k] = ReadBackProblem{{}, "the read-back was stopped"};
      } else if (!problems[k].empty()) {
        found[k] = ReadBackProblem{batches[k].entries.front().name,
                                   std::move(problems[k])};
      }
    }
  } catch (const std::exception& error) {
    found.front() = ReadBackProblem{{}, error.what()};
  }
  return found;
}

std::optional<ReadBackProblem> BackgroundReadBack::ReadBack(
    const Batch& batch) {
  try {
    // On the disk and out of the cache, so that the read comes from the
    // disk where the file system allows. (The data only: the fsync of the
    // whole at the end puts the file's metadata there too.)
    file_->DropCached(batch.from, batch.to - batch.from);
    return CheckEntries(*file_, batch.entries, batch.password, threads_,
                        *readers_, &stop_);
  } catch (const std::exception& error) {
    return ReadBackProblem{{}, error.what()};
  }
}

}  // namespace velkorin::archivers
