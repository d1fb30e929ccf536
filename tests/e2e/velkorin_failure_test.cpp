// Runs that fail, end to end: each shows its message on row 1, writes its
// error line when the log is open, writes one plain line on standard error,
// still ends with the closing message, and ends with the failure's number as
// its exit status.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/archivers/arj_command.h"
#include "tests/e2e/board_fixture.h"
#include "tests/support/require_program.h"

namespace velkorin::e2e {
namespace {

namespace fsys = std::filesystem;

const std::string kBullet = kBulletUtf8;
const std::string kLoading = kBullet + " Loading Configuration File...";
const std::string kLoaded = kLoading + " Done!";
const std::string kClosing = "Thank you for using Velkorin v 1.11!";
const std::string kBegins = "> VLKR Velkorin v 1.11 - Velkorin Begins";
const std::string kSystem = "> VLKR Velkorin v 1.11 - System Backed Up";
const std::string kEnds = "> VLKR Velkorin v 1.11 - Normal Program Termination";

std::string Unexpected(int number) {
  return "Unexpected Error! Error # " + std::to_string(number) +
         "                Please Report to";
}
std::string Abnormal(int number) {
  return "! VLKR Velkorin v 1.11 - Abnormal Program Termination, Error Code: "
         " " +
         std::to_string(number) + " ";
}

std::vector<std::string> Events(const std::vector<std::string>& lines) {
  std::vector<std::string> events;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.substr(1, 8), " 07-Mar ") << line;
    events.push_back(line.substr(0, 1) + line.substr(17));
  }
  return events;
}

// A disk that fails every read of one source file with EIO once it is open,
// for velkorin and for the arj it runs.
void FailReadsOf(const char* path_end, RunOptions& options) {
  options.preload = VELKORIN_FAIL_ON_READ;
  options.environment.push_back({"VELKORIN_FAIL_ON_READ", path_end});
}

// A ZIP archive of no entries: its end record alone.
const std::string kEmptyZip = std::string("PK\x05\x06") + std::string(18, '\0');

