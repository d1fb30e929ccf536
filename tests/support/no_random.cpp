// A library preloaded into a program under test that plays a kernel that
// gives no random bytes: every getrandom the program calls itself fails
// with ENOSYS (the C library's own calls, for temporary names, go past it).
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

extern "C" {

ssize_t getrandom(void*, size_t, unsigned int) {
  errno = ENOSYS;
  return -1;
}

}  // extern "C"
