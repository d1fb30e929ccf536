// The libdeflate compressor a thread keeps from one deflate to the next, so
// that the pieces and small files a thread deflates share one.
#pragma once

#include <libdeflate.h>

namespace velkorin::archivers {

// The compressor this thread keeps for its next call at `level`. Throws
// std::bad_alloc when there is no memory for it.
libdeflate_compressor& ThreadCompressor(int level);

}  // namespace velkorin::archivers
