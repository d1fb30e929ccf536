/*
 * Answers small questions about the machine through Linux calls, with a fallback count when the
 * affinity mask is unreadable.
 */
#include "platform/host/host_system.h"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace velkorin::dos {

int UsableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return std::max(1, CPU_COUNT(&set));
  }
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

bool ProcessIsGone(long pid) {
  // Signal 0 only probes: ESRCH proves the process gone, while EPERM means it still lives.
  return pid > 0 && pid != ::getpid() &&
         ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace velkorin::dos
