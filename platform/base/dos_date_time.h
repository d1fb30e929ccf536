// The range of DOS dates: a file's date DOS can hold lies from 1 January 1980
// 00:00:00 to 31 December 2107 23:59:58 (the last second its two-second clock
// can write), in local time. A date outside is clamped to the range, never
// wrapped: a file of 1975 must not come back dated 2103.
#pragma once

#include <ctime>

namespace velkorin::dos {

// `when` moved into the range of DOS dates, in local time as it is set now:
// `when` itself inside the range; the range's first second for an earlier
// time, its last for a later one.
std::time_t ClampToDosRange(std::time_t when);

}  // namespace velkorin::dos
