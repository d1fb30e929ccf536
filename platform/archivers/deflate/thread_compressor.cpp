/*
 * Keeps one compressor for each thread and makes a new one only when the level changes.
 */
#include "platform/archivers/deflate/thread_compressor.h"

#include <memory>
#include <new>

namespace velkorin::archivers {
namespace {

struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const {
    libdeflate_free_compressor(c);
  }
};

}  // namespace

libdeflate_compressor& ThreadCompressor(int level) {
  thread_local std::unique_ptr<libdeflate_compressor, FreeCompressor>
      compressor;
  thread_local int compressor_level = 0;
  if (!compressor || compressor_level != level) {
    // Frees the old compressor, so a reference from a call at another level ends here; after a
    // failure the pointer is null and the next call tries again.
    compressor.reset(libdeflate_alloc_compressor(level));
    if (!compressor) throw std::bad_alloc();
    compressor_level = level;
  }
  return *compressor;
}

}  // namespace velkorin::archivers
