/*
 * Checks how FileSystem turns DOS names into host files, using a real temporary directory mapped
 * as drive C. The fixture creates the directory with one mixed-case file in it, and tests add host
 * files with MakeFile, act through DOS paths, then compare against the disk with OnDisk or Read.
 * Expected errors go through FailureOf, which turns a thrown Failure into its number. The
 * process's working directory is shared state: FileSystem moves it when the current drive's
 * directory changes, so the fixture saves and restores it around each test.
 */
#include "platform/dos/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "platform/failure/failure.h"
#include "platform/host/host_files.h"
#include "platform/host/safe_replace.h"

namespace velkorin::dos {
namespace {

namespace fsys = std::filesystem;

// Zero means the action threw no Failure. Other exception types are not caught here and fail the
// test through gtest.
int FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.number();
  }
  return 0;
}

std::string ReadAll(File& file) {
  std::string text;
  char buffer[256];
  // A read of zero bytes ends the loop. Appending by count rather than as a C string keeps NUL
  // bytes in the text.
  while (std::size_t n = file.Read(buffer, sizeof buffer))
    text.append(buffer, n);
  return text;
}

// Sorting by byte value lets tests compare whole lists without relying on the order in which List
// returns entries.
std::vector<std::string> Names(const std::vector<DirectoryEntry>& entries) {
  std::vector<std::string> names;
  for (const DirectoryEntry& entry : entries) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

struct DriveMapCase {
  const char* text;
  DriveMap drives;
};

TEST(DriveMapFromText, ReadsTheMap) {
  // Empty text gives drive C on the host root. Letters are folded to upper case, blanks around the
  // letter and the path are dropped, and an empty entry after the last semicolon is ignored. Paths
  // are normalised, so "//mnt//backup/." becomes "/mnt/backup", but a lone "/" keeps its slash.
  const DriveMapCase cases[] = {
      {"", {{'C', "/"}}},
      {"C=/srv/bbs;D=/mnt/backup", {{'C', "/srv/bbs"}, {'D', "/mnt/backup"}}},
      {"c=/srv/bbs/", {{'C', "/srv/bbs"}}},
      {" C = /srv/My BBS ; ", {{'C', "/srv/My BBS"}}},
      {"C=/", {{'C', "/"}}},
      {"D=//mnt//backup/.", {{'D', "/mnt/backup"}}},
  };
  for (const DriveMapCase& c : cases) {
    EXPECT_EQ(DriveMapFromText(c.text), c.drives) << c.text;
  }
}

TEST(DriveMapFromText, RefusesAWrongEntry) {
  // In order: no path, two letters before the sign, a path that is not absolute, a drive that is
  // not a letter, and a good entry followed by a bad one. The last shows that one bad entry
  // refuses the whole map.
  for (const char* text : {"C", "CC=/x", "C=relative", "1=/x", "C=/x;D"}) {
    EXPECT_EQ(FailureOf([&] { DriveMapFromText(text); }), ErrDeviceUnavailable)
        << text;
  }
}

// A real temporary directory as drive C; the process's working directory is
// put back afterwards, since changing directories moves it.
class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/velkorin-dos-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    // This must be read before any test changes directory, or TearDown would return to the wrong
    // place.
    saved_cwd_ = fsys::current_path();
    MakeFile("ra/Config.Ra", "config");
    fs_.emplace(host_, DriveMap{{'C', dir_}}, dir_);
  }
  void TearDown() override {
    // Leave the temporary directory before removing it; otherwise the process would stand in a
    // deleted directory and the next SetUp could not read its current path.
    fsys::current_path(saved_cwd_);
    fsys::remove_all(dir_);
  }

  void MakeFile(const std::string& relative, const std::string& bytes,
                unsigned mode = 0644) {
    // Parent directories are made on demand. The mode is set after the temporary stream has
    // closed, so a 0444 file can still be filled and the umask does not alter the final mode.
    fsys::path path = fsys::path(dir_) / relative;
    fsys::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
  }
  bool OnDisk(const std::string& relative) {
    return fsys::exists(fsys::path(dir_) / relative);
  }
  std::string Read(std::string_view dos_path) {
    std::unique_ptr<File> file = fs_->OpenRead(dos_path);
    return ReadAll(*file);
  }

  std::string dir_;
  fsys::path saved_cwd_;
  PosixHostFiles host_;
  // Built in SetUp because the drive map needs the directory name made there. It is declared after
  // host_, so it is destroyed before the object it was given.
  std::optional<FileSystem> fs_;
};

