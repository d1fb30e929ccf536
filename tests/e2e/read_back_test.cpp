// An archive that does not read back is never called backed up: one byte
// spoiled on its way to the new archive (in a deflated piece, in a header, in
// the central directory; in the data of an ARJ archive), for a run that
// creates the day's archive and for one that updates it. Each run fails with
// 57, logs no Backed Up line, and leaves the day's archive exactly as it was
// before.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/archivers/zip_format.h"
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

Layout LayoutOf(const std::string& archive) {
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
  const ArchivedEntry& first = (*entries.value)[0];
  EXPECT_EQ(first.local_header_offset, 0u);
  return {kLocalHeaderSize + first.name.size(), first.compressed_size,
          end.value->directory_offset};
}

// Where the byte is spoiled in the run's first new archive (the system
// stage's): the first entry's deflated data, its local header's CRC, or the
// first central header's CRC. In an ARJ archive, a byte within CONFIG.RA's
// data: arj tests its temporary archive (ARJTEMP.$nn) before it takes the
// name.
enum class Where { kData, kLocalHeader, kDirectory };

struct SpoilCase {
  const char* name;
  bool archive_before;  // the day's archive exists before the run
  Where where;
  std::string format = "ZIP";
  // CONFIG.RA's size: a large one is deflated in pieces (on a machine of
  // two cores or more) and read back in stretches.
  std::size_t config_size = 20000;
};

const SpoilCase kSpoilCases[] = {
    {"DeflatedDataOfANewArchive", false, Where::kData},
    {"LocalHeaderOfANewArchive", false, Where::kLocalHeader},
    {"DirectoryOfANewArchive", false, Where::kDirectory},
    {"DeflatedDataOfAnUpdate", true, Where::kData},
    {"DeflatedPieceOfALargeEntry", true, Where::kData, "ZIP", 1'500'000},
    {"LocalHeaderOfAnUpdate", true, Where::kLocalHeader},
    {"DirectoryOfAnUpdate", true, Where::kDirectory},
    {"ArjDataOfANewArchive", false, Where::kData, "ARJ"},
    {"ArjDataOfAnUpdate", true, Where::kData, "ARJ"},
};

std::uint64_t SpoiledOffset(const SpoilCase& c, const Layout& layout) {
  if (c.format != "ZIP") return 2000;
  switch (c.where) {
    case Where::kData:
      return layout.first_data + layout.first_data_length / 2;
    case Where::kLocalHeader:
      return 14;
    case Where::kDirectory:
      return layout.directory + 16;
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
  config.UserBasePath = config.MessageBasePath = config.FileBasePath = "OFF";
  board.WriteConfig(config);
  // 20 KB that spans the first 20 KB of any archive that holds it first;
  // a large one of records that deflate well.
  std::string records = Noise(c.config_size, 2463534242u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (c.config_size > 20000 && i % 64 >= 8) records[i] = records[i % 64];
  }
  board.Write("RA/CONFIG.RA", records);
  ASSERT_EQ(board.Run("velkorin").exit_code, 0);
  const std::string reference = board.Read(kArchive);
  const Layout layout = zip ? LayoutOf(reference) : Layout{};
  if (zip) {
    ASSERT_GT(layout.first_data_length, 2u);
  }
  if (!c.archive_before) board.Remove(kArchive);
  const std::string log_before = board.Read(kSampleLog);

  RunOptions options;
  options.preload = VELKORIN_SPOIL_WRITES;
  options.environment = {
      {"VELKORIN_SPOIL_PATH", zip ? "velkorin-tmp-" : "ARJTEMP"},
      {"VELKORIN_SPOIL_FILE", "1"},
      {"VELKORIN_SPOIL_AT", std::to_string(SpoiledOffset(c, layout))}};
  RunResult run = board.Run("velkorin", options);

  EXPECT_EQ(run.exit_code, 57);
  // In words of its own, naming the entry, on one line.
  EXPECT_NE(run.standard_error.find("what was written does not read back"),
            std::string::npos)
      << run.standard_error;
  EXPECT_NE(run.standard_error.find("CONFIG.RA"), std::string::npos)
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
        Shell(zip ? "unzip -tq -P " + password + " " + path + " 2>&1"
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
