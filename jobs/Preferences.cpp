#include "jobs/Preferences.h"

#include "platform/Paths.h"

namespace reel {

Preferences& GetPreferences() {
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
}

}  // namespace reel
