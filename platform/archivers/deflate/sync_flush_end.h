// The end of a deflate piece that others follow. libdeflate ends what it
// writes with a last block; a piece that others follow must end as zlib's
// sync flush ends it instead: its last block made an ordinary one, and an
// empty stored block after it, on a byte boundary, so that the next piece
// starts a block of its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velkorin::archivers {

// What the end needs beyond the walked blocks: at most one byte for the
// three header bits of the empty stored block, and its four bytes of
// length.
inline constexpr std::size_t kSyncFlushRoom = 5;

// Ends the deflate in `data` whose last block starts at bit `last_header`
// and whose bits end at bit `end` as a sync flush ends it. Reads no byte at
// or past bit `end`'s byte that the bits do not reach, so the bytes after
// the blocks (kSyncFlushRoom of them) may hold anything. Returns the new
// size.
std::size_t EndWithSyncFlush(std::uint64_t last_header, std::uint64_t end,
                             std::uint8_t* data);

}  // namespace velkorin::archivers
