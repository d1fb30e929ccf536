// The check of an entry's deflated data held whole in memory: inflated with
// ISA-L's igzip (StreamInflater), which takes about half zlib's time on
// small entries and computes the CRC-32 as it goes, into a buffer a part at
// a time, and never further than one byte past the size it must have.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/archivers/deflate/stream_inflater.h"

namespace velkorin::archivers {

class WholeInflater {
 public:
  // Why `data`, the whole of a raw deflate stream (no header), does not
  // inflate to `size` bytes of CRC-32 `crc` and end at its last byte; empty
  // when it does. What it inflates to goes through `output` (not empty),
  // part by part, and is not kept.
  std::string Check(std::span<const std::uint8_t> data,
                    std::span<std::uint8_t> output, std::uint64_t size,
                    std::uint32_t crc);

 private:
  StreamInflater stream_;
};

}  // namespace velkorin::archivers
