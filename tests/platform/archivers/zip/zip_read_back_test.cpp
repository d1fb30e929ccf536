#include "platform/archivers/zip/zip_read_back.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "platform/archivers/deflate/parallel_deflate.h"
#include "platform/archivers/encryption/traditional_encryption.h"
#include "platform/archivers/zip/background_read_back.h"
#include "platform/archivers/zip/read_back_checks.h"
#include "platform/archivers/zip/zip_format.h"
#include "platform/archivers/zip/zip_writer.h"
#include "platform/host/memory_host_files.h"
#include "tests/platform/archivers/archive_test_support.h"

namespace velkorin::archivers {
namespace {

using namespace velkorin::archivers::testing;

const std::string kPassword = "Night0wl";
const std::string kPath = "/BAK/03-14-RA.BAK";

// A one-entry archive of a large file deflated in 256 KiB pieces on four
// threads and encrypted, as the writer makes it, with the stretches it
// records: four, of six pieces each (1.5 MiB, a multiple of the read-back's
// buffers) but the last, with the keys at their checkpoints. The first half is
// text, whose stretches deflate to a few reads each, the second noise, whose
// stretches take many; all are read in parts, together.
struct LargeEntry {
  std::string archive;
  std::uint64_t data_offset = 0;  // where the entry's data starts
  std::uint64_t data_size = 0;
  WrittenEntry written;
};

LargeEntry MakeLargeEntry() {
  const std::string source = MakeText(3'000'000, 11) + MakeNoise(3'000'000, 12);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(source.data());
  EntryHeader entry;
  entry.name = "MSGTXT.BBS";
  entry.flags = kFlagEncrypted;
  entry.size = source.size();
  entry.crc = static_cast<std::uint32_t>(
      crc32(0, bytes, static_cast<uInt>(source.size())));
  TraditionalEncryption cipher(kPassword);
  const auto header = cipher.Header(entry.crc);
  std::vector<std::uint8_t> data(header.begin(), header.end());
  DeflateOptions options;
  options.threads = 4;
  options.chunk_size = 256 * 1024;
  StretchRecorder recorder(source.size(), options.chunk_size, header.size(),
                           &cipher, 4);
  options.tell_piece = [&](const DeflatePiece& piece) {
    recorder.Record(piece);
  };
  std::size_t at = 0;
  Deflate(
      [&](std::uint8_t* out, std::size_t size) {
        size = std::min(size, source.size() - at);
        std::copy_n(bytes + at, size, out);
        at += size;
        return size;
      },
      [&](std::span<std::uint8_t> out) {
        recorder.Encrypt(out, data.size());
        data.insert(data.end(), out.begin(), out.end());
      },
      options);
  entry.compressed_size = data.size();
  std::vector<std::uint8_t> archive = LocalHeader(entry);
  const std::uint64_t data_offset = archive.size();
  archive.insert(archive.end(), data.begin(), data.end());
  const std::vector<std::uint8_t> directory = CentralHeader(entry);
  const std::uint64_t directory_offset = archive.size();
  archive.insert(archive.end(), directory.begin(), directory.end());
  const auto end = EndOfDirectory(1, directory.size(), directory_offset, {});
  archive.insert(archive.end(), end.begin(), end.end());
  return {std::string(archive.begin(), archive.end()),
          data_offset,
          data.size(),
          {entry.name, 0, entry.crc, entry.size, recorder.Take(), {}, false}};
}

std::optional<ReadBackProblem> ReadBack(const LargeEntry& large,
                                        const WrittenEntry& written) {
  dos::MemoryHostFiles host;
  host.AddFile(kPath, large.archive);
  auto file = host.Open(kPath, dos::OpenMode::kRead);
  return ReadBackArchive(*file, large.archive.size(), {written}, kPassword, 3);
}

// A change to a large entry's archive or to what its writer recorded, and
// the reason its read-back must then give (empty: any).
struct LargeSpoil {
  const char* label;
  std::function<void(std::string& archive, WrittenEntry& written)> spoil;
  std::string reason;
};

// Each spoil fails the read-back of `large`, naming its entry.
void ExpectEachSpoilFails(const LargeEntry& large,
                          std::span<const LargeSpoil> cases) {
  for (const LargeSpoil& c : cases) {
    SCOPED_TRACE(c.label);
    LargeEntry spoiled = large;
    c.spoil(spoiled.archive, spoiled.written);
    const auto problem = ReadBack(spoiled, spoiled.written);
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->entry, "MSGTXT.BBS");
    if (!c.reason.empty()) {
      EXPECT_EQ(problem->reason, c.reason);
    }
  }
}

TEST(ZipReadBackTest, LargeEntryReadsBackInStretchesThatMustChain) {
  const LargeEntry large = MakeLargeEntry();
  const std::vector<ReadBackStretch>& stretches = large.written.stretches;
  ASSERT_EQ(stretches.size(), 4u);  // at most what was asked, at any size
  EXPECT_EQ(ReadBack(large, large.written), std::nullopt);

  // Where the data is spoiled (an offset in the entry's data), or how the
  // records are; and the reason told.
  using Case = LargeSpoil;
  auto at = [&](std::uint64_t offset) {
    return [offset, &large](std::string& archive, WrittenEntry&) {
      archive[large.data_offset + offset] ^= 0x20;
    };
  };
  auto middle = [&](std::size_t i) {
    const std::uint64_t end = i + 1 < stretches.size()
                                  ? stretches[i + 1].data_offset
                                  : large.data_size;
    return at((stretches[i].data_offset + end) / 2);
  };
  const Case cases[] = {
      {"a byte of the first stretch", middle(0), ""},
      {"a byte of a middle stretch", middle(2), ""},
      {"a byte of the last stretch", middle(3), ""},
      {"the last byte before a boundary", at(stretches[1].data_offset - 1), ""},
      {"the first byte after a boundary", at(stretches[1].data_offset), ""},
      {"the first byte of a stretch read in parts",
       at(stretches[3].data_offset), ""},
      {"keys recorded that do not chain",
       [](std::string&, WrittenEntry& written) {
         written.stretches[2].keys[1] ^= 1;
       },
       "its encryption does not run on across its pieces"},
  };
  ExpectEachSpoilFails(large, cases);
}

// Raw deflate of `source`, ended with `flush` (Z_SYNC_FLUSH: a piece of a
// stream that goes on, Z_FINISH: the stream's end).
std::string DeflateRaw(const std::string& source, int flush) {
  z_stream stream{};
  deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string deflated(deflateBound(&stream, source.size()) + 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(source.data()));
  stream.avail_in = static_cast<uInt>(source.size());
  stream.next_out = reinterpret_cast<Bytef*>(deflated.data());
  stream.avail_out = static_cast<uInt>(deflated.size());
  deflate(&stream, flush);
  deflated.resize(stream.total_out);
  deflateEnd(&stream);
  return deflated;
}

// One block of fixed codes, not the stream's last, of `literals` and its
// end code; the bits of its last byte after it are left zero.
std::string FixedBlock(const std::string& literals) {
  std::string bytes;
  int bits = 0;
  auto put = [&](unsigned value, int count) {  // first bit lowest
    for (int i = 0; i < count; ++i, ++bits) {
      if (bits % 8 == 0) bytes.push_back('\0');
      if ((value >> i) & 1) bytes.back() |= static_cast<char>(1 << (bits % 8));
    }
  };
  auto code = [&](unsigned value, int count) {  // first bit highest
    for (int i = count - 1; i >= 0; --i) put((value >> i) & 1, 1);
  };
  put(0, 1);  // not the last block
  put(1, 2);  // fixed codes
  for (const char c : literals) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 144) {
      code(0x30 + byte, 8);
    } else {
      code(0x190 + (byte - 144), 9);
    }
  }
  code(0, 7);  // the block's end
  return bytes;
}

