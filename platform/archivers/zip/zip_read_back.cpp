#include "platform/archivers/zip/zip_read_back.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <numeric>
#include <span>
#include <unordered_map>
#include <utility>

#include "platform/archivers/deflate/raw_inflater.h"
#include "platform/archivers/deflate/whole_inflater.h"
#include "platform/archivers/pool/worker_pool.h"
#include "platform/archivers/zip/carried_compare.h"
#include "platform/archivers/zip/header_compare.h"
#include "platform/archivers/zip/read_back_checks.h"
#include "platform/archivers/zip/read_back_plan.h"
#include "platform/archivers/zip/read_back_run.h"
#include "platform/archivers/zip/zip_reader.h"

namespace velkorin::archivers {
namespace {

using Keys = TraditionalEncryption::Keys;

// The directory's entry and local header say what a read-back of the data
// where its writer put it relied on.
bool SamePlace(const LocatedEntry& found, const LocatedEntry& placed) {
  const ArchivedEntry& a = found.entry;
  const ArchivedEntry& b = placed.entry;
  return a.name == b.name && a.flags == b.flags && a.method == b.method &&
         a.crc == b.crc && a.compressed_size == b.compressed_size &&
         a.size == b.size && a.local_header_offset == b.local_header_offset &&
         found.data_offset == placed.data_offset;
}

}  // namespace

LocatedEntry PlacedAs(const EntryHeader& header) {
  LocatedEntry placed;
  ArchivedEntry& entry = placed.entry;
  entry.name = header.name;
  entry.flags = header.flags;
  entry.method = StoredMethod(header);
  entry.crc = StoredCrc(header);
  entry.compressed_size = header.compressed_size;
  entry.size = header.size;
  entry.modified = header.modified;
  entry.local_header_offset = header.local_header_offset;
  placed.data_offset = header.local_header_offset + LocalHeader(header).size();
  placed.record_length =
      placed.data_offset + header.compressed_size - header.local_header_offset;
  return placed;
}

namespace {

// What the new archive's directory holds of what was written: each written
// entry where the directory has it (none: missing), and whether each
// carried record was found where its copy lies, as it was put.
struct DirectoryMatch {
  std::vector<std::optional<LocatedEntry>> found;
  std::vector<bool> carried_found;
};

// The carried record whose copy lies at `offset` (the records are in the
// order of their copies).
std::optional<std::size_t> CarriedAt(const std::vector<CarriedRecord>& records,
                                     std::uint64_t offset) {
  const auto k = std::lower_bound(
      records.begin(), records.end(), offset,
      [](const CarriedRecord& r, std::uint64_t at) { return r.at < at; });
  if (k == records.end() || k->at != offset) return std::nullopt;
  return static_cast<std::size_t>(k - records.begin());
}

DirectoryMatch MatchDirectory(const ArchiveContents& contents,
                              const std::vector<WrittenEntry>& written,
                              const std::vector<CarriedRecord>& records) {
  std::unordered_map<std::uint64_t, std::size_t> by_offset;
  for (std::size_t i = 0; i < written.size(); ++i) {
    by_offset.emplace(written[i].local_header_offset, i);
  }
  DirectoryMatch match{std::vector<std::optional<LocatedEntry>>(written.size()),
                       std::vector<bool>(records.size(), false)};
  for (std::size_t i = 0; i < contents.size(); ++i) {
    LocatedEntry entry = contents.Entry(i);
    const std::uint64_t offset = entry.entry.local_header_offset;
    if (const std::optional<std::size_t> k = CarriedAt(records, offset)) {
      match.carried_found[*k] =
          match.carried_found[*k] || entry.record_length == records[*k].length;
    }
    const auto at = by_offset.find(offset);
    if (at != by_offset.end() && !match.found[at->second]) {
      match.found[at->second] = std::move(entry);
    }
  }
  return match;
}

// Why each written entry, then each carried record, does not read back as
// far as the directory tells (empty: not known yet); the written entries
// whose data is left to check go in `located`.
std::vector<std::string> DirectoryProblems(
    const DirectoryMatch& match, const std::vector<WrittenEntry>& written,
    std::vector<const LocatedEntry*>& located) {
  std::vector<std::string> problems(written.size() +
                                    match.carried_found.size());
  for (std::size_t k = 0; k < match.carried_found.size(); ++k) {
    if (!match.carried_found[k]) {
      problems[written.size() + k] = "missing from the directory";
    }
  }
  for (std::size_t i = 0; i < written.size(); ++i) {
    const std::optional<LocatedEntry>& found = match.found[i];
    if (!found || found->entry.name != written[i].name) {
      problems[i] = "missing from the directory";
    } else if (!written[i].checked) {
      located[i] = &*found;
    } else if (!written[i].placed || !SamePlace(*found, *written[i].placed)) {
      problems[i] = "its headers are not those it was read back by";
    }
  }
  return problems;
}

// Carried record k by the name its local header has in the old archive
// (read only to tell it).
std::string CarriedName(const Carried& carried, std::size_t k) {
  const CarriedRecord& record = carried.records[k];
  std::uint8_t header[kLocalHeaderSize];
  if (!ReadAt(*carried.old, record.from, header, sizeof header).empty()) {
    return "a carried entry";
  }
  std::string name(GetU16(header, LocalHeaderField::kNameLength), '\0');
  if (!ReadAt(*carried.old, record.from + kLocalHeaderSize,
              reinterpret_cast<std::uint8_t*>(name.data()), name.size())
           .empty()) {
    return "a carried entry";
  }
  return name;
}

}  // namespace

std::optional<ReadBackProblem> ReadBackArchive(
    dos::File& fd, std::uint64_t file_size,
    const std::vector<WrittenEntry>& written,
    const std::optional<std::string>& password, int threads,
    const Carried& carried, const HeadersWritten* headers) {
  HeadersRead headers_read;
  auto contents = ReadArchiveContents(fd, file_size, true,
                                      headers ? &headers_read : nullptr);
  if (!contents.value) return ReadBackProblem{{}, contents.problem};
  const DirectoryMatch match =
      MatchDirectory(*contents.value, written, carried.records);
  std::vector<const LocatedEntry*> located(written.size(), nullptr);
  std::vector<std::string> problems =
      DirectoryProblems(match, written, located);
  if (headers != nullptr) {
    if (auto problem =
            headers->Compare(headers_read, contents.value->headers, problems)) {
      return problem;
    }
  }
  ReaderStock readers;
  CheckData(fd, written, located, password, threads, readers, nullptr,
            carried.records.empty() ? nullptr : &carried, problems);
  return FirstProblem(written, problems, [&carried](std::size_t k) {
    return CarriedName(carried, k);
  });
}

}  // namespace velkorin::archivers
