/*
 * Tests the preferences store. LoadPreferences fills one shared Preferences object from an INI
 * file, and GetPreferences hands out a reference to it. SavePreferences writes that object back,
 * and ResetPreferences returns it to start values in place. The fixture resets after each test, so
 * no test sees another's values. Values that fail a check get start values, and a failed write is
 * told once through the installed services.
 */
#include "jobs/Preferences.h"

#include "platform/FakeServices.h"
#include "platform/Ini.h"
#include "platform/Paths.h"
#include "profiles/AppSettings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace reel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

class PreferencesStore : public ::testing::Test {
protected:
    void TearDown() override { ResetPreferences(); }
    TempDir dir_;
    // Declared after dir_, so the temporary folder exists when this path is built from it; the
    // reelconv subfolder is not made here.
    const std::string ini_ = dir_.file("reelconv/setting.ini");
};

TEST_F(PreferencesStore, FirstStartGetsTheStartValuesAndSavedValuesComeBack) {
    LoadPreferences(ini_);
    EXPECT_EQ(GetPreferences().OutputFolder, DefaultMediaFolder());
    EXPECT_EQ(GetPreferences().SnapshotImageType, kSnapshotBmp);

    // Folders with blanks at the ends and quotes inside survive the trip.
    const std::string out = dir_.file(" out \"1\" ");
    const std::string shots = dir_.file("shots");
    fs::create_directories(out);
    fs::create_directories(shots);
    Preferences& p = GetPreferences();
    p.OutputFolder = out;
    p.SnapshotFolder = shots;
    p.SnapshotImageType = kSnapshotGif;
    p.ConvertDoneAction = kShutDownAction;
    p.MaxCpuUsage = 80;
    // The picker's keys share the file and are kept.
    ASSERT_TRUE(WriteLastChoice({5, 32850, {}}, ini_));
    ASSERT_TRUE(SavePreferences(ini_));

    // p was taken before the reset and still reads the reloaded values, so reset and load work on
    // the same object.
    ResetPreferences();
    LoadPreferences(ini_);
    EXPECT_EQ(p.OutputFolder, out);
    EXPECT_EQ(p.SnapshotFolder, shots);
    EXPECT_EQ(p.SnapshotImageType, kSnapshotGif);
    EXPECT_EQ(p.ConvertDoneAction, kShutDownAction);
    EXPECT_EQ(p.MaxCpuUsage, 80);
    EXPECT_EQ(ReadLastChoice(ini_).commandId, 32850);
}

TEST_F(PreferencesStore, ValuesThatAreNotValidGetTheStartValues) {
    fs::create_directories(dir_.file("reelconv"));
    ASSERT_TRUE(IniWriteStrings(ini_, kPreferencesSection,
                                {{"OutputFolder", dir_.file("gone")},
                                 {"SnapshotFolder", "relative/folder"},
                                 {"SnapshotType", "PNG"},
                                 {"AfterConversion", "Reboot"},
                                 {"MaxCpuUsage", "55"}}));
    LoadPreferences(ini_);
    const Preferences& p = GetPreferences();
    EXPECT_EQ(p.OutputFolder, DefaultMediaFolder());
    EXPECT_EQ(p.SnapshotFolder, DefaultMediaFolder());
    EXPECT_EQ(p.SnapshotImageType, kSnapshotBmp);
    EXPECT_EQ(p.ConvertDoneAction, kNoAction);
    EXPECT_EQ(p.MaxCpuUsage, 50);
}

TEST_F(PreferencesStore, AFailedWriteIsToldOnceNamingTheFile) {
    FakeServices fake;
    ScopedServices installed(fake);
    // A file where the settings folder should be: nothing can be written.
    ASSERT_TRUE(test::WriteFile(dir_.file("blocked"), "x"));
    const std::string ini = dir_.file("blocked/setting.ini");
    ResetPreferences();
    EXPECT_FALSE(SavePreferences(ini));
    // Only this first failure may show a message; the repeated failure and the success after it
    // add none, and the one message must name the file.
    ReportSettingsWrite(false, ini);
    ReportSettingsWrite(SavePreferences(ini), ini);
    ReportSettingsWrite(true, ini);
    ASSERT_EQ(fake.Messages().size(), 1u) << fake.Log();
    EXPECT_NE(fake.Messages()[0].find(ini), std::string::npos);
}

}  // namespace
}  // namespace reel
