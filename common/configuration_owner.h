// Root starting either program where VELKORIN.CFG is another user's runs it
// as that user: whoever set up the board can then plant nothing (a link to
// a file of root's, a log that is a link) that reaches further than that
// user already may.
#pragma once

#include <string_view>

#include "platform/dos/file_system.h"

namespace velkorin {

// When root started `program` and VELKORIN.CFG in the start directory is
// another user's (dos::OtherUserOwning), takes that user's identity for good
// and says so on standard error: "velkorin: VELKORIN.CFG belongs to nobody:
// running as nobody". Nothing changes when the program is not root's, when
// VELKORIN.CFG is root's or cannot be found (loading it reports that), or
// when `start` already failed. Failing to become that user (70) is kept in
// `start.failure` for the program's one handler, which raises it before
// anything is opened.
void RunAsConfigurationOwner(const dos::FileSystem& fs,
                             std::string_view program,
                             dos::StartingPlace& start);

}  // namespace velkorin
