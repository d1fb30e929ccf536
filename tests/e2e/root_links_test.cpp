// Root running on a board that nobody owns: what nobody planted there (a
// board file that is a link to a file of root's, a log that is a link)
// reaches nothing nobody may not read or write, whether VELKORIN.CFG is
// root's (nobody's links are not followed) or nobody's (the run becomes
// nobody). A link that root made still leads where it did.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>

#include "tests/e2e/board_fixture.h"

namespace velkorin::e2e {
namespace {

namespace fsys = std::filesystem;

const std::string kToday = "BACKUP/03-07-RA.BAK";
const std::string kSecret = "ROOT-ONLY-3f9c1a77e2b8";
const std::string kRootsLog = "root's own log line\r\n\x1a";
const std::string kBoardsOwn = "the board's own events";
const std::string kRunningAsNobody =
    "velkorin: VELKORIN.CFG belongs to nobody: running as nobody\n";

struct Ids {
  uid_t nobody = 0;
  gid_t nogroup = 0;
};

// A board of nobody's with its day's archive already made (nobody's, mode
// 0644), and beside it a directory of root's files that nobody may not
// read or write: ROOT/SECRET and a message base ROOT/MSGS, root's only,
// and ROOT/ROOT.LOG, which all may read.
class NobodysBoard {
 public:
  NobodysBoard(const Ids& ids, const char* format) : ids_(ids) {
    Configuration config = board_.Config();
    config.ArchiveFormat = format;
    board_.WriteConfig(config);
    board_.Write("RA/EVENTS.RA", kBoardsOwn);
    first_run_ = board_.Run("velkorin").exit_code;
    const fsys::path base = fsys::path(board_.root()).parent_path();
    roots_ = (base / "ROOT").string();
    fsys::create_directory(roots_);
    Put(roots_ + "/SECRET", kSecret, 0600);
    Put(roots_ + "/ROOT.LOG", kRootsLog, 0644);
    fsys::create_directory(roots_ + "/MSGS");
    for (const auto& entry : fsys::directory_iterator(board_.Path("RA/MSGS"))) {
      Put(roots_ + "/MSGS/" + entry.path().filename().string(), kSecret, 0600);
    }
    board_.LetOthersIn();
    Give(board_.root());
    ::chmod(board_.Path(kToday).c_str(), 0644);
  }

  Board& board() { return board_; }
  int first_run() const { return first_run_; }
  const std::string& roots() const { return roots_; }

  // A symbolic link at `relative` to `target`, made by nobody or by root.
  // What was there goes.
  void Link(const std::string& relative, const std::string& target,
            bool by_nobody) {
    board_.Remove(relative);
    fsys::create_symlink(target, board_.Path(relative));
    if (by_nobody) {
      ASSERT_EQ(
          ::lchown(board_.Path(relative).c_str(), ids_.nobody, ids_.nogroup),
          0);
    }
  }

  void ConfigurationOf(bool nobodys) {
    const std::string path = board_.Path(kConfigurationFileName);
    ASSERT_EQ(::chown(path.c_str(), nobodys ? ids_.nobody : 0,
                      nobodys ? ids_.nogroup : 0),
              0);
  }

  // Every byte of the day's archive's entries, as unzip or arj gives them.
  std::string Contents(const char* format) const {
    const std::string archive = ShellQuote(board_.Path(kToday));
    return Shell(std::string(format) == "ZIP"
                     ? "unzip -p -P " + std::string(kSamplePassword) + " " +
                           archive + " 2>/dev/null"
                     : "arj p -g" + std::string(kSamplePassword) + " " +
                           archive + " 2>/dev/null")
        .output;
  }

 private:
  static void Put(const std::string& path, const std::string& bytes,
                  unsigned mode) {
    {
      std::ofstream out(path, std::ios::binary);
      out << bytes;
    }
    ::chmod(path.c_str(), mode);
  }

  static void Give(const std::string& path) {
    ASSERT_EQ(Shell("chown -R nobody:nogroup " + ShellQuote(path)).exit_code,
              0);
  }

