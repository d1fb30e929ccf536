// A message base that a node writes all through the night: MSGTXT.BBS is
// rewritten in place, byte after byte, while the run reads it. The run
// archives it from one copy, names it on standard error as one that may be
// torn and ends with 1; the archive tests whole, and the entry holds exactly
// the bytes its CRC gives. Killed while it copies, the run leaves nothing of
// the copy in the backup directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "platform/dos/safe_replace.h"
#include "tests/e2e/board_fixture.h"

namespace velkorin::e2e {
namespace {

namespace fsys = std::filesystem;

constexpr const char* kMessageText = "RA/MSGS/MSGTXT.BBS";
// Three pieces of the copy's 1 MiB writes.
constexpr std::size_t kMessageTextSize = std::size_t{3} << 20;

// A node writing the message base in place until it is stopped: one byte
// after another, all over the file, as fast as it can.
class Writer {
 public:
  explicit Writer(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CLOEXEC)),
        thread_([this] { Write(); }) {}
  ~Writer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  long writes() const { return writes_; }

 private:
  void Write() {
    std::uint32_t state = 20270307;
    while (!stop_) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const char byte = static_cast<char>('a' + state % 26);
      if (::pwrite(fd_, &byte, 1, (state >> 5) % kMessageTextSize) == 1) {
        ++writes_;
      }
    }
  }

  int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<long> writes_{0};
  std::thread thread_;
};

std::set<std::string> Names(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fsys::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class ChangingSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board_.Write(kMessageText, Noise(kMessageTextSize, 7));
  }
  std::string TestArchive() const {
    return Shell("unzip -tq -P " + std::string(kSamplePassword) + " " +
                 ShellQuote(board_.Path("BACKUP/03-07-RA.BAK")) + " 2>&1")
        .output;
  }

  Board board_;
};

TEST_F(ChangingSourceTest, AFileRewrittenAllThroughTheRunIsArchivedFromACopy) {
  RunResult run;
  {
    Writer node(board_.Path(kMessageText));
    run = board_.Run("velkorin");
    EXPECT_GT(node.writes(), 0);
  }
  EXPECT_EQ(run.exit_code, 1) << run.standard_error;
  EXPECT_EQ(run.standard_error,
            "velkorin: C:\\RA\\MSGS\\MSGTXT.BBS (" + board_.Path(kMessageText) +
                ") changed while read; archived from one copy, which may be "
                "torn\n");
  EXPECT_EQ(TestArchive(), "No errors detected in compressed data of " +
                               board_.Path("BACKUP/03-07-RA.BAK") + ".\n");
  const std::string listing =
      Shell("unzip -Z1 " + ShellQuote(board_.Path("BACKUP/03-07-RA.BAK")))
          .output;
  EXPECT_NE(listing.find("MSGTXT.BBS\n"), std::string::npos) << listing;
  EXPECT_EQ(Names(board_.Path("BACKUP")),
            std::set<std::string>{"03-07-RA.BAK"});
  // Still, the night was backed up: the stage's line is logged.
  bool logged = false;
  for (const std::string& line : board_.LogLines()) {
    logged = logged || line.find("Message Base Backed Up") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

// Killed while it writes the copy, the run leaves in the backup directory
// the day's archive and the new one it was writing (which the next run
// sweeps), and no file of the copy; the next night, with the node gone,
// ends with 0 and leaves the archives alone.
TEST_F(ChangingSourceTest, AKillInTheCopyLeavesNothingOfIt) {
  RunResult run;
  {
    Writer node(board_.Path(kMessageText));
    RunOptions killed;
    killed.preload = VELKORIN_KILL_IN_COPY;
    killed.environment.push_back({"VELKORIN_KILL_IN_COPY", "2"});
    run = board_.Run("velkorin", killed);
  }
  EXPECT_EQ(run.exit_code, 128 + SIGKILL);
  for (const std::string& name : Names(board_.Path("BACKUP"))) {
    EXPECT_TRUE(name == "03-07-RA.BAK" || dos::ReplacementWriter(name)) << name;
  }
  RemoveStaleFakeTimeLeftovers();
  run = board_.Run("velkorin");
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(Names(board_.Path("BACKUP")),
            std::set<std::string>{"03-07-RA.BAK"});
}

}  // namespace
}  // namespace velkorin::e2e
