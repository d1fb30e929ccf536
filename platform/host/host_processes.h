// Host programs started for real: posix_spawn with the three standard
// streams on pipes.
#pragma once

#include "platform/host/processes.h"

namespace velkorin::dos {

// Standard input is fed from the request and then closed; standard output
// and standard error are forwarded to their Output as they arrive, so a
// program that writes without end never blocks and is never held in memory.
// The program inherits the environment and the working directory.
class PosixProcesses : public Processes {
 public:
  int Run(const ProcessRequest& request) override;
};

}  // namespace velkorin::dos
