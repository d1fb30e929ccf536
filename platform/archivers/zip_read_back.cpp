/*
 * Checks a finished archive by reading it from the file again and comparing it with what the
 * writer recorded. ReadBackArchive first has the structure parsed, then finds each written entry
 * by its offset, and last shares the entries out among threads, which run CheckData on them. The
 * threads share the file, the parsed entries and a counter, and each result goes into a slot of
 * its own. Problems come back as text, and only the first in the order of `written` is returned.
 */
#include "platform/archivers/zip_read_back.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <unordered_map>

#include "platform/archivers/traditional_encryption.h"
#include "platform/archivers/zip_reader.h"

namespace velkorin::archivers {
namespace {

// Each check holds two buffers of this size, one for input and one for output, however large the
// entry is.
constexpr std::size_t kReadSize = 256 * 1024;

// Inflates `entry`'s data from the file, decrypting it first when it is
// encrypted; empty when it gives exactly `expected`'s size and CRC-32.
std::string CheckData(dos::File& fd, const LocatedEntry& located,
                      const WrittenEntry& expected,
                      const std::optional<std::string>& password) {
  const ArchivedEntry& entry = located.entry;
  if (entry.method != kMethodDeflated) return "not deflated";
  // Compared before any data is read, as it costs nothing.
  if (entry.crc != expected.crc || entry.size != expected.size) {
    return "its directory entry holds another CRC or size";
  }
  std::uint64_t at = located.data_offset;
  std::uint64_t left = entry.compressed_size;
  std::optional<TraditionalEncryption> decryption;
  if (entry.flags & kFlagEncrypted) {
    if (!password) return "encrypted without a password";
    // Also keeps `left` from going below zero when the header is taken off.
    if (left < kEncryptionHeaderSize) return "its encryption header is cut";
    decryption.emplace(*password);
    std::uint8_t header[kEncryptionHeaderSize];
    if (std::string problem = ReadAt(fd, at, header, sizeof header);
        !problem.empty()) {
      return problem;
    }
    // The cipher's keys change with each byte, so the header must be decrypted first, and the same
    // object must go on to the data.
    decryption->Decrypt(header);
    // The header's last byte repeats the top byte of the CRC: for 0x12345678 it must be 0x12.
    if (header[kEncryptionHeaderSize - 1] !=
        static_cast<std::uint8_t>(expected.crc >> 24)) {
      return "its encryption header does not check";
    }
    // The compressed size counts the encryption header, so what is left is the deflated data
    // alone.
    at += kEncryptionHeaderSize;
    left -= kEncryptionHeaderSize;
  } else if (password) {
    return "not encrypted";
  }

  z_stream stream{};
  // Negative window bits mean raw deflate, without zlib's header and checksum, which is why the
  // CRC is reckoned here.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return "out of memory";
  // Frees zlib's state on each of the returns below.
  const std::unique_ptr<z_stream, int (*)(z_stream*)> release(&stream,
                                                              inflateEnd);
  auto in = std::make_unique_for_overwrite<std::uint8_t[]>(kReadSize);
  auto out = std::make_unique_for_overwrite<std::uint8_t[]>(kReadSize);
  auto crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  std::uint64_t size = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (stream.avail_in == 0) {
      if (left == 0) return "its deflated data ends early";
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(left, kReadSize));
      if (std::string problem = ReadAt(fd, at, in.get(), want);
          !problem.empty()) {
        return problem;
      }
      // Blocks must be decrypted once each and in the file's order, since the keys run on from one
      // to the next.
      if (decryption) decryption->Decrypt(std::span(in.get(), want));
      at += want;
      left -= want;
      stream.next_in = in.get();
      stream.avail_in = static_cast<uInt>(want);
    }
    stream.next_out = out.get();
    stream.avail_out = static_cast<uInt>(kReadSize);
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) {
      return "its deflated data is damaged";
    }
    const std::size_t made = kReadSize - stream.avail_out;
    crc = static_cast<std::uint32_t>(
        crc32(crc, out.get(), static_cast<uInt>(made)));
    size += made;
  }
  // The stream's end must be the data's end, both in the file and in the buffer.
  if (left != 0 || stream.avail_in != 0)
    return "data follows its deflated data";
  if (size != expected.size) return "it inflates to another size";
  if (crc != expected.crc) return "it inflates to another CRC";
  return {};
}

}  // namespace

std::optional<ReadBackProblem> ReadBackArchive(
    dos::File& fd, std::uint64_t file_size,
    const std::vector<WrittenEntry>& written,
    const std::optional<std::string>& password, int threads) {
  auto contents = ReadArchiveContents(fd, file_size, true);
  if (!contents.value) return ReadBackProblem{{}, contents.problem};
  // Points into `contents`, which must stay unmoved until the threads are done. Records that
  // overlap were refused in the parse, so no two entries share an offset.
  std::unordered_map<std::uint64_t, const LocatedEntry*> by_offset;
  for (const LocatedEntry& located : contents.value->entries) {
    by_offset.emplace(located.entry.local_header_offset, &located);
  }
  std::vector<const LocatedEntry*> located(written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    // Looked up by place and then by name, so an entry of the same name elsewhere does not pass
    // for the written one.
    const auto found = by_offset.find(written[i].local_header_offset);
    if (found == by_offset.end() ||
        found->second->entry.name != written[i].name) {
      return ReadBackProblem{written[i].name, "missing from the directory"};
    }
    located[i] = found->second;
  }
  // The entries are decrypted and inflated each on its own, so they are
  // shared out among the threads; the first problem in the archive's order
  // is the one told.
  std::vector<std::string> problems(written.size());
  // Hands out each index once; a thread stops when it gets one past the end.
  std::atomic<std::size_t> next{0};
  auto check = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < written.size();) {
      // An exception that left a thread's function would end the program, so it becomes the
      // entry's problem.
      try {
        problems[i] = CheckData(fd, *located[i], written[i], password);
      } catch (const std::exception& error) {  // no memory for the buffers
        problems[i] = error.what();
      }
    }
  };
  // The calling thread works too, hence one helper fewer: 8 threads and 20 entries give 7 helpers,
  // 8 threads and 3 entries give 3, and 1 thread or less gives none.
  const std::size_t helpers = std::min<std::size_t>(
      static_cast<std::size_t>(std::max(threads, 1)) - 1, written.size());
  {
    // The threads are joined at the end of this block, so `problems` is complete before it is read
    // below.
    std::vector<std::jthread> workers;
    workers.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) workers.emplace_back(check);
    check();
  }
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (!problems[i].empty()) {
      return ReadBackProblem{written[i].name, problems[i]};
    }
  }
  return std::nullopt;
}

}  // namespace velkorin::archivers