// One stretch read in parts, not encrypted, its bytes cut from a deflate
// stream in some way; what its check finds.
TEST(ZipReadBackTest, StretchReadInPartsEndsWhereItsPiecesDo) {
  // Deflates to several parts of a lane, and ends in a block of codes, which
  // inflate reads ahead of.
  const std::string source = MakeNoise(300'000, 22) + MakeText(400'000, 21);
  const std::string piece = DeflateRaw(source, Z_SYNC_FLUSH);
  const std::string end = DeflateRaw(source, Z_FINISH);
  std::string changed = source;
  changed[source.size() / 2] ^= 1;
  // Six literals of nine bits and the end code fill eight bytes exactly.
  const std::string aligned(6, '\xC8');
  struct Case {
    const char* label;
    std::string deflated;
    std::string inflated;  // its recorded size and CRC
    bool last;
    std::string reason;  // empty: it checks
  };
  const Case cases[] = {
      {"a piece ended by a sync flush", piece, source, false, ""},
      {"the stream's end", end, source, true, ""},
      {"a block ended on a byte's boundary", FixedBlock(aligned), aligned,
       false, ""},
      {"cut in the middle of a block", piece.substr(0, piece.size() / 2),
       source, false, "its pieces do not join"},
      {"cut before the sync flush's lengths", piece.substr(0, piece.size() - 4),
       source, false, "its pieces do not join"},
      {"bits left over after its last block", FixedBlock("a"), "a", false,
       "its pieces do not join"},
      {"a piece whose last block ends the stream", end, source, false,
       "a piece of it ends the stream"},
      {"a piece that ends the stream, more after it", end + piece,
       source + source, false, "a piece of it ends the stream"},
      {"a byte after the end (inflate reads ahead)", end + '\0', source, true,
       "data follows its deflated data"},
      {"parts after the part of the end", end + std::string(300'000, '\0'),
       source, true, "data follows its deflated data"},
      {"the end cut", end.substr(0, end.size() - 1), source, true,
       "its deflated data ends early"},
      {"a size one byte smaller recorded", end,
       source.substr(0, source.size() - 1), true,
       "it inflates to another size"},
      {"a size one byte larger recorded", piece, source + 'x', false,
       "it inflates to another size"},
      {"another CRC recorded", end, changed, true,
       "it inflates to another CRC"},
      {"a block of no known type", "\x07" + end, source, true,
       "its deflated data is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    dos::MemoryHostFiles host;
    host.AddFile(kPath, c.deflated);
    auto file = host.Open(kPath, dos::OpenMode::kRead);
    Stretch stretch;
    stretch.entry = 7;
    stretch.to = c.deflated.size();
    stretch.size = c.inflated.size();
    stretch.crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(c.inflated.data()),
              static_cast<uInt>(c.inflated.size())));
    stretch.last = c.last;
    Reader reader;
    const Stretch* const stretches[] = {&stretch};
    const std::optional<Failed> failed = CheckLarge(reader, *file, stretches);
    if (c.reason.empty()) {
      EXPECT_FALSE(failed.has_value()) << failed->problem;
    } else {
      ASSERT_TRUE(failed.has_value());
      EXPECT_EQ(failed->entry, 7u);
      EXPECT_EQ(failed->problem, c.reason);
    }
  }
}

