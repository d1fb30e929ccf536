// The internal commands of the interpreter, one function each, found by
// name in one table. A new command is one entry there and one function.
#pragma once

#include <span>
#include <string_view>

#include "platform/dos/shell/shell.h"

namespace velkorin::dos {

using CommandHandler = int (*)(Shell&, CommandCall&);

struct InternalCommand {
  std::string_view name;  // upper case
  CommandHandler handler;
};

std::span<const InternalCommand> InternalCommands();
// nullptr when `name` (any case) is no internal command.
const InternalCommand* FindInternalCommand(std::string_view name);

int RunDir(Shell& shell, CommandCall& call);
int RunDel(Shell& shell, CommandCall& call);
int RunRen(Shell& shell, CommandCall& call);
int RunCd(Shell& shell, CommandCall& call);
int RunEcho(Shell& shell, CommandCall& call);
int RunRem(Shell& shell, CommandCall& call);
int RunGoto(Shell& shell, CommandCall& call);
int RunIf(Shell& shell, CommandCall& call);

}  // namespace velkorin::dos
