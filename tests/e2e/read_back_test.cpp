// An archive that does not read back is never called backed up: one byte
// spoiled on its way to the new archive (in a deflated piece, in a header, in
// the central directory; in the data of an ARJ archive), for a run that
// creates the day's archive and for one that updates it; in what an update
// copies from the old archive as it was. Each run fails with
// 57, logs no Backed Up line, and leaves the day's archive exactly as it was
// before.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/archivers/encryption/traditional_encryption.h"
#include "platform/archivers/zip/zip_format.h"
#include "platform/archivers/zip/zip_parse.h"
#include "tests/e2e/board_fixture.h"

namespace velkorin::e2e {
namespace {

namespace fsys = std::filesystem;
using namespace velkorin::archivers;

const std::string kArchive = "BACKUP/03-07-RA.BAK";

std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Where things lie in an archive of the system stage alone, which is also
// where they lie in the new archive of a run of that stage, whether it
// creates the archive or replaces every entry of it.
struct Layout {
  std::uint64_t first_data = 0;         // the first entry's data
  std::uint64_t first_data_length = 0;  // its compressed size
  std::uint64_t directory = 0;          // the central directory
};

struct Directory {
  EndOfDirectoryRecord end;
  std::vector<ArchivedEntry> entries;
};

Directory DirectoryOf(const std::string& archive) {
  const std::string tail =
      archive.substr(archive.size() - std::min(archive.size(), kLongestTail));
  auto end = ParseEndOfDirectory(AsBytes(tail), archive.size());
  EXPECT_TRUE(end.value) << end.problem;
  if (!end.value) return {};
  const std::string directory =
      archive.substr(end.value->directory_offset, end.value->directory_size);
  auto entries = ParseCentralDirectory(AsBytes(directory), *end.value);
  EXPECT_TRUE(entries.value && !entries.value->empty()) << entries.problem;
  if (!entries.value || entries.value->empty()) return {};
  // The entries' names and places (their central headers are views of the
  // bytes read here, and go with them).
  Directory found{*end.value, {}};
  for (ArchivedEntry entry : *entries.value) {
    entry.central_header = {};
    found.entries.push_back(std::move(entry));
  }
  return found;
}

Layout LayoutOf(const std::string& archive) {
  const Directory directory = DirectoryOf(archive);
  if (directory.entries.empty()) return {};
  const ArchivedEntry& first = directory.entries[0];
  EXPECT_EQ(first.local_header_offset, 0u);
  return {kLocalHeaderSize + first.name.size(), first.compressed_size,
          directory.end.directory_offset};
}

// The middle of the named entry's data.
std::uint64_t MiddleOfData(const std::string& archive,
                           const std::string& name) {
  for (const ArchivedEntry& entry : DirectoryOf(archive).entries) {
    if (entry.name == name) {
      return entry.local_header_offset + kLocalHeaderSize + name.size() +
             entry.compressed_size / 2;
    }
  }
  ADD_FAILURE() << name << " not in the archive";
  return 0;
}

// Where the byte is spoiled in the run's first new archive (the system
// stage's): the first entry's deflated data (in its middle, its first byte
// after the encryption header, or its last byte), its local header's CRC,
// or the first central header's CRC; a byte no field of the entry says: the
// real method in the AES extra field of its local header, the vendor's "AE"
// in that of its central header, the version needed in its central header;
// the last byte of the end record's comment (one the day's archive had); or,
// in a run of the system stage alone on a day's archive that holds the
// message base too, the data of MSGTXT.BBS as the stage copies it from the
// old archive. In an ARJ archive, a byte within
// CONFIG.RA's data: arj tests its temporary archive (ARJTEMP.$nn) before it
// takes the name.
enum class Where {
  kData,
  kDataStart,
  kDataEnd,
  kLocalHeader,
  kDirectory,
  kLocalAesMethod,
  kCentralAesVendor,
  kVersionNeeded,
  kComment,
  kCarried
};

struct SpoilCase {
  const char* name;
  bool archive_before;  // the day's archive exists before the run
  Where where;
  std::string format = "ZIP";
  // CONFIG.RA's size: a large one is deflated in pieces (on a machine of
  // two cores or more) and read back in stretches.
  std::size_t config_size = 20000;
  bool aes = false;  // VELKORIN_ENCRYPTION=aes256
};

const SpoilCase kSpoilCases[] = {
    {"DeflatedDataOfANewArchive", false, Where::kData},
    {"LocalHeaderOfANewArchive", false, Where::kLocalHeader},
    {"DirectoryOfANewArchive", false, Where::kDirectory},
    {"DeflatedDataOfAnUpdate", true, Where::kData},
    {"DeflatedPieceOfALargeEntry", true, Where::kData, "ZIP", 1'500'000},
    // In four pieces: its first stretch is read back while the rest is
    // deflated, its last once all of it is written.
    {"FirstStretchOfALargeEntry", true, Where::kDataStart, "ZIP", 3'500'000},
    {"LastStretchOfALargeEntry", true, Where::kDataEnd, "ZIP", 3'500'000},
    {"LocalHeaderOfAnUpdate", true, Where::kLocalHeader},
    {"DirectoryOfAnUpdate", true, Where::kDirectory},
    {"CopyOfACarriedEntry", true, Where::kCarried},
    {"AesDataOfAnUpdate", true, Where::kData, "ZIP", 20000, true},
    {"AesPieceOfALargeEntry", true, Where::kData, "ZIP", 1'500'000, true},
    {"AesFieldOfANewLocalHeader", false, Where::kLocalAesMethod, "ZIP", 20000,
     true},
    {"AesFieldOfACentralHeader", true, Where::kCentralAesVendor, "ZIP", 20000,
     true},
    {"VersionNeededInACentralHeader", false, Where::kVersionNeeded},
    {"CommentOfTheEndRecord", true, Where::kComment},
    {"ArjDataOfANewArchive", false, Where::kData, "ARJ"},
    {"ArjDataOfAnUpdate", true, Where::kData, "ARJ"},
};

// The entry the run names (the end records: none, but them).
std::string SpoiledEntry(const SpoilCase& c) {
  if (c.where == Where::kComment) return "its end records";
  return c.where == Where::kCarried ? "MSGTXT.BBS" : "CONFIG.RA";
}

// The archive with a comment in its end record (it has none).
std::string WithComment(std::string archive, const std::string& comment) {
  EXPECT_EQ(archive.substr(archive.size() - kEndOfDirectorySize, 4),
            kEndOfDirectoryBytes);
  archive[archive.size() - 2] = static_cast<char>(comment.size() & 0xFF);
  archive[archive.size() - 1] = static_cast<char>(comment.size() >> 8);
  return archive + comment;
}

std::uint64_t SpoiledOffset(const SpoilCase& c, const Layout& layout,
                            const std::string& reference,
                            const std::string& carried_layout) {
  // CONFIG.RA's headers: its name, then the AES extra field (id, length,
  // vendor version, "AE", strength, method).
  const std::uint64_t local_extra = kLocalHeaderSize + 9;
  const std::uint64_t central_extra = layout.directory + kCentralHeaderSize + 9;
  if (c.format != "ZIP") return 2000;
  switch (c.where) {
    case Where::kCarried:
      return MiddleOfData(carried_layout, SpoiledEntry(c));
    case Where::kData:
      return layout.first_data + layout.first_data_length / 2;
    case Where::kDataStart:
      return layout.first_data + kEncryptionHeaderSize;
    case Where::kDataEnd:
      return layout.first_data + layout.first_data_length - 1;
    case Where::kLocalHeader:
      return 14;
    case Where::kDirectory:
      return layout.directory + 16;
    case Where::kLocalAesMethod:
      return local_extra + 9;
    case Where::kCentralAesVendor:
      return central_extra + 6;
    case Where::kVersionNeeded:
      return layout.directory + CentralHeaderField::kVersionNeeded;
    case Where::kComment:
      return reference.size() - 1;
  }
  return 0;
}

void PrintTo(const SpoilCase& c, std::ostream* out) { *out << c.name; }

class ReadBackTest : public ::testing::TestWithParam<SpoilCase> {};

TEST_P(ReadBackTest, SpoiledByteFailsWith57AndKeepsTheArchive) {
  const SpoilCase& c = GetParam();
  const bool zip = c.format == "ZIP";
  Board board({"--format", c.format});
  Configuration config = board.Config();
  const bool carried = c.where == Where::kCarried;
  config.UserBasePath = config.FileBasePath = "OFF";
  if (!carried) config.MessageBasePath = "OFF";
  board.WriteConfig(config);
  // 20 KB that spans the first 20 KB of any archive that holds it first;
  // a large one of records that deflate well.
  std::string records = Noise(c.config_size, 2463534242u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (c.config_size > 20000 && i % 64 >= 8) records[i] = records[i % 64];
  }
  board.Write("RA/CONFIG.RA", records);
  RunOptions setting;
  if (c.aes) setting.environment = {{"VELKORIN_ENCRYPTION", "aes256"}};
  ASSERT_EQ(board.Run("velkorin", setting).exit_code, 0);
  if (c.where == Where::kComment) {
    board.Write(kArchive, WithComment(board.Read(kArchive), "Nightly"));
  }
  const std::string reference = board.Read(kArchive);
  const Layout layout = zip && !carried ? LayoutOf(reference) : Layout{};
  if (zip && !carried) {
    ASSERT_GT(layout.first_data_length, 2u);
  }
  // The run to spoil backs up the system files alone and carries the
  // message base's entries; where they lie in its new archive is where a
  // run that is not spoiled puts them.
  std::string carried_layout;
  if (carried) {
    config.MessageBasePath = "OFF";
    board.WriteConfig(config);
    ASSERT_EQ(board.Run("velkorin").exit_code, 0);
    carried_layout = board.Read(kArchive);
    board.Write(kArchive, reference);
  }
  if (!c.archive_before) board.Remove(kArchive);
  const std::string log_before = board.Read(kSampleLog);

  RunOptions options = setting;
  options.preload = VELKORIN_SPOIL_WRITES;
  options.environment.insert(
      options.environment.end(),
      {{"VELKORIN_SPOIL_PATH", zip ? "velkorin-tmp-" : "ARJTEMP"},
       {"VELKORIN_SPOIL_FILE", "1"},
       {"VELKORIN_SPOIL_AT",
        std::to_string(SpoiledOffset(c, layout, reference, carried_layout))}});
  RunResult run = board.Run("velkorin", options);

  EXPECT_EQ(run.exit_code, 57);
  // In words of its own, naming the entry, on one line.
  EXPECT_NE(run.standard_error.find("what was written does not read back"),
            std::string::npos)
      << run.standard_error;
  EXPECT_NE(run.standard_error.find(SpoiledEntry(c)), std::string::npos)
      << run.standard_error;
  EXPECT_EQ(
      std::count(run.standard_error.begin(), run.standard_error.end(), '\n'), 1)
      << run.standard_error;

  EXPECT_EQ(run.Row(1),
            "Unexpected Error! Error # 57                Please "
            "Report to");
  const std::string log_after = board.Read(kSampleLog);
  ASSERT_EQ(log_after.substr(0, log_before.size()), log_before);
  const std::string added = log_after.substr(log_before.size());
  EXPECT_NE(added.find("Abnormal Program Termination, Error Code:  57 "),
            std::string::npos)
      << added;
  EXPECT_EQ(added.find("Backed Up"), std::string::npos) << added;
  // The day's archive as it was; nothing else in the backup directory.
  if (c.archive_before) {
    EXPECT_TRUE(board.Read(kArchive) == reference);
  } else {
    EXPECT_FALSE(board.Exists(kArchive));
  }
  for (const auto& entry : fsys::directory_iterator(board.Path("BACKUP"))) {
    EXPECT_EQ(entry.path().filename().string(), "03-07-RA.BAK");
    const std::string path = ShellQuote(entry.path().string());
    const std::string password = ShellQuote(kSamplePassword);
    ShellResult test =
        Shell(c.aes ? "7z t -p" + password + " " + path + " </dev/null 2>&1"
              : zip ? "unzip -tq -P " + password + " " + path + " 2>&1"
                    : "arj t -g" + password + " " + path + " 2>&1");
    EXPECT_EQ(test.exit_code, 0) << test.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Spoiled, ReadBackTest,
                         ::testing::ValuesIn(kSpoilCases),
                         [](const ::testing::TestParamInfo<SpoilCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velkorin::e2e
