// The user's run-time preferences: output folder, snapshot folder and image
// type, what to do when a conversion is done, and the CPU usage choice.
//
// One process-wide record. The main window loads it from the settings file
// when it starts (LoadPreferences) and saves it when the preferences dialog
// or the output-folder browser changes it and when it goes away; the preferences dialog reads and writes the fields
// directly; the main window, the preview snapshot and the conversion run
// read them. A first start, or a value the file holds that is not valid,
// gets the start values. User-interface thread only.
//
// In the settings file (setting.ini, beside the picker's last choice):
//
//   [PREFERENCES]
//   OutputFolder="/home/ann/Videos"
//   SnapshotFolder="/home/ann/Videos"
//   SnapshotType=BMP
//   AfterConversion=No Action
//   MaxCpuUsage=50
//   SimultaneousConversions=1
#pragma once

#include <cstdint>
#include <string>

namespace reel {

inline constexpr char kSnapshotBmp[] = "BMP";
inline constexpr char kSnapshotJpeg[] = "JPEG";
inline constexpr char kSnapshotGif[] = "GIF";
inline constexpr char kNoAction[] = "No Action";
inline constexpr char kShutDownAction[] = "Shut Down";

inline constexpr char kPreferencesSection[] = "PREFERENCES";

struct Preferences {
    std::string OutputFolder;       // UTF-8; where conversions are written
    std::string SnapshotFolder;     // UTF-8; where snapshots are saved
    std::string SnapshotImageType;  // "BMP", "JPEG" or "GIF"; the snapshot's extension
    std::string ConvertDoneAction;  // "No Action" or "Shut Down", compared as plain text
    int32_t MaxCpuUsage = 50;       // percent: 50, 60, ..., 100; sets the threads of conversions and previews
    int32_t SimultaneousConversions = 1;  // jobs converted at once: 1 .. the usable cores; they share the CPU usage
};

// The process-wide record.
Preferences& GetPreferences();

// Puts the start values back: both folders DefaultMediaFolder(), "BMP",
// "No Action", 50, 1.
void ResetPreferences();

// The start values, then each value of `iniPath` that is valid: a folder
// that exists, a known image type or action, a CPU usage of 50..100 in tens,
// 1 to UsableCores() simultaneous conversions.
void LoadPreferences(const std::string& iniPath);
// Writes the record to `iniPath` in one atomic rewrite, making its folder
// when missing; false when it cannot be written.
bool SavePreferences(const std::string& iniPath);

// Says through the services that `iniPath` could not be written, naming
// it, when `written` is false: once per process, later failures are not
// repeated.
void ReportSettingsWrite(bool written, const std::string& iniPath);

}  // namespace reel
