// VELKORIN_ENCRYPTION=aes256: the day's archive in WinZip's AES-256 form,
// which 7-Zip and bsdtar test and extract byte for byte with the password
// (a board of small files, a large file deflated and encrypted in pieces,
// an update of the day's archive) and refuse with another; the setting
// refused before the virus check where it cannot hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "platform/archivers/zip/zip_format.h"
#include "platform/archivers/zip/zip_parse.h"
#include "tests/e2e/board_fixture.h"
#include "tests/support/require_program.h"

namespace velkorin::e2e {
namespace {

const std::string kArchive = "BACKUP/03-07-RA.BAK";

RunOptions WithAes() {
  RunOptions options;
  options.environment = {{"VELKORIN_ENCRYPTION", "aes256"}};
  return options;
}

// Extracts the archive with 7-Zip and with bsdtar, each into a directory of
// its own in the scratch directory, and compares every file named with the
// board's.
void ExpectBothReadersExtract(Board& board,
                              const std::vector<std::string>& files,
                              const std::string& password = kSamplePassword) {
  const std::string archive = ShellQuote(board.Path(kArchive));
  const std::string pass = ShellQuote(password);
  ShellResult tested =
      Shell("7z t -p" + pass + " " + archive + " </dev/null 2>&1");
  EXPECT_EQ(tested.exit_code, 0) << tested.output;
  const std::string seven = board.scratch() + "/7z";
  const std::string tar = board.scratch() + "/bsdtar";
  ShellResult extracted =
      Shell("rm -rf " + ShellQuote(seven) + " " + ShellQuote(tar) +
            " && mkdir " + ShellQuote(tar) + " && 7z x -p" + pass + " -o" +
            ShellQuote(seven) + " " + archive + " </dev/null 2>&1");
  ASSERT_EQ(extracted.exit_code, 0) << extracted.output;
  ShellResult untarred =
      Shell("bsdtar -x --passphrase " + pass + " -C " + ShellQuote(tar) +
            " -f " + archive + " </dev/null 2>&1");
  ASSERT_EQ(untarred.exit_code, 0) << untarred.output;
  for (const std::string& file : files) {
    const std::string name = file.substr(file.find_last_of('/') + 1);
    const std::string original = board.Read(file);
    EXPECT_TRUE(board.Read("../scratch/7z/" + name) == original) << name;
    EXPECT_TRUE(board.Read("../scratch/bsdtar/" + name) == original) << name;
  }
}

void ExpectBothReadersRefuse(Board& board, const std::string& password) {
  const std::string archive = ShellQuote(board.Path(kArchive));
  EXPECT_NE(Shell("7z t -p" + ShellQuote(password) + " " + archive +
                  " </dev/null 2>&1")
                .exit_code,
            0);
  const std::string out = board.scratch() + "/wrong";
  EXPECT_NE(
      Shell("mkdir -p " + ShellQuote(out) + " && bsdtar -x --passphrase " +
            ShellQuote(password) + " -C " + ShellQuote(out) + " -f " + archive +
            " </dev/null 2>&1")
          .exit_code,
      0);
}

// Every entry of the archive as AE-2 has it: encrypted, method 99.
void ExpectEveryEntryAes(Board& board) {
  ShellResult listed =
      Shell("7z l -slt -p" + ShellQuote(kSamplePassword) + " " +
            ShellQuote(board.Path(kArchive)) + " </dev/null 2>&1");
  ASSERT_EQ(listed.exit_code, 0) << listed.output;
  EXPECT_NE(listed.output.find("Method = AES-256 Deflate"), std::string::npos)
      << listed.output;
  EXPECT_EQ(listed.output.find("ZipCrypto"), std::string::npos)
      << listed.output;
}

std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The local record (header, name, extra field, data) of the named entry.
std::string LocalRecord(const std::string& archive, const std::string& name) {
  using namespace velkorin::archivers;
  const std::string tail =
      archive.substr(archive.size() - std::min(archive.size(), kLongestTail));
  auto end = ParseEndOfDirectory(AsBytes(tail), archive.size());
  if (!end.value) return "no end record: " + end.problem;
  const std::string directory =
      archive.substr(end.value->directory_offset, end.value->directory_size);
  auto entries = ParseCentralDirectory(AsBytes(directory), *end.value);
  if (!entries.value) return "no directory: " + entries.problem;
  for (const ArchivedEntry& entry : *entries.value) {
    if (entry.name != name) continue;
    const std::uint64_t at = entry.local_header_offset;
    const std::uint64_t extra =
        GetU16(AsBytes(archive), at + LocalHeaderField::kExtraLength);
    return archive.substr(
        at, kLocalHeaderSize + name.size() + extra + entry.compressed_size);
  }
  return "no entry " + name;
}

const std::vector<std::string> kSystemFiles = {
    "RA/CONFIG.RA",   "RA/FILES.RA",   "RA/FGROUPS.RA",
    "RA/MESSAGES.RA", "RA/MGROUPS.RA", "RA/LANGUAGE.RA"};

TEST(VelkorinAesTest, ABoardOfSmallFilesReadsBackInBothReaders) {
  VELKORIN_REQUIRE_PROGRAM("7z");
  VELKORIN_REQUIRE_PROGRAM("bsdtar");
  Board board;
  RunResult run = board.Run("velkorin", WithAes());
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error, "");
  ExpectEveryEntryAes(board);
  std::vector<std::string> files = kSystemFiles;
  files.push_back("RA/MSGS/MSGTXT.BBS");
  files.push_back("RA/USERS.BBS");
  ExpectBothReadersExtract(board, files);
  ExpectBothReadersRefuse(board, "Nightly2");
}

// 50 MB of records: deflated in pieces on every core, the keystream running
// far past its first block, read back in stretches.
TEST(VelkorinAesTest, ALargeFileInPiecesReadsBackInBothReaders) {
  VELKORIN_REQUIRE_PROGRAM("7z");
  VELKORIN_REQUIRE_PROGRAM("bsdtar");
  Board board;
  SetConfig(board, [](Configuration& config) {
    config.UserBasePath = config.FileBasePath = "OFF";
  });
  std::string records = Noise(50'000'000, 88172645u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i % 256 >= 40) records[i] = records[i % 256];
  }
  board.Write("RA/MSGS/MSGTXT.BBS", records);
  RunResult run = board.Run("velkorin", WithAes());
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  ExpectBothReadersExtract(board, {"RA/MSGS/MSGTXT.BBS", "RA/CONFIG.RA"});
  ExpectBothReadersRefuse(board, "nightly1");
}

