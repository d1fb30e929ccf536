// The example VELKORIN.CFG that the package installs for a first set-up: its
// password is public, so a board must not keep it.
#pragma once

#include <string_view>

#include "common/configuration.h"

namespace velkorin {

// The example's archive password, as typed (line 9 holds it scrambled).
inline constexpr std::string_view kExamplePassword = "CHANGE-ME";

// True when line 9 is the example's password as the backup run unscrambles
// it with this file's key line. Never fails: a line that would not unscramble
// is not the example's.
bool HoldsExamplePassword(const Configuration& config);

}  // namespace velkorin