struct FailureCase {
  const char* name;
  int exit_status;  // the failure's number, as row 1 and the log show it
  // Its line on standard error after "velkorin: "; $BOARD is the board.
  std::string error_line;
  std::function<void(Board&, RunOptions&)> prepare;
  std::string row1;
  std::string row2;
  std::optional<std::vector<std::string>> events;  // nothing: no log file
  std::string row5 = {};
  // What BACKUP/03-07-RA.BAK holds afterwards; empty: it does not exist.
  std::string archive = {};
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// A kernel that gives no random bytes, with VELKORIN_ENCRYPTION at
// `encryption` (null: unset): no salt or encryption header that is not
// random. The run ends as a device error, in words that say so; CONFIG.RA
// is made on the pool while the next add begins, which finds it failed.
FailureCase NoRandomBytes(const char* name, const char* encryption) {
  return {
      name,
      57,
      "error 57: Device I/O error: no random bytes for the encryption: "
      "Function not implemented",
      [encryption](Board&, RunOptions& options) {
        options.preload = VELKORIN_NO_RANDOM;
        if (encryption != nullptr) {
          options.environment.push_back({"VELKORIN_ENCRYPTION", encryption});
        }
      },
      Unexpected(57),
      kLoaded,
      std::vector<std::string>{kBegins, Abnormal(57), kEnds},
      kBullet + " Backing up system -> FILES.RA"};
}

const std::vector<FailureCase>& Cases() {
  static const std::vector<FailureCase> cases = {
      {"MissingConfiguration", 53,
       "error 53: File not found: VELKORIN.CFG ($BOARD/VELKORIN.CFG)",
       [](Board& board, RunOptions&) { board.Remove("VELKORIN.CFG"); },
       "ERROR:  File Not Found - VELKORIN.CFG", kLoading, std::nullopt},
      {"NineLines", 62,
       "error 62: Input past end of file: VELKORIN.CFG ($BOARD/VELKORIN.CFG)",
       [](Board& board, RunOptions&) {
         std::string text = ConfigurationText(board.Config());
         text.resize(text.rfind("\r\n", text.size() - 3) + 2);
         board.Write("VELKORIN.CFG", text);
       },
       "ERROR:  Unexpected EOF Occured", kLoading, std::nullopt},
      {"LogInAMissingDirectory", 76,
       "error 76: Path not found: C:\\NOWHERE\\VELKORIN.LOG "
       "($BOARD/NOWHERE/VELKORIN.LOG)",
       [](Board& board, RunOptions&) {
         SetConfig(board, [](Configuration& c) {
           c.LogFilePath = "C:\\NOWHERE\\VELKORIN.LOG";
         });
       },
       Unexpected(76), kLoading, std::nullopt},
      {"LogInAMissingDirectoryWithoutADriveMap", 76,
       "error 76: Path not found: C:\\RA\\VELKORIN.LOG (/RA/VELKORIN.LOG) "
       "(VELKORIN_DRIVES is not set, so drive C: is the host's root: see "
       "velkorin(1), DRIVES)",
       [](Board&, RunOptions& options) {
         options.environment.push_back({"VELKORIN_DRIVES", ""});
       },
       Unexpected(76), kLoading, std::nullopt},
      {"BareLineFeeds", 62,
       "error 62: Input past end of file: VELKORIN.CFG ($BOARD/VELKORIN.CFG) "
       "(line ends must be CR LF: unix2dos VELKORIN.CFG)",
       [](Board& board, RunOptions&) {
         std::string text = board.Read("VELKORIN.CFG");
         for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) {
           text.erase(at, 1);
         }
         board.Write("VELKORIN.CFG", text);
       },
       "ERROR:  Unexpected EOF Occured", kLoading, std::nullopt},
      {"LogNameWithAWildcard", 64,
       "error 64: Bad file name: C:\\RA\\*.LOG ($BOARD/RA/*.LOG): a wildcard "
       "in the activity log's name in VELKORIN.CFG",
       [](Board& board, RunOptions&) {
         SetConfig(board,
                   [](Configuration& c) { c.LogFilePath = "C:\\RA\\*.LOG"; });
       },
       Unexpected(64), kLoading, std::nullopt},
      {"EmptyLogFilePath", 52,
       "error 52: Bad file name or number: the activity log's name in "
       "VELKORIN.CFG is empty",
       [](Board& board, RunOptions&) {
         SetConfig(board, [](Configuration& c) { c.LogFilePath = ""; });
       },
       Unexpected(52), kLoading, std::nullopt},
      {"LogThatIsADevice", 75,
       "error 75: Path/File access error: D:\\FULL (/dev/full): not a "
       "regular file",
       [](Board& board, RunOptions& options) {
         SetConfig(board, [](Configuration& c) { c.LogFilePath = "D:\\FULL"; });
         options.environment.push_back(
             {"VELKORIN_DRIVES", "C=" + board.root() + ";D=/dev"});
       },
       Unexpected(75), kLoading, std::nullopt},
      {"EmptyPassword", 5, "error 5: Illegal function call: an empty password",
       [](Board& board, RunOptions&) {
         SetConfig(board, [](Configuration& c) { c.PacketPassword = ""; });
       },
       Unexpected(5), kLoaded,
       std::vector<std::string>{kBegins, Abnormal(5), kEnds},
       kBullet + " Backing up system ->"},
      NoRandomBytes("NoRandomBytesForPkzip20", nullptr),
      NoRandomBytes("NoRandomBytesForAes", "aes256"),
      {"UnscramblablePassword", 5,
       "error 5: Illegal function call: a password that the key line cannot "
       "unscramble",
       [](Board& board, RunOptions&) {
         // A code below the shift of 17 cannot be moved down.
         SetConfig(board,
                   [](Configuration& c) { c.PacketPassword = "ab\x05"; });
       },
       Unexpected(5), kLoaded,
       std::vector<std::string>{kBegins, Abnormal(5), kEnds},
       kBullet + " Backing up system ->"},
      {"CommandLineOver124Characters", 5,
       "error 5: Illegal function call: a command line longer than 124 "
       "characters",
       [](Board& board, RunOptions&) {
         SetConfig(board, [](Configuration& c) {
           for (int i = 0; i < 45; ++i) c.RaPath += "\\.";
         });
       },
       Unexpected(5), kLoaded,
       std::vector<std::string>{kBegins, Abnormal(5), kEnds},
       kBullet + " Backing up system -> CONFIG.RA"},
      {"ArchiverNotFound", 53,
       "error 53: File not found: ARJ: the ARJ bridge needs " +
           std::string(archivers::ArjProgram()) +
           ", which is not there (apt-get install arj)",
       [](Board& board, RunOptions& options) {
         // No arj where the build put it, and one on the PATH that is not
         // the one.
         options.wrapper = ArjReplacedBy("/dev/null");
         if (options.wrapper.empty()) GTEST_SKIP() << "no mount namespace";
         board.Write("bin/arj", "#!/bin/sh\nexit 0\n");
         fsys::permissions(board.Path("bin/arj"), fsys::perms::owner_all);
         options.environment.push_back(
             {"PATH", board.Path("bin") + ":" + std::getenv("PATH")});
         SetConfig(board, [](Configuration& c) { c.ArchiveFormat = "ARJ"; });
       },
       "ERROR:  File Not Found - ARJ", kLoaded,
       std::vector<std::string>{
           kBegins, "! VLKR Velkorin v 1.11 - File Missing: ARJ", kEnds},
       kBullet + " Backing up system -> CONFIG.RA"},
      {"DamagedZipArchive", 57,
       "error 57: Device I/O error: C:\\BACKUP\\03-07-RA.BAK "
       "($BOARD/BACKUP/03-07-RA.BAK): the day's archive is damaged or not a "
       "ZIP archive",
       [](Board& board, RunOptions&) {
         board.Write("BACKUP/03-07-RA.BAK", "PK\x03\x04 torn off");
       },
       Unexpected(57), kLoaded,
       std::vector<std::string>{kBegins, Abnormal(57), kEnds},
       kBullet + " Backing up system -> CONFIG.RA", "PK\x03\x04 torn off"},
      {"NotAnArjArchive", 57,
       "error 57: Device I/O error: C:\\BACKUP\\03-07-RA.BAK "
       "($BOARD/BACKUP/03-07-RA.BAK): ARJ ended with exit code 9: the day's "
       "archive may be damaged or not an ARJ archive",
       [](Board& board, RunOptions&) {
         SetConfig(board, [](Configuration& c) { c.ArchiveFormat = "ARJ"; });
         board.Write("BACKUP/03-07-RA.BAK", "no archive at all");
       },
       Unexpected(57), kLoaded,
       std::vector<std::string>{kBegins, Abnormal(57), kEnds},
       kBullet + " Backing up system -> CONFIG.RA", "no archive at all"},
      {"ZipSourceReadFailsWithEio", 57,
       "error 57: Device I/O error: C:\\RA\\CONFIG.RA "
       "($BOARD/RA/CONFIG.RA): Input/output error",
       [](Board&, RunOptions& options) { FailReadsOf("/CONFIG.RA", options); },
       Unexpected(57), kLoaded,
       std::vector<std::string>{kBegins, Abnormal(57), kEnds},
       kBullet + " Backing up system -> CONFIG.RA"},
      // The last add of a stage: its small file is read, and fails, as the
      // stage commits; the day's archive stays as it was before the stage.
      {"ZipSourceReadFailsWithEioAtTheStagesCommit", 57,
       "error 57: Device I/O error: C:\\RA\\EVENTS.RA "
       "($BOARD/RA/EVENTS.RA): Input/output error",
       [](Board& board, RunOptions& options) {
         board.Write("BACKUP/03-07-RA.BAK", kEmptyZip);
         FailReadsOf("/EVENTS.RA", options);
       },
       Unexpected(57), kLoaded,
       std::vector<std::string>{kBegins, Abnormal(57), kEnds},
       kBullet + " Backing up system -> EVENTS.RA", kEmptyZip},
      // Read by arj in its own run, after the bridge's checks.
      {"ArjSourceReadFailsWithEio", 57,
       "error 57: Device I/O error: C:\\RA\\CONFIG.RA "
       "($BOARD/RA/CONFIG.RA): Input/output error",
       [](Board& board, RunOptions& options) {
         VELKORIN_REQUIRE_PROGRAM(archivers::ArjProgram());
         SetConfig(board, [](Configuration& c) { c.ArchiveFormat = "ARJ"; });
         FailReadsOf("/CONFIG.RA", options);
       },
       Unexpected(57), kLoaded,
       std::vector<std::string>{kBegins, Abnormal(57), kEnds},
       kBullet + " Backing up system -> CONFIG.RA"},
      // Host paths hold '/' alone, however the backup directory is written.
      {"MissingBackupDirectoryFromTheDrivesRoot", 76,
       "error 76: Path not found: C:\\NOBACKUP ($BOARD/NOBACKUP): No such "
       "file or directory",
       [](Board& board, RunOptions&) {
         SetConfig(board, [](Configuration& c) { c.BackupPath = "/NOBACKUP"; });
       },
       Unexpected(76), kLoaded,
       std::vector<std::string>{kBegins, Abnormal(76), kEnds},
       kBullet + " Backing up system ->"},
      {"MissingBackupDirectoryEndingInABackslash", 76,
       "error 76: Path not found: C:\\NOBACKUP ($BOARD/NOBACKUP): No such "
       "file or directory",
       [](Board& board, RunOptions&) {
         SetConfig(board,
                   [](Configuration& c) { c.BackupPath = "C:\\NOBACKUP\\"; });
       },
       Unexpected(76), kLoaded,
       std::vector<std::string>{kBegins, Abnormal(76), kEnds},
       kBullet + " Backing up system ->"},
      {"DamagedArchiveInABackupDirectoryFromTheDrivesRoot", 57,
       "error 57: Device I/O error: C:\\BACKUP\\03-07-RA.BAK "
       "($BOARD/BACKUP/03-07-RA.BAK): the day's archive is damaged or not a "
       "ZIP archive",
       [](Board& board, RunOptions&) {
         SetConfig(board, [](Configuration& c) { c.BackupPath = "/BACKUP"; });
         board.Write("BACKUP/03-07-RA.BAK", "PK\x03\x04 torn off");
       },
       Unexpected(57), kLoaded,
       std::vector<std::string>{kBegins, Abnormal(57), kEnds},
       kBullet + " Backing up system -> CONFIG.RA", "PK\x03\x04 torn off"},
      {"DamagedArchiveInABackupDirectoryEndingInABackslash", 57,
       "error 57: Device I/O error: C:\\BACKUP\\03-07-RA.BAK "
       "($BOARD/BACKUP/03-07-RA.BAK): ARJ ended with exit code 9: the day's "
       "archive may be damaged or not an ARJ archive",
       [](Board& board, RunOptions&) {
         VELKORIN_REQUIRE_PROGRAM(archivers::ArjProgram());
         SetConfig(board, [](Configuration& c) {
           c.ArchiveFormat = "ARJ";
           c.BackupPath = "C:\\BACKUP\\";
         });
         board.Write("BACKUP/03-07-RA.BAK", "no archive at all");
       },
       Unexpected(57), kLoaded,
       std::vector<std::string>{kBegins, Abnormal(57), kEnds},
       kBullet + " Backing up system -> CONFIG.RA", "no archive at all"},
  };
  return cases;
}

class VelkorinFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(VelkorinFailureTest, ShowsItsMessageAndEndsCleanly) {
  const FailureCase& c = GetParam();
  Board board;
  RunOptions options;
  c.prepare(board, options);
  if (IsSkipped()) return;
  RunResult run = board.Run("velkorin", options);
  EXPECT_EQ(run.exit_code, c.exit_status);
  std::string line = "velkorin: " + c.error_line + "\n";
  if (const std::size_t at = line.find("$BOARD"); at != std::string::npos) {
    line.replace(at, 6, board.root());
  }
  EXPECT_EQ(run.standard_error, line);
  EXPECT_EQ(run.Row(1), c.row1);
  EXPECT_EQ(run.Row(2), c.row2);
  EXPECT_EQ(run.Row(5), c.row5);
  EXPECT_EQ(run.Row(15), kClosing);
  ASSERT_EQ(run.screen.size(), 4000u);
  EXPECT_EQ(run.Attribute(1, 1), 0x1C);
  EXPECT_EQ(run.Attribute(1, 80), 0x1F);  // the title bar's rest
  EXPECT_EQ(run.Attribute(15, 1), 0x0F);
  if (c.events) {
    EXPECT_EQ(Events(board.LogLines()), *c.events);
  } else {
    EXPECT_FALSE(board.Exists(kSampleLog));
  }
  if (c.archive.empty()) {
    EXPECT_FALSE(board.Exists("BACKUP/03-07-RA.BAK"));
  } else {
    EXPECT_EQ(board.Read("BACKUP/03-07-RA.BAK"), c.archive);
  }
}