TEST_F(FileSystemTest, FindsEveryPartWithoutRegardToCase) {
  // Both kinds of slash, doubled separators, "." and ".." all lead to the same file. "C:RA" has no
  // separator after the colon, so it starts from the drive's current directory, which is the root
  // here.
  for (const char* path :
       {"C:\\RA\\CONFIG.RA", "c:/ra/config.ra", "\\RA\\.\\CONFIG.RA",
        "RA\\..\\RA\\CONFIG.RA", "C:RA\\CONFIG.RA", "C:\\\\RA\\Config.Ra"}) {
    EXPECT_EQ(fs_->HostPath(path), dir_ + "/ra/Config.Ra") << path;
    EXPECT_EQ(Read(path), "config") << path;
  }
}

// Host names that fold to one DOS name: the DOS side sees the first in byte
// order, the upper-case one when there is one, in every operation; the
// others are named as its twins. Long names, which DOS never sees, are
// taken as given first.
TEST_F(FileSystemTest, TwinsShowAsOneEverywhere) {
  MakeFile("a.txt", "lower");
  MakeFile("A.TXT", "upper");
  MakeFile("b.dat", "b lower");
  MakeFile("b.Dat", "b mixed");
  MakeFile("velkorin.Log.1", "long mixed");
  MakeFile("velkorin.log.1", "long lower");
  std::vector<DirectoryEntry> entries = fs_->List("*.*");
  ASSERT_EQ(Names(entries), (std::vector<std::string>{"A.TXT", "B.DAT"}));
  // "b.Dat" is chosen over "b.dat" because they first differ at the third character, where 'D'
  // (0x44) sorts before 'd' (0x64). The entry's name is folded to upper case, while host_path and
  // twins keep the host spelling.
  for (const DirectoryEntry& entry : entries) {
    const bool a = entry.name == "A.TXT";
    EXPECT_EQ(entry.host_path, dir_ + (a ? "/A.TXT" : "/b.Dat"));
    EXPECT_EQ(entry.twins,
              std::vector<std::string>{dir_ + (a ? "/a.txt" : "/b.dat")});
  }
  EXPECT_EQ(Read("a.txt"), "upper");
  EXPECT_EQ(Read("B.DAT"), "b mixed");
  EXPECT_EQ(Read("velkorin.log.1"), "long lower");
  EXPECT_EQ(Read("velkorin.Log.1"), "long mixed");
  // One delete and one rename touch the one the DOS side sees.
  fs_->Delete("a.txt");
  // With the upper-case file gone, its twin a.txt becomes the one that answers to A.TXT.
  EXPECT_FALSE(OnDisk("A.TXT"));
  EXPECT_EQ(Read("A.TXT"), "lower");
  // The wildcard rename moves b.Dat alone to C.DAT. The twin b.dat stays, and from then on it is
  // what B.DAT opens.
  fs_->Rename("B.*", "C.*");
  EXPECT_EQ(Read("C.DAT"), "b mixed");
  EXPECT_EQ(Read("B.DAT"), "b lower");
}