// An update of the day's archive: what it adds in AES form, what it keeps
// as it was, of either kind, the local records unchanged; a run without the
// setting on an archive that holds AES entries says so.
TEST(VelkorinAesTest, AnUpdateKeepsCarriedEntriesOfEitherKind) {
  VELKORIN_REQUIRE_PROGRAM("7z");
  VELKORIN_REQUIRE_PROGRAM("bsdtar");
  Board board;
  const Configuration sample = board.Config();
  // The message base with PKZIP 2.0's encryption; then the user base in
  // AES, the message base carried; then the message base again without the
  // setting, the user base's AES entries carried.
  SetConfig(board, [](Configuration& config) {
    config.UserBasePath = config.FileBasePath = "OFF";
  });
  ASSERT_EQ(board.Run("velkorin").exit_code, 0);
  const std::string traditional = board.Read(kArchive);
  SetConfig(board, [&](Configuration& config) {
    config.MessageBasePath = "OFF";
    config.UserBasePath = sample.UserBasePath;
  });
  board.Write("RA/CONFIG.RA", Noise(30000, 5u) + "changed tonight");
  RunResult aes = board.Run("velkorin", WithAes());
  ASSERT_EQ(aes.exit_code, 0) << aes.standard_error;
  EXPECT_EQ(aes.standard_error, "");
  std::vector<std::string> files = kSystemFiles;
  for (const char* file : {"RA/MSGS/MSGTXT.BBS", "RA/MSGS/MSGHDR.BBS",
                           "RA/USERS.BBS", "RA/USERSIDX.BBS"}) {
    files.push_back(file);
  }
  ExpectBothReadersExtract(board, files);
  ShellResult listed =
      Shell("7z l -slt -p" + ShellQuote(kSamplePassword) + " " +
            ShellQuote(board.Path(kArchive)) + " </dev/null 2>&1");
  EXPECT_NE(listed.output.find("AES-256 Deflate"), std::string::npos);
  EXPECT_NE(listed.output.find("ZipCrypto Deflate"), std::string::npos);
  const std::string with_aes = board.Read(kArchive);
  EXPECT_TRUE(LocalRecord(with_aes, "MSGTXT.BBS") ==
              LocalRecord(traditional, "MSGTXT.BBS"));

  SetConfig(board, [&](Configuration& config) {
    config.MessageBasePath = sample.MessageBasePath;
    config.UserBasePath = "OFF";
  });
  board.Write("RA/MSGS/MSGHDR.BBS", "one more message");
  RunResult plain = board.Run("velkorin");
  ASSERT_EQ(plain.exit_code, 0) << plain.standard_error;
  EXPECT_NE(plain.standard_error.find("holds entries encrypted with AES-256"),
            std::string::npos)
      << plain.standard_error;
  EXPECT_EQ(std::count(plain.standard_error.begin(), plain.standard_error.end(),
                       '\n'),
            1)
      << plain.standard_error;
  const std::string plain_after = board.Read(kArchive);
  EXPECT_TRUE(LocalRecord(plain_after, "USERS.BBS") ==
              LocalRecord(with_aes, "USERS.BBS"));
  ExpectBothReadersExtract(board, files);
}

