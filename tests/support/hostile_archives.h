// Archives made to mislead a reader: sizes and offsets that do not fit the
// file, counts far over what it holds, entries that overlap, names that
// climb out of their directory, ZIP64 records that point astray, a comment
// that holds signatures. Shared by the reader's table test and the tool that
// measures a run's memory on them (tools/hostile-memory.sh).
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/archivers/zip/zip_format.h"

namespace velkorin::testing {

struct HostileArchive {
  const char* name;
  std::string bytes;
  bool refused = true;  // else taken, and the new archive must be sound
};

namespace hostile {

using archivers::CentralHeader;
using archivers::EndOfDirectory;
using archivers::EntryHeader;
using archivers::LocalHeader;

inline std::string Text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

inline void PutU32At(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<char>(value >> (8 * i));
  }
}

// One stored entry named `name` holding `data` (method 0), at `offset`.
inline EntryHeader Entry(const std::string& name, const std::string& data,
                         std::uint32_t offset) {
  EntryHeader entry;
  entry.name = name;
  entry.method = 0;
  entry.crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uInt>(data.size())));
  entry.compressed_size = static_cast<std::uint32_t>(data.size());
  entry.size = entry.compressed_size;
  entry.local_header_offset = offset;
  return entry;
}

// A whole archive of stored entries; `central` may change each central
// header before it is written.
template <typename Change>
std::string Archive(
    const std::vector<std::pair<std::string, std::string>>& files,
    Change&& central, const std::string& comment = {}) {
  std::string bytes;
  std::vector<EntryHeader> entries;
  for (const auto& [name, data] : files) {
    entries.push_back(
        Entry(name, data, static_cast<std::uint32_t>(bytes.size())));
    bytes += Text(LocalHeader(entries.back())) + data;
  }
  const auto directory_offset = static_cast<std::uint32_t>(bytes.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    central(i, entries[i]);
    bytes += Text(CentralHeader(entries[i]));
  }
  const std::vector<std::uint8_t> note(comment.begin(), comment.end());
  bytes += Text(EndOfDirectory(
      entries.size(),
      static_cast<std::uint32_t>(bytes.size() - directory_offset),
      directory_offset, note));
  return bytes;
}

inline std::string Plain(
    const std::vector<std::pair<std::string, std::string>>& files,
    const std::string& comment = {}) {
  return Archive(
      files, [](std::size_t, EntryHeader&) {}, comment);
}

// The offset of the end record in a plain archive without comment.
inline std::size_t EndAt(const std::string& bytes) {
  return bytes.size() - archivers::kEndOfDirectorySize;
}

// `count` empty stored entries named by six digits, 88 bytes of the file
// each; `last` may change the last central header before it is written, and
// the end record says `extra` entries more than there are.
template <typename Change>
std::string ManyEmptyEntries(std::size_t count, Change&& last,
                             std::size_t extra = 0) {
  std::string local;
  std::string central;
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = std::to_string(i);
    name.insert(0, 6 - std::min<std::size_t>(6, name.size()), '0');
    EntryHeader entry =
        Entry(name, {}, static_cast<std::uint32_t>(local.size()));
    local += Text(LocalHeader(entry));
    if (i + 1 == count) last(entry);
    central += Text(CentralHeader(entry));
  }
  return local + central +
         Text(EndOfDirectory(count + extra, central.size(), local.size(), {}));
}

}  // namespace hostile

// Archives of `count` entries, each refused only at its last entry, and one
// of `sound_count` entries that is taken: the memory a directory takes is
// bounded by the file.
inline std::vector<HostileArchive> ManyEntryArchives(std::size_t count,
                                                     std::size_t sound_count) {
  using namespace hostile;
  std::vector<HostileArchive> table;
  table.push_back({"many-entries-last-overlapping-the-first",
                   ManyEmptyEntries(count, [](EntryHeader& entry) {
                     entry.name = "000000";
                     entry.local_header_offset = 0;
                   })});
  table.push_back(
      {"many-entries-one-missing", ManyEmptyEntries(
                                       count, [](EntryHeader&) {}, 1)});
  table.push_back({"many-entries-last-naming-another",
                   ManyEmptyEntries(count, [](EntryHeader& entry) {
                     entry.name = "ZZZZZZ";
                   })});
  HostileArchive sound{"many-entries",
                       ManyEmptyEntries(sound_count, [](EntryHeader&) {})};
  sound.refused = false;
  table.push_back(sound);
  return table;
}

