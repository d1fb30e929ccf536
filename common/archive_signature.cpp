/*
 * Tells an archive by its first four bytes at most, compared with the table's signatures; the
 * file's name plays no part.
 */
#include "common/archive_signature.h"

#include <string_view>

#include "common/archiver_table.h"
#include "platform/failure/failure.h"
#include "platform/host/read_fully.h"

namespace velkorin {

bool BeginsAsArchive(dos::FileSystem& fs, const std::string& path) {
  char head[4] = {};
  std::size_t got = 0;
  try {
    got = dos::ReadFully(*fs.OpenRead(path), head, sizeof head);
  } catch (const Failure&) {
    return false;
  }
  const std::string_view bytes(head, got);
  for (const Archiver& archiver : kArchivers) {
    for (std::string_view first : archiver.first_bytes) {
      // Every text starts with an empty one, so without this test ARJ's unused second entry would
      // match any readable file.
      if (!first.empty() && bytes.starts_with(first)) return true;
    }
  }
  return false;
}

}  // namespace velkorin
