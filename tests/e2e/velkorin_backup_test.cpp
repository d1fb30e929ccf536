// The nightly backup end to end: the built program on a sample board under
// faketime, its final screen, its log and the archive read back by unzip and
// arj.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/archivers/zip/zip_format.h"
#include "platform/archivers/zip/zip_parse.h"
#include "tests/e2e/board_fixture.h"

namespace velkorin::e2e {
namespace {

namespace fsys = std::filesystem;

const std::string kBullet = kBulletUtf8;

// Each log line as its mark and its text, the day checked, the time left
// out (but checked for its form).
std::vector<std::string> Events(const std::vector<std::string>& lines,
                                const std::string& day = " 07-Mar ") {
  std::vector<std::string> events;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.substr(1, 8), day) << line;
    EXPECT_TRUE(line.size() > 17 && line[11] == ':' && line[14] == ':') << line;
    events.push_back(line.substr(0, 1) + line.substr(17));
  }
  return events;
}

// Options for a run that starts at a time given to faketime.
RunOptions At(std::string first, std::string second = {}) {
  RunOptions options;
  options.faketime = {std::move(first)};
  if (!second.empty()) options.faketime.push_back(std::move(second));
  return options;
}

std::vector<std::string> Joined(
    std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

const std::vector<std::string> kBegins = {
    "> VLKR Velkorin v 1.11 - Velkorin Begins"};
const std::vector<std::string> kAllStages = {
    "> VLKR Velkorin v 1.11 - System Backed Up",
    "> VLKR Velkorin v 1.11 - UserBase Backed Up",
    "> VLKR Velkorin v 1.11 - Message Base Backed Up",
    "> VLKR Velkorin v 1.11 - File Database Backed Up"};
const std::vector<std::string> kEnds = {
    "> VLKR Velkorin v 1.11 - Normal Program Termination"};

// Where every file of the sample board goes into the archive.
const std::map<std::string, std::string> kSystemFiles = {
    {"CONFIG.RA", "RA/CONFIG.RA"},   {"FILES.RA", "RA/FILES.RA"},
    {"FGROUPS.RA", "RA/FGROUPS.RA"}, {"MESSAGES.RA", "RA/MESSAGES.RA"},
    {"MGROUPS.RA", "RA/MGROUPS.RA"}, {"PROTOCOL.RA", "RA/PROTOCOL.RA"},
    {"MODEM.RA", "RA/MODEM.RA"},     {"LANGUAGE.RA", "RA/LANGUAGE.RA"},
    {"LIMITS.RA", "RA/LIMITS.RA"},   {"EVENTS.RA", "RA/EVENTS.RA"}};
const std::map<std::string, std::string> kOtherFiles = {
    {"USERSIDX.BBS", "RA/USERSIDX.BBS"},
    {"USERS.BBS", "RA/USERS.BBS"},
    {"USERSXI.BBS", "RA/USERSXI.BBS"},
    {"MSGIDX.BBS", "RA/MSGS/MSGIDX.BBS"},
    {"MSGINFO.BBS", "RA/MSGS/MSGINFO.BBS"},
    {"MSGTOIDX.BBS", "RA/MSGS/MSGTOIDX.BBS"},
    {"NETMAIL.BBS", "RA/MSGS/NETMAIL.BBS"},
    {"MSGTXT.BBS", "RA/MSGS/MSGTXT.BBS"},
    {"MSGHDR.BBS", "RA/MSGS/MSGHDR.BBS"},
    {"LASTREAD.BBS", "RA/MSGS/LASTREAD.BBS"},
    {"FDB001.IDX", "RA/FILES/IDX/FDB001.IDX"},
    {"FDB002.IDX", "RA/FILES/IDX/FDB002.IDX"},
    {"FDB003.IDX", "RA/FILES/IDX/FDB003.IDX"},
    {"FDB001.HDR", "RA/FILES/HDR/FDB001.HDR"},
    {"FDB002.HDR", "RA/FILES/HDR/FDB002.HDR"},
    {"FDB003.HDR", "RA/FILES/HDR/FDB003.HDR"},
    {"FDB001.TXT", "RA/FILES/TXT/FDB001.TXT"},
    {"FDB002.TXT", "RA/FILES/TXT/FDB002.TXT"},
    {"FDB003.TXT", "RA/FILES/TXT/FDB003.TXT"}};

std::map<std::string, std::string> Merged(
    const std::map<std::string, std::string>& a,
    const std::map<std::string, std::string>& b) {
  std::map<std::string, std::string> all = a;
  all.insert(b.begin(), b.end());
  return all;
}

// The archive's entries with their contents, unpacked with the password.
std::map<std::string, std::string> Unpacked(Board& board,
                                            const std::string& archive,
                                            bool arj = false) {
  const std::string out = board.scratch() + "/unpacked";
  fsys::remove_all(out);
  fsys::create_directories(out);
  std::string command = arj ? "cd " + ShellQuote(out) + " && arj e -y -g" +
                                  std::string(kSamplePassword) + " " +
                                  ShellQuote(board.Path(archive)) +
                                  " >/dev/null 2>&1"
                            : "unzip -qq -P " + std::string(kSamplePassword) +
                                  " " + ShellQuote(board.Path(archive)) +
                                  " -d " + ShellQuote(out) + " 2>&1";
  ShellResult result = Shell(command);
  EXPECT_EQ(result.exit_code, 0) << command << "\n" << result.output;
  std::map<std::string, std::string> entries;
  for (const auto& entry : fsys::directory_iterator(out)) {
    std::ifstream in(entry.path(), std::ios::binary);
    entries[entry.path().filename().string()] = {
        std::istreambuf_iterator<char>(in), {}};
  }
  return entries;
}

void ExpectArchiveHolds(Board& board, const std::string& archive,
                        const std::map<std::string, std::string>& files,
                        bool arj = false) {
  std::map<std::string, std::string> entries = Unpacked(board, archive, arj);
  std::set<std::string> names, expected;
  for (const auto& [name, bytes] : entries) names.insert(name);
  for (const auto& [name, source] : files) expected.insert(name);
  EXPECT_EQ(names, expected);
  for (const auto& [name, source] : files) {
    EXPECT_EQ(entries[name], board.Read(source)) << name;
  }
}

TEST(VelkorinBackupTest, AFullRunArchivesEveryFileAndLeavesItsSummary) {
  Board board;
  RunResult run = board.Run("velkorin");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.standard_error, "");
  const std::vector<std::string> rows = {
      " Velkorin v 1.11",
      kBullet + " Loading Configuration File... Done!",
      kBullet + " Virus scanning turned OFF by Request",
      "",
      kBullet + " Backing up system completed!",
      kBullet + " Backing Up User Database Files completed!",
      kBullet + " Backing Up Message Database Files -> completed!",
      kBullet + " Backing Up FileData Base Completed!",
      "",
      "",
      "",
      "",
      "",
      "",
      "Thank you for using Velkorin v 1.11!",
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(run.Row(static_cast<int>(i) + 1), rows[i]) << "row " << i + 1;
  }
  for (int row = 16; row <= 25; ++row) EXPECT_EQ(run.Row(row), "") << row;

  ASSERT_EQ(run.screen.size(), 4000u);
  EXPECT_EQ(run.Character(2, 1), 254);
  int title_cells = 0;
  for (int column = 1; column <= 80; ++column) {
    title_cells += run.Attribute(1, column) == 0x1F;
  }
  EXPECT_EQ(title_cells, 80);
  EXPECT_EQ(run.Attribute(2, 33), 0x0F);  // "Done!"
  EXPECT_EQ(run.Attribute(5, 20), 0x0F);  // " completed!  "
  EXPECT_EQ(run.Attribute(5, 35), 0x0C);  // the last entry's clearing
  EXPECT_EQ(run.Attribute(8, 28), 0x0F);
  EXPECT_EQ(run.Attribute(15, 1), 0x0F);

  EXPECT_EQ(Events(board.LogLines()), Joined({kBegins, kAllStages, kEnds}));
  ExpectArchiveHolds(board, "BACKUP/03-07-RA.BAK",
                     Merged(kSystemFiles, kOtherFiles));
  // The password protects every entry.
  ShellResult wrong =
      Shell("unzip -qq -t -P wrong " +
            ShellQuote(board.Path("BACKUP/03-07-RA.BAK")) + " 2>&1");
  EXPECT_NE(wrong.exit_code, 0);
}

