/*
 * Tests ProfileCatalog, which loads Profile elements from a Format.xml into records numbered in
 * file order, and the choice-list and default-profile helpers next to it. The fixture writes each
 * XML text to the same temporary file and reloads one catalog, so a test can check that a failed
 * load keeps what the previous load stored. FullProfile builds a valid profile and swaps one piece
 * of its text to produce each fault. FindProfile fills a caller's record, and it may be called
 * from inside a ForEach callback.
 */
#include "profiles/Profile.h"

#include "platform/Text.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace reel {
namespace {

using test::TempDir;
using test::WriteFile;

// Converts the fixed wide name field to UTF-8 for comparison.
std::string Name(const Profile& p) { return ToUtf8(FieldText(p.ProfileName)); }

// Loads `xml` as a Format.xml into a fresh catalog.
class CatalogTest : public testing::Test {
protected:
    // When error is given, it receives the message of a failed load.
    bool Load(const std::string& xml, std::string* error = nullptr) {
        const std::string path = dir_.file("Format.xml");
        EXPECT_TRUE(WriteFile(path, xml));
        return catalog_.LoadCatalog(path, error);
    }
    Profile Get(uint32_t id) {
        Profile p;
        // The record is prefilled with 0x5A, so a field FindProfile leaves unset shows that
        // pattern instead of an accidental zero.
        std::memset(&p, 0x5A, sizeof p);
        EXPECT_TRUE(catalog_.FindProfile(id, p)) << "id " << id;
        return p;
    }

    TempDir dir_;
    ProfileCatalog catalog_;
};

const char* const kFullProfile = R"xml(
  <Profile>
    <ProfileName value="MP4-MPEG-4 Video(*.mp4)"/>
    <FormatExt value=".mp4"/>
    <VideoCodecName value="libxvid"/>
    <Width value="320"/>
    <Height value="240"/>
    <FrameRate value="25000"/>
    <VideoBitRate value="921600"/>
    <AudioCodecName value="aac"/>
    <SampleRate value="44100"/>
    <AudioBitRate value="98304"/>
    <Channel value="2"/>
    <Resolutions value="320*240,640*480"/>
    <FrameRates value="25000$25,30000$30"/>
    <VideoCodecs value="libxvid$Xvid,mpeg4"/>
    <VideoBitRates value="921600$900k"/>
    <SampleRates value="44100,48000"/>
    <Channels value="1$Mono,2$Stereo"/>
    <AudioCodecs value="aac$AAC"/>
    <AudioBitRates value="64000$Low,98304$High"/>
  </Profile>)xml";

// kFullProfile named `name`, with `from` replaced by `to` when given.
std::string FullProfile(const std::string& name, const std::string& from = {}, const std::string& to = {}) {
    // Only the first match of from is replaced. A from that is not found fails the test, so a case
    // cannot silently stay valid.
    std::string xml = kFullProfile;
    const std::string shipped = "MP4-MPEG-4 Video(*.mp4)";
    xml.replace(xml.find(shipped), shipped.size(), name);
    if (!from.empty()) {
        const size_t at = xml.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) xml.replace(at, from.size(), to);
    }
    return xml;
}

// Only Profile elements that are direct children of the root and spelled in this exact case are
// read. Other elements, a lowercase profile and a nested one are skipped without using an id, so
// the kept three get 0, 1 and 2.
TEST_F(CatalogTest, IdsFollowTheOrderOfProfileElements) {
    ASSERT_TRUE(Load(R"xml(<?xml version="1.0"?>
<AnyRoot>)xml" + FullProfile("first") + R"xml(
  <Comment value="not a profile"/>
  <profile><ProfileName value="wrong case: skipped"/></profile>)xml" +
                     FullProfile("second") + R"xml(
  <Group><Profile><ProfileName value="nested: skipped"/></Profile></Group>)xml" +
                     FullProfile("third") + R"xml(
</AnyRoot>)xml"));
    ASSERT_EQ(catalog_.Count(), 3u);
    std::vector<std::pair<uint32_t, std::string>> seen;
    catalog_.ForEach([&](const Profile& p) { seen.emplace_back(p.id, Name(p)); });
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, std::string>>{
                        {0, "first"}, {1, "second"}, {2, "third"}}));
}