INSTANTIATE_TEST_SUITE_P(BadInput, VelkorinFailureTest,
                         ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name);
                         });

// A small file system of its own for the backup directory or the log.
class TinyDisk {
 public:
  TinyDisk(const std::string& where, const char* size) : where_(where) {
    fsys::create_directories(where_);
    mounted_ =
        geteuid() == 0 && mount("tmpfs", where_.c_str(), "tmpfs", 0,
                                (std::string("size=") + size).c_str()) == 0;
  }
  ~TinyDisk() {
    if (mounted_) umount(where_.c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  std::string where_;
  bool mounted_ = false;
};

TEST(VelkorinDiskFullTest, AFullBackupDiskEndsTheRunWith61) {
  Board board;
  TinyDisk disk(board.scratch() + "/backup", "16k");
  if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a tmpfs";
  std::string noise;  // xorshift bytes: nothing to pack
  std::uint32_t state = 2463534242u;
  for (int i = 0; i < 64 * 1024; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    noise += static_cast<char>(state);
  }
  board.Write("RA/CONFIG.RA", noise);  // more than the disk holds, packed
  RunOptions options;
  options.environment.push_back(
      {"VELKORIN_DRIVES",
       "C=" + board.root() + ";D=" + board.scratch() + "/backup"});
  SetConfig(board, [](Configuration& c) { c.BackupPath = "D:"; });
  RunResult run = board.Run("velkorin", options);
  EXPECT_EQ(run.exit_code, 61);
  EXPECT_EQ(run.Row(1), Unexpected(61));
  EXPECT_EQ(run.Row(5), kBullet + " Backing up system -> CONFIG.RA");
  EXPECT_EQ(Events(board.LogLines()),
            (std::vector<std::string>{kBegins, Abnormal(61), kEnds}));
}

TEST(VelkorinDiskFullTest, ALogThatFillsItsDiskMidRunEndsTheRun) {
  Board board;
  const std::string logs = board.scratch() + "/logs";
  TinyDisk disk(logs, "4k");
  if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a tmpfs";
  // Room for two more lines on the disk's one page.
  const std::string earlier = std::string(4096 - 130, 'x') + "\r\n";
  board.Write("../scratch/logs/VELKORIN.LOG", earlier);
  RunOptions options;
  options.environment.push_back(
      {"VELKORIN_DRIVES", "C=" + board.root() + ";L=" + logs});
  SetConfig(board,
            [](Configuration& c) { c.LogFilePath = "L:\\VELKORIN.LOG"; });
  RunResult run = board.Run("velkorin", options);
  EXPECT_EQ(run.exit_code, 61);
  EXPECT_EQ(run.Row(1), Unexpected(61));
  EXPECT_EQ(run.Row(6), kBullet + " Backing Up User Database Files completed!");
  EXPECT_EQ(run.Row(7), "");
  EXPECT_EQ(run.Row(15), kClosing);
  std::vector<std::string> lines =
      board.LogLines("../scratch/logs/VELKORIN.LOG");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0] + "\r\n", earlier);
  lines.erase(lines.begin());
  lines.resize(2);  // what came after them did not fit
  lines = Events(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{kBegins, kSystem}));
}