// A trailing dot ends a name, a part too long is cut to 8.3 before it is
// matched against what is there, an extension alone stands for every name
// with it; a name that exists on the host as given is taken first.
TEST_F(FileSystemTest, NamesAreReadAsDosReadsThem) {
  MakeFile("ABCDEFGH.IJK", "cut");
  MakeFile("noext", "no extension");
  MakeFile("X.BAK", "");
  MakeFile("y.bak", "");
  MakeFile("LONGNAME.TXT", "short");
  MakeFile("longname.txt.old", "long");
  // The escape stops at the first l, so the name holds the single byte 0x9A. That byte alone is
  // not valid UTF-8, so names have to be matched as bytes.
  MakeFile("m\x9all.txt", "code page 437");
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"ABCDEFGHX.IJK", {"ABCDEFGH.IJK"}},
      {"abcdefgh.ijkl", {"ABCDEFGH.IJK"}},
      {"NOEXT.", {"NOEXT"}},
      {".BAK", {"X.BAK", "Y.BAK"}},
      {"\\.bak", {"X.BAK", "Y.BAK"}},
      {"ABCDEFGHXYZ.*", {"ABCDEFGH.IJK"}},
      {"M\x9aLL.*", {"M\x9aLL.TXT"}},
      {"?\x9a*.TXT", {"M\x9aLL.TXT"}},
  };
  // The cut applies to the base and the extension separately: ABCDEFGHX.IJK loses its ninth letter
  // and abcdefgh.ijkl its fourth extension letter, and both reach ABCDEFGH.IJK. With a wildcard
  // the base is cut as well, so ABCDEFGHXYZ.* still finds it.
  for (const Case& c : cases) {
    EXPECT_EQ(Names(fs_->List(c.pattern)), c.names) << c.pattern;
  }
  EXPECT_EQ(Read("ABCDEFGHX.IJK"), "cut");
  EXPECT_EQ(Read("M\x9aLL.TXT"), "code page 437");
  EXPECT_EQ(Read("C:\\NOEXT."), "no extension");
  EXPECT_TRUE(fs_->Exists("\\RA.\\CONFIG.RA"));
  EXPECT_EQ(Read("longname.txt.old"), "long");
  // The long name is matched without regard to case before any cutting; cut first, it would open
  // LONGNAME.TXT and read "short".
  EXPECT_EQ(Read("LONGNAME.TXT.OLD"), "long");
  // No host file has this name in any case, so it is cut to LONGNAME.TXT.
  EXPECT_EQ(Read("LONGNAMES.TXTX"), "short");
  // A long name that is there names that file, never the one it cuts to.
  MakeFile("longnamed.txt", "long named");
  // The name would cut to LONGNAME.TXT, but longnamed.txt exists, so the pattern means that file,
  // and a listing hides long names. LONGNAMEX.TXT has no such file and does fall back to the cut
  // name.
  EXPECT_TRUE(fs_->List("LONGNAMED.TXT").empty());
  EXPECT_EQ(Names(fs_->List("LONGNAMEX.TXT")),
            std::vector<std::string>{"LONGNAME.TXT"});
  EXPECT_EQ(Read("LONGNAMED.TXT"), "long named");
  // A new file takes the name as given, less a trailing dot.
  fs_->Create("NEW.")->Write("");
  fs_->Create("velkorin-nightly.log")->Write("");
  EXPECT_TRUE(OnDisk("NEW"));
  EXPECT_TRUE(OnDisk("velkorin-nightly.log"));
  fs_->Delete(".BAK");
  EXPECT_FALSE(OnDisk("X.BAK") || OnDisk("y.bak"));
}

TEST_F(FileSystemTest, WithoutAMapDriveCIsTheHostRoot) {
  FileSystem root(host_, DriveMapFromText(""), "/");
  // Builds the DOS spelling of the temporary directory, all upper case with backslashes, so each
  // part has to be found on the host in a different case.
  std::string dos_dir = dir_;
  std::replace(dos_dir.begin(), dos_dir.end(), '/', '\\');
  std::transform(dos_dir.begin(), dos_dir.end(), dos_dir.begin(), ::toupper);
  EXPECT_EQ(root.HostPath("C:" + dos_dir + "\\RA\\CONFIG.RA"),
            dir_ + "/ra/Config.Ra");
  // A path that does not exist keeps its spelling and loses the trailing separator.
  EXPECT_EQ(root.HostPath("C:\\NO-SUCH\\"), "/NO-SUCH");
}

TEST_F(FileSystemTest, CreatesNewFilesWithTheNameAsGiven) {
  fs_->Create("C:\\RA\\New.Txt")->Write("new");
  EXPECT_TRUE(OnDisk("ra/New.Txt"));
  // An existing one is found in any case and truncated.
  fs_->Create("ra\\config.RA")->Write("x");
  EXPECT_EQ(Read("C:\\RA\\CONFIG.RA"), "x");
  fs_->OpenAppend("C:\\RA\\CONFIG.RA")->Write("yz");
  EXPECT_EQ(Read("C:\\RA\\CONFIG.RA"), "xyz");
}

