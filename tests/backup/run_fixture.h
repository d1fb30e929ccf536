// A backup run's services on a real temporary directory (drive C:), with a
// clock that says what the test wants and a screen the test can read.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "backup/activity_log.h"
#include "backup/run_context.h"
#include "common/clock.h"
#include "common/command_line.h"
#include "common/text_console.h"
#include "platform/dos/file_system.h"
#include "platform/failure/failure.h"
#include "platform/host/host_files.h"
#include "platform/host/processes.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/screen.h"

namespace velkorin {

// While it lives, no file of this process can grow: every write that would
// make one longer fails as a full disk does (EFBIG), and SIGXFSZ is ignored.
class NoRoomToGrow {
 public:
  NoRoomToGrow() {
    getrlimit(RLIMIT_FSIZE, &saved_limit_);
    saved_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit none = saved_limit_;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &none);
  }
  ~NoRoomToGrow() {
    setrlimit(RLIMIT_FSIZE, &saved_limit_);
    signal(SIGXFSZ, saved_handler_);
  }
  NoRoomToGrow(const NoRoomToGrow&) = delete;
  NoRoomToGrow& operator=(const NoRoomToGrow&) = delete;

 private:
  rlimit saved_limit_{};
  sighandler_t saved_handler_ = SIG_DFL;
};

class FixedClock : public Clock {
 public:
  ClockReading Now() override { return reading; }
  ClockReading reading{2027, 3, 7, 2, 0, 1, 0};
};

class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/velkorin-backup-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    fs_.emplace(host_, dos::DriveMap{{'C', dir_}, {'D', "/dev"}}, dir_);
    runner_.emplace(*fs_, host_, processes_, console_,
                    dos::HostEnvironmentFromProcess());
    context_.emplace(RunServices{console_, *fs_, *runner_, clock_, log_});
    context_->DayText = "07";
    context_->MonthAbbrev = "Mar";
  }
  void TearDown() override {
    context_.reset();
    runner_.reset();
    fs_.reset();
    std::filesystem::remove_all(dir_);
  }

  RunContext& context() { return *context_; }
  ActivityLog& log() { return log_; }

  // Screen row (1-based) as text, trailing blanks removed.
  std::string Row(int row) const {
    std::string text;
    for (int column = 0; column < pc::kColumns; ++column) {
      text += static_cast<char>(screen_.At(row - 1, column).character);
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  int Attribute(int row, int column) const {
    return screen_.At(row - 1, column - 1).attribute;
  }

  std::string HostPath(const std::string& relative) const {
    return dir_ + "/" + relative;
  }
  std::string ReadHost(const std::string& relative) const {
    std::ifstream in(HostPath(relative), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void WriteHost(const std::string& relative, const std::string& bytes) const {
    std::filesystem::create_directories(
        std::filesystem::path(HostPath(relative)).parent_path());
    std::ofstream(HostPath(relative), std::ios::binary) << bytes;
  }

  std::string dir_;
  dos::PosixHostFiles host_;
  std::optional<dos::FileSystem> fs_;
  pc::Screen screen_;
  pc::ScriptedKeyboard keyboard_;
  TextConsole console_{screen_, keyboard_};
  dos::ScriptedProcesses processes_;
  std::optional<CommandLineRunner> runner_;
  FixedClock clock_;
  ActivityLog log_;
  std::optional<RunContext> context_;
};

// The number a call fails with, or nothing.
template <typename Call>
std::optional<int> FailureNumber(Call&& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.number();
  }
  return std::nullopt;
}

}  // namespace velkorin