TEST(VelkorinBackupTest, WithTheOptionalStagesOffOnlyTheSystemIsArchived) {
  Board board;
  Configuration config = board.Config();
  config.UserBasePath = config.MessageBasePath = config.FileBasePath = "OFF";
  board.WriteConfig(config);
  RunResult run = board.Run("velkorin");
  EXPECT_EQ(run.Row(3), kBullet + " Virus scanning turned OFF by Request");
  EXPECT_EQ(run.Row(5), kBullet + " Backing up system completed!");
  EXPECT_EQ(run.Row(6),
            kBullet + " Skipping User Database Backup by Request...");
  EXPECT_EQ(run.Row(7),
            kBullet + " Skipping Message Database Backup by Request...");
  EXPECT_EQ(run.Row(8),
            kBullet + " Skipping File Database Backup by Request...");
  EXPECT_EQ(run.Row(15), "Thank you for using Velkorin v 1.11!");
  EXPECT_EQ(Events(board.LogLines()),
            Joined({kBegins, {kAllStages[0]}, kEnds}));
  ExpectArchiveHolds(board, "BACKUP/03-07-RA.BAK", kSystemFiles);
}

// "off" is a directory like any other; here, like the file database's, one
// that does not exist. A stage that found none of its files says so and
// claims no backup; row 1 ends the run counting what was missing.
TEST(VelkorinBackupTest, OffInLowerCaseIsAPathLikeAnyOther) {
  Board board;
  Configuration config = board.Config();
  config.UserBasePath = "off";
  config.FileBasePath = "C:\\NOFILES";
  board.WriteConfig(config);
  RunResult run = board.Run("velkorin");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.Row(1), "WARNING:  6 file(s) missing - see the log");
  EXPECT_EQ(run.Attribute(1, 1), 0x1F);  // the title bar's colours
  EXPECT_EQ(run.Row(6),
            kBullet + " Backing Up User Database Files none found, skipped!");
  EXPECT_EQ(run.Row(8),
            kBullet + " Backing Up FileData Base None found, skipped!");
  EXPECT_EQ(Events(board.LogLines()),
            Joined({kBegins,
                    {kAllStages[0],
                     "! VLKR Velkorin v 1.11 - File Missing: USERSIDX.BBS",
                     "! VLKR Velkorin v 1.11 - File Missing: USERS.BBS",
                     "! VLKR Velkorin v 1.11 - File Missing: USERSXI.BBS",
                     kAllStages[2],
                     "! VLKR Velkorin v 1.11 - File Missing: IDX\\*.IDX",
                     "! VLKR Velkorin v 1.11 - File Missing: HDR\\*.HDR",
                     "! VLKR Velkorin v 1.11 - File Missing: TXT\\*.TXT"},
                    kEnds}));
  std::map<std::string, std::string> files = kSystemFiles;
  for (const auto& [name, source] : kOtherFiles) {
    if (source.starts_with("RA/MSGS/")) files[name] = source;
  }
  ExpectArchiveHolds(board, "BACKUP/03-07-RA.BAK", files);
}

