/*
 * Feeds a File's Read to the template's loop, which repeats short reads.
 */
#include "platform/host/read_fully.h"

namespace velkorin::dos {

std::size_t ReadFully(File& file, char* data, std::size_t size) {
  return ReadFully(
      [&file](char* into, std::size_t room) { return file.Read(into, room); },
      data, size);
}

}  // namespace velkorin::dos
