/*
 * Tests RunArj, which takes a DOS-style ARJ command line and has the host's arj carry it out, on a
 * temporary board directory that stands as drive C:. The fixture makes the files, the DOS file
 * system and two text outputs, and its Arj helper sends each command through them. Some tests run
 * the real arj and then read the archive back with it through the shell. Others script the
 * process, to look at the request or to play out a failure while the staged files still exist, and
 * then compare the exit code, the text and what is left on disk.
 */
#include "platform/archivers/arj_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <iterator>
#include <optional>
#include <set>

#include "platform/host/host_files.h"
#include "platform/host/host_processes.h"
#include "tests/platform/archivers/archive_test_support.h"
#include "tests/support/require_program.h"

namespace velkorin::archivers {
namespace {

using namespace velkorin::archivers::testing;

// GoogleTest builds a new fixture for each test, so each starts with its own directory and empty
// outputs. Within one test the outputs keep growing from call to call. `dir_` is declared first
// and so destroyed last, after the file system that works on it.
class ArjTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fsys::create_directories(dir_ / "bak");
    // One name in lower case and one in upper case, so that `*.BBS` has to match without regard to
    // case, and NOTES.TXT as the file it must leave out. The fixed seeds give the same contents in
    // every run.
    WriteBytes(dir_ / "ra/msg/msgtxt.bbs", MakeText(60'000, 1));
    WriteBytes(dir_ / "ra/msg/MSGHDR.BBS", MakeNoise(3000, 2));
    WriteBytes(dir_ / "ra/msg/NOTES.TXT", "not matched");
    // With C: on the temporary directory, `C:\RA\MSG\MSGHDR.BBS` is `ra/msg/MSGHDR.BBS` below it.
    fs_.emplace(host_, dos::DriveMap{{'C', dir_.path()}}, dir_.path());
  }

  // Runs one command line and returns its exit code. arj's lines and the bridge's "ARJ:" messages
  // are found in `shown_`, the notice of a missing arj in `screen_`. Without a stage of the
  // caller's, `stage` is null.
  int Arj(dos::Processes& processes, std::vector<std::string> arguments,
          ArjStage* stage = nullptr, std::string_view program = ArjProgram()) {
    dos::ProgramContext context{
        *fs_,   host_,   processes, environment_, std::move(arguments),
        shown_, screen_, {}};
    return RunArj(context, stage, program);
  }

  // The host path of `C:\BAK\03-14-RA.BAK`, the archive most commands here name.
  std::string Archive() const { return dir_ / "bak/03-14-RA.BAK"; }

  TemporaryDirectory dir_;
  dos::PosixHostFiles host_;
  dos::HostEnvironment environment_ = dos::HostEnvironmentFromProcess();
  std::optional<dos::FileSystem> fs_;
  dos::StringOutput shown_;
  dos::StringOutput screen_;
};

TEST_F(ArjTest, RealArjArchivePassesItsTestWithThePassword) {
  VELKORIN_REQUIRE_PROGRAM(ArjProgram());
  dos::PosixProcesses processes;
  // The password holds two bytes outside ASCII. They must reach arj unchanged, since the shell
  // commands below open the archive with the very same bytes.
  ASSERT_EQ(Arj(processes, {"a", "C:\\BAK\\03-14-RA.BAK", "C:\\RA\\MSG\\*.BBS",
                            "-jm", "-G\x82t\xe9"}),
            0)
      << shown_.text << screen_.text;
  const std::string password = Quoted("-g\x82t\xe9");
  ShellResult test = Shell("arj t " + Archive() + " " + password);
  EXPECT_EQ(test.exit_code, 0) << test.output;
  // A wrong password has to fail, or the passing test above would not show that the archive is
  // encrypted at all.
  EXPECT_NE(Shell("arj t " + Archive() + " -gwrong").exit_code, 0);
  // Both .BBS files whatever their case on the host, with bare upper-case
  // DOS names.
  const std::string list = Shell("arj l " + Archive()).output;
  EXPECT_NE(list.find("MSGTXT.BBS"), std::string::npos) << list;
  EXPECT_NE(list.find("MSGHDR.BBS"), std::string::npos) << list;
  EXPECT_EQ(list.find("NOTES.TXT"), std::string::npos) << list;
  EXPECT_EQ(list.find("ra/msg"), std::string::npos) << list;
  EXPECT_NE(shown_.text.find("Adding"), std::string::npos) << shown_.text;
  EXPECT_EQ(
      Shell("arj e -y " + Archive() + " -ht" + (dir_ / "out") + " " + password)
          .exit_code,
      0);
  EXPECT_EQ(ReadBytes(dir_ / "out/MSGTXT.BBS"),
            ReadBytes(dir_ / "ra/msg/msgtxt.bbs"));
  // The staging directory beside the archive is gone.
  EXPECT_EQ(std::distance(fsys::directory_iterator(dir_ / "bak"),
                          fsys::directory_iterator()),
            1);
}

// Set in local time, as DOS dates are.
void SetModified(const std::string& path, int year, int month, int day) {
  std::tm local{};
  // `tm_year` counts from 1900 and `tm_mon` from 0: June 1975 becomes 75 and 5.
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = 12;
  // A negative value has mktime work out whether summer time holds on that day, so noon stays noon
  // in any season.
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  // The first entry is the access time, the second the modification time.
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// DOS dates run from 1980 to 2107, in steps of two seconds. The file of 1975 must therefore be
// listed with the first date there is, and the one of 2110 with the last, 2107-12-31 23:59:58,
// whose year arj prints as 107. The file of 2020 keeps its date.
TEST_F(ArjTest, EntriesTakeTheirDosNamesAndDatesDosCanHold) {
  VELKORIN_REQUIRE_PROGRAM(ArjProgram());
  WriteBytes(dir_ / "ra/users.bbs", "users of 1975");
  WriteBytes(dir_ / "ra/Late.Dat", "from 2110");
  WriteBytes(dir_ / "ra/NOW.DAT", "of 2020");
  SetModified(dir_ / "ra/users.bbs", 1975, 6, 1);
  SetModified(dir_ / "ra/Late.Dat", 2110, 3, 4);
  SetModified(dir_ / "ra/NOW.DAT", 2020, 5, 6);
  dos::PosixProcesses processes;
  ASSERT_EQ(
      Arj(processes, {"A", "C:\\BAK\\03-14-RA.BAK", "C:\\RA\\*.*", "-Gpw"}), 0)
      << shown_.text << screen_.text;
  const std::string list = Shell("arj l " + Archive()).output;
  for (const char* line :
       {"USERS.BBS   ", "80-01-01 00:00:00", "LATE.DAT   ",
        "107-12-31 23:59:58", "NOW.DAT   ", "20-05-06 12:00:00"}) {
    EXPECT_NE(list.find(line), std::string::npos) << line << "\n" << list;
  }
  EXPECT_EQ(list.find("users.bbs"), std::string::npos) << list;
  // A year before 1980 must not wrap round: 1975 is 5 years too early, which in the seven bits of
  // a DOS year is 123, and 1980 + 123 is 2103, listed as 103.
  EXPECT_EQ(list.find("103-"), std::string::npos) << list;
  // Restored by its DOS name; the board's file keeps its own date.
  ShellResult restore = Shell("cd " + Quoted(dir_ / "bak") + " && arj e -y " +
                              Archive() + " -gpw USERS.BBS");
  EXPECT_EQ(restore.exit_code, 0) << restore.output;
  EXPECT_EQ(ReadBytes(dir_ / "bak/USERS.BBS"), "users of 1975");
  struct stat status;
  ASSERT_EQ(::stat((dir_ / "ra/users.bbs").c_str(), &status), 0);
  // 6 * 365 days after the start of 1970 is 31 December 1975. The date set in June 1975 lies below
  // that; a file whose own date had been moved up to 1980 would not.
  EXPECT_LT(status.st_mtime, 6 * 365 * 86400);
}

TEST_F(ArjTest, PasswordGoesOnStandardInputNeverInTheArguments) {
  VELKORIN_REQUIRE_PROGRAM(ArjProgram());
  dos::ScriptedProcesses processes;
  std::string staged_target;
  // The link is read inside the callback, while the scripted arj "runs": its directory is gone
  // once Arj returns.
  processes.Script({9, "not an ARJ archive\n", "", [&](const auto& request) {
                      staged_target = fsys::read_symlink(request.arguments[2]);
                    }});
  EXPECT_EQ(Arj(processes, {"A", "C:\\BAK\\03-14-RA.BAK",
                            "C:\\RA\\MSG\\MSGHDR.BBS", "-JM", "-Gsecret"}),
            9);
  ASSERT_EQ(processes.requests().size(), 1u);
  const auto& request = processes.requests()[0];
  EXPECT_EQ(request.program, ArjProgram());
  // The file goes in through a link under its DOS name, beside the archive;
  // a new archive is made in the same private directory.
  ASSERT_EQ(request.arguments.size(), 10u);
  const fsys::path staged = request.arguments[2];
  EXPECT_EQ(staged.filename(), "MSGHDR.BBS");
  EXPECT_EQ(staged.parent_path().parent_path(), dir_ / "bak");
  EXPECT_EQ(staged_target, dir_ / "ra/msg/MSGHDR.BBS");
  EXPECT_FALSE(fsys::exists(staged.parent_path()));
  EXPECT_EQ(fsys::path(request.arguments[1]).parent_path(),
            staged.parent_path());
  std::vector<std::string> arguments = request.arguments;
  // Takes out the archive and the staged file, whose paths differ from run to run. The eight
  // arguments left can be compared word for word.
  arguments.erase(arguments.begin() + 1, arguments.begin() + 3);
  const std::vector<std::string> expected = {"a",  "-e",  "-2d", "-i",
                                             "-y", "-jt", "-jm", "-g?"};
  EXPECT_EQ(arguments, expected);
  // `-g?` makes arj ask for the password, so the arguments, which other users of the host can
  // list, hold none of it. The password goes in as two lines, each ended by a newline.
  EXPECT_EQ(request.standard_input, "secret\nsecret\n");
  EXPECT_EQ(shown_.text, "not an ARJ archive\n");
}

// arj's test of its new archive (-jt) failing on an entry this add wrote is
// what was written not reading back; on an entry the archive held before, it
// is arj's own CRC error, an archive damaged before the run.
TEST_F(ArjTest, AFailedTestOfWhatThisAddWroteIsNotReadBack) {
  VELKORIN_REQUIRE_PROGRAM(ArjProgram());
  struct Case {
    const char* label;
    int arj_exit;
    std::string output;
    int exit_code;
  };
  // The command adds only MSGHDR.BBS. kArjNotReadBack needs both arj's CRC exit and a failed line
  // for that name: OLDFILE.BBS was not added, an OK line is no failure, and exit 9 is passed on
  // whatever the lines say.
  const Case cases[] = {
      {"the added file fails", kArjCrcError,
       "Testing USERS.BBS                   OK\r\n"
       "Testing MSGHDR.BBS                  CRC error!\r\n",
       kArjNotReadBack},
      {"a file of the old archive fails", kArjCrcError,
       "Testing OLDFILE.BBS                 CRC error!\r\n", kArjCrcError},
      {"all test OK, another error", kArjCrcError,
       "Testing MSGHDR.BBS                  OK\r\n", kArjCrcError},
      {"a failed line and another exit", 9,
       "Testing MSGHDR.BBS                  CRC error!\r\n", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    dos::ScriptedProcesses processes;
    processes.Script({c.arj_exit, c.output, "", {}});
    EXPECT_EQ(Arj(processes,
                  {"A", "C:\\BAK\\03-14-RA.BAK", "C:\\RA\\MSG\\MSGHDR.BBS"}),
              c.exit_code);
    // arj's own lines are passed on as they are.
    EXPECT_EQ(shown_.text.substr(0, c.output.size()), c.output);
    // The next case compares the text from its first character, so this case's lines must go.
    shown_.text.clear();
  }
}

// A source that arj could not open or read in its own run, after the
// bridge's checks: the bridge finds which one from arj's lines and names it
// to the stage by its host path, with the host's reason as arj gave it, or
// as a look at the file now gives it.
TEST_F(ArjTest, ASourceArjCouldNotReadIsNamedToTheStage) {
  VELKORIN_REQUIRE_PROGRAM(ArjProgram());
  struct Case {
    const char* label;
    // arj's lines; $STAGED is the staged path it was given.
    std::string output;
    int number;
    const char* reason;
  };
  // A host error counts only when it comes after the "Adding" line of the file. In the last case
  // the error 5 stands before it, so the result is the same as with no error told: the number for
  // file access and the bridge's own reason.
  const Case cases[] = {
      {"the open refused",
       "Adding    $STAGED   100.0%\n"
       "Error (13): Permission denied\n"
       "Can't open $STAGED\n",
       ErrPathFileAccess, "Permission denied"},
      {"a read that failed",
       "Adding    $STAGED               \n"
       "Error (5): Input/output error\n"
       "Can't read file or unexpected end of file\n"
       "  0.0%    \n",
       ErrDeviceIoError, "Input/output error"},
      {"no host error told, the file readable now",
       "Adding    $STAGED               \n"
       "Can't read file or unexpected end of file\n",
       ErrPathFileAccess, "arj could not read it"},
      {"an error told of something else before",
       "Error (5): Input/output error\n"
       "Adding    $STAGED               \n"
       "Can't read file or unexpected end of file\n",
       ErrPathFileAccess, "arj could not read it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    dos::ScriptedProcesses processes;
    // The staged path is known only once the request is made, so the callback writes arj's lines
    // itself and the output given to Script stays empty. The scripted exit of 2 must come back as
    // kArjCannotOpen in every case.
    processes.Script({2, "", "", [&](const dos::ProcessRequest& request) {
                        std::string said = c.output;
                        // Replaces each `$STAGED`, 7 characters long, until none is left.
                        for (std::size_t at; (at = said.find("$STAGED")) !=
                                             std::string::npos;) {
                          said.replace(at, 7, request.arguments[2]);
                        }
                        request.standard_output->Write(said);
                      }});
    ArjStage stage;
    EXPECT_EQ(
        Arj(processes,
            {"A", "C:\\BAK\\03-14-RA.BAK", "C:\\RA\\MSG\\MSGHDR.BBS"}, &stage),
        kArjCannotOpen);
    const std::optional<Failure> failure = stage.TakeSourceFailure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->number(), c.number);
    // The failure names the board's own file, not the staged link that arj was given and
    // complained of.
    EXPECT_EQ(failure->item(), dir_ / "ra/msg/MSGHDR.BBS");
    EXPECT_EQ(failure->reason(), c.reason);
    // arj's lines come first in the text and the bridge's message last, with the DOS name and the
    // same reason as the failure.
    EXPECT_TRUE(shown_.text.ends_with(
        "ARJ: Can't read MSGHDR.BBS: " + std::string(c.reason) + "\r\n"))
        << shown_.text;
    EXPECT_FALSE(fsys::exists(Archive()));
    shown_.text.clear();
  }
}

struct ArjFailureCase {
  const char* label;
  std::vector<std::string> arguments;
  int exit_code;
  const char* message;
};

// Each command line is turned down before a process is started, with an exit code and a message of
// the bridge's own. The message is compared whole, so `shown_` is cleared before every call.
TEST_F(ArjTest, BadCommandLinesRunNothing) {
  VELKORIN_REQUIRE_PROGRAM(ArjProgram());
  const ArjFailureCase cases[] = {
      {"unknown switch",
       {"A", "C:\\BAK\\X.ARJ", "C:\\RA\\MSG\\*.*", "-r"},
       kArjUserError,
       "ARJ: Invalid switch: -r\r\n"},
      {"another command",
       {"X", "C:\\BAK\\X.ARJ", "C:\\RA\\MSG\\*.*"},
       kArjUserError,
       "ARJ: Only the A command is known: X\r\n"},
      {"no file",
       {"A", "C:\\BAK\\X.ARJ"},
       kArjUserError,
       "ARJ: Usage: ARJ A archive file-or-wildcard [-Jm] [-G<password>]\r\n"},
      {"nothing matches",
       {"A", "C:\\BAK\\X.ARJ", "C:\\RA\\MSG\\*.XYZ"},
       kArjWarning,
       "ARJ: Can't find C:\\RA\\MSG\\*.XYZ\r\n"},
      {"archive directory missing",
       {"A", "C:\\NONE\\X.ARJ", "C:\\RA\\*.*"},
       kArjCannotOpen,
       "ARJ: Can't open C:\\NONE\\X.ARJ\r\n"},
  };
  for (const ArjFailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    dos::ScriptedProcesses processes;
    shown_.text.clear();
    EXPECT_EQ(Arj(processes, c.arguments), c.exit_code);
    EXPECT_EQ(shown_.text, c.message);
    EXPECT_TRUE(processes.requests().empty());
  }
}

TEST_F(ArjTest, MissingArjIsACommandNotFound) {
  // Never one found on the PATH: the one fixed at build time or none.
  WriteBytes(dir_ / "ra/arj", "#!/bin/sh\nexit 0\n");
  // Without the execute bit the decoy could not be run in any case, and passing it over would
  // prove nothing.
  fsys::permissions(dir_ / "ra/arj", fsys::perms::owner_all);
  environment_.path = dir_ / "ra";
  dos::ScriptedProcesses processes;
  const int code = Arj(processes, {"A", "C:\\BAK\\X.ARJ", "C:\\RA\\MSG\\*.*"},
                       nullptr, dir_ / "none/arj");
  EXPECT_EQ(code, dos::kCommandNotFound);
  EXPECT_EQ(screen_.text,
            "ARJ needs " + (dir_ / "none/arj") + ": apt-get install arj\r\n");
  EXPECT_TRUE(processes.requests().empty());
}

struct CopyCase {
  const char* label;
  int arj_exit;
  // What arj does to the archive it was given (`target`), in `directory`.
  std::function<void(const fsys::path& target, const fsys::path& directory)>
      arj_does;
  int exit_code;
  // What the archive must hold once Arj has returned.
  const char* archive_after;
};

// arj is given a copy of the archive beside it, never the archive: whatever
// arj does to the copy, and wherever it stops, the archive is whole, and it
// is replaced (with its owner and mode) only by a copy that arj ended well
// and that is a plain file.
TEST_F(ArjTest, ArjUpdatesACopyThatReplacesTheArchiveOnlyWhenItEndsWell) {
  // Plays the way arj updates an archive: the new one is written under a temporary name, the
  // target removed, and the temporary file renamed to it. The lambda keeps only the pointer, so
  // `bytes` must be a string literal or live as long.
  const auto replaced_by = [](const char* bytes) {
    return [bytes](const fsys::path& target, const fsys::path& directory) {
      WriteBytes(directory / "ARJTEMP.$00", bytes);
      fsys::remove(target);
      fsys::rename(directory / "ARJTEMP.$00", target);
    };
  };
  // A success or a warning puts the copy in the archive's place; any other exit leaves the old
  // archive. The killed run stops when the copy is already gone. The link case must stay last: its
  // `elsewhere` file is looked at after the loop, and each round begins by removing it.
  const CopyCase cases[] = {
      {"arj ends well", 0, replaced_by("new archive"), 0, "new archive"},
      {"arj warns", kArjWarning, replaced_by("new archive"), kArjWarning,
       "new archive"},
      {"killed between removing and renaming", 128 + SIGKILL,
       [](const fsys::path& target, const fsys::path& directory) {
         WriteBytes(directory / "ARJTEMP.$00", "new archive");
         fsys::remove(target);
       },
       128 + SIGKILL, "old archive"},
      {"arj fails", 9, replaced_by("new archive"), 9, "old archive"},
      {"a link left at the copy's name", 0,
       [](const fsys::path& target, const fsys::path& directory) {
         WriteBytes(directory / "elsewhere", "not an archive");
         fsys::remove(target);
         fsys::create_symlink(directory / "elsewhere", target);
       },
       kArjCannotOpen, "old archive"},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.label);
    // An earlier case may have replaced the archive, so its contents and its mode, 0640, are set
    // afresh.
    WriteBytes(Archive(), "old archive");
    fsys::permissions(Archive(), fsys::perms::owner_read |
                                     fsys::perms::owner_write |
                                     fsys::perms::group_read);
    fsys::remove(dir_ / "bak/elsewhere");
    dos::ScriptedProcesses processes;
    processes.Script({c.arj_exit, "", "", [&](const auto& request) {
                        // The second argument is the archive path arj is told to update. It must
                        // be another name in the same directory, already holding the old contents.
                        const fsys::path target = request.arguments[1];
                        EXPECT_NE(target, Archive());
                        EXPECT_EQ(target.parent_path(), dir_ / "bak");
                        EXPECT_EQ(ReadBytes(target), "old archive");
                        c.arj_does(target, dir_ / "bak");
                        EXPECT_EQ(ReadBytes(Archive()), "old archive");
                      }});
    EXPECT_EQ(Arj(processes, {"A", "C:\\BAK\\03-14-RA.BAK",
                              "C:\\RA\\MSG\\MSGHDR.BBS", "-Gpw"}),
              c.exit_code)
        << shown_.text;
    shown_.text.clear();
    EXPECT_EQ(ReadBytes(Archive()), c.archive_after);
    // symlink_status does not follow links, so an archive replaced by a link would be seen here.
    EXPECT_EQ(fsys::symlink_status(Archive()).type(), fsys::file_type::regular);
    EXPECT_EQ(fsys::status(Archive()).permissions() & fsys::perms::all,
              fsys::perms::owner_read | fsys::perms::owner_write |
                  fsys::perms::group_read);
    // Nothing of the copy is left (arj's own ARJTEMP is the next run's).
    fsys::remove(dir_ / "bak/ARJTEMP.$00");
    std::set<std::string> left;
    for (const auto& entry : fsys::directory_iterator(dir_ / "bak")) {
      left.insert(entry.path().filename().string());
    }
    left.erase("elsewhere");
    EXPECT_EQ(left, std::set<std::string>{"03-14-RA.BAK"});
  }
  // The link at the copy's name was cleared away without touching the file it pointed to.
  EXPECT_EQ(ReadBytes(dir_ / "bak/elsewhere"), "not an archive");
}

// While a stage holds, every add goes into one copy, and the archive on disk
// is as before the stage until the stage commits; a stage dropped leaves it
// so.
TEST_F(ArjTest, AHeldStageCommitsItsAddsAtItsEnd) {
  VELKORIN_REQUIRE_PROGRAM(ArjProgram());
  WriteBytes(dir_ / "ra/CONFIG.RA", "the system");
  WriteBytes(dir_ / "ra/USERS.BBS", "the users");
  dos::PosixProcesses processes;
  const std::vector<std::string> first = {"A", "C:\\BAK\\03-14-RA.BAK",
                                          "C:\\RA\\CONFIG.RA", "-Gpw"};
  ASSERT_EQ(Arj(processes, first), 0) << shown_.text;
  ::chmod(Archive().c_str(), 0640);
  const std::string before = ReadBytes(Archive());
  // The dropped stage goes first, so that `before` still describes the archive in the second
  // round. The check there, after its two adds, also shows that the dropped stage changed nothing.
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "dropped");
    ArjStage stage;
    stage.Hold();
    ASSERT_EQ(Arj(processes,
                  {"A", "C:\\BAK\\03-14-RA.BAK", "C:\\RA\\MSG\\*.BBS", "-Gpw"},
                  &stage),
              0)
        << shown_.text;
    ASSERT_EQ(Arj(processes,
                  {"A", "C:\\BAK\\03-14-RA.BAK", "C:\\RA\\USERS.BBS", "-Gpw"},
                  &stage),
              0)
        << shown_.text;
    EXPECT_EQ(ReadBytes(Archive()), before);
    if (commit) {
      stage.Commit();
    } else {
      stage.Release();
    }
    // Only the archive remains in the directory, whichever way the stage ended.
    EXPECT_EQ(std::distance(fsys::directory_iterator(dir_ / "bak"),
                            fsys::directory_iterator()),
              1);
  }
  // CONFIG.RA was in the archive before the stage, so finding it with the other three shows that
  // the copy was added to, not begun empty.
  const std::string list = Shell("arj l " + Archive()).output;
  for (const char* name :
       {"CONFIG.RA", "MSGTXT.BBS", "MSGHDR.BBS", "USERS.BBS"}) {
    EXPECT_NE(list.find(name), std::string::npos) << name << "\n" << list;
  }
  EXPECT_EQ(Shell("arj t -gpw " + Archive()).exit_code, 0);
  struct stat status;
  ASSERT_EQ(::stat(Archive().c_str(), &status), 0);
  // The commit keeps the mode set before the stages.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

}  // namespace
}  // namespace velkorin::archivers
