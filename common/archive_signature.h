// How a file shows that it is one of the archives velkorin writes: by its
// first bytes, as each archiver's row in the table gives them.
#pragma once

#include <string>

#include "platform/dos/file_system.h"

namespace velkorin {

// Whether the file begins as an archive does: a ZIP local or end header, or
// an ARJ main header. What cannot be read is no archive.
bool BeginsAsArchive(dos::FileSystem& fs, const std::string& path);

}  // namespace velkorin
