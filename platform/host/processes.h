// Starting host programs: the edge between the command interpreter and the
// host's processes, with an in-memory fake for tests.
#pragma once

#include <deque>
#include <functional>
#include <optional>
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

// Swallows everything (the NUL device).
class NullOutput : public Output {
 public:
  void Write(std::string_view) override {}
};

// Keeps everything written, for tests and for collecting short outputs.
class StringOutput : public Output {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

struct ProcessRequest {
  std::string program;                 // host path of the executable
  std::vector<std::string> arguments;  // argv[1..]
  std::string standard_input;          // fed to the program, then closed
  Output* standard_output = nullptr;   // nullptr: discarded
  Output* standard_error = nullptr;    // nullptr: discarded
  // The file mode creation mask the program starts with; nothing: ours.
  std::optional<unsigned> file_mask;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Runs the program to its end and returns its exit code (a program killed
  // by a signal gives 128 + the signal). Throws Failure 5 when it cannot be
  // started, 7 when memory is short.
  virtual int Run(const ProcessRequest& request) = 0;
};

// The in-memory fake: records each request and answers from a script of
// replies, taken in order (exit code 0 and no output once it is used up).
class ScriptedProcesses : public Processes {
 public:
  struct Reply {
    int exit_code = 0;
    std::string standard_output;
    std::string standard_error;
    // Runs before the reply is given, e.g. to make files as a program would.
    std::function<void(const ProcessRequest&)> action;
  };
  struct Recorded {
    std::string program;
    std::vector<std::string> arguments;
    std::string standard_input;
  };

  void Script(Reply reply) { replies_.push_back(std::move(reply)); }
  int Run(const ProcessRequest& request) override;
  const std::vector<Recorded>& requests() const { return requests_; }

 private:
  std::deque<Reply> replies_;
  std::vector<Recorded> requests_;
};

}  // namespace velkorin::dos