// A source file or directory that the run may not read is named on
// standard error with the host's reason, not taken for the day's archive
// that would not open, by the built-in PKZIP and by the ARJ bridge alike.
TEST(VelkorinSourceFailureTest, AnUnreadableSourceIsNamedWithTheHostsReason) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give up its overrides";
  VELKORIN_REQUIRE_PROGRAM(kRootWithoutOverride[0]);
  struct Unreadable {
    const char* path;  // relative to the board
    const char* dos_path;
    bool first_stage;  // nothing archived before it
  };
  for (const Unreadable& u :
       {Unreadable{"RA/MODEM.RA", "C:\\RA\\MODEM.RA", true},
        Unreadable{"RA/MSGS", "C:\\RA\\MSGS", false},
        Unreadable{"RA/FILES/IDX", "C:\\RA\\FILES\\IDX", false}}) {
    for (const char* format : {"ZIP", "ARJ"}) {
      SCOPED_TRACE(std::string(u.path) + " " + format);
      Board board;
      SetConfig(board, [&](Configuration& c) { c.ArchiveFormat = format; });
      const fsys::perms was = fsys::status(board.Path(u.path)).permissions();
      fsys::permissions(board.Path(u.path), fsys::perms::none);
      RunOptions options;
      options.wrapper = kRootWithoutOverride;
      RunResult run = board.Run("velkorin", options);
      fsys::permissions(board.Path(u.path), was);
      EXPECT_EQ(run.exit_code, 75);
      EXPECT_EQ(run.standard_error,
                "velkorin: error 75: Path/File access error: " +
                    std::string(u.dos_path) + " (" + board.Path(u.path) +
                    "): Permission denied\n");
      EXPECT_EQ(board.Exists("BACKUP/03-07-RA.BAK"), !u.first_stage);
    }
  }
}

