/*
 * Compares the stored password with the example's by undoing the shift one byte at a time, so an
 * impossible code is a mismatch and not a failure.
 */
#include "common/example_configuration.h"

#include <cmath>

#include "common/scramble.h"

namespace velkorin {

bool HoldsExamplePassword(const Configuration& config) {
  const std::string& stored = config.PacketPassword;
  if (stored.size() != kExamplePassword.size()) return false;
  const double shift = BackupScrambleShift(config.KeyLine);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const double code = static_cast<unsigned char>(stored[i]) - shift;
    // With a shift of 2, a stored 'E' (69) gives 67, the 'C' expected first.
    if (std::nearbyint(code) !=
        static_cast<unsigned char>(kExamplePassword[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace velkorin