// Each element lands in its field: numbers as ints, codec names as narrow text, and the name,
// extension and eight choice lists as wide text. videoOn and audioOn are 1 because both video and
// audio elements are present.
TEST_F(CatalogTest, ReadsEveryFieldOfACompleteProfile) {
    ASSERT_TRUE(Load(std::string("<Formats>") + kFullProfile + "</Formats>"));
    const Profile p = Get(0);
    const OutputSettings& s = p.settings;
    EXPECT_EQ(p.id, 0u);
    EXPECT_EQ(Name(p), "MP4-MPEG-4 Video(*.mp4)");
    EXPECT_EQ(FieldText(p.FormatExt), u".mp4");
    EXPECT_EQ(s.videoOn, 1);
    EXPECT_EQ(FieldText(s.videoCodecName), "libxvid");
    EXPECT_EQ(s.outWidth, 320);
    EXPECT_EQ(s.outHeight, 240);
    EXPECT_EQ(s.frameRate, 25000);
    EXPECT_EQ(s.videoBitRate, 921600);
    EXPECT_EQ(s.audioOn, 1);
    EXPECT_EQ(FieldText(s.audioCodecName), "aac");
    EXPECT_EQ(s.sampleRate, 44100);
    EXPECT_EQ(s.audioBitRate, 98304);
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(FieldText(p.Resolutions), u"320*240,640*480");
    EXPECT_EQ(FieldText(p.FrameRates), u"25000$25,30000$30");
    EXPECT_EQ(FieldText(p.VideoCodecs), u"libxvid$Xvid,mpeg4");
    EXPECT_EQ(FieldText(p.VideoBitRates), u"921600$900k");
    EXPECT_EQ(FieldText(p.SampleRates), u"44100,48000");
    EXPECT_EQ(FieldText(p.Channels), u"1$Mono,2$Stereo");
    EXPECT_EQ(FieldText(p.AudioCodecs), u"aac$AAC");
    EXPECT_EQ(FieldText(p.AudioBitRates), u"64000$Low,98304$High");
    // The job's own fields are always zero in a profile; no element sets sampleBits.
    EXPECT_EQ(s.trimStart, 0);
    EXPECT_EQ(s.trimLength, 0);
    EXPECT_EQ(s.zoomMode, ZoomMode::KeepOriginal);
    EXPECT_EQ(s.cropRight, 0);
    EXPECT_EQ(s.volume, 0);
    EXPECT_EQ(s.sampleBits, 0);
}

