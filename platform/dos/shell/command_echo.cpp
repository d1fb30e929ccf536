// ECHO [ON|OFF|text]: shows a line or sets the echo of a batch file.
#include "platform/dos/shell/command_parser.h"
#include "platform/dos/shell/internal_commands.h"

namespace velkorin::dos {

int RunEcho(Shell& shell, CommandCall& call) {
  return shell.Guarded([&] {
    std::string_view rest = call.rest;
    if (TrimBlanks(rest).empty() &&
        (rest.empty() || rest.front() == ' ' || rest.front() == '\t')) {
      call.out.Write(shell.echo() ? "ECHO is on\r\n" : "ECHO is off\r\n");
      return 0;
    }
    if (rest.front() == ' ' || rest.front() == '\t') {
      std::string_view word = TrimBlanks(rest);
      if (EqualsIgnoringCase(word, "OFF") || EqualsIgnoringCase(word, "ON")) {
        shell.set_echo(EqualsIgnoringCase(word, "ON"));
        return 0;
      }
    }
    // The one character after ECHO (a blank, a dot, ...) is not shown.
    call.out.Write(std::string(rest.substr(1)) + kLineEnd);
    return 0;
  });
}

}  // namespace velkorin::dos