TEST(VelkorinBackupTest, TheFormatIsReadWithoutRegardToCase) {
  for (const char* format : {"zip", "Zip"}) {
    Board board;
    Configuration config = board.Config();
    config.ArchiveFormat = format;
    board.WriteConfig(config);
    RunResult run = board.Run("velkorin");
    EXPECT_EQ(run.exit_code, 0) << format;
    EXPECT_EQ(Events(board.LogLines()), Joined({kBegins, kAllStages, kEnds}))
        << format;
    ExpectArchiveHolds(board, "BACKUP/03-07-RA.BAK",
                       Merged(kSystemFiles, kOtherFiles));
  }
}

// A format that names no archiver would archive nothing: the run stops with
// 5 before the virus check, and no stage says it backed anything up.
TEST(VelkorinBackupTest, AnUnknownFormatStopsTheRunBeforeTheScan) {
  for (const char* format : {"ZIP ", "OFF", "", "LZH"}) {
    Board board;
    Configuration config = board.Config();
    config.ArchiveFormat = format;
    config.ScannerCommand = "true";
    board.WriteConfig(config);
    RunResult run = board.Run("velkorin");
    EXPECT_EQ(run.exit_code, 5) << format;
    EXPECT_EQ(run.Row(1),
              "Unexpected Error! Error # 5                "
              "Please Report to")
        << format;
    for (int row = 3; row <= 8; ++row) EXPECT_EQ(run.Row(row), "") << row;
    EXPECT_EQ(Events(board.LogLines()),
              Joined({kBegins,
                      {"! VLKR Velkorin v 1.11 - Abnormal Program "
                       "Termination, Error Code:  5 "},
                      kEnds}))
        << format;
    EXPECT_EQ(
        run.standard_error,
        "velkorin: error 5: Illegal function call: the archive format \"" +
            std::string(format) +
            "\" in VELKORIN.CFG is neither ZIP nor ARJ\n");
    EXPECT_TRUE(fsys::is_empty(board.Path("BACKUP"))) << format;
  }
  // The clean-up archives nothing and never minds the format.
  Board board;
  Configuration config = board.Config();
  config.ArchiveFormat = "OFF";
  board.WriteConfig(config);
  RunOptions clean;
  clean.arguments = {"CLEAN"};
  EXPECT_EQ(board.Run("velkorin", clean).exit_code, 0);
}

