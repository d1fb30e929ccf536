// A library preloaded into a program under test that spoils one byte on its
// way to a file, as a failing disk or a faulty write path would:
//   VELKORIN_SPOIL_PATH  a part of the file's path ("velkorin-tmp-")
//   VELKORIN_SPOIL_FILE  which file created with such a path, counted from 1
//   VELKORIN_SPOIL_AT    the offset in that file of the byte to spoil
// Every write or positional write to that file that covers the offset has
// the byte's bits inverted, through the descriptor or through stdio (as arj
// writes), and so has a copy_file_range into it that covers the offset
// (the byte inverted in the file once the kernel has copied); the program
// sees its writes succeed.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

std::mutex guard;
int created = 0;
int spoiled_fd = -1;
FILE* spoiled_stream = nullptr;

long Setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? -1 : std::atol(value);
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// True when a file just created at `path` is the one to spoil.
bool IsTheOne(const char* path) {
  const char* part = std::getenv("VELKORIN_SPOIL_PATH");
  if (part == nullptr || std::strstr(path, part) == nullptr) return false;
  return ++created == Setting("VELKORIN_SPOIL_FILE");
}

void Opened(const char* path, int flags, int fd) {
  if (fd < 0 || (flags & O_CREAT) == 0) return;
  std::lock_guard lock(guard);
  if (IsTheOne(path)) spoiled_fd = fd;
}

// The bytes to write at `at`, with the spoiled one changed when they cover
// it.
const void* Spoil(const void* data, size_t size, off_t at,
                  std::vector<unsigned char>& copy) {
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

// The same for openat, which the program's host files use: the name in
// the directory is what VELKORIN_SPOIL_PATH is found in.
int OpenAtWith(const char* which, int directory, const char* path, int flags,
               va_list args) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) mode = va_arg(args, mode_t);
  const int fd = Next<int (*)(int, const char*, int, ...)>(which)(
      directory, path, flags, mode);
  Opened(path, flags, fd);
  return fd;
}

bool Spoiling(int fd) {
  std::lock_guard lock(guard);
  return fd == spoiled_fd;
}

// A stream fopen opened, or one made on the descriptor (arj opens with
// open and then writes through stdio).
bool Spoiling(FILE* stream) {
  if (stream == nullptr) return false;
  const int fd = fileno(stream);
  std::lock_guard lock(guard);
  return stream == spoiled_stream || (fd >= 0 && fd == spoiled_fd);
}

}  // namespace

extern "C" {

FILE* fopen(const char* path, const char* mode) {
  FILE* stream = Next<FILE* (*)(const char*, const char*)>("fopen")(path, mode);
  if (stream != nullptr && std::strpbrk(mode, "wa") != nullptr) {
    std::lock_guard lock(guard);
    if (IsTheOne(path)) spoiled_stream = stream;
  }
  return stream;
}

int fclose(FILE* stream) {
  {
    std::lock_guard lock(guard);
    if (stream == spoiled_stream) spoiled_stream = nullptr;
    if (stream != nullptr && fileno(stream) == spoiled_fd) spoiled_fd = -1;
  }
  return Next<int (*)(FILE*)>("fclose")(stream);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  std::vector<unsigned char> copy;
  if (Spoiling(stream)) {
    data = Spoil(data, size * count, std::ftell(stream), copy);
  }
  return Next<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite")(
      data, size, count, stream);
}

int fputc(int c, FILE* stream) {
  unsigned char byte = static_cast<unsigned char>(c);
  std::vector<unsigned char> copy;
  if (Spoiling(stream)) {
    byte = *static_cast<const unsigned char*>(
        Spoil(&byte, 1, std::ftell(stream), copy));
  }
  return Next<int (*)(int, FILE*)>("fputc")(byte, stream);
}

int putc(int c, FILE* stream) { return fputc(c, stream); }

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

int openat(int directory, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = OpenAtWith("openat", directory, path, flags, args);
  va_end(args);
  return fd;
}

int openat64(int directory, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = OpenAtWith("openat64", directory, path, flags, args);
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
  if (Spoiling(fd)) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0) data = Spoil(data, size, at, copy);
  }
  return Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t at) {
  std::vector<unsigned char> copy;
  if (Spoiling(fd)) data = Spoil(data, size, at, copy);
  return Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, data,
                                                                      size, at);
}

ssize_t copy_file_range(int in, off64_t* in_at, int out, off64_t* out_at,
                        size_t size, unsigned flags) {
  const bool spoiling = Spoiling(out);
  auto position = [](int fd, const off64_t* at) {
    return at != nullptr ? *at : lseek(fd, 0, SEEK_CUR);
  };
  const off64_t from = spoiling ? position(in, in_at) : 0;
  const off64_t start = spoiling ? position(out, out_at) : 0;
  const ssize_t copied =
      Next<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned)>(
          "copy_file_range")(in, in_at, out, out_at, size, flags);
  const long target = Setting("VELKORIN_SPOIL_AT");
  if (spoiling && copied > 0 && from >= 0 && start >= 0 && target >= start &&
      target < start + copied) {
    // The byte as the source holds it (the file may be open for writing
    // only), written back inverted through the next pwrite, not this
    // library's.
    unsigned char byte = 0;
    if (Next<ssize_t (*)(int, void*, size_t, off_t)>("pread")(
            in, &byte, 1, from + (target - start)) == 1) {
      byte ^= 0xFF;
      Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(out, &byte,
                                                                   1, target);
    }
  }
  return copied;
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t at) {
  std::vector<unsigned char> copy;
  if (Spoiling(fd)) data = Spoil(data, size, at, copy);
  return Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64")(
      fd, data, size, at);
}

}  // extern "C"
