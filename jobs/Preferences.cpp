/*
 * Keeps the process-wide preferences record and moves it to and from the PREFERENCES section of
 * the settings file. LoadPreferences always starts from the reset values and takes each stored
 * value only when it passes its own check, so a missing, unknown or out-of-range entry leaves the
 * start value. SavePreferences writes every field back in one IniWriteStrings call. A failed write
 * is shown to the user at most once per process.
 */
#include "jobs/Preferences.h"

#include "platform/Ini.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Threads.h"
#include "platform/Text.h"

#include <atomic>
#include <filesystem>

namespace reel {
namespace {

namespace fs = std::filesystem;

constexpr char kOutputFolderKey[] = "OutputFolder";
constexpr char kSnapshotFolderKey[] = "SnapshotFolder";
constexpr char kSnapshotTypeKey[] = "SnapshotType";
constexpr char kAfterConversionKey[] = "AfterConversion";
constexpr char kMaxCpuUsageKey[] = "MaxCpuUsage";
constexpr char kSimultaneousKey[] = "SimultaneousConversions";

// Set by the first failed save. It is atomic because exchange both tests and sets it in one step.
std::atomic<bool> g_writeFailureTold{false};

// A stored folder when it is absolute and still exists, else `fallback`.
std::string FolderOr(const std::string& stored, const std::string& fallback) {
    std::error_code ec;
    // A relative path, a folder that no longer exists, or a filesystem error reported through ec
    // all give the fallback.
    if (!stored.empty() && stored.front() == '/' && fs::is_directory(stored, ec)) return stored;
    return fallback;
}


}  // namespace

Preferences& GetPreferences() {
    // A function-local static, built on the first call and shared by every caller afterwards.
    static Preferences preferences;
    return preferences;
}

void ResetPreferences() {
    Preferences& p = GetPreferences();
    p.OutputFolder = DefaultMediaFolder();
    p.SnapshotFolder = DefaultMediaFolder();
    p.SnapshotImageType = kSnapshotBmp;
    p.ConvertDoneAction = kNoAction;
    p.MaxCpuUsage = 50;
    p.SimultaneousConversions = 1;
}

void LoadPreferences(const std::string& iniPath) {
    // Resetting first means a key absent from the file gets its start value rather than whatever
    // an earlier load left.
    ResetPreferences();
    Preferences& p = GetPreferences();
    auto read = [&](const char* key) { return IniReadString(iniPath, kPreferencesSection, key); };
    p.OutputFolder = FolderOr(read(kOutputFolderKey), p.OutputFolder);
    p.SnapshotFolder = FolderOr(read(kSnapshotFolderKey), p.SnapshotFolder);
    const std::string type = read(kSnapshotTypeKey);
    if (type == kSnapshotBmp || type == kSnapshotJpeg || type == kSnapshotGif) p.SnapshotImageType = type;
    const std::string action = read(kAfterConversionKey);
    if (action == kNoAction || action == kShutDownAction) p.ConvertDoneAction = action;
    // The default of 0 lies outside the accepted range, so a missing key keeps the reset value of
    // 50.
    const int cpu = IniReadInt(iniPath, kPreferencesSection, kMaxCpuUsageKey, 0);
    // Only 50, 60, 70, 80, 90 or 100 pass; a stored 55 or 110 leaves 50.
    if (cpu >= 50 && cpu <= 100 && cpu % 10 == 0) p.MaxCpuUsage = cpu;
    const int simultaneous = IniReadInt(iniPath, kPreferencesSection, kSimultaneousKey, 0);
    // With 4 usable cores, a stored 6 is refused and 1 is kept.
    if (simultaneous >= 1 && simultaneous <= UsableCores()) p.SimultaneousConversions = simultaneous;
}

bool SavePreferences(const std::string& iniPath) {
    std::error_code ec;
    const fs::path folder = fs::path(iniPath).parent_path();
    // A create_directories error is not checked here; only the write's own result is returned.
    if (!folder.empty()) fs::create_directories(folder, ec);
    const Preferences& p = GetPreferences();
    return IniWriteStrings(iniPath, kPreferencesSection,
                           // Quotes keep blanks at either end of a folder name.
                           {{kOutputFolderKey, Quoted(p.OutputFolder, '"')},
                            {kSnapshotFolderKey, Quoted(p.SnapshotFolder, '"')},
                            {kSnapshotTypeKey, p.SnapshotImageType},
                            {kAfterConversionKey, p.ConvertDoneAction},
                            {kMaxCpuUsageKey, std::to_string(p.MaxCpuUsage)},
                            {kSimultaneousKey, std::to_string(p.SimultaneousConversions)}});
}

void ReportSettingsWrite(bool written, const std::string& iniPath) {
    // exchange(true) returns the earlier value, so only the first failure reaches the message, and
    // a later successful write does not reset it.
    if (written || g_writeFailureTold.exchange(true)) return;
    GetServices().ShowMessage("Cannot save the settings to " + iniPath +
                              ".\nThe preferences and the last profile choice will not be kept.");
}

}  // namespace reel
