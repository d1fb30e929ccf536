// velkorin killed with SIGKILL at random moments of a backup run and of a
// clean-up, again and again: after every kill this month's archives are all
// there (under their names, or held as TMPdd.DAT by a clean-up cut short),
// the day's archive is whole, old or new; and after one more backup run and
// one more clean-up, nothing is left in the backup directory but this
// month's archives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/board_fixture.h"
#include "tests/support/require_program.h"

extern char** environ;

namespace velkorin::e2e {
namespace {

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr unsigned kSeed = 20270307;
// Runs cut short by a kill: backup runs and clean-ups.
constexpr int kRunKills = 36;
constexpr int kCleanupKills = 16;
const char* const kFakeTimeLibrary =
    "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
const std::string kToday = "03-07-RA.BAK";
// This month's other archives (by day) and last month's.
const std::vector<std::string> kMonthDays = {"01", "02", "05", "06"};
const std::vector<std::string> kLastMonth = {"02-27-RA.BAK", "02-28-RA.BAK"};

// Text with enough variety that deflate has work to do.
std::string MessageText(std::size_t size) {
  static const char* const kWords[] = {
      "sysop", "echo",    "netmail", "points",  "nodelist", "the",     "file",
      "area",  "upload",  "door",    "modem",   "baud",     "fidonet", "reply",
      "quote", "tagline", "origin",  "seen-by", "kludge",   "zone"};
  std::minstd_rand random(kSeed);
  std::string text;
  text.reserve(size + 64);
  while (text.size() < size) {
    text += kWords[random() % 20];
    text += random() % 9 == 0 ? "\r\n" : " ";
    if (random() % 50 == 0) text += std::to_string(random());
  }
  return text;
}

// velkorin started on the board as the nightly event starts it, on a fake
// clock (preloaded, so that a kill reaches velkorin itself).
class Velkorin {
 public:
  Velkorin(const Board& board, bool cleanup) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      if (name == "COMSPEC" || name == "LD_PRELOAD" || name == "FAKETIME" ||
          name.rfind("VELKORIN_", 0) == 0 || name == "ASAN_OPTIONS") {
        continue;
      }
      environment.push_back(entry);
    }
    environment.push_back("VELKORIN_DRIVES=C=" + board.root());
    environment.push_back(std::string("LD_PRELOAD=") + kFakeTimeLibrary);
    environment.push_back(std::string("FAKETIME=@") + kNightlyStart);
    environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    std::vector<std::string> arguments = {BinPath("velkorin")};
    if (cleanup) arguments.push_back("/CLEAN");

    std::vector<char*> env_pointers, arg_pointers;
    for (std::string& e : environment) env_pointers.push_back(e.data());
    env_pointers.push_back(nullptr);
    for (std::string& a : arguments) arg_pointers.push_back(a.data());
    arg_pointers.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      if (null < 0 || ::chdir(board.root().c_str()) != 0) ::_exit(126);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      RemoveFakeTimeLeftovers(::getpid());
      ::execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
      ::_exit(127);
    }
  }
  Velkorin(const Velkorin&) = delete;
  Velkorin& operator=(const Velkorin&) = delete;
  ~Velkorin() {
    if (pid_ > 0) Kill();
  }

  // Waits for the end; gives the exit code (128 + signal when killed).
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int Kill() {
    const pid_t pid = pid_;
    ::kill(pid, SIGKILL);
    const int exit_code = Wait();
    RemoveFakeTimeLeftovers(pid);  // a killed run cannot remove them itself
    return exit_code;
  }

 private:
  pid_t pid_ = -1;
};

// How long a run takes from start to end.
Clock::duration Duration(const Board& board, bool cleanup) {
  const auto start = Clock::now();
  Velkorin run(board, cleanup);
  EXPECT_EQ(run.Wait(), 0);
  return Clock::now() - start;
}

bool Readable(const std::string& archive) {
  ShellResult test = Shell("unzip -tqq -P " + std::string(kSamplePassword) +
                           " " + ShellQuote(archive) + " 2>&1");
  return test.exit_code == 0;
}

