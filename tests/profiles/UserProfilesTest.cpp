// "Same as source" sizes and rates, and the user's own profiles kept in a
// profiles.xml of the test's own.
#include "platform/Text.h"
#include "profiles/FormatCategories.h"
#include "profiles/Profile.h"
#include "profiles/SameAsSource.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace reel {
namespace {

// Table-driven checks of the "same as source" rules, each row a worked example; with 4 and 3 after
// its size, the 1920x1080 source shows 1920 * 4 / 3 = 2560 wide, and fitting that into 1920 scales
// the height by 0.75 to 810.
TEST(SameAsSource, SizesAndRates) {
    const struct {
        SourcePicture source;
        int width, height;
    } sizes[] = {
        {{640, 480, 0, 0, 0}, 640, 480},         // 4:3 stays
        {{641, 361, 0, 0, 0}, 642, 362},         // odd sides rounded to even
        {{720, 480, 32, 27, 0}, 854, 480},       // anamorphic: its display width
        {{1920, 1080, 4, 3, 0}, 1920, 810},      // wider than the box: fitted into it
        {{3840, 2160, 0, 0, 0}, 3840, 2160},     // a larger source keeps its size
        {{0, 0, 0, 0, 0}, 0, 0},                 // no picture: nothing to keep
    };
    for (const auto& c : sizes) {
        // Both start at -1 so that a call leaving them unset fails every row, including the 0x0
        // row where 0 is the expected answer.
        int32_t w = -1, h = -1;
        SourceSize(c.source, w, h);
        EXPECT_EQ(w, c.width) << c.source.width << "x" << c.source.height;
        EXPECT_EQ(h, c.height) << c.source.width << "x" << c.source.height;
    }
    const struct {
        double fps;
        int32_t x1000;
    } rates[] = {
        {24000.0 / 1001, 23976}, {23.98, 23976}, {25, 25000},    {29.97, 29970},
        {59.94, 59940},          {12.5, 12500},  {120, 60000},   {0, 25000},
    };
    // Rates are compared in thousandths: 24000 / 1001 is 23.976..., kept as 23976. The table also
    // expects 23.98 to land on 23976, 120 to become 60000 and 0 to give 25000.
    for (const auto& r : rates) EXPECT_EQ(SourceRateX1000(r.fps), r.x1000) << r.fps;

    // Value-initialised, so frameRate starts at 0, the "same as source" value; the source given
    // here ends with 30, and the rate becomes 30000.
    OutputSettings s{};
    s.videoOn = 1;
    s.outWidth = 320;
    s.outHeight = 240;
    ResolveSameAsSource(s, {640, 480, 0, 0, 30});
    EXPECT_EQ(s.frameRate, 30000);
    EXPECT_EQ(s.outWidth, 320);  // a stored size stays
}

// Each test starts from the singleton catalog holding the shipped ids 0 to 2, plus whatever the
// test's own profiles.xml gives. TearDown empties the singleton again so that no test sees another
// test's profiles.
class UserProfilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProfileCatalog& catalog = ProfileCatalog::Instance();
        catalog.Clear();
        // The three shipped profiles come first, so the first user profile gets id 3.
        for (uint32_t id = 0; id < 3; ++id) catalog.Append(Shipped(id));
        // The path lies in a fresh TempDir, so neither the folder nor the file exists when SetUp
        // runs.
        catalog.LoadUserProfiles(file_);
    }
    void TearDown() override { ProfileCatalog::Instance().Clear(); }

    static Profile Shipped(uint32_t id) {
        Profile p;
        // Zeroes every byte first, so each field not set below holds 0.
        std::memset(&p, 0, sizeof p);
        p.id = id;
        // Shipped names carry the same "(*.mkv)" suffix that saved user names get; the
        // refused-name check in the save test depends on this exact text.
        CopyText(p.ProfileName, ToUtf16("Shipped " + std::to_string(id) + "(*.mkv)"));
        CopyText(p.FormatExt, u".mkv");
        CopyText(p.Resolutions, u"640*480");
        CopyText(p.FrameRates, u"25000$25 fps");
        CopyText(p.SampleRates, u"44100");
        p.settings.videoOn = 1;
        p.settings.audioOn = 1;
        p.settings.outWidth = 640;
        p.settings.outHeight = 480;
        p.settings.frameRate = 25000;
        CopyText(p.settings.videoCodecName, "libx264");
        CopyText(p.settings.audioCodecName, "aac");
        p.settings.sampleRate = 44100;
        p.settings.channels = 2;
        return p;
    }

    // dir_ is declared before file_, so it is built first and file_ can take its path; swapping
    // the two would build file_ from an empty path.
    test::TempDir dir_;
    // The reelconv subfolder does not exist yet, so saving has to create it, while the
    // damaged-file test creates it itself before writing.
    std::string file_ = dir_.file("reelconv/profiles.xml");
};

