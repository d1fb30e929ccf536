// The compare of what an update carried from the old archive with the old
// archive's bytes, in parts of up to kComparePart.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/archivers/zip/read_back_checks.h"
#include "platform/archivers/zip/zip_read_back.h"
#include "platform/host/file.h"

namespace velkorin::archivers {

// Compares a part of carried records with the old archive's bytes they were
// copied from; the record that differs is told.
std::optional<Failed> CompareCopy(Reader& reader, dos::File& old, dos::File& fd,
                                  const Task& task);

// The compares of carried records: neighbouring records in parts of up to
// kComparePart, a longer one cut into such parts; record k is entry
// `first_entry + k` of the problems.
void AddCompares(const std::vector<CarriedRecord>& records,
                 std::size_t first_entry, std::vector<Task>& tasks);

}  // namespace velkorin::archivers
