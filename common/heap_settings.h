// The nightly run's peak memory: the archiver's threads free large buffers
// (pieces of a file, read-back buffers) that glibc's malloc would otherwise
// keep, one arena per thread, long after they are freed.
#pragma once

namespace velkorin {

// Large blocks mapped on their own, so that freeing one gives it back to
// the system (glibc otherwise raises that threshold as they are freed), and
// the threads sharing two arenas, so that what one frees another reuses.
void KeepHeapSmall();

}  // namespace velkorin
