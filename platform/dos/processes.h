// Starting host programs: the edge between the command interpreter and the
// host's processes, with an in-memory fake for tests.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velkorin::dos {

// Where a program's output goes: the screen, a file, or nowhere.
class Output {
 public:
  virtual ~Output() = default;
  virtual void Write(std::string_view bytes) = 0;
};

struct ProcessRequest {
  std::string program;              // host path of the executable
  std::vector<std::string> arguments;  // argv[1..]
  std::string standard_input;       // fed to the program, then closed
  Output* standard_output = nullptr;  // nullptr: discarded
  Output* standard_error = nullptr;   // nullptr: discarded
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Runs the program to its end and returns its exit code (a program killed
  // by a signal gives 128 + the signal). Throws Failure 5 when it cannot be
  // started, 7 when memory is short.
  virtual int Run(const ProcessRequest& request) = 0;
};

}  // namespace velkorin::dos
