// The profile settings dialog driven through its controls with the recording
// services, on a catalog built in the test: the values it shows, what OK
// stores, its messages, the presets.
#include "controls/SkinButton.h"
#include "controls/SkinLayout.h"
#include "dialogs/ProfileSettingsDialog.h"
#include "platform/FakeServices.h"
#include "platform/Text.h"
#include "tests/app/AppTestSupport.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/dialogs/SettingsFixture.h"

#include <QLineEdit>
#include <QSpinBox>

#include "tests/support/TestSupport.h"

namespace reel {
namespace {

using D = ProfileSettingsDialog;
using test::Choose;
using test::Click;
using test::Type;

// Lists every item's display text in order, so a whole combo box can be compared in one
// expectation.
QStringList Items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

class SettingsTest : public ::testing::Test {
protected:
    // The catalog is a shared instance. Clearing it and appending profiles 0, 1 and 2 gives every
    // test the same three presets, whatever earlier tests left behind.
    void SetUp() override {
        ProfileCatalog& catalog = ProfileCatalog::Instance();
        catalog.Clear();
        for (uint32_t id = 0; id < 3; ++id)
            catalog.Append(test::ListedProfile(id));
    }
    // Clearing again keeps user profiles saved by one test out of the next.
    void TearDown() override { ProfileCatalog::Instance().Clear(); }

    std::vector<std::string> Messages() const { return fake_.Messages(); }

