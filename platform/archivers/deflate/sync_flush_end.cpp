#include "platform/archivers/deflate/sync_flush_end.h"

#include <algorithm>
#include <iterator>

namespace velkorin::archivers {

std::size_t EndWithSyncFlush(std::uint64_t last_header, std::uint64_t end,
                             std::uint8_t* data) {
  data[last_header / 8] &=
      static_cast<std::uint8_t>(~(1u << (last_header % 8)));
  // Three zero bits (not the last block; stored), the rest of the byte
  // zero, then the length 0 and its complement. A byte the blocks' bits do
  // not reach is written, never read.
  const auto at = static_cast<std::size_t>(end / 8);
  const unsigned used = static_cast<unsigned>(end % 8);
  data[at] =
      used == 0 ? 0 : static_cast<std::uint8_t>(data[at] & ((1u << used) - 1));
  const auto header_end = static_cast<std::size_t>((end + 3 + 7) / 8);
  if (header_end > at + 1) data[at + 1] = 0;
  const std::uint8_t length[] = {0x00, 0x00, 0xff, 0xff};
  std::copy(std::begin(length), std::end(length), data + header_end);
  return header_end + sizeof length;
}

}  // namespace velkorin::archivers