TEST(VelkorinBackupTest, ArjArchivesTheSameFiles) {
  Board board({"--format", "ARJ"});
  RunResult run = board.Run("velkorin");
  EXPECT_EQ(run.Row(8), kBullet + " Backing Up FileData Base Completed!");
  EXPECT_EQ(Events(board.LogLines()), Joined({kBegins, kAllStages, kEnds}));
  ExpectArchiveHolds(board, "BACKUP/03-07-RA.BAK",
                     Merged(kSystemFiles, kOtherFiles), /*arj=*/true);
}

// A board kept on Linux: a lower-case user file from 1975. The archive holds
// it as DOS would have: USERS.BBS, dated 1 January 1980.
TEST(VelkorinBackupTest, ArjStoresDosNamesAndDatesDosCanHold) {
  Board board({"--format", "ARJ"});
  const std::string users = board.Read("RA/USERS.BBS");
  board.Remove("RA/USERS.BBS");
  board.Write("RA/users.bbs", users);
  ASSERT_EQ(Shell("touch -m -d '1975-06-01 12:00:00' " +
                  ShellQuote(board.Path("RA/users.bbs")))
                .exit_code,
            0);
  // The fake clock is not to move the files' own dates.
  RunOptions options;
  options.environment = {{"NO_FAKE_STAT", "1"}};
  board.Run("velkorin", options);
  EXPECT_EQ(Events(board.LogLines()), Joined({kBegins, kAllStages, kEnds}));
  const std::string archive = ShellQuote(board.Path("BACKUP/03-07-RA.BAK"));
  const std::string list = Shell("arj l " + archive).output;
  EXPECT_NE(list.find("USERS.BBS"), std::string::npos) << list;
  EXPECT_NE(list.find(" 80-01-01 00:00:00"), std::string::npos) << list;
  EXPECT_EQ(list.find("users.bbs"), std::string::npos) << list;
  const std::string out = board.scratch() + "/restored";
  fsys::create_directories(out);
  ShellResult restore = Shell("cd " + ShellQuote(out) + " && arj e -g" +
                              kSamplePassword + " " + archive + " USERS.BBS");
  EXPECT_EQ(restore.exit_code, 0) << restore.output;
  std::ifstream in(out + "/USERS.BBS", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), users);
}

// users.bbs beside USERS.BBS: one DOS name for two host files. The archive
// holds the one the DOS side sees, and the run names the other.
TEST(VelkorinBackupTest, ATwinLeftOutIsNamedOnStandardError) {
  for (const char* format : {"ZIP", "ARJ"}) {
    SCOPED_TRACE(format);
    Board board({"--format", format});
    board.Write("RA/users.bbs", "a stray copy");
    RunResult run = board.Run("velkorin");
    EXPECT_EQ(Events(board.LogLines()), Joined({kBegins, kAllStages, kEnds}));
    EXPECT_EQ(run.standard_error,
              "Left out of the archive: " + board.Path("RA/users.bbs") +
                  ", whose DOS name USERS.BBS is that of " +
                  board.Path("RA/USERS.BBS") + "\n");
    ExpectArchiveHolds(board, "BACKUP/03-07-RA.BAK",
                       Merged(kSystemFiles, kOtherFiles),
                       std::string(format) == "ARJ");
  }
}

