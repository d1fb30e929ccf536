// What PKUNZIP 2.04g is given, end to end: a nightly run on a board whose
// files make libdeflate write dynamic blocks of a single distance code of
// length 0 (short texts, 3-byte index records, the bytes of a binary, whole
// and in pieces). Every entry of the day's archive is decrypted and taken
// apart block by block by the tests' own inflater: every dynamic block
// gives at least two distance codes a length, every entry gives back its
// file, and the archive is still smaller than zip -9's of the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/archivers/encryption/traditional_encryption.h"
#include "tests/e2e/board_fixture.h"
#include "tests/support/deflate_block_reader.h"
#include "tests/support/deflate_inputs.h"

namespace velkorin::e2e {
namespace {

namespace fsys = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string kArchive = "BACKUP/03-07-RA.BAK";

std::string Repeated(const std::string& unit, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += unit;
  return all;
}

using testing::DeBruijnPairs;
using testing::IndexRecords;
using testing::kShortTexts;

// The sample board's files that get what libdeflate falls short on: short
// system files and a small message index, deflated whole; a binary's bytes
// and the records of a large index, in pieces.
std::map<std::string, std::string> ShortFallers() {
  return {
      {"RA/EVENTS.RA", kShortTexts[0]},
      {"RA/MODEM.RA", kShortTexts[1]},
      {"RA/LIMITS.RA", kShortTexts[2]},
      {"RA/LANGUAGE.RA", kShortTexts[3]},
      {"RA/MSGS/MSGIDX.BBS", IndexRecords(400)},
      {"RA/MSGS/NETMAIL.BBS", DeBruijnPairs()},
      {"RA/MSGS/MSGTXT.BBS", Repeated(DeBruijnPairs(), 40)},
      {"RA/MSGS/MSGTOIDX.BBS", IndexRecords(1'000'000)},
  };
}

std::uint32_t Le(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = value << 8 | static_cast<std::uint8_t>(bytes.at(at + i));
  }
  return value;
}

struct Entry {
  std::string name;
  int method = 0;
  bool encrypted = false;
  std::string data;  // as stored: the encryption header, then the deflate
};

// The entries of a ZIP archive without a comment or ZIP64 records, found
// through its central directory.
std::vector<Entry> Entries(const std::string& archive) {
  const std::size_t end = archive.size() - 22;
  EXPECT_EQ(Le(archive, end, 4), 0x06054b50u);
  const std::uint32_t count = Le(archive, end + 10, 2);
  std::size_t at = Le(archive, end + 16, 4);
  std::vector<Entry> entries;
  for (std::uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(Le(archive, at, 4), 0x02014b50u);
    Entry entry;
    entry.encrypted = (Le(archive, at + 8, 2) & 1) != 0;
    entry.method = static_cast<int>(Le(archive, at + 10, 2));
    const std::size_t compressed = Le(archive, at + 20, 4);
    const std::size_t name_size = Le(archive, at + 28, 2);
    entry.name = archive.substr(at + 46, name_size);
    const std::size_t local = Le(archive, at + 42, 4);
    const std::size_t data =
        local + 30 + Le(archive, local + 26, 2) + Le(archive, local + 28, 2);
    entry.data = archive.substr(data, compressed);
    entries.push_back(entry);
    at += 46 + name_size + Le(archive, at + 30, 2) + Le(archive, at + 32, 2);
  }
  return entries;
}

// Where on the board each entry's file lies, by its name.
std::map<std::string, std::string> BoardFiles(const Board& board) {
  std::map<std::string, std::string> files;
  for (const auto& file : fsys::recursive_directory_iterator(board.root())) {
    if (file.is_regular_file()) {
      files[file.path().filename().string()] = file.path().string();
    }
  }
  return files;
}

TEST(VelkorinDeflateBlocksTest, EveryDynamicBlockGivesTwoDistanceCodes) {
  Board board;
  for (const auto& [path, bytes] : ShortFallers()) board.Write(path, bytes);
  const RunResult run = board.Run("velkorin");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;

  const std::map<std::string, std::string> files = BoardFiles(board);
  const std::vector<Entry> entries = Entries(board.Read(kArchive));
  EXPECT_EQ(entries.size(), 29u);
  int dynamic_blocks = 0;
  std::vector<std::string> sources;
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.name);
    ASSERT_EQ(entry.method, 8);
    ASSERT_TRUE(entry.encrypted);
    ASSERT_TRUE(files.contains(entry.name));
    sources.push_back(files.at(entry.name));
    Bytes data(entry.data.begin(), entry.data.end());
    archivers::TraditionalEncryption(kSamplePassword).Decrypt(data);
    const std::span<const std::uint8_t> deflated(data);
    testing::BlockReader reader(
        deflated.subspan(archivers::kEncryptionHeaderSize));
    const Bytes inflated = reader.Inflate();
    EXPECT_TRUE(
        std::string(inflated.begin(), inflated.end()) ==
        board.Read(
            fsys::relative(files.at(entry.name), board.root()).string()));
    for (int codes : reader.dynamic_distance_codes) EXPECT_GE(codes, 2);
    dynamic_blocks += static_cast<int>(reader.dynamic_distance_codes.size());
  }
  // The binary's bytes alone, in 64 KiB blocks, give some hundred.
  EXPECT_GT(dynamic_blocks, 100);

  std::string command = "zip -q -9 -X -j -P " + std::string(kSamplePassword) +
                        " " + ShellQuote(board.scratch() + "/zip9.zip");
  for (const std::string& source : sources) command += " " + ShellQuote(source);
  const ShellResult zip = Shell(command + " 2>&1");
  ASSERT_EQ(zip.exit_code, 0) << zip.output;
  EXPECT_LT(fsys::file_size(board.Path(kArchive)),
            fsys::file_size(board.scratch() + "/zip9.zip"));
}

}  // namespace
}  // namespace velkorin::e2e
