// Where the main window opens the windows that other parts of the program
// provide: the conversion run, the trim and crop editor, the media
// properties, the preferences and the profile settings dialogs.
//
// Each command of the main window that opens one of them calls its hook; an
// empty hook makes the command do nothing more. The program fills the hooks in one place (ProgramHooks in
// app/ProgramHooks.cpp) before the main window is shown; tests set their own.
// Every hook runs modally on the user-interface thread, after the main window
// has stopped its preview.
#pragma once

#include "jobs/Job.h"
#include "profiles/Profile.h"

#include <functional>
#include <vector>

class QWidget;

namespace reel {

enum class EditMode { Crop, Trim };

struct MainWindowHooks {
    // "Start": every job of the list in list order (checked or not) and the
    // "Merge into one file" switch. Called only when the list has rows.
    std::function<void(const std::vector<Job>& jobs, bool merge, QWidget* parent)> runConversion;
    // "Crop" and "Trim": the editor on the target job; true when it changed
    // the job (the window then shows the new trimmed length).
    std::function<bool(Job& job, EditMode mode, QWidget* parent)> editJob;
    // "Properties": the media properties of the selected job, where its
    // audio track and subtitles are chosen; true when the job changed.
    std::function<bool(Job& job, QWidget* parent)> showProperties;
    // "Preferences": true when the user pressed OK (Preferences were written).
    std::function<bool(QWidget* parent)> editPreferences;
    // "Settings": the profile settings dialog on a copy of the current
    // profile; true on OK with the edited profile in `profile`.
    std::function<bool(Profile& profile, QWidget* parent)> editProfile;
    // "Target size": the size the selected job's output may take
    // (Job::targetSize, 0 for none); true when it changed.
    std::function<bool(Job& job, QWidget* parent)> editTargetSize;
};

// The hooks of the program.
MainWindowHooks ProgramHooks();

}  // namespace reel
