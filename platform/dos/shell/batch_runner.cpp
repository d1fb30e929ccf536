// The batch runner: runs a batch file line by line, with its parameters,
// labels and GOTO, and a batch file started from it in its place.
#include "platform/dos/shell/batch_script.h"
#include "platform/dos/shell/command_parser.h"
#include "platform/dos/shell/interpreter.h"
#include "platform/dos/shell/shell.h"
#include "platform/host/interruption.h"

namespace velkorin::dos {

namespace {

// Puts the echo state back when a batch file ends.
class EchoRestorer {
 public:
  explicit EchoRestorer(bool& echo) : echo_(echo), saved_(echo) {}
  EchoRestorer(const EchoRestorer&) = delete;
  EchoRestorer& operator=(const EchoRestorer&) = delete;
  ~EchoRestorer() { echo_ = saved_; }

 private:
  bool& echo_;
  bool saved_;
};

}  // namespace

int Interpreter::RunBatch(std::string dos_path,
                          std::vector<std::string> parameters) {
  EchoRestorer restore_echo(echo_);
  echo_ = true;
  for (;;) {
    std::string text;
    if (Guarded(
            [&] {
              text = ReadAll(*fs_.OpenRead(dos_path));
              return 0;
            },
            "Batch file missing") != 0) {
      break;
    }
    BatchScript script(text);
    BatchState batch;
    std::size_t next_line = 0;
    while (next_line < script.lines().size() && !batch.next) {
      std::string line =
          SubstituteParameters(script.lines()[next_line++], parameters);
      std::string_view command = TrimBlanks(line);
      if (command.empty() || IsLabelLine(command)) continue;
      if (echo_ && command.front() != '@') {
        screen_.Write(CurrentPath() + ">" + std::string(command) + kLineEnd);
      }
      RunLine(command, &batch);
      // An interrupted batch file goes no further, whatever its next lines.
      ThrowIfInterrupted();
      if (batch.goto_pending) {
        batch.goto_pending = false;
        std::optional<std::size_t> target = script.FindLabel(batch.goto_label);
        if (!target) {
          Say("Label not found");
          break;
        }
        next_line = *target;
      }
    }
    if (!batch.next) break;
    dos_path = std::move(batch.next->first);
    parameters = std::move(batch.next->second);
  }
  return errorlevel_;
}

}  // namespace velkorin::dos
