// velkorin --check on broken set-ups: each problem named with its mend, the
// exit status the night would end with, and nothing on the board changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "common/example_configuration.h"
#include "tests/e2e/board_fixture.h"
#include "tests/support/require_program.h"

namespace velkorin::e2e {
namespace {

namespace fsys = std::filesystem;

// One row of the table. The test runs velkorin with --check on the prepared board and, where the
// row allows it, a plain night after that, holding both to the same exit status.
struct CheckCase {
  const char* name;
  int exit_status;
  // What standard output says, in part ($BOARD is the board's host path).
  std::vector<std::string> said;
  // May be left empty, as for the sample board; the test calls it only when it holds something.
  std::function<void(Board&, RunOptions&)> prepare;
  // Whether a night on the same set-up ends with the same status. Where it
  // does not, the check names a fault the night passes over.
  bool night_agrees = true;
  bool without_override = false;  // run as root that permissions stop
};

// gtest picks this up for its messages, so a failing row shows its name and not a dump of the
// struct's bytes.
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

// The table is built on the first call and kept until the program ends, so the reference stays
// valid.
const std::vector<CheckCase>& Cases() {
  static const std::vector<CheckCase> cases = {
      {"TheSampleBoard", 0, {"velkorin: --check: a night would run;"}, {}},
      {"NoDriveMap",
       76,
       {"error 76: the activity log's directory C:\\RA (/RA) does not exist",
        "VELKORIN_DRIVES is not set, so drive C: is the host's root: see "
        "velkorin(1), DRIVES"},
       [](Board&, RunOptions& options) {
         // An empty value counts as no drive map: the expected text says that the variable is not
         // set.
         options.environment.push_back({"VELKORIN_DRIVES", ""});
       }},
      {"BareLineFeeds",
       62,
       {"error 62: ", "VELKORIN.CFG",
        "line ends must be CR LF: unix2dos "
        "VELKORIN.CFG"},
       [](Board& board, RunOptions&) {
         // Taking out each CR turns every CR LF into a bare LF and leaves the rest of the text as
         // it was.
         std::string text = board.Read("VELKORIN.CFG");
         std::string bare;
         for (char c : text) {
           if (c != '\r') bare += c;
         }
         board.Write("VELKORIN.CFG", bare);
       }},
      {"NoBackupDirectory",
       76,
       {"error 76: the backup directory C:\\BACKUP ($BOARD/BACKUP) does not "
        "exist (mkdir -p $BOARD/BACKUP)"},
       [](Board& board, RunOptions&) {
         fsys::remove_all(board.Path("BACKUP"));
       }},
      // A DOS path from the drive's root, placed by the drive map all the
      // same.
      {"NoBackupDirectoryFromTheDrivesRoot",
       76,
       {"error 76: the backup directory /BACKUP ($BOARD/BACKUP) does not "
        "exist (mkdir -p $BOARD/BACKUP)"},
       [](Board& board, RunOptions&) {
         // The directory goes and the path is respelt. The message must keep that spelling and
         // give the mapped host path in brackets.
         fsys::remove_all(board.Path("BACKUP"));
         SetConfig(board, [](Configuration& c) { c.BackupPath = "/BACKUP"; });
       }},
      {"UnreadableMessageBase",
       75,
       {"error 75: ", "C:\\RA\\MSGS ($BOARD/RA/MSGS)",
        "chown it to the board's user"},
       [](Board& board, RunOptions&) {
         // Mode bits do not stop root with its usual overrides, so this row sets the last flag,
         // which runs the program through the wrapper. The test gives the rights back at its end.
         fsys::permissions(board.Path("RA/MSGS"), fsys::perms::none);
       },
       true,
       true},
      {"UnknownFormat",
       5,
       {"error 5: the archive format \"RAR\" on line 7 is neither ZIP nor ARJ"},
       [](Board& board, RunOptions&) {
         SetConfig(board, [](Configuration& c) { c.ArchiveFormat = "RAR"; });
       }},
      {"ScannerNotFound",
       255,
       {"error 255: the virus scanner \"NOSUCHAV\" on line 8 is found nowhere"},
       [](Board& board, RunOptions&) {
         // Only the command's first word is looked for and named; the argument /A must not show up
         // in the message.
         SetConfig(board,
                   [](Configuration& c) { c.ScannerCommand = "NOSUCHAV /A"; });
       }},
      {"ExamplePassword",
       0,
       {"warning (the status stays 0): VELKORIN.CFG still holds the example's "
        "password",
        "(set your own with velkconf)", "a night would run; 1 warning(s)"},
       [](Board& board, RunOptions&) {
         // Key line and password change together: the stored password is scrambled with the shift
         // that its own key line gives, so one without the other would not read back as the
         // example's.
         SetConfig(board, [](Configuration& c) {
           c.KeyLine = "VELKOR0003";
           c.PacketPassword = Board::Scrambled(kExamplePassword, "VELKOR0003");
         });
       }},
      {"BlankInsideAPath",
       5,
       {"error 5: the path on line 5, \"C:\\BACK UP\", holds a blank"},
       [](Board& board, RunOptions&) {
         // The directory does exist, so the blank is the one fault here, not a missing directory
         // with status 76.
         fsys::create_directory(board.Path("BACK UP"));
         SetConfig(board,
                   [](Configuration& c) { c.BackupPath = "C:\\BACK UP"; });
       },
       false},
      {"ForeignBakFile",
       0,
       {"warning (the status stays 0): C:\\BACKUP\\NOTES.BAK "
        "($BOARD/BACKUP/NOTES.BAK) is not an archive, and the clean-up deletes "
        "every *.BAK"},
       [](Board& board, RunOptions&) {
         // Plain text under an archive's extension. The night that follows may delete it, which is
         // one reason why the snapshots are compared before that run.
         board.Write("BACKUP/NOTES.BAK", "my own notes");
       }},
      {"MissingFiles",
       1,
       {"missing: C:\\RA\\MODEM.RA ($BOARD/RA/MODEM.RA)",
        "a night would run with 1 file(s) missing and end with 1"},
       [](Board& board, RunOptions&) { board.Remove("RA/MODEM.RA"); }},
  };
  return cases;
}

// Every path below the board with its size, mode and modification time.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  // A directory that may not be opened is passed over; without this option the iterator would
  // throw.
  for (const auto& entry : fsys::recursive_directory_iterator(
           root, fsys::directory_options::skip_permission_denied)) {
    // lstat describes a symbolic link itself, not its target. The zeroed struct gives a failed
    // call fixed values in place of garbage.
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    // An empty file of mode 0644 gives "0 33188 " and then its time. A rewrite of equal length
    // still shows in the nanoseconds, while mere reading changes nothing here.
    files[entry.path().string()] = std::to_string(info.st_size) + " " +
                                   std::to_string(info.st_mode) + " " +
                                   std::to_string(info.st_mtim.tv_sec) + "." +
                                   std::to_string(info.st_mtim.tv_nsec);
  }
  return files;
}

class SetUpCheckTest : public ::testing::TestWithParam<CheckCase> {};

// Prepares the board, takes a snapshot, runs the check, compares the snapshot and only then lets a
// night run, since a night may change the board.
TEST_P(SetUpCheckTest, NamesTheProblemEndsAsTheNightWouldAndChangesNothing) {
  const CheckCase& c = GetParam();
  if (c.without_override) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give up its overrides";
    VELKORIN_REQUIRE_PROGRAM(kRootWithoutOverride[0]);
  }
  Board board;
  RunOptions options;
  if (c.prepare) c.prepare(board, options);
  if (c.without_override) options.wrapper = kRootWithoutOverride;
  // Taken after the preparation, so that only what the check itself does can make a difference.
  const auto before = Snapshot(board.root());
  // A copy, so that the options for the night below stay without --check.
  RunOptions check = options;
  check.arguments = {"--check"};
  const RunResult run = board.Run("velkorin", check);
  EXPECT_EQ(run.exit_code, c.exit_status) << run.standard_output;
  for (std::string said : c.said) {
    // Replaces the six characters of $BOARD until none is left; the missing backup directory's
    // message holds it twice. A board path that contained $BOARD itself would keep this loop going
    // forever.
    for (std::size_t at; (at = said.find("$BOARD")) != std::string::npos;) {
      said.replace(at, 6, board.root());
    }
    EXPECT_NE(run.standard_output.find(said), std::string::npos)
        << "wanted: " << said << "\nsaid:\n"
        << run.standard_output;
  }
  EXPECT_EQ(Snapshot(board.root()), before);
  if (c.night_agrees) {
    EXPECT_EQ(board.Run("velkorin", options).exit_code, c.exit_status);
  }
  // Undoes the unreadable message base. The checks above are EXPECTs, so a failed one still gets
  // here.
  fsys::permissions(board.Path("RA/MSGS"), fsys::perms::owner_all);
}

INSTANTIATE_TEST_SUITE_P(SetUps, SetUpCheckTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<CheckCase>& info) {
                           // The name becomes part of the test's name: it must be unique in the
                           // table and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velkorin::e2e