    // Members are built in declaration order, so fake_ exists before installed_ receives it, and
    // installed_ is destroyed before fake_.
    FakeServices fake_;
    ScopedServices installed_{fake_};
};

TEST_F(SettingsTest, OpensOnTheProfilesPresetWithItsValuesSelected) {
    D d(test::ListedProfile(1));
    test::Show(d);
    EXPECT_EQ(d.size(), layout::settings::kSize);
    QComboBox* preset = d.Box(D::kIdPreset);
    EXPECT_EQ(Items(preset), QStringList({"Preset 0(*.mp4)", "Preset 1(*.mp4)", "Preset 2(*.mp4)"}));
    EXPECT_EQ(preset->currentIndex(), 1);
    // Each preset item carries its profile id as item data, e.g. 2 for the third row.
    EXPECT_EQ(preset->itemData(2).toUInt(), 2u);

    // Only Resolution and FrameRate get a leading "Same as source" row on top of the profile's
    // list. Video bit rate and channels show just their items.
    EXPECT_EQ(Items(d.Box(D::kIdResolution)), QStringList({"Same as source", "320*240", "640*480"}));
    EXPECT_EQ(Items(d.Box(D::kIdFrameRate)), QStringList({"Same as source", "25 fps", "29.97 fps"}));
    EXPECT_EQ(Items(d.Box(D::kIdVideoBitRate)), QStringList({"5000000", "500000", "1000000"}));
    EXPECT_EQ(Items(d.Box(D::kIdChannels)), QStringList({"Mono", "Stereo"}));
    const struct {
        int id;
        const char* shown;
    } shown[] = {{D::kIdResolution, "640*480"}, {D::kIdFrameRate, "25 fps"},
                 {D::kIdVideoCodec, "MPEG-4"},   {D::kIdVideoBitRate, "500000"},  // not its prefix 5000000
                 {D::kIdSampleRate, "44.1 kHz"}, {D::kIdChannels, "Stereo"},
                 {D::kIdAudioCodec, "AAC"},      {D::kIdAudioBitRate, "128 kbps"}};
    for (const auto& s : shown) {
        EXPECT_EQ(d.Box(s.id)->currentText(), s.shown) << s.id;
        EXPECT_TRUE(d.Box(s.id)->isEnabled()) << s.id;
    }

    namespace S = layout::settings;
    EXPECT_EQ(preset->geometry(), S::kPreset);
    EXPECT_EQ(d.Box(D::kIdResolution)->geometry(), QRect(S::kVideoControlX, S::kRowTop[0], S::kControlWidth, S::kRowHeight));
    EXPECT_EQ(d.Box(D::kIdAudioBitRate)->geometry(), QRect(S::kAudioControlX, S::kRowTop[3], S::kControlWidth, S::kRowHeight));
    EXPECT_EQ(d.Button(D::kIdOk)->pos(), S::kOk);
    EXPECT_EQ(d.Button(D::kIdClose)->pos(), S::kClose);
    EXPECT_FALSE(d.Button(D::kIdDelete)->isEnabled());  // a shipped profile
    EXPECT_TRUE(d.Button(D::kIdSaveAs)->isEnabled());
    EXPECT_TRUE(Messages().empty()) << fake_.Log();
}

// "Same as source" is saved as zero width, height and frame rate. Reopening the dialog on those
// zeros selects that row again rather than leaving it blank.
TEST_F(SettingsTest, SameAsSourceIsStoredAsZeroAndShownAgain) {
    D d(test::ListedProfile(1));
    test::Show(d);
    Choose(d.Box(D::kIdResolution), "Same as source");
    Choose(d.Box(D::kIdFrameRate), "Same as source");
    Click(d.Button(D::kIdOk));
    ASSERT_EQ(d.result(), QDialog::Accepted) << fake_.Log();
    const OutputSettings& s = d.GetProfile().settings;
    EXPECT_EQ(s.outWidth, 0);
    EXPECT_EQ(s.outHeight, 0);
    EXPECT_EQ(s.frameRate, 0);

    D again(d.GetProfile());
    test::Show(again);
    EXPECT_EQ(again.Box(D::kIdResolution)->currentText(), "Same as source");
    EXPECT_EQ(again.Box(D::kIdFrameRate)->currentText(), "Same as source");
}

// The name asker stands in for the prompt: it records each suggested name and returns `answer`,
// where nullopt means the user cancelled.
TEST_F(SettingsTest, SaveAsKeepsTheValuesAsAUserProfileAndDelRemovesIt) {
    test::TempDir dir;
    const std::string file = dir.file("profiles.xml");
    ProfileCatalog::Instance().LoadUserProfiles(file);
    D d(test::ListedProfile(1));
    std::vector<std::string> suggested;
    std::optional<std::string> answer = std::nullopt;
    d.SetNameAsker([&](const std::string& s) {
        suggested.push_back(s);
        return answer;
    });
    test::Show(d);
    Choose(d.Box(D::kIdFrameRate), "29.97 fps");
    Click(d.Button(D::kIdSaveAs));  // cancelled: nothing saved
    EXPECT_EQ(ProfileCatalog::Instance().Count(), 3u);

    // The dialog stores "Evening(*.mp4)" and gives it id 3, the next after catalog ids 0 to 2.
    // Delete becomes available because it is a user profile.
    answer = "Evening";
    Click(d.Button(D::kIdSaveAs));
    ASSERT_EQ(ProfileCatalog::Instance().Count(), 4u) << fake_.Log();
    EXPECT_EQ(d.GetProfile().id, 3u);
    EXPECT_EQ(d.Box(D::kIdPreset)->currentText(), "Evening(*.mp4)");
    EXPECT_EQ(d.Box(D::kIdFrameRate)->currentText(), "29.97 fps");
    EXPECT_TRUE(d.Button(D::kIdDelete)->isEnabled());
    EXPECT_NE(test::ReadFile(file).find("<FrameRate value=\"29970\"/>"), std::string::npos);

    // Saving it again suggests its own name.
    answer = std::nullopt;
    Click(d.Button(D::kIdSaveAs));
    // The first two prompts suggest an empty name because the dialog was still on shipped profile
    // 1. The third suggests the saved profile's full name.
    EXPECT_EQ(suggested, (std::vector<std::string>{"", "", "Evening(*.mp4)"}));

    // Deleting removes the profile from the catalog and the file, moves the dialog to id 0, and
    // disables Delete again.
    Click(d.Button(D::kIdDelete));
    EXPECT_EQ(ProfileCatalog::Instance().Count(), 3u);
    EXPECT_EQ(d.GetProfile().id, 0u);
    EXPECT_FALSE(d.Button(D::kIdDelete)->isEnabled());
    EXPECT_EQ(test::ReadFile(file).find("Evening"), std::string::npos);
}

// The video's rate: an average, two passes, or constant quality on the
// shown encoder's scale, which a user profile keeps; a file written before
// the choice existed reads as one pass at the average rate.
TEST_F(SettingsTest, TheRateIsAnAverageTwoPassesOrConstantQualityAndAUserProfileKeepsIt) {
    test::TempDir dir;
    const std::string file = dir.file("profiles.xml");
    // The written file holds one profile and no rate elements. Loaded after the three catalog
    // entries, it becomes id 3 and must read as one pass at the average rate.
    ASSERT_TRUE(test::WriteFile(file, test::ListedFormatXml(1)));
    ProfileCatalog::Instance().LoadUserProfiles(file);
    Profile old;
    ASSERT_TRUE(ProfileCatalog::Instance().FindProfile(3, old));
    EXPECT_EQ(old.settings.rateMode, RateMode::AverageBitRate);
    EXPECT_EQ(old.settings.twoPass, 0);

    D d(test::ListedProfile(1));
    d.SetNameAsker([](const std::string&) { return std::optional<std::string>("Sharp"); });
    test::Show(d);
    QComboBox* rate = d.Box(D::kIdRateMode);
    EXPECT_EQ(rate->currentIndex(), D::kAverage);
    EXPECT_FALSE(d.QualityBox()->isEnabled());
    // Setting the index in code is enough to enable the quality box; no click is needed.
    rate->setCurrentIndex(D::kConstantQuality);
    EXPECT_TRUE(d.QualityBox()->isEnabled());
    // MPEG-4's fixed quantiser, from its standard value.
    EXPECT_EQ(d.QualityBox()->minimum(), 1);
    EXPECT_EQ(d.QualityBox()->maximum(), 31);
    EXPECT_EQ(d.QualityBox()->value(), 4);
    // Another encoder: its own scale and value.
    Choose(d.Box(D::kIdVideoCodec), "H.264");
    EXPECT_EQ(d.QualityBox()->maximum(), 51);
    EXPECT_EQ(d.QualityBox()->value(), 22);
    d.QualityBox()->setValue(19);
    Click(d.Button(D::kIdSaveAs));
    EXPECT_TRUE(Messages().empty()) << fake_.Log();
    EXPECT_NE(test::ReadFile(file).find("<VideoQuality value=\"19\"/>"), std::string::npos) << test::ReadFile(file);
    // Reloading the file proves the quality setting survives a write and read, not just the
    // in-memory copy.
    ProfileCatalog::Instance().LoadUserProfiles(file);
    Profile saved;
    ASSERT_TRUE(ProfileCatalog::Instance().FindProfile(d.GetProfile().id, saved));
    EXPECT_EQ(saved.settings.rateMode, RateMode::ConstantQuality);
    EXPECT_EQ(saved.settings.quality, 19);

    // Two passes is not a RateMode of its own. OK stores it as AverageBitRate with twoPass set to
    // 1.
    rate->setCurrentIndex(D::kTwoPasses);
    EXPECT_FALSE(d.QualityBox()->isEnabled());
    Click(d.Button(D::kIdOk));
    EXPECT_EQ(d.result(), QDialog::Accepted) << fake_.Log();
    EXPECT_EQ(d.GetProfile().settings.rateMode, RateMode::AverageBitRate);
    EXPECT_EQ(d.GetProfile().settings.twoPass, 1);
}

TEST_F(SettingsTest, OkStoresTheChosenValuesAndATypedResolution) {
    D d(test::ListedProfile(1));
    test::Show(d);
    // The typed text is split at '*', so "1280*720" becomes width 1280 and height 720 even though
    // no list item matches.
    Type(d.Box(D::kIdResolution)->lineEdit(), "1280*720");  // not in the list
    Choose(d.Box(D::kIdFrameRate), "29.97 fps");
    Choose(d.Box(D::kIdVideoCodec), "H.264");
    Choose(d.Box(D::kIdVideoBitRate), "1000000");
    Choose(d.Box(D::kIdSampleRate), "48 kHz");
    Choose(d.Box(D::kIdChannels), "Mono");
    Choose(d.Box(D::kIdAudioCodec), "MP3");
    // Each chosen label is stored as the value before its '$': "192 kbps" becomes 192000 and "MP3"
    // becomes libmp3lame.
    Choose(d.Box(D::kIdAudioBitRate), "192 kbps");
    Click(d.Button(D::kIdOk));
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(Messages().empty()) << fake_.Log();

    const Profile& p = d.GetProfile();
    const OutputSettings& s = p.settings;
    EXPECT_EQ(p.id, 1u);
    EXPECT_EQ(FieldText(p.ProfileName), u"Preset 1(*.mp4)");
    EXPECT_EQ(s.outWidth, 1280);
    EXPECT_EQ(s.outHeight, 720);
    EXPECT_EQ(s.frameRate, 29970);
    EXPECT_EQ(FieldText(s.videoCodecName), "libx264");
    EXPECT_EQ(s.videoBitRate, 1000000);
    EXPECT_EQ(s.sampleRate, 48000);
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(FieldText(s.audioCodecName), "libmp3lame");
    EXPECT_EQ(s.audioBitRate, 192000);
}

TEST_F(SettingsTest, ABadResolutionIsReportedAndTheDialogStaysOpen) {
    // The rejected texts are: wrong separator, empty, zero width, missing height, trailing
    // characters, and an oversized width. Each must give exactly one message and leave the stored
    // width at 640.
    for (const char* text : {"1280x720", "", "0*480", "800*", "800*600p", "20000*480"}) {
        // Messages are cleared per iteration so that each check sees only its own text's report.
        fake_.Clear();
        D d(test::ListedProfile(1));
        test::Show(d);
        Type(d.Box(D::kIdResolution)->lineEdit(), text);
        Click(d.Button(D::kIdOk));
        EXPECT_EQ(Messages(), std::vector<std::string>{"Resolution Error\r\n"}) << text;
        EXPECT_TRUE(d.isVisible()) << text;
        EXPECT_EQ(d.GetProfile().settings.outWidth, 640) << text;
    }
}

TEST_F(SettingsTest, AValueWithoutALabelAsksForAChoiceAndKeepsWhatWasStored) {
    Profile p = test::ListedProfile(1);
    p.settings.frameRate = 12000;  // not in FrameRates
    p.settings.channels = 6;       // not in Channels
    D d(p);
    test::Show(d);
    // A stored value with no matching item leaves the box with no selection (index -1) instead of
    // adding the value.
    EXPECT_EQ(d.Box(D::kIdFrameRate)->currentIndex(), -1);
    EXPECT_EQ(d.Box(D::kIdChannels)->currentIndex(), -1);

    Type(d.Box(D::kIdResolution)->lineEdit(), "800*600");
    Click(d.Button(D::kIdOk));
    // OK stores settings step by step. The resolution is already written when the frame rate check
    // fails, so a failed OK can still change the working copy.
    EXPECT_EQ(Messages(), std::vector<std::string>{"error param"});
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.GetProfile().settings.outWidth, 800);  // stored before the failing step
    EXPECT_EQ(d.GetProfile().settings.frameRate, 12000);