TEST_F(FileSystemTest, DrivesAndDirectoriesGuideRelativeNames) {
  MakeFile("c/ra/X", "");
  MakeFile("d/bak/OLD.BAK", "old");
  // Each drive keeps its own current directory, but the process has just one, which follows the
  // current drive.
  FileSystem fs(host_, DriveMap{{'C', dir_ + "/c"}, {'D', dir_ + "/d"}},
                dir_ + "/c");
  EXPECT_EQ(fs.CurrentDrive(), 'C');
  fs.ChangeDirectory("RA");
  EXPECT_EQ(fs.CurrentDirectory('C'), "\\RA");
  EXPECT_EQ(fsys::current_path(), dir_ + "/c/ra");
  // Another drive's directory changes, the process stays.
  fs.ChangeDirectory("d:bak");
  EXPECT_EQ(fs.CurrentDirectory('D'), "\\BAK");
  EXPECT_EQ(fsys::current_path(), dir_ + "/c/ra");
  // The file goes into D's current directory although C is the current drive. It exists without
  // any Write, since Create itself makes it.
  fs.Create("D:NEW.TXT");
  EXPECT_TRUE(OnDisk("d/bak/NEW.TXT"));
  fs.Create("HERE.TXT");
  EXPECT_TRUE(OnDisk("c/ra/HERE.TXT"));
  // Changing drive moves the process to the directory D was given earlier by "d:bak".
  fs.ChangeDrive('d');
  EXPECT_EQ(fs.CurrentDrive(), 'D');
  EXPECT_EQ(fsys::current_path(), dir_ + "/d/bak");
  EXPECT_EQ(Names(fs.List("*.BAK")), std::vector<std::string>{"OLD.BAK"});
  EXPECT_EQ(fs.FullPath("OLD.BAK"), "D:\\BAK\\OLD.BAK");
  fs.ChangeDirectory("..");
  EXPECT_EQ(fs.CurrentDirectory('D'), "\\");
  // C still remembers \RA after the switch to D, so a name with only a drive letter resolves
  // there.
  EXPECT_EQ(fs.FullPath("C:HERE.TXT"), "C:\\RA\\HERE.TXT");
}

TEST_F(FileSystemTest, StartsOnTheDriveThatHoldsTheStartDirectory) {
  MakeFile("d/bak/x", "");
  // D's directory lies inside C's, so the start directory belongs to both. The deeper mapping
  // wins, and C then starts at its own root. A start directory outside both drives gives the root
  // of C.
  DriveMap drives{{'C', dir_}, {'D', dir_ + "/d"}};
  FileSystem inside(host_, drives, dir_ + "/d/bak");
  EXPECT_EQ(inside.CurrentDrive(), 'D');
  EXPECT_EQ(inside.CurrentDirectory('D'), "\\BAK");
  EXPECT_EQ(inside.CurrentDirectory('C'), "\\");
  FileSystem outside(host_, drives, "/usr");
  EXPECT_EQ(outside.CurrentDrive(), 'C');
  EXPECT_EQ(outside.CurrentDirectory('C'), "\\");
}

TEST_F(FileSystemTest, TranslatesHostPathsToDos) {
  MakeFile("My Long Dir/x", "");
  EXPECT_EQ(fs_->DosPathOfHost(dir_ + "/ra/Config.Ra"), "C:\\RA\\CONFIG.RA");
  // A part that does not fit 8.3 keeps its host spelling, while the parts that do are upper-cased,
  // hence X at the end. A host path under no mapped drive gives an empty string.
  EXPECT_EQ(fs_->DosPathOfHost(dir_ + "/My Long Dir/x"), "C:\\My Long Dir\\X");
  EXPECT_EQ(fs_->DosPathOfHost("/elsewhere"), "");
  EXPECT_EQ(fs_->FullPath("ra\\config.ra"), "C:\\RA\\CONFIG.RA");
}

struct ErrorCase {
  const char* what;
  std::function<void(FileSystem&)> action;
  int number;
};

