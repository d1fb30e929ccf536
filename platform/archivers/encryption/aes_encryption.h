// The strong encryption of a ZIP entry as WinZip's AE-2 defines it, with
// AES-256: per entry a random salt, PBKDF2-HMAC-SHA1 of the password over
// it (1,000 rounds) giving the AES key, the HMAC key and a 2-byte password
// check; the data encrypted with AES in counter mode, its counter a
// little-endian number from 1 (which OpenSSL's CTR mode, counting
// big-endian, does not make: each block's keystream is AES-256 of its
// counter); and after the data the first 10 bytes of HMAC-SHA1 over the
// encrypted data. In the entry: salt, check, encrypted data, code.
//
// Everything here is OpenSSL's libcrypto.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace velkorin::archivers {

inline constexpr std::size_t kAesSaltSize = 16;
inline constexpr std::size_t kAesCheckSize = 2;
inline constexpr std::size_t kAesCodeSize = 10;
// What comes before the encrypted data (salt and check), and what the
// entry's data holds besides the encrypted data.
inline constexpr std::size_t kAesHeaderSize = kAesSaltSize + kAesCheckSize;
inline constexpr std::size_t kAesOverhead = kAesHeaderSize + kAesCodeSize;

// What the password and one entry's salt give.
struct AesKeys {
  std::array<std::uint8_t, kAesSaltSize> salt{};
  std::array<std::uint8_t, 32> encryption{};
  std::array<std::uint8_t, 32> authentication{};
  std::array<std::uint8_t, kAesCheckSize> check{};

  // The salt and the check, as the entry's data begins.
  std::array<std::uint8_t, kAesHeaderSize> Header() const;
};

// `password` is taken as bytes, without conversion. Throws
// std::runtime_error when libcrypto fails (no memory).
AesKeys DeriveAesKeys(std::string_view password,
                      std::span<const std::uint8_t, kAesSaltSize> salt);
// With a fresh random salt (from the kernel).
AesKeys NewAesKeys(std::string_view password);

// Encrypts or decrypts (the same) `bytes` in place as the bytes from
// `position` of the entry's encrypted data: any stretch on its own, so that
// the pieces of one entry go on several threads at once.
void AesCrypt(const AesKeys& keys, std::span<std::uint8_t> bytes,
              std::uint64_t position);

// What the entry's data holds for `data` (its deflated bytes, encrypted in
// place here): salt, check, the encrypted bytes, the code.
std::vector<std::uint8_t> AesSealed(const AesKeys& keys,
                                    std::span<std::uint8_t> data);

// The authentication code of an entry's encrypted data, given in order.
class AesAuthentication {
 public:
  explicit AesAuthentication(const AesKeys& keys);
  ~AesAuthentication();
  AesAuthentication(const AesAuthentication&) = delete;
  AesAuthentication& operator=(const AesAuthentication&) = delete;

  void Add(std::span<const std::uint8_t> encrypted);
  // The code of everything added (the first 10 bytes of the HMAC).
  std::array<std::uint8_t, kAesCodeSize> Code();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace velkorin::archivers
