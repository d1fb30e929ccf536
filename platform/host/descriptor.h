// A host file descriptor that is closed when it goes: the one holder, for
// the host files and the child processes.
#pragma once

#include <unistd.h>

#include <utility>

namespace velkorin::dos {

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Descriptor() { Close(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  // Closes it; the host's result of close (0, or -1 with errno). The
  // descriptor is gone either way.
  int Close() {
    const int result = fd_ >= 0 ? ::close(std::exchange(fd_, -1)) : 0;
    return result;
  }

 private:
  int fd_ = -1;
};

}  // namespace velkorin::dos