TEST_F(FileSystemTest, FailsWithTheDosNumber) {
  MakeFile("ONE.TXT", "1");
  MakeFile("TWO.TXT", "2");
  MakeFile("READONLY.TXT", "r", 0444);
  // A missing last part gives 53, but a missing or non-directory part before it gives 76. A
  // directory used as a file, a taken name and a read-only file all give 75. The name with a NUL
  // is built with an explicit length, since a plain literal would end at the NUL.
  const ErrorCase cases[] = {
      {"empty name", [](FileSystem& fs) { fs.OpenRead(""); }, 52},
      {"empty name to create", [](FileSystem& fs) { fs.Create(""); }, 52},
      {"missing file", [](FileSystem& fs) { fs.OpenRead("MISSING.TXT"); }, 53},
      {"missing directory", [](FileSystem& fs) { fs.OpenRead("NODIR\\X"); },
       76},
      {"create in a missing directory",
       [](FileSystem& fs) { fs.Create("C:\\NODIR\\X.TXT"); }, 76},
      {"append in a missing directory",
       [](FileSystem& fs) { fs.OpenAppend("NODIR\\X.TXT"); }, 76},
      {"a file on the way",
       [](FileSystem& fs) { fs.OpenRead("RA\\CONFIG.RA\\X"); }, 76},
      {"a directory read", [](FileSystem& fs) { fs.OpenRead("RA"); }, 75},
      {"a directory created", [](FileSystem& fs) { fs.Create("ra"); }, 75},
      {"unmapped drive", [](FileSystem& fs) { fs.OpenRead("Q:\\X.TXT"); }, 68},
      {"change to unmapped drive", [](FileSystem& fs) { fs.ChangeDrive('q'); },
       68},
      {"change to missing directory",
       [](FileSystem& fs) { fs.ChangeDirectory("NODIR"); }, 76},
      {"change to a file",
       [](FileSystem& fs) { fs.ChangeDirectory("RA\\CONFIG.RA"); }, 76},
      {"NUL in a name",
       [](FileSystem& fs) { fs.Create(std::string("A\0B", 3)); }, 64},
      {"name too long",
       [](FileSystem& fs) { fs.Create(std::string(300, 'A')); }, 64},
      {"directory name too long",
       [](FileSystem& fs) { fs.Create(std::string(300, 'A') + "\\X"); }, 64},
      {"delete missing", [](FileSystem& fs) { fs.Delete("MISSING.TXT"); }, 53},
      {"delete no match", [](FileSystem& fs) { fs.Delete("*.XYZ"); }, 53},
      {"delete read-only", [](FileSystem& fs) { fs.Delete("readonly.txt"); },
       75},
      {"delete a directory", [](FileSystem& fs) { fs.Delete("RA"); }, 75},
      {"rename onto a taken name",
       [](FileSystem& fs) { fs.Rename("ONE.TXT", "two.txt"); }, 75},
      {"rename missing", [](FileSystem& fs) { fs.Rename("NONE", "X"); }, 53},
      {"rename into a path",
       [](FileSystem& fs) { fs.Rename("ONE.TXT", "RA\\X"); }, 64},
      {"list a missing directory",
       [](FileSystem& fs) { fs.List("NODIR\\*.*"); }, 76},
      {"exclusive create of a taken name",
       [](FileSystem& fs) { fs.CreateExclusive("one.txt"); }, 75},
  };
  // The cases share one set of files and run in table order, so an action that wrongly succeeded
  // could disturb later ones. The checks after the loop confirm that the refused delete and rename
  // left their files in place.
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(FailureOf([&] { c.action(*fs_); }), c.number) << c.what;
  }
  EXPECT_TRUE(OnDisk("READONLY.TXT"));
  EXPECT_TRUE(OnDisk("ONE.TXT"));
}

TEST_F(FileSystemTest, ADriveWithoutItsDirectoryIsNotReady) {
  // Drive E is in the map but its host directory does not exist, which is a different error from
  // the unmapped drive Q in the table above. Exists turns the same condition into false.
  FileSystem fs(host_, DriveMap{{'C', dir_}, {'E', dir_ + "/gone"}}, dir_);
  EXPECT_EQ(FailureOf([&] { fs.OpenRead("E:\\X.TXT"); }), ErrDiskNotReady);
  EXPECT_FALSE(fs.Exists("E:\\X.TXT"));
}

TEST_F(FileSystemTest, RefusesToDeleteAFileItHoldsOpen) {
  std::unique_ptr<File> log = fs_->OpenAppend("VELKORIN.LOG");
  // The open file is recognised although the case differs. Close alone lifts the refusal; the File
  // object is still alive when the second Delete succeeds.
  EXPECT_EQ(FailureOf([&] { fs_->Delete("velkorin.log"); }),
            ErrFileAlreadyOpen);
  log->Close();
  fs_->Delete("velkorin.log");
  EXPECT_FALSE(OnDisk("VELKORIN.LOG"));
}