// Saves two user profiles, replaces one by name, reloads the file as a restart would, then deletes
// one, checking ids, command numbers and the XML text on disk.
TEST_F(UserProfilesTest, SaveReopenAndDelete) {
    ProfileCatalog& catalog = ProfileCatalog::Instance();
    Profile tuned = Shipped(1);
    // A zero rate and size mean "same as source"; the reload below checks that they come back as 0
    // rather than being filled in.
    tuned.settings.frameRate = 0;  // same as source
    tuned.settings.outWidth = 0;
    tuned.settings.outHeight = 0;
    uint32_t id = 0;
    std::string error;
    // The name is trimmed and gets the "(*.mkv)" suffix; on disk &, < and > are escaped, and
    // reading back gives the plain text.
    ASSERT_TRUE(catalog.SaveUserProfile(tuned, u"  Film & <more> ", id, error)) << error;
    EXPECT_EQ(id, 3u);
    EXPECT_TRUE(catalog.IsUserProfile(3));
    EXPECT_FALSE(catalog.IsUserProfile(1));
    // The first user profile, id 3, maps to kFirstUserCommand, and that command maps back to 3.
    EXPECT_EQ(UserCommandForProfile(3), kFirstUserCommand);
    EXPECT_EQ(ProfileIdForCommand(kFirstUserCommand), 3);
    EXPECT_NE(test::ReadFile(file_).find("value=\"Film &amp; &lt;more&gt;(*.mkv)\""), std::string::npos)
        << test::ReadFile(file_);
    ASSERT_TRUE(catalog.SaveUserProfile(Shipped(2), u"Second", id, error)) << error;
    EXPECT_EQ(id, 4u);
    // A shipped name is refused; a user name is replaced in place.
    EXPECT_FALSE(catalog.SaveUserProfile(tuned, u"Shipped 0(*.mkv)", id, error));
    EXPECT_FALSE(catalog.SaveUserProfile(tuned, u"   ", id, error));
    // "Second" already names user profile 4, so this save replaces it in place: the id stays 4 and
    // the count stays at 3 shipped + 2 user = 5.
    ASSERT_TRUE(catalog.SaveUserProfile(tuned, u"Second", id, error)) << error;
    EXPECT_EQ(id, 4u);
    EXPECT_EQ(catalog.Count(), 5u);

    // A restart reads them back as they were saved.
    catalog.Clear();
    for (uint32_t i = 0; i < 3; ++i) catalog.Append(Shipped(i));
    catalog.LoadUserProfiles(file_);
    EXPECT_EQ(catalog.UserProfilesError(), "");
    Profile back;
    ASSERT_TRUE(catalog.FindProfile(3, back));
    EXPECT_EQ(FieldText(back.ProfileName), u"Film & <more>(*.mkv)");
    EXPECT_EQ(back.settings.frameRate, 0);
    EXPECT_EQ(back.settings.outWidth, 0);
    EXPECT_EQ(back.settings.videoOn, 1);
    EXPECT_EQ(FieldText(back.FrameRates), u"25000$25 fps");
    ASSERT_TRUE(catalog.FindProfile(4, back));
    EXPECT_EQ(back.settings.frameRate, 0);

    EXPECT_FALSE(catalog.DeleteUserProfile(1, error));  // shipped
    ASSERT_TRUE(catalog.DeleteUserProfile(3, error)) << error;
    EXPECT_FALSE(catalog.FindProfile(3, back));
    // Right after the delete, the first user command maps to nothing; ids are not renumbered until
    // the file is loaded again.
    EXPECT_EQ(ProfileIdForCommand(kFirstUserCommand), -1);
    // After the reload "Second" is id 3, so ids follow the order of profiles in the file. The
    // count of 4 shows that loading again without Clear replaces the user profiles rather than
    // adding to them.
    catalog.LoadUserProfiles(file_);
    ASSERT_EQ(catalog.Count(), 4u);
    ASSERT_TRUE(catalog.FindProfile(3, back));
    EXPECT_EQ(FieldText(back.ProfileName), u"Second(*.mkv)");
}

