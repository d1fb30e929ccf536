// Random bytes for what encryption must not repeat: an AES entry's salt and
// the random part of a PKZIP 2.0 encryption header.
#pragma once

#include <cstdint>
#include <span>

namespace velkorin::archivers {

// Fills `bytes` from the kernel, in one call for a few bytes (an archive of
// thousands of entries asks once an entry). Throws a Failure (a device
// error) when the kernel gives none: a salt or header that is not random is
// no encryption.
void FillRandom(std::span<std::uint8_t> bytes);

}  // namespace velkorin::archivers
