// zlib's deflate, for what libdeflate writes a block PKUNZIP cannot inflate
// of: zlib gives every dynamic block two distance codes of non-zero length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace velkorin::archivers {

// What DeflateWithZlib may write of `size` bytes: zlib's bound for its
// default window and memory, with room for a sync flush's end.
std::size_t ZlibBound(std::size_t size);

// zlib's deflate of the whole input into `out` (of ZlibBound bytes), ended
// as a sync flush ends it or, at the end of the stream, with a last block.
// Returns the size written. Throws std::bad_alloc when zlib has no memory.
std::size_t DeflateWithZlib(std::span<const std::uint8_t> input, int level,
                            bool ends_stream, std::span<std::uint8_t> out);

}  // namespace velkorin::archivers