// A source in a sub-directory of a stage's directory (the file database's
// IDX) whose reads fail with EIO, read by the built-in PKZIP and by arj in
// its own run: named by its DOS and host paths, each with its own
// separators, and the host's reason; the stages before it are kept.
TEST(VelkorinSourceFailureTest, AReadFailingInAStagesSubDirectoryIsNamed) {
  for (const char* format : {"ZIP", "ARJ"}) {
    SCOPED_TRACE(format);
    if (format == std::string("ARJ")) {
      VELKORIN_REQUIRE_PROGRAM(archivers::ArjProgram());
    }
    Board board;
    SetConfig(board, [&](Configuration& c) { c.ArchiveFormat = format; });
    RunOptions options;
    FailReadsOf("/IDX/FDB002.IDX", options);
    const RunResult run = board.Run("velkorin", options);
    EXPECT_EQ(run.exit_code, 57);
    EXPECT_EQ(run.standard_error,
              "velkorin: error 57: Device I/O error: "
              "C:\\RA\\FILES\\IDX\\FDB002.IDX (" +
                  board.Path("RA/FILES/IDX/FDB002.IDX") +
                  "): Input/output error\n");
    EXPECT_EQ(run.Row(1), Unexpected(57));
    const std::vector<std::string> events = Events(board.LogLines());
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 2], Abnormal(57));
    EXPECT_EQ(events[events.size() - 3],
              "> VLKR Velkorin v 1.11 - Message Base Backed Up");
    EXPECT_TRUE(board.Exists("BACKUP/03-07-RA.BAK"));
  }
}

