// Archives a clean-up cut short left held as TMPdd.DAT, given their names
// back on the real file layer in a temporary directory.
#include "backup/held_archives.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/backup/run_fixture.h"

namespace velkorin {
namespace {

namespace fsys = std::filesystem;

template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

const std::string kZip =
    Bytes("PK\x03\x04\x14\0\0\0 the rest of a ZIP archive");
const std::string kEmptyZip =
    Bytes("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0");
const std::string kArj = Bytes("\x60\xEA\x22\0 the rest of an ARJ archive");

// Runs with TZ as given, so that local time is not UTC; TZ is put back.
class LocalZone {
 public:
  explicit LocalZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~LocalZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

// "yyyy-mm-dd hh:mm" in local time.
std::time_t LocalTime(const std::string& text) {
  std::tm local{};
  local.tm_isdst = -1;
  if (strptime(text.c_str(), "%Y-%m-%d %H:%M", &local) == nullptr) {
    std::abort();
  }
  return std::mktime(&local);
}

struct HeldFile {
  std::string name;
  std::string bytes;
  std::string modified;  // "yyyy-mm-dd hh:mm", local time
};

struct RestoreCase {
  const char* name;
  std::vector<HeldFile> before;
  // Left: name -> the name of the file it was before.
  std::map<std::string, std::string> after;
  // Each held archive that keeps its held name, said on standard error:
  // its held name and the name that is taken.
  std::vector<std::pair<std::string, std::string>> kept = {};
};

void PrintTo(const RestoreCase& c, std::ostream* out) { *out << c.name; }

class HeldArchivesTest : public RunFixture,
                         public ::testing::WithParamInterface<RestoreCase> {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    context().Configuration.BackupPath = "C:\\BACKUP";
    context().Configuration.ArchiveFormat = "ZIP";
    context().services.notices = &notices_;
    fsys::create_directories(HostPath("BACKUP"));
  }

  void Place(const HeldFile& file) {
    WriteHost("BACKUP/" + file.name, file.bytes);
    const std::time_t when = LocalTime(file.modified);
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(
        utimensat(AT_FDCWD, HostPath("BACKUP/" + file.name).c_str(), times, 0),
        0);
  }

  // Name -> content of every file in the backup directory.
  std::map<std::string, std::string> Left() const {
    std::map<std::string, std::string> left;
    for (const auto& entry : fsys::directory_iterator(HostPath("BACKUP"))) {
      const std::string name = entry.path().filename().string();
      left[name] = ReadHost("BACKUP/" + name);
    }
    return left;
  }

  LocalZone zone_{"EST5"};
  std::string notices_;
};

TEST_P(HeldArchivesTest, EachGetsTheNameOfItsOwnMonth) {
  const RestoreCase& c = GetParam();
  std::map<std::string, std::string> bytes;
  for (const HeldFile& file : c.before) {
    Place(file);
    bytes[file.name] = file.bytes;
  }

  RestoreHeldArchives(context());

  std::map<std::string, std::string> expected;
  for (const auto& [name, origin] : c.after) expected[name] = bytes.at(origin);
  EXPECT_EQ(Left(), expected);
  std::string notices;
  for (const auto& [held, taken] : c.kept) {
    notices += "velkorin: C:\\BACKUP\\" + held + " holds the archive " + taken +
               ", which a clean-up cut short left; that name is taken, so it "
               "stays " +
               held + "\n";
  }
  EXPECT_EQ(notices_, notices);
}

// The run's clock says 7 March 2027 throughout: only the files' own times
// count.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeldArchivesTest,
    ::testing::Values(
        RestoreCase{"LastMonthsZip",
                    {{"TMP05.DAT", kZip, "2026-12-05 02:09"}},
                    {{"12-05-RA.BAK", "TMP05.DAT"}}},
        RestoreCase{"ThisMonthsArj",
                    {{"TMP07.DAT", kArj, "2027-03-07 02:00"}},
                    {{"03-07-RA.BAK", "TMP07.DAT"}}},
        RestoreCase{"EmptyZip",
                    {{"TMP01.DAT", kEmptyZip, "2027-02-01 02:00"}},
                    {{"02-01-RA.BAK", "TMP01.DAT"}}},
        // The month is that of local time: in UTC this is 1 December.
        RestoreCase{"MonthInLocalTime",
                    {{"TMP30.DAT", kZip, "2026-11-30 22:30"}},
                    {{"11-30-RA.BAK", "TMP30.DAT"}}},
        RestoreCase{"SeveralMonths",
                    {{"TMP28.DAT", kZip + "a", "2027-02-28 02:00"},
                     {"TMP01.DAT", kZip + "b", "2027-03-01 02:00"},
                     {"TMP31.DAT", kArj + "c", "2026-12-31 02:00"}},
                    {{"02-28-RA.BAK", "TMP28.DAT"},
                     {"03-01-RA.BAK", "TMP01.DAT"},
                     {"12-31-RA.BAK", "TMP31.DAT"}}},
        // Whatever bears the name of the archive it would get back is left
        // alone, and the held one too.
        RestoreCase{
            "NameTaken",
            {{"TMP05.DAT", kZip, "2026-12-05 02:09"},
             {"12-05-RA.BAK", kZip + "other", "2027-01-05 02:09"}},
            {{"TMP05.DAT", "TMP05.DAT"}, {"12-05-RA.BAK", "12-05-RA.BAK"}},
            {{"TMP05.DAT", "12-05-RA.BAK"}}},
        // Only an archive under a holding name is taken for a held one.
        RestoreCase{"NoArchives",
                    {{"TMP05.DAT", "the sysop's notes", "2026-12-05 02:09"},
                     {"TMP06.DAT", "", "2026-12-06 02:09"},
                     {"TMP07.DAT", "PK", "2026-12-07 02:09"},
                     {"TMPAB.DAT", kZip, "2026-12-07 02:09"},
                     {"TMP8.DAT", kZip, "2026-12-08 02:09"},
                     {"TMP09.BAK", kZip, "2026-12-09 02:09"}},
                    {{"TMP05.DAT", "TMP05.DAT"},
                     {"TMP06.DAT", "TMP06.DAT"},
                     {"TMP07.DAT", "TMP07.DAT"},
                     {"TMPAB.DAT", "TMPAB.DAT"},
                     {"TMP8.DAT", "TMP8.DAT"},
                     {"TMP09.BAK", "TMP09.BAK"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velkorin