  Ids ids_;
  Board board_;
  int first_run_ = -1;
  std::string roots_;
};

struct Planting {
  const char* name;
  const char* format;
  std::function<void(NobodysBoard&)> plant;
  int exit_code;
  // What else must hold after the run.
  std::function<void(NobodysBoard&, const char* format)> check;
};

void PrintTo(const Planting& planting, std::ostream* out) {
  *out << planting.name;
}

void NoSecretInTheArchive(NobodysBoard& b, const char* format) {
  const std::string contents = b.Contents(format);
  EXPECT_NE(contents.find(kBoardsOwn), std::string::npos) << "not read back";
  EXPECT_EQ(contents.find(kSecret), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(b.board().Path(kToday).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

void RootsLogUntouched(NobodysBoard& b, const char*) {
  std::ifstream in(b.roots() + "/ROOT.LOG", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)),
                          std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, kRootsLog);
}

// The file database lives outside the board, where a link of root's leads.
void FileDatabaseElsewhere(NobodysBoard& b) {
  const std::string elsewhere = b.roots() + "/../ELSEWHERE";
  fsys::create_directory(elsewhere);
  fsys::rename(b.board().Path("RA/FILES"), elsewhere + "/FILES");
  b.Link("RA/FILES", elsewhere + "/FILES", /*by_nobody=*/false);
  b.board().Write("../ELSEWHERE/FILES/HDR/FDB009.HDR", "moved away");
  ASSERT_EQ(Shell("chown -R nobody:nogroup " + ShellQuote(elsewhere)).exit_code,
            0);
}

void FileDatabaseArchived(NobodysBoard& b, const char* format) {
  EXPECT_NE(b.Contents(format).find("moved away"), std::string::npos);
  NoSecretInTheArchive(b, format);
}

const Planting kPlantings[] = {
    {"BoardFileToRootsFile", "ZIP",
     [](NobodysBoard& b) {
       b.Link("RA/CONFIG.RA", b.roots() + "/SECRET", true);
     },
     75, NoSecretInTheArchive},
    {"BoardFileToRootsFileArj", "ARJ",
     [](NobodysBoard& b) {
       b.Link("RA/CONFIG.RA", b.roots() + "/SECRET", true);
     },
     75, NoSecretInTheArchive},
    {"BoardDirectoryToRootsDirectory", "ZIP",
     [](NobodysBoard& b) { b.Link("RA/MSGS", b.roots() + "/MSGS", true); }, 75,
     NoSecretInTheArchive},
    {"LogToRootsFile", "ZIP",
     [](NobodysBoard& b) { b.Link(kSampleLog, b.roots() + "/ROOT.LOG", true); },
     75, RootsLogUntouched},
    {"RootsLinkToADirectoryElsewhere", "ZIP", FileDatabaseElsewhere, 0,
     FileDatabaseArchived},
    {"RootsLinkToADirectoryElsewhereArj", "ARJ", FileDatabaseElsewhere, 0,
     FileDatabaseArchived},
};

class RootOnNobodysBoardTest
    : public ::testing::TestWithParam<std::tuple<Planting, bool>> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a board to nobody needs root";
    const passwd* nobody = ::getpwnam("nobody");
    const group* nogroup = ::getgrnam("nogroup");
    if (nobody == nullptr || nogroup == nullptr) {
      GTEST_SKIP() << "no user nobody or group nogroup here";
    }
    ids_ = {nobody->pw_uid, nogroup->gr_gid};
  }
  Ids ids_;
};

TEST_P(RootOnNobodysBoardTest, ReachesNothingNobodyMayNot) {
  const auto& [planting, nobodys_configuration] = GetParam();
  NobodysBoard b(ids_, planting.format);
  ASSERT_EQ(b.first_run(), 0);
  planting.plant(b);
  b.ConfigurationOf(nobodys_configuration);

  const RunResult run = b.board().Run("velkorin");
  EXPECT_EQ(run.exit_code, planting.exit_code) << run.standard_error;
  const std::size_t said = run.standard_error.find(kRunningAsNobody);
  EXPECT_EQ(said != std::string::npos, nobodys_configuration)
      << run.standard_error;
  if (said != std::string::npos) {
    EXPECT_EQ(run.standard_error.find(kRunningAsNobody, said + 1),
              std::string::npos)
        << "said more than once";
  }
  if (planting.exit_code != 0 && !nobodys_configuration) {
    // Root's run names the link it would not follow.
    EXPECT_NE(run.standard_error.find("error 75"), std::string::npos)
        << run.standard_error;
  }
  planting.check(b, planting.format);
}

INSTANTIATE_TEST_SUITE_P(Plantings, RootOnNobodysBoardTest,
                         ::testing::Combine(::testing::ValuesIn(kPlantings),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param)
                                       ? "_NobodysConfiguration"
                                       : "_RootsConfiguration");
                         });

// A day's archive left root's (and root's only) by a first run by hand:
// the night, run as the board's user, says whose it is and how to mend it.
TEST_F(RootOnNobodysBoardTest, ADayArchiveOfRootsIsNamedWithItsMend) {
  NobodysBoard b(ids_, "ZIP");
  ASSERT_EQ(b.first_run(), 0);
  b.ConfigurationOf(true);
  const std::string archive = b.board().Path(kToday);
  ASSERT_EQ(::chown(archive.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(archive.c_str(), 0600), 0);
  const RunResult run = b.board().Run("velkorin");
  EXPECT_EQ(run.exit_code, 75) << run.standard_error;
  const std::string line = run.standard_error.substr(kRunningAsNobody.size());
  EXPECT_TRUE(
      line.starts_with("velkorin: error 75: Path/File access error: "
                       "C:\\BACKUP\\03-07-RA.BAK (" +
                       archive + "): "))
      << line;
  EXPECT_TRUE(
      line.ends_with(" (owned by root: chown it to the board's user)\n"))
      << line;
}

// VELKORIN.CFG of a user without an account: root cannot become that
// user, and neither program goes on as root. Failure 70, said on standard
// error; the log is not touched.
TEST(RootOnAnotherUsersBoardTest, AUserThatCannotBeTakenOnStopsTheProgram) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  constexpr uid_t kNoAccount = 4242;
  if (::getpwuid(kNoAccount) != nullptr) GTEST_SKIP() << "uid 4242 is taken";
  for (const char* program : {"velkorin", "velkconf"}) {
    Board board;
    ASSERT_EQ(::chown(board.Path(kConfigurationFileName).c_str(), kNoAccount,
                      kNoAccount),
              0);
    RunOptions options;
    options.standard_input = "\x1b";
    const RunResult run = board.Run(program, options);
    EXPECT_EQ(run.exit_code, 70) << program;
    EXPECT_EQ(run.standard_error,
              std::string(program) +
                  ": error 70: Permission denied: VELKORIN.CFG: it belongs to "
                  "user 4242, whose identity the program could not take: no "
                  "account here\n")
        << program;
    EXPECT_FALSE(board.Exists(kSampleLog)) << program;
  }
}

}  // namespace
}  // namespace velkorin::e2e
