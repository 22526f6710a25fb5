// The profile settings: the encoding values of the main window's current
// profile, edited before converting.
//
// ProfileSettingsDialog works on a copy of a Profile (its working copy). It offers a
// "Format PreSet" list of every catalog profile (choosing one replaces the
// working copy with that catalog entry) and one drop-down list per value:
// picture size (with an edit field, read as "W*H"), frame rate, video encoder
// and bit rate, sample rate, channels, audio encoder and bit rate. The lists
// show the labels of the working copy's choice lists; a value is shown by
// selecting the label of its value and stored, on OK, as the value of the
// chosen label. Below them, the video's rate: "Average bit rate" (the
// bit-rate list), "Average bit rate, two passes" for encoders that make two
// passes, or "Constant quality" with a value on the encoder's own scale
// (media/EncoderSettings), which starts from the encoder's standard value
// when the encoder changes. Only the parts the profile has (videoOn, audioOn) are shown
// with a selection, enabled and read back; Format.xml is never written.
//
// OK checks and stores the values in order and stays open with a message when
// one is wrong ("Resolution Error\r\n", "error param"); values stored before
// the failing one stay in the working copy, which reaches the caller only
// when a later OK succeeds. Cancel, the close button and Escape return
// nothing. "Default" puts the selected preset's catalog values back. "Save
// as..." checks the shown values as OK does, asks a name and saves them as a
// user profile (profiles.xml), which becomes the working copy; "Del" deletes
// the chosen user profile after asking, and is disabled for shipped ones.
// Both change the file at once, whatever ends the dialog.
//
//   ProfileSettingsDialog dialog(currentProfile, parent);
//   if (dialog.exec() == QDialog::Accepted) currentProfile = dialog.GetProfile();
//
// User-interface thread only; the catalog is read under its lock.
#pragma once

#include "controls/SkinDialog.h"
#include "profiles/Profile.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

class QComboBox;
class QSpinBox;

namespace reel {

class SkinButton;

class ProfileSettingsDialog : public SkinDialog {
    Q_OBJECT

public:
    enum ControlId : int {
        kIdPreset = 1016, kIdResolution = 1018, kIdVideoCodec = 1019, kIdFrameRate = 1020,
        kIdVideoBitRate = 1021, kIdSampleRate = 1022, kIdChannels = 1023, kIdAudioBitRate = 1024,
        kIdAudioCodec = 1025, kIdRateMode = 1026,
        kIdDelete = 1012, kIdDefault = 1013, kIdOk = 1014, kIdCancel = 1015, kIdSaveAs = 1017,
        kIdClose = 1031, kIdTitle = 1070,
    };

    explicit ProfileSettingsDialog(const Profile& profile, QWidget* parent = nullptr);

    // The working copy: the caller's profile, a chosen preset, or the values
    // an OK stored.
    const Profile& GetProfile() const { return profile_; }

    // The value list or the preset list with id `id` (null for an
    // unknown id), and the buttons.
    QComboBox* Box(int id) const;
    SkinButton* Button(int id) const;
    // The constant-quality value.
    QSpinBox* QualityBox() const { return quality_; }

    // Rows of the rate list (kIdRateMode).
    enum RateRow : int { kAverage = 0, kTwoPasses = 1, kConstantQuality = 2 };

    // What "Save as..." asks the name with (a text box by default); nullopt
    // when the user cancels.
    using NameAsker = std::function<std::optional<std::string>(const std::string& suggested)>;
    void SetNameAsker(NameAsker asker) { askName_ = std::move(asker); }

public slots:
    // OK: stores the shown values into the working copy and closes, or shows
    // why it cannot and stays open.
    void accept() override;

private:
    void CreateControls();
    void FillPresets();
    // A choice in the preset list: the working copy becomes that catalog
    // profile ("Conn`t get format" when the catalog has none).
    void ChoosePreset(int row);
    // Fills every value list from the working copy's choice lists and shows
    // its values.
    void ShowProfile();
    // Stores the shown values into the working copy; false, after saying
    // why, at the first wrong one.
    bool ReadValues();
    void SaveAs();
    void DeleteProfile();
    // Reads the choice of `id` back into a value; "error param" when it has none.
    bool ReadChoice(int id, std::u16string& value);
    // The quality box's range for the shown encoder; `standard` also puts
    // the encoder's standard value in.
    void ShowQualityScale(bool standard);
    bool ReadRate();

    Profile profile_;
    NameAsker askName_;
    std::map<int, QComboBox*> boxes_;
    std::map<int, SkinButton*> buttons_;
    QSpinBox* quality_ = nullptr;
};

}  // namespace reel
