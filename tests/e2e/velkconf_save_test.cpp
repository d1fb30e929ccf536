// velkconf's save keeps VELKORIN.CFG the board's file: its owner, group and
// mode, a symbolic link in its place, and no leftovers of a save that was
// killed once either program starts again; what a night would meet with the
// saved set-up is named on standard error.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "common/configuration.h"
#include "platform/host/safe_replace.h"
#include "tests/e2e/board_fixture.h"

namespace velkorin::e2e {
namespace {

namespace fsys = std::filesystem;

RunResult Save(Board& board, const std::string& typed = "x") {
  RunOptions options;
  options.faketime = {};
  options.standard_input = " " + typed + "\r";  // welcome, field 1, Enter
  return board.Run("velkconf", options);
}

std::set<std::string> Names(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fsys::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// VELKORIN.CFG becomes a relative link to KEPT/BOARD.CFG, which holds it.
void LinkToKeptFile(Board& board) {
  fsys::create_directory(board.Path("KEPT"));
  fsys::rename(board.Path(kConfigurationFileName),
               board.Path("KEPT/BOARD.CFG"));
  fsys::create_symlink("KEPT/BOARD.CFG", board.Path(kConfigurationFileName));
}

TEST(VelkconfKeepsTheFileTest, KeepsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to nobody needs root";
  const passwd* nobody = ::getpwnam("nobody");
  const group* nogroup = ::getgrnam("nogroup");
  if (nobody == nullptr || nogroup == nullptr) {
    GTEST_SKIP() << "no user nobody or group nogroup here";
  }
  Board board;
  board.LetOthersIn();
  const std::string path = board.Path(kConfigurationFileName);
  ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nogroup->gr_gid), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  RunResult run = Save(board);
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  // Root's editor runs as the file's owner, who may not make a new file in
  // root's directory: the file is rewritten in place.
  // (Then what the check of the saved set-up finds: C:\RAX is no board.)
  EXPECT_TRUE(run.standard_error.starts_with(
      "velkconf: VELKORIN.CFG belongs to nobody: running as nobody\n"
      "velkconf: "))
      << run.standard_error;
  EXPECT_EQ(board.LogLines(kConfigurationFileName)[0], "C:\\RAX");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, nobody->pw_uid);
  EXPECT_EQ(info.st_gid, nogroup->gr_gid);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(VelkconfKeepsTheFileTest, ALinkStaysALinkAndItsFileTakesTheSave) {
  Board board;
  LinkToKeptFile(board);
  ::chmod(board.Path("KEPT/BOARD.CFG").c_str(), 0640);
  std::set<std::string> before = Names(board.root());

  RunResult run = Save(board);
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  ASSERT_TRUE(fsys::is_symlink(board.Path(kConfigurationFileName)));
  EXPECT_EQ(fsys::read_symlink(board.Path(kConfigurationFileName)),
            "KEPT/BOARD.CFG");
  EXPECT_EQ(board.LogLines("KEPT/BOARD.CFG")[0], "C:\\RAX");
  EXPECT_EQ((fsys::status(board.Path("KEPT/BOARD.CFG")).permissions() &
             fsys::perms::all),
            fsys::perms::owner_read | fsys::perms::owner_write |
                fsys::perms::group_read);
  EXPECT_EQ(Names(board.root()), before);
  EXPECT_EQ(Names(board.Path("KEPT")), std::set<std::string>{"BOARD.CFG"});
}

// A link that another user planted, to a file of root's, leads root's
// editor nowhere: it runs as that user, who may not write what it names.
TEST(VelkconfKeepsTheFileTest, AnotherUsersLinkIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to nobody needs root";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody here";
  Board board;
  board.LetOthersIn();
  LinkToKeptFile(board);
  ::chmod(board.Path("KEPT/BOARD.CFG").c_str(), 0644);  // nobody may read it
  const std::string before = board.Read("KEPT/BOARD.CFG");
  ASSERT_EQ(::lchown(board.Path(kConfigurationFileName).c_str(), nobody->pw_uid,
                     static_cast<gid_t>(-1)),
            0);
  RunResult run = Save(board);
  EXPECT_EQ(run.exit_code, 75);
  EXPECT_TRUE(run.standard_error.starts_with(
      "velkconf: VELKORIN.CFG belongs to nobody: running as nobody\n"))
      << run.standard_error;
  EXPECT_EQ(run.Row(24), "Path/File access error");
  EXPECT_EQ(board.Read("KEPT/BOARD.CFG"), before);
  EXPECT_TRUE(fsys::is_symlink(board.Path(kConfigurationFileName)));
}

// What a night would meet with the saved set-up goes to standard error,
// after the screen; the save stands and the status stays 0.
TEST(VelkconfChecksTheSaveTest, NamesWhatANightWouldMiss) {
  Board board;
  RunResult run = Save(board);  // line 1 becomes C:\RAX, where nothing is
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(board.LogLines(kConfigurationFileName)[0], "C:\\RAX");
  EXPECT_TRUE(
      run.standard_error.starts_with("velkconf: missing: C:\\RAX\\CONFIG.RA (" +
                                     board.root() + "/RAX/CONFIG.RA)\n"))
      << run.standard_error;
  EXPECT_TRUE(run.standard_error.ends_with(
      "\nvelkconf: VELKORIN.CFG is saved, but a night would end with 1: mend "
      "the above, then velkorin --check\n"))
      << run.standard_error;
  EXPECT_EQ(run.standard_output.find("missing:"), std::string::npos);

  board.WriteConfig(board.Config());  // the sample board's own set-up
  run = Save(board, "");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.standard_error, "");
}

TEST(VelkconfKeepsTheFileTest, EitherProgramsStartRemovesAKilledSavesFile) {
  Board board;
  LinkToKeptFile(board);
  // What a save killed before its rename leaves: its new file, named after
  // a process that is gone (ids past the kernel's largest are).
  const std::string leftover =
      "KEPT/" + dos::ReplacementName("BOARD.CFG", 999'999'999);
  for (const char* program : {"velkorin", "velkconf"}) {
    SCOPED_TRACE(program);
    board.Write(leftover, "half a configuration");
    RunOptions options;
    options.faketime = {};
    options.standard_input = "\x1b";
    board.Run(program, options);
    EXPECT_FALSE(board.Exists(leftover));
    EXPECT_TRUE(board.Exists("KEPT/BOARD.CFG"));
  }
}

}  // namespace
}  // namespace velkorin::e2e
