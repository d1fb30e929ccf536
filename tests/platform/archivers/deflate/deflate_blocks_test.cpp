// The deflate data we write, taken apart block by block: every dynamic
// block must give at least two distance codes a length, or PKUNZIP 2.04g
// cannot inflate it. zlib's deflate keeps to that; libdeflate, which we use
// in its place, gives a block without matches a single distance code of
// length 0, and the inputs that make it do so are shown to.
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/archivers/deflate/parallel_deflate.h"
#include "platform/archivers/deflate/whole_deflate.h"
#include "tests/platform/archivers/archive_test_support.h"
#include "tests/support/deflate_block_reader.h"
#include "tests/support/deflate_inputs.h"

namespace velkorin::archivers {
namespace {

using Bytes = std::vector<std::uint8_t>;
using velkorin::testing::BlockReader;
using velkorin::testing::DeBruijnPairs;
using velkorin::testing::IndexRecords;

struct BlockCase {
  const char* label;
  std::string input;
  // Plain libdeflate at level 9 gives it a dynamic block with fewer than
  // two distance codes of non-zero length.
  bool short_under_libdeflate = false;
};

std::string Repeated(const std::string& unit, std::size_t size) {
  std::string text;
  while (text.size() < size) text += unit;
  text.resize(size);
  return text;
}

// Plain libdeflate's deflate at level 9, without our mending.
Bytes PlainLibdeflate(std::span<const std::uint8_t> input) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(9);
  Bytes out(libdeflate_deflate_compress_bound(compressor, input.size()));
  out.resize(libdeflate_deflate_compress(compressor, input.data(), input.size(),
                                         out.data(), out.size()));
  libdeflate_free_compressor(compressor);
  return out;
}

int FewestDistanceCodes(const Bytes& deflated) {
  BlockReader reader(deflated);
  reader.Inflate();
  const std::vector<int>& codes = reader.dynamic_distance_codes;
  return codes.empty() ? 30 : *std::min_element(codes.begin(), codes.end());
}

TEST(DeflateBlocksTest, EveryDynamicBlockHasTwoDistanceCodes) {
  using testing::MakeNoise;
  using testing::MakeText;
  std::vector<BlockCase> cases = {
      {"one byte", "x"},
      {"no repeats", "abcdefghijklmnopqrstuvwxyz0123456789"},
      {"one short repeat", "the sysop and the sysop"},
      {"all one distance", Repeated("ab", 100'000)},
      {"zeros", std::string(120'000, '\0')},
      {"incompressible", MakeNoise(100'000, 3)},
      {"noise with one repeat", MakeNoise(3'000, 4) + MakeNoise(3'000, 4)},
      {"text", MakeText(120'000, 5)},
      {"records",
       Repeated(std::string("\x05HELLO") + std::string(60, '\0') + "\x01\x02",
                90'000)},
      {"50-byte words", MakeText(50, 2), true},
      {"index records", IndexRecords(400), true},
      {"de Bruijn sequence", DeBruijnPairs(), true},
      // Several pieces joined: text, pieces that end in stored blocks, and
      // an input that ends on a piece's end (the last piece is empty).
      {"text in six pieces", MakeText(6 * 65'536 - 1'000, 6)},
      {"noise between text",
       MakeText(70'000, 7) + MakeNoise(140'000, 8) + MakeText(70'000, 9)},
      {"three whole pieces", Repeated("records of the user base ", 3 * 65'536)},
      // A piece of the de Bruijn sequence that others follow, and pieces of
      // index records.
      {"de Bruijn sequence before text",
       DeBruijnPairs() + MakeText(100'000, 10), true},
      {"index records in pieces", IndexRecords(65'535), true},
  };
  for (const std::string& text : velkorin::testing::kShortTexts) {
    cases.push_back({"short text", text, true});
  }
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(c.input.size()) +
                 " bytes");
    const std::span<const std::uint8_t> input(
        reinterpret_cast<const std::uint8_t*>(c.input.data()), c.input.size());
    // Whole at levels 6 and 9, and as a stream cut into pieces among
    // threads at each level PKZIP's switches give.
    std::vector<Bytes> outputs = {DeflateWhole(input, 6),
                                  DeflateWhole(input, 9)};
    for (const int level : {1, 3, 6, 9}) {
      std::size_t taken = 0;
      Bytes streamed;
      DeflateOptions options;
      options.level = level;
      options.threads = 3;
      options.chunk_size = 64 * 1024;
      Deflate(
          [&](std::uint8_t* data, std::size_t size) {
            size = std::min(size, input.size() - taken);
            std::copy_n(input.begin() + taken, size, data);
            taken += size;
            return size;
          },
          [&](std::span<std::uint8_t> bytes) {
            streamed.insert(streamed.end(), bytes.begin(), bytes.end());
          },
          options);
      outputs.push_back(streamed);
    }
    // libdeflate's deflate is kept where PKUNZIP takes it.
    if (c.short_under_libdeflate) {
      EXPECT_LT(FewestDistanceCodes(PlainLibdeflate(input)), 2)
          << "no longer an input that libdeflate gives a short block";
    } else {
      EXPECT_EQ(outputs[1], PlainLibdeflate(input));
    }
    for (const Bytes& deflated : outputs) {
      BlockReader reader(deflated);
      const Bytes inflated = reader.Inflate();
      EXPECT_EQ(std::string(inflated.begin(), inflated.end()), c.input);
      for (int used : reader.dynamic_distance_codes) EXPECT_GE(used, 2);
    }
  }
}

}  // namespace
}  // namespace velkorin::archivers
