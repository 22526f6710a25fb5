/*
 * Tests reading the application settings from XML and the last chosen format from an INI file.
 * ReadAppSettings takes Title and Url from the first Profile element, and LoadAppSettings stores
 * the result for GetAppSettings to return process-wide. ReadLastChoice and WriteLastChoice
 * round-trip a category id, a command id and a profile name through a [SETTING] section.
 */
#include "profiles/AppSettings.h"

#include "platform/Ini.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace reel {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Url is only found after Title, so reversing them loses the home page. A missing file or a
// missing Profile gives empty strings instead of an error.
TEST(AppSettings, ReadsTitleAndHomePageFromTheFirstProfile) {
    struct Case {
        const char* why;
        const char* xml;  // nullptr: no file
        std::u16string title;
        std::u16string homePage;
    } cases[] = {
        {"usual file",
         "<Settings><Profile><Title value=\"Reel Converter\"/><Url value=\"https://r.example/\"/>"
         "<Extra value=\"x\"/></Profile></Settings>",
         u"Reel Converter", u"https://r.example/"},
        {"Url before Title is not found",
         "<S><Profile><Url value=\"https://r.example/\"/><Title value=\"T\"/></Profile></S>", u"T", u""},
        {"only the first Profile counts",
         "<S><Profile><Title value=\"one\"/></Profile>"
         "<Profile><Title value=\"two\"/><Url value=\"u2\"/></Profile></S>",
         u"one", u""},
        {"references decoded", "<S><Profile><Title value=\"A &amp; B\"/></Profile></S>", u"A & B", u""},
        {"no Profile", "<S><Title value=\"T\"/></S>", u"", u""},
        {"no file", nullptr, u"", u""},
    };
    for (const Case& c : cases) {
        // A fresh directory for each case keeps an earlier case's file from being read when xml is
        // null.
        TempDir dir;
        const std::string path = dir.file("Set.xml");
        if (c.xml) {
            ASSERT_TRUE(WriteFile(path, c.xml));
        }
        AppSettings s = ReadAppSettings(path);
        EXPECT_EQ(s.title, c.title) << c.why;
        EXPECT_EQ(s.homePage, c.homePage) << c.why;
    }
}

// Loading a missing file replaces the stored values with empty ones instead of keeping the
// previous load.
TEST(AppSettings, ShippedFileAndProcessWideValues) {
    LoadAppSettings(test::SourceDir() + "/data/Set.xml");
    EXPECT_EQ(GetAppSettings().title, u"Reel Converter");
    EXPECT_EQ(GetAppSettings().homePage, u"https://reelconverter.example.org/");
    LoadAppSettings(test::SourceDir() + "/data/no-such-file.xml");
    EXPECT_EQ(GetAppSettings().title, u"");
}

TEST(LastChoice, RoundTripsThroughTheSettingFile) {
    TempDir dir;
    const std::string ini = dir.file("setting.ini");
    // A missing file yields zero for both ids.
    LastChoice none = ReadLastChoice(ini);  // missing file
    EXPECT_EQ(none.categoryId, 0);
    EXPECT_EQ(none.commandId, 0);

    ASSERT_TRUE(WriteLastChoice({3, 32828, {}}, ini));
    // Only the two id keys are written when the profile name is empty, with the key names spelled
    // exactly as shown.
    EXPECT_EQ(ReadFile(ini), "[SETTING]\nDEFULTID=3\nDEFULTSUBID=32828\n");
    LastChoice back = ReadLastChoice(ini);
    EXPECT_EQ(back.categoryId, 3);
    EXPECT_EQ(back.commandId, 32828);

    ASSERT_TRUE(WriteLastChoice({18, 33002, "Evening (*.mkv)"}, ini));
    back = ReadLastChoice(ini);
    EXPECT_EQ(back.commandId, 33002);
    EXPECT_EQ(back.userProfile, "Evening (*.mkv)");
}

// Section and key names match regardless of case. A write updates the two ids without dropping
// Skin or the Window section.
TEST(LastChoice, KeepsOtherKeysAndReadsNamesInAnyCase) {
    TempDir dir;
    const std::string ini = dir.file("setting.ini");
    ASSERT_TRUE(WriteFile(ini, "[Setting]\ndefultid=16\nDefultSubId=32874\nSkin=dark\n[Window]\nX=4\n"));
    LastChoice read = ReadLastChoice(ini);
    EXPECT_EQ(read.categoryId, 16);
    EXPECT_EQ(read.commandId, 32874);

    ASSERT_TRUE(WriteLastChoice({17, 32927, {}}, ini));
    EXPECT_EQ(IniReadString(ini, "SETTING", "Skin"), "dark");
    EXPECT_EQ(IniReadInt(ini, "Window", "X", 0), 4);
    EXPECT_EQ(ReadLastChoice(ini).commandId, 32927);
    EXPECT_EQ(ReadLastChoice(ini).categoryId, 17);
}

// The default path is built under XDG_CONFIG_HOME, and writing creates the reelconv folder there.
// The variable is unset afterwards so later tests do not see it.
TEST(LastChoice, SettingFileLivesInTheSettingsFolderWhichIsMadeOnWrite) {
    test::TempDir config;
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", config.path().c_str(), 1), 0);
    EXPECT_EQ(SettingFilePath(), config.file("reelconv/setting.ini"));
    EXPECT_TRUE(WriteLastChoice({3, 32830, {}}));
    EXPECT_EQ(ReadLastChoice(config.file("reelconv/setting.ini")).commandId, 32830);
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace reel
