// Reading until a count is met: a read may give fewer bytes than asked for
// before the end (a pipe, a signal, a reader that hands out pieces), so whoever
// needs a count reads again until it has it or the input ends.
#pragma once

#include <concepts>
#include <cstddef>

#include "platform/host/file.h"

namespace velkorin::dos {

// Calls `read(data, size)` (up to `size` bytes, 0 at the end) until `size`
// bytes are in `data` or it gives 0; returns how many are in. A failure of
// `read` passes through.
template <typename Byte, std::invocable<Byte*, std::size_t> Reader>
std::size_t ReadFully(Reader&& read, Byte* data, std::size_t size) {
  std::size_t have = 0;
  while (have < size) {
    const std::size_t got = read(data + have, size - have);
    if (got == 0) break;
    have += got;
  }
  return have;
}

// The same from `file`'s position, which moves past what was read: fewer
// than `size` only at the end of the file.
std::size_t ReadFully(File& file, char* data, std::size_t size);

}  // namespace velkorin::dos
