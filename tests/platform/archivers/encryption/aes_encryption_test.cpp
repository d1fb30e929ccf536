#include "platform/archivers/encryption/aes_encryption.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "platform/archivers/zip/zip_format.h"
#include "platform/archivers/zip/zip_writer.h"
#include "platform/host/host_files.h"
#include "tests/platform/archivers/archive_test_support.h"

namespace velkorin::archivers {
namespace {

using namespace velkorin::archivers::testing;

// Any stretch encrypted on its own at its place in the keystream is what
// the whole encrypted at once holds there: cuts within a block, on a
// block's edge, and past the blocks encrypted at once.
TEST(AesEncryptionTest, StretchesAtTheirPlaceMatchTheWhole) {
  const std::string text = MakeText(100'000, 7);
  const std::vector<std::uint8_t> plain(text.begin(), text.end());
  const AesKeys keys = NewAesKeys("Nightly1");
  std::vector<std::uint8_t> whole = plain;
  AesCrypt(keys, whole, 0);
  EXPECT_NE(whole, plain);
  std::vector<std::uint8_t> cut = plain;
  const std::size_t cuts[] = {1, 15, 16, 17, 4095, 4096, 4097, 40'000, 99'999};
  std::size_t from = 0;
  for (const std::size_t to : cuts) {
    AesCrypt(keys, std::span(cut).subspan(from, to - from), from);
    from = to;
  }
  AesCrypt(keys, std::span(cut).subspan(from), from);
  EXPECT_EQ(cut, whole);
  AesCrypt(keys, whole, 0);
  EXPECT_EQ(whole, plain);
}

// One salt and password give one set of keys; another salt, others.
TEST(AesEncryptionTest, KeysDependOnTheSalt) {
  const AesKeys first = NewAesKeys("Nightly1");
  const AesKeys again = DeriveAesKeys("Nightly1", first.salt);
  EXPECT_EQ(again.encryption, first.encryption);
  EXPECT_EQ(again.authentication, first.authentication);
  EXPECT_EQ(again.check, first.check);
  const AesKeys other = NewAesKeys("Nightly1");
  EXPECT_NE(other.salt, first.salt);
  EXPECT_NE(other.encryption, first.encryption);
  EXPECT_NE(DeriveAesKeys("Nightly2", first.salt).encryption, first.encryption);
}

// The keys, the authentication key and the check are the 66 bytes of
// PBKDF2-HMAC-SHA1 with 1,000 rounds, as libcrypto derives them too: for an
// empty password, a one-letter one and the longest the form takes.
TEST(AesEncryptionTest, KeysAreThoseOfPbkdf2HmacSha1) {
  const std::array<std::uint8_t, kAesSaltSize> salt = {
      0, 1, 2, 3, 0x80, 0xff, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0x7f};
  for (const std::string& password :
       {std::string(), std::string("x"), std::string(50, 'Z')}) {
    SCOPED_TRACE(password);
    std::uint8_t expected[66];
    ASSERT_EQ(
        PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          salt.data(), static_cast<int>(salt.size()), 1000,
                          EVP_sha1(), sizeof expected, expected),
        1);
    const AesKeys keys = DeriveAesKeys(password, salt);
    std::vector<std::uint8_t> derived(keys.encryption.begin(),
                                      keys.encryption.end());
    derived.insert(derived.end(), keys.authentication.begin(),
                   keys.authentication.end());
    derived.insert(derived.end(), keys.check.begin(), keys.check.end());
    EXPECT_EQ(derived,
              std::vector<std::uint8_t>(expected, expected + sizeof expected));
  }
}

// The headers of an AES entry as AE-2 has them: version 5.1, encrypted,
// method 99, CRC 0, the AES extra field (vendor version 2, "AE", AES-256,
// deflated) in both headers, and salt, check and code counted in the
// compressed size.
TEST(AesEncryptionTest, HeadersAreThoseOfAe2) {
  TemporaryDirectory dir;
  const std::string source = dir / "CONFIG.RA";
  WriteBytes(source, MakeText(5000, 1));
  const std::string archive = dir / "03-14-RA.BAK";
  dos::PosixHostFiles host;
  ZipOptions options;
  options.password = "pw";
  options.encryption = ZipEncryption::kAes256;
  UpdateZipArchive(host, archive, {{source, "CONFIG.RA"}}, options, {});

  const std::string bytes = ReadBytes(archive);
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) |
                                 static_cast<unsigned char>(bytes[at + 1])
                                     << 8);
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  const std::string extra(
      "\x01\x99\x07\x00\x02\x00"
      "AE\x03\x08\x00",
      11);
  EXPECT_EQ(u16(4), 51u);
  EXPECT_EQ(u16(6) & 0x0809, 0x0001u);
  EXPECT_EQ(u16(8), 99u);
  EXPECT_EQ(u32(14), 0u);
  EXPECT_EQ(u16(28), 11u);
  EXPECT_EQ(bytes.substr(30 + 9, 11), extra);
  const std::size_t compressed = u32(18);
  const std::size_t central = 30 + 9 + 11 + compressed;
  ASSERT_LT(central + 46, bytes.size());
  EXPECT_EQ(u32(central), kCentralHeaderSignature);
  EXPECT_EQ(u16(central + 6), 51u);
  EXPECT_EQ(u16(central + 10), 99u);
  EXPECT_EQ(u32(central + 16), 0u);
  EXPECT_EQ(u32(central + 20), compressed);
  EXPECT_EQ(bytes.substr(central + 46 + 9, 11), extra);
  // The deflated data between the salt and check and the code.
  EXPECT_GT(compressed, kAesOverhead + 100);
  EXPECT_LT(compressed, kAesOverhead + 2500);

  ShellResult listed = Shell("7z l -slt -ppw " + archive + " 2>&1");
  EXPECT_NE(listed.output.find("Method = AES-256 Deflate"), std::string::npos)
      << listed.output;
}

// Entries of every shape read back and extract with 7-Zip: empty, small
// (made whole), streamed as one stretch too large to share a read, and cut
// into pieces, on one thread and on four.
TEST(AesEncryptionTest, EveryShapeOfEntryReadsBackAndExtracts) {
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    TemporaryDirectory dir;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"EMPTY.RA", ""},
        {"SMALL.RA", MakeText(3000, 2)},
        {"NOISE.BBS", MakeNoise(300'000, 3)},
        {"MSGTXT.BBS", MakeText(6'000'000, 4)},
    };
    std::vector<ZipSource> sources;
    for (const auto& [name, bytes] : files) {
      WriteBytes(dir / name, bytes);
      sources.push_back({dir / name, name});
    }
    const std::string archive = dir / "03-14-RA.BAK";
    dos::PosixHostFiles host;
    ZipOptions options;
    options.password = "Nightly1";
    options.encryption = ZipEncryption::kAes256;
    options.threads = threads;
    options.chunk_size = std::size_t{1} << 20;
    UpdateZipArchive(host, archive, sources, options, {});
    const std::string out = dir / "out";
    ShellResult extracted =
        Shell("7z x -pNightly1 -o" + out + " " + archive + " </dev/null 2>&1");
    ASSERT_EQ(extracted.exit_code, 0) << extracted.output;
    for (const auto& [name, bytes] : files) {
      EXPECT_TRUE(ReadBytes(out + "/" + name) == bytes) << name;
    }
  }
}

}  // namespace
}  // namespace velkorin::archivers
