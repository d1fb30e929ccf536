/*
 * Exercises ProbeFile on a real directory tree in /tmp with a recording runner, and on an
 * in-memory host whose directory refuses writes. The answer rests on a DIR listing sent to
 * KOBSRCH.TMP, so the checks cover the returned text, the command lines in their order, the
 * removal of that listing, and the drive and directory left current. Recorded commands are still
 * carried out, so the listing really exists between DIR and DEL.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "common/command_line.h"
#include "platform/failure/failure.h"
#include "platform/host/host_files.h"
#include "platform/host/host_processes.h"
#include "platform/host/memory_host_files.h"

namespace velkorin {
namespace {

namespace fsys = std::filesystem;

// Keeps every command line it is given.
class RecordingRunner : public CommandLineRunner {
 public:
  using CommandLineRunner::CommandLineRunner;
  int RunCommandLine(std::string_view text) override {
    // Noted before the command runs, so a line whose command throws is in the list as well.
    lines.emplace_back(text);
    return CommandLineRunner::RunCommandLine(text);
  }
  std::vector<std::string> lines;
};

class ProbeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so it needs a writable array and not a string
    // literal.
    char name[] = "/tmp/velkorin-probe-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    fsys::create_directories(root_ + "/c/SUB");
    fsys::create_directories(root_ + "/d/BBS");
    for (const char* file :
         {"c/NOVIRII.IND", "c/SUB/NOVIRII.IND", "d/BBS/X.DAT"}) {
      std::ofstream(root_ + "/" + file) << "x";
    }
    ASSERT_EQ(chdir((root_ + "/c").c_str()), 0);
    // Built here because the drive map needs root_; fs_ comes first since the runner is given
    // *fs_.
    fs_.emplace(host_,
                dos::DriveMapFromText("C=" + root_ + "/c;D=" + root_ + "/d"),
                root_ + "/c");
    runner_.emplace(*fs_, host_, processes_, console_,
                    dos::HostEnvironmentFromProcess());
  }
  void TearDown() override {
    // Leaves the tree before it is removed, or the process would stand in a deleted directory.
    ASSERT_EQ(chdir("/"), 0);
    fsys::remove_all(root_);
  }

  std::string root_;
  dos::PosixHostFiles host_;
  dos::PosixProcesses processes_;
  std::optional<dos::FileSystem> fs_;
  pc::Screen screen_;
  pc::ScriptedKeyboard keyboard_;
  TextConsole console_{screen_, keyboard_};
  std::optional<RecordingRunner> runner_;
};

TEST_F(ProbeFileTest, TrueOnlyForTheExactListedName) {
  struct Case {
    const char* name;
    const char* result;
  } cases[] = {
      {"NOVIRII.IND", "True"},
      {"NOVIRII.*", "False"},
      {"*.IND", "False"},
      {"novirii.ind", "False"},
      {"SUB\\NOVIRII.IND", "False"},
      {"MISSING.IND", "False"},
  };
  // The listing must show the very text asked for: NOVIRII.* finds NOVIRII.IND, which differs from
  // the pattern, so the answer is False.
  for (const Case& c : cases) {
    runner_->lines.clear();
    EXPECT_EQ(ProbeFile(*runner_, *fs_, c.name, "", ""), c.result) << c.name;
    EXPECT_EQ(runner_->lines,
              (std::vector<std::string>{
                  "DIR " + std::string(c.name) + " /B > KOBSRCH.TMP",
                  "DEL KOBSRCH.TMP"}))
        << c.name;
    EXPECT_FALSE(fsys::exists(root_ + "/c/KOBSRCH.TMP")) << c.name;
  }
}

TEST_F(ProbeFileTest, DriveAndDirectoryAreMadeCurrentAndStaySo) {
  EXPECT_EQ(ProbeFile(*runner_, *fs_, "X.DAT", "D", "BBS"), "True");
  EXPECT_EQ(runner_->lines, (std::vector<std::string>{
                                "D:", "CD\\BBS", "DIR X.DAT /B > KOBSRCH.TMP",
                                "DEL KOBSRCH.TMP"}));
  EXPECT_EQ(fs_->CurrentDrive(), 'D');
  EXPECT_EQ(fs_->CurrentDirectory('D'), "\\BBS");
  EXPECT_FALSE(fsys::exists(root_ + "/d/BBS/KOBSRCH.TMP"));
}

TEST(ProbeFileListingTest, AListingThatCannotBeMadeIsFileNotFound) {
  dos::MemoryHostFiles host;
  host.AddFile("/bbs/NOVIRII.IND", "x");
  // Makes the redirection fail while NOVIRII.IND exists, so the failure must name the listing and
  // not the probed file.
  host.SetReadOnly("/bbs");
  dos::FileSystem fs(host, dos::DriveMapFromText("C=/bbs"), "/bbs");
  dos::ScriptedProcesses processes;
  pc::Screen screen;
  pc::ScriptedKeyboard keyboard;
  TextConsole console(screen, keyboard);
  CommandLineRunner runner(fs, host, processes, console,
                           dos::HostEnvironmentFromProcess());
  try {
    ProbeFile(runner, fs, "NOVIRII.IND", "", "");
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), ErrFileNotFound);
    EXPECT_EQ(failure.item(), "KOBSRCH.TMP");
  }
}

}  // namespace
}  // namespace velkorin