std::set<std::string> Names(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fsys::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class HardeningInterruptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELKORIN_REQUIRE_PROGRAM(kFakeTimeLibrary);
    board_.Write("RA/MSGS/MSGTXT.BBS", MessageText(3u << 19));
    // A scanner that finds nothing, so the scan's own files are made and
    // removed in every run, and can be cut off too.
    Configuration config = board_.Config();
    config.ScannerCommand = "TRUE";
    board_.WriteConfig(config);
  }

  std::string Backup(const std::string& name) const {
    return board_.Path("BACKUP/" + name);
  }
  // This month's archives are all there, under their names or held by a
  // clean-up cut short; the day's one can be read.
  void ExpectNothingLost(const std::string& when) const {
    for (const std::string& day : kMonthDays) {
      const std::string name = "03-" + day + "-RA.BAK";
      const std::string held = "TMP" + day + ".DAT";
      const std::string path =
          fsys::exists(Backup(name)) ? Backup(name) : Backup(held);
      EXPECT_EQ(board_.Read("BACKUP/" + fsys::path(path).filename().string()),
                others_.at(day))
          << name << " " << when;
    }
    const bool named = fsys::exists(Backup(kToday));
    const bool held = fsys::exists(Backup("TMP07.DAT"));
    EXPECT_TRUE(named || held) << kToday << " lost " << when;
    if (named) {
      EXPECT_TRUE(Readable(Backup(kToday))) << when;
    }
    if (held) {
      EXPECT_TRUE(Readable(Backup("TMP07.DAT"))) << when;
    }
  }

  Board board_;
  std::map<std::string, std::string> others_;  // day -> archive bytes
};

TEST_F(HardeningInterruptTest, KillsAtRandomMomentsLoseNothing) {
  // The day's first run, then this month's other days and last month's.
  const Clock::duration run_time = Duration(board_, false);
  ASSERT_TRUE(Readable(Backup(kToday)));
  const std::string first = board_.Read("BACKUP/" + kToday);
  for (const std::string& day : kMonthDays) {
    others_[day] = first + day;  // each one its own bytes
    board_.Write("BACKUP/03-" + day + "-RA.BAK", others_[day]);
  }
  for (const std::string& name : kLastMonth) {
    board_.Write("BACKUP/" + name, first);
  }
  // A clean-up alone takes too short a time to measure against the
  // archives it leaves, so one is timed on a copy of the directory.
  const Clock::duration cleanup_time = [&] {
    const std::string saved = board_.scratch() + "/saved-backup";
    fsys::copy(board_.Path("BACKUP"), saved);
    Clock::duration time = Duration(board_, true);
    fsys::remove_all(board_.Path("BACKUP"));
    fsys::copy(saved, board_.Path("BACKUP"));
    return time;
  }();

  std::printf("kill seed %u, run %.0f ms, clean-up %.0f ms\n", kSeed,
              std::chrono::duration<double, std::milli>(run_time).count(),
              std::chrono::duration<double, std::milli>(cleanup_time).count());
  // Kills until enough have cut a run short: a delay past a run's end
  // kills nothing, and the next one is tried.
  std::mt19937 random(kSeed);
  int run_kills = 0;
  int cleanup_kills = 0;
  for (int attempt = 0;
       attempt < 16 * (kRunKills + kCleanupKills) &&
       (run_kills < kRunKills || cleanup_kills < kCleanupKills);
       ++attempt) {
    const bool cleanup = run_kills >= kRunKills ||
                         (cleanup_kills < kCleanupKills && attempt % 3 == 2);
    const auto longest = cleanup ? cleanup_time : run_time;
    std::uniform_int_distribution<long long> delay(
        0,
        std::chrono::duration_cast<std::chrono::microseconds>(longest).count());
    Velkorin run(board_, cleanup);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    const int exit_code = run.Kill();
    ASSERT_TRUE(exit_code == 0 || exit_code == 128 + SIGKILL) << exit_code;
    if (exit_code != 0) ++(cleanup ? cleanup_kills : run_kills);
    ExpectNothingLost("after attempt " + std::to_string(attempt + 1));
    if (HasFailure()) return;
  }
  std::printf("killed %d backup runs and %d clean-ups\n", run_kills,
              cleanup_kills);
  EXPECT_EQ(run_kills, kRunKills);
  EXPECT_EQ(cleanup_kills, kCleanupKills);

  // The next night's run and the month's clean-up finish what was begun.
  Velkorin run(board_, false);
  EXPECT_EQ(run.Wait(), 0);
  ExpectNothingLost("after a full run");
  Velkorin cleanup(board_, true);
  EXPECT_EQ(cleanup.Wait(), 0);
  std::set<std::string> expected = {kToday};
  for (const std::string& day : kMonthDays) {
    expected.insert("03-" + day + "-RA.BAK");
    EXPECT_EQ(board_.Read("BACKUP/03-" + day + "-RA.BAK"), others_[day]);
  }
  EXPECT_EQ(Names(board_.Path("BACKUP")), expected);
  // Nor is anything left where the runs start.
  EXPECT_EQ(Names(board_.root()),
            (std::set<std::string>{"BACKUP", "RA", "VELKORIN.CFG"}));
  EXPECT_TRUE(Readable(Backup(kToday)));
  const ShellResult listing =
      Shell("unzip -Z1 " + ShellQuote(Backup(kToday)) + " 2>&1");
  EXPECT_NE(listing.output.find("MSGTXT.BBS"), std::string::npos);
  EXPECT_NE(listing.output.find("FDB003.TXT"), std::string::npos);
}