inline std::vector<HostileArchive> HostileArchives() {
  using namespace hostile;
  std::vector<HostileArchive> table;
  const std::string good = Plain({{"ONE.TXT", std::string(2000, 'a')},
                                  {"TWO.TXT", std::string(1000, 'b')}});

  table.push_back({"truncated", good.substr(0, good.size() / 2)});
  {
    std::string bytes = good;  // the directory said to lie past the end
    PutU32At(bytes, EndAt(bytes) + 16, 0x7FFFFFF0u);
    table.push_back({"directory-offset-past-the-end", bytes});
  }
  {
    // A 4 KB file that claims a directory of almost 4 GB.
    std::string bytes(4096 - archivers::kEndOfDirectorySize, '\0');
    bytes += Text(EndOfDirectory(1, 0xFFFFFF00u, 0, {}));
    table.push_back({"huge-directory-size", bytes});
  }
  {
    std::string bytes = good;  // 65,535 entries said, two there
    bytes[EndAt(bytes) + 8] = bytes[EndAt(bytes) + 10] = '\xFF';
    bytes[EndAt(bytes) + 9] = bytes[EndAt(bytes) + 11] = '\xFF';
    table.push_back({"huge-entry-count", bytes});
  }
  table.push_back(
      {"entry-size-past-the-directory",
       Archive({{"ONE.TXT", "one"}}, [](std::size_t, EntryHeader& entry) {
         entry.compressed_size = entry.size = 0x40000000u;
       })});
  {
    // 300 central entries for one local record of 1 MB.
    std::vector<std::pair<std::string, std::string>> files = {
        {"BIG.DAT", std::string(1 << 20, 'x')}};
    std::string bytes =
        Text(LocalHeader(Entry("BIG.DAT", files[0].second, 0))) +
        files[0].second;
    const auto directory_offset = static_cast<std::uint32_t>(bytes.size());
    for (int i = 0; i < 300; ++i) {
      bytes += Text(CentralHeader(Entry("BIG.DAT", files[0].second, 0)));
    }
    bytes += Text(EndOfDirectory(
        300, static_cast<std::uint32_t>(bytes.size() - directory_offset),
        directory_offset, {}));
    table.push_back({"entries-overlapping", bytes});
  }
  table.push_back(
      {"entries-overlapping-partly",
       Archive({{"ONE.TXT", std::string(100, 'a')}, {"TWO.TXT", "b"}},
               [](std::size_t i, EntryHeader& entry) {
                 if (i == 1) entry.local_header_offset = 20;
               })});
  for (const char* name : {"../ESCAPE.TXT", "A/../../ESCAPE.TXT", "/etc/ESCAPE",
                           "\\ESCAPE.TXT", "C:ESCAPE.TXT", "..\\ESCAPE.TXT"}) {
    table.push_back({name, Plain({{name, "x"}})});
  }
  {
    // The end record asks for ZIP64, whose locator points past the file.
    std::string bytes = Plain({{"ONE.TXT", "one"}});
    std::string locator(20, '\0');
    PutU32At(locator, 0, 0x07064b50u);
    PutU32At(locator, 8, 0x7FFFFFFFu);  // the ZIP64 end record's offset
    PutU32At(locator, 16, 1);
    bytes.insert(EndAt(bytes), locator);
    bytes.replace(EndAt(bytes) + 8, 12, std::string(12, '\xFF'));
    table.push_back({"zip64-locator-astray", bytes});
  }
  {
    // A ZIP64 end record in its place that claims a directory of 256 TiB
    // and 2^40 entries.
    std::string bytes = Plain({{"ONE.TXT", "one"}});
    const std::size_t end = EndAt(bytes);
    std::string record(56, '\0');
    PutU32At(record, 0, 0x06064b50u);
    PutU32At(record, 4, 44);
    PutU32At(record, 24, 0);
    PutU32At(record, 28, 0x100);    // entries on this disk, high word
    PutU32At(record, 36, 0x100);    // entries, high word
    PutU32At(record, 44, 0x10000);  // directory size, high word
    std::string locator(20, '\0');
    PutU32At(locator, 0, 0x07064b50u);
    PutU32At(locator, 8, static_cast<std::uint32_t>(end));
    PutU32At(locator, 16, 1);
    bytes.insert(end, record + locator);
    table.push_back({"zip64-end-record-claiming-too-much", bytes});
  }
  {
    // A comment that holds a whole end record of its own, pointing at
    // nothing: the old writer carried it and the new archive misled unzip.
    const std::string fake = Text(EndOfDirectory(0, 0, 0, {}));
    HostileArchive entry{"comment-holding-an-end-record",
                         Plain({{"ONE.TXT", "one"}}, "night " + fake + "x")};
    entry.refused = false;
    table.push_back(entry);
  }
  return table;
}

}  // namespace velkorin::testing