    Choose(d.Box(D::kIdFrameRate), "25 fps");
    Click(d.Button(D::kIdOk));
    // Messages were not cleared, so the new report is the second entry.
    EXPECT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages().back(), "error param");  // now the channels
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.GetProfile().settings.frameRate, 25000);
    EXPECT_EQ(d.GetProfile().settings.sampleRate, 44100);

    Choose(d.Box(D::kIdChannels), "Stereo");
    Click(d.Button(D::kIdOk));
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.GetProfile().settings.channels, 2);
}

TEST_F(SettingsTest, AnAudioOnlyProfileLeavesTheVideoPartAlone) {
    // Profile 2 is used here, so its mono channel and 1000000 bit rate are the stored audio and
    // video values.
    Profile p = test::ListedProfile(2);
    p.settings.videoOn = 0;
    p.settings.outWidth = 123;
    p.settings.frameRate = 7;
    D d(p);
    test::Show(d);
    // With video off, each video box is disabled and blank but keeps its items, so turning video
    // back on would need no reload.
    for (int id : {D::kIdResolution, D::kIdFrameRate, D::kIdVideoCodec, D::kIdVideoBitRate}) {
        EXPECT_FALSE(d.Box(id)->isEnabled()) << id;
        EXPECT_EQ(d.Box(id)->currentText(), "") << id;
        EXPECT_GT(d.Box(id)->count(), 0) << id;  // the lists stay
    }
    Choose(d.Box(D::kIdAudioBitRate), "192 kbps");
    Click(d.Button(D::kIdOk));
    EXPECT_EQ(d.result(), QDialog::Accepted) << fake_.Log();
    // OK does not touch the video fields, so even 123 and 7, which no list offers, come back
    // unchanged.
    EXPECT_EQ(d.GetProfile().settings.outWidth, 123);
    EXPECT_EQ(d.GetProfile().settings.frameRate, 7);
    EXPECT_EQ(d.GetProfile().settings.audioBitRate, 192000);
}

