/*
 * Runs the four backup stages against a simulated screen and the real log file, with no archiver
 * started, and then the judging of archiver exit codes by itself. A stage is checked by what it
 * leaves behind: its row on the screen, the colours there, its log line and the values it puts in
 * the context. The fixture's set-up fills the configuration and opens the log, so a test changes
 * only the settings it is about before it runs a stage.
 */
#include "backup/archive_stages.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/scramble.h"
#include "tests/backup/run_fixture.h"

namespace velkorin {
namespace {

const std::string kBulletText(1, static_cast<char>(kBullet));

class ArchiveStagesTest : public RunFixture {
 protected:
  void SetUp() override {
    // The base set-up comes first; the settings below are laid over what it prepared.
    RunFixture::SetUp();
    Configuration& config = context().Configuration;
    config.RaPath = "C:\\RA";
    config.FileBasePath = "C:\\RA\\FILES";
    config.MessageBasePath = "C:\\RA\\MSGS";
    config.UserBasePath = "C:\\RA";
    config.BackupPath = "C:\\BACKUP";
    std::filesystem::create_directory(HostPath("BACKUP"));
    config.LogFilePath = "C:\\VELKORIN.LOG";
    config.ArchiveFormat = "NONE";  // no archiver: the screen alone
    config.KeyLine = "VELKOR0017";
    // Scrambled with 17, the number KeyLine ends in, so that the system stage can turn it back
    // into the plain password.
    config.PacketPassword = ScramblePassword("Nightly1", 17);
    // Opened last, because the log takes its path from the configuration set above.
    log_.Open(context());
  }

  // Runs the stages in the order of their rows, 5 to 8.
  void RunAllStages() {
    BackupSystemFiles(context());
    BackupUserBase(context());
    BackupMessageBase(context());
    BackupFileDatabase(context());
  }

