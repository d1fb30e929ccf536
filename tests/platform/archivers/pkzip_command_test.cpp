/*
 * Runs the PKZIP command inside the test process with DOS-style arguments, then checks the exit
 * code, the text shown and what is left in the backup directory. One fixture maps drive C: onto a
 * real temporary directory, so that unzip and 7z can read the archives it makes. The other keeps
 * the disk in memory, so that it can fill up or refuse writes on demand. The failure tests share
 * one rule: after a failed run the archive holds the same bytes as before, and no other file lies
 * beside it.
 */
#include "platform/archivers/pkzip_command.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "platform/archivers/zip/zip_writer.h"
#include "platform/host/host_files.h"
#include "platform/host/memory_host_files.h"
#include "tests/platform/archivers/archive_test_support.h"

namespace velkorin::archivers {
namespace {

using namespace velkorin::archivers::testing;

// Drive C: on a temporary directory holding BAK (the backup directory) and
// RA (the files to archive).
class PkzipTest : public ::testing::Test {
 public:
  // Makes only bak; ra comes into being with the first Put. The drive map takes its root from
  // dir_, so the file system is built here, once that directory exists.
  void SetUp() override {
    fsys::create_directories(dir_ / "bak");
    fs_.emplace(host_, dos::DriveMap{{'C', dir_.path()}}, dir_.path());
  }

  // Takes the name in the host's own case, which lets a test store a lower-case file and ask for
  // it by its DOS name.
  void Put(const std::string& name, const std::string& bytes) {
    WriteBytes(dir_ / ("ra/" + name), bytes);
  }

  // Runs PKZIP with the words of its command line.
  int Pkzip(std::vector<std::string> arguments) {
    // Each run gets a fresh context but the same shown_, so the text of several runs piles up
    // until a test clears it.
    dos::ProgramContext context{
        *fs_,   host_,   processes_, environment_, std::move(arguments),
        shown_, screen_, {}};
    return RunPkzip(context);
  }

  // The host's path of what the command lines call C:\BAK\03-14-RA.BAK.
  std::string Archive() const { return dir_ / "bak/03-14-RA.BAK"; }

