// The day's archive is outside input. Each archive of the hostile table is
// refused as damaged, left as it was, and refused holding no more memory
// at once than the file's size and 4 KiB; the few that are taken give a
// new archive that unzip reads.
#include <gtest/gtest.h>

#include "platform/archivers/zip/zip_writer.h"
#include "platform/host/host_files.h"
#include "tests/platform/archivers/allocation_probe.h"
#include "tests/platform/archivers/archive_test_support.h"
#include "tests/support/hostile_archives.h"

namespace velkorin::testing {
void PrintTo(const HostileArchive& archive, std::ostream* out) {
  *out << archive.name;
}
}  // namespace velkorin::testing

namespace velkorin::archivers {
namespace {

using namespace velkorin::archivers::testing;
using velkorin::testing::HostileArchive;
using velkorin::testing::HostileArchives;
using velkorin::testing::ManyEntryArchives;

class HostileArchiveTest : public ::testing::TestWithParam<HostileArchive> {};

TEST_P(HostileArchiveTest, RefusedWithinItsSizeOrReadable) {
  const HostileArchive& hostile = GetParam();
  TemporaryDirectory dir;
  const std::string archive = dir / "03-07-RA.BAK";
  WriteBytes(archive, hostile.bytes);
  WriteBytes(dir / "NEW.TXT", MakeText(5000, 3));
  ZipOptions options;
  options.threads = 1;
  dos::PosixHostFiles host;
  AllocationProbe probe;
  try {
    UpdateZipArchive(host, archive, {{dir / "NEW.TXT", "NEW.TXT"}}, options,
                     nullptr);
    probe.Stop();
    EXPECT_FALSE(hostile.refused) << "taken";
    ShellResult unzip = Shell("unzip -tq " + Quoted(archive));
    EXPECT_EQ(unzip.exit_code, 0) << unzip.output;
  } catch (const ZipFailure& failure) {
    probe.Stop();
    EXPECT_TRUE(hostile.refused) << failure.message();
    EXPECT_EQ(failure.exit_code(), kZipDamagedArchive) << failure.message();
    EXPECT_LE(probe.peak(), hostile.bytes.size() + 4096);
    EXPECT_EQ(ReadBytes(archive), hostile.bytes);
  }
  EXPECT_EQ(Listing(dir.path()), "03-07-RA.BAK\nNEW.TXT\n");
}

std::string CaseName(const ::testing::TestParamInfo<HostileArchive>& info) {
  std::string name;
  for (const char c : std::string(info.param.name)) {
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileArchiveTest,
                         ::testing::ValuesIn(HostileArchives()), CaseName);
// Enough entries that what each costs beyond its bytes would show.
INSTANTIATE_TEST_SUITE_P(ManyEntries, HostileArchiveTest,
                         ::testing::ValuesIn(ManyEntryArchives(20'000, 20'000)),
                         CaseName);

}  // namespace
}  // namespace velkorin::archivers
