// A raw deflate stream (no header) inflated with ISA-L's igzip as its bytes
// come, part by part, the CRC-32 of its output computed as it goes. It tells
// where the stream stands once it has taken all it was given: ended, or
// exactly at the end of a block, with nothing of the next one read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

struct inflate_state;

namespace velkorin::archivers {

class StreamInflater {
 public:
  // Throws std::bad_alloc when there is no memory for its state.
  StreamInflater();
  ~StreamInflater();
  StreamInflater(const StreamInflater&) = delete;
  StreamInflater& operator=(const StreamInflater&) = delete;

  // Starts a new stream, from no dictionary.
  void Reset();
  // The next bytes of the stream, once it has taken all it was given before;
  // they must stay until it has.
  void Give(std::span<const std::uint8_t> input);
  // Inflates what it was given into `output` (not empty), which is not kept:
  // the bytes made, or none when the data is damaged. It stops when it has
  // taken everything, when `output` is full, or at the stream's end.
  std::optional<std::size_t> Inflate(std::span<std::uint8_t> output);

  // Bytes given and not taken yet.
  std::uint32_t unread() const;
  // The stream's last block is done and all its output made.
  bool ended() const;
  // Once ended: the whole bytes given after the last block's last bit (it
  // reads ahead up to eight bytes).
  std::uint64_t BytesAfterEnd() const;
  // Everything given is taken, and it ends a block at its last bit, on a
  // byte's boundary, in a stream that goes on.
  bool AtBlockEnd() const;
  // The CRC-32 of all it made since Reset.
  std::uint32_t crc() const;

 private:
  std::unique_ptr<inflate_state> state_;
};

}  // namespace velkorin::archivers
