#include "platform/archivers/deflate/stream_inflater.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <limits>

namespace velkorin::archivers {

StreamInflater::StreamInflater() : state_(std::make_unique<inflate_state>()) {
  isal_inflate_init(state_.get());
  Reset();
}

StreamInflater::~StreamInflater() = default;

void StreamInflater::Reset() {
  isal_inflate_reset(state_.get());
  // A raw stream, no trailer after it; the CRC-32 of its output goes in
  // state.crc.
  state_->crc_flag = ISAL_GZIP_NO_HDR;
  state_->avail_in = 0;
}

void StreamInflater::Give(std::span<const std::uint8_t> input) {
  // Parts are a read's size, far below the most isal_inflate takes at once;
  // it only reads its input.
  state_->next_in = const_cast<std::uint8_t*>(input.data());
  state_->avail_in = static_cast<std::uint32_t>(input.size());
}

std::optional<std::size_t> StreamInflater::Inflate(
    std::span<std::uint8_t> output) {
  inflate_state& state = *state_;
  const auto room = static_cast<std::uint32_t>(std::min<std::size_t>(
      output.size(), std::numeric_limits<std::uint32_t>::max()));
  state.next_out = output.data();
  state.avail_out = room;
  if (isal_inflate(&state) != ISAL_DECOMP_OK) return std::nullopt;
  return room - state.avail_out;
}

std::uint32_t StreamInflater::unread() const { return state_->avail_in; }

bool StreamInflater::ended() const {
  return state_->block_state == ISAL_BLOCK_FINISH;
}

std::uint64_t StreamInflater::BytesAfterEnd() const {
  return state_->avail_in +
         static_cast<std::uint64_t>(std::max(state_->read_in_length, 0) / 8);
}

bool StreamInflater::AtBlockEnd() const {
  const inflate_state& state = *state_;
  // Between blocks it waits for the next one's header (or has begun to read
  // one); a header begun keeps its bytes in tmp_in_buffer and its bits in
  // read_in, the bits of the last byte left after a block's end too.
  const bool between = state.block_state == ISAL_BLOCK_NEW_HDR ||
                       state.block_state == ISAL_BLOCK_HDR;
  return between && state.avail_in == 0 && state.read_in_length == 0 &&
         state.tmp_in_size == 0;
}

std::uint32_t StreamInflater::crc() const { return state_->crc; }

}  // namespace velkorin::archivers
