// Where a run or velkconf expects a file and finds a FIFO, a device, or
// something it may not read: refused at once with failure 75, naming it,
// never read, written or waited on; an unreadable directory is not taken for
// an empty one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/e2e/board_fixture.h"
#include "tests/support/require_program.h"

namespace velkorin::e2e {
namespace {

namespace fsys = std::filesystem;

// Relative to the board, since it goes to Fifo() as it stands.
const std::string kToday = "BACKUP/03-07-RA.BAK";
const std::string kBegins = "> VLKR Velkorin v 1.11 - Velkorin Begins";
const std::string kEnds = "> VLKR Velkorin v 1.11 - Normal Program Termination";
// The two spaces before 75 and the one after it count: the log line is compared whole.
const std::string kAbnormal75 =
    "! VLKR Velkorin v 1.11 - Abnormal Program Termination, Error Code:  75 ";

// mkfifo() fails with EEXIST on a name already in use, so whatever the board has there goes first.
// A failed ASSERT here returns only from this helper; the calling test still runs on.
void Fifo(Board& board, const std::string& relative) {
  board.Remove(relative);
  ASSERT_EQ(::mkfifo(board.Path(relative).c_str(), 0644), 0) << relative;
}

void Format(Board& board, const char* format) {
  Configuration config = board.Config();
  config.ArchiveFormat = format;
  board.WriteConfig(config);
}

struct RefusalCase {
  const char* name;
  const char* program;
  std::function<void(Board&)> prepare;
  // False where the log itself is the FIFO, which would block a test that read it, and where the
  // configuration cannot be read; those cases rest on exit code and standard error alone.
  bool logged;  // the log is a file and gets the run's lines
};

class RunRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// An ordinary open of a FIFO blocks until the other end is opened, and nothing here opens it, so
// getting an exit code at all is part of the check.
TEST_P(RunRefusalTest, IsFailure75AndNothingWaits) {
  const RefusalCase& c = GetParam();
  Board board;
  c.prepare(board);
  RunResult run = board.Run(c.program);
  EXPECT_EQ(run.exit_code, 75) << run.standard_error;
  EXPECT_TRUE(
      run.standard_error.starts_with(std::string(c.program) + ": error 75: "))
      << run.standard_error;
  if (c.logged) {
    std::vector<std::string> events;
    for (const std::string& line : board.LogLines()) {
      // Keeps the mark and its space (characters 0 and 1) and drops the 16 characters of day and
      // time after them. A line shorter than 18 would make substr() throw.
      events.push_back(line.substr(0, 2) + line.substr(18));
    }
    // Equality over the whole log also proves that no stage logged anything before the error.
    EXPECT_EQ(events, (std::vector<std::string>{kBegins, kAbnormal75, kEnds}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Places, RunRefusalTest,
    ::testing::Values(
        RefusalCase{"ZipSourceIsAFifo", "velkorin",
                    [](Board& b) { Fifo(b, "RA/CONFIG.RA"); }, true},
        RefusalCase{"ArjSourceIsAFifo", "velkorin",
                    [](Board& b) {
                      Format(b, "ARJ");
                      Fifo(b, "RA/CONFIG.RA");
                    },
                    true},
        RefusalCase{"ZipSourceLinksToADevice", "velkorin",
                    [](Board& b) {
                      b.Remove("RA/CONFIG.RA");
                      // The device never reaches an end of file, so a run that copied it as a
                      // source would not finish.
                      fsys::create_symlink("/dev/zero", b.Path("RA/CONFIG.RA"));
                    },
                    true},
        RefusalCase{"ZipArchiveIsAFifo", "velkorin",
                    [](Board& b) { Fifo(b, kToday); }, true},
        RefusalCase{"ArjArchiveIsAFifo", "velkorin",
                    [](Board& b) {
                      Format(b, "ARJ");
                      Fifo(b, kToday);
                    },
                    true},
        RefusalCase{"LogIsAFifo", "velkorin",
                    [](Board& b) { Fifo(b, kSampleLog); }, false},
        RefusalCase{"ConfigurationIsAFifo", "velkorin",
                    [](Board& b) { Fifo(b, "VELKORIN.CFG"); }, false},
        RefusalCase{"EditorsConfigurationIsAFifo", "velkconf",
                    [](Board& b) { Fifo(b, "VELKORIN.CFG"); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A directory the run may not read, for a user who is not root: the run
// ends with 75 naming the stage's work, where it once said the directory
// was empty and the stage was backed up.
TEST(RunUnreadableTest, AnUnreadableDirectoryOrFileIsNoEmptyOne) {
  // Root passes permission bits by, so the modes below mean something only to another user, and
  // only root can hand the board over to one.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
  VELKORIN_REQUIRE_PROGRAM("/usr/bin/setpriv");
  struct Unreadable {
    const char* path;  // relative to the board
    unsigned mode;
    const char* format;
  };
  // On a directory, 0000 blocks both listing and entry, while 0111 lets known names through but
  // fails the listing.
  for (const Unreadable& u : {Unreadable{"RA/FILES/IDX", 0000, "ZIP"},
                              Unreadable{"RA/FILES/HDR", 0111, "ZIP"},
                              Unreadable{"RA/FILES/TXT", 0000, "ARJ"},
                              Unreadable{"RA/CONFIG.RA", 0000, "ZIP"},
                              Unreadable{"RA/CONFIG.RA", 0000, "ARJ"}}) {
    Board board;
    Format(board, u.format);
    // Config() is asked again after Format(), so that this second write keeps the format under
    // test.
    Configuration config = board.Config();
    config.ScannerCommand = "OFF";
    board.WriteConfig(config);
    const std::string root = ShellQuote(board.root());
    // chmod reads octal digits, so the mode is spelled digit by digit: 0111 is 73, giving 73/64 =
    // 1, 73/8%8 = 1 and 73%8 = 1, where a plain to_string would give "73". The parent directory
    // needs o+x or nobody could not reach the board.
    ASSERT_EQ(
        Shell("chown -R nobody " + root + " && chmod " +
              std::to_string(u.mode / 64) + std::to_string(u.mode / 8 % 8) +
              std::to_string(u.mode % 8) + " " +
              ShellQuote(board.Path(u.path)) + " && chmod o+x " +
              ShellQuote(fsys::path(board.root()).parent_path().string()))
            .exit_code,
        0);
    // --clear-groups drops root's supplementary groups, which could otherwise still grant access.
    // Output is discarded, so the log is the evidence.
    ShellResult run =
        Shell("cd " + root + " && VELKORIN_DRIVES=C=" + root +
              " setpriv --reuid=nobody --regid=nogroup --clear-groups " +
              ShellQuote(BinPath("velkorin")) + " </dev/null >/dev/null 2>&1");
    EXPECT_EQ(run.exit_code, 75) << u.path << " " << u.format;
    std::string log = board.Read(kSampleLog);
    EXPECT_NE(log.find("Error Code:  75 "), std::string::npos) << log;
    // Only the three cases under RA/FILES concern the file database; the CONFIG.RA ones claim
    // nothing about that stage.
    if (std::string(u.path).find("FILES") != std::string::npos) {
      EXPECT_EQ(log.find("File Database Backed Up"), std::string::npos) << log;
    }
  }
}

}  // namespace
}  // namespace velkorin::e2e
