// The check of an entry's deflated data held whole in memory: inflated with
// ISA-L's igzip, which takes about half zlib's time on small entries and
// computes the CRC-32 as it goes, into a buffer a part at a time, and never
// further than one byte past the size it must have.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

struct inflate_state;

namespace velkorin::archivers {

class WholeInflater {
 public:
  // Throws std::bad_alloc when there is no memory for its state.
  WholeInflater();
  ~WholeInflater();
  WholeInflater(const WholeInflater&) = delete;
  WholeInflater& operator=(const WholeInflater&) = delete;

  // Why `data`, the whole of a raw deflate stream (no header), does not
  // inflate to `size` bytes of CRC-32 `crc` and end at its last byte; empty
  // when it does. What it inflates to goes through `output` (not empty),
  // part by part, and is not kept.
  std::string Check(std::span<const std::uint8_t> data,
                    std::span<std::uint8_t> output, std::uint64_t size,
                    std::uint32_t crc);

 private:
  std::unique_ptr<inflate_state> state_;
};

}  // namespace velkorin::archivers
