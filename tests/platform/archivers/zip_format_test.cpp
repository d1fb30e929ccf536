/*
 * Runs UpdateZipArchive on real files in a temporary directory, once on an archive damaged one
 * byte at a time and once on an archive with no entries. Sound parses the tail for the end record,
 * then uses the offset and size found there to cut out and parse the central directory. The damage
 * test accepts two outcomes for a change: a sound archive, or a ZipFailure with the file's bytes
 * untouched. The other test reads the new entry back with unzip.
 */
#include "platform/archivers/zip_format.h"

#include <gtest/gtest.h>

#include "platform/archivers/zip_writer.h"
#include "tests/platform/archivers/archive_test_support.h"

namespace velkorin::archivers {
namespace {

using namespace velkorin::archivers::testing;

// The span only borrows the bytes, so the string must stay alive and unchanged while it is in use.
std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// True when our own reader takes the archive as sound.
bool Sound(const std::string& archive) {
  const std::string tail =
      archive.substr(archive.size() - std::min(archive.size(), kLongestTail));
  auto end = ParseEndOfDirectory(AsBytes(tail), archive.size());
  if (!end.value) return false;
  const std::string directory =
      archive.substr(end.value->directory_offset, end.value->directory_size);
  return ParseCentralDirectory(AsBytes(directory), *end.value)
      .value.has_value();
}

// Every byte of a small archive spoiled in turn: an update either refuses it
// as damaged, leaving it as it was, or writes a sound archive.
TEST(ZipDirectoryReader, AnySpoiledByteIsRefusedOrSurvived) {
  TemporaryDirectory dir;
  const std::string archive = dir / "A.ZIP";
  WriteBytes(dir / "ONE.TXT", MakeText(300, 1));
  WriteBytes(dir / "TWO.TXT", "two");
  WriteBytes(dir / "NEW.TXT", "new");
  ZipOptions options;
  options.password = "pw";
  UpdateZipArchive(archive,
                   {{dir / "ONE.TXT", "ONE.TXT"}, {dir / "TWO.TXT", "TWO.TXT"}},
                   options, nullptr);
  const std::string good = ReadBytes(archive);
  ASSERT_TRUE(Sound(good));
  int refused = 0;
  for (std::size_t at = 0; at < good.size(); ++at) {
    // 0xFF overwrites the byte, while 0x100, which no byte can hold, selects flipping its lowest
    // bit: 0x41 is tried as 0xFF and then as 0x40.
    for (const int change : {0xFF, 0x100}) {
      std::string spoiled = good;
      spoiled[at] =
          static_cast<char>(change == 0x100 ? spoiled[at] ^ 0x01 : change);
      // A byte that already is 0xFF gives no damage to test.
      if (spoiled == good) continue;
      WriteBytes(archive, spoiled);
      try {
        UpdateZipArchive(archive, {{dir / "NEW.TXT", "NEW.TXT"}}, options,
                         nullptr);
        EXPECT_TRUE(Sound(ReadBytes(archive))) << at;
      } catch (const ZipFailure& failure) {
        ASSERT_EQ(failure.exit_code(), kZipDamagedArchive) << at;
        ASSERT_EQ(ReadBytes(archive), spoiled) << at;
        ++refused;
      }
    }
  }
  EXPECT_GT(refused, 0);
  // The exact listing also shows that no refused or finished update left a working file behind.
  EXPECT_EQ(Listing(dir.path()), "A.ZIP\nNEW.TXT\nONE.TXT\nTWO.TXT\n");
}

TEST(ZipDirectoryReader, EmptyArchiveTakesNewEntries) {
  TemporaryDirectory dir;
  const std::string archive = dir / "EMPTY.ZIP";
  const auto end = EndOfDirectory(0, 0, 0, {});
  WriteBytes(archive, std::string(end.begin(), end.end()));
  WriteBytes(dir / "ONE.TXT", "one");
  UpdateZipArchive(archive, {{dir / "ONE.TXT", "ONE.TXT"}}, {}, nullptr);
  EXPECT_EQ(Shell("unzip -p " + archive + " ONE.TXT").output, "one");
}

}  // namespace
}  // namespace velkorin::archivers
