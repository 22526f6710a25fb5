// The three dialogs as the program opens them: the main window's commands
// through the program's hooks, with the modal dialogs driven by their
// controls while they run.
#include "app/MainWindow.h"
#include "app/MainWindowHooks.h"
#include "jobs/Preferences.h"
#include "controls/SkinLineEdit.h"
#include "controls/SkinButton.h"
#include "dialogs/PreferencesDialog.h"
#include "dialogs/MediaPropertiesDialog.h"
#include "dialogs/ProfileSettingsDialog.h"
#include "platform/Text.h"
#include "tests/app/AppTestSupport.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/dialogs/SettingsFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>

#include <cstring>
#include <filesystem>
#include <memory>

namespace reel {
namespace {

namespace fs = std::filesystem;
using W = MainWindow;
using test::Choose;
using test::Click;
using test::Type;
using test::WhenModal;

// Each test builds a real main window over a scratch folder, with the program's hooks and the
// scratch folder's fake services. It queues a WhenModal action and then sends one command, so the
// action answers the modal dialog that the command opens.
class DialogFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The format list is written before the window is constructed, so it is already in place
        // when the window starts; the settings tests pick "Preset 2(*.mp4)" from the presets it
        // yields.
        ASSERT_TRUE(test::WriteFile(scratch_.file("Format.xml"), test::ListedFormatXml(3)));
        clip_ = test::ClipFixture("flow_clip.avi");
        ASSERT_FALSE(clip_.empty());
        // Only the path of setting.ini inside the scratch folder is passed; nothing writes that
        // file first, which is what the check below relies on.
        window_ = std::make_unique<W>(nullptr, scratch_.file("setting.ini"));
        window_->SetHooks(ProgramHooks());
        // Lets events queued by construction and by installing the hooks run before the first
        // assertion reads the window's state.
        QApplication::processEvents();
        ASSERT_EQ(window_->CurrentProfile().id, 0u);  // no setting file: profile 0
    }
    void TearDown() override {
        // The window goes first, so resetting the preferences afterwards is the last step and no
        // test's changed preferences (such as the output folder set in the Preferences test) reach
        // the next test.
        window_.reset();
        ResetPreferences();
    }

    FakeServices& fake() { return scratch_.fake(); }
    W& w() { return *window_; }

    // Adds copies of the clip named `names` (inserted at the top, in order).
    void AddClips(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            // Each name becomes its own copy of the fixture clip, so the window sees distinct
            // files.
            const fs::path target = fs::path(scratch_.path()) / name;
            fs::copy_file(clip_, target, fs::copy_options::overwrite_existing);
            // The path is queued on the fake before the command runs, and each add-file command is
            // given one queued entry.
            fake().filesToOpen.push_back({target.string()});
            w().OnCommand(W::kIdAddFile);
        }
        // A failed ASSERT here only returns from this helper, and the caller's test goes on; the
        // fake's log is printed to show why a file was not added.
        ASSERT_EQ(w().JobCount(), int(names.size())) << fake().Log();
    }

    // Gives the job of `row` its own trim, zoom, crop and volume.
    void MakeOwn(int row) {
        // These values are chosen to differ from the profile's values, so that a later profile
        // change that overwrote them would be caught.
        OutputSettings& s = w().JobAt(row)->settings;
        s.trimStart = 5000000;
        s.trimLength = 7000000;
        s.zoomMode = ZoomMode::Wide;
        s.cropLeft = 8;
        s.cropTop = 6;
        s.cropRight = 150;
        s.cropBottom = 110;
        s.volume = 300;
    }

    QStringList OutputNames() {
        QStringList names;
        for (int r = 0; r < w().JobCount(); ++r)
            names << w().CellText(r, W::kColumnOutput);
        return names;
    }

    test::ScratchFolder scratch_{true};
    std::string clip_;
    std::unique_ptr<W> window_;
};

