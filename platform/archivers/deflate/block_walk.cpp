#include "platform/archivers/deflate/block_walk.h"

#include <zlib.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/archivers/deflate/deflate_block_header.h"
#include "platform/archivers/deflate/raw_inflater.h"

namespace velkorin::archivers {
namespace {

constexpr std::size_t kCheckBufferSize = 64 * 1024;

// The inflater this thread keeps for its walks, and the buffer its output
// goes through.
struct ThreadWalker {
  RawInflater inflater;
  std::unique_ptr<std::uint8_t[]> check =
      std::make_unique_for_overwrite<std::uint8_t[]>(kCheckBufferSize);

  static ThreadWalker& Get() {
    thread_local std::unique_ptr<ThreadWalker> walker;
    if (!walker) walker = std::make_unique<ThreadWalker>();
    return *walker;
  }
};

// One walk: the inflate of `deflated` block by block, its output compared
// with `input` as it comes.
struct Walk {
  z_stream& inflater;
  std::uint8_t* check;
  std::span<const std::uint8_t> input;
  std::span<const std::uint8_t> deflated;
  std::size_t checked = 0;

  std::uint64_t BitPosition() const {
    const std::uint64_t taken = deflated.size() - inflater.avail_in;
    return taken * 8 - static_cast<std::uint64_t>(inflater.data_type & 63);
  }

  // Inflates up to the next block's end; whether the stream ended.
  bool ToBlockEnd() {
    inflater.next_out = check;
    inflater.avail_out = static_cast<uInt>(kCheckBufferSize);
    const int status = inflate(&inflater, Z_BLOCK);
    const std::size_t got = kCheckBufferSize - inflater.avail_out;
    if (got > input.size() - checked ||
        std::memcmp(check, input.data() + checked, got) != 0) {
      throw std::logic_error("deflate does not give back its input");
    }
    checked += got;
    if (status == Z_STREAM_END) return true;
    if (status != Z_OK) throw std::logic_error("deflate damaged");
    return false;
  }
};

}  // namespace

BlockWalk WalkBlocks(std::span<const std::uint8_t> input,
                     std::span<const std::uint8_t> deflated) {
  ThreadWalker& walker = ThreadWalker::Get();
  z_stream& inflater = *walker.inflater;
  if (inflateReset(&inflater) != Z_OK) throw std::logic_error("inflate state");
  inflater.next_in = const_cast<std::uint8_t*>(deflated.data());
  inflater.avail_in = static_cast<uInt>(deflated.size());
  Walk step{inflater, walker.check.get(), input, deflated};
  BlockWalk walk;  // the first block starts the deflate
  walk.pkunzip_takes = PkunzipTakes(ReadBlockHeader(deflated, 0));
  std::optional<std::uint64_t> end;
  while (!step.ToBlockEnd()) {
    // Between blocks: after the last one, where the bits end (before
    // inflate skips to the byte's end); else where a block starts.
    if ((inflater.data_type & 128) == 0) continue;
    if ((inflater.data_type & 64) != 0) {
      end = step.BitPosition();
    } else {
      walk.last_header = step.BitPosition();
      walk.pkunzip_takes =
          walk.pkunzip_takes &&
          PkunzipTakes(ReadBlockHeader(deflated, walk.last_header));
    }
  }
  if (!end || step.checked != input.size() || inflater.avail_in != 0) {
    throw std::logic_error("deflate does not give back its input");
  }
  walk.end = *end;
  return walk;
}

bool PkunzipTakesEveryBlock(std::span<const std::uint8_t> input,
                            std::span<const std::uint8_t> deflated) {
  const BlockHeader first = ReadBlockHeader(deflated, 0);
  if (first.last) return PkunzipTakes(first);
  return WalkBlocks(input, deflated).pkunzip_takes;
}

}  // namespace velkorin::archivers
