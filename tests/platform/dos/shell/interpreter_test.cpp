/*
 * Runs whole DOS command lines through an Interpreter over a throwaway directory tree and checks
 * the screen text, the exit code and the files left on the host. A test puts host files in place,
 * calls Screen for a line, then looks at the result with Names, Read or Exists. One interpreter
 * serves a whole test, so drive, directories, echo state and errorlevel carry over from call to
 * call, and the step tables depend on the order of their rows. External programs are small shell
 * scripts put into c/BIN.
 */
#include "platform/dos/shell/interpreter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/failure/failure.h"
#include "platform/host/host_files.h"
#include "platform/host/host_processes.h"

namespace velkorin::dos {
namespace {

namespace fsys = std::filesystem;

// Drive C: and D: on temporary host directories, the current directory C:\,
// a directory of host programs (C:\BIN) first on PATH.
class InterpreterTest : public ::testing::Test {
 protected:
  // The order counts: the tree must exist before chdir, and PATH must be changed before the
  // interpreter is built from the process environment. PATH and the current directory belong to
  // the whole process, so these tests can't run side by side in threads.
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char name[] = "/tmp/velkorin-interp-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    for (const char* directory : {"/c/RA", "/c/BBS", "/c/BIN", "/d/BACKUP"}) {
      fsys::create_directories(root_ + directory);
    }
    const char* path = std::getenv("PATH");
    // Copied into a string at once, because the setenv below may invalidate the pointer from
    // getenv; a PATH that isn't set is kept as empty text.
    saved_path_ = path == nullptr ? "" : path;
    // The test's own scripts come before host programs of the same name. The old PATH stays behind
    // them, since the scripts call tools such as cat, head and tr.
    setenv("PATH", (root_ + "/c/BIN:" + saved_path_).c_str(), 1);
    ASSERT_EQ(chdir((root_ + "/c").c_str()), 0);
    fs_.emplace(host_, DriveMapFromText("C=" + root_ + "/c;D=" + root_ + "/d"),
                root_ + "/c");
    interpreter_.emplace(*fs_, host_, processes_, screen_,
                         HostEnvironmentFromProcess());
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    // The process may still stand inside the tree, so it leaves before the tree is removed.
    ASSERT_EQ(chdir("/"), 0);
    fsys::remove_all(root_);
  }

