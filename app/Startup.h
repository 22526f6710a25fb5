// Start-up of the program: display check, application object, services,
// splash picture, then the main window until it closes.
#pragma once

#include <string>

namespace reel {

// True when a window can be shown: QT_QPA_PLATFORM names a platform, or
// DISPLAY or WAYLAND_DISPLAY is set (all read from the environment).
bool HasDisplay();

// The line printed when there is none.
inline constexpr char kNoDisplayMessage[] =
    "reelconv: no display available (set DISPLAY or use reelconv-cli)";

// Runs the program; the process's exit code.
int RunProgram(int argc, char** argv);

}  // namespace reel
