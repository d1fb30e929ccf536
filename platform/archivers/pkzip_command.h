// The PKZIP stand-in, run by the command interpreter as a built-in program:
//
//   PKZIP archive file-or-wildcard... [-Ex|-En|-Ef|-Es] [-S<password>]
//
// Switches in any letter case, introduced by "-" only (a "/" starts a path).
// Every file the DOS name or wildcard matches is added under its bare 8.3
// name; ".ZIP" is added to an archive name without an extension. Exit codes
// as PKZIP's: 0 done, 12 nothing matched, 14 disk full, 16 a bad switch or a
// missing name, 18 a file that could not be opened or read, 3 an existing
// archive that is damaged (left untouched), or a new archive that does not
// read back.
//
// While `stage` holds, the add goes to the stage's open update of the
// archive, which the stage puts in place later; otherwise each add is put in
// place before PKZIP ends.
#pragma once

#include "platform/archivers/zip/zip_stage.h"
#include "platform/dos/shell/interpreter.h"

namespace velkorin::archivers {

int RunPkzip(dos::ProgramContext& context, ZipStage* stage = nullptr);

}  // namespace velkorin::archivers
