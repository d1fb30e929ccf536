// velkconf's usage text and version.
#pragma once

#include <string>

namespace velkorin {

// The usage text --help prints: the file, the keys, the environment and
// the exit statuses.
std::string VelkconfUsage();

// "Velkorin Config v 1.11".
std::string VelkconfVersion();

}  // namespace velkorin