TEST_F(SettingsTest, APresetReplacesTheWorkingCopyAndDefaultPutsItBack) {
    Profile edited = test::ListedProfile(0);
    edited.settings.videoBitRate = 5000000;
    D d(edited);
    test::Show(d);
    EXPECT_EQ(d.Box(D::kIdVideoBitRate)->currentText(), "5000000");

    // Picking a preset loads the catalog's record, discarding the edited bit rate of 5000000.
    Choose(d.Box(D::kIdPreset), "Preset 2(*.mp4)");
    EXPECT_EQ(d.GetProfile().id, 2u);
    EXPECT_EQ(d.Box(D::kIdVideoBitRate)->currentText(), "1000000");  // preset 2's own value
    EXPECT_EQ(d.Box(D::kIdChannels)->currentText(), "Mono");

    Choose(d.Box(D::kIdChannels), "Stereo");
    // Default reloads the current preset's stored values, undoing the switch to Stereo.
    Click(d.Button(D::kIdDefault));
    EXPECT_EQ(d.Box(D::kIdChannels)->currentText(), "Mono");
    EXPECT_TRUE(Messages().empty()) << fake_.Log();

    // A preset the catalog no longer has changes nothing.
    ProfileCatalog::Instance().Clear();
    ProfileCatalog::Instance().Append(test::ListedProfile(2));
    d.Box(D::kIdPreset)->setFocus();
    QTest::keyClick(d.Box(D::kIdPreset), Qt::Key_Up);  // to "Preset 1(*.mp4)"
    EXPECT_EQ(Messages(), std::vector<std::string>{"Conn`t get format"});
    EXPECT_EQ(d.GetProfile().id, 2u);
    EXPECT_EQ(d.Box(D::kIdPreset)->currentText(), "Preset 2(*.mp4)");
}

