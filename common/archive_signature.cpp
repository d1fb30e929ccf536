#include "common/archive_signature.h"

#include <memory>
#include <string_view>

#include "common/archiver_table.h"
#include "platform/failure/failure.h"

namespace velkorin {

bool BeginsAsArchive(dos::FileSystem& fs, const std::string& path) {
  char head[4] = {};
  std::size_t got = 0;
  try {
    std::unique_ptr<dos::File> file = fs.OpenRead(path);
    while (got < sizeof head) {
      const std::size_t n = file->Read(head + got, sizeof head - got);
      if (n == 0) break;
      got += n;
    }
  } catch (const Failure&) {
    return false;
  }
  const std::string_view bytes(head, got);
  for (const Archiver& archiver : kArchivers) {
    for (std::string_view first : archiver.first_bytes) {
      if (!first.empty() && bytes.starts_with(first)) return true;
    }
  }
  return false;
}

}  // namespace velkorin
