// The ARJ stand-in, run by the command interpreter as a built-in program:
//
//   ARJ A archive file-or-wildcard... [-Jm] [-G<password>]
//
// Runs Debian's `arj` by the path fixed at build time (ArjProgram; never
// one found by a search) with bare names (-e), DOS host data (-2d), no
// progress (-i) and no questions (-y). The wildcard is expanded here by DOS
// rules, since arj matches names case-sensitively, and the matching files
// are passed through a staging directory beside the archive (arj_staging.h),
// so that arj stores them under their upper-case DOS names and with dates
// DOS can hold. A password goes to arj on its standard input (-g?),
// never in its arguments, where any user could read it in the process
// table. arj never works on the archive itself but on a copy that a safe
// replace commits (arj_stage.h): at the end of the stage that holds
// `stage`, or at the end of this add when none holds. arj's output and exit
// code are passed on (but for kArjNotReadBack, and kArjCannotOpen for a
// source arj said it could not open or read, which `stage` is told of); a
// missing arj gives 127 as a command that is not found.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/archivers/arj/arj_stage.h"
#include "platform/dos/shell/interpreter.h"

namespace velkorin::archivers {

inline constexpr int kArjWarning = 1;   // a file was not found
inline constexpr int kArjCrcError = 3;  // a test by CRC failed
inline constexpr int kArjDiskFull = 5;  // or another write error
inline constexpr int kArjCannotOpen = 6;
inline constexpr int kArjUserError = 7;  // a bad command or switch
// The stand-in's own, which arj has none for: arj's test of its new archive
// (-jt) failed on an entry this add wrote, so what was written does not read
// back (arj ended with 3; a failed entry that the archive held before is
// left as arj's 3, an archive damaged before the run).
inline constexpr int kArjNotReadBack = 20;

// The arj that the stand-in runs, as the build fixed it ("/usr/bin/arj"
// unless configured otherwise).
std::string_view ArjProgram();

// `program` is the arj to run: ArjProgram(), but for tests.
int RunArj(dos::ProgramContext& context, ArjStage* stage,
           std::string_view program = ArjProgram());

// Whether a host name is one of arj's temporary files, "ARJTEMP.$" and
// digits, which arj writes beside the archive while it updates it and
// leaves there when it is killed.
bool IsArjTemporaryName(std::string_view host_name);

}  // namespace velkorin::archivers