TEST_F(SettingsTest, AProfileTheCatalogLacksShowsRowZeroWithItsOwnValues) {
    Profile own = test::ListedProfile(7);
    own.settings.outWidth = 320;
    own.settings.outHeight = 240;
    D d(own);
    // Id 7 is not in the catalog, so the preset box falls to row 0 while the value boxes still
    // show the passed profile's own settings.
    EXPECT_EQ(d.Box(D::kIdPreset)->currentIndex(), 0);
    EXPECT_EQ(d.Box(D::kIdResolution)->currentText(), "320*240");
    // accept() is called without showing the dialog, so the id must survive without any user
    // action.
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.GetProfile().id, 7u);
}

TEST_F(SettingsTest, AnEmptyCatalogLeavesEveryListEmpty) {
    // Even though the passed profile carries its own lists, every box is empty once the catalog is
    // cleared. OK then fails on the empty resolution first.
    ProfileCatalog::Instance().Clear();
    D d(test::ListedProfile(1));
    test::Show(d);
    for (int id : {D::kIdPreset, D::kIdResolution, D::kIdFrameRate, D::kIdVideoCodec, D::kIdVideoBitRate,
                   D::kIdSampleRate, D::kIdChannels, D::kIdAudioCodec, D::kIdAudioBitRate}) {
        EXPECT_EQ(d.Box(id)->count(), 0) << id;
        EXPECT_EQ(d.Box(id)->currentText(), "") << id;
    }
    Click(d.Button(D::kIdOk));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Resolution Error\r\n"});
    EXPECT_TRUE(d.isVisible());
}

TEST_F(SettingsTest, CancelAndCloseReturnNothing) {
    for (int id : {D::kIdCancel, D::kIdClose}) {
        D d(test::ListedProfile(1));
        test::Show(d);
        // Changing the preset first shows that a rejected dialog still closes.
        Choose(d.Box(D::kIdPreset), "Preset 2(*.mp4)");
        Click(d.Button(id));
        EXPECT_EQ(d.result(), QDialog::Rejected) << id;
        EXPECT_FALSE(d.isVisible()) << id;
    }
}

}  // namespace
}  // namespace reel
