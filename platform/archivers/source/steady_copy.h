// A copy of a source file that keeps changing while it is read (a node
// writing its message base through the night), to archive from: its bytes
// read once, in order, into a file with no name on the file system of the
// backup directory, the CRC taken on the way, so that the entry made from it
// holds exactly the bytes its CRC says. The copy may be torn (some of it
// from before a write, some from after); it goes with its last descriptor,
// so nothing of it is left however the run ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/host/file.h"
#include "platform/host/host_files.h"

namespace velkorin::archivers {

struct SteadyCopy {
  std::unique_ptr<dos::File> file;  // unnamed; read it from offset 0
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

// Reads up to `size` bytes into `data`; 0 at the end.
using SourceRead =
    std::function<std::size_t(std::uint8_t* data, std::size_t size)>;

// Copies what `read` gives, to its end, into an unnamed file in `directory`.
// A host that holds no unnamed files there (EOPNOTSUPP: vfat, older NFS)
// gets a hidden name that is removed at once. The host's failures are
// thrown as they come: those of `read` as the caller makes them, the copy's
// (a full disk among them) naming `directory`.
SteadyCopy CopyOnce(dos::HostFiles& host, const std::string& directory,
                    const SourceRead& read);

}  // namespace velkorin::archivers
