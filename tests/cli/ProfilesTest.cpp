// The shipped catalog: every profile converts the same short clip through
// reelconv-cli into a file that has what the profile promises, and the
// listing names each profile as the picker's items do.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "CliHarness.h"
#include "platform/Text.h"
#include "profiles/FormatCategories.h"
#include "profiles/Profile.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace reel::test {
namespace {

// The number of profiles the shipped catalog holds; both the load check and the listing test
// compare against it, so adding or removing a shipped profile means changing this value.
constexpr size_t kProfiles = 113;

// Loads Format.xml from the build folder into the process-wide catalog. An ASSERT inside a void
// helper returns only from the helper, so the calling test carries on after a failed load.
void LoadCatalog() {
    ASSERT_TRUE(ProfileCatalog::Instance().LoadCatalog(BuildDir() + "/Format.xml"));
    ASSERT_EQ(ProfileCatalog::Instance().Count(), kProfiles);
}

// ffprobe's name for the codec an encoder makes ("libx264" -> "h264").
std::string CodecOf(const char* encoder) {
    // Looks the encoder up by name in the linked libavcodec and maps its codec id to the codec
    // descriptor, whose short name is what ffprobe prints as codec_name.
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
    const AVCodecDescriptor* d = codec ? avcodec_descriptor_get(codec->id) : nullptr;
    // An unknown encoder yields a sentence instead of a name, so the comparison fails and shows
    // which encoder was missing rather than dereferencing null.
    return d ? d->name : std::string("unknown encoder ") + encoder;
}

// ffprobe's format name holds this for a file with the extension.
std::string FormatFor(const std::string& ext) {
    // Keyed by the extension with its dot, and several extensions share a family, e.g. .wmv and
    // .wma both probe as asf and .mp2 as mp3. The caller searches for a substring, so "mp4" also
    // matches ffprobe's combined name "mov,mp4,m4a,3gp,3g2,mj2".
    static const std::map<std::string, std::string> formats = {
        {".mp4", "mp4"},   {".m4a", "m4a"},   {".mov", "mov"},   {".3gp", "3gp"},
        {".avi", "avi"},   {".asf", "asf"},   {".wmv", "asf"},   {".wma", "asf"},
        {".mpg", "mpeg"},  {".vob", "mpeg"},  {".ts", "mpegts"}, {".dv", "dv"},
        {".flv", "flv"},   {".swf", "swf"},   {".mkv", "matroska"},
        {".mp3", "mp3"},   {".mp2", "mp3"},   {".aac", "aac"},   {".ac3", "ac3"},
        {".aiff", "aiff"}, {".ogg", "ogg"},   {".wav", "wav"},   {".flac", "flac"},
        {".webm", "webm"}, {".opus", "ogg"},
    };
    auto it = formats.find(ext);
    // An unlisted extension returns a sentence that no format name contains, so the check fails
    // and names the extension.
    return it == formats.end() ? "no format known for " + ext : it->second;
}

// Each catalog profile converts the same two-second clip; the checks cover container, codecs,
// picture size, frame rate, audio layout and both stream lengths.
TEST(Profiles, EveryProfileConvertsAClipIntoWhatItPromises) {
    LoadCatalog();
    const std::string input = Clip();
    constexpr double kLength = 2.0;
    std::vector<Profile> profiles;
    // The profiles are copied out first so the ASSERTs below run in the test body, where a failure
    // ends the test, rather than inside the callback, where it would only leave the lambda.
    ProfileCatalog::Instance().ForEach([&](const Profile& p) { profiles.push_back(p); });
    for (const Profile& p : profiles) {
        const OutputSettings& s = p.settings;
        const std::string ext = ToUtf8(FieldText(p.FormatExt));
        SCOPED_TRACE("profile " + std::to_string(p.id) + " " + ToUtf8(FieldText(p.ProfileName)));
        TempDir dir;
        const RunResult r = Cli({"-q", "-p", std::to_string(p.id), "-o", dir.path(), input});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string output = dir.file("cli_clip_trans" + ext);
        // -count_frames makes ffprobe decode the streams, so counts come from the data rather than
        // from headers.
        const ProbeMap probe = Probe(output, {"-count_frames"});
        EXPECT_NE(FormatName(probe).find(FormatFor(ext)), std::string::npos) << FormatName(probe);

        const int v = FindStream(probe, "video");
        double frame = 0;
        if (s.videoOn) {
            ASSERT_GE(v, 0);
            EXPECT_EQ(StreamField(probe, v, "codec_name"), CodecOf(s.videoCodecName));
            // 0 stands for the clip's own 320x240 at 25 frames per second.
            const int rate = s.frameRate ? s.frameRate : 25000;
            EXPECT_EQ(StreamField(probe, v, "width"), std::to_string(s.outWidth ? s.outWidth : 320));
            EXPECT_EQ(StreamField(probe, v, "height"), std::to_string(s.outHeight ? s.outHeight : 240));
            EXPECT_NEAR(Rate(probe, v, "r_frame_rate"), rate / 1000.0, 0.01);
            // x265 video in MP4 is required to carry the hvc1 tag.
            if (std::string_view(s.videoCodecName) == "libx265" && ext == ".mp4") {
                EXPECT_EQ(StreamField(probe, v, "codec_tag_string"), "hvc1");
            }
            // One frame's length in milliseconds, e.g. 1000 / 25000 = 0.04, which is used as the
            // tolerance on the video length; it stays 0 for profiles without video.
            frame = 1000.0 / rate;
            EXPECT_NEAR(VideoSeconds(probe), kLength, frame + 1e-3);
        } else {
            EXPECT_EQ(v, -1);
        }
        const int a = FindStream(probe, "audio");
        // Sound is required for every profile, with or without video.
        ASSERT_GE(a, 0);
        EXPECT_EQ(StreamField(probe, a, "codec_name"), CodecOf(s.audioCodecName));
        EXPECT_EQ(StreamField(probe, a, "sample_rate"), std::to_string(s.sampleRate));
        EXPECT_EQ(StreamField(probe, a, "channels"), std::to_string(s.channels));
        // One picture, one sound frame and an encoder delay the container may
        // not record: 2048 samples at most each.
        EXPECT_NEAR(AudioSeconds(output, s.sampleRate), kLength, frame + 2 * 2048.0 / s.sampleRate + 1e-3);
    }
}

// --list-profiles prints one line per profile as "id<TAB>extension<TAB>name" with ids counting up
// from 0, and each name must equal the title of the picker item that points at it.
TEST(Profiles, ListingNamesEveryProfileAsThePickerItemsDo) {
    const RunResult r = Cli({"--list-profiles"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::map<int, std::string> names;
    std::istringstream lines(r.out);
    std::string line;
    int expectedId = 0;
    while (std::getline(lines, line)) {
        const size_t tab1 = line.find('\t');
        const size_t tab2 = line.find('\t', tab1 + 1);
        // A line without two tabs stops the test here, before the substrings below are taken.
        ASSERT_NE(tab2, std::string::npos) << line;
        const int id = std::stoi(line.substr(0, tab1));
        const std::string ext = line.substr(tab1 + 1, tab2 - tab1 - 1);
        const std::string name = line.substr(tab2 + 1);
        // Ids must come in order with no gap, so the last one read is kProfiles - 1.
        EXPECT_EQ(id, expectedId++);
        EXPECT_NE(name.find("(*" + ext + ")"), std::string::npos) << line;
        names[id] = name;
    }
    EXPECT_EQ(names.size(), kProfiles);

    std::set<int> reached;
    for (const FormatItem& item : FormatItems()) {
        const std::u16string_view text = item.text;
        // The title is the text before a "/n" marker, which is a literal slash and n, not a
        // newline; without one, find returns npos and substr keeps the whole text.
        const std::string title = ToUtf8(text.substr(0, text.find(u"/n")));
        SCOPED_TRACE(title);
        // Every item must point at a listed profile; this also keeps names[] below from inserting
        // an empty entry.
        ASSERT_TRUE(names.count(item.profileId));
        EXPECT_EQ(names[item.profileId], title);
        reached.insert(item.profileId);
    }
    // The set counts each id once; since every id was asserted to be listed, its size reaches
    // kProfiles only when each profile has an item.
    EXPECT_EQ(reached.size(), kProfiles) << "a profile that no item stands for";
}

// A catalog cut part way beside the program stops it, naming the file; a
// user's profiles file with a profile cut short is told, naming the profile,
// and the whole ones are listed.
TEST(Profiles, DamagedProfileFilesAreToldByName) {
    const std::string shipped = ReadFile(BuildDir() + "/Format.xml");
    // The cut at 50000 bytes must land inside the shipped catalog.
    ASSERT_GT(shipped.size(), 50000u);
    TempDir dir;
    const std::string program = dir.file("reelconv-cli");
    // A copy of the program sits in its own folder beside a cut Format.xml, and the expected
    // message names that copy's catalog.
    std::filesystem::copy_file(CliPath(), program);
    ASSERT_TRUE(WriteFile(dir.file("Format.xml"), shipped.substr(0, 50000)));
    RunResult r = reel::test::Run({program, "--list-profiles"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("the profile catalog " + dir.file("Format.xml") + " is damaged (it ends part way"),
              std::string::npos)
        << r.err;
    // The cut is expected inside the 51st profile, which depends on the shipped layout; growing
    // profiles before it can move the cut.
    EXPECT_NE(r.err.find("(number 51 in the file): it is cut short"), std::string::npos) << r.err;

    // One whole profile of the catalog, named anew, then the same cut short.
    const size_t begin = shipped.find("<Profile>");
    // Adding 10, the length of "</Profile>", keeps the closing tag.
    std::string profile = shipped.substr(begin, shipped.find("</Profile>", begin) + 10 - begin);
    const std::string name = "ASF-Advanced Streaming Format(*.asf)";
    ASSERT_NE(profile.find(name), std::string::npos);
    profile.replace(profile.find(name), name.size(), "Whole(*.asf)");
    std::string cut = profile;
    cut.replace(cut.find("Whole"), 5, "Cut");
    // The copy is cut just before its <SampleRate element, leaving that profile unclosed; the file
    // also lacks a closing </Formats>.
    cut.resize(cut.find("<SampleRate "));
    TempDir config;
    std::filesystem::create_directories(config.file("reelconv"));
    ASSERT_TRUE(WriteFile(config.file("reelconv/profiles.xml"), "<Formats>\n" + profile + "\n" + cut));
    const std::string previous = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    // The CLI is expected to read reelconv/profiles.xml under XDG_CONFIG_HOME, so the variable
    // points at the temporary folder for this one run.
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    r = Cli({"--list-profiles"});
    setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // User profiles carry a fourth "user" column after the name.
    EXPECT_NE(r.out.find("\t.asf\tWhole(*.asf)\tuser\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Cut(*.asf)"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Your profiles in " + config.file("reelconv/profiles.xml") +
                         " are damaged: it ends part way; profile \"Cut(*.asf)\" (number 2 in the file): it is "
                         "cut short"),
              std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace reel::test
