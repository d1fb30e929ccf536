#include "platform/archivers/deflate/whole_inflater.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace velkorin::archivers {
namespace {

constexpr std::uint64_t kMostAtOnce = std::numeric_limits<std::uint32_t>::max();

}  // namespace

std::string WholeInflater::Check(std::span<const std::uint8_t> data,
                                 std::span<std::uint8_t> output,
                                 std::uint64_t size, std::uint32_t crc) {
  stream_.Reset();
  const std::uint64_t buffer =
      std::min<std::uint64_t>(output.size(), kMostAtOnce);
  std::uint64_t made = 0;
  while (!stream_.ended()) {
    if (stream_.unread() == 0 && !data.empty()) {
      const auto take = static_cast<std::size_t>(
          std::min<std::uint64_t>(data.size(), kMostAtOnce));
      stream_.Give(data.first(take));
      data = data.subspan(take);
    }
    // Room for one byte more than is left to come, so that an entry that
    // inflates further is found without inflating the rest of it.
    const std::uint64_t left = size - made;
    const auto room =
        static_cast<std::size_t>(left < buffer ? left + 1 : buffer);
    const std::uint32_t unread = stream_.unread();
    const std::optional<std::size_t> produced =
        stream_.Inflate(output.first(room));
    if (!produced) return "its deflated data is damaged";
    made += *produced;
    if (made > size) return "it inflates to another size";
    // Nothing more comes of what it was given.
    if (!stream_.ended() && *produced == 0 && stream_.unread() == unread) {
      return "its deflated data ends early";
    }
  }
  if (data.size() + stream_.BytesAfterEnd() != 0) {
    return "data follows its deflated data";
  }
  if (made != size) return "it inflates to another size";
  if (stream_.crc() != crc) return "it inflates to another CRC";
  return {};
}

}  // namespace velkorin::archivers