// Small entries as the writer makes them: deflated whole, encrypted or not,
// neighbours in the archive, so that they are read back in one run.
struct SmallEntry {
  EntryHeader header;
  std::vector<std::uint8_t> deflated;  // before encryption
  std::uint32_t header_crc = 0;        // what the encryption header checks
  WrittenEntry written;
};

SmallEntry MakeSmallEntry(const std::string& name, const std::string& source) {
  SmallEntry small;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(source.data());
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  small.deflated.resize(deflateBound(&stream, source.size()));
  stream.next_in = const_cast<std::uint8_t*>(bytes);
  stream.avail_in = static_cast<uInt>(source.size());
  stream.next_out = small.deflated.data();
  stream.avail_out = static_cast<uInt>(small.deflated.size());
  deflate(&stream, Z_FINISH);
  small.deflated.resize(stream.total_out);
  deflateEnd(&stream);
  small.header.name = name;
  small.header.size = source.size();
  small.header.crc = small.header_crc = static_cast<std::uint32_t>(
      crc32(0, bytes, static_cast<uInt>(source.size())));
  small.written = {name, 0, small.header.crc, small.header.size, {}, {}, false};
  return small;
}

std::optional<ReadBackProblem> ReadBackSmall(
    std::vector<SmallEntry> entries,
    const std::optional<std::string>& password) {
  std::vector<std::uint8_t> archive;
  std::vector<std::uint8_t> directory;
  std::vector<WrittenEntry> written;
  for (SmallEntry& small : entries) {
    std::vector<std::uint8_t> data;
    if (password) {
      small.header.flags = kFlagEncrypted;
      TraditionalEncryption cipher(*password);
      const auto header = cipher.Header(small.header_crc);
      data.assign(header.begin(), header.end());
      data.insert(data.end(), small.deflated.begin(), small.deflated.end());
      cipher.Encrypt(std::span(data).subspan(header.size()));
    } else {
      data = small.deflated;
    }
    small.header.compressed_size = data.size();
    small.header.local_header_offset = archive.size();
    small.written.local_header_offset = archive.size();
    const auto local = LocalHeader(small.header);
    archive.insert(archive.end(), local.begin(), local.end());
    archive.insert(archive.end(), data.begin(), data.end());
    const auto central = CentralHeader(small.header);
    directory.insert(directory.end(), central.begin(), central.end());
    written.push_back(small.written);
  }
  const std::uint64_t directory_offset = archive.size();
  archive.insert(archive.end(), directory.begin(), directory.end());
  const auto end =
      EndOfDirectory(entries.size(), directory.size(), directory_offset, {});
  archive.insert(archive.end(), end.begin(), end.end());
  dos::MemoryHostFiles host;
  host.AddFile(kPath, std::string(archive.begin(), archive.end()));
  auto file = host.Open(kPath, dos::OpenMode::kRead);
  return ReadBackArchive(*file, archive.size(), written, password, 1);
}

