#include "platform/archivers/zip/read_back_checks.h"

#include <algorithm>
#include <utility>

#include "platform/archivers/zip/zip_reader.h"

namespace velkorin::archivers {
namespace {

using Keys = TraditionalEncryption::Keys;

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
  StretchCheck(StreamInflater& inflater, std::uint8_t* output,
               const Stretch& stretch)
      : inflater_(inflater),
        output_(output),
        stretch_(stretch),
        header_(stretch.header_check.has_value()) {
    inflater_.Reset();
  }

  const std::string& problem() const { return problem_; }

  // Takes the next part; nothing once a problem is found.
  void Feed(std::span<std::uint8_t> part);

  // After the last part, with the decryption's keys at its end (null: not
  // encrypted): the problem, empty when the stretch checks.
  std::string Finish(const TraditionalEncryption* decryption) const;

 private:
  // Inflates what it was given until the output is full or all is taken;
  // whether there is more to inflate of it.
  bool InflateOnce();
  // The problem of bytes after the end of the stream.
  const char* Following() const {
    return stretch_.last ? "data follows its deflated data"
                         : "a piece of it ends the stream";
  }

  StreamInflater& inflater_;
  std::uint8_t* output_;
  const Stretch& stretch_;
  bool header_;
  std::uint64_t size_ = 0;
  std::string problem_;
};

void StretchCheck::Feed(std::span<std::uint8_t> part) {
  if (!problem_.empty() || part.empty()) return;
  if (header_) {
    header_ = false;
    problem_ = TakeEncryptionHeader(part, *stretch_.header_check);
    if (!problem_.empty()) return;
  }
  if (inflater_.ended() && !part.empty()) {
    problem_ = Following();
    return;
  }
  inflater_.Give(part);
  while (!inflater_.ended() && InflateOnce()) {
  }
  if (!problem_.empty()) return;
  if (inflater_.ended() && inflater_.BytesAfterEnd() != 0) {
    problem_ = Following();
  }
}

bool StretchCheck::InflateOnce() {
  // Room for one byte more than is left to come, so that a stretch that
  // inflates further is found without inflating the rest of it.
  const std::uint64_t left = stretch_.size - size_;
  const auto room =
      static_cast<std::size_t>(left < kOutputSize ? left + 1 : kOutputSize);
  const std::uint32_t unread = inflater_.unread();
  const std::optional<std::size_t> made =
      inflater_.Inflate(std::span(output_, room));
  // Input left that it does not take is data it cannot go on with.
  if (!made || (*made == 0 && unread != 0 && inflater_.unread() == unread &&
                !inflater_.ended())) {
    problem_ = "its deflated data is damaged";
    return false;
  }
  size_ += *made;
  if (size_ > stretch_.size) {
    problem_ = "it inflates to another size";
    return false;
  }
  // A full output may have more decoded behind it.
  return inflater_.unread() != 0 || *made == room;
}

std::string StretchCheck::Finish(
    const TraditionalEncryption* decryption) const {
  if (!problem_.empty()) return problem_;
  if (stretch_.last) {
    if (!inflater_.ended()) return "its deflated data ends early";
  } else {
    // A piece ends a block at its last byte, before the next block's
    // header, in a stream that goes on.
    if (inflater_.ended()) return "a piece of it ends the stream";
    if (!inflater_.AtBlockEnd()) return "its pieces do not join";
  }
  if (size_ != stretch_.size) return "it inflates to another size";
  if (inflater_.crc() != stretch_.crc) return "it inflates to another CRC";
  if (stretch_.end_keys && decryption->keys() != *stretch_.end_keys) {
    return "its encryption does not run on across its pieces";
  }
  return {};
}

// The checks of up to kLanes large stretches side by side, each in a lane
// of its own: read a part at a time into its lane of the reader's input,
// decrypted (those PKZIP 2.0 encrypted all at once), and fed to its check.
class LaneChecks {
 public:
  LaneChecks(Reader& reader, dos::File& fd,
             std::span<const Stretch* const> stretches);

  // Reads the next part of each lane that has one left and no problem;
  // whether any had.
  bool ReadParts();
  // Decrypts the parts read, and feeds each to its lane's check.
  void CheckParts();
  // After the last parts: the first lane's failure, in the lanes' order.
  std::optional<Failed> Outcome() const;

  // One stretch with the keys recorded inside it: its parts go in the
  // lanes, up to kLanes of them read at once, each decrypted from the keys
  // recorded at its start. A part's keys are trusted only once the part
  // before ended on them, and only then is it fed: as strong as decrypting
  // the stretch in one chain.
  bool Checkpointed() const {
    return stretches_.size() == 1 && !stretches_[0]->checkpoints.empty();
  }
  // Reads the stretch's next parts, each with its cipher; whether it had.
  bool ReadConsecutiveParts();
  // Decrypts them side by side, and feeds them in order while each ends on
  // the keys recorded at its end.
  void CheckConsecutiveParts();

 private:
  // The keys recorded at `at`, a part's start after the stretch's.
  const Keys& RecordedAt(std::uint64_t at) const {
    const Stretch& stretch = *stretches_[0];
    return stretch.checkpoints[(at - stretch.from) / kPartSize - 1];
  }