// A profile without any video elements has its video part off instead of failing. A number may
// also have blanks around it and a leading plus.
TEST_F(CatalogTest, APartWithNoElementsIsOff) {
    ASSERT_TRUE(Load(R"xml(<Formats>
  <Profile>
    <ProfileName value="audio only(*.mp3)"/>
    <FormatExt value=".mp3"/>
    <AudioCodecName value="libmp3lame"/>
    <SampleRate value="44100"/>
    <AudioBitRate value=" 128000 "/>
    <Channel value="+2"/>
    <SampleRates value="44100"/>
    <Channels value="2"/>
    <AudioCodecs value="libmp3lame"/>
    <AudioBitRates value="128000"/>
  </Profile>
</Formats>)xml"));
    const Profile audioOnly = Get(0);
    EXPECT_EQ(audioOnly.settings.videoOn, 0);
    EXPECT_EQ(audioOnly.settings.audioOn, 1);
    EXPECT_EQ(audioOnly.settings.audioBitRate, 128000);  // blanks around a number are allowed
    EXPECT_EQ(audioOnly.settings.channels, 2);
}

// A profile not read whole is never used: the load fails, naming the file,
// the profile and what is wrong, and the catalog keeps what it had.
TEST_F(CatalogTest, AProfileNotReadWholeFailsTheLoadNamingProfileAndElement) {
    // Each faulty profile follows a valid "first", so every message must say number 2. The
    // expected faults show that several missing elements are listed together, separated by commas.
    const std::string lists = R"xml(
    <Resolutions value="320*240,640*480"/>
    <FrameRates value="25000$25,30000$30"/>
    <VideoCodecs value="libxvid$Xvid,mpeg4"/>
    <VideoBitRates value="921600$900k"/>
    <SampleRates value="44100,48000"/>
    <Channels value="1$Mono,2$Stereo"/>
    <AudioCodecs value="aac$AAC"/>
    <AudioBitRates value="64000$Low,98304$High"/>)xml";
    const std::string width = R"(<Width value="320"/>)";
    const std::string height = R"(<Height value="240"/>)";
    const struct {
        const char* what;
        std::string profile;  // the second profile of the file
        std::string fault;
    } cases[] = {
        {"not a number", FullProfile("P", width, R"(<Width value="abc"/>)"),
         R"(profile "P" (number 2 in the file): <Width> has the value "abc" where a whole number belongs)"},
        {"digits and more", FullProfile("P", "\"240\"", "\" 288px\""), R"(<Height> has the value " 288px")"},
        {"too large", FullProfile("P", "\"921600\"/>\n    <Audio", "\"9999999999\"/>\n    <Audio"),
         R"(<VideoBitRate> has the value "9999999999")"},
        {"no value", FullProfile("P", width, "<Width/>"), "<Width> has no value where a whole number belongs"},
        {"choice lists missing", FullProfile("P", lists, ""),
         "(number 2 in the file): <Resolutions>, <FrameRates>, <VideoCodecs>, <VideoBitRates>, <SampleRates>, "
         "<Channels>, <AudioCodecs>, <AudioBitRates> missing"},
        {"one element missing", FullProfile("P", "<SampleRate value=\"44100\"/>", ""), ": <SampleRate> missing"},
        {"out of order", FullProfile("P", width + "\n    " + height, height + width), ": <Height> out of order"},
        {"extension too long", FullProfile("P", "\".mp4\"", "\".mpeg-ts-long\""),
         "<FormatExt> is longer than 7 characters"},
        {"encoder name too long", FullProfile("P", "\"libxvid\"/>", "\"a-very-long-encoder-name\"/>"),
         "<VideoCodecName> is longer than 15 characters"},
        {"empty encoder name", FullProfile("P", "\"libxvid\"/>", "\"\"/>"), "<VideoCodecName> is empty"},
        {"empty", "<Profile/>",
         "profile (number 2 in the file): <ProfileName>, <FormatExt> missing; it has no video and no audio "
         "elements"},
        {"end tag missing", FullProfile("P", "</Profile>", ""), "its end tag </Profile> is missing"},
    };
    // Puts "kept" in the catalog, and every failing load in the loop must leave it as the only
    // profile.
    ASSERT_TRUE(Load("<Formats>" + FullProfile("kept") + "</Formats>"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(Load("<Formats>" + FullProfile("first") + c.profile + "</Formats>", &error));
        // The message names the file as damaged, and the particular fault follows it.
        EXPECT_NE(error.find(dir_.file("Format.xml") + " is damaged"), std::string::npos) << error;
        EXPECT_NE(error.find(c.fault), std::string::npos) << error;
        ASSERT_EQ(catalog_.Count(), 1u);
        EXPECT_EQ(Name(Get(0)), "kept");
    }
}

// The cuts fall inside the second profile, before its AudioCodecs, before the closing root tag,
// and at the last Profile tag. Each must be reported as an early end, even when every profile read
// so far was whole.
TEST_F(CatalogTest, AFileCutPartWayFailsTheLoad) {
    const std::string whole = "<Formats>" + FullProfile("first") + FullProfile("second") + "\n</Formats>\n";
    const size_t second = whole.find("second");
    const struct {
        size_t length;
        const char* fault;
    } cuts[] = {
        {second + 30, R"(it ends part way; profile "second" (number 2 in the file): it is cut short)"},
        {whole.find("<AudioCodecs", second), "profile \"second\" (number 2 in the file): it is cut short"},
        {whole.find("</Formats>"), "(it ends part way)"},  // after a whole profile
        {whole.rfind("<Profile>"), "(it ends part way)"},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.length);
        std::string error;
        EXPECT_FALSE(Load(whole.substr(0, c.length), &error));
        EXPECT_NE(error.find(c.fault), std::string::npos) << error;
    }
    // The successful load after the failures leaves two profiles, and the failed load of the cut
    // shipped file below must keep them.
    EXPECT_TRUE(Load(whole));
    EXPECT_EQ(catalog_.Count(), 2u);

    // The shipped catalog cut at 50 KB is told as damaged, with its name.
    const std::string shipped = test::ReadFile(test::SourceDir() + "/data/Format.xml");
    // Guards that the 50000-byte cut really shortens the shipped file.
    ASSERT_GT(shipped.size(), 50000u);
    std::string error;
    EXPECT_FALSE(Load(shipped.substr(0, 50000), &error));
    EXPECT_NE(error.find("the profile catalog " + dir_.file("Format.xml") + " is damaged (it ends part way"),
              std::string::npos)
        << error;
    EXPECT_EQ(catalog_.Count(), 2u);
}

