#include "platform/archivers/deflate/sync_flush_end.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <iterator>
#include <vector>

namespace velkorin::archivers {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Deflate bits as a deflater writes them: low bit first, Huffman codes
// from their top bit.
class BitWriter {
 public:
  void Bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  void Code(std::uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  std::uint64_t position() const { return position_; }
  const Bytes& bytes() const { return bytes_; }

 private:
  void Bit(std::uint32_t bit) {
    if (position_ % 8 == 0) bytes_.push_back(0);
    bytes_.back() |= static_cast<std::uint8_t>(bit << (position_ % 8));
    ++position_;
  }
  Bytes bytes_;
  std::uint64_t position_ = 0;
};

Bytes Inflated(const Bytes& deflated) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
  Bytes out(4096);
  stream.next_in = const_cast<std::uint8_t*>(deflated.data());
  stream.avail_in = static_cast<uInt>(deflated.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - stream.avail_out);
  inflateEnd(&stream);
  return out;
}

// A last fixed block of `count` literals 0xC8 (9 bits each) ends at bit
// 10 + 9 * count: every bit position in a byte, a byte boundary among them.
// Its end as a sync flush is the same whatever the bytes after the block
// held, and with a last block after it inflates to the literals.
TEST(SyncFlushEndTest, EndsAlikeWhateverFollowsTheBlocks) {
  for (int count = 0; count < 8; ++count) {
    BitWriter bits;
    bits.Bits(1, 1);  // the last block
    bits.Bits(1, 2);  // fixed codes
    for (int i = 0; i < count; ++i) bits.Code(0x190 + (0xC8 - 144), 9);
    bits.Code(0, 7);  // end of block
    const std::uint64_t end = bits.position();
    Bytes ended[2];
    for (int fill = 0; fill < 2; ++fill) {
      Bytes data = bits.bytes();
      data.resize(data.size() + kSyncFlushRoom, fill == 0 ? 0x00 : 0xFF);
      // The bits of the last byte past the end, as a buffer may hold them.
      if (end % 8 != 0) {
        data[end / 8] |=
            static_cast<std::uint8_t>(fill == 0 ? 0 : 0xFF << (end % 8));
      }
      data.resize(EndWithSyncFlush(0, end, data.data()));
      ended[fill] = data;
    }
    EXPECT_EQ(ended[0], ended[1]) << count << " literals";
    Bytes stream = ended[0];
    const std::uint8_t tail[] = {0x03, 0x00};  // an empty last fixed block
    stream.insert(stream.end(), std::begin(tail), std::end(tail));
    EXPECT_EQ(Inflated(stream), Bytes(static_cast<std::size_t>(count), 0xC8))
        << count << " literals";
  }
}

}  // namespace
}  // namespace velkorin::archivers
