// The preferences: output folder, snapshot folder and image type, what to do
// when a conversion is done, and the CPU usage choice, on two pages.
//
// PreferencesDialog edits the process-wide Preferences (app/Preferences.h). It
// shows them when it opens and writes them back only on OK; Cancel, the close
// button and Escape leave them as they were. The General page holds the
// folders, the image type, the action and the usage; the Options page a
// language and a skin list of one entry each, which nothing reads. The open
// page's panel picture is drawn at (21, 88) over the background; switching
// pages keeps every unsaved edit.
//
// Folder pickers ("Browser") and opening a folder go through the platform
// services. The dialog runs modally on the user-interface thread:
//
//   PreferencesDialog dialog(parent);
//   if (dialog.exec() == QDialog::Accepted) ... GetPreferences() holds the new values
#pragma once

#include "controls/SkinDialog.h"

#include <map>

class QComboBox;

namespace reel {

class SkinLineEdit;
class SkinButton;

class PreferencesDialog : public SkinDialog {
    Q_OBJECT

public:
    enum ControlId : int {
        kIdOk = 1073, kIdCancel = 1074, kIdClose = 1031, kIdGeneral = 1065, kIdOptions = 1075,
        kIdOutputFolder = 1076, kIdBrowseOutput = 1077, kIdOpenOutput = 1078,
        kIdSnapshotFolder = 1079, kIdBrowseSnapshot = 1080, kIdOpenSnapshot = 1081,
        kIdImageType = 1082, kIdAction = 1083, kIdCpuUsage = 1084,
        kIdLanguage = 1094, kIdSkin = 1097, kIdTitle = 1070,
        // Labels.
        kIdOutputHeading = 1063, kIdDoneHeading = 1085, kIdCpuHeading = 1086, kIdMaxUsageLabel = 1087,
        kIdActionLabel = 1088, kIdImageTypeLabel = 1089, kIdSnapshotLabel = 1090, kIdOutputLabel = 1091,
        kIdLanguageHeading = 1092, kIdLanguageLabel = 1093, kIdSkinHeading = 1095, kIdSkinLabel = 1096,
        kIdSimultaneous = 1110, kIdSimultaneousLabel = 1111,
    };
    enum Page : int { kGeneralPage = 0, kOptionsPage = 1 };
    // Where the page panels are drawn.
    static constexpr QPoint kPanelAt{21, 88};

    explicit PreferencesDialog(QWidget* parent = nullptr);

    // Shows page 0 (General) or 1 (Options); the page already shown stays.
    void ShowPage(int page);
    int CurrentPage() const { return page_; }

    // The control with id `id` (null for an unknown id).
    QWidget* Control(int id) const;
    SkinButton* Button(int id) const;
    SkinLineEdit* OutputFolderField() const { return outputFolder_; }
    SkinLineEdit* SnapshotFolderField() const { return snapshotFolder_; }
    QComboBox* ImageTypeBox() const { return imageType_; }
    QComboBox* ActionBox() const { return action_; }
    QComboBox* CpuUsageBox() const { return cpuUsage_; }
    // "Simultaneous conversions": 1 .. the usable cores.
    QComboBox* SimultaneousBox() const { return simultaneous_; }

    // The background under `r` with the open page's panel drawn in.
    SkinPicture BackgroundPatch(const QRect& r) const override;

public slots:
    // OK: writes the fields into Preferences and closes; an empty folder
    // field is refused with a message and the dialog stays open.
    void accept() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void CreateControls();
    void ShowValues();
    void Browse(SkinLineEdit* field);
    void OpenFolder(const SkinLineEdit* field);
    // The background with page `page`'s panel drawn in.
    SkinPicture PageBackground(int page) const;

    int page_ = kGeneralPage;
    SkinPicture panels_[2];        // generalbk.png, optionsbk.png
    SkinPicture backgrounds_[2];   // the skin with each panel drawn in
    std::map<int, QWidget*> controls_;
    std::map<int, int> pageOf_;    // id -> the page it belongs to; absent: both
    SkinLineEdit* outputFolder_ = nullptr;
    SkinLineEdit* snapshotFolder_ = nullptr;
    QComboBox* imageType_ = nullptr;
    QComboBox* action_ = nullptr;
    QComboBox* cpuUsage_ = nullptr;
    QComboBox* simultaneous_ = nullptr;
};

}  // namespace reel
