/*
 * Keeps a CRC-32 of each header as it is written and later compares these with the CRCs of the
 * headers read back. Central headers must be added in the directory's order, since Compare pairs
 * them by index. A mismatch goes to its owner's slot in the problems, or is returned when no slot
 * exists.
 */
#include "platform/archivers/zip/header_compare.h"

#include <zlib.h>

#include <limits>

namespace velkorin::archivers {

std::uint32_t HeaderCrc(std::span<const std::uint8_t> bytes) {
  // A header is at most some 64 KiB long (its name, extra field and
  // comment have 16-bit lengths); the end records with their comment too.
  static_assert(kLongestTail <= std::numeric_limits<uInt>::max());
  return static_cast<std::uint32_t>(
      crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

void HeadersWritten::AddCentral(std::span<const std::uint8_t> header,
                                std::uint32_t owner, std::uint32_t local_crc) {
  central_.push_back({HeaderCrc(header), local_crc, owner});
}

void HeadersWritten::AddEnd(std::span<const std::uint8_t> end_records) {
  end_crc_ = HeaderCrc(end_records);
}

std::optional<ReadBackProblem> HeadersWritten::Compare(
    const HeadersRead& read, const CentralDirectory& directory,
    std::vector<std::string>& problems) const {
  // Equal counts are what make indexing both read lists by i below valid.
  if (read.central.size() != central_.size() ||
      read.local.size() != central_.size()) {
    return ReadBackProblem{{}, "its directory is not the one written"};
  }
  for (std::size_t i = 0; i < central_.size(); ++i) {
    const Central& written = central_[i];
    const char* problem = nullptr;
    if (read.central[i] != written.crc) {
      problem = "its central header is not the one written";
    } else if (written.owner < written_entries_ &&
               read.local[i] != written.local_crc) {
      problem = "its local header is not the one written";
    }
    if (problem == nullptr) continue;
    // kNoOwner is UINT32_MAX, so it lands here; returning leaves later headers and the end records
    // uncompared.
    if (written.owner >= problems.size()) {
      return ReadBackProblem{directory[i].name, problem};
    }
    // An earlier problem of the same owner is kept, not overwritten.
    if (problems[written.owner].empty()) problems[written.owner] = problem;
  }
  if (read.end != end_crc_) {
    return ReadBackProblem{{}, "its end records are not those written"};
  }
  return std::nullopt;
}

}  // namespace velkorin::archivers
