/*
 * Turns off core dumps through two separate process settings.
 */
#include "platform/host/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace velkorin {

void ForbidCoreDumps() {
  // Cores piped to a handler ignore this limit, hence the prctl.
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace velkorin
