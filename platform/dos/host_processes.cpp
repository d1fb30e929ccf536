/*
 * Runs a host program to its end, feeding it prepared input and handing what it prints to two
 * Output sinks. Run joins the child to three pipes, and one poll loop serves them together, since
 * feeding first and reading afterwards could leave both sides blocked on full pipes. Child then
 * reaps the process and turns its wait status into an exit code; a program that cannot be started
 * ends in a Failure instead.
 */
#include "platform/dos/host_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/dos/descriptor.h"
#include "platform/dos/failure.h"

extern char** environ;

namespace velkorin::dos {
namespace {

// Takes the error number as an argument because posix_spawn returns it, while pipe2 leaves it in
// errno.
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
  // A SIGPIPE that was pending before the write belongs to someone else and must stay pending.
  bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t written = ::write(fd, data, size);
  int saved_errno = errno;
  if (written < 0 && saved_errno == EPIPE && !was_pending) {
    // The zero timeout takes the signal this write raised without ever waiting for one.
    timespec zero{};
    while (sigtimedwait(&sigpipe, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  // The mask calls may change errno, and the caller tests it after a failed write.
  errno = saved_errno;
  return written;
}

// Reaps the child on every way out, killing it when we leave early (an
// Output that throws, for instance).
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  int Wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the pid may be reused, so the destructor must not signal it.
    pid_ = -1;
    // Follows the shell convention: a program ended by SIGKILL (9) yields 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
  }

 private:
  pid_t pid_;
};

}  // namespace

int PosixProcesses::Run(const ProcessRequest& request) {
  const std::string& program = request.program;
  Pipe input, output, error;
  MakePipe(input, program);
  MakePipe(output, program);
  MakePipe(error, program);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 lose O_CLOEXEC, so streams 0 to 2 survive the exec while the pipe ends
  // themselves are closed.
  posix_spawn_file_actions_adddup2(&actions, input.read.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, output.write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, error.write.get(), 2);
#if defined(__GLIBC__) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The program gets its three streams and none of our other files.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Ignored signals and the signal mask would be inherited through exec; the program starts with
  // defaults and nothing blocked.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : request.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  pid_t pid = -1;
  int spawn_error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes,
                                  argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawn_error != 0) StartFailure(spawn_error, program);
  Child child(pid);

  // Our copies of the child's ends must go: while we hold a write end, the reads below never see
  // end of file and the loop cannot finish.
  input.read.Close();
  output.write.Close();
  error.write.Close();
  // A blocking write of a large input would stop us from draining the output the program may be
  // stuck on.
  SetNonBlocking(input.write.get());

  std::string_view to_feed = request.standard_input;
  // With nothing to feed, the program sees end of file at once.
  if (to_feed.empty()) input.write.Close();
  std::vector<char> buffer(64 * 1024);
  while (output.read.get() >= 0 || error.read.get() >= 0 ||
         input.write.get() >= 0) {
    // A closed end has a negative descriptor, which poll skips, reporting no events for it.
    pollfd fds[3] = {{output.read.get(), POLLIN, 0},
                     {error.read.get(), POLLIN, 0},
                     {input.write.get(), POLLOUT, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    Descriptor* sources[2] = {&output.read, &error.read};
    Output* sinks[2] = {request.standard_output, request.standard_error};
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, a bare hang-up too: read then returns what is left, or 0 to
      // close the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (got > 0) {
        if (sinks[i] != nullptr) {
          sinks[i]->Write(std::string_view(buffer.data(), got));
        }
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        sources[i]->Close();
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      ssize_t put =
          WriteHoldingSigpipe(fds[2].fd, to_feed.data(), to_feed.size());
      // A write may be partial: if 65536 of 100000 bytes fit, the other 34464 wait for the next
      // round.
      if (put > 0) to_feed.remove_prefix(put);
      // A program that stops reading its input (EPIPE) ends only the feeding; its output is still
      // collected.
      if (to_feed.empty() || (put < 0 && errno != EINTR && errno != EAGAIN)) {
        input.write.Close();
      }
    }
  }
  return child.Wait();
}

}  // namespace velkorin::dos
