#include "common/heap_settings.h"

#include <malloc.h>

namespace velkorin {

void KeepHeapSmall() {
  // 128 KiB: glibc's own default before it adjusts it.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_ARENA_MAX, 2);
}

}  // namespace velkorin
