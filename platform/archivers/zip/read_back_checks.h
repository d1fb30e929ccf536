// The checks of an entry's data as it reads back: a run of small entries
// read at once, up to kLanes large stretches read in parts side by side, an
// AES entry's authentication; each decrypted and inflated against what its
// writer recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/archivers/deflate/stream_inflater.h"
#include "platform/archivers/deflate/whole_inflater.h"
#include "platform/archivers/encryption/aes_encryption.h"
#include "platform/archivers/encryption/traditional_encryption.h"
#include "platform/host/file.h"

namespace velkorin::archivers {

// One read: a run of small entries whole, or a part of a larger stretch.
// (Each thread that checks holds one such buffer while it checks.)
inline constexpr std::size_t kReadSize = 512 * 1024;
// A stretch up to this size may share a read with its neighbours (every
// entry of a file deflated whole, stored blocks and encryption included).
inline constexpr std::size_t kLargestInARun = kReadSize / 2;
inline constexpr std::size_t kOutputSize = 256 * 1024;

// Large stretches one thread checks at once, their parts decrypted
// together (TraditionalEncryption::DecryptEach).
inline constexpr std::size_t kLanes = 4;
inline constexpr std::size_t kPartSize = kReadSize / kLanes;
// A part of carried records compared at once: the copy in one half of the
// read buffer, the old archive's bytes in the other.
inline constexpr std::size_t kComparePart = kReadSize / 2;

// What one thread reads back with, kept across everything it checks: an
// inflater for each lane, reset for each stretch, the inflater of whole
// entries, and its buffers.
class Reader {
 public:
  StreamInflater& inflater(std::size_t lane) { return inflaters_[lane]; }
  WholeInflater& whole() { return whole_; }
  std::uint8_t* input() { return input_.get(); }
  std::uint8_t* output() { return output_.get(); }

 private:
  StreamInflater inflaters_[kLanes];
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
  std::optional<TraditionalEncryption::Keys>
      keys;  // where decryption starts; none: not encrypted
  // Starts with the encryption header, whose last byte must be this.
  std::optional<std::uint8_t> header_check;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  bool last = true;  // ends the deflate stream
  std::optional<TraditionalEncryption::Keys>
      end_keys;  // encrypted, not last: the next one's start
  // Encrypted: none, or the keys at each kPartSize after `from`, before
  // `to`, so that its parts are decrypted side by side.
  std::vector<TraditionalEncryption::Keys> checkpoints;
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

// The stretch of the entry that failed, and why.
struct Failed {
  std::size_t entry = 0;
  std::string problem;
};

// Checks a run of small stretches read at once: decrypted together, then
// inflated one by one, each from memory whole (each is an entry's data
// whole: from its start, no dictionary, ending the stream). The first that
// fails stops it.
std::optional<Failed> CheckRun(Reader& reader, dos::File& fd, const Task& task);

// Checks an AES entry's salt, password check and authentication code, its
// encrypted data read in order, a read at a time.
std::optional<Failed> Authenticate(Reader& reader, dos::File& fd,
                                   const Task& task);

// Checks up to kLanes large stretches at once, each read in parts; the
// first that fails (in `stretches`' order) is told. One stretch with
// checkpoints has kLanes of its parts decrypted at once.
std::optional<Failed> CheckLarge(Reader& reader, dos::File& fd,
                                 std::span<const Stretch* const> stretches);

}  // namespace velkorin::archivers
