// What the programs take from the host environment for running commands,
// read once in each program's main and passed down.
#pragma once

#include <string>

namespace velkorin::dos {

struct HostEnvironment {
  std::string path;     // PATH: host directories separated by ':'
  std::string comspec;  // COMSPEC: the command interpreter; empty when unset
};

// Reads PATH and COMSPEC.
HostEnvironment HostEnvironmentFromProcess();

}  // namespace velkorin::dos
