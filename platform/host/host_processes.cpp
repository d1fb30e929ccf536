#include "platform/host/host_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/failure/failure.h"
#include "platform/host/descriptor.h"
#include "platform/host/interruption.h"

extern char** environ;

namespace velkorin::dos {
namespace {

[[noreturn]] void StartFailure(int host_errno, const std::string& program) {
  throw Failure(host_errno == ENOMEM || host_errno == EAGAIN
                    ? ErrOutOfMemory
                    : ErrIllegalFunctionCall,
                program);
}

struct Pipe {
  Descriptor read, write;
};

void MakePipe(Pipe& pipe, const std::string& program) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) StartFailure(errno, program);
  pipe.read.Reset(fds[0]);
  pipe.write.Reset(fds[1]);
}

void SetNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Writes to a pipe whose reader may be gone without the process being
// killed by SIGPIPE: the signal is held back and a pending one taken away.
ssize_t WriteHoldingSigpipe(int fd, const char* data, std::size_t size) {
  sigset_t sigpipe, old_mask, pending;
  sigemptyset(&sigpipe);
  sigaddset(&sigpipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &sigpipe, &old_mask);
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t written = ::write(fd, data, size);
  int saved_errno = errno;
  if (written < 0 && saved_errno == EPIPE && !was_pending) {
    timespec zero{};
    while (sigtimedwait(&sigpipe, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = saved_errno;
  return written;
}

// Reaps the child on every way out. Leaving early (an interruption, an
// Output that throws) kills its whole process group first, so nothing it
// started goes on without the run.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      Kill();
      Wait();
    }
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
  }
  // Whether the program has ended (reaped, its exit code kept).
  bool Ended() {
    if (pid_ <= 0) return true;
    int status = 0;
    pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      Keep(status);
      return true;
    }
    return false;
  }
  int Wait() {
    if (pid_ > 0) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      Keep(status);
    }
    return exit_code_;
  }

 private:
  void Keep(int status) {
    pid_ = -1;
    exit_code_ =
        WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }

  pid_t pid_;
  int exit_code_ = 0;
};

// In the child between fork and exec: only async-signal-safe calls. The
// child gets its three streams and no other descriptor, default signal
// handling with nothing blocked, a process group of its own, and is killed
// when the run ends in any way (even by SIGKILL). An exec that fails sends
// its errno through `report`.
[[noreturn]] void BecomeProgram(const std::string& program, char** argv, int in,
                                int out, int err, int report, pid_t parent,
                                int file_mask) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (file_mask >= 0) ::umask(static_cast<mode_t>(file_mask));
  if (::getppid() != parent) ::_exit(127);
  ::setpgid(0, 0);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number == SIGKILL || signal_number == SIGSTOP) continue;
    ::sigaction(signal_number, &standard, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
    int error = errno;
    ssize_t ignored = ::write(report, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
  }
  // The report pipe closes itself on exec (O_CLOEXEC); everything else goes.
  if (report > 3) ::close_range(3, static_cast<unsigned>(report) - 1, 0);
  ::close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
  ::execve(program.c_str(), argv, environ);
  int error = errno;
  ssize_t ignored = ::write(report, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

// Reads what is there without waiting; false once the stream is closed.
bool Drain(Descriptor& source, Output* sink, std::vector<char>& buffer) {
  for (;;) {
    ssize_t got = ::read(source.get(), buffer.data(), buffer.size());
    if (got > 0) {
      if (sink != nullptr) sink->Write(std::string_view(buffer.data(), got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;
    source.Close();
    return false;
  }
}

// How long a wait on the program lasts at most before its end and an
// interruption are looked at again (a signal taken by another thread does
// not end the wait).
constexpr int kPollMilliseconds = 500;

}  // namespace

int PosixProcesses::Run(const ProcessRequest& request) {
  ThrowIfInterrupted();
  const std::string& program = request.program;
  Pipe input, output, error, report;
  MakePipe(input, program);
  MakePipe(output, program);
  MakePipe(error, program);
  MakePipe(report, program);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : request.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) StartFailure(errno, program);
  if (pid == 0) {
    BecomeProgram(
        program, argv.data(), input.read.get(), output.write.get(),
        error.write.get(), report.write.get(), parent,
        request.file_mask ? static_cast<int>(*request.file_mask & 0777) : -1);
  }
  Child child(pid);
  // Set from this side too, so the group exists before anything kills it.
  ::setpgid(pid, pid);

  input.read.Close();
  output.write.Close();
  error.write.Close();
  report.write.Close();
  int exec_error = 0;
  ssize_t reported;
  while ((reported =
              ::read(report.read.get(), &exec_error, sizeof exec_error)) < 0 &&
         errno == EINTR) {
  }
  if (reported == static_cast<ssize_t>(sizeof exec_error)) {
    child.Wait();
    StartFailure(exec_error, program);
  }
  report.read.Close();

  SetNonBlocking(input.write.get());
  SetNonBlocking(output.read.get());
  SetNonBlocking(error.read.get());

  std::string_view to_feed = request.standard_input;
  if (to_feed.empty()) input.write.Close();
  std::vector<char> buffer(64 * 1024);
  Descriptor* sources[2] = {&output.read, &error.read};
  Output* sinks[2] = {request.standard_output, request.standard_error};
  // The wait is for the program, not for its streams: a child it leaves
  // behind holding them does not keep the run waiting. The program's end
  // wakes the wait through its pidfd (where the host has none, the wait
  // looks again now and then).
  const int ended_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  Descriptor ended(ended_fd);
  while (!child.Ended()) {
    ThrowIfInterrupted();
    pollfd fds[4] = {{output.read.get(), POLLIN, 0},
                     {error.read.get(), POLLIN, 0},
                     {input.write.get(), POLLOUT, 0},
                     {ended.get(), POLLIN, 0}};
    if (::poll(fds, 4, kPollMilliseconds) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && fds[i].revents != 0) {
        Drain(*sources[i], sinks[i], buffer);
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      ssize_t put =
          WriteHoldingSigpipe(fds[2].fd, to_feed.data(), to_feed.size());
      if (put > 0) to_feed.remove_prefix(put);
      if (to_feed.empty() || (put < 0 && errno != EINTR && errno != EAGAIN)) {
        input.write.Close();
      }
    }
  }
  // What the program wrote before it ended.
  for (int i = 0; i < 2; ++i) {
    if (sources[i]->get() >= 0) Drain(*sources[i], sinks[i], buffer);
  }
  ThrowIfInterrupted();
  return child.Wait();
}

}  // namespace velkorin::dos