// A file without Profile elements loads as an empty catalog. Ids run from 0 to Count() - 1, so 2
// is out of range for two profiles.
TEST_F(CatalogTest, LookUpAndLoadFailures) {
    ASSERT_TRUE(Load("<Formats><Other/></Formats>"));  // no Profile: empty but loaded
    EXPECT_EQ(catalog_.Count(), 0u);

    ASSERT_TRUE(Load(std::string("<F>") + kFullProfile + kFullProfile + "</F>"));
    Profile untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    Profile record = untouched;
    EXPECT_FALSE(catalog_.FindProfile(2, record));  // id equal to the count
    // A failed lookup leaves the caller's record byte for byte as it was.
    EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0);
    EXPECT_TRUE(catalog_.FindProfile(1, record));
    EXPECT_EQ(record.id, 1u);

    // A missing file fails and keeps what was loaded.
    EXPECT_FALSE(catalog_.LoadCatalog(dir_.file("missing.xml")));
    EXPECT_EQ(catalog_.Count(), 2u);
}

// FindProfile is called from inside ForEach, under the same lock as the test name says. Mapping
// each id to 2 - id turns the walk order 0, 1, 2 into finds of 2, 1, 0.
TEST_F(CatalogTest, WalksMayLookUpUnderTheSameLock) {
    ASSERT_TRUE(Load(std::string("<F>") + kFullProfile + kFullProfile + kFullProfile + "</F>"));
    std::vector<uint32_t> found;
    catalog_.ForEach([&](const Profile& p) {
        Profile copy;
        if (catalog_.FindProfile(2 - p.id, copy)) found.push_back(copy.id);
    });
    EXPECT_EQ(found, (std::vector<uint32_t>{2, 1, 0}));
}

// A list holds comma-separated value$label entries, and an entry without "$" is its own label.
// Lookups split at the first "$", trim nothing, are case-sensitive, and give an empty string for
// an unknown value.
TEST(ChoiceList, LabelAndValueLookUps) {
    struct Case {
        std::u16string list;
        std::u16string value;
        std::u16string label;  // expected label for value
    } labelCases[] = {
        {u"64000$Low,98304$High", u"98304", u"High"},
        {u"64000$Low,98304$High", u"44100", u""},
        {u"320*240,640*480", u"640*480", u"640*480"},
        {u"a$b$c", u"a", u"b$c"},          // split at the first "$"
        {u"1$ One", u"1", u" One"},        // nothing is trimmed
        {u"x$Lo", u"X", u""},              // case-sensitive
        {u"", u"", u""},
    };
    for (const Case& c : labelCases)
        EXPECT_EQ(LabelForValue(c.list, c.value), c.label) << ToUtf8(c.list) << " / " << ToUtf8(c.value);

    // ValueForLabel searches labels only, so passing a value as the label gives an empty string.
    // Among duplicate values, the entry whose label matches wins, so "Again" gives 2.
    EXPECT_EQ(ValueForLabel(u"64000$Low,98304$High", u"Low"), u"64000");
    EXPECT_EQ(ValueForLabel(u"64000$Low,98304$High", u"64000"), u"");
    EXPECT_EQ(ValueForLabel(u"320*240,640*480", u"320*240"), u"320*240");
    EXPECT_EQ(ValueForLabel(u"1$Mono,2$Stereo,2$Again", u"Again"), u"2");
}

// Checks that both default encoder names appear in the output of ffmpeg -encoders, with a blank on
// each side. This means a name found only inside a longer encoder name does not count.
TEST(DefaultProfile, UsesEncodersThisFFmpegHas) {
    const Profile p = DefaultProfile();
    EXPECT_EQ(p.id, 1u);
    EXPECT_EQ(p.settings.frameRate, 25000);  // frames per second x 1000
    EXPECT_EQ(p.settings.sampleBits, 16);
    test::RunResult encoders = test::Run({"ffmpeg", "-hide_banner", "-encoders"});
    ASSERT_EQ(encoders.exitCode, 0) << encoders.err;
    for (std::string_view name : {FieldText(p.settings.videoCodecName), FieldText(p.settings.audioCodecName)})
        EXPECT_NE(encoders.out.find(" " + std::string(name) + " "), std::string::npos) << name;
}

}  // namespace
}  // namespace reel
