#include "backup/archive_stages.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backup/activity_log.h"
#include "common/add_to_archive.h"
#include "common/archiver_table.h"
#include "common/failure_line.h"
#include "common/scramble.h"
#include "platform/archivers/arj_command.h"
#include "platform/base/text.h"
#include "platform/failure/failure.h"
#include "platform/pc/colors.h"

namespace velkorin {

namespace {

const std::string kBullet1(1, static_cast<char>(kBullet));
constexpr int kEntryClearWidth = 12;

// Where a list stage shows itself and what it archives.
struct ListStage {
  int row;
  int entry_column;
  int completion_column;
  std::string_view label;
  std::string_view skip_text;  // empty: the stage always runs
  std::string_view completion;
  LogEvent event;
  // What the stage does once its first file is the current item, before
  // anything is added; nothing when null.
  void (*before_first_add)(RunContext& context) = nullptr;
};

void SetUpDayArchive(RunContext& context);
void NoteCopiedFiles(RunContext& context);

constexpr ListStage kSystemStage{5,
                                 24,
                                 20,
                                 " Backing up system ->",
                                 {},
                                 " completed!  ",
                                 LogEvent::SystemBackedUp,
                                 // The first stage sets up the day's archive.
                                 SetUpDayArchive};
constexpr ListStage kUserBaseStage{
    6,
    37,
    33,
    " Backing Up User Database Files ->",
    " Skipping User Database Backup by Request...",
    " completed!    ",
    LogEvent::UserBaseBackedUp};
constexpr ListStage kMessageBaseStage{
    7,
    40,
    39,
    " Backing Up Message Database Files ->",
    " Skipping Message Database Backup by Request...",
    " completed!  ",
    LogEvent::MessageBaseBackedUp};

constexpr int kFileDatabaseRow = 8;
constexpr int kFileDatabaseLabelColumn = 31;
constexpr int kFileDatabaseCompletionColumn = 28;
constexpr std::string_view kFileDatabaseLabel = " Backing Up FileData Base ->";
constexpr std::string_view kFileDatabaseSkip =
    " Skipping File Database Backup by Request...";
constexpr std::string_view kFileDatabaseCompletion =
    "Completed!                  ";
constexpr std::string_view kNothingFound = " none found, skipped!";
constexpr std::string_view kFileDatabaseNothingFound = "None found, skipped!";

bool SwitchedOff(const std::string& directory) {
  return directory == kOffValue;
}

void ShowSkipLine(TextConsole& console, std::string_view skip_text) {
  console.SetColors(pc::kWhite, pc::kBlack);
  console.WriteText(kBullet1 + std::string(skip_text), true);
}

// In place of a stage's completion text when every file it names was
// missing: the stage archived nothing, so it claims nothing. Blanks up to
// `clear_to` cover the last entry shown.
void ShowNothingFound(TextConsole& console, int row, int column, int clear_to,
                      std::string_view text = kNothingFound) {
  std::string note(text);
  const int width = clear_to - column;
  if (static_cast<int>(note.size()) < width) note.resize(width, ' ');
  console.MoveCursor(row, column);
  console.WriteText(note, true);
}

// A DOS path of the configuration as the run names it: in full, where the
// drive map places it ("C:\BACKUP\03-07-RA.BAK" for "/BACKUP\" and the
// name, or for "C:\BACKUP\\" and the name), else as written.
std::string InFull(const RunContext& context, const std::string& dos_path) {
  try {
    return context.services.fs.FullPath(dos_path);
  } catch (const Failure&) {
    return dos_path;
  }
}

// The day's archive as the run names it.
std::string DayArchive(const RunContext& context) {
  return InFull(context,
                context.Configuration.BackupPath + "\\" + context.ArchiveName);
}

int Archive(RunContext& context, std::string_view source_directory,
            std::string_view name) {
  const Configuration& config = context.Configuration;
  return AddToArchive(context.services.runner, config.BackupPath,
                      context.ArchiveName, source_directory, name,
                      context.ArchivePassword, config.ArchiveFormat);
}

// The day's archive: its password and its name.
void SetUpDayArchive(RunContext& context) {
  const Configuration& config = context.Configuration;
  // Named as the missing directory it is, not as an archive that would not
  // open.
  if (!context.services.fs.IsDirectory(config.BackupPath)) {
    throw Failure(ErrPathNotFound, InFull(context, config.BackupPath),
                  "No such file or directory");
  }
  context.ArchivePassword = UnscramblePassword(
      config.PacketPassword, BackupScrambleShift(config.KeyLine));
  context.ArchiveName =
      DateText(context.services.clock.Now()).substr(0, 5) + "-RA.BAK";
}

// The name of the file a stage archives now, on its row.
void ShowEntry(TextConsole& console, const ListStage& stage,
               const std::string& name) {
  console.SetColors(pc::kLightRed, pc::kBlack);
  console.MoveCursor(stage.row, stage.entry_column);
  console.WriteText(std::string(kEntryClearWidth, ' '), true);
  console.MoveCursor(stage.row, stage.entry_column);
  console.WriteText(name, true);
}

// Whether the add that failed failed on a small file of the add before
// it, written during it.
bool FailedInAddBefore(RunContext& context) {
  return context.services.runner.zip_stage().TakeFailedInAddBefore();
}

template <std::size_t N>
void RunListStage(RunContext& context, const ListStage& stage,
                  const std::string& directory,
                  const std::array<std::string_view, N>& files) {
  TextConsole& console = context.services.console;
  if (!stage.skip_text.empty() && SwitchedOff(directory)) {
    ShowSkipLine(console, stage.skip_text);
    return;
  }
  if (stage.skip_text.empty()) console.MoveCursor(stage.row, 1);
  console.SetColors(pc::kWhite, pc::kBlack);
  console.WriteText(kBullet1 + std::string(stage.label), true);

  const int missing_before = context.MissingFiles;
  ArchiveStage archive_stage(context.services.runner);
  std::size_t next = 0;
  context.CurrentItem = files[next++];
  if (stage.before_first_add != nullptr) stage.before_first_add(context);
  std::string_view previous;
  do {
    ShowEntry(console, stage, context.CurrentItem);
    int result = Archive(context, directory, context.CurrentItem);
    try {
      JudgeArchiverResult(context, result, directory, context.CurrentItem);
    } catch (const Failure& failure) {
      // A small file of the add before, written in this one, that failed:
      // shown as its own add would have shown it.
      if (!previous.empty() && FailedInAddBefore(context)) {
        context.CurrentItem = previous;
        ShowEntry(console, stage, context.CurrentItem);
      }
      throw;
    }
    previous = files[next - 1];
    context.CurrentItem = files[next++];
  } while (context.CurrentItem != kListEnd);
  archive_stage.Commit(DayArchive(context));
  NoteCopiedFiles(context);  // of the small files the commit wrote

  console.MoveCursor(stage.row, stage.completion_column);
  console.SetColors(pc::kWhite, pc::kBlack);
  if (context.MissingFiles - missing_before == static_cast<int>(N) - 1) {
    ShowNothingFound(console, stage.row, stage.completion_column,
                     stage.entry_column + kEntryClearWidth);
    return;  // its FileMissing lines say why
  }
  console.WriteText(stage.completion, true);
  context.services.log.Write(context, stage.event);
}

// A missing file is told on standard error too, so that cron's mail names
// it and not only the exit status.
void NoteMissingFile(RunContext& context, const std::string& dos_path) {
  if (context.services.notices == nullptr) return;
  *context.services.notices +=
      MissingFileLine("velkorin", context.services.fs, dos_path) + "\n";
}

// A file archived from one copy because it kept changing while it was read
// ends the run as a missing one does, and is named on standard error, as
// the copy may be torn.
void NoteCopiedFiles(RunContext& context) {
  std::vector<std::string> copied =
      context.services.runner.zip_stage().TakeArchivedFromCopy();
  for (std::string& host_path :
       context.services.runner.arj_stage().TakeArchivedFromCopy()) {
    copied.push_back(std::move(host_path));
  }
  for (const std::string& host_path : copied) {
    ++context.CopiedFiles;
    if (context.services.notices == nullptr) continue;
    *context.services.notices +=
        CopiedFileLine("velkorin", context.services.fs, host_path) + "\n";
  }
}

}  // namespace

void JudgeArchiverResult(RunContext& context, int exit_code,
                         std::string_view source_directory,
                         std::string_view logged_name,
                         std::string_view wildcard_directory) {
  NoteCopiedFiles(context);
  if (exit_code == 0) return;
  const Archiver* row = ArchiverForFormat(context.Configuration.ArchiveFormat);
  if (row == nullptr) return;  // no archiver ran (CheckArchiveFormat)
  const std::string_view archiver = row->program;
  // The archiver says it found nothing to add.
  if (exit_code == row->nothing_matched) {
    if (!wildcard_directory.empty() &&
        context.services.fs.IsDirectory(wildcard_directory)) {
      return;  // an empty directory is nothing missing
    }
    ++context.MissingFiles;
    context.services.log.Write(context, LogEvent::FileMissing, logged_name);
    NoteMissingFile(context, std::string(source_directory) + "\\" +
                                 std::string(logged_name));
    return;
  }
  if (exit_code == dos::kCommandNotFound) {
    context.CurrentItem = archiver;
    // The stand-ins are built in: only the arj the bridge runs can be
    // missing.
    throw Failure(ErrFileNotFound, std::string(archiver),
                  "the ARJ bridge needs " +
                      std::string(archivers::ArjProgram()) +
                      ", which is not there (apt-get install arj)");
  }
  const std::string archive = DayArchive(context);
  if (exit_code == row->disk_full) {
    throw Failure(ErrDiskFull, archive, "no room to write the day's archive");
  }
  if (exit_code == row->cannot_open) {
    // The source that failed, by its own name and the host's reason, where
    // the archiver told it.
    std::optional<Failure> source =
        context.services.runner.zip_stage().TakeSourceFailure();
    if (!source)
      source = context.services.runner.arj_stage().TakeSourceFailure();
    if (source) throw SourceFailure(*source);
    throw Failure(ErrPathFileAccess, archive,
                  std::string(archiver) + " could not open " +
                      std::string(logged_name) + " or the day's archive");
  }
  if (exit_code == row->not_read_back) {
    throw Failure(
        ErrDeviceIoError, archive,
        "what was written does not read back: " + std::string(logged_name));
  }
  if (exit_code == row->damaged) {
    throw Failure(ErrDeviceIoError, archive,
                  "the day's archive is damaged or not " +
                      std::string(row->article) + " archive");
  }
  throw Failure(ErrDeviceIoError, archive,
                std::string(archiver) + " ended with exit code " +
                    std::to_string(exit_code) +
                    ": the day's archive may be damaged or not " +
                    std::string(row->article) + " archive");
}

void CheckArchiveFormat(const RunContext& context) {
  const std::string& format = context.Configuration.ArchiveFormat;
  if (IsArchiveFormat(format)) return;
  throw Failure(ErrIllegalFunctionCall, {},
                "the archive format \"" + format +
                    "\" in VELKORIN.CFG is neither ZIP nor ARJ");
}

void BackupSystemFiles(RunContext& context) {
  RunListStage(context, kSystemStage, context.Configuration.RaPath,
               SystemFiles);
}

void BackupUserBase(RunContext& context) {
  RunListStage(context, kUserBaseStage, context.Configuration.UserBasePath,
               UserBaseFiles);
}

void BackupMessageBase(RunContext& context) {
  RunListStage(context, kMessageBaseStage,
               context.Configuration.MessageBasePath, MessageBaseFiles);
}

void BackupFileDatabase(RunContext& context) {
  TextConsole& console = context.services.console;
  const std::string& base = context.Configuration.FileBasePath;
  if (SwitchedOff(base)) {
    ShowSkipLine(console, kFileDatabaseSkip);
    return;
  }
  console.MoveCursor(kFileDatabaseRow, 1);
  console.SetColors(pc::kWhite, pc::kBlack);
  console.WriteText(kBullet1 + std::string(kFileDatabaseLabel), true);
  console.SetColors(pc::kLightRed, pc::kBlack);
  const int missing_before = context.MissingFiles;
  ArchiveStage archive_stage(context.services.runner);
  const FileDatabaseStep* previous = nullptr;
  for (const FileDatabaseStep& step : kFileDatabaseSteps) {
    console.MoveCursor(kFileDatabaseRow, kFileDatabaseLabelColumn);
    console.WriteText(step.label, true);
    int result = Archive(context, base, step.wildcard);
    try {
      JudgeArchiverResult(context, result, base, step.wildcard,
                          base + "\\" + std::string(step.directory));
    } catch (const Failure&) {
      // As in a list stage: shown as the add before would have shown it.
      if (previous != nullptr && FailedInAddBefore(context)) {
        std::string label(previous->label);
        label.resize(std::max(label.size(), step.label.size()), ' ');
        console.MoveCursor(kFileDatabaseRow, kFileDatabaseLabelColumn);
        console.WriteText(label, true);
      }
      throw;
    }
    previous = &step;
  }
  archive_stage.Commit(DayArchive(context));
  NoteCopiedFiles(context);  // of the small files the commit wrote
  console.SetColors(pc::kWhite, pc::kBlack);
  if (context.MissingFiles - missing_before ==
      static_cast<int>(kFileDatabaseSteps.size())) {
    ShowNothingFound(console, kFileDatabaseRow, kFileDatabaseCompletionColumn,
                     kFileDatabaseCompletionColumn +
                         static_cast<int>(kFileDatabaseCompletion.size()),
                     kFileDatabaseNothingFound);
    return;
  }
  console.MoveCursor(kFileDatabaseRow, kFileDatabaseCompletionColumn);
  console.WriteText(kFileDatabaseCompletion, true);
  context.services.log.Write(context, LogEvent::FileDatabaseBackedUp);
}

}  // namespace velkorin
