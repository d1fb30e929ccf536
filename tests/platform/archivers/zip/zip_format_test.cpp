/*
 * Checks the ZIP header builders against the parsers, and the archive update that rests on both.
 * DOS times are compared with hand-packed fields, updates run on real files in a temporary
 * directory, and the ZIP64 cases parse a directory built in memory, so that no file of several GiB
 * is needed. Sound is the yardstick for updated archives: it goes from the tail to the end record
 * and from there to the central directory, but reads neither local headers nor entry data.
 */
#include "platform/archivers/zip/zip_format.h"
#include "platform/archivers/zip/zip_parse.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

#include "platform/archivers/zip/zip_writer.h"
#include "platform/host/host_files.h"
#include "tests/platform/archivers/archive_test_support.h"

namespace velkorin::archivers {
namespace {

dos::PosixHostFiles host_files;

using namespace velkorin::archivers::testing;

std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// True when our own reader takes the archive as sound.
bool Sound(const std::string& archive) {
  // The end record is looked for in the last kLongestTail bytes; the min keeps the subtraction
  // from wrapping when the archive is shorter than that.
  const std::string tail =
      archive.substr(archive.size() - std::min(archive.size(), kLongestTail));
  auto end = ParseEndOfDirectory(AsBytes(tail), archive.size());
  if (!end.value) return false;
  // substr throws if the offset lies past the archive's end, so a parser that let such an offset
  // through would fail the test with an exception, not a plain false.
  const std::string directory =
      archive.substr(end.value->directory_offset, end.value->directory_size);
  return ParseCentralDirectory(AsBytes(directory), *end.value)
      .value.has_value();
}

std::time_t Local(int year, int month, int day, int hour, int minute,
                  int second) {
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_sec = second;
  // Lets mktime work out whether daylight saving applies. The result is in the host's own zone, so
  // the expected fields hold in whatever zone the test runs.
  when.tm_isdst = -1;
  return std::mktime(&when);
}

// Dates outside what DOS can hold are clamped, never wrapped (1975 must not
// come back as 2103).
TEST(DosDateTime, DatesOutsideTheDosRangeAreClamped) {
  // A DOS date packs year - 1980, month and day, a time packs hour, minute and seconds / 2. So
  // 2024-03-07 02:00:03 gives 44, 3, 7 and 2, 0, 1, the odd second being lost. The year has seven
  // bits: 1975 would be -5, which wraps to 123, that is 2103.
  struct Case {
    std::time_t when;
    std::uint16_t date, time;
  } cases[] = {
      {Local(1975, 6, 1, 12, 0, 0), (0 << 9) | (1 << 5) | 1, 0},
      {Local(1979, 12, 31, 23, 59, 59), (0 << 9) | (1 << 5) | 1, 0},
      {Local(1980, 1, 1, 0, 0, 0), (0 << 9) | (1 << 5) | 1, 0},
      {Local(2024, 3, 7, 2, 0, 3), (44 << 9) | (3 << 5) | 7, (2 << 11) | 1},
      {Local(2107, 12, 31, 23, 59, 58), (127 << 9) | (12 << 5) | 31,
       (23 << 11) | (59 << 5) | 29},
      {Local(2108, 1, 1, 0, 0, 0), (127 << 9) | (12 << 5) | 31,
       (23 << 11) | (59 << 5) | 29},
      {Local(2110, 3, 4, 12, 0, 0), (127 << 9) | (12 << 5) | 31,
       (23 << 11) | (59 << 5) | 29},
      // So far off that the host cannot break the time down.
      {std::numeric_limits<std::time_t>::min(), (0 << 9) | (1 << 5) | 1, 0},
      {std::numeric_limits<std::time_t>::max(), (127 << 9) | (12 << 5) | 31,
       (23 << 11) | (59 << 5) | 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    DosDateTime dos = ToDosDateTime(c.when);
    EXPECT_EQ(dos.date, c.date);
    EXPECT_EQ(dos.time, c.time);
  }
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
  UpdateZipArchive(host_files, archive,
                   {{dir / "ONE.TXT", "ONE.TXT"}, {dir / "TWO.TXT", "TWO.TXT"}},
                   options, nullptr);
  const std::string good = ReadBytes(archive);
  ASSERT_TRUE(Sound(good));
  int refused = 0;
  for (std::size_t at = 0; at < good.size(); ++at) {
    // Two ways to spoil each byte: 0xFF overwrites it, while 0x100, which no byte can hold, stands
    // for flipping its lowest bit. Where the byte is 0xFF already the first changes nothing and is
    // skipped.
    for (const int change : {0xFF, 0x100}) {
      std::string spoiled = good;
      spoiled[at] =
          static_cast<char>(change == 0x100 ? spoiled[at] ^ 0x01 : change);
      if (spoiled == good) continue;
      // Written anew each round, since an update that succeeded has replaced the file.
      WriteBytes(archive, spoiled);
      try {
        UpdateZipArchive(host_files, archive, {{dir / "NEW.TXT", "NEW.TXT"}},
                         options, nullptr);
        EXPECT_TRUE(Sound(ReadBytes(archive))) << at;
      } catch (const ZipFailure& failure) {
        // Only ZipFailure is caught; any other exception leaves the loop and fails the test.
        ASSERT_EQ(failure.exit_code(), kZipDamagedArchive) << at;
        ASSERT_EQ(ReadBytes(archive), spoiled) << at;
        ++refused;
      }
    }
  }
  // Without a single refusal the checks in the catch block would have proved nothing.
  EXPECT_GT(refused, 0);
  EXPECT_EQ(Listing(dir.path()), "A.ZIP\nNEW.TXT\nONE.TXT\nTWO.TXT\n");
}

TEST(ZipDirectoryReader, EmptyArchiveTakesNewEntries) {
  TemporaryDirectory dir;
  const std::string archive = dir / "EMPTY.ZIP";
  // No entries, no directory and no comment: the end record is the whole file.
  const auto end = EndOfDirectory(0, 0, 0, {});
  WriteBytes(archive, std::string(end.begin(), end.end()));
  WriteBytes(dir / "ONE.TXT", "one");
  UpdateZipArchive(host_files, archive, {{dir / "ONE.TXT", "ONE.TXT"}}, {},
                   nullptr);
  EXPECT_EQ(Shell("unzip -p " + archive + " ONE.TXT").output, "one");
}

// Sizes and offsets past 4 GiB go in the ZIP64 extra field and come back
// from it; below, the headers carry no extra field and need version 2.0.
TEST(ZipFormat, SizesAndOffsetsPastTheClassicLimitsRoundTrip) {
  struct Case {
    std::uint64_t size, compressed_size, offset;
    bool zip64;
  };
  const Case cases[] = {
      {1000, 600, 70, false},
      {kLargestSize - 1, kLargestSize - 1, kLargestSize - 1, false},
      {std::uint64_t{5} << 30, (std::uint64_t{5} << 30) + 100, 0, true},
      {10, 8, std::uint64_t{6} << 30, false},
      {100, 80, 0, true},  // sizes put in ZIP64 ahead of deflating
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EntryHeader header;
    header.name = "MSGTXT.BBS";
    header.size = c.size;
    header.compressed_size = c.compressed_size;
    header.local_header_offset = c.offset;
    header.zip64 = c.zip64;
    const auto central = CentralHeader(header);
    // The comparisons are strict, so a value equal to kLargestSize already needs ZIP64.
    const bool classic = c.size < kLargestSize &&
                         c.compressed_size < kLargestSize &&
                         c.offset < kLargestSize && !c.zip64;
    // Offset 6 of a central header is the version needed, 20 for 2.0 and 45 for ZIP64's 4.5;
    // offset 30 is the length of the extra field.
    EXPECT_EQ(GetU16(central, 6), classic ? 20 : 45);
    EXPECT_EQ(GetU16(central, 30) == 0, classic);
    // A local header has no field for its own offset, so the 6 GiB offset case gives the central
    // header an extra field and leaves this one without.
    EXPECT_EQ(
        GetU16(LocalHeader(header), 28) == 0,
        !c.zip64 && c.size < kLargestSize && c.compressed_size < kLargestSize);

    EndOfDirectoryRecord end;
    end.entries = 1;
    // Room for the entry's local header before the directory.
    const std::uint64_t local_header = kLocalHeaderSize + header.name.size();
    // The name has 10 characters, so the first case puts the directory at 70 + 30 + 10 = 110. The
    // 600 bytes of data are not counted in, so the parser must ask room for the local header
    // alone.
    end.directory_offset = c.offset + local_header;
    end.directory_size = central.size();
    auto parsed = ParseCentralDirectory(central, end);
    ASSERT_TRUE(parsed.value) << parsed.problem;
    const ArchivedEntry& entry = (*parsed.value)[0];
    EXPECT_EQ(entry.size, c.size);
    EXPECT_EQ(entry.compressed_size, c.compressed_size);
    EXPECT_EQ(entry.local_header_offset, c.offset);

    // Moved past 4 GiB and back below.
    for (const std::uint64_t moved :
         {std::uint64_t{9} << 30, std::uint64_t{12345}}) {
      // Both moves start from the entry as first parsed, not from each other, so `central` and
      // `parsed` have to outlive this loop. An offset of 70 must gain a ZIP64 field at 9 GiB, and
      // one of 6 GiB must come back right at 12345.
      const auto relocated = RelocatedCentralHeader(entry, moved);
      end.directory_offset = moved + local_header;
      // Taken from the new header, because its extra field can grow or shrink with the offset.
      end.directory_size = relocated.size();
      auto again = ParseCentralDirectory(relocated, end);
      ASSERT_TRUE(again.value) << again.problem;
      EXPECT_EQ((*again.value)[0].local_header_offset, moved);
      EXPECT_EQ((*again.value)[0].size, c.size);
      EXPECT_EQ((*again.value)[0].compressed_size, c.compressed_size);
    }
  }
}

}  // namespace
}  // namespace velkorin::archivers