// OK in the settings dialog must push the new profile's format fields into every job, while each
// job's trim, zoom, crop, volume and output name stay as they were.
TEST_F(DialogFlowTest, SettingsOkRefreshesEveryJobAndKeepsItsOwnPartsAndNames) {
    AddClips({"one.avi", "two.avi"});
    MakeOwn(0);
    // The output cell is edited directly, as a rename would be, so the name check at the end also
    // covers a hand-edited name.
    w().JobList()->item(1, W::kColumnOutput)->setText("renamed.mkv");
    const QStringList names = OutputNames();
    const OutputSettings before0 = w().JobAt(0)->settings;
    const OutputSettings before1 = w().JobAt(1)->settings;

    // The action runs from a zero-delay timer once the dialog's exec loop is running, so it must
    // be queued before the command that opens the dialog.
    WhenModal<ProfileSettingsDialog>([](ProfileSettingsDialog& d) {
        EXPECT_EQ(d.Box(ProfileSettingsDialog::kIdPreset)->currentText(), "Preset 0(*.mp4)");
        Choose(d.Box(ProfileSettingsDialog::kIdPreset), "Preset 2(*.mp4)");
        Type(d.Box(ProfileSettingsDialog::kIdResolution)->lineEdit(), "352*288");
        Choose(d.Box(ProfileSettingsDialog::kIdAudioCodec), "MP3");
        Click(d.Button(ProfileSettingsDialog::kIdOk));
    });
    // Returns only after the queued action's OK click has closed the dialog.
    w().OnCommand(W::kIdSettings);

    EXPECT_TRUE(fake().Messages().empty()) << fake().Log();
    const Profile& current = w().CurrentProfile();
    EXPECT_EQ(current.id, 2u);
    EXPECT_EQ(current.settings.outWidth, 352);
    EXPECT_EQ(current.settings.outHeight, 288);
    EXPECT_EQ(current.settings.videoBitRate, 1000000);  // preset 2's
    EXPECT_EQ(FieldText(current.settings.audioCodecName), "libmp3lame");
    EXPECT_EQ(w().ProfileList()->currentIndex(), 2);

    for (int row = 0; row < 2; ++row) {
        const OutputSettings& s = w().JobAt(row)->settings;
        const OutputSettings& before = row == 0 ? before0 : before1;
        EXPECT_EQ(s.outWidth, 352) << row;
        EXPECT_EQ(s.outHeight, 288) << row;
        EXPECT_EQ(s.videoBitRate, 1000000) << row;
        EXPECT_EQ(s.channels, 1) << row;
        EXPECT_EQ(FieldText(s.audioCodecName), "libmp3lame") << row;
        EXPECT_EQ(s.trimStart, before.trimStart) << row;
        EXPECT_EQ(s.trimLength, before.trimLength) << row;
        EXPECT_EQ(s.zoomMode, before.zoomMode) << row;
        EXPECT_EQ(s.cropLeft, before.cropLeft) << row;
        EXPECT_EQ(s.cropTop, before.cropTop) << row;
        EXPECT_EQ(s.cropRight, before.cropRight) << row;
        EXPECT_EQ(s.cropBottom, before.cropBottom) << row;
        EXPECT_EQ(s.volume, before.volume) << row;
    }
    // Row 0's trim start is pinned to MakeOwn's value, so the check proves its own parts survived
    // and does not merely show that the before and after values agreed.
    EXPECT_EQ(w().JobAt(0)->settings.trimStart, 5000000);
    EXPECT_EQ(OutputNames(), names);
}

TEST_F(DialogFlowTest, SettingsCancelChangesNothing) {
    AddClips({"one.avi"});
    Profile before = w().CurrentProfile();
    const OutputSettings job = w().JobAt(0)->settings;
    const int row = w().ProfileList()->currentIndex();
    WhenModal<ProfileSettingsDialog>([](ProfileSettingsDialog& d) {
        Choose(d.Box(ProfileSettingsDialog::kIdPreset), "Preset 2(*.mp4)");
        Type(d.Box(ProfileSettingsDialog::kIdResolution)->lineEdit(), "352*288");
        Click(d.Button(ProfileSettingsDialog::kIdCancel));
    });
    w().OnCommand(W::kIdSettings);
    // A byte-wise comparison of the whole profile and of the job settings, so a change to any
    // field, named or not, fails the test.
    EXPECT_EQ(std::memcmp(&w().CurrentProfile(), &before, sizeof before), 0);
    EXPECT_EQ(std::memcmp(&w().JobAt(0)->settings, &job, sizeof job), 0);
    EXPECT_EQ(w().ProfileList()->currentIndex(), row);
}

// Cancel runs first, so the OK half starts from the unchanged folder. The OK half opens the dialog
// through the menu id, so both ids are exercised.
TEST_F(DialogFlowTest, PreferencesOkPutsTheOutputFolderIntoTheOutputBoxAndCancelDoesNot) {
    const QString start = w().OutputFolderText();
    WhenModal<PreferencesDialog>([](PreferencesDialog& d) {
        Type(d.OutputFolderField(), "/typed/by/hand");
        Click(d.Button(PreferencesDialog::kIdCancel));
    });
    w().OnCommand(W::kIdPreferences);
    EXPECT_EQ(w().OutputFolderText(), start);
    EXPECT_EQ(GetPreferences().OutputFolder, start.toStdString());

    WhenModal<PreferencesDialog>([](PreferencesDialog& d) {
        Type(d.OutputFolderField(), "/typed/by/hand");
        Choose(d.CpuUsageBox(), "80%");
        Click(d.Button(PreferencesDialog::kIdOk));
    });
    w().OnCommand(W::kMenuPreferences);
    EXPECT_EQ(w().OutputFolderText(), "/typed/by/hand");
    EXPECT_EQ(GetPreferences().OutputFolder, "/typed/by/hand");
    EXPECT_EQ(GetPreferences().MaxCpuUsage, 80);
}

TEST_F(DialogFlowTest, PropertiesShowTheSelectedJob) {
    AddClips({"one.avi"});
    w().SelectRow(0);
    QString shown;
    // The lambda captures `shown` by reference, which works because it runs inside OnCommand,
    // while this test's stack frame is still live.
    WhenModal<MediaPropertiesDialog>([&shown](MediaPropertiesDialog& d) {
        shown = d.Text(MediaPropertiesDialog::kIdResolution) + " " + d.Text(MediaPropertiesDialog::kIdChannels);
        Click(d.Button(MediaPropertiesDialog::kIdOk));
    });
    w().OnCommand(W::kIdProperties);
    // The expected text comes from the fixture clip: 160x120 video with stereo audio.
    EXPECT_EQ(shown, "160x120 Channels Stereo");
}

}  // namespace
}  // namespace reel
