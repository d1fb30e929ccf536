/*
 * Starts real programs of the host system through PosixProcesses and checks the exit code, the
 * bytes that come back and the failure raised when nothing can be started. RunShell wraps a script
 * into a request for /bin/sh. Tests that need exact arguments, other sinks or another program fill
 * in a ProcessRequest themselves.
 */
#include <gtest/gtest.h>

#include "platform/failure/failure.h"
#include "platform/host/host_processes.h"

namespace velkorin::dos {
namespace {

// Counts what arrives without keeping it.
class CountingOutput : public Output {
 public:
  void Write(std::string_view bytes) override {
    bytes_ += bytes.size();
    ++writes_;
  }
  std::size_t bytes_ = 0;
  int writes_ = 0;
};

// Returns what Run reports for the script. A null out or err leaves that stream without a
// receiver, and an empty input gives the script an immediate end of file.
int RunShell(const std::string& script, StringOutput* out = nullptr,
             StringOutput* err = nullptr, std::string input = {}) {
  PosixProcesses processes;
  ProcessRequest request;
  request.program = "/bin/sh";
  request.arguments = {"-c", script};
  request.standard_input = std::move(input);
  request.standard_output = out;
  request.standard_error = err;
  return processes.Run(request);
}

// A program ended by a signal reports 128 plus the signal's number. $$ is the shell's own process,
// so the shell itself dies: signal 11 gives 139.
TEST(PosixProcessesTest, ExitCodesAndSignals) {
  struct Case {
    const char* script;
    int exit_code;
  } cases[] = {
      {"exit 0", 0},
      {"exit 1", 1},
      {"exit 254", 254},
      {"kill -SEGV $$", 128 + 11},
      {"kill -KILL $$", 128 + 9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunShell(c.script), c.exit_code) << c.script;
  }
}

TEST(PosixProcessesTest, OutputsArriveApartAndInputIsFedThenClosed) {
  StringOutput out, err;
  EXPECT_EQ(RunShell("cat; echo problem >&2; echo done", &out, &err,
                     "line one\nline two\n"),
            0);
  EXPECT_EQ(out.text, "line one\nline two\ndone\n");
  EXPECT_EQ(err.text, "problem\n");
}

TEST(PosixProcessesTest, NoInputMeansAnEmptyStandardInput) {
  StringOutput out;
  EXPECT_EQ(RunShell("wc -c", &out), 0);
  EXPECT_EQ(out.text, "0\n");
}

TEST(PosixProcessesTest, ArgumentsPassUnchanged) {
  StringOutput out;
  PosixProcesses processes;
  ProcessRequest request;
  request.program = "/bin/echo";
  request.arguments = {"C:\\RA\\*.*", "two words", "/C"};
  request.standard_output = &out;
  EXPECT_EQ(processes.Run(request), 0);
  EXPECT_EQ(out.text, "C:\\RA\\*.* two words /C\n");
}

// Both streams carry far more than a pipe holds, so Run has to drain them side by side; waiting
// for one to end first could leave the program stuck on the other.
TEST(PosixProcessesTest, MegabytesOnBothStreamsFlowThrough) {
  PosixProcesses processes;
  ProcessRequest request;
  request.program = "/bin/sh";
  request.arguments = {
      "-c", "head -c 8000000 /dev/zero; head -c 3000000 /dev/zero >&2"};
  CountingOutput out, err;
  request.standard_output = &out;
  request.standard_error = &err;
  EXPECT_EQ(processes.Run(request), 0);
  EXPECT_EQ(out.bytes_, 8000000u);
  EXPECT_EQ(err.bytes_, 3000000u);
  EXPECT_GT(out.writes_, 1);  // forwarded as it came, not held back
}

// Exit code 3 must come through although the program ends with input still unread.
TEST(PosixProcessesTest, DiscardedOutputsAndAnUnreadInputDoNotBlock) {
  // The program never reads the megabytes offered to it.
  std::string input(4 * 1024 * 1024, 'x');
  EXPECT_EQ(
      RunShell("head -c 5000000 /dev/zero; exit 3", nullptr, nullptr, input),
      3);
}

TEST(PosixProcessesTest, AProgramThatCannotStartFailsWith5) {
  PosixProcesses processes;
  // A missing file, a file that is normally not executable and a directory must all end in the
  // same error number.
  for (const char* program : {"/nonexistent/program", "/etc/hostname", "/"}) {
    ProcessRequest request;
    request.program = program;
    try {
      processes.Run(request);
      ADD_FAILURE() << program << " started";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), ErrIllegalFunctionCall) << program;
    }
  }
}

}  // namespace
}  // namespace velkorin::dos
