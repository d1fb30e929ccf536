/*
 * Encrypts data with ZIP's traditional stream cipher: the password stirs three 32-bit keys, each
 * byte is masked from the keys that the bytes before it left, and its plain value then stirs them
 * again, so one object must take a header and the data after it in file order.
 */
#include "platform/archivers/traditional_encryption.h"

#include <zlib.h>

#include <random>

namespace velkorin::archivers {
namespace {

// One step of the CRC-32 the keys are stirred with.
std::uint32_t CrcStep(std::uint32_t crc, std::uint8_t byte) {
  static const z_crc_t* const table = get_crc_table();
  return table[(crc ^ byte) & 0xff] ^ (crc >> 8);
}

}  // namespace

TraditionalEncryption::TraditionalEncryption(std::string_view password)
    : keys_{0x12345678, 0x23456789, 0x34567890} {
  for (char c : password) Update(static_cast<std::uint8_t>(c));
}

void TraditionalEncryption::Update(std::uint8_t plain) {
  keys_[0] = CrcStep(keys_[0], plain);
  keys_[1] = (keys_[1] + (keys_[0] & 0xff)) * 134775813 + 1;
  keys_[2] = CrcStep(keys_[2], static_cast<std::uint8_t>(keys_[1] >> 24));
}

std::uint8_t TraditionalEncryption::Next(std::uint8_t plain) {
  // Taken before Update, since a decrypting reader knows only the earlier plain bytes here.
  const std::uint32_t temp = (keys_[2] | 2) & 0xffff;
  const auto mask = static_cast<std::uint8_t>((temp * (temp ^ 1)) >> 8);
  Update(plain);
  return plain ^ mask;
}

std::array<std::uint8_t, kEncryptionHeaderSize> TraditionalEncryption::Header(
    std::uint32_t crc) {
  std::array<std::uint8_t, kEncryptionHeaderSize> header;
  std::random_device random;
  for (std::size_t i = 0; i + 1 < header.size(); ++i) {
    header[i] = static_cast<std::uint8_t>(random());
  }
  // A reader that decrypts this byte compares it with the CRC's top byte to test the password:
  // 0x12 for 0x12345678.
  header.back() = static_cast<std::uint8_t>(crc >> 24);
  Encrypt(header);
  return header;
}

void TraditionalEncryption::Encrypt(std::span<std::uint8_t> bytes) {
  for (std::uint8_t& byte : bytes) byte = Next(byte);
}

}  // namespace velkorin::archivers