TEST(VelkorinBackupTest, ASecondRunOnTheSameDayAddsToTheSameArchive) {
  Board board;
  board.Run("velkorin", At("2027-03-07 02:00:01"));
  board.Write("RA/USERS.BBS", "a new user joined");
  board.Write("RA/MSGS/NETMAIL.BBS", "netmail came in");
  board.Run("velkorin", At("2027-03-07 14:30:00"));
  EXPECT_EQ(Events(board.LogLines()),
            Joined({kBegins, kAllStages, kEnds, kBegins, kAllStages, kEnds}));
  EXPECT_EQ(board.LogLines()[6].substr(9, 5), "14:30");
  ExpectArchiveHolds(board, "BACKUP/03-07-RA.BAK",
                     Merged(kSystemFiles, kOtherFiles));
  // The next day starts an archive of its own.
  board.Run("velkorin", At("2027-03-08 02:00:01"));
  EXPECT_TRUE(board.Exists("BACKUP/03-08-RA.BAK"));
  EXPECT_EQ(board.LogLines()[12].substr(0, 9), "> 08-Mar ");
}

TEST(VelkorinBackupTest, AMissingEntryIsLoggedAndTheRestArchived) {
  for (const char* format : {"ZIP", "ARJ"}) {
    SCOPED_TRACE(format);
    Board board({"--format", format});
    board.Remove("RA/MODEM.RA");
    board.Remove("RA/MSGS/MSGTXT.BBS");
    board.Remove("RA/FILES/HDR");  // a wildcard's directory gone
    for (const char* name : {"FDB001.TXT", "FDB002.TXT", "FDB003.TXT"}) {
      board.Remove(std::string("RA/FILES/TXT/") + name);  // empty: no failure
    }
    RunResult run = board.Run("velkorin");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.Row(1), "WARNING:  3 file(s) missing - see the log");
    EXPECT_EQ(run.Row(8), kBullet + " Backing Up FileData Base Completed!");
    EXPECT_EQ(Events(board.LogLines()),
              Joined({kBegins,
                      {"! VLKR Velkorin v 1.11 - File Missing: MODEM.RA",
                       kAllStages[0], kAllStages[1],
                       "! VLKR Velkorin v 1.11 - File Missing: MSGTXT.BBS",
                       kAllStages[2],
                       "! VLKR Velkorin v 1.11 - File Missing: HDR\\*.HDR",
                       kAllStages[3]},
                      kEnds}));
    std::map<std::string, std::string> files =
        Merged(kSystemFiles, kOtherFiles);
    for (const char* name :
         {"MODEM.RA", "MSGTXT.BBS", "FDB001.HDR", "FDB002.HDR", "FDB003.HDR",
          "FDB001.TXT", "FDB002.TXT", "FDB003.TXT"}) {
      files.erase(name);
    }
    ExpectArchiveHolds(board, "BACKUP/03-07-RA.BAK", files, format[0] == 'A');
  }
}

TEST(VelkorinBackupTest, BlanksOnTheCommandLineStillBackUp) {
  Board board;
  RunOptions options;
  options.arguments = {"", "  "};
  RunResult run = board.Run("velkorin", options);
  EXPECT_EQ(run.Row(5), kBullet + " Backing up system completed!");
  EXPECT_TRUE(board.Exists("BACKUP/03-07-RA.BAK"));
}

