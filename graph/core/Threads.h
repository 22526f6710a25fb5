// Small thread helpers.
#pragma once

#include <string>

namespace reel {

// Names the calling thread for debuggers and profilers (at most 15 bytes
// are kept).
void SetCurrentThreadName(const std::string& name);

}  // namespace reel
