/*
 * Finds a format's row by walking the constant table; the returned pointer stays valid throughout
 * the run.
 */
#include "common/archiver_table.h"

#include "platform/base/text.h"

namespace velkorin {

const Archiver* ArchiverForFormat(std::string_view format) {
  for (const Archiver& archiver : kArchivers) {
    if (dos::EqualsIgnoringCase(archiver.format, format)) return &archiver;
  }
  return nullptr;
}

}  // namespace velkorin
