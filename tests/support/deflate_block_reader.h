// A small inflater of raw deflate data for tests, a bit at a time, that
// takes the data apart block by block: PKUNZIP 2.04g needs at least two
// distance codes of non-zero length in every dynamic block.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace velkorin::testing {

// A canonical Huffman code, decoded a bit at a time.
struct HuffmanCode {
  std::array<int, 16> count{};  // codes of each length
  std::vector<int> symbols;     // by code, shortest first

  // Lengths must lie in 0 to 15, and 0 means the symbol has no code. Symbols are sorted by length,
  // then by number: lengths {2, 1, 0, 2} give first[1] = 0 and first[2] = 1, so symbols starts 1,
  // 0, 3. The slot left over at the end stays 0 and no count reaches it.
  explicit HuffmanCode(std::span<const int> lengths) {
    for (int length : lengths) ++count[length];
    // Unused symbols must not be counted, or first[1] would not start at 0.
    count[0] = 0;
    std::array<int, 16> first{};
    for (int i = 1; i < 16; ++i) first[i] = first[i - 1] + count[i - 1];
    symbols.resize(lengths.size());
    for (std::size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] != 0) symbols[first[lengths[s]]++] = static_cast<int>(s);
    }
  }
};

// Inflates raw deflate data and notes, for each dynamic block, how many
// distance codes have a length. Made apart from the archiver's own reading
// of block headers, so that a fault there does not hide one here.
class BlockReader {
 public:
  // Only a view is kept, so the bytes must outlive the reader.
  explicit BlockReader(std::span<const std::uint8_t> data) : data_(data) {}

  std::vector<std::uint8_t> Inflate() {
    bool last = false;
    while (!last) {
      last = Bits(1) == 1;
      const int type = Bits(2);
      if (type == 0) {
        // A stored block goes on at a whole byte, so the rest of a byte already begun is dropped;
        // with bit_ at 0 nothing is skipped.
        if (bit_ != 0) {
          bit_ = 0;
          ++at_;
        }
        if (at_ + 4 > data_.size()) throw std::runtime_error("short stored");
        const int length = data_[at_] | data_[at_ + 1] << 8;
        at_ += 4;
        if (at_ + length > data_.size()) throw std::runtime_error("short");
        out_.insert(out_.end(), data_.begin() + at_,
                    data_.begin() + at_ + length);
        at_ += length;
      } else if (type == 1) {
        // The fixed codes are not in the data. Literal symbols 286 and 287 only fill up the code,
        // and Codes refuses them.
        std::vector<int> lit(288), dist(30, 5);
        for (int i = 0; i < 288; ++i) {
          lit[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        }
        Codes(HuffmanCode(lit), HuffmanCode(dist));
      } else if (type == 2) {
        Dynamic();
      } else {
        throw std::runtime_error("bad block type");
      }
    }
    return out_;
  }

  std::vector<int> dynamic_distance_codes;  // per dynamic block

 private:
  // The first bit read becomes the lowest of the value: bits 1, 0, 1, 1 give 13. A need of 0
  // returns 0 without touching the data, even at its end.
  int Bits(int need) {
    int value = 0;
    for (int i = 0; i < need; ++i) {
      if (at_ >= data_.size()) throw std::runtime_error("ran out of data");
      value |= ((data_[at_] >> bit_) & 1) << i;
      if (++bit_ == 8) {
        bit_ = 0;
        ++at_;
      }
    }
    return value;
  }

  // Code bits come highest first, unlike the numbers from Bits, so each is added at the bottom.
  // `first` is the lowest code of the current length and `index` the number of symbols with
  // shorter codes. With lengths {2, 1, 0, 2}, bit 1 misses at length 1, leaving first = 2 and
  // index = 1; a further 1 makes code 3, so symbols[1 + 3 - 2] is symbol 3.
  int Decode(const HuffmanCode& h) {
    int code = 0, first = 0, index = 0;
    for (int length = 1; length < 16; ++length) {
      code |= Bits(1);
      const int count = h.count[length];
      if (code - first < count) return h.symbols[index + code - first];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    throw std::runtime_error("bad code");
  }

  void Dynamic() {
    const int lit_count = Bits(5) + 257;
    const int dist_count = Bits(5) + 1;
    const int length_count = Bits(4) + 4;
    static const int kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                   11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::vector<int> lengths(19);
    // Lengths not sent stay 0; with the least count, 4, only symbols 16, 17, 18 and 0 can have a
    // code.
    for (int i = 0; i < length_count; ++i) lengths[kOrder[i]] = Bits(3);
    const HuffmanCode length_code(lengths);
    // Both codes' lengths form one list, since a repeat may run from the literal lengths into the
    // distance lengths.
    lengths.assign(lit_count + dist_count, 0);
    for (int i = 0; i < lit_count + dist_count;) {
      const int symbol = Decode(length_code);
      if (symbol < 16) {
        lengths[i++] = symbol;
        continue;
      }
      int repeat = 0, value = 0;
      if (symbol == 16) {
        if (i == 0) throw std::runtime_error("repeat of nothing");
        value = lengths[i - 1];
        repeat = 3 + Bits(2);
      } else {
        // 17 stands for 3 to 10 zeros, 18 for 11 to 138.
        repeat = symbol == 17 ? 3 + Bits(3) : 11 + Bits(7);
      }
      if (i + repeat > lit_count + dist_count) {
        throw std::runtime_error("too many lengths");
      }
      while (repeat-- > 0) lengths[i++] = value;
    }
    const std::span<const int> all(lengths);
    int used = 0;
    for (int length : all.subspan(lit_count)) used += length != 0;
    // Noted before the block's data is decoded, so the count is there even if Codes throws.
    dynamic_distance_codes.push_back(used);
    Codes(HuffmanCode(all.first(lit_count)),
          HuffmanCode(all.subspan(lit_count)));
  }

  void Codes(const HuffmanCode& lit, const HuffmanCode& dist) {
    static const int kLengthBase[29] = {
        3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
                                         1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
                                         4, 4, 4, 4, 5, 5, 5, 5, 0};
    for (;;) {
      const int symbol = Decode(lit);
      if (symbol < 256) {
        out_.push_back(static_cast<std::uint8_t>(symbol));
        continue;
      }
      if (symbol == 256) return;
      if (symbol > 285) throw std::runtime_error("bad length");
      const int length =
          kLengthBase[symbol - 257] + Bits(kLengthExtra[symbol - 257]);
      const int d = Decode(dist);
      if (d > 29) throw std::runtime_error("bad distance");
      // From 4 on, each pair of symbols takes one extra bit more than the last: d = 9 has 3 extra
      // bits and base (3 << 3) + 1 = 25, so distances 25 to 32.
      const int extra = d < 4 ? 0 : d / 2 - 1;
      const int base = d < 4 ? d + 1 : ((2 + (d & 1)) << extra) + 1;
      const std::size_t distance = static_cast<std::size_t>(base + Bits(extra));
      if (distance > out_.size()) throw std::runtime_error("too far back");
      // Byte by byte, as a match may overlap what it writes: distance 1 and length 5 repeat the
      // last byte five times.
      for (int i = 0; i < length; ++i) {
        out_.push_back(out_[out_.size() - distance]);
      }
    }
  }

  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
  int bit_ = 0;
  // Kept across blocks, because a distance may reach back into an earlier one.
  std::vector<std::uint8_t> out_;
};

}  // namespace velkorin::testing
