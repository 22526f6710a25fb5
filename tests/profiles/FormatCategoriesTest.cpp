/*
 * Tests the built-in format menu tables. There are 17 categories, and each item ties a command id
 * to a category, an icon path, a text and a profile id. The first test checks invariants across
 * the whole table, the second pins exact texts, and CommandMap checks ProfileIdForCommand and
 * FindFormatItem, including ids that have no item.
 */
#include "profiles/FormatCategories.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace reel {
namespace {

// Command ids must be unique and within the profile command range. Each text must be a title with
// a "(*." wildcard ending in ")", then "/n", then a description.
TEST(FormatCategories, TableShape) {
    auto categories = FormatCategories();
    auto items = FormatItems();
    ASSERT_EQ(categories.size(), 17u);
    ASSERT_EQ(items.size(), 113u);
    for (size_t i = 0; i < categories.size(); ++i) {
        EXPECT_EQ(categories[i].number, static_cast<int>(i + 1));
        EXPECT_TRUE(categories[i].bitmap.starts_with("\\Skin\\")) << categories[i].bitmap;
    }

    std::set<int> commands;
    std::set<int> profiles;
    int previousCategory = 1;
    for (const FormatItem& item : items) {
        const std::string text = ToUtf8(item.text);
        EXPECT_TRUE(commands.insert(item.commandId).second) << "duplicate " << item.commandId;
        profiles.insert(item.profileId);
        EXPECT_GE(item.commandId, kFirstProfileCommand);
        EXPECT_LE(item.commandId, kLastProfileCommand);
        // Categories never decrease from 1, so items are grouped by category, and the check after
        // the loop shows the last group is 17.
        EXPECT_GE(item.category, previousCategory) << "items are added category by category";
        previousCategory = item.category;
        EXPECT_TRUE(item.icon.starts_with("\\Skin\\") && item.icon.ends_with(".bmp")) << item.icon;
        // "title(*.ext)/ndescription"
        size_t split = text.find("/n");
        ASSERT_NE(split, std::string::npos) << text;
        EXPECT_EQ(text.substr(0, split).back(), ')') << text;
        EXPECT_NE(text.substr(0, split).find("(*."), std::string::npos) << text;
    }
    EXPECT_EQ(previousCategory, 17);
    // Every profile from 0 to 112 is reachable from exactly one item.
    EXPECT_EQ(profiles.size(), 113u);
    EXPECT_EQ(*profiles.begin(), 0);
    EXPECT_EQ(*profiles.rbegin(), 112);
}

// Texts are compared exactly, so trailing blanks must be kept. The list of ids with trailing
// blanks is in table order, not numeric order.
TEST(FormatCategories, TextsAreExactTrailingBlanksIncluded) {
    std::vector<int> trailing;
    for (const FormatItem& item : FormatItems())
        if (item.text.ends_with(u" ")) trailing.push_back(item.commandId);
    EXPECT_EQ(trailing, (std::vector<int>{32802, 32825, 32887, 32893, 32858, 32862, 32863, 32864, 32865}));

    struct Case {
        int command;
        int category;
        std::string_view icon;
        std::u16string_view text;
    } cases[] = {
        {32802, 1, "\\Skin\\AVI.bmp",
         u"AVI-Audio-Video Interleaved(*.avi)/nFormat which allows synchronous audio-with-video playback. "},
        {32858, 10, "\\Skin\\Android.bmp",
         u"Android-MPEG4 Video(*.mp4)/nMPEG4 profile optimized for Android "},
        {32831, 4, "\\Skin\\HD ASF.bmp", u"HD-ASF Video(*.asf)/nASF(Anvanced Streaming Format) with HD standards."},
        {32912, 15, "\\Skin\\wii.bmp", u"Wii -AVI Video(*.avi)/nAVI video(mjpeg codec) profile optimized for Wii."},
        {32925, 17, "\\Skin\\ZUNE.bmp", u"Zune - WMV Video(*.wmv)/nWMV profile optimized for Zune"},
    };
    for (const Case& c : cases) {
        const FormatItem* item = FindFormatItem(c.command);
        ASSERT_NE(item, nullptr) << c.command;
        EXPECT_EQ(item->category, c.category);
        EXPECT_EQ(item->icon, c.icon);
        EXPECT_EQ(item->text, c.text);
    }

    auto categories = FormatCategories();
    EXPECT_EQ(categories[0].name, u"General Video");
    EXPECT_EQ(categories[0].bitmap, "\\Skin\\General Video Title.bmp");
    EXPECT_EQ(categories[14].name, u"Wii");
    EXPECT_EQ(categories[14].bitmap, "\\Skin\\WD Title.bmp");
    EXPECT_EQ(categories[10].name, u"Animation");
    EXPECT_EQ(categories[10].bitmap, "\\Skin\\Picture Title.bmp");
}

// A command outside the range, or one without an item, maps to 0, the same as the first profile,
// so 0 alone cannot tell a miss from profile 0.
TEST(FormatCategories, CommandMap) {
    struct Case {
        int command;
        int profile;
    } cases[] = {
        {32801, 0},   {32927, 106}, {32874, 101}, {32828, 21},
        {32850, 46},  // iPhone-3GS
        {32852, 47},  // iPhone-3G
        {32851, 46},  {32853, 46},
        {32811, 0},   {32812, 0},   {32924, 0},   // unused ids in the range
        {32928, 107}, {32931, 110}, {32932, 111}, {32933, 112},  // appended after 32927
        {32800, 0},   {32934, 0},   {0, 0},       {-1, 0},  {57600, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ProfileIdForCommand(c.command), c.profile) << c.command;

    // 32851 maps to profile 46 like 32850 yet has no menu item. 32852 maps to 47 although its text
    // closely resembles that of 32850.
    EXPECT_EQ(FindFormatItem(32851), nullptr);
    EXPECT_EQ(FindFormatItem(32850)->text.substr(0, 29), u"iPhone-3GS MPEG4 Video(*.mp4)");
    EXPECT_EQ(FindFormatItem(32852)->text.substr(0, 28), u"iPhone-3G MPEG4 Video(*.mp4)");
}

}  // namespace
}  // namespace reel
