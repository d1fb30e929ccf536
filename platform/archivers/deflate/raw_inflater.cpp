/*
 * Sets zlib up with negative window bits, which mean raw deflate data, and releases it again.
 */
#include "platform/archivers/deflate/raw_inflater.h"

#include <new>

namespace velkorin::archivers {

RawInflater::RawInflater() {
  if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
}

RawInflater::~RawInflater() { inflateEnd(&stream_); }

}  // namespace velkorin::archivers
