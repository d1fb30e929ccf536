/*
 * Tests a set-up as a night would meet it and collects findings, each with a status, a text and
 * perhaps a mend. Status 0 is a warning, 1 a missing file and a higher number an error. The
 * checker loads the configuration first, since the later checks read it, and stops early when that
 * or the start directory fails. The findings then pass to functions that reduce them to one exit
 * status and word them for velkorin's --check or for velkconf after a save.
 */
#include "common/set_up_check.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>
#include <span>

#include "common/add_to_archive.h"
#include "common/archive_signature.h"
#include "common/configuration.h"
#include "common/encryption_setting.h"
#include "common/example_configuration.h"
#include "common/exit_status.h"
#include "common/failure_line.h"
#include "common/mends.h"
#include "common/scramble.h"
#include "common/stage_files.h"
#include "common/text_console.h"
#include "platform/archivers/arj_command.h"
#include "platform/base/text.h"
#include "platform/host/host_environment.h"
#include "platform/host/host_processes.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/screen.h"

namespace velkorin {

namespace {

// One check's findings, and the services it looks through.
class Checker {
 public:
  // Keeps a reference to the services, so they must outlive the checker.
  explicit Checker(const SetUpCheckServices& services)
      : services_(services), fs_(services.fs), host_(services.host) {}

  std::vector<SetUpFinding> Run();

 private:
  bool CheckStart();
  bool CheckConfiguration();
  void CheckConfigurationWarnings();
  void CheckLog();
  void CheckBackupDirectory();
  void CheckFormat();
  void CheckEncryption();
  void CheckScanner();
  void CheckPassword();
  void CheckCommandLines();
  void CheckListStage(const std::string& directory,
                      std::span<const std::string_view> files);
  void CheckFileDatabase();
  void CheckFile(const std::string& dos_path);
  bool CheckListable(const std::string& dos_path);

  void Add(int status, std::string text, std::string mend = {});
  void AddFailure(const Failure& failure, std::string_view item = {},
                  std::string mend = {});
  // "C:\RA (/srv/bbs/RA)": a DOS path with its host path as far as the
  // drive map places it.
  std::string Named(const std::string& dos_path) const;
  std::string HostPathOf(const std::string& dos_path) const;
  // What to add to the mend of a path the drive map may have placed wrong.
  std::string PathMend(std::string mend) const;

