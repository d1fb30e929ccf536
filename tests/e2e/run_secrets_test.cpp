// The password stays where it belongs: no core file, archives that only
// their owner (or whoever the sysop allowed) can read, and a word on
// standard error when VELKORIN.CFG lies open to others.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/board_fixture.h"

namespace velkorin::e2e {
namespace {

namespace fsys = std::filesystem;

const std::string kToday = "BACKUP/03-07-RA.BAK";
const std::string kNotice = "velkorin: VELKORIN.CFG can be read by its group";

struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

void Format(Board& board, const char* format) {
  Configuration config = board.Config();
  config.ArchiveFormat = format;
  board.WriteConfig(config);
}

TEST(RunSecretsTest, AConfigurationOthersCanReadIsNamedAndTheRunGoesOn) {
  for (const unsigned mode : {0600u, 0640u, 0604u}) {
    Board board;
    fsys::permissions(board.Path("VELKORIN.CFG"),
                      static_cast<fsys::perms>(mode));
    RunResult run = board.Run("velkorin");
    EXPECT_EQ(run.exit_code, 0) << mode;
    EXPECT_EQ(run.standard_error.find(kNotice) != std::string::npos,
              mode != 0600u)
        << mode << ": " << run.standard_error;
  }
}

// A new archive is its owner's only; one that is replaced keeps its owner,
// group and mode, though the run is root's and the board another user's.
TEST(RunSecretsTest, ArchivesKeepTheirOwnerAndMode) {
  for (const char* format : {"ZIP", "ARJ"}) {
    Board board;
    Format(board, format);
    ASSERT_EQ(board.Run("velkorin").exit_code, 0) << format;
    EXPECT_EQ(StatOf(board.Path(kToday)).st_mode & 07777, 0600u) << format;
    if (::geteuid() != 0) continue;
    ASSERT_EQ(::chown(board.Path(kToday).c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(board.Path(kToday).c_str(), 0640), 0);
    board.Write("RA/CONFIG.RA", "changed, so the archive is rewritten");
    ASSERT_EQ(board.Run("velkorin").exit_code, 0) << format;
    const struct stat after = StatOf(board.Path(kToday));
    EXPECT_EQ(after.st_mode & 07777, 0640u) << format;
    EXPECT_EQ(after.st_uid, 65534u) << format;
    EXPECT_EQ(after.st_gid, 65534u) << format;
  }
}

// SIGQUIT, whose default is a core file, ends the run without one: the run
// may not dump, and what it starts may not either.
TEST(RunSecretsTest, NoCoreFileHoldsThePassword) {
  Board board;
  board.Write("bin/SCANNER",
              "#!/bin/sh\ngrep 'core file' /proc/$PPID/limits > " +
                  ShellQuote(board.scratch() + "/limits") +
                  "\nkill -QUIT $PPID\nsleep 30\n");
  fsys::permissions(board.Path("bin/SCANNER"), fsys::perms::owner_all);
  Configuration config = board.Config();
  config.ScannerCommand = "SCANNER";
  board.WriteConfig(config);
  RunOptions options;
  options.environment = {
      {"PATH", board.Path("bin") + ":" + std::string(std::getenv("PATH"))}};
  RunResult run = board.Run("velkorin", options);
  EXPECT_EQ(run.exit_code, 128 + SIGQUIT);
  std::ifstream limits(board.scratch() + "/limits");
  std::string max, core, file, size, soft, hard;  // Max core file size 0 0
  limits >> max >> core >> file >> size >> soft >> hard;
  EXPECT_EQ(soft, "0");
  EXPECT_EQ(hard, "0");
  for (const auto& entry : fsys::directory_iterator(board.root())) {
    EXPECT_NE(entry.path().filename().string().rfind("core", 0), 0u)
        << entry.path();
  }
}

}  // namespace
}  // namespace velkorin::e2e
