// Host errors as numbered failures: the one table from errno values to the
// DOS error numbers.
#pragma once

#include <string>

#include "platform/failure/failure.h"

namespace velkorin {

// Where a host error happened, for the table below: some errno values mean
// different things on the file itself and on a directory on its way.
enum class HostErrorPlace { kFile, kDirectoryPart, kWrite };

// The one table from host errors (errno values) to error numbers.
int ErrorNumberForHostError(int host_errno, HostErrorPlace place);

// Throws Failure for the host error, with the item named and the host's
// error text as its reason.
[[noreturn]] void ThrowHostError(int host_errno, HostErrorPlace place,
                                 std::string item = {});

}  // namespace velkorin
