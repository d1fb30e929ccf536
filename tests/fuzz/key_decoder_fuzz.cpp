// The terminal key decoder on any bytes arriving at any times. The input is
// read as a program of steps; between the steps that are checked, the
// decoder is settled so that each checked step stands alone:
//   - raw bytes, fed in one or more pieces at rising times: at most one key
//     per byte, and a Tick at the deadline settles whatever was begun;
//   - a known key's sequence, cut into pieces that come close together:
//     exactly that key;
//   - a sequence no key sends (an unknown final byte, one far too long, an
//     unknown Linux function key): no key at all.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/key_decoder.h"

namespace {

using velkorin::pc::Key;
using velkorin::terminal::KeyDecoder;
using Time = KeyDecoder::Time;

void Check(bool holds) {
  if (!holds) std::abort();
}

// Reads the fuzzer's bytes one decision at a time.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string Bytes(std::size_t count) {
    std::string bytes;
    while (count-- > 0 && !empty()) bytes += static_cast<char>(Byte());
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct KnownKey {
  const char* sequence;
  Key key;
};

constexpr std::uint8_t kExtended = 0;
const KnownKey kKnownKeys[] = {
    {"\x1b[A", {kExtended, 72}},
    {"\x1b[B", {kExtended, 80}},
    {"\x1b[C", {kExtended, 77}},
    {"\x1b[D", {kExtended, 75}},
    {"\x1b[H", {kExtended, 71}},
    {"\x1b[F", {kExtended, 79}},
    {"\x1bOA", {kExtended, 72}},
    {"\x1bOH", {kExtended, 71}},
    {"\x1b[Z", {kExtended, 15}},
    {"\x1b[2~", {kExtended, 82}},
    {"\x1b[3~", {kExtended, 83}},
    {"\x1b[1;5D", {kExtended, 115}},
    {"\x1b\x1b[D", {kExtended, 155}},
    {"\x1b"
     "f",
     {kExtended, 33}},
    {"\x1b\t", {kExtended, 15}},
    {"\x1b[5~", {kExtended, 73}},
    {"\x1b[6~", {kExtended, 81}},
    {"\x1b[11~", {kExtended, 59}},
    {"\x1b[[A", {kExtended, 59}},
    {"\r", {13, 28}},
    {"\r\n", {13, 28}},
    {"\x7f", {8, 14}},
    {"\t", {9, 15}},
    {"a", {'a', 30}},
    {"\xc3\xa9", {0x82, 0}},  // e acute
};

// Keeps the decoder's promises while time goes by.
class Harness {
 public:
  void Feed(std::string_view bytes) {
    decoder_.Feed(bytes, now_);
    bytes_fed_ += bytes.size();
    if (auto deadline = decoder_.Deadline()) Check(*deadline >= now_);
  }
  void Wait(Time step) { now_ += step; }
  // Lets every begun sequence run out; gives the keys decoded since the
  // last call.
  std::vector<Key> Settle() {
    if (auto deadline = decoder_.Deadline()) {
      now_ = std::max(now_, *deadline);
      decoder_.Tick(now_);
      Check(!decoder_.Deadline().has_value());
    }
    std::vector<Key> keys;
    while (auto key = decoder_.TakeKey()) keys.push_back(*key);
    Check(!decoder_.HasKey());
    Check(keys.size() <= bytes_fed_);
    bytes_fed_ = 0;
    return keys;
  }
  void End() {
    decoder_.End();
    Check(!decoder_.Deadline().has_value());
    Settle();
  }

 private:
  KeyDecoder decoder_;
  Time now_{0};
  std::size_t bytes_fed_ = 0;
};

// A CSI sequence with any parameter bytes and a final byte that no key uses.
std::string UnknownCsi(Input& in) {
  std::string sequence = "\x1b[";
  std::size_t parameters = in.Byte() % 8;
  for (std::size_t i = 0; i < parameters; ++i) {
    sequence += static_cast<char>(0x30 + in.Byte() % 0x10);  // 0-9:;<=>?
  }
  // ` e-z { | } (rxvt gives a to d to the arrows)
  static constexpr std::string_view kFinals = "`efghijklmnopqrstuvwxyz{|}";
  sequence += kFinals[in.Byte() % kFinals.size()];
  return sequence;
}

// A known final byte after more parameters than any key has.
std::string OverlongCsi(Input& in) {
  std::string sequence = "\x1b[";
  std::size_t parameters = 40 + in.Byte() % 40;
  for (std::size_t i = 0; i < parameters; ++i) sequence += '1';
  sequence += "ABCDHFZ~"[in.Byte() % 8];
  return sequence;
}

// Pieces of `sequence` fed close together: within the Esc wait.
void FeedInPieces(Harness& harness, Input& in, std::string_view sequence) {
  while (!sequence.empty()) {
    std::size_t piece = 1 + in.Byte() % sequence.size();
    harness.Feed(sequence.substr(0, piece));
    sequence.remove_prefix(piece);
    harness.Wait(Time{in.Byte() % KeyDecoder::kEscapeWait.count()});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Input in(data, size);
  Harness harness;
  while (!in.empty()) {
    switch (in.Byte() % 5) {
      case 0: {  // raw bytes, in pieces, at any times
        std::size_t pieces = 1 + in.Byte() % 4;
        for (std::size_t i = 0; i < pieces; ++i) {
          harness.Feed(in.Bytes(in.Byte() % 16));
          harness.Wait(Time{in.Byte()});
        }
        harness.Settle();
        break;
      }
      case 1: {  // a known key
        harness.Settle();
        const KnownKey& known =
            kKnownKeys[in.Byte() % (sizeof kKnownKeys / sizeof kKnownKeys[0])];
        FeedInPieces(harness, in, known.sequence);
        std::vector<Key> keys = harness.Settle();
        Check(keys.size() == 1 && keys[0] == known.key);
        break;
      }
      case 2:
      case 3: {  // a sequence that is no key
        harness.Settle();
        std::string sequence;
        switch (in.Byte() % 3) {
          case 0:
            sequence = UnknownCsi(in);
            break;
          case 1:
            sequence = OverlongCsi(in);
            break;
          default:  // Linux console function keys are F1 to F5 only
            sequence = std::string("\x1b[[") +
                       static_cast<char>('F' + in.Byte() % ('~' - 'F'));
        }
        FeedInPieces(harness, in, sequence);
        Check(harness.Settle().empty());
        break;
      }
      default:  // input ends
        harness.End();
        break;
    }
  }
  harness.End();
  return 0;
}