  const SetUpCheckServices& services_;
  dos::FileSystem& fs_;
  dos::HostFiles& host_;
  Configuration config_;
  std::string password_ = std::string(kNoPassword);  // once unscrambled
  std::vector<SetUpFinding> findings_;
};

// The order of these calls is the order of the report, and it also decides the exit status, which
// comes from the first error found. CheckPassword must stay before CheckCommandLines, which puts
// password_ into the line it measures.
std::vector<SetUpFinding> Checker::Run() {
  // When the start has failed, the configuration is not even tried, so the report holds that one
  // finding.
  if (!CheckStart() || !CheckConfiguration()) return findings_;
  CheckConfigurationWarnings();
  CheckLog();
  CheckBackupDirectory();
  CheckFormat();
  CheckEncryption();
  CheckScanner();
  CheckPassword();
  CheckCommandLines();
  CheckListStage(config_.RaPath, SystemFiles);
  // OFF in one of these three paths leaves its stage out; RaPath has no such switch and is checked
  // every time.
  if (config_.UserBasePath != kOffValue) {
    CheckListStage(config_.UserBasePath, UserBaseFiles);
  }
  if (config_.MessageBasePath != kOffValue) {
    CheckListStage(config_.MessageBasePath, MessageBaseFiles);
  }
  if (config_.FileBasePath != kOffValue) CheckFileDatabase();
  return findings_;
}

// Looks up nothing itself: it reports the failure kept when the program started. The mend depends
// on whether a drive map is set, as a missing drive can only be added to a map that exists.
bool Checker::CheckStart() {
  if (!services_.start_failure) return true;
  AddFailure(*services_.start_failure, {},
             services_.drive_map_set
                 ? "add the drive that holds it to VELKORIN_DRIVES"
                 : std::string(kDriveMapMend));
  return false;
}

bool Checker::CheckConfiguration() {
  try {
    config_ = LoadConfiguration(fs_);
    return true;
  } catch (const Failure& failure) {
    std::string mend;
    if (failure.number() == ErrFileNotFound) {
      mend =
          "start velkorin where VELKORIN.CFG lies, or write one with "
          "velkconf";
    } else if (failure.number() == ErrInputPastEnd) {
      // A line ends at CR, so a file with bare line feeds reads as one long first line, and the
      // second read finds the data ended. Other failures than these two get no mend.
      mend = kLineEndsMend;
    }
    AddFailure(failure, kConfigurationFileName, mend);
    return false;
  }
}

void Checker::CheckConfigurationWarnings() {
  if (HoldsExamplePassword(config_)) {
    Add(0,
        "VELKORIN.CFG still holds the example's password, which everyone "
        "can read",
        "set your own with velkconf");
  }
  // 044 is the read bits of group and others: mode 640 warns, 600 does not.
  if ((fs_.Permissions(kConfigurationFileName) & 044) != 0) {
    Add(0,
        "VELKORIN.CFG can be read by its group or by others, and the "
        "password in it is only scrambled",
        "chmod 600 VELKORIN.CFG");
  }
}

// An existing log must be a regular file that may be written. Without one, its directory must
// exist and be writable, so that the night can make the log. A failure on the way becomes a
// finding as well.
void Checker::CheckLog() {
  const std::string& log = config_.LogFilePath;
  // Its directory as the night's open meets it: "C:\RA", or "C:\" for
  // a log at a drive's root.
  const std::size_t cut = log.find_last_of("\\/:");
  std::string directory = cut == std::string::npos ? "." : log.substr(0, cut);
  // C:\RA.LOG is cut to "C:" and \RA.LOG to nothing. Taking one character more keeps the
  // separator, which makes it the root and not the drive's current directory.
  if (cut != std::string::npos &&
      (directory.empty() || directory.back() == ':')) {
    directory = log.substr(0, cut + 1);
  }
  try {
    if (fs_.Exists(log)) {
      const std::string host_path = fs_.HostPath(log);
      const std::optional<dos::HostFileInfo> info = host_.Stat(host_path);
      // The kind is asked before the permission, so a directory under the log's name is told as
      // that and not as a matter of ownership.
      if (!info || !info->is_regular) {
        Add(ErrPathFileAccess,
            "the activity log " + Named(log) + " is not a regular file");
      } else if (!host_.MayWrite(host_path)) {
        Add(ErrPathFileAccess,
            "the activity log " + Named(log) + " cannot be written",
            "chown it to the board's user");
      }
    } else if (!fs_.IsDirectory(directory)) {
      Add(ErrPathNotFound,
          "the activity log's directory " + Named(directory) +
              " does not exist",
          PathMend("make it, or name another log on line 6"));
    } else if (!host_.MayWrite(fs_.HostPath(directory))) {
      Add(ErrPathFileAccess,
          "the activity log " + Named(log) +
              " cannot be made: its directory cannot be written",
          "chown the directory to the board's user");
    }
  } catch (const Failure& failure) {
    AddFailure(failure, log, PathMend({}));
  }
}

// A missing directory ends this check, as there is nothing to list. One that cannot be written is
// still listed, so its other findings appear in the same report.
void Checker::CheckBackupDirectory() {
  const std::string& backup = config_.BackupPath;
  try {
    if (!fs_.IsDirectory(backup)) {
      Add(ErrPathNotFound,
          "the backup directory " + Named(backup) + " does not exist",
          PathMend("mkdir -p " + HostPathOf(backup)));
      return;
    }
    const std::string host_path = fs_.HostPath(backup);
    if (!host_.MayWrite(host_path)) {
      Add(ErrPathFileAccess,
          "the backup directory " + Named(backup) + " cannot be written",
          "chown it to the board's user");
    }
    std::uint64_t newest = 0;
    for (const dos::DirectoryEntry& entry : fs_.List(backup + "\\*.BAK")) {
      const std::optional<dos::HostFileInfo> info = host_.Stat(entry.host_path);
      // The greatest size among the regular *.BAK files. It stays 0 when there are none, and the
      // space warning is then left out.
      if (info && info->is_regular) newest = std::max(newest, info->size);
      const std::string path = backup + "\\" + entry.name;
      // Judged by how the file begins, not by its name. Status 0, because a foreign file does not
      // stop a night.
      if (!BeginsAsArchive(fs_, path)) {
        Add(0,
            path + " (" + entry.host_path +
                ") is not an archive, and the clean-up deletes every *.BAK "
                "in the backup directory",
            "keep nothing of your own there");
      }
    }
    const std::optional<std::uint64_t> free = host_.FreeSpace(host_path);
    // With 300 MiB as the size found, 500 MiB free gives a warning and 600 does not. No answer
    // about free space gives none either. The shift by 20 shows whole MiB, rounded down.
    if (free && newest > 0 && *free < 2 * newest) {
      Add(0,
          "the backup directory " + Named(backup) + " has " +
              std::to_string(*free >> 20) +
              " MiB free, under twice its newest archive's size",
          "make room, or move the backups to a larger disk");
    }
  } catch (const Failure& failure) {
    AddFailure(failure, backup, PathMend({}));
  }
}

void Checker::CheckFormat() {
  if (!IsArchiveFormat(config_.ArchiveFormat)) {
    Add(ErrIllegalFunctionCall,
        "the archive format \"" + config_.ArchiveFormat +
            "\" on line 7 is neither ZIP nor ARJ",
        "set it with velkconf");
    // An unknown format has no archiver to look for.
    return;
  }
  // Only ARJ is checked for an outside program; for ZIP none is looked for here.
  const std::string arj(archivers::ArjProgram());
  if (dos::UpperCase(config_.ArchiveFormat) == "ARJ" &&
      !host_.IsExecutable(arj)) {
    Add(ErrFileNotFound, "the ARJ format needs " + arj + ", which is not there",
        "apt-get install arj");
  }
}

// The password's own problems are CheckPassword's.
void Checker::CheckEncryption() {
  if (!services_.encryption) return;
  std::string password;
  try {
    // password_ is not filled yet when Run gets here, so the password is unscrambled separately.
    password = UnscramblePassword(config_.PacketPassword,
                                  BackupScrambleShift(config_.KeyLine));
  } catch (const Failure&) {
    return;
  }
  const std::string problem = ArchiveEncryptionProblem(
      services_.encryption, config_.ArchiveFormat, password);
  if (!problem.empty()) {
    Add(ErrIllegalFunctionCall, problem,
        "set the password or the format with velkconf, or unset " +
            std::string(kEncryptionVariable));
  }
}

void Checker::CheckScanner() {
  const std::string& line = config_.ScannerCommand;
  if (line == kOffValue) return;
  // Takes the first word of the line: "  SCAN.EXE /ALL" starts at 2, the next blank is at 10, and
  // the eight characters between are the program. With no blank after it, the length comes out
  // larger than the line and substr takes the rest. A blank line gives an empty name.
  const std::size_t start = line.find_first_not_of(" \t");
  const std::string program =
      start == std::string::npos
          ? std::string()
          : line.substr(start, line.find_first_of(" \t", start) - start);
  bool found = false;
  try {
    // An empty name is not looked up, and a failure while looking counts as not found, so each of
    // these ends in the one finding below.
    found = !program.empty() && services_.runner.FindsProgram(program);
  } catch (const Failure&) {
    found = false;
  }
  if (!found) {
    Add(ErrVirusOrProblem,
        "the virus scanner \"" + program + "\" on line 8 is found nowhere",
        "install it, put its full path on line 8, or OFF to check nothing");
  }
}

// Only a password that cannot be unscrambled is an error here. OFF and control characters are
// warnings, since the night can still run with them.
void Checker::CheckPassword() {
  std::string password;
  try {
    password = UnscramblePassword(config_.PacketPassword,
                                  BackupScrambleShift(config_.KeyLine));
    // Set only once the call has succeeded. After a failure it keeps kNoPassword, and
    // CheckCommandLines measures its line with that.
    password_ = password;
  } catch (const Failure& failure) {
    AddFailure(failure, kConfigurationFileName,
               "set the password again with velkconf");
    return;
  }
  if (password == kNoPassword) {
    Add(0, "the password is OFF: the archives are not encrypted",
        "set one with velkconf");
  }
  const bool untypable =
      std::any_of(password.begin(), password.end(), [](char c) {
        // Without the cast, codes above 127 would be negative where char is signed and count as
        // control characters.
        const auto code = static_cast<unsigned char>(c);
        return code < 32 || code == 127;
      });
  if (untypable) {
    Add(0,
        "the password holds a control character, which velkconf cannot "
        "type",
        "set it again with velkconf");
  }
}

// The paths go into the archiver's command line, where a blank ends a word
// and 124 characters are the most.
void Checker::CheckCommandLines() {
  // The first six entries of kConfigurationLines are the paths, from RaPath to LogFilePath. The
  // index starts at 0, so the line number told is one more. A change to that table's order changes
  // what is tested here.
  for (std::size_t line = 0; line < 6; ++line) {
    const std::string& path = config_.*kConfigurationLines[line];
    const std::size_t last = path.find_last_not_of(' ');
    // A blank counts only when something follows it. In "C:\RA BBS" the first blank is at 5 and
    // the last other character at 8, so it is reported; blanks at the end are not. An empty path
    // passes.
    if (last != std::string::npos && path.find(' ') < last) {
      Add(ErrIllegalFunctionCall,
          "the path on line " + std::to_string(line + 1) + ", \"" + path +
              "\", holds a blank, where the archiver's command line splits it",
          "DOS paths hold no blanks: take it out with velkconf");
    }
  }
  const std::string longest_source =
      std::max({config_.RaPath, config_.UserBasePath, config_.MessageBasePath,
                config_.FileBasePath + "\\IDX"},
               [](const std::string& a, const std::string& b) {
                 return a.size() < b.size();
               });
  const std::string line =
      ArchiveCommandLine(config_.BackupPath, "12-31-RA.BAK", longest_source,
                         "MSGTOIDX.BBS", password_, config_.ArchiveFormat);
  // A line of exactly kMaxCommandLine characters still passes.
  if (line.size() > kMaxCommandLine) {
    Add(ErrIllegalFunctionCall,
        "the archiver's command line would be " + std::to_string(line.size()) +
            " characters, over the " + std::to_string(kMaxCommandLine) +
            " a command line may hold",
        "shorten the paths on lines 1 to 5 with velkconf");
  }
}

// A missing directory leaves its files missing, which each is told as.
void Checker::CheckListStage(const std::string& directory,
                             std::span<const std::string_view> files) {
  // A directory that exists but cannot be listed gives one finding from CheckListable, instead of
  // one for each file in it.
  if (fs_.IsDirectory(directory) && !CheckListable(directory)) return;
  for (std::string_view name : files) {
    // kListEnd is an entry of the list but no file, so it is passed over.
    if (name != kListEnd) CheckFile(directory + "\\" + std::string(name));
  }
}

// Takes each step's directory under the file base and checks the files that its wildcard lists
// there, one by one.
void Checker::CheckFileDatabase() {
  const std::string& base = config_.FileBasePath;
  for (const FileDatabaseStep& step : kFileDatabaseSteps) {
    const std::string directory = base + "\\" + std::string(step.directory);
    const std::string wildcard = base + "\\" + std::string(step.wildcard);
    if (!fs_.IsDirectory(directory)) {
      // A missing directory counts as one missing file, status 1, unlike the backup directory,
      // whose absence is an error.
      Add(kExitFilesMissing, "missing: " + wildcard + " (" +
                                 HostPathOf(directory) + " does not exist)");
    } else if (CheckListable(directory)) {
      for (const dos::DirectoryEntry& entry : fs_.List(wildcard)) {
        CheckFile(directory + "\\" + entry.name);
      }
    }
  }
}

// A file the night archives: missing gives 1, one that cannot be read or is
// no regular file 75, as the night meets them.
void Checker::CheckFile(const std::string& dos_path) {
  try {
    if (!fs_.Exists(dos_path)) {
      Add(kExitFilesMissing, "missing: " + Named(dos_path));
      return;
    }
    const std::optional<dos::HostFileInfo> info =
        host_.Stat(fs_.HostPath(dos_path));
    // Tested before the open below, so that nothing but a regular file is opened.
    if (!info || !info->is_regular) {
      Add(ErrPathFileAccess, Named(dos_path) + " is not a regular file");
      return;
    }
    // Opened and closed at once: only whether it may be read.
    const std::unique_ptr<dos::File> file = fs_.OpenRead(dos_path);
  } catch (const Failure& failure) {
    AddFailure(failure, dos_path, "chown it to the board's user");
  }
}

// Whether a source directory that exists can be listed.
bool Checker::CheckListable(const std::string& dos_path) {
  try {
    // The names are dropped; what counts is whether listing fails. The failure is added here, so a
    // caller that gets false has nothing left to report.
    host_.ListNames(fs_.HostPath(dos_path));
    return true;
  } catch (const Failure& failure) {
    AddFailure(failure, dos_path, "chown it to the board's user");
    return false;
  }
}

void Checker::Add(int status, std::string text, std::string mend) {
  findings_.push_back({status, std::move(text), std::move(mend)});
}

void Checker::AddFailure(const Failure& failure, std::string_view item,
                         std::string mend) {
  // Without "velkorin: error N: ", which the report puts in front.
  std::string line = FailureLine("velkorin", failure, fs_, item);
  // Must match the start of FailureLine's text, program name included. If the two differ, nothing
  // is cut and the number appears twice in the report.
  const std::string said =
      "velkorin: error " + std::to_string(failure.number()) + ": ";
  if (line.starts_with(said)) line.erase(0, said.size());
  Add(failure.number(), std::move(line), std::move(mend));
}

// Taken as the DOS path it is, even when it begins with '/' ("/BACKUP").
std::string Checker::HostPathOf(const std::string& dos_path) const {
  const std::string host_path = HostPathAsFarAsItGoes(fs_, dos_path);
  // When not even the drive can be placed, the DOS path itself comes back, and Named takes that
  // equality as the sign to leave out the parentheses.
  return host_path.empty() ? dos_path : host_path;
}

std::string Checker::Named(const std::string& dos_path) const {
  const std::string host_path = HostPathOf(dos_path);
  return host_path == dos_path ? dos_path : dos_path + " (" + host_path + ")";
}

// Adds the drive map's hint only while no map is set. An empty mend becomes the hint alone; any
// other keeps its words and gets the hint after a semicolon.
std::string Checker::PathMend(std::string mend) const {
  if (services_.drive_map_set) return mend;
  return mend.empty() ? std::string(kDriveMapMend)
                      : mend + "; " + std::string(kDriveMapMend);
}

}  // namespace

std::vector<SetUpFinding> CheckSetUp(const SetUpCheckServices& services) {
  return Checker(services).Run();
}

// An empty value counts as unset, so the mends then explain that C: is the host's root.
bool DriveMapSet() {
  const char* drives = std::getenv("VELKORIN_DRIVES");
  return drives != nullptr && *drives != '\0';
}

std::vector<SetUpFinding> CheckSetUpFromEnvironment(
    dos::HostFiles& host, const dos::StartingPlace& start,
    dos::FileSystem& fs) {
  // The runner only looks for the scanner: nothing is run, nothing shown.
  pc::Screen screen;
  // The console needs a keyboard, so it gets one with no keys queued.
  pc::ScriptedKeyboard keyboard(std::deque<pc::Key>{});
  TextConsole console(screen, keyboard);
  dos::PosixProcesses processes;
  CommandLineRunner runner(fs, host, processes, console,
                           dos::HostEnvironmentFromProcess());
  return CheckSetUp({fs, host, runner, start.failure, DriveMapSet(),
                     EncryptionSettingFromEnvironment()});
}

// The first status above 1 wins, not the highest: 0, 1, 75, 5 gives 75. Without such a one the
// result is 1 if a file is missing, otherwise 0, which is also the answer for no findings.
int SetUpExitStatus(const std::vector<SetUpFinding>& findings) {
  int status = 0;
  for (const SetUpFinding& finding : findings) {
    if (finding.status > kExitFilesMissing) return finding.status;
    status = std::max(status, finding.status);
  }
  return status;
}

std::string SetUpFindingLine(const SetUpFinding& finding,
                             std::string_view program) {
  std::string line = std::string(program) + ": ";
  // Status 1 gets no prefix, since its text already begins with "missing: ".
  if (finding.status == 0) {
    line += "warning (the status stays 0): ";
  } else if (finding.status != kExitFilesMissing) {
    line += "error " + std::to_string(finding.status) + ": ";
  }
  line += finding.text;
  if (!finding.mend.empty()) line += " (" + finding.mend + ")";
  // Names and reasons may hold line ends; as blanks they keep one finding on one line.
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line + "\n";
}

// Gives one line per finding in the order found, then a summary worded by the exit status. Three
// missing files and two warnings end in "a night would run with 3 file(s) missing and end with 1;
// 2 warning(s); nothing was changed".
std::string SetUpReport(const std::vector<SetUpFinding>& findings) {
  std::string report;
  int problems = 0, warnings = 0, missing = 0;
  for (const SetUpFinding& finding : findings) {
    if (finding.status == 0) {
      ++warnings;
    } else if (finding.status == kExitFilesMissing) {
      ++missing;
    } else {
      ++problems;
    }
    report += SetUpFindingLine(finding, "velkorin");
  }
  const int status = SetUpExitStatus(findings);
  std::string summary = "velkorin: --check: ";
  if (status == 0) {
    summary += "a night would run";
  } else if (status == kExitFilesMissing) {
    summary += "a night would run with " + std::to_string(missing) +
               " file(s) missing and end with 1";
  } else {
    summary += "a night would end with " + std::to_string(status) + "; " +
               std::to_string(problems) + " problem(s)";
    if (missing > 0) summary += ", " + std::to_string(missing) + " missing";
  }
  if (warnings > 0) summary += "; " + std::to_string(warnings) + " warning(s)";
  report += summary + "; nothing was changed\n";
  return report;
}

std::string SavedSetUpReport(const std::vector<SetUpFinding>& findings) {
  const int status = SetUpExitStatus(findings);
  // Warnings alone give an empty text, so velkconf then has nothing to print. Otherwise warnings
  // are left out, while missing files are told along with the errors.
  if (status == 0) return {};
  std::string report;
  for (const SetUpFinding& finding : findings) {
    if (finding.status != 0) report += SetUpFindingLine(finding, "velkconf");
  }
  return report + "velkconf: VELKORIN.CFG is saved, but a night would end " +
         "with " + std::to_string(status) +
         ": mend the above, then velkorin --check\n";
}

}  // namespace velkorin