  // Public, as is Archive(), because the prepare functions of FailureCase reach them from outside
  // the class.
  TemporaryDirectory dir_;
  dos::PosixHostFiles host_;
  dos::HostEnvironment environment_;
  std::optional<dos::FileSystem> fs_;
  dos::ScriptedProcesses processes_;
  dos::StringOutput shown_;
  dos::StringOutput screen_;
};

// Of the four files *.bbs takes two: NOTES.TXT has another extension, and longer-name has 11
// characters before the dot where a DOS name has room for 8.
TEST_F(PkzipTest, AddsEveryMatchingFileUnderItsDosName) {
  Put("users.bbs", MakeText(4000, 1));
  Put("USERSIDX.BBS", "index");
  Put("NOTES.TXT", "not matched");
  Put("longer-name.bbs", "invisible to DOS");
  EXPECT_EQ(
      Pkzip({"C:\\BAK\\03-14-RA.BAK", "c:\\ra\\*.bbs", "-ex", "-Ssecret"}),
      kZipDone)
      << shown_.text;
  // Which names are in the archive is fixed, their order is not.
  std::string names = Shell("unzip -Z1 " + Archive()).output;
  EXPECT_TRUE(names == "USERS.BBS\nUSERSIDX.BBS\n" ||
              names == "USERSIDX.BBS\nUSERS.BBS\n")
      << names;
  // The password works in lower case as it was typed, so it is not folded to upper case as the
  // entry names are.
  EXPECT_EQ(Shell("unzip -t -P secret " + Archive()).exit_code, 0);
  EXPECT_EQ(Shell("7z t -psecret " + Archive()).exit_code, 0);
  EXPECT_NE(shown_.text.find("Creating ZIP: C:\\BAK\\03-14-RA.BAK\r\n"),
            std::string::npos)
      << shown_.text;
  EXPECT_NE(shown_.text.find("  Adding: USERS.BBS  Deflating ("),
            std::string::npos);

  // A second run of the day adds to the same archive.
  Put("CONFIG.RA", "config");
  // The switch is now -Ex and the password SECRET, so the archive holds entries under two
  // passwords. Listing names needs neither, which is why the check below only lists.
  EXPECT_EQ(
      Pkzip({"C:\\BAK\\03-14-RA.BAK", "C:\\RA\\CONFIG.RA", "-Ex", "-SSECRET"}),
      kZipDone);
  EXPECT_NE(shown_.text.find("Updating ZIP: "), std::string::npos);
  EXPECT_EQ(Shell("unzip -Z1 " + Archive() + " CONFIG.RA").output,
            "CONFIG.RA\n");
}

TEST_F(PkzipTest, WithoutPasswordTheArchiveIsNotEncrypted) {
  Put("CONFIG.RA", "config");
  // unzip is given no password below, so the plain text can come out only if the entry was not
  // encrypted.
  ASSERT_EQ(Pkzip({"C:\\BAK\\X", "C:\\RA\\CONFIG.RA", "-EX"}), kZipDone);
  // ".ZIP" is added to a name without an extension.
  EXPECT_EQ(Shell("unzip -p " + (dir_ / "bak/X.ZIP") + " CONFIG.RA").output,
            "config");
}

// One failing command line. prepare may be null, and otherwise runs on the freshly made tree just
// before the command; message need only be a part of the text shown.
struct FailureCase {
  const char* label;
  std::function<void(PkzipTest&)> prepare;
  std::vector<std::string> arguments;
  int exit_code;
  const char* message;
};

TEST_F(PkzipTest, FailuresGiveTheirExitCodeAndLeaveTheArchiveWhole) {
  const std::string good = "C:\\RA\\CONFIG.RA";
  const FailureCase cases[] = {
      {"unknown switch",
       nullptr,
       {"C:\\BAK\\03-14-RA.BAK", good, "-Q"},
       kZipBadSwitch,
       "Invalid switch: -Q"},
      {"empty password switch",
       nullptr,
       {"C:\\BAK\\03-14-RA.BAK", good, "-S"},
       kZipBadSwitch,
       "Invalid switch: -S"},
      {"no file named",
       nullptr,
       {"C:\\BAK\\03-14-RA.BAK", "-Ex"},
       kZipBadSwitch,
       "No file name given"},
      {"nothing matches",
       nullptr,
       {"C:\\BAK\\03-14-RA.BAK", "C:\\RA\\*.XYZ"},
       kZipNothingMatched,
       "No files found: C:\\RA\\*.XYZ"},
      {"source directory missing",
       nullptr,
       {"C:\\BAK\\03-14-RA.BAK", "C:\\NONE\\*.*"},
       kZipNothingMatched,
       "No files found: C:\\NONE\\*.*"},
      {"archive directory missing",
       nullptr,
       {"C:\\NONE\\03-14-RA.BAK", good},
       kZipCannotOpenArchive,
       "Can't create C:\\NONE\\03-14-RA.BAK: path not found"},
      {"source is a directory",
       [](PkzipTest& t) { fsys::create_directories(t.dir_ / "ra/MSGS"); },
       {"C:\\BAK\\03-14-RA.BAK", "C:\\RA\\MSGS"},
       kZipCannotReadSource,
       "Can't open C:\\RA\\MSGS: a directory"},
      {"source unreadable",
       [](PkzipTest& t) {
         // Reading this gives an I/O error, even for root.
         fsys::create_symlink("/proc/self/mem", t.dir_ / "ra/BROKEN.DAT");
       },
       {"C:\\BAK\\03-14-RA.BAK", "C:\\RA\\*.DAT"},
       kZipCannotReadSource,
       "can't read BROKEN.DAT: Input/output error"},
      {"archive is not a ZIP",
       [](PkzipTest& t) {
         WriteBytes(t.Archive(), "not an archive at all, " + MakeText(900, 4));
       },
       {"C:\\BAK\\03-14-RA.BAK", good},
       kZipDamagedArchive,
       "is not a ZIP archive or is damaged"},
  };
  // Both directories are made anew for each case, so no case sees the files or the archive of an
  // earlier one.
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    fsys::remove_all(dir_ / "ra");
    fsys::remove_all(dir_ / "bak");
    fsys::create_directories(dir_ / "bak");
    Put("CONFIG.RA", "config");
    // An empty, readable file that *.DAT matches beside BROKEN.DAT, so the unreadable source fails
    // a run that also has a good one.
    Put("HUGE.DAT", "");
    if (c.prepare) c.prepare(*this);
    // Looked up after prepare, since that is what puts an archive there in the case that has one.
    const bool had_archive = fsys::exists(Archive());
    const std::string before = had_archive ? ReadBytes(Archive()) : "";
    shown_.text.clear();
    EXPECT_EQ(Pkzip(c.arguments), c.exit_code) << shown_.text;
    EXPECT_NE(shown_.text.find(c.message), std::string::npos) << shown_.text;
    // One line of its own, "PKZIP: " and the message.
    const std::size_t line = shown_.text.find("PKZIP: ");
    ASSERT_NE(line, std::string::npos) << shown_.text;
    // The first line break after "PKZIP: " must be the last two characters of the text. With
    // "PKZIP: Invalid switch: -Q\r\n" alone, 27 characters, it is found at 25. Anything shown
    // after the message, or a break within it, fails here.
    EXPECT_EQ(shown_.text.find("\r\n", line), shown_.text.size() - 2);
    EXPECT_EQ(fsys::exists(Archive()), had_archive);
    if (had_archive) {
      EXPECT_EQ(ReadBytes(Archive()), before);
    }
    // The whole listing is compared, so a temporary file left behind by the failed run shows up
    // too.
    EXPECT_EQ(Listing(dir_ / "bak"), had_archive ? "03-14-RA.BAK\n" : "");
  }
}

TEST_F(PkzipTest, DamagedArchiveIsLeftUntouched) {
  Put("CONFIG.RA", MakeText(3000, 5));
  Put("FILES.RA", MakeText(3000, 6));
  ASSERT_EQ(Pkzip({"C:\\BAK\\03-14-RA.BAK", "C:\\RA\\*.RA", "-Ex", "-Spw"}),
            kZipDone);
  const std::string whole = ReadBytes(Archive());
  // Cut inside the end record, inside the directory, inside the data.
  for (std::size_t keep :
       {whole.size() - 1, whole.size() - 30, whole.size() - 100,
        whole.size() / 2, std::size_t{10}, std::size_t{0}}) {
    // An end record without a comment is 22 bytes, so cutting 30 also takes the last 8 of the
    // directory. Keeping 10 leaves less than one local header. Keeping 0 leaves an empty file,
    // which must count as damaged and not as an archive still to be created.
    SCOPED_TRACE(keep);
    WriteBytes(Archive(), whole.substr(0, keep));
    shown_.text.clear();
    EXPECT_EQ(Pkzip({"C:\\BAK\\03-14-RA.BAK", "C:\\RA\\CONFIG.RA", "-Ex"}),
              kZipDamagedArchive)
        << shown_.text;
    EXPECT_EQ(ReadBytes(Archive()), whole.substr(0, keep));
    EXPECT_EQ(Listing(dir_ / "bak"), "03-14-RA.BAK\n");
  }
}

// A real full disk: a 1 MiB tmpfs as the backup directory (needs root).
TEST_F(PkzipTest, FullDiskGives14AndKeepsTheOldArchive) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const std::string bak = dir_ / "bak";
  ASSERT_EQ(mount("tmpfs", bak.c_str(), "tmpfs", 0, "size=1m"), 0);
  // Unmounts on every way out of the test, a failed ASSERT included. As a local it goes before the
  // fixture's members do, so the tmpfs is gone when dir_ is destroyed.
  struct Unmount {
    std::string path;
    ~Unmount() { umount(path.c_str()); }
  } unmount{bak};
  // 100,000 bytes fit into the 1 MiB even uncompressed, while the 2,000,000 bytes of noise further
  // down cannot. The sources lie in ra, outside the tmpfs, and take none of its room.
  Put("CONFIG.RA", MakeText(100'000, 1));
  ASSERT_EQ(
      Pkzip({"C:\\BAK\\03-14-RA.BAK", "C:\\RA\\CONFIG.RA", "-Ex", "-Spw"}),
      kZipDone);
  const std::string before = ReadBytes(Archive());
  Put("MSGTXT.BBS", MakeNoise(2'000'000, 2));  // does not compress
  shown_.text.clear();
  EXPECT_EQ(
      Pkzip({"C:\\BAK\\03-14-RA.BAK", "C:\\RA\\MSGTXT.BBS", "-Ex", "-Spw"}),
      kZipDiskFull);
  // The line break ends the unfinished progress line, so the message starts on a line of its own.
  EXPECT_NE(shown_.text.find("Deflating\r\nPKZIP: disk full writing "),
            std::string::npos)
      << shown_.text;
  EXPECT_EQ(ReadBytes(Archive()), before);
  EXPECT_EQ(Listing(bak), "03-14-RA.BAK\n");
  EXPECT_EQ(Shell("unzip -t -P pw " + Archive()).exit_code, 0);
}

// The same archiver on the in-memory host, where a disk fills up or is
// write-protected at will, for any user.
class PkzipOnMemoryTest : public ::testing::Test {
 protected:
  PkzipOnMemoryTest() {
    host_.AddDirectory("/bbs/bak");
    host_.AddFile("/bbs/ra/CONFIG.RA", MakeText(100'000, 1));
    host_.AddFile("/bbs/ra/MSGTXT.BBS", MakeNoise(300'000, 2));
  }
  int Pkzip(std::vector<std::string> arguments) {
    // Cleared for each run, so a test sees only the text of its latest one.
    shown_.text.clear();
    dos::ProgramContext context{
        fs_,    host_,   processes_, environment_, std::move(arguments),
        shown_, screen_, {}};
    return RunPkzip(context);
  }
  // unzip's test of the archive's bytes, copied out to a real file.
  int UnzipTest(const std::string& bytes) {
    WriteBytes(out_ / "COPY.ZIP", bytes);
    return Shell("unzip -t -P pw " + std::string(out_ / "COPY.ZIP")).exit_code;
  }
  std::vector<std::string> BackupDirectory() {
    return host_.ListNames("/bbs/bak");
  }

  static constexpr const char* kArchive = "/bbs/bak/03-14-RA.BAK";
  dos::MemoryHostFiles host_;
  // Built from host_, so it must stay declared after it: members are initialized in the order of
  // their declaration.
  dos::FileSystem fs_{host_, dos::DriveMap{{'C', "/bbs"}}, "/bbs"};
  dos::HostEnvironment environment_;
  dos::ScriptedProcesses processes_;
  dos::StringOutput shown_;
  dos::StringOutput screen_;
  TemporaryDirectory out_;
};

TEST_F(PkzipOnMemoryTest, FullOrWriteProtectedDiskKeepsTheOldArchive) {
  struct Fault {
    const char* what;
    std::function<void(dos::MemoryHostFiles&)> inject;
    int exit_code;
    const char* message;
  };
  // The allowance is set after the first run has made its archive. 300,000 bytes of noise do not
  // fit into 150,000, so the disk fills after "Deflating" is shown; with 0 only the message itself
  // is expected. These messages name the host's path, not the DOS one. A new case belongs before
  // the write-protected one, which the loop does not undo.
  const Fault faults[] = {
      {"the disk fills up while deflating",
       [](dos::MemoryHostFiles& h) { h.SetBytesUntilDiskFull(150'000); },
       kZipDiskFull, "Deflating\r\nPKZIP: disk full writing /bbs/bak/"},
      {"the disk is full from the start",
       [](dos::MemoryHostFiles& h) { h.SetBytesUntilDiskFull(0); },
       kZipDiskFull, "PKZIP: disk full writing /bbs/bak/"},
      {"the backup directory is write-protected",
       [](dos::MemoryHostFiles& h) { h.SetReadOnly("/bbs/bak"); },
       kZipCannotOpenArchive, "PKZIP: can't create /bbs/bak/03-14-RA.BAK: "},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.what);
    // Removed so that the first run creates the archive again instead of adding to the last
    // round's; in the first round there is none yet.
    if (host_.Stat(kArchive)) host_.Remove(kArchive);
    ASSERT_EQ(
        Pkzip({"C:\\BAK\\03-14-RA.BAK", "C:\\RA\\CONFIG.RA", "-Ex", "-Spw"}),
        kZipDone)
        << shown_.text;
    const std::string before = host_.Contents(kArchive);
    fault.inject(host_);
    EXPECT_EQ(
        Pkzip({"C:\\BAK\\03-14-RA.BAK", "C:\\RA\\MSGTXT.BBS", "-Ex", "-Spw"}),
        fault.exit_code);
    EXPECT_NE(shown_.text.find(fault.message), std::string::npos)
        << shown_.text;
    EXPECT_EQ(host_.Contents(kArchive), before);
    EXPECT_EQ(BackupDirectory(), std::vector<std::string>{"03-14-RA.BAK"});
    // The archive was just found equal to these bytes, so this shows that it still opens with its
    // password after the fault.
    EXPECT_EQ(UnzipTest(before), 0);
    host_.SetBytesUntilDiskFull(std::nullopt);  // write-protection comes last
  }
}

}  // namespace
}  // namespace velkorin::archivers
