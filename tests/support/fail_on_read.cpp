// A library preloaded into a program under test that plays a disk going bad
// under one file: the file opens as ever, but every read of it fails with
// EIO, through read and pread as through the C library's streams (arj reads
// with fread and getc, whose own reads no preload sees).
//   VELKORIN_FAIL_ON_READ  how the path of that file ends ("/MSGTXT.BBS")
// A file read is known by where its descriptor leads (links followed), so
// a link to it fails as well.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool IsTheFile(int fd) {
  const char* end = std::getenv("VELKORIN_FAIL_ON_READ");
  if (end == nullptr || fd < 0) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX];
  const ssize_t got = ::readlink(link, path, sizeof path - 1);
  if (got <= 0) return false;
  path[got] = '\0';
  const std::size_t path_size = static_cast<std::size_t>(got);
  const std::size_t end_size = std::strlen(end);
  return path_size >= end_size &&
         std::strcmp(path + path_size - end_size, end) == 0;
}

// A stream's read that failed as the device's would: its error flag set.
bool FailsOnTheFile(FILE* stream) {
  if (stream == nullptr || !IsTheFile(::fileno(stream))) return false;
  stream->_flags |= _IO_ERR_SEEN;
  errno = EIO;
  return true;
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* data, size_t size) {
  if (IsTheFile(fd)) {
    errno = EIO;
    return -1;
  }
  return Next<ssize_t (*)(int, void*, size_t)>("read")(fd, data, size);
}

ssize_t pread(int fd, void* data, size_t size, off_t offset) {
  if (IsTheFile(fd)) {
    errno = EIO;
    return -1;
  }
  return Next<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, data, size,
                                                               offset);
}

ssize_t pread64(int fd, void* data, size_t size, off_t offset) {
  if (IsTheFile(fd)) {
    errno = EIO;
    return -1;
  }
  return Next<ssize_t (*)(int, void*, size_t, off_t)>("pread64")(fd, data, size,
                                                                 offset);
}

size_t fread(void* data, size_t size, size_t count, FILE* stream) {
  if (FailsOnTheFile(stream)) return 0;
  return Next<size_t (*)(void*, size_t, size_t, FILE*)>("fread")(data, size,
                                                                 count, stream);
}

int fgetc(FILE* stream) {
  if (FailsOnTheFile(stream)) return EOF;
  return Next<int (*)(FILE*)>("fgetc")(stream);
}

int getc(FILE* stream) {
  if (FailsOnTheFile(stream)) return EOF;
  return Next<int (*)(FILE*)>("getc")(stream);
}

}  // extern "C"
