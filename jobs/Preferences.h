// The user's run-time preferences: output folder, snapshot folder and image
// type, what to do when a conversion is done, and the CPU usage choice.
//
// One process-wide record. The main window sets the start values when it
// starts (ResetPreferences); the preferences dialog reads and writes the
// fields directly; the main window, the preview snapshot and the conversion
// run read them. Nothing stores them: every run starts from the start values.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

namespace reel {

inline constexpr char kSnapshotBmp[] = "BMP";
inline constexpr char kSnapshotJpeg[] = "JPEG";
inline constexpr char kSnapshotGif[] = "GIF";
inline constexpr char kNoAction[] = "No Action";
inline constexpr char kShutDownAction[] = "Shut Down";

struct Preferences {
    std::string OutputFolder;       // UTF-8; where conversions are written
    std::string SnapshotFolder;     // UTF-8; where snapshots are saved
    std::string SnapshotImageType;  // "BMP", "JPEG" or "GIF"; the snapshot's extension
    std::string ConvertDoneAction;  // "No Action" or "Shut Down", compared as plain text
    int32_t MaxCpuUsage = 50;       // percent: 50, 60, ..., 100; shown only
};

// The process-wide record.
Preferences& GetPreferences();

// Puts the start values back: both folders DefaultMediaFolder(), "BMP",
// "No Action", 50.
void ResetPreferences();

}  // namespace reel
