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
#include <iterator>
#include <string>

#include "platform/archivers/arj_command.h"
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

// A program of an archiver's name, planted in the start directory or in a
// directory first on the PATH, would get the password among its arguments
// (and a dummy would leave no archive at all). None of them takes the
// archiver lines: the night ends 0 with its real archive, and none ran.
TEST(RunSecretsTest, ProgramsPlantedBesideTheConfigurationNeverRun) {
  for (const char* format : {"ZIP", "ARJ"}) {
    SCOPED_TRACE(format);
    Board board;
    Format(board, format);
    for (const std::string directory : {"", "bin/"}) {
      for (const char* name : {"pkzip", "arj"}) {
        board.Write(directory + name,
                    "#!/bin/sh\necho \"$@\" > " +
                        ShellQuote(board.Path(directory + name + ".ran")) +
                        "\nexit 0\n");
        fsys::permissions(board.Path(directory + name), fsys::perms::owner_all);
      }
      for (const char* name : {"PKZIP", "ARJ"}) {
        board.Write(directory + name + ".BAT", "@ECHO %1 %2 %3 %4 > C:\\" +
                                                   directory.substr(0, 3) +
                                                   name + ".RAN\r\n");
      }
    }
    RunOptions options;
    options.environment = {
        {"PATH", board.Path("bin") + ":" + std::string(std::getenv("PATH"))}};
    RunResult run = board.Run("velkorin", options);
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    for (const std::string& directory : {board.root(), board.Path("bin")}) {
      for (const auto& entry : fsys::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.ends_with(".ran") || name.ends_with(".RAN"))
            << entry.path() << " ran";
      }
    }
    const std::string archive = ShellQuote(board.Path(kToday));
    const ShellResult test =
        std::string(format) == "ZIP"
            ? Shell("unzip -tqq -P " + std::string(kSamplePassword) + " " +
                    archive + " 2>&1")
            : Shell("arj t -y -g" + std::string(kSamplePassword) + " " +
                    archive + " 2>&1");
    EXPECT_EQ(test.exit_code, 0) << test.output;
  }
}

// The arj that the bridge starts holds the password (on its standard
// input): it may not leave a core file either, though the run was started
// with core files allowed.
TEST(RunSecretsTest, TheArjChildInheritsACoreLimitOfNothing) {
  Board board;
  Format(board, "ARJ");
  const std::string real = board.scratch() + "/real-arj";
  fsys::copy_file(std::string(archivers::ArjProgram()), real);
  const std::string arj = board.scratch() + "/arj";
  {
    std::ofstream script(arj);
    script << "#!/bin/sh\ngrep 'core file' /proc/$$/limits >> "
           << ShellQuote(board.scratch() + "/limits") << "\necho \"$@\" >> "
           << ShellQuote(board.scratch() + "/arguments") << "\nexec "
           << ShellQuote(real) << " \"$@\"\n";
  }
  fsys::permissions(arj, fsys::perms::owner_all);
  RunOptions options;
  options.wrapper = ArjReplacedBy(arj);
  if (options.wrapper.empty()) GTEST_SKIP() << "no mount namespace";
  options.wrapper.insert(options.wrapper.begin(),
                         {"/usr/bin/prlimit", "--core=unlimited", "--"});
  RunResult run = board.Run("velkorin", options);
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  std::ifstream limits(board.scratch() + "/limits");
  int children = 0;
  std::string max, core, file, size, soft, hard, unit;  // Max core file size
  while (limits >> max >> core >> file >> size >> soft >> hard >> unit) {
    ++children;
    EXPECT_EQ(soft, "0");
    EXPECT_EQ(hard, "0");
  }
  EXPECT_GT(children, 0);
  std::ifstream arguments(board.scratch() + "/arguments");
  const std::string given((std::istreambuf_iterator<char>(arguments)),
                          std::istreambuf_iterator<char>());
  EXPECT_NE(given.find("-g?"), std::string::npos) << given;
  EXPECT_EQ(given.find(kSamplePassword), std::string::npos) << given;
}

}  // namespace
}  // namespace velkorin::e2e
