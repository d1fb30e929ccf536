/*
 * Copies PATH and COMSPEC into owned strings; an unset one stays empty, as getenv's null must not
 * be assigned.
 */
#include "platform/host/host_environment.h"

#include <cstdlib>

namespace velkorin::dos {

HostEnvironment HostEnvironmentFromProcess() {
  HostEnvironment environment;
  if (const char* path = std::getenv("PATH")) environment.path = path;
  if (const char* comspec = std::getenv("COMSPEC")) {
    environment.comspec = comspec;
  }
  return environment;
}

}  // namespace velkorin::dos
