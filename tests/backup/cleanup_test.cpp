// The monthly clean-up run in-process on a backup directory in a temporary
// directory, with the real file layer and interpreter.
#include "backup/cleanup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "backup/activity_log.h"
#include "backup/run_context.h"
#include "common/clock.h"
#include "common/command_line.h"
#include "common/text_console.h"
#include "platform/dos/file_system.h"
#include "platform/failure/failure.h"
#include "platform/host/host_files.h"
#include "platform/host/host_processes.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/screen.h"

namespace velkorin {
namespace {

namespace fsys = std::filesystem;

class SetClock : public Clock {
 public:
  ClockReading reading{2027, 3, 7, 3, 0, 0, 0};
  ClockReading Now() override { return reading; }
};

std::string ReadWhole(const fsys::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string MakeTemporaryDirectory() {
  std::string pattern = (fsys::temp_directory_path() / "vcleanXXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

std::string Two(int n) {
  return std::string(1, static_cast<char>('0' + n / 10)) +
         static_cast<char>('0' + n % 10);
}

std::vector<std::string> AllOfFebruaryAnd(std::vector<std::string> names) {
  for (int day = 1; day <= 28; ++day) {
    names.push_back("02-" + Two(day) + "-RA.BAK");
  }
  return names;
}

const std::string kMessage = std::string(1, static_cast<char>(kBullet)) +
                             " Deleting all files that are from last month...";

// The real runner, noting each command line with the .BAK files the backup
// directory holds when it runs.
class RecordingRunner : public CommandLineRunner {
 public:
  RecordingRunner(dos::FileSystem& fs, dos::HostFiles& host,
                  dos::Processes& processes, TextConsole& console,
                  fsys::path backup)
      : CommandLineRunner(fs, host, processes, console,
                          dos::HostEnvironmentFromProcess()),
        backup_(std::move(backup)) {}
  int RunCommandLine(std::string_view text) override {
    std::set<std::string> names;
    for (const auto& entry : fsys::directory_iterator(backup_)) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".BAK")) names.insert(name);
    }
    std::string line = std::string(text) + " |";
    for (const std::string& name : names) line += " " + name;
    lines.push_back(line);
    return CommandLineRunner::RunCommandLine(text);
  }
  std::vector<std::string> lines;

 private:
  fsys::path backup_;
};

// Drive C: holds the start directory, drive D: the backup directory.
class CleanupTest : public ::testing::Test {
 protected:
  CleanupTest()
      : old_directory_(fsys::current_path()),
        base_(MakeTemporaryDirectory()),
        fs_(host_, Drives(), EnterStartDirectory()),
        runner_(fs_, host_, processes_, console_, Backup()) {
    fsys::create_directories(Backup());
    run_.Configuration.BackupPath = "D:\\BACKUP";
    run_.Configuration.LogFilePath = "C:\\VELKORIN.LOG";
    run_.CurrentItem = kConfigurationFileName;
    run_.DayText = "07";
    run_.MonthAbbrev = "Mar";
    run_.CleanupRun = true;
    log_.Open(run_);
    console_.SetColors(15, 0);
    console_.MoveCursor(3, 1);
  }
  ~CleanupTest() override {
    log_.Close(run_);
    std::error_code ignored;
    fsys::current_path(old_directory_, ignored);
    fsys::remove_all(base_, ignored);
  }

  dos::DriveMap Drives() const {
    return dos::DriveMapFromText("C=" + base_ + "/c;D=" + base_ + "/d");
  }
  std::string EnterStartDirectory() const {
    fsys::create_directories(base_ + "/c");
    fsys::current_path(base_ + "/c");
    return base_ + "/c";
  }
  fsys::path Backup() const { return fsys::path(base_) / "d" / "BACKUP"; }

  // Each file holds its own first name, so a file that was renamed shows
  // where it came from.
  void Place(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      std::ofstream(Backup() / name, std::ios::binary) << name;
    }
  }

  // Name -> content of every file left in the backup directory.
  std::map<std::string, std::string> Left() const {
    std::map<std::string, std::string> left;
    for (const auto& entry : fsys::directory_iterator(Backup())) {
      if (entry.is_regular_file()) {
        left[entry.path().filename().string()] = ReadWhole(entry.path());
      }
    }
    return left;
  }

