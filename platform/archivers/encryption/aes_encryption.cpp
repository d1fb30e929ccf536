/*
 * Derives keys from a password, encrypts with AES-256 in counter mode and authenticates the result
 * with HMAC-SHA1. One derivation gives the cipher key, the HMAC key and a check value. The cipher
 * can start at any byte position, so pieces of one stream may be encrypted in separate calls, but
 * the HMAC must be given the encrypted bytes in order. AesSealed does all of it for data held in
 * memory.
 */
#include "platform/archivers/encryption/aes_encryption.h"

#include <nettle/pbkdf2.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/archivers/encryption/random_bytes.h"

namespace velkorin::archivers {
namespace {

// Rounds for each 20-byte block of derived bytes: the 4,000 named below are four such blocks.
// Another number gives other keys for the same password and salt.
constexpr int kRounds = 1000;
constexpr std::size_t kBlock = 16;
// Counter blocks encrypted at once: AES-NI runs several blocks side by side.
constexpr std::size_t kBlocksAtOnce = 256;

[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(std::string("AES encryption: ") + what);
}

struct FreeCipher {
  void operator()(EVP_CIPHER_CTX* context) const {
    EVP_CIPHER_CTX_free(context);
  }
};

// The HMAC of libcrypto, fetched once (kept to the end of the program).
EVP_MAC& Hmac() {
  // A failed fetch is kept as well, so every later call fails the same way.
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (mac == nullptr) Fail("no HMAC");
  return *mac;
}

}  // namespace

std::array<std::uint8_t, kAesHeaderSize> AesKeys::Header() const {
  std::array<std::uint8_t, kAesHeaderSize> header;
  std::copy(salt.begin(), salt.end(), header.begin());
  std::copy(check.begin(), check.end(), header.begin() + kAesSaltSize);
  return header;
}

AesKeys DeriveAesKeys(std::string_view password,
                      std::span<const std::uint8_t, kAesSaltSize> salt) {
  AesKeys keys;
  std::copy(salt.begin(), salt.end(), keys.salt.begin());
  std::uint8_t derived[sizeof keys.encryption + sizeof keys.authentication +
                       kAesCheckSize];
  // Nettle's PBKDF2 rather than libcrypto's: OpenSSL 3.0 copies and frees
  // its HMAC contexts, under a lock, in each of the 4,000 rounds, which
  // made a derivation three times as slow (5.4 ms against 1.8 ms on one
  // core) and, on every core at once, the cost of a board's small files.
  pbkdf2_hmac_sha1(password.size(),
                   reinterpret_cast<const std::uint8_t*>(password.data()),
                   kRounds, salt.size(), salt.data(), sizeof derived, derived);
  // The order of the cuts decides which bytes become which key; with another order, data encrypted
  // earlier no longer opens with its password.
  std::uint8_t* at = derived;
  std::memcpy(keys.encryption.data(), at, keys.encryption.size());
  at += keys.encryption.size();
  std::memcpy(keys.authentication.data(), at, keys.authentication.size());
  at += keys.authentication.size();
  std::memcpy(keys.check.data(), at, keys.check.size());
  return keys;
}

// The key stream depends only on the key and the position, so two streams under one key would be
// XORed with the same bytes. A new random salt for each call gives each its own keys.
AesKeys NewAesKeys(std::string_view password) {
  std::array<std::uint8_t, kAesSaltSize> salt;
  FillRandom(salt);
  return DeriveAesKeys(password, salt);
}

// XORs the bytes in place with the key stream, so a second call at the same position restores
// them. Each call makes its own cipher context and only reads the keys, which lets calls on
// separate pieces run at once.
void AesCrypt(const AesKeys& keys, std::span<std::uint8_t> bytes,
              std::uint64_t position) {
  if (bytes.empty()) return;
  const std::unique_ptr<EVP_CIPHER_CTX, FreeCipher> context(
      EVP_CIPHER_CTX_new());
  if (!context ||
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_ecb(), nullptr,
                         keys.encryption.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
    Fail("cipher set-up");
  }
  // Counters start at 1: position 40 lies 8 bytes into the third block, so the counter starts at 3
  // and 8 bytes of its stream are skipped.
  std::uint64_t counter = position / kBlock + 1;
  std::size_t skip = static_cast<std::size_t>(position % kBlock);
  std::uint8_t counters[kBlocksAtOnce * kBlock];
  std::uint8_t stream[kBlocksAtOnce * kBlock];
  while (!bytes.empty()) {
    // Rounded up to whole blocks: with 8 bytes to skip and 20 left, (8 + 20 + 15) / 16 gives 2
    // blocks.
    const std::size_t blocks =
        std::min(kBlocksAtOnce, (skip + bytes.size() + kBlock - 1) / kBlock);
    std::memset(counters, 0, blocks * kBlock);
    // The counter is stored low byte first, with the upper half of the block zero. libcrypto's own
    // CTR mode counts high byte first, so the counter blocks are built here and encrypted with
    // ECB.
    for (std::size_t b = 0; b < blocks; ++b, ++counter) {
      for (std::size_t i = 0; i < 8; ++i) {
        counters[b * kBlock + i] =
            static_cast<std::uint8_t>(counter >> (8 * i));
      }
    }
    int made = 0;
    if (EVP_EncryptUpdate(context.get(), stream, &made, counters,
                          static_cast<int>(blocks * kBlock)) != 1 ||
        made != static_cast<int>(blocks * kBlock)) {
      Fail("cipher");
    }
    const std::size_t take = std::min(bytes.size(), blocks * kBlock - skip);
    for (std::size_t i = 0; i < take; ++i) bytes[i] ^= stream[skip + i];
    bytes = bytes.subspan(take);
    // Only the first round can start inside a block: a round that leaves bytes over has used its
    // blocks to the end.
    skip = 0;
  }
}

struct AesAuthentication::Context {
  ~Context() { EVP_MAC_CTX_free(mac); }
  EVP_MAC_CTX* mac = nullptr;
};

AesAuthentication::AesAuthentication(const AesKeys& keys)
    : context_(std::make_unique<Context>()) {
  context_->mac = EVP_MAC_CTX_new(&Hmac());
  // The parameters point at this array, so it must outlive EVP_MAC_init; the length 0 below has
  // libcrypto measure the string itself.
  char digest[] = "SHA1";
  const OSSL_PARAM parameters[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_end()};
  // When this fails, `context_` is already built, so its destructor frees the MAC context as the
  // exception leaves.
  if (context_->mac == nullptr ||
      EVP_MAC_init(context_->mac, keys.authentication.data(),
                   keys.authentication.size(), parameters) != 1) {
    Fail("HMAC set-up");
  }
}

AesAuthentication::~AesAuthentication() = default;

void AesAuthentication::Add(std::span<const std::uint8_t> encrypted) {
  if (EVP_MAC_update(context_->mac, encrypted.data(), encrypted.size()) != 1) {
    Fail("HMAC");
  }
}

// Finishes the HMAC, so it comes after the last Add. The code is the first kAesCodeSize bytes of
// the full digest.
std::array<std::uint8_t, kAesCodeSize> AesAuthentication::Code() {
  std::uint8_t full[EVP_MAX_MD_SIZE];
  std::size_t size = 0;
  if (EVP_MAC_final(context_->mac, full, &size, sizeof full) != 1 ||
      size < kAesCodeSize) {
    Fail("HMAC");
  }
  std::array<std::uint8_t, kAesCodeSize> code;
  std::copy(full, full + kAesCodeSize, code.begin());
  return code;
}

std::vector<std::uint8_t> AesSealed(const AesKeys& keys,
                                    std::span<std::uint8_t> data) {
  // Overwrites the caller's data, and must come before Add, because the code is taken over the
  // encrypted bytes; the header is not covered by it.
  AesCrypt(keys, data, 0);
  AesAuthentication authentication(keys);
  authentication.Add(data);
  const auto header = keys.Header();
  const auto code = authentication.Code();
  std::vector<std::uint8_t> sealed;
  sealed.reserve(kAesOverhead + data.size());
  sealed.insert(sealed.end(), header.begin(), header.end());
  sealed.insert(sealed.end(), data.begin(), data.end());
  sealed.insert(sealed.end(), code.begin(), code.end());
  return sealed;
}

}  // namespace velkorin::archivers
