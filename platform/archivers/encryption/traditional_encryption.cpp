#include "platform/archivers/encryption/traditional_encryption.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/archivers/encryption/random_bytes.h"

namespace velkorin::archivers {
namespace {

constexpr std::uint32_t kKeyMultiplier = 134775813;

// The keys are stirred with the CRC-32 of the data's bytes, one at a time.
const z_crc_t* CrcTable() {
  static const z_crc_t* const table = get_crc_table();
  return table;
}

std::uint32_t CrcStep(const z_crc_t* table, std::uint32_t crc,
                      std::uint8_t byte) {
  return table[(crc ^ byte) & 0xff] ^ (crc >> 8);
}

}  // namespace

TraditionalEncryption::TraditionalEncryption(std::string_view password)
    : keys_{0x12345678, 0x23456789, 0x34567890} {
  for (char c : password) Update(static_cast<std::uint8_t>(c));
}

TraditionalEncryption::TraditionalEncryption(const Keys& keys)
    : keys_{keys[0], keys[1], keys[2]} {}

void TraditionalEncryption::Update(std::uint8_t plain) {
  const z_crc_t* const table = CrcTable();
  keys_[0] = CrcStep(table, keys_[0], plain);
  keys_[1] = (keys_[1] + (keys_[0] & 0xff)) * kKeyMultiplier + 1;
  keys_[2] =
      CrcStep(table, keys_[2], static_cast<std::uint8_t>(keys_[1] >> 24));
}

std::array<std::uint8_t, kEncryptionHeaderSize> TraditionalEncryption::Header(
    std::uint32_t crc) {
  std::array<std::uint8_t, kEncryptionHeaderSize> header;
  FillRandom(std::span(header).first(header.size() - 1));
  header.back() = static_cast<std::uint8_t>(crc >> 24);
  Encrypt(header);
  return header;
}

namespace {

// Both directions in one loop: the keys are stirred with the plain byte,
// which is the input when encrypting and the output when decrypting. The
// whole of an entry's data passes through here, so the keys stay in
// registers and the table's address is fetched once, not per byte.
template <bool kDecrypting>
void Crypt(std::uint32_t (&keys)[3], std::span<std::uint8_t> bytes) {
  const z_crc_t* const table = CrcTable();
  std::uint32_t key0 = keys[0];
  std::uint32_t key1 = keys[1];
  std::uint32_t key2 = keys[2];
  for (std::uint8_t& byte : bytes) {
    const std::uint32_t temp = (key2 | 2) & 0xffff;
    const auto mask = static_cast<std::uint8_t>((temp * (temp ^ 1)) >> 8);
    const std::uint8_t plain = kDecrypting ? byte ^ mask : byte;
    byte ^= mask;
    key0 = CrcStep(table, key0, plain);
    key1 = (key1 + (key0 & 0xff)) * kKeyMultiplier + 1;
    key2 = CrcStep(table, key2, static_cast<std::uint8_t>(key1 >> 24));
  }
  keys[0] = key0;
  keys[1] = key1;
  keys[2] = key2;
}

// One decryption of several at once.
struct Lane {
  std::uint32_t key0;
  std::uint32_t key1;
  std::uint32_t key2;
  std::uint8_t* bytes;

  void Step(const z_crc_t* table, std::size_t i) {
    const std::uint32_t temp = (key2 | 2) & 0xffff;
    const auto mask = static_cast<std::uint8_t>((temp * (temp ^ 1)) >> 8);
    const auto plain = static_cast<std::uint8_t>(bytes[i] ^ mask);
    bytes[i] = plain;
    key0 = CrcStep(table, key0, plain);
    key1 = (key1 + (key0 & 0xff)) * kKeyMultiplier + 1;
    key2 = CrcStep(table, key2, static_cast<std::uint8_t>(key1 >> 24));
  }
};

// Decrypts several ciphers' bytes side by side, kTogether lanes at once,
// each lane given the next cipher's bytes once it is done with its own. A
// lane with none left steps over scratch bytes until the others are done:
// the processor waits on the other lanes' chains meanwhile, so the last few
// do not go one at a time.
template <std::size_t kTogether>
class SideBySide {
 public:
  SideBySide(std::span<TraditionalEncryption::Keys> keys,
             std::span<const std::span<std::uint8_t>> bytes)
      : keys_(keys), bytes_(bytes) {
    for (std::size_t lane = 0; lane < kTogether; ++lane) Give(lane);
  }

  void Run() {
    for (bool busy = true; busy;) {
      const std::size_t common = *std::min_element(left_, left_ + kTogether);
      for (std::size_t at = 0; at < common; ++at) {
        for (Lane& lane : lanes_) lane.Step(table_, at);
      }
      busy = false;
      for (std::size_t lane = 0; lane < kTogether; ++lane) {
        lanes_[lane].bytes += common;
        left_[lane] -= common;
        if (left_[lane] == 0) {
          if (which_[lane] != kIdle) Store(lane);
          Give(lane);
        }
        busy = busy || which_[lane] != kIdle;
      }
    }
  }

 private:
  static constexpr std::size_t kIdle = SIZE_MAX;
  static constexpr std::size_t kScratchSize = 1024;

  void Give(std::size_t lane) {
    if (next_ == keys_.size()) {
      lanes_[lane] = {0, 0, 0, scratch_[lane]};
      which_[lane] = kIdle;
      left_[lane] = kScratchSize;
      return;
    }
    const TraditionalEncryption::Keys& keys = keys_[next_];
    lanes_[lane] = {keys[0], keys[1], keys[2], bytes_[next_].data()};
    which_[lane] = next_;
    left_[lane] = bytes_[next_].size();
    ++next_;
  }

  void Store(std::size_t lane) {
    keys_[which_[lane]] = {lanes_[lane].key0, lanes_[lane].key1,
                           lanes_[lane].key2};
  }

  std::span<TraditionalEncryption::Keys> keys_;
  std::span<const std::span<std::uint8_t>> bytes_;
  const z_crc_t* table_ = CrcTable();
  Lane lanes_[kTogether];
  std::size_t which_[kTogether];
  std::size_t left_[kTogether];
  std::size_t next_ = 0;
  std::uint8_t scratch_[kTogether][kScratchSize] = {};
};

}  // namespace

void TraditionalEncryption::DecryptEach(
    std::span<TraditionalEncryption> ciphers,
    std::span<const std::span<std::uint8_t>> bytes) {
  if (ciphers.size() < 2) {
    for (std::size_t i = 0; i < ciphers.size(); ++i) {
      ciphers[i].Decrypt(bytes[i]);
    }
    return;
  }
  std::vector<Keys> keys;
  keys.reserve(ciphers.size());
  for (const TraditionalEncryption& cipher : ciphers)
    keys.push_back(cipher.keys());
  // Eight chains at once keep the processor busier than four, where there
  // are eight (a run of small entries); four where there are fewer (the
  // parts of one read).
  if (ciphers.size() >= 8) {
    SideBySide<8>(keys, bytes).Run();
  } else {
    SideBySide<4>(keys, bytes).Run();
  }
  for (std::size_t i = 0; i < ciphers.size(); ++i) {
    ciphers[i] = TraditionalEncryption(keys[i]);
  }
}

void TraditionalEncryption::Encrypt(std::span<std::uint8_t> bytes) {
  Crypt<false>(keys_, bytes);
}

void TraditionalEncryption::Decrypt(std::span<std::uint8_t> bytes) {
  Crypt<true>(keys_, bytes);
}

}  // namespace velkorin::archivers
