// The monthly clean-up, end to end: the built program started with
// something on its command line, on a sample board with archives in its
// backup directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/board_fixture.h"

namespace velkorin::e2e {
namespace {

namespace fsys = std::filesystem;

const std::string kMessage = std::string(kBulletUtf8) +
                             " Deleting all files that are from last month...";
const char* kBegins = "> VLKR Velkorin v 1.11 - Velkorin Begins";
const char* kCleanup =
    "> VLKR Velkorin v 1.11 - Deleteing backup files from last month";
const char* kEnd = "> VLKR Velkorin v 1.11 - Normal Program Termination";
const char* kLongBackups = "../scratch/Backups of the board, kept by night";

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

struct CleanupRunCase {
  const char* name;
  const char* start;                   // the fake clock at start
  std::vector<std::string> arguments;  // the command line
  const char* backup_path;             // BackupPath
  const char* host;                    // its host directory, from the board
  std::vector<std::string> before;     // files there
  std::vector<std::string> read_only;
  // Left: "NAME" holding its own name, "NAME=ORIGIN" the name it was made as.
  std::vector<std::string> after;
  const char* row1;  // "" for the title bar
};

void PrintTo(const CleanupRunCase& c, std::ostream* out) { *out << c.name; }

class CleanupRunTest : public ::testing::TestWithParam<CleanupRunCase> {};

TEST_P(CleanupRunTest, KeepsThisMonthsArchivesOnly) {
  const CleanupRunCase& c = GetParam();
  Board board;
  const std::string host = c.host;
  fsys::create_directories(board.Path(host));
  for (const std::string& name : c.before) {
    board.Write(host + "/" + name, name);
  }
  for (const std::string& name : c.read_only) {
    fsys::permissions(board.Path(host + "/" + name), fsys::perms::owner_read);
  }
  Configuration config = board.Config();
  config.BackupPath = c.backup_path;
  board.WriteConfig(config);

  RunOptions options;
  options.arguments = c.arguments;
  options.faketime = {c.start};
  options.environment = {{"VELKORIN_DRIVES", "C=" + board.root() + ";D=" +
                                                 board.Path(kLongBackups)}};
  fsys::create_directories(board.Path(kLongBackups));
  RunResult run = board.Run("velkorin", options);

  // A failed clean-up ends with the number row 1 shows.
  const std::string row1 = c.row1;
  EXPECT_EQ(run.exit_code,
            row1.empty() ? 0 : std::stoi(row1.substr(row1.find('#') + 1)));
  std::map<std::string, std::string> expected, left;
  for (const std::string& entry : c.after) {
    const std::size_t equals = entry.find('=');
    expected[entry.substr(0, equals)] =
        equals == std::string::npos ? entry : entry.substr(equals + 1);
  }
  for (const auto& entry : fsys::directory_iterator(board.Path(host))) {
    const std::string name = entry.path().filename().string();
    left[name] = board.Read(host + "/" + name);
  }
  EXPECT_EQ(left, expected);

  const std::string day_month =
      std::string(c.start).substr(8, 2) + "-Mar";  // every case is in March
  std::vector<std::string> events;
  for (const std::string& line : board.LogLines()) {
    EXPECT_EQ(line.substr(2, 6), day_month) << line;
    events.push_back(line.substr(0, 1) + line.substr(17));
  }
  if (row1.empty()) {
    EXPECT_EQ(run.Row(1), " Velkorin v 1.11") << run.standard_output;
    EXPECT_EQ(run.Row(3), kMessage + "Done!");
    EXPECT_EQ(events, (std::vector<std::string>{kBegins, kCleanup, kEnd}));
  } else {
    EXPECT_EQ(run.Row(1).substr(0, row1.size()), row1) << run.standard_output;
    EXPECT_EQ(run.Row(3), kMessage);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1], kCleanup);
    // The error line carries the number row 1 shows.
    EXPECT_EQ(events[2],
              "! VLKR Velkorin v 1.11 - Abnormal Program Termination, Error "
              "Code:  " +
                  std::to_string(run.exit_code) + " ");
  }
  EXPECT_EQ(run.Row(4), "");
  EXPECT_EQ(run.Row(15), "Thank you for using Velkorin v 1.11!");
  // Nothing of the board besides the backup directory is touched.
  EXPECT_TRUE(board.Exists("RA/CONFIG.RA"));
  EXPECT_TRUE(board.Exists("RA/USERS.BBS"));
}