// The clock moves on one second at every reading of it (libfaketime's
// "i1.0"): the date is taken at 23:59:57, the first line written at
// 23:59:58, the archive named at 23:59:59, and every later line falls after
// midnight. How far after depends on how often the archivers read the
// clock, so those times are checked for their day and order only.
TEST(VelkorinBackupTest, ARunAcrossMidnightKeepsItsStartDay) {
  Board board;
  RunResult run = board.Run("velkorin", At("-f", "@2027-03-07 23:59:57 i1.0"));
  EXPECT_EQ(run.Row(1), " Velkorin v 1.11");
  EXPECT_EQ(run.Row(15), "Thank you for using Velkorin v 1.11!");
  std::vector<std::string> lines = board.LogLines();
  EXPECT_EQ(Events(lines), Joined({kBegins, kAllStages, kEnds}));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0],
            "> 07-Mar 23:59:58 VLKR Velkorin v 1.11 - Velkorin Begins");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].substr(0, 12), "> 07-Mar 00:") << lines[i];
    if (i > 1) {
      EXPECT_LT(lines[i - 1].substr(9, 8), lines[i].substr(9, 8));
    }
  }
  ExpectArchiveHolds(board, "BACKUP/03-07-RA.BAK",
                     Merged(kSystemFiles, kOtherFiles));
  EXPECT_FALSE(board.Exists("BACKUP/03-08-RA.BAK"));
}

// The entries' names as the archive holds them, byte for byte.
std::set<std::string> EntryNames(const std::string& archive) {
  using namespace velkorin::archivers;
  const std::span<const std::uint8_t> bytes(
      reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size());
  auto end = ParseEndOfDirectory(
      bytes.last(std::min(bytes.size(), kLongestTail)), bytes.size());
  if (!end.value) return {};
  auto entries = ParseCentralDirectory(
      bytes.subspan(end.value->directory_offset, end.value->directory_size),
      *end.value);
  std::set<std::string> names;
  if (entries.value) {
    for (const ArchivedEntry& entry : *entries.value) names.insert(entry.name);
  }
  return names;
}

// A board file whose name holds a code page 437 letter (a byte of 128 or
// more) is backed up night after night, and by a second run of the day that
// updates the day's archive; once it is gone, a second run of the day still
// updates the archive that holds it, which keeps it, and the next night's
// archive is without it. Every archive is sound for unzip and 7-Zip.
TEST(VelkorinBackupTest, ANameAbove127IsBackedUpNightAfterNight) {
  Board board;
  const std::string name = "M\x9aLL.TXT";
  const std::string file = "RA/FILES/TXT/" + name;
  const std::string text = "Old uploads, taken to the tip\r\n";
  board.Write(file, text);
  struct Night {
    const char* start;
    const char* day;  // as the log writes it
    const char* archive;
    bool file_there;
    bool held;  // the archive holds it
  };
  const Night nights[] = {
      {"2027-03-07 02:00:01", " 07-Mar ", "BACKUP/03-07-RA.BAK", true, true},
      {"2027-03-07 14:30:00", " 07-Mar ", "BACKUP/03-07-RA.BAK", true, true},
      {"2027-03-08 02:00:01", " 08-Mar ", "BACKUP/03-08-RA.BAK", true, true},
      {"2027-03-08 14:30:00", " 08-Mar ", "BACKUP/03-08-RA.BAK", false, true},
      {"2027-03-09 02:00:01", " 09-Mar ", "BACKUP/03-09-RA.BAK", false, false},
  };
  for (const Night& night : nights) {
    SCOPED_TRACE(night.start);
    if (!night.file_there && board.Exists(file)) board.Remove(file);
    const std::size_t lines_before = board.LogLines().size();
    RunResult run = board.Run("velkorin", At(night.start));
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    const std::vector<std::string> lines = board.LogLines();
    EXPECT_EQ(Events({lines.begin() + lines_before, lines.end()}, night.day),
              Joined({kBegins, kAllStages, kEnds}));
    const std::set<std::string> names = EntryNames(board.Read(night.archive));
    EXPECT_EQ(names.contains(name), night.held);
    EXPECT_EQ(names.size(), 29u + (night.held ? 1 : 0));
    const std::string path = ShellQuote(board.Path(night.archive));
    ShellResult unzip =
        Shell("unzip -tq -P " + std::string(kSamplePassword) + " " + path);
    EXPECT_EQ(unzip.exit_code, 0) << unzip.output;
    ShellResult seven =
        Shell("7z t -p" + std::string(kSamplePassword) + " " + path);
    EXPECT_EQ(seven.exit_code, 0) << seven.output;
    const auto unpacked = Unpacked(board, night.archive);
    EXPECT_EQ(
        std::count_if(unpacked.begin(), unpacked.end(),
                      [&](const auto& entry) { return entry.second == text; }),
        night.held ? 1 : 0);
  }
}

}  // namespace
}  // namespace velkorin::e2e
