// A message base that a node writes all through the night: MSGTXT.BBS is
// rewritten in place each time the run (or its arj) reads it. The run
// archives it from one copy, names it on standard error as one that may be
// torn and ends with 1; the archive tests whole, and the entry holds exactly
// the bytes its CRC gives. Killed while it copies, the run leaves nothing of
// the copy in the backup directory.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/host/safe_replace.h"
#include "tests/e2e/board_fixture.h"
#include "tests/support/require_program.h"

namespace velkorin::e2e {
namespace {

namespace fsys = std::filesystem;

constexpr const char* kMessageText = "RA/MSGS/MSGTXT.BBS";
// Three pieces of the copy's 1 MiB writes.
constexpr std::size_t kMessageTextSize = std::size_t{3} << 20;

// A node that writes the message base as the run reads it: after every
// read of it, by velkorin or by the arj it runs, its first byte changes.
RunOptions WithANodeWriting(RunOptions options = {}) {
  options.preload = options.preload.empty()
                        ? std::string(VELKORIN_CHANGE_ON_READ)
                        : options.preload + ":" + VELKORIN_CHANGE_ON_READ;
  options.environment.push_back({"VELKORIN_CHANGE_ON_READ", "/MSGTXT.BBS"});
  return options;
}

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
  const RunResult run = board_.Run("velkorin", WithANodeWriting());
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

// The same through the ARJ bridge: arj is handed the copy under the file's
// DOS name, and the archive holds MSGTXT.BBS once.
TEST_F(ChangingSourceTest, ThroughArjTheCopyIsHandedToArj) {
  VELKORIN_REQUIRE_PROGRAM("/usr/bin/arj");
  SetConfig(board_, [](Configuration& c) { c.ArchiveFormat = "ARJ"; });
  const RunResult run = board_.Run("velkorin", WithANodeWriting());
  EXPECT_EQ(run.exit_code, 1) << run.standard_error;
  EXPECT_EQ(run.standard_error,
            "velkorin: C:\\RA\\MSGS\\MSGTXT.BBS (" + board_.Path(kMessageText) +
                ") changed while read; archived from one copy, which may be "
                "torn\n");
  const std::string archive = board_.Path("BACKUP/03-07-RA.BAK");
  const ShellResult test = Shell("arj t -y -g" + std::string(kSamplePassword) +
                                 " " + ShellQuote(archive) + " 2>&1");
  EXPECT_EQ(test.exit_code, 0) << test.output;
  const ShellResult list =
      Shell("arj l " + ShellQuote(archive) + " | grep -c '^MSGTXT.BBS '");
  EXPECT_EQ(list.output, "1\n");
  EXPECT_EQ(Names(board_.Path("BACKUP")),
            std::set<std::string>{"03-07-RA.BAK"});
}

// Killed while it writes the copy, the run leaves in the backup directory
// the day's archive and the new one it was writing (which the next run
// sweeps), and no file of the copy; the next night, with the node gone,
// ends with 0 and leaves the archives alone.
TEST_F(ChangingSourceTest, AKillInTheCopyLeavesNothingOfIt) {
  RunOptions killed;
  killed.preload = VELKORIN_KILL_IN_COPY;
  killed.environment.push_back({"VELKORIN_KILL_IN_COPY", "2"});
  RunResult run = board_.Run("velkorin", WithANodeWriting(killed));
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
