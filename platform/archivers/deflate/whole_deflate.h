// The deflate of a small input whole, at once, on the calling thread: the
// method-8 data of a small ZIP entry, every block of it one PKUNZIP 2.04g
// inflates.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velkorin::archivers {

// Deflates the whole of a small input at once, on the calling thread, with
// the compressor this thread keeps for its next call. Throws std::bad_alloc
// when there is no memory for it.
std::vector<std::uint8_t> DeflateWhole(std::span<const std::uint8_t> input,
                                       int level);

}  // namespace velkorin::archivers