TEST(ZipReadBackTest, SmallEntriesReadBackWholeAndExactly) {
  // The middle one inflates to more than one buffer of output, from a
  // small deflate.
  std::string repeated;
  while (repeated.size() < 1'000'000) repeated += MakeText(8000, 3);
  const std::vector<SmallEntry> sound = {
      MakeSmallEntry("CONFIG.RA", MakeText(20000, 1)),
      MakeSmallEntry("MSGINFO.BBS", repeated), MakeSmallEntry("EMPTY.BBS", "")};
  for (const auto& password :
       {std::optional<std::string>(), std::optional(kPassword)}) {
    EXPECT_EQ(ReadBackSmall(sound, password), std::nullopt);
  }

  // What is done to the middle entry before it is written; the reason told
  // (empty: any).
  struct Case {
    const char* label;
    bool encrypted;
    std::function<void(SmallEntry& entry)> spoil;
    std::string reason;
  };
  const Case cases[] = {
      {"a byte of its deflated data", false,
       [](SmallEntry& entry) {
         entry.deflated[entry.deflated.size() / 2] ^= 1;
       },
       ""},
      {"its last byte cut", true,
       [](SmallEntry& entry) { entry.deflated.pop_back(); },
       "its deflated data ends early"},
      {"a byte after its end (inflate reads ahead)", false,
       [](SmallEntry& entry) { entry.deflated.push_back(0); },
       "data follows its deflated data"},
      {"bytes after its end", true,
       [](SmallEntry& entry) {
         entry.deflated.resize(entry.deflated.size() + 20);
       },
       "data follows its deflated data"},
      {"a size far smaller recorded", false,
       [](SmallEntry& entry) { entry.header.size = entry.written.size = 1000; },
       "it inflates to another size"},
      {"a size one byte smaller recorded", true,
       [](SmallEntry& entry) { entry.written.size = --entry.header.size; },
       "it inflates to another size"},
      {"a size one byte larger recorded", false,
       [](SmallEntry& entry) { entry.written.size = ++entry.header.size; },
       "it inflates to another size"},
      {"another CRC recorded", false,
       [](SmallEntry& entry) { entry.written.crc = entry.header.crc ^= 1; },
       "it inflates to another CRC"},
      {"an encryption header of another CRC", true,
       [](SmallEntry& entry) { entry.header_crc ^= 0x01000000; },
       "its encryption header does not check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<SmallEntry> entries = sound;
    c.spoil(entries[1]);
    const auto problem = ReadBackSmall(
        entries, c.encrypted ? std::optional(kPassword) : std::nullopt);
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->entry, "MSGINFO.BBS");
    if (!c.reason.empty()) {
      EXPECT_EQ(problem->reason, c.reason);
    }
  }
}

// Where the entry of a LargeEntry lies, as its writer placed it.
LocatedEntry PlacedAsWritten(const LargeEntry& large) {
  dos::MemoryHostFiles host;
  host.AddFile(kPath, large.archive);
  auto file = host.Open(kPath, dos::OpenMode::kRead);
  auto contents = ReadArchiveContents(*file, large.archive.size(), true);
  EXPECT_TRUE(contents.value.has_value());
  LocatedEntry placed = contents.value->Entry(0);
  placed.entry.central_header = {};  // a view of `contents`, which goes
  return placed;
}

