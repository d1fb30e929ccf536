/*
 * Checks that the ten lines of VELKORIN.CFG load into a Configuration and are saved back, through
 * odd line ends, file permissions and failed writes. ConfigurationTest uses a real temporary
 * directory, since owners and mode bits count there. The fault test at the end uses
 * MemoryHostFiles, which can be told to run full or refuse writes. Errors arrive as Failure
 * exceptions, and the tests compare their numbers.
 */
#include "common/configuration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "platform/failure/failure.h"
#include "platform/host/host_files.h"
#include "platform/host/memory_host_files.h"

namespace velkorin {
namespace {

namespace fsys = std::filesystem;

class ConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/velkorin-config-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    fs_.emplace(host_, dos::DriveMap{{'C', dir_}}, dir_);
  }
  void TearDown() override { fsys::remove_all(dir_); }

  void WriteFile(const std::string& bytes) {
    std::ofstream(dir_ + "/VELKORIN.CFG", std::ios::binary) << bytes;
  }
  std::string ReadFile() {
    std::ifstream in(dir_ + "/VELKORIN.CFG", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The failure's number, or 0 when the file loads; the loaded values are dropped.
  int LoadFailure() {
    try {
      LoadConfiguration(*fs_);
    } catch (const Failure& f) {
      return f.number();
    }
    return 0;
  }

  std::string dir_;
  dos::PosixHostFiles host_;
  std::optional<dos::FileSystem> fs_;
};

// The last line has its CR LF too. A save writes one after each line, so the byte-for-byte
// comparisons depend on it.
const char kTenLines[] =
    "C:\\RA\r\nC:\\RA\\FILES\r\nC:\\RA\\MSGS\r\nC:\\RA\r\nC:\\BACKUP\r\n"
    "C:\\RA\\VELKORIN.LOG\r\nZIP\r\nOFF\r\nzmflyx\r\nVELKOR0017\r\n";

TEST_F(ConfigurationTest, SavedAfterLoadIsByteIdentical) {
  WriteFile(kTenLines);
  Configuration c = LoadConfiguration(*fs_);
  EXPECT_EQ(c.RaPath, "C:\\RA");
  EXPECT_EQ(c.ScannerCommand, "OFF");
  EXPECT_EQ(c.KeyLine, "VELKOR0017");
  SaveConfiguration(*fs_, c);
  EXPECT_EQ(ReadFile(), kTenLines);
}

struct LoadCase {
  const char* what;
  std::string bytes;
  int error;             // 0: loads
  const char* line5;     // BackupPath expected when it loads
  const char* key_line;  // KeyLine expected when it loads
};

TEST_F(ConfigurationTest, LoadCases) {
  const std::string nine = "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n";
  const LoadCase cases[] = {
      {"eleven lines load as ten", nine + "10\r\n11\r\n", 0, "5", "10"},
      {"empty tenth line", nine + "\r\n", 0, "5", ""},
      {"nine lines", nine, ErrInputPastEnd, nullptr, nullptr},
      {"last line without line end", nine + "KEY", 0, "5", "KEY"},
      {"bare CR ends a line", "1\r2\r3\r4\r5\r6\r7\r8\r9\rK", 0, "5", "K"},
      {"LF-only lines are one line", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n",
       ErrInputPastEnd, nullptr, nullptr},
      {"Ctrl-Z in line 5 ends the data",
       "1\r\n2\r\n3\r\n4\r\nAB\x1a"
       "CD\r\n6\r\n7\r\n8\r\n9\r\n10\r\n",
       ErrInputPastEnd, nullptr, nullptr},
      {"Ctrl-Z after ten lines", nine + "10\r\n\x1a", 0, "5", "10"},
      {"NUL bytes are skipped",
       std::string("1\r\n2\r\n3\r\n4\r\n5") + '\0' +
           "X\r\n6\r\n7\r\n8\r\n9\r\n1" + '\0' + "0\r\n",
       0, "5X", "10"},
      {"empty file", "", ErrInputPastEnd, nullptr, nullptr},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(c.bytes);
    // Failing cases carry null expectations, which must not reach the string comparisons below.
    if (c.error != 0) {
      EXPECT_EQ(LoadFailure(), c.error);
      continue;
    }
    Configuration config = LoadConfiguration(*fs_);
    EXPECT_EQ(config.BackupPath, c.line5);
    EXPECT_EQ(config.KeyLine, c.key_line);
  }
}

TEST_F(ConfigurationTest, LineFeedThenCarriageReturnStayInTheText) {
  // The CR right after an LF does not end the line here; the CR LF after b does, which leaves nine
  // more lines to make ten.
  WriteFile("a\n\rb\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n");
  EXPECT_EQ(LoadConfiguration(*fs_).RaPath, "a\n\rb");
}

TEST_F(ConfigurationTest, MissingFileOrDirectoryInItsPlace) {
  EXPECT_EQ(LoadFailure(), ErrFileNotFound);
  fsys::create_directory(dir_ + "/VELKORIN.CFG");
  // Any failure will do for a directory; its number is not fixed.
  EXPECT_NE(LoadFailure(), 0);
}

TEST_F(ConfigurationTest, UnreadableFileFails) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  WriteFile(kTenLines);
  chmod((dir_ + "/VELKORIN.CFG").c_str(), 0);
  EXPECT_EQ(LoadFailure(), ErrPathFileAccess);
}

// Root that found VELKORIN.CFG root's at the start, and so stayed root,
// does not read a file another user has put in its place since.
TEST_F(ConfigurationTest, RootReadsNoOtherUsersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  WriteFile(kTenLines);
  // The same bytes load while root owns them, so the later failure comes from the change of owner
  // alone.
  EXPECT_EQ(LoadFailure(), 0);
  ASSERT_EQ(chown((dir_ + "/VELKORIN.CFG").c_str(), 65534, 65534), 0);
  EXPECT_EQ(LoadFailure(), ErrPathFileAccess);
}

TEST_F(ConfigurationTest, NewFileIsPrivateAndOldPermissionsAreKept) {
  WriteFile(kTenLines);
  Configuration c = LoadConfiguration(*fs_);
  // With the old file gone there is no mode to keep, and the save must choose one itself: 0600.
  fsys::remove(dir_ + "/VELKORIN.CFG");
  SaveConfiguration(*fs_, c);
  struct stat st {};
  ASSERT_EQ(stat((dir_ + "/VELKORIN.CFG").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // 0640 differs from a new file's 0600, so finding it again after the save shows that the mode
  // came from the old file.
  chmod((dir_ + "/VELKORIN.CFG").c_str(), 0640);
  c.RaPath = "D:\\RA";
  SaveConfiguration(*fs_, c);
  ASSERT_EQ(stat((dir_ + "/VELKORIN.CFG").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(LoadConfiguration(*fs_).RaPath, "D:\\RA");
  // Only the configuration is left in the directory: no temporary file.
  EXPECT_EQ(
      std::distance(fsys::directory_iterator(dir_), fsys::directory_iterator()),
      1);
}

TEST_F(ConfigurationTest, ReadOnlyFileIsRefusedAndKept) {
  WriteFile(kTenLines);
  // In a writable directory the host lets a rename replace a read-only file, so the mode has to be
  // respected by the save itself.
  chmod((dir_ + "/VELKORIN.CFG").c_str(), 0444);
  Configuration c = LoadConfiguration(*fs_);
  c.RaPath = "CHANGED";
  try {
    SaveConfiguration(*fs_, c);
    ADD_FAILURE() << "saved over a read-only file";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), ErrPathFileAccess);
  }
  EXPECT_EQ(ReadFile(), kTenLines);
}

}  // namespace
}  // namespace velkorin

namespace velkorin {
namespace {

// A disk that fills up or refuses writes while the new file is written
// leaves the old configuration whole and no temporary file behind.
TEST(SaveConfigurationFaultTest, FailedWriteKeepsTheOldFile) {
  const std::string old_text = std::string(kTenLines);
  struct Fault {
    const char* what;
    std::function<void(dos::MemoryHostFiles&)> inject;
    int error;
  };
  // 20 bytes run out inside the new file's second line: C:\ELSEWHERE and its CR LF take 14. The
  // write thus fails halfway, not at the start.
  const Fault faults[] = {
      {"disk full",
       [](dos::MemoryHostFiles& h) { h.SetBytesUntilDiskFull(20); },
       ErrDiskFull},
      {"write-protected", [](dos::MemoryHostFiles& h) { h.SetReadOnly("/"); },
       ErrPermissionDenied},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.what);
    dos::MemoryHostFiles host;
    host.AddFile("/BBS/VELKORIN.CFG", old_text);
    dos::FileSystem fs(host, dos::DriveMap{{'C', "/"}}, "/BBS");
    Configuration c = LoadConfiguration(fs);
    c.RaPath = "C:\\ELSEWHERE";
    // Set after the load, so that just the save meets the fault.
    fault.inject(host);
    try {
      SaveConfiguration(fs, c);
      ADD_FAILURE() << "the save reported success";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), fault.error);
    }
    // The changed RaPath makes the new text differ from the old, so equality here means that the
    // old file was not touched.
    EXPECT_EQ(host.Contents("/BBS/VELKORIN.CFG"), old_text);
    EXPECT_EQ(host.ListNames("/BBS"), std::vector<std::string>{"VELKORIN.CFG"});
  }
}

}  // namespace
}  // namespace velkorin
