// What every new entry starts from: its headers as its source and the
// options make them, and what is shown while it is added.
#pragma once

#include <cstdint>
#include <string>

#include "platform/archivers/zip/zip_format.h"
#include "platform/archivers/zip/zip_writer.h"
#include "platform/host/host_files.h"

namespace velkorin::archivers {

// A password that encrypts with AES-256.
bool UsesAes(const ZipOptions& options);

// The headers of a source's entry, all but its offset and compressed size.
EntryHeader NewEntry(const std::string& name, const dos::HostFileInfo& info,
                     const ZipOptions& options, std::uint32_t crc,
                     std::uint64_t size);

// "  Adding: NAME  Deflating", or "Updating: ..." for a name replaced.
void ShowStart(const ZipProgress& progress, const std::string& name,
               bool replacing);

// " (57%), done." and the line's end.
void ShowEnd(const ZipProgress& progress, std::uint64_t size,
             std::uint64_t deflated);

}  // namespace velkorin::archivers