  Reader& reader_;
  dos::File& fd_;
  std::span<const Stretch* const> stretches_;
  std::vector<StretchCheck> checks_;
  // Unencrypted stretches go through a cipher too, not used.
  std::vector<TraditionalEncryption> ciphers_;
  std::vector<std::uint64_t> at_;
  // Of the reads, or of keys recorded inside a stretch that do not chain.
  std::vector<std::string> problems_;
  // The lanes read this round, and their parts.
  std::vector<std::size_t> reading_;
  std::vector<std::span<std::uint8_t>> parts_;
  // The ciphers of the consecutive parts read this round.
  std::vector<TraditionalEncryption> part_ciphers_;
};

LaneChecks::LaneChecks(Reader& reader, dos::File& fd,
                       std::span<const Stretch* const> stretches)
    : reader_(reader),
      fd_(fd),
      stretches_(stretches),
      problems_(stretches.size()) {
  checks_.reserve(stretches.size());
  for (std::size_t lane = 0; lane < stretches.size(); ++lane) {
    const Stretch& stretch = *stretches[lane];
    checks_.emplace_back(reader.inflater(lane), reader.output(), stretch);
    ciphers_.emplace_back(stretch.keys.value_or(Keys{}));
    at_.push_back(stretch.from);
  }
}

bool LaneChecks::ReadParts() {
  reading_.clear();
  parts_.clear();
  for (std::size_t lane = 0; lane < stretches_.size(); ++lane) {
    const Stretch& stretch = *stretches_[lane];
    if (at_[lane] == stretch.to || !problems_[lane].empty() ||
        !checks_[lane].problem().empty()) {
      continue;
    }
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>(stretch.to - at_[lane], kPartSize));
    std::uint8_t* part = reader_.input() + lane * kPartSize;
    problems_[lane] = ReadAt(fd_, at_[lane], part, want);
    if (!problems_[lane].empty()) continue;
    if (stretch.aes) {
      AesCrypt(*stretch.aes, {part, want},
               stretch.keystream_at + (at_[lane] - stretch.from));
    }
    at_[lane] += want;
    reading_.push_back(lane);
    parts_.emplace_back(part, want);
  }
  return !reading_.empty();
}

void LaneChecks::CheckParts() {
  std::vector<TraditionalEncryption> part_ciphers;
  std::vector<TraditionalEncryption*> encrypted;
  std::vector<std::span<std::uint8_t>> encrypted_parts;
  for (std::size_t i = 0; i < reading_.size(); ++i) {
    if (stretches_[reading_[i]]->keys) {
      part_ciphers.push_back(ciphers_[reading_[i]]);
      encrypted.push_back(&ciphers_[reading_[i]]);
      encrypted_parts.push_back(parts_[i]);
    }
  }
  TraditionalEncryption::DecryptEach(part_ciphers, encrypted_parts);
  for (std::size_t i = 0; i < encrypted.size(); ++i) {
    *encrypted[i] = part_ciphers[i];
  }
  for (std::size_t i = 0; i < reading_.size(); ++i) {
    checks_[reading_[i]].Feed(parts_[i]);
  }
}

bool LaneChecks::ReadConsecutiveParts() {
  const Stretch& stretch = *stretches_[0];
  if (at_[0] == stretch.to || !problems_[0].empty() ||
      !checks_[0].problem().empty()) {
    return false;
  }
  part_ciphers_.assign(1, ciphers_[0]);
  parts_.clear();
  const std::uint64_t end =
      std::min<std::uint64_t>(stretch.to, at_[0] + kReadSize);
  for (std::uint64_t part = at_[0]; part < end; part += kPartSize) {
    if (part > at_[0]) part_ciphers_.emplace_back(RecordedAt(part));
    parts_.emplace_back(reader_.input() + (part - at_[0]),
                        std::min<std::uint64_t>(end - part, kPartSize));
  }
  problems_[0] = ReadAt(fd_, at_[0], reader_.input(),
                        static_cast<std::size_t>(end - at_[0]));
  return problems_[0].empty();
}

void LaneChecks::CheckConsecutiveParts() {
  TraditionalEncryption::DecryptEach(part_ciphers_, parts_);
  const Stretch& stretch = *stretches_[0];
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    checks_[0].Feed(parts_[i]);
    at_[0] += parts_[i].size();
    ciphers_[0] = part_ciphers_[i];
    if (!checks_[0].problem().empty()) return;
    if (at_[0] < stretch.to && ciphers_[0].keys() != RecordedAt(at_[0])) {
      problems_[0] = "its encryption does not run on across its pieces";
      return;
    }
  }
}

std::optional<Failed> LaneChecks::Outcome() const {
  for (std::size_t lane = 0; lane < stretches_.size(); ++lane) {
    const Stretch& stretch = *stretches_[lane];
    std::string problem = problems_[lane];
    if (problem.empty()) {
      problem = checks_[lane].Finish(stretch.keys ? &ciphers_[lane] : nullptr);
    }
    if (!problem.empty()) return Failed{stretch.entry, problem};
  }
  return std::nullopt;
}

}  // namespace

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

std::optional<Failed> CheckLarge(Reader& reader, dos::File& fd,
                                 std::span<const Stretch* const> stretches) {
  LaneChecks lanes(reader, fd, stretches);
  if (lanes.Checkpointed()) {
    while (lanes.ReadConsecutiveParts()) lanes.CheckConsecutiveParts();
  } else {
    while (lanes.ReadParts()) lanes.CheckParts();
  }
  return lanes.Outcome();
}

}  // namespace velkorin::archivers
