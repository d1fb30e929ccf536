#include "backup/virus_check.h"

#include <exception>
#include <memory>
#include <string>

#include "backup/activity_log.h"
#include "common/command_line.h"
#include "common/configuration.h"
#include "common/failure_line.h"
#include "platform/failure/failure.h"
#include "platform/pc/colors.h"

namespace velkorin {
namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kProbeListingName = "KOBSRCH.TMP";
// The rows the scanner's own screen output may use.
constexpr int kScannerTopRow = 4;
constexpr int kScannerBottomRow = 7;
// "Done!" goes right after the checking message on row 3.
constexpr int kDoneRow = 3;
constexpr int kDoneColumn = 40;

std::string BulletText(const char* text) {
  return std::string(1, static_cast<char>(kBullet)) + text;
}

// Deletes one of this stage's own files. A missing one is named in the
// failure, since the run's current item still names the configuration file.
void DeleteStageFile(dos::FileSystem& fs, const std::string& name) {
  if (!fs.Exists(name)) throw Failure(ErrFileNotFound, name);
  fs.Delete(name);
}

// Removes a leftover of an earlier run (or a link planted in its place), so
// that it cannot stand in for this run's result nor lead a write elsewhere.
void DeleteLeftover(dos::FileSystem& fs, const std::string& name) {
  fs.RemoveLeftover(name);
}

// While the scanner runs, its output scrolls within rows 4 to 7 only, so the
// lines above and below keep their place however much it writes.
class ScannerWindow {
 public:
  explicit ScannerWindow(TextConsole& console)
      : console_(console),
        top_(console.window_top()),
        bottom_(console.window_bottom()) {
    const int column = console_.column();
    console_.SetWindow(kScannerTopRow, kScannerBottomRow);
    console_.MoveCursor(kScannerTopRow, column);
  }
  ~ScannerWindow() { console_.SetWindow(top_, bottom_); }
  ScannerWindow(const ScannerWindow&) = delete;
  ScannerWindow& operator=(const ScannerWindow&) = delete;

 private:
  TextConsole& console_;
  int top_;
  int bottom_;
};

// When the stage is left by a failure, takes away whatever of its
// temporary files is still there. On the normal way out every file has
// already been removed by the step that handles it.
class StageFileSweeper {
 public:
  explicit StageFileSweeper(dos::FileSystem& fs)
      : fs_(fs), exceptions_(std::uncaught_exceptions()) {}
  ~StageFileSweeper() {
    if (std::uncaught_exceptions() == exceptions_) return;
    // The failure on its way to the trap is the one that counts; one that
    // keeps a leftover from going is not reported over it.
    RemoveVirusCheckFiles(fs_);
  }
  StageFileSweeper(const StageFileSweeper&) = delete;
  StageFileSweeper& operator=(const StageFileSweeper&) = delete;

 private:
  dos::FileSystem& fs_;
  int exceptions_;
};

}  // namespace

void RemoveVirusCheckFiles(dos::FileSystem& fs, std::string* notices) {
  for (const std::string& name :
       {kScanBatchName, std::string(kScannerReportName),
        std::string(kNoVirusIndicatorName), std::string(kProbeListingName)}) {
    try {
      fs.RemoveLeftover(name);
    } catch (const Failure& failure) {
      if (notices != nullptr) {
        *notices +=
            FailureLine("velkorin", failure, fs, name) + "; left in place\n";
      }
    }
  }
}

std::string ScanBatchText(const std::string& scanner_command,
                          const std::string& ra_path) {
  std::string text;
  for (const std::string& line : {
           std::string("@ECHO OFF"),
           scanner_command + " " + ra_path + "\\*.* > " + kScannerReportName,
           std::string("IF NOT ERRORLEVEL 1 GOTO NoVirii"),
           std::string("GOTO EndBatch"),
           std::string(),
           std::string(":NoVirii"),
           std::string("REN ") + kScannerReportName + " " +
               kNoVirusIndicatorName,
           std::string(),
           std::string(":EndBatch"),
       }) {
    text += line;
    text += kCrLf;
  }
  return text;
}

void CheckForViruses(RunContext& run) {
  TextConsole& console = run.services.console;
  dos::FileSystem& fs = run.services.fs;
  CommandLineRunner& runner = run.services.runner;
  const Configuration& config = run.Configuration;

  console.SetColors(pc::kWhite, pc::kBlack);
  if (config.ScannerCommand == kOffValue) {
    console.WriteText(BulletText(" Virus scanning turned OFF by Request"),
                      true);
    return;
  }
  console.WriteText(BulletText(" Checking the RA files for Viruses... "), true);
  console.WriteText(BulletText(" "), false);

  StageFileSweeper sweeper(fs);
  DeleteLeftover(fs, kNoVirusIndicatorName);
  DeleteLeftover(fs, kScannerReportName);
  DeleteLeftover(fs, kScanBatchName);

  {
    ScannerWindow window(console);
    {
      std::unique_ptr<dos::File> batch = fs.CreateExclusive(kScanBatchName);
      batch->Write(ScanBatchText(config.ScannerCommand, config.RaPath));
      batch->Close();
    }
    runner.RunCommandLine(kScanBatchName);
    DeleteStageFile(fs, kScanBatchName);
  }

  console.MoveCursor(kScannerBottomRow, 1);
  console.WriteText(std::string(80, ' '), true);
  console.MoveCursor(kDoneRow, kDoneColumn);

  if (ProbeFile(runner, fs, kNoVirusIndicatorName, "", "") == "True") {
    console.WriteText("Done!", true);
    run.services.log.Write(run, LogEvent::NoVirusesFound);
    DeleteStageFile(fs, kNoVirusIndicatorName);
    return;
  }
  DeleteStageFile(fs, kScannerReportName);
  throw Failure(ErrVirusOrProblem, {},
                "the virus scanner found something or did not end clean");
}

}  // namespace velkorin