// For each kind of damage, the error names the file, only the three shipped profiles remain, and a
// save is refused so the contents already in the file are not overwritten.
TEST_F(UserProfilesTest, ADamagedFileIsToldByNameLeftOutAndKept) {
    std::filesystem::create_directories(dir_.file("reelconv"));
    // The first string is built with an explicit length of 10 because it holds a zero byte, which
    // would end it early as a C string. The second is markup that stops part way.
    for (const std::string& bytes : {std::string("\xff\xfe\x00garbage", 10), std::string("<Formats><Profile>")}) {
        ASSERT_TRUE(test::WriteFile(file_, bytes));
        ProfileCatalog& catalog = ProfileCatalog::Instance();
        catalog.LoadUserProfiles(file_);
        EXPECT_NE(catalog.UserProfilesError().find(file_), std::string::npos) << catalog.UserProfilesError();
        EXPECT_EQ(catalog.Count(), 3u);
        // Saving would lose what is in it: refused, the file stays.
        uint32_t id = 0;
        std::string error;
        EXPECT_FALSE(catalog.SaveUserProfile(Shipped(0), u"New", id, error));
        // The bytes on disk must be exactly those written before the refused save.
        EXPECT_EQ(test::ReadFile(file_), bytes);
    }
}

// A file cut part way, or with a profile missing elements or holding a word
// where a number belongs: each such profile is left out and named with the
// element at fault; the profiles read whole are used; the file stays as it is.
TEST_F(UserProfilesTest, AProfileNotReadWholeIsNamedAndLeftOut) {
    ProfileCatalog& catalog = ProfileCatalog::Instance();
    uint32_t id = 0;
    std::string error;
    ASSERT_TRUE(catalog.SaveUserProfile(Shipped(0), u"Whole", id, error)) << error;
    ASSERT_TRUE(catalog.SaveUserProfile(Shipped(1), u"Film", id, error)) << error;
    const std::string saved = test::ReadFile(file_);
    // Offset of the second profile; every search below starts here, so the edits hit "Film" and
    // never the first profile, "Whole".
    const size_t film = saved.find("Film(*.mkv)");
    ASSERT_NE(film, std::string::npos);
    // Cuts from "<element" to the end of its line, newline included; this relies on the saved file
    // putting each element on a line of its own.
    const auto without = [&](const std::string& element) {
        std::string text = saved;
        const size_t at = text.find("<" + element, film);
        text.erase(at, text.find('\n', at) + 1 - at);
        return text;
    };
    // All eight choice lists are removed from "Film" only, so the error must name all of them in
    // this order.
    std::string noLists = saved;
    for (const char* list : {"Resolutions", "FrameRates", "VideoCodecs", "VideoBitRates", "SampleRates", "Channels",
                             "AudioCodecs", "AudioBitRates"}) {
        const size_t at = noLists.find(std::string("<") + list, film);
        noLists.erase(at, noLists.find('\n', at) + 1 - at);
    }
    std::string wordWidth = saved;
    // 18 is the length of <Width value="640"; the replacement has the same length, so only the
    // number turns into a word.
    wordWidth.replace(wordWidth.find("<Width value=\"640\"", film), 18, "<Width value=\"abc\"");

    const struct {
        const char* what;
        std::string bytes;
        std::string told;
    } cases[] = {
        {"cut in its audio part", saved.substr(0, saved.find("<SampleRate ", film)),
         "it ends part way; profile \"Film(*.mkv)\" (number 2 in the file): it is cut short"},
        {"choice lists missing", noLists,
         "profile \"Film(*.mkv)\" (number 2 in the file): <Resolutions>, <FrameRates>, <VideoCodecs>, "
         "<VideoBitRates>, <SampleRates>, <Channels>, <AudioCodecs>, <AudioBitRates> missing"},
        {"one list missing", without("Channels"), "profile \"Film(*.mkv)\" (number 2 in the file): <Channels> missing"},
        {"a word for the width", wordWidth,
         "profile \"Film(*.mkv)\" (number 2 in the file): <Width> has the value \"abc\" where a whole number "
         "belongs"},
    };
    // Each case rewrites the file and loads it again without Clear; the count staying at 4 shows
    // that a reload does not pile profiles up.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(test::WriteFile(file_, c.bytes));
        catalog.LoadUserProfiles(file_);
        const std::string told = catalog.UserProfilesError();
        EXPECT_NE(told.find("Your profiles in " + file_ + " are damaged: "), std::string::npos) << told;
        EXPECT_NE(told.find(c.told), std::string::npos) << told;
        // 3 shipped plus "Whole"; "Film" is read only as far as its fault and is not kept, and
        // "Whole" still gets id 3.
        ASSERT_EQ(catalog.Count(), 4u);  // "Whole" is used, "Film" is not
        Profile p;
        ASSERT_TRUE(catalog.FindProfile(3, p));
        EXPECT_EQ(FieldText(p.ProfileName), u"Whole(*.mkv)");
        EXPECT_FALSE(catalog.FindProfile(4, p));
        // A damaged file refuses every save, so the damaged bytes stay on disk exactly as written.
        EXPECT_FALSE(catalog.SaveUserProfile(Shipped(2), u"New", id, error));
        EXPECT_EQ(test::ReadFile(file_), c.bytes);
    }
}

}  // namespace
}  // namespace reel