// Batches read back while the writing goes on: the first problem in the
// order they were handed over is the one told, and an update dropped with
// batches still waiting stops without them.
TEST(ZipReadBackTest, ReadBackWhileWritingTellsTheFirstBatchThatFails) {
  const LargeEntry large = MakeLargeEntry();
  const LocatedEntry placed = PlacedAsWritten(large);
  auto batch = [&](const char* name) {
    WrittenEntry written = large.written;
    written.name = name;
    written.placed = placed;
    return std::vector<WrittenEntry>{written};
  };
  const std::uint64_t end = large.data_offset + large.data_size;
  dos::MemoryHostFiles host;
  host.AddFile(kPath, large.archive);
  {
    BackgroundReadBack sound(host.Open(kPath, dos::OpenMode::kRead), 3);
    sound.Hand(batch("MSGTXT.BBS"), 0, end, kPassword);
    EXPECT_EQ(sound.Finish(), std::nullopt);
  }
  std::string spoiled = large.archive;
  spoiled[large.data_offset + large.data_size / 2] ^= 0x20;
  host.AddFile(kPath, spoiled);
  {
    BackgroundReadBack failing(host.Open(kPath, dos::OpenMode::kRead), 3);
    failing.Hand(batch("MSGTXT.BBS"), 0, end, kPassword);
    failing.Hand(batch("MSGHDR.BBS"), 0, end, kPassword);
    const auto problem = failing.Finish();
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->entry, "MSGTXT.BBS");
  }
  BackgroundReadBack dropped(host.Open(kPath, dos::OpenMode::kRead), 3);
  for (int i = 0; i < 20; ++i)
    dropped.Hand(batch("USERS.BBS"), 0, end, kPassword);
}

// A large entry's stretches handed one by one while it is written, every
// one but the last, then the entry: a byte spoiled in a stretch read back
// early, or in the last, read back with the entry, fails it. What was
// handed of a try that is written again is dropped, found or not.
TEST(ZipReadBackTest, StretchesReadBackWhileTheirEntryIsWritten) {
  const LargeEntry large = MakeLargeEntry();
  const LocatedEntry placed = PlacedAsWritten(large);
  const std::vector<ReadBackStretch>& records = large.written.stretches;
  const std::uint64_t data = large.data_offset;
  dos::MemoryHostFiles host;
  auto hand_stretches = [&](BackgroundReadBack& reading) {
    for (std::size_t i = 0; i + 1 < records.size(); ++i) {
      WrittenEntry so_far = large.written;
      so_far.placed = placed;
      so_far.stretches.resize(i + 2);
      reading.HandStretch(std::move(so_far), i, data + records[i].data_offset,
                          data + records[i + 1].data_offset, kPassword);
    }
  };
  auto read_back = [&](const std::string& archive) {
    host.AddFile(kPath, archive);
    BackgroundReadBack reading(host.Open(kPath, dos::OpenMode::kRead), 3);
    hand_stretches(reading);
    WrittenEntry whole = large.written;
    whole.placed = placed;
    whole.stretches_checked = records.size() - 1;
    reading.Hand({whole}, 0, data + large.data_size, kPassword);
    return reading.Finish();
  };
  EXPECT_EQ(read_back(large.archive), std::nullopt);

  struct Case {
    const char* label;
    std::uint64_t at;  // in the entry's data
  };
  const Case cases[] = {
      {"the encryption header", 0},
      {"the first deflated byte", kEncryptionHeaderSize},
      {"the middle of a stretch read early",
       (records[1].data_offset + records[2].data_offset) / 2},
      {"the last byte of a stretch read early", records[3].data_offset - 1},
      {"the first byte of the last stretch", records[3].data_offset},
      {"the last byte of the last stretch", large.data_size - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string spoiled = large.archive;
    spoiled[data + c.at] ^= 0xFF;
    const auto problem = read_back(spoiled);
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->entry, "MSGTXT.BBS");
  }

  std::string spoiled = large.archive;
  spoiled[data + records[1].data_offset] ^= 0xFF;
  host.AddFile(kPath, spoiled);
  BackgroundReadBack withdrawn(host.Open(kPath, dos::OpenMode::kRead), 3);
  hand_stretches(withdrawn);
  withdrawn.Withdraw(large.written.local_header_offset);
  EXPECT_EQ(withdrawn.Finish(), std::nullopt);
}

