// A library preloaded into a program under test that plays a node writing
// a file all through the night: each read of the file gives what the file
// held, then the file's first byte is changed, so that no two reads
// through it find the same bytes; so does each look at it (stat), as a
// program that reads it through the C library's streams (arj) is not seen
// reading.
//   VELKORIN_CHANGE_ON_READ  how the path of that file ends ("/MSGTXT.BBS")
// A file read is known by where its descriptor leads (links followed), so
// a link to it counts as well.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMostDescriptors = 4096;
enum Known : int { kUnknown = 0, kOther = 1, kTheFile = 2 };
std::atomic<int> known[kMostDescriptors];
std::atomic<unsigned> changes{0};

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool EndsAsTheFile(const char* path) {
  const char* end = std::getenv("VELKORIN_CHANGE_ON_READ");
  if (end == nullptr || path == nullptr) return false;
  const std::size_t path_size = std::strlen(path);
  const std::size_t end_size = std::strlen(end);
  return path_size >= end_size &&
         std::strcmp(path + path_size - end_size, end) == 0;
}

// Where `fd` leads, when it is the file.
bool IsTheFile(int fd, char* path, std::size_t size) {
  if (fd < 0 || fd >= kMostDescriptors || known[fd] == kOther) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t got = ::readlink(link, path, size - 1);
  if (got <= 0) return false;
  path[got] = '\0';
  const bool is = EndsAsTheFile(path);
  known[fd] = is ? kTheFile : kOther;
  return is;
}

void Change(const char* path) {
  const int out = Next<int (*)(const char*, int, ...)>("open")(
      path, O_WRONLY | O_CLOEXEC, 0);
  if (out < 0) return;
  const char byte = static_cast<char>('A' + ++changes % 26);
  Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(out, &byte, 1,
                                                                0);
  Next<int (*)(int)>("close")(out);
}

void ChangeAfterRead(int fd, ssize_t got) {
  char path[PATH_MAX];
  if (got > 0 && IsTheFile(fd, path, sizeof path)) Change(path);
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* data, size_t size) {
  const ssize_t got =
      Next<ssize_t (*)(int, void*, size_t)>("read")(fd, data, size);
  ChangeAfterRead(fd, got);
  return got;
}

ssize_t pread(int fd, void* data, size_t size, off_t offset) {
  const ssize_t got = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread")(
      fd, data, size, offset);
  ChangeAfterRead(fd, got);
  return got;
}

ssize_t pread64(int fd, void* data, size_t size, off_t offset) {
  const ssize_t got = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread64")(
      fd, data, size, offset);
  ChangeAfterRead(fd, got);
  return got;
}

int stat(const char* path, struct stat* info) {
  const int done = Next<int (*)(const char*, struct stat*)>("stat")(path, info);
  if (done == 0 && EndsAsTheFile(path)) Change(path);
  return done;
}

int close(int fd) {
  if (fd >= 0 && fd < kMostDescriptors) known[fd] = kUnknown;
  return Next<int (*)(int)>("close")(fd);
}

}  // extern "C"
