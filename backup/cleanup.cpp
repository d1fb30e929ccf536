#include "backup/cleanup.h"

#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "backup/activity_log.h"
#include "backup/held_archives.h"
#include "common/clock.h"
#include "common/command_line.h"
#include "platform/base/text.h"
#include "platform/failure/failure.h"
#include "platform/pc/colors.h"

namespace velkorin {
namespace {

constexpr const char* kDeletePattern = "*.BAK";

// Makes the backup directory the working directory, its drive included.
// A path that names no directory fails before anything is touched.
void ChangeToBackupDirectory(dos::FileSystem& fs, const std::string& path) {
  const bool has_drive =
      path.size() >= 2 && path[1] == ':' && dos::IsAsciiLetter(path[0]);
  const bool drive_only = has_drive && path.size() == 2;
  if (!drive_only && !fs.IsDirectory(path)) {
    throw Failure(ErrPathNotFound, path);
  }
  if (has_drive) {
    fs.ChangeDrive(dos::AsciiUpper(path[0]));
  }
  if (!drive_only) fs.ChangeDirectory(path);
}

// Deletes every "*.BAK" file of the working directory except the ones that
// match this month's pattern: those are this month's archives, whether the
// rename has moved them out of the way or not. Hidden and system files and
// directories are left alone. A failure does not stop the step; the first
// one is handed back, to be raised once this month's archives have their
// names again.
std::optional<Failure> DeleteOlderArchives(dos::FileSystem& fs,
                                           const std::string& month_pattern) {
  std::vector<dos::DirectoryEntry> entries;
  try {
    entries = fs.List(kDeletePattern);
  } catch (const Failure& failure) {
    return failure;
  }
  std::optional<Failure> first_failure;
  for (const dos::DirectoryEntry& entry : entries) {
    if (entry.attributes & (dos::kHidden | dos::kSystem | dos::kDirectory)) {
      continue;
    }
    if (dos::MatchesWildcard(month_pattern, entry.name)) continue;
    try {
      fs.Delete(entry.name);
    } catch (const Failure& failure) {
      if (!first_failure) first_failure = failure;
    }
  }
  return first_failure;
}

// The held archives the working directory holds before anything is moved:
// what a clean-up cut short left and the next run could not name back, its
// name being taken.
std::set<std::string> HeldBefore(dos::FileSystem& fs) {
  std::set<std::string> names;
  for (const dos::DirectoryEntry& entry : ListHeldArchives(fs, "")) {
    names.insert(entry.name);
  }
  return names;
}

// Gives this month's archives their names back. Archives held from before
// keep their held names: this month's names are not theirs.
void GiveNamesBack(dos::FileSystem& fs, CommandLineRunner& runner,
                   const std::string& month_pattern,
                   const std::set<std::string>& held_before) {
  const std::string to_month = " " + month_pattern + " > NUL";
  if (held_before.empty()) {
    runner.RunCommandLine("REN " + std::string(kHoldingPattern) + to_month);
    return;
  }
  for (const dos::DirectoryEntry& entry : fs.List(kHoldingPattern)) {
    if (!held_before.contains(entry.name)) {
      runner.RunCommandLine("REN " + entry.name + to_month);
    }
  }
}

}  // namespace

std::string MonthPattern(const std::string& date_text) {
  return date_text.substr(0, 2) + "-?\?-RA.BAK";
}

void CleanUpLastMonth(RunContext& run) {
  TextConsole& console = run.services.console;
  dos::FileSystem& fs = run.services.fs;
  CommandLineRunner& runner = run.services.runner;

  console.SetColors(pc::kWhite, pc::kBlack);
  console.WriteText(std::string(1, static_cast<char>(kBullet)) +
                        " Deleting all files that are from last month...",
                    false);
  run.services.log.Write(run, LogEvent::CleanupBegins);

  const std::string month_pattern =
      MonthPattern(DateText(run.services.clock.Now()));
  run.CurrentItem = month_pattern;
  ChangeToBackupDirectory(fs, run.Configuration.BackupPath);
  const std::set<std::string> held_before = HeldBefore(fs);

  runner.RunCommandLine("REN " + month_pattern + " " +
                        std::string(kHoldingPattern) + " > NUL");
  run.CurrentItem = kDeletePattern;
  const std::optional<Failure> delete_failure =
      DeleteOlderArchives(fs, month_pattern);
  run.CurrentItem = month_pattern;
  GiveNamesBack(fs, runner, month_pattern, held_before);
  if (delete_failure) {
    run.CurrentItem = kDeletePattern;  // the failure is the delete's
    throw *delete_failure;
  }

  console.WriteText("Done!", true);
}

}  // namespace velkorin
