// The traditional PKWARE encryption of PKZIP 2.0 ("scrambling"): a stream
// cipher of three 32-bit keys driven by the password's bytes, with a 12-byte
// header before the data whose last byte is the high byte of the entry's CRC,
// so that a reader can check the password.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace velkorin::archivers {

inline constexpr std::size_t kEncryptionHeaderSize = 12;

class TraditionalEncryption {
 public:
  // The cipher's state between two bytes: its three keys.
  using Keys = std::array<std::uint32_t, 3>;

  // `password` is taken as bytes (code page 437), without conversion.
  explicit TraditionalEncryption(std::string_view password);
  // Goes on from a state that keys() told, as the cipher that told it would.
  explicit TraditionalEncryption(const Keys& keys);

  Keys keys() const { return {keys_[0], keys_[1], keys_[2]}; }

  // The encrypted header for an entry of this CRC, made from fresh random
  // bytes. Must come before the data.
  std::array<std::uint8_t, kEncryptionHeaderSize> Header(std::uint32_t crc);
  // Encrypts in place.
  void Encrypt(std::span<std::uint8_t> bytes);
  // Decrypts in place what Encrypt made (the header first, then the data).
  void Decrypt(std::span<std::uint8_t> bytes);
  // Decrypts `bytes[i]` in place with `ciphers[i]`, for every i, several at
  // once: in decryption each byte's key depends on the byte before, so one
  // cipher leaves the processor waiting where several interleaved do not.
  static void DecryptEach(std::span<TraditionalEncryption> ciphers,
                          std::span<const std::span<std::uint8_t>> bytes);

 private:
  void Update(std::uint8_t plain);

  std::uint32_t keys_[3];
};

}  // namespace velkorin::archivers
