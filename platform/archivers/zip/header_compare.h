// The headers an update wrote, held to what the read-back reads of them:
// every byte of each local header of an entry it wrote (signature to the
// end of its extra field), of each central header it wrote (its entries'
// and the relocated ones of what it carried) and of the end records. Each
// kept as a CRC-32, as written and as read, so that it costs some bytes an
// entry at any count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/archivers/zip/zip_parse.h"
#include "platform/archivers/zip/zip_read_back.h"

namespace velkorin::archivers {

// The CRC-32 of a header's bytes.
std::uint32_t HeaderCrc(std::span<const std::uint8_t> bytes);

// The headers of an archive as read (ReadArchiveContents): of each entry,
// in the directory's order, its local header and its central header; and
// the end records, from the directory's end to the file's.
struct HeadersRead {
  std::vector<std::uint32_t> local;
  std::vector<std::uint32_t> central;
  std::uint32_t end = 0;
};

// The directory and end records an update wrote, in the file's order.
class HeadersWritten {
 public:
  // Whose problem a header's is: entry `owner` of the read-back's problems
  // (the written entries, then the carried records), or, with kNoOwner, the
  // entry the directory names.
  static constexpr std::uint32_t kNoOwner = UINT32_MAX;

  // The read-back's first `written_entries` problems are of the entries
  // written, whose local headers are held to what was written too.
  explicit HeadersWritten(std::size_t written_entries = 0)
      : written_entries_(written_entries) {}

  // The next central header; `local_crc` is its entry's local header's, when
  // `owner` is an entry written.
  void AddCentral(std::span<const std::uint8_t> header, std::uint32_t owner,
                  std::uint32_t local_crc = 0);
  void AddEnd(std::span<const std::uint8_t> end_records);

  // Holds what was read to what was written: a header that differs is its
  // owner's problem in `problems` (unless it has one), kept there for the
  // read-back to tell; one of no owner, the end records or a directory of
  // another count is the archive's problem, given.
  std::optional<ReadBackProblem> Compare(
      const HeadersRead& read, const CentralDirectory& directory,
      std::vector<std::string>& problems) const;

 private:
  struct Central {
    std::uint32_t crc = 0;
    std::uint32_t local_crc = 0;
    std::uint32_t owner = kNoOwner;
  };
  std::size_t written_entries_ = 0;
  std::vector<Central> central_;
  std::uint32_t end_crc_ = 0;
};

}  // namespace velkorin::archivers
