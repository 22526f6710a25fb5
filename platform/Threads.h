// Thread helpers shared by every threaded part of the program.
#pragma once

#include <string>

namespace reel {

// Names the calling thread for debuggers and profilers ("reader", "vdec",
// "preview-queue"); names longer than 15 bytes are cut.
void SetCurrentThreadName(const std::string& name);

// Cores the process may run on (its affinity mask); at least 1.
int UsableCores();

// Threads for a share of `cores`: max(1, round(cores x percent / 100)), with
// `percent` held to 1..100.
int ThreadsForShare(int cores, int percent);

// Threads for a share of the cores this process may use.
inline int ThreadsForCpuUsage(int percent) { return ThreadsForShare(UsableCores(), percent); }

}  // namespace reel