// One stretch checked alone is decrypted in parts side by side, each from
// the keys recorded at its start: each recorded keys must be where the
// chain from the stretch's start arrives, and each part must check.
TEST(ZipReadBackTest, StretchReadInPartsFromItsCheckpointsMustChain) {
  const LargeEntry large = MakeLargeEntry();
  // Stretch 2, of noise, takes several reads, and ends in a short part.
  const ReadBackStretch& noise = large.written.stretches[2];
  const std::uint64_t end = large.written.stretches[3].data_offset;
  ASSERT_GE(noise.checkpoints.size(), 2 * kLanes);
  ASSERT_NE((end - noise.data_offset) % kPartSize, 0u);
  WrittenEntry one_chain = large.written;
  for (ReadBackStretch& stretch : one_chain.stretches) {
    stretch.checkpoints.clear();
  }
  EXPECT_EQ(ReadBack(large, one_chain), std::nullopt);

  using Case = LargeSpoil;
  auto byte_at = [&](std::uint64_t offset) {
    return [offset, &large](std::string& archive, WrittenEntry&) {
      archive[large.data_offset + offset] ^= 0x20;
    };
  };
  auto keys_at = [](std::size_t checkpoint) {
    return [checkpoint](std::string&, WrittenEntry& written) {
      written.stretches[2].checkpoints[checkpoint][2] ^= 1;
    };
  };
  const std::string not_chained =
      "its encryption does not run on across its pieces";
  const Case cases[] = {
      {"the keys inside a read", keys_at(1), not_chained},
      {"the keys where a read starts", keys_at(kLanes - 1), not_chained},
      {"the keys of the last part", keys_at(noise.checkpoints.size() - 1),
       not_chained},
      {"a byte inside a middle part",
       byte_at(noise.data_offset + 5 * kPartSize + 1000), ""},
      {"the last byte of a short last part", byte_at(end - 1), ""},
      {"a checkpoint too few",
       [](std::string&, WrittenEntry& written) {
         written.stretches[2].checkpoints.pop_back();
       },
       "its pieces' records do not add up"},
  };
  ExpectEachSpoilFails(large, cases);
}

