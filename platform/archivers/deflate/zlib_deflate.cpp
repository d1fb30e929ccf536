/*
 * Deflates an input with a single call of zlib, into a buffer large enough that no second call is
 * needed.
 */
#include "platform/archivers/deflate/zlib_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>

#include "platform/archivers/deflate/sync_flush_end.h"

namespace velkorin::archivers {

std::size_t ZlibBound(std::size_t size) {
  // The one byte more keeps `avail_out` above zero even when the bound is used in full, since
  // DeflateWithZlib takes a full buffer for a failure.
  return compressBound(static_cast<uLong>(size)) + kSyncFlushRoom + 1;
}

std::size_t DeflateWithZlib(std::span<const std::uint8_t> input, int level,
                            bool ends_stream, std::span<std::uint8_t> out) {
  z_stream stream{};
  // libdeflate's levels go up to 12 and zlib's to 9, so 12 becomes 9 here; the negative window
  // bits leave out the zlib header.
  if (deflateInit2(&stream, std::clamp(level, 1, Z_BEST_COMPRESSION),
                   Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
  // Ends the stream on every way out, the throw below included.
  const std::unique_ptr<z_stream, int (*)(z_stream*)> ending(&stream,
                                                             deflateEnd);
  stream.next_in = const_cast<std::uint8_t*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, ends_stream ? Z_FINISH : Z_SYNC_FLUSH);
  // Room left over: the flush ended within it.
  if (status != (ends_stream ? Z_STREAM_END : Z_OK) || stream.avail_in != 0 ||
      stream.avail_out == 0) {
    throw std::logic_error("deflate output bound");
  }
  return out.size() - stream.avail_out;
}

}  // namespace velkorin::archivers
