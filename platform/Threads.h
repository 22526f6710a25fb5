// Thread helpers shared by every threaded part of the program.
#pragma once

#include <string>

namespace reel {

// Names the calling thread for debuggers and profilers ("reader", "vdec",
// "preview-queue"); names longer than 15 bytes are cut.
void SetCurrentThreadName(const std::string& name);

}  // namespace reel
