#include "platform/archivers/encryption/traditional_encryption.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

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
  // Four lanes, each given the next cipher's bytes once it is done with
  // its own. A lane with none left steps over scratch bytes until the others
  // are done: the processor waits on the other lanes' chains meanwhile, so
  // the last few do not go one at a time.
  constexpr std::size_t kTogether = 4;
  constexpr std::size_t kIdle = SIZE_MAX;
  constexpr std::size_t kScratchSize = 1024;
  std::uint8_t scratch[kTogether][kScratchSize] = {};
  const z_crc_t* const table = CrcTable();
  Lane lanes[kTogether];
  std::size_t which[kTogether];
  std::size_t left[kTogether];
  std::size_t next = 0;
  auto give = [&](std::size_t lane) {
    if (next == ciphers.size()) {
      lanes[lane] = {0, 0, 0, scratch[lane]};
      which[lane] = kIdle;
      left[lane] = kScratchSize;
      return;
    }
    const auto& keys = ciphers[next].keys_;
    lanes[lane] = {keys[0], keys[1], keys[2], bytes[next].data()};
    which[lane] = next;
    left[lane] = bytes[next].size();
    ++next;
  };
  auto store = [&](std::size_t lane) {
    auto& keys = ciphers[which[lane]].keys_;
    keys[0] = lanes[lane].key0;
    keys[1] = lanes[lane].key1;
    keys[2] = lanes[lane].key2;
  };
  for (std::size_t lane = 0; lane < kTogether; ++lane) give(lane);
  for (bool busy = true; busy;) {
    const std::size_t common = *std::min_element(left, left + kTogether);
    for (std::size_t at = 0; at < common; ++at) {
      lanes[0].Step(table, at);
      lanes[1].Step(table, at);
      lanes[2].Step(table, at);
      lanes[3].Step(table, at);
    }
    busy = false;
    for (std::size_t lane = 0; lane < kTogether; ++lane) {
      lanes[lane].bytes += common;
      left[lane] -= common;
      if (left[lane] == 0) {
        if (which[lane] != kIdle) store(lane);
        give(lane);
      }
      busy = busy || which[lane] != kIdle;
    }
  }
}

void TraditionalEncryption::Encrypt(std::span<std::uint8_t> bytes) {
  Crypt<false>(keys_, bytes);
}

void TraditionalEncryption::Decrypt(std::span<std::uint8_t> bytes) {
  Crypt<true>(keys_, bytes);
}

}  // namespace velkorin::archivers