  std::string Log() { return ReadHost("VELKORIN.LOG"); }
};

TEST_F(ArchiveStagesTest, EveryStageLeavesItsCompletedRow) {
  RunAllStages();
  EXPECT_EQ(Row(5), kBulletText + " Backing up system completed!");
  EXPECT_EQ(Row(6), kBulletText + " Backing Up User Database Files completed!");
  EXPECT_EQ(Row(7),
            kBulletText + " Backing Up Message Database Files -> completed!");
  EXPECT_EQ(Row(8), kBulletText + " Backing Up FileData Base Completed!");
  for (int row = 5; row <= 8; ++row) {
    EXPECT_EQ(Attribute(row, 1), 0x0F) << row;
  }
  // Past the completion text the red clearing blanks of the last entry
  // stay, up to column 24 + 12 - 1 on row 5.
  EXPECT_EQ(Attribute(5, 32), 0x0F);
  EXPECT_EQ(Attribute(5, 35), 0x0C);
  EXPECT_EQ(Attribute(5, 36), 0x07);
  // The log is still open here, so each line must have reached the file as soon as it was written.
  EXPECT_EQ(Log(),
            "> 07-Mar 02:00:01 VLKR Velkorin v 1.11 - System Backed Up\r\n"
            "> 07-Mar 02:00:01 VLKR Velkorin v 1.11 - UserBase Backed Up\r\n"
            "> 07-Mar 02:00:01 VLKR Velkorin v 1.11 - Message Base Backed "
            "Up\r\n"
            "> 07-Mar 02:00:01 VLKR Velkorin v 1.11 - File Database Backed "
            "Up\r\n");
  EXPECT_EQ(console_.row(), 9);
  EXPECT_EQ(console_.column(), 1);
}

TEST_F(ArchiveStagesTest, SystemStageSetsPasswordAndArchiveName) {
  // Set after the log was opened in March: the archive's name must take month and day from the
  // clock as the stage runs, giving 11-04.
  clock_.reading = {2027, 11, 4, 23, 59, 58, 0};
  BackupSystemFiles(context());
  EXPECT_EQ(context().ArchivePassword, "Nightly1");
  EXPECT_EQ(context().ArchiveName, "11-04-RA.BAK");
}

TEST_F(ArchiveStagesTest, OffSwitchesShowSkipLinesAndLogNothing) {
  Configuration& config = context().Configuration;
  // The system stage has no such switch, so its line is the only one in the log below.
  config.UserBasePath = config.MessageBasePath = config.FileBasePath = "OFF";
  RunAllStages();
  EXPECT_EQ(Row(6),
            kBulletText + " Skipping User Database Backup by Request...");
  EXPECT_EQ(Row(7),
            kBulletText + " Skipping Message Database Backup by Request...");
  EXPECT_EQ(Row(8),
            kBulletText + " Skipping File Database Backup by Request...");
  EXPECT_EQ(Attribute(8, 3), 0x0F);
  EXPECT_EQ(Log(),
            "> 07-Mar 02:00:01 VLKR Velkorin v 1.11 - System Backed Up\r\n");
}

// The comparison is exact: small letters or a trailing blank make the value an ordinary path.
// "OFF" as RaPath does not skip the system stage either.
TEST_F(ArchiveStagesTest, OnlyOffInCapitalsSwitchesAStageOff) {
  Configuration& config = context().Configuration;
  config.UserBasePath = "off";
  config.MessageBasePath = "OFF ";
  config.FileBasePath = "Off";
  config.RaPath = "OFF";
  RunAllStages();
  EXPECT_EQ(Row(5), kBulletText + " Backing up system completed!");
  EXPECT_EQ(Row(6), kBulletText + " Backing Up User Database Files completed!");
  EXPECT_EQ(Row(7),
            kBulletText + " Backing Up Message Database Files -> completed!");
  EXPECT_EQ(Row(8), kBulletText + " Backing Up FileData Base Completed!");
}

TEST_F(ArchiveStagesTest, AnUnusablePasswordFailsAfterTheLabel) {
  const std::string passwords[] = {"", std::string(1, '\x05')};
  for (const std::string& password : passwords) {
    context().Configuration.PacketPassword = password;
    EXPECT_EQ(FailureNumber([&] { BackupSystemFiles(context()); }),
              ErrIllegalFunctionCall);
    // The arrow is still there because the failure comes after the label is drawn and before it is
    // replaced by the completion text. CurrentItem already names the first file, for whoever
    // reports the failure.
    EXPECT_EQ(Row(5), kBulletText + " Backing up system ->");
    EXPECT_EQ(context().CurrentItem, "CONFIG.RA");
  }
  EXPECT_EQ(Log(), "");
}

// What the archiver's exit code means for the run.
struct Verdict {
  // Written in mixed case on purpose, as the format must be recognised whatever its case.
  const char* format;
  int exit_code;
  std::optional<int> failure;  // the number raised, if any
  bool logged_missing;         // a FileMissing line
};

TEST_F(ArchiveStagesTest, ArchiverResultsAreJudged) {
  // Exit codes are read per format: 12 from ZIP and 1 from ARJ mean a missing file, which is
  // logged while the run goes on. The other non-zero codes here raise a failure and log nothing.
  const Verdict verdicts[] = {
      {"ZIP", 0, std::nullopt, false},
      {"zip", 12, std::nullopt, true},
      {"ZIP", 14, ErrDiskFull, false},
      {"ZIP", 18, ErrPathFileAccess, false},
      {"ZIP", 16, ErrDeviceIoError, false},
      {"ZIP", 3, ErrDeviceIoError, false},
      {"ZIP", 127, ErrFileNotFound, false},
      {"ARJ", 0, std::nullopt, false},
      {"arj", 1, std::nullopt, true},
      {"ARJ", 6, ErrPathFileAccess, false},
      {"ARJ", 9, ErrDeviceIoError, false},
      {"Arj", 127, ErrFileNotFound, false},
  };
  for (const Verdict& v : verdicts) {
    // Empties the file under the open log, so that each verdict is compared with its own line
    // alone. The line for "arj" must start the file although "zip" wrote one earlier.
    WriteHost("VELKORIN.LOG", "");
    context().Configuration.ArchiveFormat = v.format;
    // Set again each round, because a code of 127 replaces it with the archiver's name.
    context().CurrentItem = "USERS.BBS";
    EXPECT_EQ(FailureNumber([&] {
                JudgeArchiverResult(context(), v.exit_code, "C:\\RA",
                                    "USERS.BBS");
              }),
              v.failure)
        << v.format << " " << v.exit_code;
    EXPECT_EQ(Log(), v.logged_missing
                         ? "! 07-Mar 02:00:01 VLKR Velkorin v 1.11 - File "
                           "Missing: USERS.BBS\r\n"
                         : "")
        << v.format << " " << v.exit_code;
    if (v.exit_code == 127) {
      EXPECT_EQ(context().CurrentItem, v.format[0] == 'Z' ? "PKZIP" : "ARJ");
    }
  }
}

TEST_F(ArchiveStagesTest, AnEmptyWildcardDirectoryIsNothingMissing) {
  // Makes the IDX directory exist without any file that matches *.IDX; HDR is never made.
  WriteHost("RA/FILES/IDX/.keep", "");
  context().Configuration.ArchiveFormat = "ZIP";
  JudgeArchiverResult(context(), 12, "C:\\RA\\FILES", "IDX\\*.IDX",
                      "C:\\RA\\FILES\\IDX");
  EXPECT_EQ(Log(), "");
  // Same exit code, but the directory in the last argument does not exist, so the pattern is
  // logged as missing.
  JudgeArchiverResult(context(), 12, "C:\\RA\\FILES", "HDR\\*.HDR",
                      "C:\\RA\\FILES\\HDR");
  EXPECT_EQ(Log(),
            "! 07-Mar 02:00:01 VLKR Velkorin v 1.11 - File Missing: "
            "HDR\\*.HDR\r\n");
}

}  // namespace
}  // namespace velkorin
