// How to mend what a night meets, in the words that its failure's line on
// standard error and velkorin --check both give.
#pragma once

#include <string_view>

namespace velkorin {

// A path not found while no drive map is set: drive C: is the host's root.
inline constexpr std::string_view kDriveMapMend =
    "VELKORIN_DRIVES is not set, so drive C: is the host's root: see "
    "velkorin(1), DRIVES";
// VELKORIN.CFG read short because its lines end in bare line feeds.
inline constexpr std::string_view kLineEndsMend =
    "line ends must be CR LF: unix2dos VELKORIN.CFG";

// What a night may not open that root owns (a first run by hand as root
// leaves the day's archive root's).
inline constexpr std::string_view kOwnedByRootMend =
    "owned by root: chown it to the board's user";

}  // namespace velkorin
