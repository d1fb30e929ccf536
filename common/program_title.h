// The programs' names and version, as they show them. The version is the
// one the build's project holds (VELKORIN_VERSION, from CMakeLists.txt).
#pragma once

#include <string_view>

#ifndef VELKORIN_VERSION
#error "VELKORIN_VERSION is given by the build"
#endif

// "Velkorin v 1.11", as a literal that others may be joined to.
#define VELKORIN_TITLE "Velkorin v " VELKORIN_VERSION

namespace velkorin {

inline constexpr std::string_view kProgramVersion = VELKORIN_VERSION;
inline constexpr std::string_view kBackupTitle = VELKORIN_TITLE;
inline constexpr std::string_view kConfigTitle =
    "Velkorin Config v " VELKORIN_VERSION;

}  // namespace velkorin
