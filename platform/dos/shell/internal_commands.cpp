/*
 * Maps command names to handlers in one constant table and searches it from front to back,
 * ignoring case. Aliases such as CD and CHDIR are separate entries that share a handler. The
 * interpreter also fills its own list of command names from this table.
 */
#include "platform/dos/shell/internal_commands.h"

#include <algorithm>
#include <array>

#include "platform/dos/shell/command_parser.h"

namespace velkorin::dos {

namespace {

constexpr std::array kCommands{
    InternalCommand{"CD", RunCd},      InternalCommand{"CHDIR", RunCd},
    InternalCommand{"DEL", RunDel},    InternalCommand{"DIR", RunDir},
    InternalCommand{"ECHO", RunEcho},  InternalCommand{"ERASE", RunDel},
    InternalCommand{"GOTO", RunGoto},  InternalCommand{"IF", RunIf},
    InternalCommand{"REM", RunRem},    InternalCommand{"REN", RunRen},
    InternalCommand{"RENAME", RunRen},
};

}  // namespace

std::span<const InternalCommand> InternalCommands() { return kCommands; }

const InternalCommand* FindInternalCommand(std::string_view name) {
  auto command = std::find_if(kCommands.begin(), kCommands.end(),
                              [&](const InternalCommand& entry) {
                                return EqualsIgnoringCase(entry.name, name);
                              });
  // The pointer leads into static storage, so it stays valid for the whole run and is not freed.
  return command == kCommands.end() ? nullptr : &*command;
}

}  // namespace velkorin::dos
