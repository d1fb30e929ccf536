// A library preloaded into a program under test that spoils one byte on its
// way to a file, as a failing disk or a faulty write path would:
//   VELKORIN_SPOIL_PATH  a part of the file's path ("velkorin-tmp-")
//   VELKORIN_SPOIL_FILE  which file created with such a path, counted from 1
//   VELKORIN_SPOIL_AT    the offset in that file of the byte to spoil
// Every write or positional write to that file that covers the offset has
// the byte's bits inverted; the program sees its writes succeed.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

std::mutex guard;
int created = 0;
int spoiled_fd = -1;

long Setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? -1 : std::atol(value);
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void Opened(const char* path, int flags, int fd) {
  const char* part = std::getenv("VELKORIN_SPOIL_PATH");
  if (fd < 0 || part == nullptr || (flags & O_CREAT) == 0 ||
      std::strstr(path, part) == nullptr) {
    return;
  }
  std::lock_guard lock(guard);
  if (++created == Setting("VELKORIN_SPOIL_FILE")) spoiled_fd = fd;
}

// The bytes to write, with the spoiled one changed when they cover it.
const void* Spoil(int fd, const void* data, size_t size, off_t at,
                  std::vector<unsigned char>& copy) {
  {
    std::lock_guard lock(guard);
    if (fd != spoiled_fd) return data;
  }
  const long target = Setting("VELKORIN_SPOIL_AT");
  if (target < at || target >= at + static_cast<off_t>(size)) return data;
  const auto* bytes = static_cast<const unsigned char*>(data);
  copy.assign(bytes, bytes + size);
  copy[static_cast<size_t>(target - at)] ^= 0xFF;
  return copy.data();
}

int OpenWith(const char* which, const char* path, int flags, va_list args) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) mode = va_arg(args, mode_t);
  const int fd = Next<int (*)(const char*, int, ...)>(which)(path, flags, mode);
  Opened(path, flags, fd);
  return fd;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = OpenWith("open", path, flags, args);
  va_end(args);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = OpenWith("open64", path, flags, args);
  va_end(args);
  return fd;
}

int close(int fd) {
  {
    std::lock_guard lock(guard);
    if (fd == spoiled_fd) spoiled_fd = -1;
  }
  return Next<int (*)(int)>("close")(fd);
}

ssize_t write(int fd, const void* data, size_t size) {
  std::vector<unsigned char> copy;
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (at >= 0) data = Spoil(fd, data, size, at, copy);
  return Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t at) {
  std::vector<unsigned char> copy;
  data = Spoil(fd, data, size, at, copy);
  return Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, data,
                                                                      size, at);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t at) {
  std::vector<unsigned char> copy;
  data = Spoil(fd, data, size, at, copy);
  return Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64")(
      fd, data, size, at);
}

}  // extern "C"
