#include "profiles/Profile.h"

#include "platform/Text.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace reel {
namespace {

using test::TempDir;
using test::WriteFile;

std::string Name(const Profile& p) { return ToUtf8(FieldText(p.ProfileName)); }

// Loads `xml` as a Format.xml into a fresh catalog.
class CatalogTest : public testing::Test {
protected:
    bool Load(const std::string& xml) {
        const std::string path = dir_.file("Format.xml");
        EXPECT_TRUE(WriteFile(path, xml));
        return catalog_.LoadCatalog(path);
    }
    Profile Get(uint32_t id) {
        Profile p;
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

TEST_F(CatalogTest, IdsFollowTheOrderOfProfileElements) {
    ASSERT_TRUE(Load(R"xml(<?xml version="1.0"?>
<AnyRoot>
  <Profile><ProfileName value="first"/></Profile>
  <Comment value="not a profile"/>
  <profile><ProfileName value="wrong case: skipped"/></profile>
  <Profile><ProfileName value="second"/></Profile>
  <Group><Profile><ProfileName value="nested: skipped"/></Profile></Group>
  <Profile><ProfileName value="third"/></Profile>
</AnyRoot>)xml"));
    ASSERT_EQ(catalog_.Count(), 3u);
    std::vector<std::pair<uint32_t, std::string>> seen;
    catalog_.ForEach([&](const Profile& p) { seen.emplace_back(p.id, Name(p)); });
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, std::string>>{
                        {0, "first"}, {1, "second"}, {2, "third"}}));
}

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

TEST_F(CatalogTest, MissingOrMisplacedFieldsSwitchTheirPartOff) {
    ASSERT_TRUE(Load(R"xml(<Formats>
  <Profile>
    <ProfileName value="width first"/>
    <Width value="640"/>
    <VideoCodecName value="mpeg4"/>
    <Height value="480"/>
  </Profile>
  <Profile>
    <ProfileName value="audio only"/>
    <FormatExt value=".mp3"/>
    <AudioCodecName value="libmp3lame"/>
    <SampleRate value="44100"/>
    <AudioBitRate value="128000"/>
    <Channel value="2"/>
    <SampleRates value="44100"/>
    <Channels value="2"/>
    <AudioCodecs value="libmp3lame"/>
    <AudioBitRates value="128000"/>
  </Profile>
  <Profile/>
  <Profile>
    <Width value="wide"/>
    <Height value=" 288px"/>
  </Profile>
</Formats>)xml"));
    ASSERT_EQ(catalog_.Count(), 4u);

    const Profile widthFirst = Get(0);  // Width lies before the child read last
    EXPECT_EQ(widthFirst.settings.videoOn, 0);
    EXPECT_EQ(widthFirst.settings.outWidth, 0);
    EXPECT_EQ(FieldText(widthFirst.settings.videoCodecName), "mpeg4");
    EXPECT_EQ(widthFirst.settings.outHeight, 480);

    const Profile audioOnly = Get(1);
    EXPECT_EQ(audioOnly.settings.videoOn, 0);
    EXPECT_EQ(audioOnly.settings.audioOn, 1);
    EXPECT_EQ(audioOnly.settings.audioBitRate, 128000);

    const Profile empty = Get(2);
    EXPECT_EQ(Name(empty), "");
    EXPECT_EQ(FieldText(empty.FormatExt), u"");
    EXPECT_EQ(empty.settings.videoOn, 0);
    EXPECT_EQ(empty.settings.audioOn, 0);

    const Profile numbers = Get(3);  // not a number reads as 0; leading digits count
    EXPECT_EQ(numbers.settings.outWidth, 0);
    EXPECT_EQ(numbers.settings.outHeight, 288);
}

TEST_F(CatalogTest, OverlongTextsAreCutAtTheirFieldCapacity) {
    const std::string longName(200, 'n');
    ASSERT_TRUE(Load("<F><Profile>"
                     "<ProfileName value=\"" + longName + "\"/>"
                     "<FormatExt value=\".mpeg-ts-long\"/>"
                     "<VideoCodecName value=\"a-very-long-encoder-name\"/>"
                     "</Profile></F>"));
    const Profile p = Get(0);
    EXPECT_EQ(Name(p), longName.substr(0, 159));
    EXPECT_EQ(FieldText(p.FormatExt), u".mpeg-t");
    EXPECT_EQ(FieldText(p.settings.videoCodecName), "a-very-long-enc");
}

TEST_F(CatalogTest, LookUpAndLoadFailures) {
    ASSERT_TRUE(Load("<Formats><Other/></Formats>"));  // no Profile: empty but loaded
    EXPECT_EQ(catalog_.Count(), 0u);

    ASSERT_TRUE(Load(std::string("<F>") + kFullProfile + kFullProfile + "</F>"));
    Profile untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    Profile record = untouched;
    EXPECT_FALSE(catalog_.FindProfile(2, record));  // id equal to the count
    EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0);
    EXPECT_TRUE(catalog_.FindProfile(1, record));
    EXPECT_EQ(record.id, 1u);

    // A missing file fails and keeps what was loaded.
    EXPECT_FALSE(catalog_.LoadCatalog(dir_.file("missing.xml")));
    EXPECT_EQ(catalog_.Count(), 2u);
}

TEST_F(CatalogTest, WalksMayLookUpUnderTheSameLock) {
    ASSERT_TRUE(Load(std::string("<F>") + kFullProfile + kFullProfile + kFullProfile + "</F>"));
    std::vector<uint32_t> found;
    catalog_.ForEach([&](const Profile& p) {
        Profile copy;
        if (catalog_.FindProfile(2 - p.id, copy)) found.push_back(copy.id);
    });
    EXPECT_EQ(found, (std::vector<uint32_t>{2, 1, 0}));
}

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

    EXPECT_EQ(ValueForLabel(u"64000$Low,98304$High", u"Low"), u"64000");
    EXPECT_EQ(ValueForLabel(u"64000$Low,98304$High", u"64000"), u"");
    EXPECT_EQ(ValueForLabel(u"320*240,640*480", u"320*240"), u"320*240");
    EXPECT_EQ(ValueForLabel(u"1$Mono,2$Stereo,2$Again", u"Again"), u"2");
}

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