// Where the setting cannot hold, the night stops before the virus check
// with 5 and a line saying why, and --check says the same.
struct Refusal {
  const char* name;
  const char* value;
  const char* password;  // null: the sample's
  const char* format;
  const char* why;
};

const Refusal kRefusals[] = {
    {"UnknownValue", "aes128", nullptr, "ZIP", "not a setting"},
    {"PasswordOff", "aes256", "OFF", "ZIP", "is OFF"},
    {"PasswordOutsideAscii", "aes256", "Nacht\x84", "ZIP", "ASCII"},
    {"ArjFormat", "aes256", nullptr, "ARJ", "ARJ has no AES"},
};

class VelkorinAesRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(VelkorinAesRefusalTest, StopsWith5BeforeTheVirusCheck) {
  const Refusal& r = GetParam();
  Board board({"--format", r.format});
  if (r.password != nullptr) {
    SetConfig(board, [&](Configuration& config) {
      config.PacketPassword = Board::Scrambled(r.password);
    });
  }
  RunOptions options;
  options.environment = {{"VELKORIN_ENCRYPTION", r.value}};
  RunResult run = board.Run("velkorin", options);
  EXPECT_EQ(run.exit_code, 5);
  EXPECT_NE(run.standard_error.find(r.why), std::string::npos)
      << run.standard_error;
  EXPECT_NE(run.standard_error.find("VELKORIN_ENCRYPTION"), std::string::npos)
      << run.standard_error;
  EXPECT_FALSE(board.Exists(kArchive));
  EXPECT_NE(run.Row(1).find("Error # 5 "), std::string::npos) << run.Row(1);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(run.Row(row).find("Virus"), std::string::npos) << run.Row(row);
  }
  for (const std::string& line : board.LogLines()) {
    EXPECT_EQ(line.find("Virus"), std::string::npos) << line;
  }
  options.arguments = {"--check"};
  RunResult check = board.Run("velkorin", options);
  EXPECT_EQ(check.exit_code, 5) << check.standard_output;
  EXPECT_NE(check.standard_output.find(r.why), std::string::npos)
      << check.standard_output;
}

INSTANTIATE_TEST_SUITE_P(Refused, VelkorinAesRefusalTest,
                         ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                           return std::string(info.param.name);
                         });

// The clean-up ignores the setting, whatever its value.
TEST(VelkorinAesTest, TheCleanUpIgnoresTheSetting) {
  Board board;
  RunOptions options;
  options.environment = {{"VELKORIN_ENCRYPTION", "rot13"}};
  options.arguments = {"CLEAN"};
  RunResult run = board.Run("velkorin", options);
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
}

}  // namespace
}  // namespace velkorin::e2e
