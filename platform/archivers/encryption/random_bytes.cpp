/*
 * Loops over getrandom, which may return fewer bytes than asked for or be interrupted by a signal,
 * until the whole span is filled.
 */
#include "platform/archivers/encryption/random_bytes.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/failure/failure.h"

namespace velkorin::archivers {

void FillRandom(std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t got = ::getrandom(bytes.data(), bytes.size(), 0);
    if (got > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(got));
    } else if (got < 0 && errno != EINTR) {
      // Saved first, since building the message may itself change errno.
      const int error = errno;
      throw Failure(ErrDeviceIoError, {},
                    std::string("no random bytes for the encryption: ") +
                        std::strerror(error),
                    error);
    }
  }
}

}  // namespace velkorin::archivers
