// What the programs ask the host about the machine and its processes,
// beside the files (host_files.h) and the programs they start
// (host_processes.h).
#pragma once

namespace velkorin::dos {

// The processors this process may run on (its affinity), at least one.
int UsableProcessors();

// Whether the descriptor is a terminal.
bool IsTerminal(int fd);

// Whether no process `pid` lives any more: never this process, nor a pid
// that names no single process.
bool ProcessIsGone(long pid);

}  // namespace velkorin::dos
