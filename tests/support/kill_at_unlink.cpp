// A library preloaded into a program under test that kills it, as a power
// cut or an operator would, the moment it first goes to remove a file:
//   VELKORIN_KILL_AT_UNLINK  how the path of that file ends (".BAK")
// The program gets SIGKILL before the file is touched, so the file is
// still there and everything done before it stands as the kill left it.
#include <dlfcn.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>

namespace {

void KillWhenItEndsSo(const char* path) {
  const char* end = std::getenv("VELKORIN_KILL_AT_UNLINK");
  if (end == nullptr || path == nullptr) return;
  const std::size_t path_size = std::strlen(path);
  const std::size_t end_size = std::strlen(end);
  if (path_size >= end_size &&
      std::strcmp(path + path_size - end_size, end) == 0) {
    ::raise(SIGKILL);
  }
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int unlink(const char* path) {
  KillWhenItEndsSo(path);
  return Next<int (*)(const char*)>("unlink")(path);
}

int unlinkat(int directory, const char* path, int flags) {
  KillWhenItEndsSo(path);
  return Next<int (*)(int, const char*, int)>("unlinkat")(directory, path,
                                                          flags);
}

int remove(const char* path) {
  KillWhenItEndsSo(path);
  return Next<int (*)(const char*)>("remove")(path);
}

}  // extern "C"
