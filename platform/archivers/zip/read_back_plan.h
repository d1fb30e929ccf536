// The plan of an entry's read-back: the stretches its data is checked in,
// from its headers and what its writer recorded, or why it cannot be read
// back at all.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/archivers/encryption/traditional_encryption.h"
#include "platform/archivers/zip/read_back_checks.h"
#include "platform/archivers/zip/zip_read_back.h"
#include "platform/archivers/zip/zip_reader.h"

namespace velkorin::archivers {

// The stretches of a written entry, or why it cannot be read back at all.
std::string StretchesOf(
    std::size_t index, const LocatedEntry& located,
    const WrittenEntry& expected,
    const std::optional<TraditionalEncryption::Keys>& password_keys,
    std::vector<Stretch>& stretches);

// Stretch `i` of an entry still being written, by its records so far (the
// last of them the next one's start), or why it cannot be read back. It is
// never the entry's last.
std::string EarlyStretchOf(
    std::size_t index, const WrittenEntry& so_far, std::size_t i,
    const std::optional<TraditionalEncryption::Keys>& password_keys,
    std::vector<Stretch>& stretches);

}  // namespace velkorin::archivers
