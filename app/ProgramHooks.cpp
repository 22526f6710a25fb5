#include "app/MainWindowHooks.h"

#include "app/ConversionRunDialog.h"
#include "dialogs/TrimCropEditor.h"
#include "dialogs/PreferencesDialog.h"
#include "dialogs/MediaPropertiesDialog.h"
#include "dialogs/ProfileSettingsDialog.h"

namespace reel {

// The windows other parts of the program provide: the conversion run
// (runConversion), the trim and crop editor (editJob), the media properties
// (showProperties), the preferences (editPreferences) and the profile
// settings (editProfile).
MainWindowHooks ProgramHooks() {
    MainWindowHooks hooks;
    hooks.runConversion = [](const std::vector<Job>& jobs, bool merge, QWidget* parent) {
        ConversionRunDialog dialog(jobs, merge, parent);
        dialog.exec();
    };
    hooks.editJob = [](Job& job, EditMode mode, QWidget* parent) {
        TrimCropEditor dialog(parent);
        dialog.SetJob(&job, mode == EditMode::Crop ? TrimCropEditor::kCropPage : TrimCropEditor::kTrimPage);
        return dialog.exec() == QDialog::Accepted;
    };
    hooks.showProperties = [](Job& job, QWidget* parent) {
        TrackList tracks;
        ListTracks(job.sourcePath.c_str(), tracks);
        MediaPropertiesDialog dialog(job, tracks, parent);
        return dialog.exec() == QDialog::Accepted && dialog.ApplyTo(job);
    };
    hooks.editPreferences = [](QWidget* parent) {
        PreferencesDialog dialog(parent);
        return dialog.exec() == QDialog::Accepted;
    };
    hooks.editProfile = [](Profile& profile, QWidget* parent) {
        ProfileSettingsDialog dialog(profile, parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        profile = dialog.GetProfile();
        return true;
    };
    return hooks;
}

}  // namespace reel