// An entry read back where it was placed is not read again once the
// directory is written, but the directory and its local header must say
// where and what it is, as the read-back relied on.
TEST(ZipReadBackTest, ReadBackOfTheWholeHoldsTheDirectoryToWhatWasReadBack) {
  const LargeEntry large = MakeLargeEntry();
  struct Case {
    const char* label;
    std::function<void(LocatedEntry&)> change;
    bool sound;
  };
  const Case cases[] = {
      {"as the directory says", [](LocatedEntry&) {}, true},
      {"its data elsewhere", [](LocatedEntry& placed) { ++placed.data_offset; },
       false},
      {"another compressed size",
       [](LocatedEntry& placed) { --placed.entry.compressed_size; }, false},
      {"another name", [](LocatedEntry& placed) { placed.entry.name = "X"; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WrittenEntry written = large.written;
    written.placed = PlacedAsWritten(large);
    c.change(*written.placed);
    written.checked = true;
    const auto problem = ReadBack(large, written);
    EXPECT_EQ(problem.has_value(), !c.sound);
    if (problem) {
      EXPECT_EQ(problem->reason,
                "its headers are not those it was read back by");
    }
  }
}

// What an update copies from the old archive is compared with the old
// archive's bytes, without the password: a byte changed in the copy of any
// record names that record, whether it shares a compared part with its
// neighbours or lies in a later part of a record too long for one; a record
// put elsewhere than the directory says is missing from it.
TEST(ZipReadBackTest, CarriedRecordsAreComparedWithTheOldArchive) {
  dos::MemoryHostFiles host;
  host.AddFile("/SRC/ONE.TXT", MakeText(3000, 1));
  host.AddFile("/SRC/TWO.TXT", MakeText(5000, 2));
  host.AddFile("/SRC/BIG.DAT", MakeNoise(700'000, 3));
  host.AddFile("/SRC/NEW.TXT", "new");
  ZipOptions options;
  options.password = kPassword;
  UpdateZipArchive(host, "/OLD.ZIP",
                   {{"/SRC/ONE.TXT", "ONE.TXT"},
                    {"/SRC/TWO.TXT", "TWO.TXT"},
                    {"/SRC/BIG.DAT", "BIG.DAT"}},
                   options, nullptr);
  host.AddFile("/NEW.ZIP", host.Contents("/OLD.ZIP"));
  UpdateZipArchive(host, "/NEW.ZIP", {{"/SRC/NEW.TXT", "NEW.TXT"}}, options,
                   nullptr);
  const std::string good = host.Contents("/NEW.ZIP");
  auto old_file = host.Open("/OLD.ZIP", dos::OpenMode::kRead);
  auto new_file = host.Open("/NEW.ZIP", dos::OpenMode::kRead);
  auto old_contents = ReadArchiveContents(*old_file, old_file->Size(), true);
  auto new_contents = ReadArchiveContents(*new_file, good.size(), true);
  ASSERT_TRUE(old_contents.value && new_contents.value);
  Carried carried;
  carried.old = old_file.get();
  std::map<std::string, std::uint64_t> data_of;
  for (std::size_t i = 0; i < old_contents.value->size(); ++i) {
    const LocatedEntry old_entry = old_contents.value->Entry(i);
    for (std::size_t j = 0; j < new_contents.value->size(); ++j) {
      const LocatedEntry new_entry = new_contents.value->Entry(j);
      if (new_entry.entry.name != old_entry.entry.name) continue;
      carried.records.push_back({old_entry.entry.local_header_offset,
                                 new_entry.entry.local_header_offset,
                                 old_entry.record_length});
      data_of[new_entry.entry.name] = new_entry.data_offset;
    }
  }
  ASSERT_EQ(carried.records.size(), 3u);
  auto compared = [&](const std::string& archive, const Carried& what) {
    host.AddFile("/NEW.ZIP", archive);
    auto file = host.Open("/NEW.ZIP", dos::OpenMode::kRead);
    return ReadBackArchive(*file, archive.size(), {}, std::nullopt, 3, what);
  };
  EXPECT_EQ(compared(good, carried), std::nullopt);

  struct Case {
    const char* entry;
    std::uint64_t into_data;  // the byte changed, from its data's start
  };
  const Case cases[] = {
      {"ONE.TXT", 100},
      {"TWO.TXT", 10},  // in the part that begins with ONE.TXT
      {"BIG.DAT", 10},
      {"BIG.DAT", 600'000},  // in its third part
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " " + std::to_string(c.into_data));
    std::string spoiled = good;
    spoiled[data_of[c.entry] + c.into_data] ^= 0x04;
    const auto problem = compared(spoiled, carried);
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->entry, c.entry);
    EXPECT_EQ(problem->reason, "its copy is not what the old archive holds");
  }
  Carried elsewhere = carried;
  elsewhere.records[1].at += 1;
  const auto problem = compared(good, elsewhere);
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(problem->entry, "TWO.TXT");
  EXPECT_EQ(problem->reason, "missing from the directory");
}

// Decrypting several at once gives what each gives alone, and leaves each
// cipher as alone: for fewer ciphers than lanes, more, and sizes that end
// at different bytes (an empty one too).
TEST(ZipReadBackTest, DecryptingSeveralAtOnceIsDecryptingEachAlone) {
  for (const std::size_t count : {1, 2, 3, 4, 8, 9, 17}) {
    SCOPED_TRACE(count);
    std::vector<std::string> plain;
    std::vector<std::string> encrypted;
    std::vector<TraditionalEncryption> ciphers;
    std::vector<TraditionalEncryption> alone;
    for (std::size_t i = 0; i < count; ++i) {
      plain.push_back(MakeNoise((i * 7919) % 5000, static_cast<unsigned>(i)));
      TraditionalEncryption cipher(kPassword + std::to_string(i));
      ciphers.push_back(cipher);
      alone.push_back(cipher);
      std::string bytes = plain.back();
      cipher.Encrypt(std::span(reinterpret_cast<std::uint8_t*>(bytes.data()),
                               bytes.size()));
      encrypted.push_back(bytes);
    }
    std::vector<std::span<std::uint8_t>> spans;
    for (std::string& bytes : encrypted) {
      spans.emplace_back(reinterpret_cast<std::uint8_t*>(bytes.data()),
                         bytes.size());
    }
    TraditionalEncryption::DecryptEach(ciphers, spans);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(encrypted[i], plain[i]) << i;
      std::string bytes = plain[i];
      alone[i].Encrypt(std::span(reinterpret_cast<std::uint8_t*>(bytes.data()),
                                 bytes.size()));
      EXPECT_EQ(ciphers[i].keys(), alone[i].keys()) << i;
    }
  }
}

}  // namespace
}  // namespace velkorin::archivers