  std::string ScreenRow(int row) const {
    std::vector<std::uint8_t> cells = screen_.RowCharacters(row - 1);
    std::string text(cells.begin(), cells.end());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  std::string LogText() const { return ReadWhole(base_ + "/c/VELKORIN.LOG"); }

  int RunCleanup() {
    try {
      CleanUpLastMonth(run_);
    } catch (const Failure& failure) {
      return failure.number();
    }
    return 0;
  }

  fsys::path old_directory_;
  std::string base_;
  dos::PosixHostFiles host_;
  dos::FileSystem fs_;
  dos::PosixProcesses processes_;
  pc::Screen screen_;
  pc::ScriptedKeyboard keyboard_;
  TextConsole console_{screen_, keyboard_};
  RecordingRunner runner_;
  SetClock clock_;
  ActivityLog log_;
  RunContext run_{RunServices{console_, fs_, runner_, clock_, log_}};
};

struct CleanupCase {
  const char* name;
  ClockReading date;
  std::vector<std::string> before;
  std::vector<std::string> read_only;
  // What is left: "NAME" holding its own name, or "NAME=ORIGIN" holding the
  // name of the file it was made as.
  std::vector<std::string> after;
  int failure = 0;
};

void PrintTo(const CleanupCase& c, std::ostream* out) { *out << c.name; }

class CleanupCaseTest : public CleanupTest,
                        public ::testing::WithParamInterface<CleanupCase> {};

TEST_P(CleanupCaseTest, KeepsThisMonthAndDeletesTheRest) {
  const CleanupCase& c = GetParam();
  clock_.reading = c.date;
  Place(c.before);
  for (const std::string& name : c.read_only) {
    fsys::permissions(Backup() / name, fsys::perms::owner_read);
  }

  EXPECT_EQ(RunCleanup(), c.failure);

  std::map<std::string, std::string> expected;
  for (const std::string& entry : c.after) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      expected[entry] = entry;
    } else {
      expected[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
  }
  EXPECT_EQ(Left(), expected);
  EXPECT_EQ(ScreenRow(3), c.failure == 0 ? kMessage + "Done!" : kMessage);
  EXPECT_EQ(LogText(),
            "> 07-Mar 03:00:00 VLKR Velkorin v 1.11 - Deleteing backup files "
            "from last month\r\n");
  EXPECT_EQ(run_.CurrentItem,
            c.failure == 0 ? Two(c.date.month) + "-?\?-RA.BAK" : "*.BAK");
  EXPECT_EQ(fs_.CurrentDrive(), 'D');
  EXPECT_EQ(fs_.CurrentDirectory('D'), "\\BACKUP");
}

INSTANTIATE_TEST_SUITE_P(
    Months, CleanupCaseTest,
    ::testing::Values(
        CleanupCase{"FirstOfMarch",
                    {2027, 3, 1, 3, 0, 0, 0},
                    AllOfFebruaryAnd({"03-01-RA.BAK"}),
                    {},
                    {"03-01-RA.BAK"}},
        CleanupCase{"NoArchiveOfThisMonth",
                    {2027, 3, 7, 3, 0, 0, 0},
                    {"02-27-RA.BAK", "02-28-RA.BAK", "NOTES.TXT"},
                    {},
                    {"NOTES.TXT"}},
        CleanupCase{"SecondCleanupOfTheMonth",
                    {2027, 3, 7, 3, 0, 0, 0},
                    {"03-01-RA.BAK", "03-02-RA.BAK", "03-07-RA.BAK"},
                    {},
                    {"03-01-RA.BAK", "03-02-RA.BAK", "03-07-RA.BAK"}},
        // The names carry no year.
        CleanupCase{"SameMonthOfAnEarlierYear",
                    {2027, 3, 7, 3, 0, 0, 0},
                    {"03-28-RA.BAK", "04-01-RA.BAK"},
                    {},
                    {"03-28-RA.BAK"}},
        CleanupCase{"NewYear",
                    {2028, 1, 2, 3, 0, 0, 0},
                    {"12-31-RA.BAK", "01-01-RA.BAK", "01-02-RA.BAK"},
                    {},
                    {"01-01-RA.BAK", "01-02-RA.BAK"}},
        CleanupCase{"OtherBakFiles",
                    {2027, 3, 7, 3, 0, 0, 0},
                    {"USERS.BAK", "X.BAK", "03-07-RA.BAK", "03-07-RA.ZIP",
                     "last month archive.bak"},
                    {},
                    {"03-07-RA.BAK", "03-07-RA.ZIP", "last month archive.bak"}},
        // A holding name already taken leaves the archive under its own
        // name; it is spared all the same.
        CleanupCase{
            "HoldingNameTaken",
            {2027, 3, 7, 3, 0, 0, 0},
            {"TMP05.DAT", "03-05-RA.BAK", "03-06-RA.BAK", "02-05-RA.BAK"},
            {},
            {"TMP05.DAT", "03-05-RA.BAK", "03-06-RA.BAK"}},
        // What an interrupted clean-up left under a holding name gets the
        // name of an archive of this month back.
        CleanupCase{"HoldingNameLeftOver",
                    {2027, 3, 7, 3, 0, 0, 0},
                    {"TMP09.DAT", "02-09-RA.BAK"},
                    {},
                    {"03-09-RA.BAK=TMP09.DAT"}},
        // The error comes after this month's archives have their names
        // back; the other files of last month are gone.
        CleanupCase{
            "ReadOnlyArchiveOfLastMonth",
            {2027, 3, 7, 3, 0, 0, 0},
            {"02-10-RA.BAK", "02-11-RA.BAK", "02-12-RA.BAK", "03-01-RA.BAK"},
            {"02-11-RA.BAK"},
            {"02-11-RA.BAK", "03-01-RA.BAK"},
            ErrPathFileAccess}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CleanupTest, DirectoriesNamedLikeArchivesStay) {
  fsys::create_directories(Backup() / "02-01-RA.BAK");
  Place({"02-02-RA.BAK"});
  EXPECT_EQ(RunCleanup(), 0);
  EXPECT_TRUE(fsys::is_directory(Backup() / "02-01-RA.BAK"));
  EXPECT_FALSE(fsys::exists(Backup() / "02-02-RA.BAK"));
}

TEST_F(CleanupTest, BackupPathInAnyFormReachesTheSameDirectory) {
  for (const char* path :
       {"D:\\BACKUP", "D:\\BACKUP\\", "d:\\backup", "D:/BACKUP", "D:BACKUP"}) {
    SCOPED_TRACE(path);
    fs_.ChangeDrive('C');
    fs_.ChangeDirectory("D:\\");
    run_.Configuration.BackupPath = path;
    Place({"02-01-RA.BAK", "03-01-RA.BAK"});
    EXPECT_EQ(RunCleanup(), 0);
    EXPECT_EQ(
        Left(),
        (std::map<std::string, std::string>{{"03-01-RA.BAK", "03-01-RA.BAK"}}));
    EXPECT_EQ(fs_.CurrentDrive(), 'D');
  }
}

TEST_F(CleanupTest, BackupPathThatIsNoDirectoryTouchesNothing) {
  Place({"02-01-RA.BAK", "03-01-RA.BAK"});
  std::ofstream(base_ + "/c/02-02-RA.BAK") << "in the start directory";
  for (const char* path : {"D:\\NOWHERE", "D:\\BACKUP\\02-01-RA.BAK",
                           "C:\\VELKORIN.LOG", "Q:\\BACKUP", ""}) {
    SCOPED_TRACE(path);
    run_.Configuration.BackupPath = path;
    const int failure = RunCleanup();
    EXPECT_TRUE(failure == ErrPathNotFound || failure == ErrPathFileAccess)
        << failure;
    EXPECT_EQ(Left().size(), 2u);
    EXPECT_TRUE(fsys::exists(base_ + "/c/02-02-RA.BAK"));
    EXPECT_EQ(fs_.CurrentDrive(), 'C');
  }
  EXPECT_EQ(ScreenRow(3).substr(0, kMessage.size()), kMessage);
  EXPECT_EQ(ScreenRow(3).find("Done!"), std::string::npos);
}

// An archive held from before, whose own name was taken when the run
// before this one would give it back, is neither given this month's name
// nor deleted; this month's archives and other files under holding names
// get their month's names back one by one.
TEST_F(CleanupTest, AnArchiveHeldFromBeforeKeepsItsHeldName) {
  const std::string held_zip("PK\x03\x04 an archive of 2 February");
  Place({"02-02-RA.BAK", "02-03-RA.BAK", "03-06-RA.BAK", "TMP09.DAT"});
  std::ofstream(Backup() / "TMP02.DAT", std::ios::binary) << held_zip;
  EXPECT_EQ(RunCleanup(), 0);
  EXPECT_EQ(Left(), (std::map<std::string, std::string>{
                        {"TMP02.DAT", held_zip},
                        {"03-06-RA.BAK", "03-06-RA.BAK"},
                        {"03-09-RA.BAK", "TMP09.DAT"}}));
  for (const std::string& line : runner_.lines) {
    EXPECT_EQ(line.find("TMP02.DAT"), std::string::npos) << line;
  }
  EXPECT_EQ(ScreenRow(3), kMessage + "Done!");
}

// The two renames, as the interpreter gets them, around the delete: the
// first while last month's archive is still there, the second after it.
TEST_F(CleanupTest, TheTwoRenamesGoAroundTheDelete) {
  Place({"02-28-RA.BAK", "03-01-RA.BAK"});
  EXPECT_EQ(RunCleanup(), 0);
  EXPECT_EQ(runner_.lines,
            (std::vector<std::string>{
                "REN 03-?\?-RA.BAK TMP??.DAT > NUL | 02-28-RA.BAK 03-01-RA.BAK",
                "REN TMP??.DAT 03-?\?-RA.BAK > NUL |"}));
  EXPECT_EQ(
      Left(),
      (std::map<std::string, std::string>{{"03-01-RA.BAK", "03-01-RA.BAK"}}));
}

}  // namespace
}  // namespace velkorin
