#include "platform/archivers/deflate/deflate_block_header.h"

#include <array>
#include <stdexcept>

namespace velkorin::archivers {
namespace {

constexpr int kMostLiteralLengthCodes = 286;
constexpr int kMostDistanceCodes = 30;
constexpr int kCodeLengthCodes = 19;
constexpr int kLongestCodeLengthCode = 7;
// The order in which the header gives the code-length code's lengths.
constexpr std::array<int, kCodeLengthCodes> kCodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
// The code-length code's symbols: a length of 0 to 15, or a run.
constexpr int kRepeatPrevious = 16;  // 3 to 6 times, 2 extra bits
constexpr int kShortZeroRun = 17;    // 3 to 10 zeros, 3 extra bits
constexpr int kLongZeroRun = 18;     // 11 to 138 zeros, 7 extra bits

class BitReader {
 public:
  BitReader(std::span<const std::uint8_t> data, std::uint64_t bit)
      : data_(data), bit_(bit) {}

  int Take(int count) {
    int value = 0;
    for (int i = 0; i < count; ++i, ++bit_) {
      if (bit_ / 8 >= data_.size()) {
        throw std::logic_error("deflate block header runs past its data");
      }
      value |= ((data_[bit_ / 8] >> (bit_ % 8)) & 1) << i;
    }
    return value;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::uint64_t bit_;
};

// The code-length code, canonical, decoded a bit at a time.
class CodeLengthCode {
 public:
  explicit CodeLengthCode(const std::array<int, kCodeLengthCodes>& lengths) {
    for (int length : lengths) ++count_[length];
    count_[0] = 0;
    std::array<int, kLongestCodeLengthCode + 1> next{};
    for (int length = 1; length <= kLongestCodeLengthCode; ++length) {
      next[length] = next[length - 1] + count_[length - 1];
    }
    for (int symbol = 0; symbol < kCodeLengthCodes; ++symbol) {
      if (lengths[symbol] != 0) symbols_[next[lengths[symbol]]++] = symbol;
    }
  }

  int Decode(BitReader& bits) const {
    int code = 0;
    int first = 0;  // the first code of this length
    int index = 0;  // the index in symbols_ of that code's symbol
    for (int length = 1; length <= kLongestCodeLengthCode; ++length) {
      code |= bits.Take(1);
      if (code - first < count_[length]) {
        return symbols_[index + code - first];
      }
      index += count_[length];
      first = (first + count_[length]) << 1;
      code <<= 1;
    }
    throw std::logic_error("deflate block header has a bad code length");
  }

 private:
  std::array<int, kLongestCodeLengthCode + 1> count_{};
  std::array<int, kCodeLengthCodes> symbols_{};
};

// A run of code lengths: the length, and how many codes it is given to.
struct LengthRun {
  int length;
  int times;
};

// The run that `symbol` of the code-length code stands for, its extra bits
// taken from `bits`; `previous` is the length given last (-1 for none).
LengthRun RunOf(int symbol, int previous, BitReader& bits) {
  if (symbol == kRepeatPrevious) {
    if (previous < 0) throw std::logic_error("deflate header repeats none");
    return {previous, 3 + bits.Take(2)};
  }
  if (symbol == kShortZeroRun) return {0, 3 + bits.Take(3)};
  if (symbol == kLongZeroRun) return {0, 11 + bits.Take(7)};
  return {symbol, 1};
}

// The distance codes of non-zero length that the rest of a dynamic block's
// header gives, after its first three bits.
int DistanceCodesGiven(BitReader& bits) {
  const int literal_codes = bits.Take(5) + 257;
  const int distance_codes = bits.Take(5) + 1;
  const int code_length_codes = bits.Take(4) + 4;
  if (literal_codes > kMostLiteralLengthCodes ||
      distance_codes > kMostDistanceCodes) {
    throw std::logic_error("deflate block header has too many codes");
  }
  std::array<int, kCodeLengthCodes> lengths{};
  for (int i = 0; i < code_length_codes; ++i) {
    lengths[kCodeLengthOrder[i]] = bits.Take(3);
  }
  const CodeLengthCode code(lengths);
  const int all = literal_codes + distance_codes;
  int given = 0;  // lengths given so far, literal and length codes first
  int previous = -1;
  int distance_codes_with_length = 0;
  while (given < all) {
    auto [length, times] = RunOf(code.Decode(bits), previous, bits);
    if (given + times > all) {
      throw std::logic_error("deflate block header gives too many lengths");
    }
    for (; times > 0; --times, ++given) {
      if (given >= literal_codes && length != 0) ++distance_codes_with_length;
    }
    previous = length;
  }
  return distance_codes_with_length;
}

}  // namespace

BlockHeader ReadBlockHeader(std::span<const std::uint8_t> data,
                            std::uint64_t bit) {
  BitReader bits(data, bit);
  BlockHeader header;
  header.last = bits.Take(1) == 1;
  const int type = bits.Take(2);
  if (type > static_cast<int>(BlockType::kDynamic)) {
    throw std::logic_error("deflate block of no type");
  }
  header.type = static_cast<BlockType>(type);
  if (header.type == BlockType::kDynamic) {
    header.distance_codes = DistanceCodesGiven(bits);
  }
  return header;
}

}  // namespace velkorin::archivers