TEST_F(FileSystemTest, LongNamesAreInvisibleToListingsButOpenOutright) {
  MakeFile("velkorin-nightly.log", "log");
  MakeFile("My Long Dir/x", "deep");
  MakeFile("lower.bak", "");
  MakeFile(".hidden", "");
  MakeFile("LOCKED.BAK", "", 0444);
  EXPECT_EQ(Names(fs_->List("*.*")),
            (std::vector<std::string>{"LOCKED.BAK", "LOWER.BAK"}));
  // A bare directory path lists everything in it, and the second argument adds directories. RA
  // appears, but "My Long Dir" and .hidden stay out because neither is an 8.3 name.
  EXPECT_EQ(Names(fs_->List("C:\\", true)),
            (std::vector<std::string>{"LOCKED.BAK", "LOWER.BAK", "RA"}));
  EXPECT_TRUE(fs_->List("velkorin-nightly.log").empty());
  EXPECT_EQ(Names(fs_->List("\\RA\\config.ra")),
            std::vector<std::string>{"CONFIG.RA"});
  EXPECT_EQ(Read("velkorin-nightly.log"), "log");
  EXPECT_EQ(Read("\\My Long Dir\\x"), "deep");
  EXPECT_EQ(Read("\\MY LONG DIR\\X"), "deep");

  for (const DirectoryEntry& entry : fs_->List("*.*", true)) {
    // The read-only bit follows the host mode: LOCKED.BAK was made with 0444. A directory carries
    // its own bit without the archive bit.
    std::uint8_t expected = entry.name == "RA"           ? kDirectory
                            : entry.name == "LOCKED.BAK" ? kArchive | kReadOnly
                                                         : kArchive;
    EXPECT_EQ(entry.attributes, expected) << entry.name;
    if (entry.name == "RA") {
      EXPECT_EQ(entry.host_path, dir_ + "/ra");
    }
  }
}

TEST_F(FileSystemTest, RenamesAndDeletesByWildcardAsTheCleanUpDoes) {
  for (const char* name : {"03-01-RA.BAK", "03-14-RA.BAK", "02-28-RA.BAK"}) {
    MakeFile(name, name);
  }
  // A question mark in the new name copies the character at the same position, so 03-01-RA.BAK
  // becomes TMP01.DAT and the renaming back restores 03-01-RA.BAK. Only 02-28-RA.BAK still ends in
  // .BAK when the delete runs. The backslash keeps the two question marks and the dash from being
  // read as a trigraph.
  fs_->Rename("03-?\?-RA.BAK", "TMP??.DAT");
  fs_->Delete("*.BAK");
  fs_->Rename("TMP??.DAT", "03-?\?-RA.BAK");
  EXPECT_EQ(Names(fs_->List("*.*")),
            (std::vector<std::string>{"03-01-RA.BAK", "03-14-RA.BAK"}));
  EXPECT_EQ(Read("03-14-RA.BAK"), "03-14-RA.BAK");
}

TEST_F(FileSystemTest, RenamesAFileByItsOwnNameInAnotherCase) {
  // Looked up without regard to case, the new name finds the very file being renamed. That must
  // not count as a taken name, and the file must get the new spelling on the host.
  fs_->Rename("RA\\CONFIG.RA", "CONFIG.RA");
  EXPECT_TRUE(OnDisk("ra/CONFIG.RA"));
  EXPECT_FALSE(OnDisk("ra/Config.Ra"));
}

TEST_F(FileSystemTest, ReplacesAFileInOneStepKeepingNothingOfIt) {
  MakeFile("VELKORIN.CFG", "old", 0640);
  // The replacement keeps the old file's mode, 0640, while a file that did not exist before gets
  // 0600. The listing size of one shows no extra file with an 8.3 name beside it; the ra directory
  // is not counted.
  ReplaceFile(host_, fs_->HostPath("velkorin.cfg"), "new");
  EXPECT_EQ(Read("VELKORIN.CFG"), "new");
  EXPECT_EQ(fs_->Permissions("VELKORIN.CFG"), 0640u);
  EXPECT_EQ(fs_->List("*.*").size(), 1u);
  ReplaceFile(host_, fs_->HostPath("NEW.CFG"), "first");
  EXPECT_EQ(Read("NEW.CFG"), "first");
  EXPECT_EQ(fs_->Permissions("NEW.CFG"), 0600u);
}

TEST_F(FileSystemTest, ExistsAnswersWithoutFailing) {
  EXPECT_TRUE(fs_->Exists("ra\\config.ra"));
  EXPECT_TRUE(fs_->IsDirectory("C:\\RA"));
  EXPECT_FALSE(fs_->IsDirectory("RA\\CONFIG.RA"));
  // These are the empty name, a missing file, a missing directory, an unmapped drive and a file
  // used as a directory. OpenRead throws for such paths, but Exists must answer false for all of
  // them.
  for (const char* path :
       {"", "MISSING", "NODIR\\X", "Q:\\X", "RA\\CONFIG.RA\\X"}) {
    EXPECT_FALSE(fs_->Exists(path)) << path;
  }
}

}  // namespace
}  // namespace velkorin::dos
