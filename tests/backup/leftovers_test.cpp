// The sweep at a run's start, on the in-memory host: what runs cut short
// left in the start directory and in the backup directory goes; what a
// living process holds and the board's own files stay.
#include "backup/leftovers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backup/activity_log.h"
#include "backup/run_context.h"
#include "backup/virus_check.h"
#include "common/clock.h"
#include "common/command_line.h"
#include "common/text_console.h"
#include "platform/dos/file_system.h"
#include "platform/host/memory_host_files.h"
#include "platform/host/processes.h"
#include "platform/host/safe_replace.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/screen.h"

namespace velkorin {
namespace {

// Process ids past the kernel's largest are gone for certain.
constexpr long kGonePid = 999'999'999;

// Maps drive C: to /bbs on the in-memory host and places three files that each sweep must spare,
// among them a held archive under a TMPdd.DAT name. Notices go into a string, so a test can check
// both what was reported and that nothing was.
class LeftoversTest : public ::testing::Test {
 protected:
  LeftoversTest() {
    host_.AddDirectory("/bbs/BACKUP");
    host_.AddFile("/bbs/USERS.BBS", "board");
    host_.AddFile("/bbs/BACKUP/03-06-RA.ZIP", "kept");
    host_.AddFile("/bbs/BACKUP/TMP07.DAT", "held archive");
    context_.Configuration.BackupPath = "C:\\BACKUP";
    context_.services.notices = &notices_;
    context_.services.host = &host_;
  }

  // Sorted, so the comparisons do not depend on the order in which the host lists names.
  // Directories are listed along with files.
  std::vector<std::string> Names(const std::string& directory) {
    std::vector<std::string> names = host_.ListNames(directory);
    std::sort(names.begin(), names.end());
    return names;
  }

  // The order of these members matters: fs_ is built on host_, runner_ on the four before it, and
  // context_ on the console, file system, runner, clock and log.
  dos::MemoryHostFiles host_;
  dos::FileSystem fs_{host_, dos::DriveMap{{'C', "/bbs"}}, "/bbs"};
  dos::ScriptedProcesses processes_;
  pc::Screen screen_;
  pc::ScriptedKeyboard keyboard_;
  TextConsole console_{screen_, keyboard_};
  CommandLineRunner runner_{fs_, host_, processes_, console_, {}};
  SystemClock clock_;
  ActivityLog log_;
  std::string notices_;
  RunContext context_{RunServices{console_, fs_, runner_, clock_, log_}};
};

TEST_F(LeftoversTest, SweepsWhatRunsCutShortLeftAndNothingElse) {
  for (const std::string& name :
       {kScanBatchName, std::string("VELKORIN.TMP"), std::string("NOVIRII.IND"),
        std::string("KOBSRCH.TMP")}) {
    host_.AddFile("/bbs/" + name, "left");
  }
  const std::string gone = dos::ReplacementName("03-07-RA.ZIP", kGonePid);
  // The parent process is alive while the test runs and is not the test itself, so its replacement
  // file counts as still in use. The same name made with kGonePid belongs to no process and must
  // go.
  const std::string alive = dos::ReplacementName("03-07-RA.ZIP", getppid());
  for (const std::string& name : {gone, alive, std::string("ARJTEMP.$01")}) {
    host_.AddFile("/bbs/BACKUP/" + name, "left");
  }
  // Adds a file inside a staging directory; the directory itself must be gone too, since the
  // listing below would show it.
  host_.AddFile("/bbs/BACKUP/.velkorin-arj-a1b2c3/03-07-RA.ARJ", "staged");

  RemoveLeftovers(context_);

  // Both lists are exact, so a file wrongly removed fails the test just as a leftover that stayed
  // does.
  EXPECT_EQ(Names("/bbs"), (std::vector<std::string>{"BACKUP", "USERS.BBS"}));
  EXPECT_EQ(Names("/bbs/BACKUP"),
            (std::vector<std::string>{alive, "03-06-RA.ZIP", "TMP07.DAT"}));
  EXPECT_EQ(notices_, "");
}

TEST_F(LeftoversTest, ALeftoverThatWillNotGoIsNamedAndTheRunGoesOn) {
  host_.AddDirectory("/bbs/NOVIRII.IND");  // a directory: DEL refuses it
  // Further leftovers in both directories show that the refused one stops neither the rest of its
  // own directory nor the sweep of the backup directory.
  host_.AddFile("/bbs/VELKORIN.TMP", "left");
  host_.AddFile("/bbs/BACKUP/ARJTEMP.$02", "left");

  RemoveLeftovers(context_);

  EXPECT_EQ(Names("/bbs"),
            (std::vector<std::string>{"BACKUP", "NOVIRII.IND", "USERS.BBS"}));
  EXPECT_EQ(Names("/bbs/BACKUP"),
            (std::vector<std::string>{"03-06-RA.ZIP", "TMP07.DAT"}));
  // The error number is not pinned, only the form of the notice, the name in it and its ending.
  EXPECT_TRUE(notices_.starts_with("velkorin: error ")) << notices_;
  EXPECT_NE(notices_.find("NOVIRII.IND"), std::string::npos) << notices_;
  EXPECT_TRUE(notices_.ends_with("; left in place\n")) << notices_;
}

}  // namespace
}  // namespace velkorin