const char* kFirstOfMarch = "2027-03-01 03:00:00";
const char* kSeventh = "2027-03-07 03:00:00";
const char* kUnexpected75 =
    "Unexpected Error! Error # 75                Please Report to";
const char* kUnexpected76 =
    "Unexpected Error! Error # 76                Please Report to";

INSTANTIATE_TEST_SUITE_P(
    Runs, CleanupRunTest,
    ::testing::Values(
        CleanupRunCase{"FirstOfMarch",
                       kFirstOfMarch,
                       {"CLEAN"},
                       "C:\\BACKUP",
                       "BACKUP",
                       AllOfFebruaryAnd({"03-01-RA.BAK"}),
                       {},
                       {"03-01-RA.BAK"},
                       ""},
        CleanupRunCase{
            "NoArchiveOfThisMonth",
            kSeventh,
            {"x"},
            "C:\\BACKUP",
            "BACKUP",
            {"02-27-RA.BAK", "02-28-RA.BAK", "USERS.BAK", "NOTES.TXT"},
            {},
            {"NOTES.TXT"},
            ""},
        CleanupRunCase{"SecondCleanupOfTheMonth",
                       kSeventh,
                       {"/MONTHLY"},
                       "C:\\BACKUP",
                       "BACKUP",
                       {"03-01-RA.BAK", "03-02-RA.BAK", "03-07-RA.BAK"},
                       {},
                       {"03-01-RA.BAK", "03-02-RA.BAK", "03-07-RA.BAK"},
                       ""},
        // The 28th of March of last year: the names carry no year.
        CleanupRunCase{"SameMonthOfAnEarlierYear",
                       kSeventh,
                       {"clean"},
                       "C:\\BACKUP",
                       "BACKUP",
                       {"03-28-RA.BAK", "03-07-RA.BAK", "02-28-RA.BAK"},
                       {},
                       {"03-28-RA.BAK", "03-07-RA.BAK"},
                       ""},
        CleanupRunCase{"OtherDrive",
                       kSeventh,
                       {"CLEAN"},
                       "D:\\ARCHIVES",
                       "../scratch/Backups of the board, kept by night/"
                       "ARCHIVES",
                       {"02-01-RA.BAK", "03-01-RA.BAK"},
                       {},
                       {"03-01-RA.BAK"},
                       ""},
        CleanupRunCase{"LongHostDirectoryAsDrive",
                       kSeventh,
                       {"CLEAN"},
                       "D:\\",
                       kLongBackups,
                       {"02-01-RA.BAK", "03-01-RA.BAK"},
                       {},
                       {"03-01-RA.BAK"},
                       ""},
        CleanupRunCase{"AnyCommandLine",
                       kSeventh,
                       {"now", "and", "then"},
                       "C:\\BACKUP",
                       "BACKUP",
                       {"02-01-RA.BAK", "03-01-RA.BAK"},
                       {},
                       {"03-01-RA.BAK"},
                       ""},
        CleanupRunCase{"BlanksBeforeACharacter",
                       kSeventh,
                       {"   ", "?"},
                       "C:\\BACKUP",
                       "BACKUP",
                       {"02-01-RA.BAK", "03-01-RA.BAK"},
                       {},
                       {"03-01-RA.BAK"},
                       ""},
        // A holding name already taken costs no archive of this month.
        CleanupRunCase{
            "HoldingNameTaken",
            kSeventh,
            {"CLEAN"},
            "C:\\BACKUP",
            "BACKUP",
            {"TMP07.DAT", "03-07-RA.BAK", "03-06-RA.BAK", "02-07-RA.BAK"},
            {},
            {"TMP07.DAT", "03-07-RA.BAK", "03-06-RA.BAK"},
            ""},
        // A leftover of an interrupted clean-up gets its archive name back.
        CleanupRunCase{"HoldingNameLeftOver",
                       kSeventh,
                       {"CLEAN"},
                       "C:\\BACKUP",
                       "BACKUP",
                       {"TMP04.DAT", "02-04-RA.BAK"},
                       {},
                       {"03-04-RA.BAK=TMP04.DAT"},
                       ""},
        // The error comes only once this month's archives have their names.
        CleanupRunCase{"ReadOnlyArchiveOfLastMonth",
                       kFirstOfMarch,
                       {"CLEAN"},
                       "C:\\BACKUP",
                       "BACKUP",
                       {"02-10-RA.BAK", "02-11-RA.BAK", "03-01-RA.BAK"},
                       {"02-10-RA.BAK"},
                       {"02-10-RA.BAK", "03-01-RA.BAK"},
                       kUnexpected75},
        CleanupRunCase{"BackupPathMissing",
                       kSeventh,
                       {"CLEAN"},
                       "C:\\NOWHERE",
                       "BACKUP",
                       {"02-01-RA.BAK", "03-01-RA.BAK"},
                       {},
                       {"02-01-RA.BAK", "03-01-RA.BAK"},
                       kUnexpected76},
        CleanupRunCase{"BackupPathIsAFile",
                       kSeventh,
                       {"CLEAN"},
                       "C:\\BACKUP\\02-01-RA.BAK",
                       "BACKUP",
                       {"02-01-RA.BAK", "03-01-RA.BAK"},
                       {},
                       {"02-01-RA.BAK", "03-01-RA.BAK"},
                       kUnexpected76}),
    [](const auto& info) { return std::string(info.param.name); });

