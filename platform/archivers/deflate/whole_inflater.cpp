#include "platform/archivers/deflate/whole_inflater.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <limits>

namespace velkorin::archivers {
namespace {

constexpr std::uint64_t kMostAtOnce = std::numeric_limits<std::uint32_t>::max();

// Gives the state the next part of `data` once it has taken all it had.
void GiveInput(inflate_state& state, std::span<const std::uint8_t>& data) {
  if (state.avail_in != 0 || data.empty()) return;
  const auto take = static_cast<std::size_t>(
      std::min<std::uint64_t>(data.size(), kMostAtOnce));
  // isal_inflate only reads its input.
  state.next_in = const_cast<std::uint8_t*>(data.data());
  state.avail_in = static_cast<std::uint32_t>(take);
  data = data.subspan(take);
}

// The whole bytes after the last block's last bit, of `data` (not given
// yet) and of what the state holds: it reads ahead up to eight bytes.
std::uint64_t BytesAfterEnd(const inflate_state& state,
                            std::span<const std::uint8_t> data) {
  return data.size() + state.avail_in +
         static_cast<std::uint64_t>(std::max(state.read_in_length, 0) / 8);
}

}  // namespace

WholeInflater::WholeInflater() : state_(std::make_unique<inflate_state>()) {
  isal_inflate_init(state_.get());
}

WholeInflater::~WholeInflater() = default;

std::string WholeInflater::Check(std::span<const std::uint8_t> data,
                                 std::span<std::uint8_t> output,
                                 std::uint64_t size, std::uint32_t crc) {
  inflate_state& state = *state_;
  isal_inflate_reset(&state);
  // A raw stream, no trailer after it; the CRC-32 of its output goes in
  // state.crc.
  state.crc_flag = ISAL_GZIP_NO_HDR;
  state.avail_in = 0;
  const std::uint64_t buffer =
      std::min<std::uint64_t>(output.size(), kMostAtOnce);
  std::uint64_t made = 0;
  while (state.block_state != ISAL_BLOCK_FINISH) {
    GiveInput(state, data);
    // Room for one byte more than is left to come, so that an entry that
    // inflates further is found without inflating the rest of it.
    const std::uint64_t left = size - made;
    const auto room =
        static_cast<std::uint32_t>(left < buffer ? left + 1 : buffer);
    state.next_out = output.data();
    state.avail_out = room;
    const std::uint32_t unread = state.avail_in;
    if (isal_inflate(&state) != ISAL_DECOMP_OK) {
      return "its deflated data is damaged";
    }
    const std::uint32_t produced = room - state.avail_out;
    made += produced;
    if (made > size) return "it inflates to another size";
    // Nothing more comes of what it was given.
    if (state.block_state != ISAL_BLOCK_FINISH && produced == 0 &&
        state.avail_in == unread) {
      return "its deflated data ends early";
    }
  }
  if (BytesAfterEnd(state, data) != 0) return "data follows its deflated data";
  if (made != size) return "it inflates to another size";
  if (state.crc != crc) return "it inflates to another CRC";
  return {};
}

}  // namespace velkorin::archivers
