// What the lookup of a command's name finds when it is no internal command:
// a host program, a batch file or a built-in program.
#pragma once

#include <string>

#include "platform/dos/shell/interpreter.h"

namespace velkorin::dos {

struct FoundProgram {
  enum class Kind { kHost, kBatch, kBuiltin };
  Kind kind = Kind::kHost;
  std::string host_path;
  std::string dos_path;  // kBatch
  const BuiltinProgram* builtin = nullptr;
};

}  // namespace velkorin::dos
