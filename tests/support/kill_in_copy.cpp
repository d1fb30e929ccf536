// A library preloaded into a program under test that kills it, as a power
// cut or an operator would, in the middle of writing a file that has no
// name (one opened with O_TMPFILE):
//   VELKORIN_KILL_IN_COPY  the write to such a file that is never made (2:
//                          the second)
// The program gets SIGKILL before that write, so everything done before it
// stands as the kill left it.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>

namespace {

constexpr int kMostDescriptors = 4096;
std::atomic<bool> unnamed[kMostDescriptors];
std::atomic<long> writes{0};

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int Noted(int fd, int flags) {
  if (fd >= 0 && fd < kMostDescriptors) {
    unnamed[fd] = (flags & O_TMPFILE) == O_TMPFILE;
  }
  return fd;
}

void KillAtTheWriteSet(int fd) {
  if (fd < 0 || fd >= kMostDescriptors || !unnamed[fd]) return;
  const char* at = std::getenv("VELKORIN_KILL_IN_COPY");
  if (at != nullptr && ++writes >= std::atol(at)) ::raise(SIGKILL);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list list;
  va_start(list, flags);
  const mode_t mode = va_arg(list, mode_t);
  va_end(list);
  return Noted(Next<int (*)(const char*, int, ...)>("open")(path, flags, mode),
               flags);
}

int open64(const char* path, int flags, ...) {
  va_list list;
  va_start(list, flags);
  const mode_t mode = va_arg(list, mode_t);
  va_end(list);
  return Noted(
      Next<int (*)(const char*, int, ...)>("open64")(path, flags, mode), flags);
}

ssize_t write(int fd, const void* data, size_t size) {
  KillAtTheWriteSet(fd);
  return Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, size);
}

}  // extern "C"
