#include "app/MainWindowHooks.h"

#include "app/CConverDlg.h"
#include "dialogs/CCropDlg.h"
#include "dialogs/CPreferencesDlg.h"
#include "dialogs/CProperties.h"
#include "dialogs/CSettingsDlg.h"

namespace reel {

// The windows other parts of the program provide are connected here as they
// come: the conversion run (runConversion), the trim and crop editor
// (editJob), the media properties (showProperties), the preferences
// (editPreferences) and the profile settings (editProfile).
MainWindowHooks ProgramHooks() {
    MainWindowHooks hooks;
    hooks.runConversion = [](const std::vector<JobRow>& rows, bool merge, QWidget* parent) {
        CConverDlg dialog(rows, merge, parent);
        dialog.exec();
    };
    hooks.editJob = [](Job& job, EditMode mode, QWidget* parent) {
        CCropDlg dialog(parent);
        dialog.SetJob(&job, mode == EditMode::Crop ? CCropDlg::kCropPage : CCropDlg::kTrimPage);
        return dialog.exec() == QDialog::Accepted;
    };
    hooks.showProperties = [](const Job& job, QWidget* parent) {
        CProperties dialog(job.info, parent);
        dialog.exec();
    };
    hooks.editPreferences = [](QWidget* parent) {
        CPreferencesDlg dialog(parent);
        return dialog.exec() == QDialog::Accepted;
    };
    hooks.editProfile = [](Profile& profile, QWidget* parent) {
        CSettingsDlg dialog(profile, parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        profile = dialog.GetProfile();
        return true;
    };
    return hooks;
}

}  // namespace reel