// What a kill leaves, taken up by the next run, without the randomness.
TEST(HardeningLeftoverTest, HeldArchiveOfTheDayGetsItsNameBack) {
  Board board;
  ASSERT_EQ(board.Run("velkorin").exit_code, 0);
  // A clean-up killed between its two renames, and a file gone since.
  fsys::rename(board.Path("BACKUP/" + kToday), board.Path("BACKUP/TMP07.DAT"));
  board.Remove("RA/LIMITS.RA");
  board.Write("RA/CONFIG.RA", "changed since");
  ASSERT_EQ(board.Run("velkorin").exit_code, 1);  // LIMITS.RA is missing
  EXPECT_EQ(Names(board.Path("BACKUP")), std::set<std::string>{kToday});
  const std::string archive = ShellQuote(board.Path("BACKUP/" + kToday));
  EXPECT_TRUE(Readable(board.Path("BACKUP/" + kToday)));
  // The held archive was added to, not started afresh.
  const ShellResult listing = Shell("unzip -Z1 " + archive);
  EXPECT_NE(listing.output.find("LIMITS.RA"), std::string::npos);
  const ShellResult config =
      Shell("unzip -p -P " + std::string(kSamplePassword) + " " + archive +
            " CONFIG.RA");
  EXPECT_EQ(config.output, "changed since");
}

// Only an archive is taken for a held one: the sysop's own TMP07.DAT stays
// as it is, and the day's archive is made beside it.
TEST(HardeningLeftoverTest, AFileThatIsNoArchiveKeepsTheHeldName) {
  Board board;
  board.Write("BACKUP/TMP07.DAT", "my own notes");
  ASSERT_EQ(board.Run("velkorin").exit_code, 0);
  EXPECT_EQ(board.Read("BACKUP/TMP07.DAT"), "my own notes");
  EXPECT_TRUE(Readable(board.Path("BACKUP/" + kToday)));
}

TEST(HardeningLeftoverTest, TemporaryArchivesOfKilledRunsAreRemoved) {
  Board board;
  ASSERT_EQ(board.Run("velkorin").exit_code, 0);
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string dead =
      "." + kToday + ".velkorin-tmp-" + std::to_string(gone);
  const std::string alive =
      "." + kToday + ".velkorin-tmp-" + std::to_string(::getpid());
  board.Write("BACKUP/" + dead, "half an archive");
  board.Write("BACKUP/" + alive, "an update in progress");
  ASSERT_EQ(board.Run("velkorin").exit_code, 0);
  EXPECT_EQ(Names(board.Path("BACKUP")),
            (std::set<std::string>{kToday, alive}));
}

}  // namespace
}  // namespace velkorin::e2e