  // Host files, by their path below the temporary root ("c/RA/CONFIG.RA").
  void Put(const std::string& path, const std::string& bytes = "data") {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the next command runs. Binary mode keeps CR LF and the byte 0xFF as given.
    std::ofstream(root_ + "/" + path, std::ios::binary) << bytes;
  }
  // The interpreter line and the owner's execute permission let the host start the file; its name
  // needs no extension.
  void PutScript(const std::string& path, const std::string& body) {
    Put(path, "#!/bin/sh\n" + body + "\n");
    fsys::permissions(root_ + "/" + path, fsys::perms::owner_all);
  }
  // A file that can't be opened reads as an empty string, so use Exists where a missing file must
  // be told from an empty one.
  std::string Read(const std::string& path) {
    std::ifstream in(root_ + "/" + path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  bool Exists(const std::string& path) {
    return fsys::exists(root_ + "/" + path);
  }
  // directory_iterator promises no order, so the names are sorted by byte: upper case comes before
  // lower case, and expected lists must follow that. Subdirectories are included.
  std::vector<std::string> Names(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry :
         fsys::directory_iterator(root_ + "/" + directory)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Runs a line and returns what it showed on the screen.
  std::string Screen(std::string_view line, int* exit_code = nullptr) {
    // Without this the result would also hold the output of earlier lines.
    screen_.text.clear();
    int code = interpreter_->Run(line);
    if (exit_code != nullptr) *exit_code = code;
    return screen_.text;
  }

  std::string root_;
  std::string saved_path_;
  PosixHostFiles host_;
  PosixProcesses processes_;
  StringOutput screen_;
  // Optional because both objects need the root directory, which SetUp makes first. Members are
  // destroyed in reverse order, so the interpreter goes before the file system, and both go before
  // the host objects they were built with.
  std::optional<FileSystem> fs_;
  std::optional<Interpreter> interpreter_;
};

// One message for three cases: no file matches, the new name is already taken, or the new name
// isn't valid, as with BAD+NAME.DAT.
constexpr char kDuplicate[] = "Duplicate file name or file not found\r\n";

TEST_F(InterpreterTest, RenameMovesThisMonthOutOfTheWayAndBack) {
  for (const char* name :
       {"03-01-RA.BAK", "03-14-RA.BAK", "03-31-RA.BAK", "02-14-RA.BAK",
        "03-07-ra.bak", "03-15-RA-old.BAK"}) {
    Put(std::string("d/BACKUP/") + name);
  }
  ASSERT_EQ(Screen("D:"), "");
  ASSERT_EQ(Screen("CD\\BACKUP"), "");
  struct Step {
    const char* command;
    // The whole directory after the step, which is also the starting point of the next row; rows
    // can't be reordered.
    std::vector<std::string> names;  // afterwards, as on the host
    const char* screen;
  } steps[] = {
      {"REN 03-?\?-RA.BAK TMP??.DAT > NUL",
       {"02-14-RA.BAK", "03-15-RA-old.BAK", "TMP01.DAT", "TMP07.DAT",
        "TMP14.DAT", "TMP31.DAT"},
       ""},
      {"REN TMP??.DAT 03-?\?-RA.BAK > NUL",
       {"02-14-RA.BAK", "03-01-RA.BAK", "03-07-RA.BAK", "03-14-RA.BAK",
        "03-15-RA-old.BAK", "03-31-RA.BAK"},
       ""},
      {"REN 04-?\?-RA.BAK TMP??.DAT",
       {"02-14-RA.BAK", "03-01-RA.BAK", "03-07-RA.BAK", "03-14-RA.BAK",
        "03-15-RA-old.BAK", "03-31-RA.BAK"},
       kDuplicate},
      // Two old names give the same new one: the second stays.
      {"rename 0?-14-RA.BAK X-14.BAK",
       {"03-01-RA.BAK", "03-07-RA.BAK", "03-14-RA.BAK", "03-15-RA-old.BAK",
        "03-31-RA.BAK", "X-14.BAK"},
       kDuplicate},
      {"REN D:\\BACKUP\\03-01-RA.BAK ONE.BAK",
       {"03-07-RA.BAK", "03-14-RA.BAK", "03-15-RA-old.BAK", "03-31-RA.BAK",
        "ONE.BAK", "X-14.BAK"},
       ""},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(Screen(step.command), step.screen) << step.command;
    EXPECT_EQ(Names("d/BACKUP"), step.names) << step.command;
  }
}

TEST_F(InterpreterTest, RenameNeverReplacesAFile) {
  for (const char* name : {"03-01-RA.BAK", "03-14-RA.BAK", "TMP14.DAT"}) {
    // Each file holds its own name, so the content shows later whether another file has replaced
    // it.
    Put(std::string("c/") + name, name);
  }
  // 03-01-RA.BAK becomes TMP01.DAT, but 03-14-RA.BAK would become the existing TMP14.DAT and
  // stays. The message appears although one of the two renames went through.
  EXPECT_EQ(Screen("REN 03-?\?-RA.BAK TMP??.DAT"), kDuplicate);
  EXPECT_EQ(Names("c"),
            (std::vector<std::string>{"03-14-RA.BAK", "BBS", "BIN", "RA",
                                      "TMP01.DAT", "TMP14.DAT"}));
  EXPECT_EQ(Read("c/TMP14.DAT"), "TMP14.DAT");
  EXPECT_EQ(Screen("REN TMP01.DAT BAD+NAME.DAT"), kDuplicate);
  // The new name must be a bare file name; a path is refused even though the directory exists.
  EXPECT_EQ(Screen("REN TMP01.DAT C:\\RA\\TMP01.DAT"), "Invalid parameter\r\n");
  EXPECT_EQ(Screen("REN TMP01.DAT"), "Required parameter missing\r\n");
  // None of the three refused commands may have touched the source file.
  EXPECT_TRUE(Exists("c/TMP01.DAT"));
}

TEST_F(InterpreterTest, BareDirListsUpperCaseShortNamesOnly) {
  for (const char* name :
       {"CONFIG.RA", "users.bbs", "Mixed.Txt", "longfilename.txt", ".hidden",
        "USERS", "MSGINFO.BBS"}) {
    Put(std::string("c/RA/") + name);
  }
  // A directory whose name would match: /B leaves it out, even when it is asked for by name.
  fsys::create_directory(root_ + "/c/RA/FILES");
  // The messages of a listing that finds nothing follow its redirection, as
  // in DOS; they never look like a file name.
  struct Case {
    const char* command;
    // Exact bytes of LIST.TMP, sorted and in upper case. A pattern without an extension matches
    // any extension, so RA\USERS lists USERS and USERS.BBS, while "USERS." with its dot asks for
    // no extension and lists USERS alone.
    const char* listing;
    const char* screen;
  } cases[] = {
      {"DIR C:\\RA\\*.* /B > LIST.TMP",
       "CONFIG.RA\r\nMIXED.TXT\r\nMSGINFO.BBS\r\nUSERS\r\nUSERS.BBS\r\n", ""},
      {"DIR RA\\*.bbs /b > LIST.TMP", "MSGINFO.BBS\r\nUSERS.BBS\r\n", ""},
      {"DIR RA\\users.bbs /B > LIST.TMP", "USERS.BBS\r\n", ""},
      {"DIR RA\\USERS /B > LIST.TMP", "USERS\r\nUSERS.BBS\r\n", ""},
      {"DIR RA /B > LIST.TMP",
       "CONFIG.RA\r\nMIXED.TXT\r\nMSGINFO.BBS\r\nUSERS\r\nUSERS.BBS\r\n", ""},
      {"DIR RA\\*.BBS/B > LIST.TMP", "MSGINFO.BBS\r\nUSERS.BBS\r\n", ""},
      {"DIR RA\\NOTHERE.XYZ /B > LIST.TMP", "File not found\r\n", ""},
      {"DIR RA\\longfilename.txt /B > LIST.TMP", "File not found\r\n", ""},
      {"DIR RA\\FILES /B > LIST.TMP", "File not found\r\n", ""},
      {"DIR NOWHERE\\*.* /B > LIST.TMP", "Path not found\r\n", ""},
      // Names as DOS reads them: a trailing dot, parts cut to 8.3, an
      // extension alone.
      {"DIR RA\\USERS. /B > LIST.TMP", "USERS\r\n", ""},
      {"DIR RA\\USERS.BBSX /B > LIST.TMP", "USERS.BBS\r\n", ""},
      {"DIR RA\\.BBS /B > LIST.TMP", "MSGINFO.BBS\r\nUSERS.BBS\r\n", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Screen(c.command), c.screen) << c.command;
    EXPECT_EQ(Read("c/LIST.TMP"), c.listing) << c.command;
  }
  std::string shown = Screen("DIR RA\\*.BBS /B");
  EXPECT_EQ(shown, "MSGINFO.BBS\r\nUSERS.BBS\r\n");
}

TEST_F(InterpreterTest, PlainDirShowsHeadingEntriesAndSummary) {
  // A size of 1234 bytes gives the size column a known value.
  Put("c/RA/CONFIG.RA", std::string(1234, 'x'));
  fsys::create_directory(root_ + "/c/RA/FILES");
  std::string shown = Screen("DIR C:\\RA");
  // Only fragments are compared, because the dates and the free space depend on the host.
  EXPECT_NE(shown.find(" Directory of C:\\RA\r\n"), std::string::npos) << shown;
  // The name is padded to eight columns and the extension stands in its own column, without a dot.
  EXPECT_NE(shown.find("CONFIG   RA        1234 "), std::string::npos) << shown;
  EXPECT_NE(shown.find("FILES        <DIR>"), std::string::npos) << shown;
  // The count takes in the subdirectory: CONFIG.RA and FILES make two.
  EXPECT_NE(shown.find("2 file(s)"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" bytes free\r\n"), std::string::npos) << shown;
  EXPECT_NE(Screen("DIR *.XYZ").find("File not found\r\n"), std::string::npos);
}

TEST_F(InterpreterTest, RedirectionIntoFilesAndNul) {
  // Target for a name that is too long: ABCDEFGHX.IJK is cut to this existing file and replaces
  // its content. LONGFILENAME.TXT finds no such file and is a creation error, so cutting never
  // makes a new file.
  Put("c/ABCDEFGH.IJK", "old");
  struct Step {
    // NUL swallows output in any case and with any extension, but only below a directory that
    // exists: C:\RA\NUL works and NOWHERE\NUL fails.
    const char* command;
    int exit_code;
    const char* screen;
  } steps[] = {
      {"ECHO hello> OUT.TXT", 0, ""},
      {"ECHO again >>OUT.TXT", 0, ""},
      {">NEW.TXT ECHO first", 0, ""},
      {"ECHO gone > NUL", 0, ""},
      {"ECHO gone > Nul", 0, ""},
      {"ECHO gone > nul.txt", 0, ""},
      {"ECHO gone > C:\\RA\\NUL", 0, ""},
      {"ECHO x > NOWHERE\\NUL", 1, "File creation error\r\n"},
      {"ECHO x < NOWHERE\\NUL", 1, "File not found\r\n"},
      {"ECHO shown", 0, "shown\r\n"},
      {"ECHO x >", 1, "Syntax error\r\n"},
      {"ECHO x > OUT.TXT >", 1, "Syntax error\r\n"},
      {"ECHO x >>> OUT.TXT", 1, "Syntax error\r\n"},
      {"ECHO x | SORT", 1, "Syntax error\r\n"},
      {"ECHO x > BAD+NAME.TXT", 1, "File creation error\r\n"},
      {"ECHO x > LONGFILENAME.TXT", 1, "File creation error\r\n"},
      {"ECHO x > NOWHERE\\OUT.TXT", 1, "File creation error\r\n"},
      {"ECHO x > \"Q.TXT\"", 1, "File creation error\r\n"},
      {"ECHO x < MISSING.TXT", 1, "File not found\r\n"},
      // Names as DOS reads them: a trailing dot ends one, a part too long
      // is cut for a file that is there.
      {"ECHO dot> DOT.", 0, ""},
      {"ECHO cut> ABCDEFGHX.IJK", 0, ""},
      {"ECHO x < MISSING.", 1, "File not found\r\n"},
      {"ECHO still usable", 0, "still usable\r\n"},
  };
  for (const Step& step : steps) {
    // Starts at a value that no row expects, so an exit code that was never written would show.
    int exit_code = -1;
    EXPECT_EQ(Screen(step.command, &exit_code), step.screen) << step.command;
    EXPECT_EQ(exit_code, step.exit_code) << step.command;
  }
  // The blank before >> belongs to the echoed text, hence "again " with its blank; "hello>" has
  // none.
  EXPECT_EQ(Read("c/OUT.TXT"), "hello\r\nagain \r\n");
  EXPECT_EQ(Read("c/NEW.TXT"), "first\r\n");
  EXPECT_EQ(Read("c/DOT"), "dot\r\n");
  EXPECT_EQ(Read("c/ABCDEFGH.IJK"), "cut\r\n");
  // The complete listing also proves that the failed rows and those writing to NUL left no file
  // behind.
  EXPECT_EQ(Names("c"),
            (std::vector<std::string>{"ABCDEFGH.IJK", "BBS", "BIN", "DOT",
                                      "NEW.TXT", "OUT.TXT", "RA"}));
}

// ECHO drops just the one character after its name, a blank or a dot, and shows the rest: of two
// leading blanks one remains, and "ECHO." gives an empty line. ON and OFF set a state that lasts
// into the next call. REM takes the whole line as remark, redirection included, so no file is
// made.
TEST_F(InterpreterTest, EchoForms) {
  EXPECT_EQ(Screen("ECHO"), "ECHO is on\r\n");
  EXPECT_EQ(Screen("ECHO."), "\r\n");
  EXPECT_EQ(Screen("echo.text"), "text\r\n");
  EXPECT_EQ(Screen("ECHO  two blanks"), " two blanks\r\n");
  EXPECT_EQ(Screen("ECHO off"), "");
  EXPECT_EQ(Screen("ECHO"), "ECHO is off\r\n");
  EXPECT_EQ(Screen("REM > REMARK.TXT"), "");
  EXPECT_FALSE(Exists("c/REMARK.TXT"));
}

// Each drive keeps a current directory of its own. "CD D:" only shows it and leaves the current
// drive at C:, so the "CD .." that follows moves from C:\RA to C:\. An unknown drive is "Invalid
// drive" as a command of its own, but "Invalid directory" when given to CD.
TEST_F(InterpreterTest, DriveAndDirectoryChangesReachTheNextRelativeName) {
  struct Step {
    const char* command;
    const char* screen;
    const char* made;  // host file the command makes, below the root
  } steps[] = {
      {"D:", "", nullptr},
      {"ECHO a > A.TXT", "", "d/A.TXT"},
      {"CD\\backup", "", nullptr},
      {"ECHO b > B.TXT", "", "d/BACKUP/B.TXT"},
      {"CD", "D:\\BACKUP\r\n", nullptr},
      {"C:", "", nullptr},
      {"CD RA", "", nullptr},
      {"ECHO c > C.TXT", "", "c/RA/C.TXT"},
      {"CD D:", "D:\\BACKUP\r\n", nullptr},
      {"CD ..", "", nullptr},
      {"ECHO d > D.TXT", "", "c/D.TXT"},
      {"CD\\BBS", "", nullptr},
      {"CD\\", "", nullptr},
      {"CHDIR", "C:\\\r\n", nullptr},
      {"Q:", "Invalid drive\r\n", nullptr},
      {"CD\\NOWHERE", "Invalid directory\r\n", nullptr},
      {"CD Q:\\", "Invalid directory\r\n", nullptr},
      {"CD", "C:\\\r\n", nullptr},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(Screen(step.command), step.screen) << step.command;
    if (step.made != nullptr) {
      EXPECT_TRUE(Exists(step.made)) << step.command;
    }
  }
  // The host programs run in the current directory too.
  PutScript("c/BIN/where", "pwd");
  // D: still remembers \BACKUP from the steps above, so the script's pwd must print that host
  // directory.
  EXPECT_EQ(Screen("D:"), "");
  EXPECT_EQ(Screen("WHERE"), root_ + "/d/BACKUP\n");
}

TEST_F(InterpreterTest, DeleteTakesShortNamedWritableFilesOnly) {
  for (const char* name :
       {"02-01-RA.BAK", "02-02-RA.BAK", "nightly-backup.bak", "KEEP.TXT"}) {
    Put(std::string("d/BACKUP/") + name);
  }
  Put("d/BACKUP/LOCKED.BAK");
  // On a POSIX host removing a file needs write permission on the directory, not on the file, so
  // the refusal expected below can't be left to the host's own delete.
  fsys::permissions(root_ + "/d/BACKUP/LOCKED.BAK", fsys::perms::owner_read);
  fsys::create_directory(root_ + "/d/BACKUP/OLD.BAK");
  // One refused file doesn't end the command: both short-named writable files are gone afterwards.
  // The directory OLD.BAK matches the pattern but is kept.
  EXPECT_EQ(Screen("DEL D:\\BACKUP\\*.BAK"), "Access denied - LOCKED.BAK\r\n");
  EXPECT_EQ(Names("d/BACKUP"),
            (std::vector<std::string>{"KEEP.TXT", "LOCKED.BAK", "OLD.BAK",
                                      "nightly-backup.bak"}));
  EXPECT_EQ(Screen("ERASE D:\\BACKUP\\*.ZIP"), "File not found\r\n");
  EXPECT_EQ(Screen("DEL D:\\BACKUP\\keep.txt"), "");
  EXPECT_FALSE(Exists("d/BACKUP/KEEP.TXT"));
  // A long name that is there is no other name it would be cut to.
  Put("d/BACKUP/NIGHTLY-.BAK");
  EXPECT_EQ(Screen("DEL D:\\BACKUP\\nightly-backup.bak"), "File not found\r\n");
  EXPECT_TRUE(Exists("d/BACKUP/NIGHTLY-.BAK"));
  // No host file has this long name, so it is cut to eight characters, NIGHTLY-.BAK, and that file
  // is deleted.
  EXPECT_EQ(Screen("DEL D:\\BACKUP\\nightly-bak.bak"), "");
  EXPECT_FALSE(Exists("d/BACKUP/NIGHTLY-.BAK"));
  EXPECT_EQ(Screen("DEL"), "Required parameter missing\r\n");
}

// Of host names that fold to one DOS name, the DOS side sees one: the first
// in byte order.
TEST_F(InterpreterTest, TwinsListOnceAndOneDelDeletesOne) {
  Put("c/BBS/a.txt", "lower");
  Put("c/BBS/A.TXT", "upper");
  EXPECT_EQ(Screen("DIR BBS /B"), "A.TXT\r\n");
  EXPECT_EQ(Screen("DEL BBS\\a.txt"), "");
  // "A" sorts before "a" in byte order, so A.TXT is the file seen and deleted, although the
  // command spelled the other one exactly. The twin then shows up under the same DOS name.
  EXPECT_EQ(Names("c/BBS"), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(Screen("DIR BBS /B"), "A.TXT\r\n");
}

TEST_F(InterpreterTest, UnknownNamesAreBadCommands) {
  for (const char* command :
       {"NOSUCHPROGRAM", "C:\\RA\\NOSUCH.EXE", "Q:\\X.EXE", "*.EXE"}) {
    // Starts at 0 so that success can't be mistaken for a code the call wrote. The returned code
    // and the stored errorlevel must agree.
    int exit_code = 0;
    EXPECT_EQ(Screen(command, &exit_code), "Bad command or file name\r\n")
        << command;
    EXPECT_EQ(exit_code, kCommandNotFound) << command;
    EXPECT_EQ(interpreter_->errorlevel(), kCommandNotFound) << command;
  }
  // A file that is not executable is no program.
  Put("c/RA/DATA.EXE");
  EXPECT_EQ(Screen("C:\\RA\\DATA.EXE"), "Bad command or file name\r\n");
}

TEST_F(InterpreterTest, HostProgramsGetHostPathsAndSetErrorlevel) {
  for (const char* name :
       {"MSGINFO.BBS", "users.bbs", "CONFIG.RA", "longername.bbs"}) {
    Put(std::string("c/RA/") + name);
  }
  // Prints one argument per line, so the output shows where each begins and ends; the exit code 5
  // is used by the IF lines below.
  PutScript("c/BIN/showargs", "for a in \"$@\"; do echo \"$a\"; done; exit 5");
  int exit_code = 0;
  // Wildcards expand to host paths in the host's own spelling, and longername.bbs is left out
  // because it has no short name. Where nothing matches, as in RA\*.XYZ, or the file doesn't exist
  // yet, as with NEW.ZIP, the directory is translated and the last part kept. Options and plain
  // words pass unchanged, and so do Q:\X and C:\NOWHERE\*.*, which have no host directory.
  std::string shown = Screen(
      "SHOWARGS C:\\RA\\*.BBS d:\\backup\\NEW.ZIP /X --opt RA\\*.XYZ plain "
      "\\BBS Q:\\X C:\\NOWHERE\\*.*",
      &exit_code);
  EXPECT_EQ(shown, root_ + "/c/RA/MSGINFO.BBS\n" + root_ + "/c/RA/users.bbs\n" +
                       root_ + "/d/BACKUP/NEW.ZIP\n/X\n--opt\n" + root_ +
                       "/c/RA/*.XYZ\nplain\n" + root_ +
                       "/c/BBS\nQ:\\X\nC:\\NOWHERE\\*.*\n");
  EXPECT_EQ(exit_code, 5);
  EXPECT_EQ(interpreter_->errorlevel(), 5);
  struct Case {
    // ERRORLEVEL n holds for n or more, so after exit code 5 the test for 5 is true and that for 6
    // is false. A NUL below a path exists exactly when the path is a directory: RA\NUL does,
    // RA\CONFIG.RA\NUL does not, as CONFIG.RA is a file.
    const char* command;
    const char* screen;
  } cases[] = {
      {"IF ERRORLEVEL 5 ECHO five or more", "five or more\r\n"},
      {"IF ERRORLEVEL 6 ECHO six or more", ""},
      {"IF NOT ERRORLEVEL 6 ECHO below six", "below six\r\n"},
      {"IF EXIST RA\\*.BBS ECHO some", "some\r\n"},
      {"IF NOT EXIST RA\\LONGERNAME.BBS ECHO long names are not seen",
       "long names are not seen\r\n"},
      {"IF EXIST NOWHERE\\*.* ECHO never", ""},
      {"IF EXIST NUL ECHO nul", "nul\r\n"},
      {"IF EXIST C:\\RA\\NUL ECHO a directory", "a directory\r\n"},
      {"IF EXIST c:\\ra\\nul.txt ECHO in any case", "in any case\r\n"},
      {"IF EXIST C:\\NOWHERE\\NUL ECHO never", ""},
      {"IF EXIST RA\\CONFIG.RA\\NUL ECHO never", ""},
      {"IF EXIST RA\\MSGINFO.BBSX ECHO cut to 8.3", "cut to 8.3\r\n"},
      {"IF EXIST RA\\CONFIG. ECHO never", ""},
      {"IF ERRORLEVEL X ECHO never", "Syntax error\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Screen(c.command), c.screen) << c.command;
  }
}

TEST_F(InterpreterTest, ProgramLookup) {
  PutScript("c/RA/TOOL", "echo tool in RA");
  PutScript("c/BIN/tool", "echo tool on PATH");
  PutScript("c/BIN/Mixed.Exe", "echo mixed on PATH");
  PutScript("c/BIN/longer-name", "echo long name on PATH");
  Put("c/BIN/HELLO.BAT", "@ECHO hello from %0\r\n");
  // The handler keeps a reference to this vector, so it must live until the last command that can
  // start the program.
  std::vector<std::string> seen;
  interpreter_->RegisterProgram("pkzip", [&seen](ProgramContext& context) {
    seen = context.arguments;
    // Goes through the context's output, not straight to the screen, so that redirection to NUL in
    // the table below can swallow it.
    context.standard_output.Write("zipped\r\n");
    return 12;
  });
  struct Case {
    // Upper and lower case are equal in the lookup, and long host names on PATH can be started
    // too. A batch file sees %0 as it was typed, "HELLO" or "hello.bat". The registered pkzip also
    // answers to PKZIP.EXE.
    const char* command;
    const char* screen;
  } cases[] = {
      {"TOOL", "tool on PATH\n"},
      {"tool.", "Bad command or file name\r\n"},
      {"RA\\TOOL", "tool in RA\n"},
      {"C:\\RA\\tool", "tool in RA\n"},
      {"MIXED", "mixed on PATH\n"},
      {"mixed.exe", "mixed on PATH\n"},
      {"longer-name", "long name on PATH\n"},
      {"HELLO", "hello from HELLO\r\n"},
      {"hello.bat", "hello from hello.bat\r\n"},
      {"PKZIP D:\\BACKUP\\X.BAK C:\\RA\\*.* -EX > NUL", ""},
      {"PKZIP.EXE X", "zipped\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Screen(c.command), c.screen) << c.command;
  }
  // Each call overwrites the vector, so only the arguments of the last row are left.
  EXPECT_EQ(seen, std::vector<std::string>{"X"});
  EXPECT_EQ(interpreter_->errorlevel(), 12);
  // From the current directory first.
  ASSERT_EQ(Screen("CD RA"), "");
  EXPECT_EQ(Screen("TOOL"), "tool in RA\n");
  // But a built-in program's name is never taken by a file of that name,
  // in the current directory or on the PATH, whatever its extension.
  Put("c/RA/PKZIP.BAT", "@ECHO planted batch\r\n");
  PutScript("c/RA/pkzip", "echo planted here");
  PutScript("c/BIN/PKZIP", "echo planted on PATH");
  PutScript("c/BIN/PKZIP.EXE", "echo planted on PATH");
  for (const char* command : {"PKZIP X", "pkzip X", "PKZIP.EXE X"}) {
    EXPECT_EQ(Screen(command), "zipped\r\n") << command;
  }
  // Asked for by another extension or a path, the file runs.
  EXPECT_EQ(Screen("PKZIP.BAT"), "planted batch\r\n");
  // RA holds both PKZIP.BAT and a script named pkzip; for a path without an extension the batch
  // file is chosen.
  EXPECT_EQ(Screen("C:\\RA\\PKZIP"), "planted batch\r\n");
}

TEST_F(InterpreterTest, StandardInputIsEmptyUnlessRedirected) {
  // cat reads until end of file, so "end" appears only if the input really ends. An inherited
  // terminal would make it wait.
  PutScript("c/BIN/readin", "cat; echo end");
  Put("c/IN.TXT", "given\n");
  EXPECT_EQ(Screen("READIN"), "end\n");
  EXPECT_EQ(Screen("READIN < IN.TXT"), "given\nend\n");
  EXPECT_EQ(Screen("READIN < NUL"), "end\n");
}

TEST_F(InterpreterTest, CrashingAndFloodingProgramsLeaveItUsable) {
  // $$ is the shell's own process number, so the script kills itself by signal. What it printed
  // before that must still arrive.
  PutScript("c/BIN/crash", "echo before; kill -SEGV $$");
  // Far more than a pipe can hold, so the output has to be read while the program runs, or both
  // sides would wait for each other.
  PutScript("c/BIN/flood", "head -c 6000000 /dev/zero | tr '\\000' x; exit 2");
  int exit_code = 0;
  EXPECT_EQ(Screen("CRASH", &exit_code), "before\n");
  // A death by signal is reported as 128 plus the signal number, as shells do; SIGSEGV is 11 on
  // Linux, which gives the 139 tested in the next command.
  EXPECT_EQ(exit_code, 128 + SIGSEGV);
  EXPECT_EQ(Screen("IF ERRORLEVEL 139 ECHO crashed"), "crashed\r\n");
  EXPECT_EQ(Screen("FLOOD > BIG.TXT", &exit_code), "");
  EXPECT_EQ(exit_code, 2);
  // The exact size shows that nothing was cut off or added on the way into the file.
  EXPECT_EQ(fsys::file_size(root_ + "/c/BIG.TXT"), 6000000u);
  EXPECT_EQ(Screen("FLOOD > NUL", &exit_code), "");
  EXPECT_EQ(Screen("FLOOD", &exit_code).size(), 6000000u);
  EXPECT_EQ(Screen("ECHO still here"), "still here\r\n");
}

// The scan batch as the virus check writes it, with a scanner that reports
// its arguments and ends with the exit code of the case.
class ScanBatchTest : public InterpreterTest,
                      public ::testing::WithParamInterface<int> {};

TEST_P(ScanBatchTest, IndicatorExactlyWhenTheScanPassed) {
  const int scanner_exit = GetParam();
  Put("c/RA/CONFIG.RA");
  Put("c/RA/EXITINFO.BBS");
  // The report goes to standard output and so into VELKORIN.TMP; the second echo goes to standard
  // error, which > leaves alone, so it must reach the screen.
  PutScript("c/BIN/vscan",
            "echo scanned \"$@\"; echo to the screen >&2; exit " +
                std::to_string(scanner_exit));
  // The hex escape ends at the dot, which is no hex digit, so the base name is $SCAN$ plus the
  // single byte 0xFF: seven characters.
  const std::string batch_name = "$SCAN$\xff.BAT";
  ASSERT_TRUE(IsValidShortName(batch_name));
  Put("c/" + batch_name,
      "@ECHO OFF\r\nVSCAN C:\\RA\\*.* > VELKORIN.TMP\r\n"
      "IF NOT ERRORLEVEL 1 GOTO NoVirii\r\nGOTO EndBatch\r\n\r\n"
      ":NoVirii\r\nREN VELKORIN.TMP NOVIRII.IND\r\n\r\n:EndBatch\r\n");
  // Runs the batch twice, by its full name and in lower case without the extension; both must find
  // the same file.
  for (const std::string& command : {batch_name, std::string("$scan$\xff")}) {
    EXPECT_EQ(Screen(command), "to the screen\n") << command;
    std::string report = "scanned " + root_ + "/c/RA/CONFIG.RA " + root_ +
                         "/c/RA/EXITINFO.BBS\n";
    // With exit code 0, NOT ERRORLEVEL 1 is true, so the batch jumps to :NoVirii and renames the
    // report to NOVIRII.IND. With 1 or 3 it goes on to GOTO EndBatch, and the report keeps its
    // temporary name.
    if (scanner_exit == 0) {
      EXPECT_EQ(Read("c/NOVIRII.IND"), report);
      EXPECT_FALSE(Exists("c/VELKORIN.TMP"));
      // REN never replaces a file, so an indicator left here would block the rename in the second
      // round.
      fsys::remove(root_ + "/c/NOVIRII.IND");
    } else {
      EXPECT_EQ(Read("c/VELKORIN.TMP"), report);
      EXPECT_FALSE(Exists("c/NOVIRII.IND"));
      fsys::remove(root_ + "/c/VELKORIN.TMP");
    }
  }
}

// 0 is the pass, 1 the lowest failing code, and 3 shows that any code from 1 upwards counts as a
// failure. The suffixes are plain letters and digits because GoogleTest accepts only alphanumeric
// characters and underscores in test names.
INSTANTIATE_TEST_SUITE_P(ExitCodes, ScanBatchTest, ::testing::Values(0, 1, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "ScannerEnds" + std::to_string(info.param);
                         });

TEST_F(InterpreterTest, BatchEchoLabelsAndAMissingLabel) {
  Put("c/SHOW.BAT",
      "ECHO shown\r\n@ECHO OFF\r\nREM quiet\r\nECHO %1\r\n  :Skip\r\n"
      "goto :SKIPPING\r\nECHO never\r\n:skipping and more\r\nECHO after\r\n");
  // The first line is shown with its prompt because echo is still on, and the @ hides the ECHO OFF
  // line itself. The jump to :SKIPPING passes over the shorter label Skip and lands on ":skipping
  // and more", where the label ends at the blank.
  EXPECT_EQ(Screen("SHOW param"),
            "C:\\>ECHO shown\r\nshown\r\nparam\r\nafter\r\n");
  Put("c/LOST.BAT", "@ECHO OFF\r\nECHO one\r\nGOTO Nowhere\r\nECHO two\r\n");
  // A jump to a missing label ends the batch with the message, so "two" is never shown.
  EXPECT_EQ(Screen("LOST"), "one\r\nLabel not found\r\n");
  // The echo state of a batch file ends with it.
  EXPECT_EQ(Screen("ECHO"), "ECHO is on\r\n");
  // A batch file started from a batch file takes its place.
  Put("c/FIRST.BAT", "@ECHO OFF\nSECOND\nECHO not reached\n");
  Put("c/SECOND.BAT", "@ECHO in second\n");
  // Control doesn't come back to FIRST.BAT after the second file ends. Both files use bare LF line
  // ends, which must work as well as CR LF.
  EXPECT_EQ(Screen("FIRST"), "in second\r\n");
  // A sysop's test for a directory.
  Put("c/CHECK.BAT",
      "@ECHO OFF\r\nIF EXIST C:\\RA\\NUL ECHO RA is there\r\n"
      "IF EXIST C:\\GONE\\NUL ECHO GONE is there\r\n"
      "IF NOT EXIST C:\\GONE\\NUL GOTO MISSING\r\nECHO never\r\n"
      ":MISSING\r\nECHO GONE is missing\r\n");
  EXPECT_EQ(Screen("CHECK"), "RA is there\r\nGONE is missing\r\n");
}

}  // namespace
}  // namespace velkorin::dos
