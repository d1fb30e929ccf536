/*
 * Builds a two-entry ZIP archive in memory, records its central headers and end record in
 * HeadersWritten as they are appended, and checks that a header read back with other bytes is
 * blamed on the right party. MakeWritten returns the archive with the record of it, a test changes
 * one or the other, and Compare reads the bytes through ReadArchiveContents and holds what came
 * back to the record. A difference lands in the slot of the entry's owner, or in the archive's own
 * problem when there is no owner.
 */
#include "platform/archivers/zip/header_compare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/archivers/zip/zip_format.h"
#include "platform/archivers/zip/zip_reader.h"
#include "platform/host/memory_host_files.h"

namespace velkorin::archivers {
namespace {

const std::string kPath = "/BAK/03-14-RA.BAK";
using Bytes = std::vector<std::uint8_t>;

// An archive as an update writes it: CONFIG.RA written by it (encrypted
// with AES), USERS.BBS carried from the old archive, a comment kept; and
// the headers as written. Neither entry's data is read here.
struct Written {
  Bytes archive;
  std::uint64_t config_central = 0;  // where its central header starts
  std::uint64_t users_local = 0;
  std::uint64_t users_central = 0;
  HeadersWritten headers{1};
};

// The size and CRC need match no data. compressed_size must, because MakeWritten appends that many
// filler bytes and the next header's offset follows from them.
EntryHeader Entry(const std::string& name, std::uint64_t offset, bool aes) {
  EntryHeader entry;
  entry.name = name;
  entry.aes = aes;
  entry.flags = aes ? kFlagEncrypted : 0;
  entry.crc = 0x1234'5678;
  entry.size = 40;
  entry.compressed_size = 32;
  entry.external_attributes = 0x20;
  entry.local_header_offset = offset;
  return entry;
}

// With `carried_owner`, USERS.BBS's problem is the read-back's second.
Written MakeWritten(std::uint32_t carried_owner) {
  Written w;
  const EntryHeader config = Entry("CONFIG.RA", 0, true);
  const Bytes config_local = LocalHeader(config);
  w.archive = config_local;
  w.archive.resize(w.archive.size() + config.compressed_size, 0x5A);
  // Taken before the entry is made, because its central header has to carry this offset.
  w.users_local = w.archive.size();
  const EntryHeader users = Entry("USERS.BBS", w.users_local, false);
  const Bytes users_local = LocalHeader(users);
  w.archive.insert(w.archive.end(), users_local.begin(), users_local.end());
  w.archive.resize(w.archive.size() + users.compressed_size, 0xA5);
  const std::uint64_t directory = w.archive.size();
  // CONFIG.RA is owner 0 and comes with the CRC of its local header; the carried USERS.BBS passes
  // 0 there, as its local header is not held to anything here.
  for (const auto& [entry, owner, local_crc] :
       {std::tuple{config, 0u, HeaderCrc(config_local)},
        std::tuple{users, carried_owner, 0u}}) {
    (entry.aes ? w.config_central : w.users_central) = w.archive.size();
    const Bytes central = CentralHeader(entry);
    w.archive.insert(w.archive.end(), central.begin(), central.end());
    w.headers.AddCentral(central, owner, local_crc);
  }
  const std::string comment = "Nightly";
  // The directory's size is what the archive has grown by since `directory`, so it has to be
  // worked out before the end records go in.
  const Bytes end = EndOfDirectory(
      2, w.archive.size() - directory, directory,
      {reinterpret_cast<const std::uint8_t*>(comment.data()), comment.size()});
  w.archive.insert(w.archive.end(), end.begin(), end.end());
  w.headers.AddEnd(end);
  return w;
}

struct Outcome {
  std::optional<ReadBackProblem> archive;  // the archive's problem
  std::vector<std::string> problems;       // CONFIG.RA's, USERS.BBS's
};

Outcome Compare(const Written& w, const Bytes& archive) {
  dos::MemoryHostFiles host;
  host.AddFile(kPath, std::string(archive.begin(), archive.end()));
  auto file = host.Open(kPath, dos::OpenMode::kRead);
  HeadersRead read;
  auto contents = ReadArchiveContents(*file, archive.size(), true, &read);
  // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, and this function has one
  // to return.
  EXPECT_TRUE(contents.value) << contents.problem;
  Outcome outcome;
  // One slot each for owners 0 and 1, which must exist before the comparison is handed the vector.
  outcome.problems.resize(2);
  if (contents.value) {
    outcome.archive =
        w.headers.Compare(read, contents.value->headers, outcome.problems);
  }
  return outcome;
}

TEST(HeaderCompareTest, EveryByteOfAHeaderWrittenIsHeldToWhatWasWritten) {
  const Written w = MakeWritten(1);
  const Outcome sound = Compare(w, w.archive);
  EXPECT_EQ(sound.archive, std::nullopt);
  EXPECT_EQ(sound.problems, (std::vector<std::string>{"", ""}));

  const std::string local = "its local header is not the one written";
  const std::string central = "its central header is not the one written";
  // A byte spoiled that the reader takes (no field it checks): whose
  // problem it is, or the archive's.
  struct Case {
    const char* label;
    std::uint64_t at;
    std::vector<std::string> problems;
    std::string archive_reason;  // empty: none
  };
  // CONFIG.RA has 9 characters, so its extra field starts 9 bytes past the fixed header. In the
  // AES extra field the id, size and version take bytes 0 to 5, the vendor 6 and 7 and the
  // strength byte 8, hence the + 8 and + 6 in the table.
  const std::uint64_t config_extra = kLocalHeaderSize + 9;
  const std::uint64_t central_extra = w.config_central + kCentralHeaderSize + 9;
  const Case cases[] = {
      {"the AES strength in a local header", config_extra + 8, {local, ""}, ""},
      {"the version needed in a local header",
       LocalHeaderField::kVersionNeeded,
       {local, ""},
       ""},
      {"the AES vendor in a central header",
       central_extra + 6,
       {central, ""},
       ""},
      {"the version needed in a central header",
       w.config_central + CentralHeaderField::kVersionNeeded,
       {central, ""},
       ""},
      {"the attributes in a carried entry's central header",
       w.users_central + CentralHeaderField::kExternalAttributes,
       {"", central},
       ""},
      // What is carried is compared with the old archive (CompareCopy).
      {"the version needed in a carried entry's local header",
       w.users_local + LocalHeaderField::kVersionNeeded,
       {"", ""},
       ""},
      {"the comment",
       w.archive.size() - 1,
       {"", ""},
       "its end records are not those written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes spoiled = w.archive;
    // Flips all eight bits, so the byte differs whatever it held; the fresh copy keeps one case's
    // damage out of the next.
    spoiled[c.at] ^= 0xFF;
    const Outcome outcome = Compare(w, spoiled);
    EXPECT_EQ(outcome.problems, c.problems);
    if (c.archive_reason.empty()) {
      EXPECT_EQ(outcome.archive, std::nullopt);
    } else {
      ASSERT_TRUE(outcome.archive.has_value());
      EXPECT_EQ(outcome.archive->entry, "");
      EXPECT_EQ(outcome.archive->reason, c.archive_reason);
    }
  }
}

TEST(HeaderCompareTest, AHeaderOfNoOwnerIsTheArchivesProblemByItsName) {
  const Written w = MakeWritten(HeadersWritten::kNoOwner);
  Bytes spoiled = w.archive;
  // The same byte as in the table above, where owner 1 had a slot for the problem.
  spoiled[w.users_central + CentralHeaderField::kExternalAttributes] ^= 0xFF;
  const Outcome outcome = Compare(w, spoiled);
  ASSERT_TRUE(outcome.archive.has_value());
  EXPECT_EQ(outcome.archive->entry, "USERS.BBS");
  EXPECT_EQ(outcome.archive->reason,
            "its central header is not the one written");
}

TEST(HeaderCompareTest, ADirectoryOfAnotherCountIsNotTheOneWritten) {
  Written w = MakeWritten(1);
  // Recorded but not in the archive: three central headers expected against the two read. The
  // bytes are untouched, so the archive still parses and only the record disagrees.
  w.headers.AddCentral(Bytes(kCentralHeaderSize), HeadersWritten::kNoOwner);
  const Outcome outcome = Compare(w, w.archive);
  ASSERT_TRUE(outcome.archive.has_value());
  EXPECT_EQ(outcome.archive->reason, "its directory is not the one written");
}

}  // namespace
}  // namespace velkorin::archivers