// A relative VELKORIN_SCREEN names a file in the start directory, though the
// clean-up works in the backup directory.
TEST(CleanupScreenTest, ARelativeScreenFileLandsWhereTheRunStarted) {
  Board board;
  RunOptions options;
  options.arguments = {"CLEAN"};
  options.environment = {{"VELKORIN_SCREEN", "SCREEN.BIN"}};
  EXPECT_EQ(board.Run("velkorin", options).exit_code, 0);
  EXPECT_EQ(board.Read("SCREEN.BIN").size(), 4000u);
  EXPECT_FALSE(board.Exists("BACKUP/SCREEN.BIN"));
}

// A run on the fake clock at `start` that sees the files' times as they
// are: libfaketime would move them with the clock, and a held archive's
// time tells its month.
RunOptions At(const char* start, std::vector<std::string> arguments = {}) {
  RunOptions options;
  options.faketime = {start};
  options.arguments = std::move(arguments);
  options.environment = {{"NO_FAKE_STAT", "1"}};
  return options;
}

// Gives a file the modification time ("yyyy-mm-dd hh:mm:ss", local time)
// that a run of that night would have left it with.
void SetModified(const std::string& path, const char* local_time) {
  std::tm local{};
  local.tm_isdst = -1;
  ASSERT_NE(strptime(local_time, "%Y-%m-%d %H:%M:%S", &local), nullptr);
  const std::time_t when = std::mktime(&local);
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::set<std::string> Names(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fsys::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// What the archive holds, as unzip or arj lists it; empty when it does not
// test whole with the board's password.
std::string Listing(const std::string& archive, bool arj) {
  const std::string quoted = ShellQuote(archive);
  const std::string password = kSamplePassword;
  const ShellResult test =
      Shell(arj ? "arj t -g" + password + " " + quoted + " 2>&1"
                : "unzip -tqq -P " + password + " " + quoted + " 2>&1");
  if (test.exit_code != 0) return {};
  return Shell(arj ? "arj l " + quoted : "unzip -Z1 " + quoted).output;
}

const char* const kHeldNotice =
    "velkorin: C:\\BACKUP\\TMP05.DAT holds the archive 12-05-RA.BAK, which a "
    "clean-up cut short left; that name is taken, so it stays TMP05.DAT\n";

// A clean-up killed at its delete holds December's archives as TMPdd.DAT.
// January's run of the same day makes an archive of its own, and the held
// one is 12-05-RA.BAK again, as it was.
TEST(CleanupKilledTest, TheNextMonthsRunOfTheSameDayKeepsBothArchives) {
  for (const char* format : {"ZIP", "ARJ"}) {
    SCOPED_TRACE(format);
    const bool arj = std::string(format) == "ARJ";
    Board board({"--format", format});
    // A file only December's archive holds.
    board.Write("RA/FILES/IDX/FDB004.IDX", "an area gone by January");
    ASSERT_EQ(board.Run("velkorin", At("2026-12-05 02:00:01")).exit_code, 0);
    SetModified(board.Path("BACKUP/12-05-RA.BAK"), "2026-12-05 02:00:09");
    const std::string december = board.Read("BACKUP/12-05-RA.BAK");
    ASSERT_NE(Listing(board.Path("BACKUP/12-05-RA.BAK"), arj).find("FDB004"),
              std::string::npos);
    board.Write("BACKUP/11-30-RA.BAK", "November's");

    RunOptions killed = At("2026-12-07 03:00:00", {"CLEAN"});
    killed.preload = VELKORIN_KILL_AT_UNLINK;
    killed.environment.push_back({"VELKORIN_KILL_AT_UNLINK", ".BAK"});
    ASSERT_EQ(board.Run("velkorin", killed).exit_code, 128 + SIGKILL);
    ASSERT_EQ(Names(board.Path("BACKUP")),
              (std::set<std::string>{"11-30-RA.BAK", "TMP05.DAT"}));

    board.Remove("RA/FILES/IDX/FDB004.IDX");
    RunResult january = board.Run("velkorin", At("2027-01-05 02:00:01"));
    EXPECT_EQ(january.exit_code, 0) << january.standard_error;
    EXPECT_EQ(january.standard_error.find("TMP05.DAT"), std::string::npos)
        << january.standard_error;
    EXPECT_EQ(Names(board.Path("BACKUP")),
              (std::set<std::string>{"11-30-RA.BAK", "12-05-RA.BAK",
                                     "01-05-RA.BAK"}));
    EXPECT_TRUE(board.Read("BACKUP/12-05-RA.BAK") == december)
        << "12-05-RA.BAK is not December's archive as it was";
    const std::string listing = Listing(board.Path("BACKUP/01-05-RA.BAK"), arj);
    EXPECT_NE(listing.find("CONFIG.RA"), std::string::npos) << listing;
    EXPECT_NE(listing.find("FDB003.IDX"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("FDB004"), std::string::npos) << listing;
  }
}

// A held archive whose name is taken keeps its held name, says so, and is
// taken for no archive of January, by a run or by a clean-up; once its
// name is free it gets it back.
TEST(CleanupKilledTest, AHeldArchiveWhoseNameIsTakenStaysHeld) {
  for (const bool cleanup : {false, true}) {
    SCOPED_TRACE(cleanup ? "clean-up" : "run");
    Board board;
    ASSERT_EQ(board.Run("velkorin", At("2026-12-05 02:00:01")).exit_code, 0);
    fsys::rename(board.Path("BACKUP/12-05-RA.BAK"),
                 board.Path("BACKUP/TMP05.DAT"));
    SetModified(board.Path("BACKUP/TMP05.DAT"), "2026-12-05 02:00:09");
    const std::string held = board.Read("BACKUP/TMP05.DAT");
    board.Write("BACKUP/12-05-RA.BAK", "put back from elsewhere");

    RunResult january = board.Run(
        "velkorin",
        At("2027-01-05 02:00:01", cleanup ? std::vector<std::string>{"CLEAN"}
                                          : std::vector<std::string>{}));
    EXPECT_EQ(january.exit_code, 0);
    EXPECT_NE(january.standard_error.find(kHeldNotice), std::string::npos)
        << january.standard_error;
    EXPECT_TRUE(board.Read("BACKUP/TMP05.DAT") == held)
        << "TMP05.DAT is not the held archive as it was";
    if (cleanup) {
      // December's other archive is last month's.
      EXPECT_EQ(Names(board.Path("BACKUP")),
                std::set<std::string>{"TMP05.DAT"});
    } else {
      EXPECT_EQ(board.Read("BACKUP/12-05-RA.BAK"), "put back from elsewhere");
      EXPECT_EQ(
          Names(board.Path("BACKUP")),
          (std::set<std::string>{"TMP05.DAT", "12-05-RA.BAK", "01-05-RA.BAK"}));
      board.Remove("BACKUP/12-05-RA.BAK");
    }

    RunResult next = board.Run("velkorin", At("2027-01-06 02:00:01"));
    EXPECT_EQ(next.standard_error.find("TMP05.DAT"), std::string::npos)
        << next.standard_error;
    EXPECT_TRUE(board.Read("BACKUP/12-05-RA.BAK") == held)
        << "12-05-RA.BAK is not the held archive as it was";
    EXPECT_FALSE(board.Exists("BACKUP/TMP05.DAT"));
  }
}

}  // namespace
}  // namespace velkorin::e2e