// A small file whose reads fail with EIO, read while the next add is
// listed or while the stage commits: named as its own add would have named
// it, on standard error, on row 1 and on its stage's row, with no Backed Up
// line after it; the day's archive holds the stages before it and nothing
// of its own stage.
TEST(VelkorinSourceFailureTest, ASmallFileFailingAfterItsAddIsNamedAsItsOwn) {
  struct Late {
    const char* path;  // relative to the board
    const char* dos_path;
    int row;
    std::string row_text;
    std::string last_event;             // before the failure's
    std::string kept;                   // an entry of the stages before
    std::vector<std::string> left_out;  // of its own stage
  };
  const std::vector<std::string> message_base = {
      "MSGIDX", "MSGINFO", "MSGTOIDX", "NETMAIL", "MSGTXT", "LASTREAD"};
  const std::string message_stage =
      kBullet + " Backing Up Message Database Files -> ";
  const std::string user_base = "> VLKR Velkorin v 1.11 - UserBase Backed Up";
  for (const Late& late :
       {// At the next add.
        Late{"RA/MSGS/MSGIDX.BBS", "C:\\RA\\MSGS\\MSGIDX.BBS", 7,
             message_stage + "MSGIDX.BBS", user_base, "USERS.BBS\n",
             message_base},
        // At the stage's commit.
        Late{"RA/MSGS/LASTREAD.BBS", "C:\\RA\\MSGS\\LASTREAD.BBS", 7,
             message_stage + "LASTREAD.BBS", user_base, "USERS.BBS\n",
             message_base},
        // At the next wildcard's add.
        Late{"RA/FILES/IDX/FDB002.IDX",
             "C:\\RA\\FILES\\IDX\\FDB002.IDX",
             8,
             kBullet + " Backing Up FileData Base -> Index Files..",
             "> VLKR Velkorin v 1.11 - Message Base Backed Up",
             "MSGTXT.BBS\n",
             {".IDX", ".HDR"}}}) {
    SCOPED_TRACE(late.path);
    Board board;
    RunOptions options;
    const std::string path = late.path;
    const std::string name_end = path.substr(path.rfind('/'));
    FailReadsOf(name_end.c_str(), options);
    const RunResult run = board.Run("velkorin", options);
    EXPECT_EQ(run.exit_code, 57);
    EXPECT_EQ(
        run.standard_error,
        "velkorin: error 57: Device I/O error: " + std::string(late.dos_path) +
            " (" + board.Path(path) + "): Input/output error\n");
    EXPECT_EQ(run.Row(1), Unexpected(57));
    EXPECT_EQ(run.Row(late.row), late.row_text);
    const std::vector<std::string> events = Events(board.LogLines());
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 2], Abnormal(57));
    EXPECT_EQ(events[events.size() - 3], late.last_event);
    const ShellResult listing =
        Shell("unzip -Z1 " + ShellQuote(board.Path("BACKUP/03-07-RA.BAK")));
    EXPECT_NE(listing.output.find(late.kept), std::string::npos);
    for (const std::string& left_out : late.left_out) {
      EXPECT_EQ(listing.output.find(left_out), std::string::npos)
          << listing.output;
    }
  }
}

}  // namespace
}  // namespace velkorin::e2e
