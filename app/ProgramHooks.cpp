/*
 * Builds the hooks the main window calls to open its dialogs. Each lambda creates one modal dialog
 * on the stack with the given parent, runs it, and reports through its return value whether the
 * job, profile or preferences changed. Nothing outlives the call.
 */
#include "app/MainWindowHooks.h"

#include "app/ConversionRunDialog.h"
#include "dialogs/TrimCropEditor.h"
#include "dialogs/PreferencesDialog.h"
#include "dialogs/MediaPropertiesDialog.h"
#include "dialogs/ProfileSettingsDialog.h"
#include "jobs/SizeTarget.h"
#include "platform/Services.h"

#include <QInputDialog>

namespace reel {

// The windows other parts of the program provide: the conversion run
// (runConversion), the trim and crop editor (editJob), the media properties
// (showProperties), the preferences (editPreferences) and the profile
// settings (editProfile).
MainWindowHooks ProgramHooks() {
    MainWindowHooks hooks;
    // runConversion returns nothing, so the run dialog's result never reaches the window.
    hooks.runConversion = [](const std::vector<Job>& jobs, bool merge, QWidget* parent) {
        ConversionRunDialog dialog(jobs, merge, parent);
        dialog.exec();
    };
    hooks.editJob = [](Job& job, EditMode mode, QWidget* parent) {
        TrimCropEditor dialog(parent);
        // Crop opens the editor on its crop page, and Trim (the only other mode) on its trim page.
        // Accepted is the only answer the window gets back.
        dialog.SetJob(&job, mode == EditMode::Crop ? TrimCropEditor::kCropPage : TrimCropEditor::kTrimPage);
        return dialog.exec() == QDialog::Accepted;
    };
    hooks.showProperties = [](Job& job, QWidget* parent) {
        TrackList tracks;
        ListTracks(job.sourcePath.c_str(), tracks);
        MediaPropertiesDialog dialog(job, tracks, parent);
        // && short-circuits: on Cancel, ApplyTo is never called. On OK, the result is ApplyTo's
        // own answer as to whether the job changed.
        return dialog.exec() == QDialog::Accepted && dialog.ApplyTo(job);
    };
    hooks.editPreferences = [](QWidget* parent) {
        PreferencesDialog dialog(parent);
        return dialog.exec() == QDialog::Accepted;
    };
    hooks.editProfile = [](Profile& profile, QWidget* parent) {
        ProfileSettingsDialog dialog(profile, parent);
        // On Cancel, the caller's profile is left exactly as it was.
        if (dialog.exec() != QDialog::Accepted)
            return false;
        profile = dialog.GetProfile();
        return true;
    };
    hooks.editTargetSize = [](Job& job, QWidget* parent) {
        bool ok = false;
        const QString current = job.targetSize > 0 ? QString::number(job.targetSize) : QString();
        const QString text = QInputDialog::getText(
            parent, QStringLiteral("Target size"),
            QStringLiteral("Size of the output file (25M or 700MB: powers of 1000; 8MiB: of 1024).\n"
                           "Empty for the profile's own rate:"),
            QLineEdit::Normal, current, &ok);
        if (!ok)
            return false;
        // Blank or space-only input clears the target and reports a change, even when the target
        // was already 0.
        if (text.trimmed().isEmpty()) {
            job.targetSize = 0;
            return true;
        }
        const std::optional<int64_t> size = ParseSizeText(text.trimmed().toStdString());
        // Unreadable text is told to the user and leaves targetSize untouched. False tells the
        // window nothing changed.
        if (!size) {
            GetServices().ShowMessage("\"" + text.toStdString() + "\" is not a size: write 25M, 700MB or 8MiB");
            return false;
        }
        job.targetSize = *size;
        return true;
    };
    return hooks;
}

}  // namespace reel
