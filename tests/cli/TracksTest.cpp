// Audio track choice and subtitles from the command line, on a file with two
// audio tracks (440 Hz "eng", 1000 Hz "fra") and two SRT tracks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <unistd.h>
#include <filesystem>

#include "CliHarness.h"
#include "PictureSubtitleFixture.h"

namespace reel::test {
namespace {

namespace fs = std::filesystem;

std::string TracksClip() { return TracksFixture(); }

std::string Output(const TempDir& dir, const std::string& ext) { return dir.file("tracks_trans" + ext); }

// The tone of the first audio track, by zero crossings of its mono samples
// (the sine source plays at an eighth of full scale).
double ToneHz(const std::string& path) {
    const RunResult r = test::Run({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1", "-ar", "48000",
                             "-f", "s16le", "-"});
    const size_t n = r.out.size() / 2;
    if (r.exitCode != 0 || n < 48000) return -1;
    const auto* s = reinterpret_cast<const int16_t*>(r.out.data());
    // A crossing counts once the wave has gone well past zero, so coding
    // noise around zero and the silent edges add none.
    int crossings = 0;
    int side = 0;
    for (size_t i = 0; i < n; ++i) {
        const int now = s[i] > 1000 ? 1 : s[i] < -1000 ? -1 : side;
        crossings += side != 0 && now != side;
        side = now;
    }
    return crossings / 2.0 / (double(n) / 48000.0);
}

// Pixels of the picture at `seconds` that differ clearly between a plain
// and a burnt conversion of the same file.
int TextPixels(const std::string& plain, const std::string& burnt, double seconds) {
    const auto a = DecodeFrame(plain, seconds, "gray");
    const auto b = DecodeFrame(burnt, seconds, "gray");
    EXPECT_EQ(a.size(), b.size());
    int n = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += std::abs(int(a[i]) - int(b[i])) > 60;
    return n;
}

TEST(Tracks, ProbeListsEveryTrack) {
    const RunResult r = Cli({"--probe", TracksClip()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("audioTrack=0 language=eng codec=aac channels=1 default=1 title=\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("audioTrack=1 language=fra codec=aac channels=1 default=0 title=Commentary\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("subtitleTrack=1 language=fra codec=subrip kind=text"), std::string::npos) << r.out;
}

TEST(Tracks, TheChosenAudioTrackIsConvertedWithItsLanguage) {
    const struct {
        std::vector<std::string> options;
        double hz;
        const char* language;
    } rows[] = {{{}, 440, "eng"}, {{"--audio-track", "1"}, 1000, "fra"}, {{"--audio-track", "0"}, 440, "eng"}};
    for (const auto& row : rows) {
        TempDir dir;
        std::vector<std::string> args = {"-q", "-p", "MKV-Audio-Video Format(*.mkv)", "-o", dir.path()};
        args.insert(args.end(), row.options.begin(), row.options.end());
        args.push_back(TracksClip());
        const RunResult r = Cli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string out = Output(dir, ".mkv");
        EXPECT_NEAR(ToneHz(out), row.hz, row.hz * 0.03) << row.language;
        const ProbeMap p = Probe(out);
        EXPECT_EQ(StreamField(p, FindStream(p, "audio"), "tags.language"), row.language);
        EXPECT_EQ(FindStream(p, "subtitle"), -1) << "subtitles are dropped unless kept";
    }
}

TEST(Tracks, KeptSubtitlesKeepTheirLanguagesInMkvAndMp4) {
    const struct {
        const char* profile;
        const char* ext;
        const char* codec;
    } rows[] = {{"MKV-Audio-Video Format(*.mkv)", ".mkv", "subrip"},
                {"H.264/MPEG-4 AVC Video(*.mp4)", ".mp4", "mov_text"}};
    for (const auto& row : rows) {
        TempDir dir;
        const RunResult r = Cli({"-q", "-p", row.profile, "--subtitles", "keep", "-o", dir.path(), TracksClip()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string out = Output(dir, row.ext);
        const ProbeMap p = Probe(out);
        const int first = FindStream(p, "subtitle");
        ASSERT_GE(first, 0) << row.ext;
        EXPECT_EQ(StreamCount(p), first + 2);
        EXPECT_EQ(StreamField(p, first, "codec_name"), row.codec);
        EXPECT_EQ(StreamField(p, first, "tags.language"), "eng");
        EXPECT_EQ(StreamField(p, first + 1, "tags.language"), "fra");
        EXPECT_EQ(test::Run({"ffmpeg", "-v", "error", "-i", out, "-f", "null", "-"}).err, "");
        // The events keep their text and times (within a frame of the picture).
        const RunResult srt = test::Run({"ffmpeg", "-v", "error", "-i", out, "-map", "0:s:0", "-f", "srt", "-"});
        EXPECT_NE(srt.out.find("HELLO WORLD"), std::string::npos) << srt.out;
        EXPECT_NE(srt.out.find("AGAIN"), std::string::npos) << srt.out;
        EXPECT_NE(srt.out.find("00:00:00,5"), std::string::npos) << srt.out;
    }
}

TEST(Tracks, ABurntTrackShowsInThePictureOnlyWhileItIsOn) {
    TempDir dir;
    const std::string clip = TracksClip();
    // Both cut to the upper 200 rows: the text is drawn inside the kept area.
    const RunResult plain = Cli({"-q", "-p", "H.264/MPEG-4 AVC Video(*.mp4)", "--crop", "0,0,320,200",
                                 "-o", dir.path(), clip});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    fs::rename(Output(dir, ".mp4"), dir.file("plain.mp4"));
    const RunResult burnt = Cli({"-q", "-p", "H.264/MPEG-4 AVC Video(*.mp4)", "--crop", "0,0,320,200",
                                 "--subtitles", "burn:0", "-o", dir.path(), clip});
    ASSERT_EQ(burnt.exitCode, 0) << burnt.err;
    // Bright text pixels over the picture: many where an event is on, none
    // between events.
    auto changed = [&](double t) { return TextPixels(dir.file("plain.mp4"), Output(dir, ".mp4"), t); };
    EXPECT_GT(changed(1.5), 200);
    EXPECT_LT(changed(2.8), 20);
    EXPECT_EQ(test::Run({"ffmpeg", "-v", "error", "-i", Output(dir, ".mp4"), "-f", "null", "-"}).err, "");
}

// Mean brightness inside the fixture's subtitle box, clear of its black
// edge, in the 320-wide picture at `seconds` whose box starts at row `top`.
double BoxBrightness(const std::string& path, double seconds, int height, int top) {
    const SubtitleBox box = kPictureSubtitleBox;
    const auto y = DecodeFrame(path, seconds, "gray");
    if (y.size() != size_t(320 * height)) return -1.0;
    double sum = 0;
    int n = 0;
    for (int j = top + 4; j < top + box.h - 4; ++j)
        for (int i = box.x + 4; i < box.x + box.w - 4; ++i, ++n) sum += y[size_t(j * 320 + i)];
    return sum / n;
}

// A DVD subtitle box drawn where the track puts it, only while it is on; a
// crop that cuts it off moves it into the kept area.
TEST(Tracks, PictureSubtitlesAreBurntInWhereTheyShow) {
    const std::string clip = PictureSubtitleFixture();
    ASSERT_FALSE(clip.empty());
    const SubtitleBox box = kPictureSubtitleBox;
    const struct {
        const char* crop;
        int height;  // of the output
        int top;     // of the box in the output
    } rows[] = {{"0,0,320,240", 240, box.y}, {"0,0,320,160", 160, 160 - box.h}, {"0,100,320,240", 140, box.y - 100}};
    for (const auto& row : rows) {
        TempDir dir;
        const RunResult r = Cli({"-q", "-p", "MKV-Audio-Video Format(*.mkv)", "--size", "source", "--crop", row.crop,
                                 "--subtitles", "burn:0", "-o", dir.path(), clip});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string out = dir.file("picture_subs_trans.mkv");
        auto inside = [&](double t) { return BoxBrightness(out, t, row.height, row.top); };
        EXPECT_GT(inside(1.5), 200) << row.crop;
        EXPECT_LT(inside(0.5), 100) << row.crop;
        EXPECT_LT(inside(3.0), 100) << row.crop;
        // The edge is drawn black just outside the white.
        const auto y = DecodeFrame(out, 1.5, "gray");
        ASSERT_EQ(y.size(), size_t(320 * row.height)) << row.crop;
        EXPECT_LT(y[size_t((row.top + box.h / 2) * 320 + box.x)], 40) << row.crop;
        EXPECT_EQ(test::Run({"ffmpeg", "-v", "error", "-i", out, "-f", "null", "-"}).err, "") << row.crop;
    }
}

// 4 s of pictures and sound whose time stamps jump 100 s ahead at 2 s, with
// an SRT track timed by the file's own clock: "BEFORE" 0.5-1.5 s, "AFTER"
// 102.5-103.5 s (half a second after the jump).
std::string JumpClip() {
    const std::string made = FixtureDir() + "/tracks_jump.mkv";
    if (fs::exists(made)) return made;
    const std::string text = FixtureDir() + "/tracks_jump_" + std::to_string(getpid()) + ".srt";
    WriteFile(text, "1\n00:00:00,500 --> 00:00:01,500\nBEFORE\n\n2\n00:01:42,500 --> 00:01:43,500\nAFTER\n\n");
    const std::string path =
        Fixture("tracks_jump.mkv", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4", "-f", "lavfi",
                                    "-i", "sine=frequency=440:sample_rate=48000:duration=4", "-i", text, "-map", "0",
                                    "-map", "1", "-map", "2", "-filter:v", "setpts=PTS+if(gte(T\\,2)\\,100/TB\\,0)",
                                    "-filter:a", "asetpts=PTS+if(gte(T\\,2)\\,100/TB\\,0)", "-fps_mode",
                                    "passthrough", "-c:v", "mpeg4", "-q:v", "4", "-c:a", "aac", "-c:s", "srt"});
    fs::remove(text);
    return path;
}

// Start times (seconds) of the packets of the first subtitle track.
std::vector<double> SubtitleStarts(const std::string& path) {
    const RunResult r = Run({"ffprobe", "-v", "error", "-select_streams", "s:0", "-show_entries", "packet=pts_time",
                             "-of", "csv=p=0", path});
    std::vector<double> starts;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) starts.push_back(std::atof(line.c_str()));
    return starts;
}

// The reader joins the jump; the subtitles move with the pictures.
TEST(Tracks, SubtitlesFollowTheJoinOfATimeStampJump) {
    const std::string clip = JumpClip();
    ASSERT_FALSE(clip.empty());
    const std::vector<double> source = SubtitleStarts(clip);
    ASSERT_EQ(source.size(), 2u);
    ASSERT_NEAR(source[1] - source[0], 102.0, 0.01) << "the fixture jumps";

    // Kept: both events, the second as far after the first as the pictures
    // they belong to.
    {
        TempDir dir;
        const RunResult r =
            Cli({"-q", "-p", "MKV-Audio-Video Format(*.mkv)", "--subtitles", "keep", "-o", dir.path(), clip});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The joined gap is no loss: nothing is said to have ended early.
        EXPECT_EQ(r.err, "");
        const std::string out = dir.file("tracks_jump_trans.mkv");
        const std::vector<double> kept = SubtitleStarts(out);
        ASSERT_EQ(kept.size(), 2u) << test::Run({"ffmpeg", "-v", "error", "-i", out, "-map", "0:s:0", "-f", "srt", "-"}).out;
        EXPECT_NEAR(kept[0], source[0], 0.1);
        EXPECT_NEAR(kept[1] - kept[0], 2.0, 0.01);
        EXPECT_EQ(test::Run({"ffmpeg", "-v", "error", "-i", out, "-f", "null", "-"}).err, "");
    }

    // Burnt: each event's text is in the pictures of its own second.
    TempDir dir;
    const RunResult plain = Cli({"-q", "-p", "H.264/MPEG-4 AVC Video(*.mp4)", "-o", dir.path(), clip});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    fs::rename(dir.file("tracks_jump_trans.mp4"), dir.file("plain.mp4"));
    const RunResult burnt =
        Cli({"-q", "-p", "H.264/MPEG-4 AVC Video(*.mp4)", "--subtitles", "burn:0", "-o", dir.path(), clip});
    ASSERT_EQ(burnt.exitCode, 0) << burnt.err;
    auto changed = [&](double t) { return TextPixels(dir.file("plain.mp4"), dir.file("tracks_jump_trans.mp4"), t); };
    EXPECT_GT(changed(1.0), 100) << "before the jump";
    EXPECT_LT(changed(1.8), 20);
    EXPECT_GT(changed(3.0), 100) << "after the jump";
    EXPECT_LT(changed(3.7), 20);

    // A picture track the same: its box, half a second after the jump on the
    // file's clock, shows half a second after the joined pictures of 2 s.
    const std::string pictures = PictureSubtitleJumpFixture();
    ASSERT_FALSE(pictures.empty());
    const RunResult boxed = Cli({"-q", "-p", "MKV-Audio-Video Format(*.mkv)", "--size", "source", "--subtitles",
                                 "burn:0", "-o", dir.path(), pictures});
    ASSERT_EQ(boxed.exitCode, 0) << boxed.err;
    const std::string out = dir.file("picture_subs_jump_trans.mkv");
    const int top = kPictureSubtitleBox.y;
    EXPECT_LT(BoxBrightness(out, 1.5, 240, top), 100);
    EXPECT_GT(BoxBrightness(out, 3.0, 240, top), 200) << "after the jump";
    EXPECT_LT(BoxBrightness(out, 3.8, 240, top), 100);
}

// The DVD fixture with its track made DVB subtitles, which MP4 cannot carry.
std::string DvbClip() {
    return Fixture("picture_subs_dvb.mkv",
                   {"-i", PictureSubtitleFixture(), "-map", "0", "-c:v", "copy", "-c:a", "copy", "-c:s", "dvbsub"});
}

// The DVD fixture with a subtitle codec no decoder or muxer knows: the
// track's codec name is changed in place.
std::string UnknownSubtitleClip() {
    const std::string made = FixtureDir() + "/picture_subs_unknown.mkv";
    if (fs::exists(made)) return made;
    std::string bytes = ReadFile(PictureSubtitleFixture());
    const size_t at = bytes.find("S_VOBSUB");
    if (at == std::string::npos) return {};
    bytes.replace(at, 8, "S_VOBSUX");
    const std::string tmp = FixtureDir() + "/.tmp-" + std::to_string(getpid()) + "-picture_subs_unknown.mkv";
    if (!WriteFile(tmp, bytes)) return {};
    fs::rename(tmp, made);
    return made;
}

// Mean brightness in the box of the fixture's subtitle, with the output's
// first subtitle track laid over its picture at `seconds` by the ffmpeg tool.
double KeptBoxBrightness(const std::string& path, double seconds) {
    const RunResult r = test::Run({"ffmpeg", "-v", "error", "-i", path, "-filter_complex", "[0:v][0:s:0]overlay",
                                   "-ss", std::to_string(seconds), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                   "gray", "-"});
    const SubtitleBox box = kPictureSubtitleBox;
    if (r.out.size() != size_t(320 * 240)) return -1.0;
    double sum = 0;
    int n = 0;
    for (int j = box.y + 4; j < box.y + box.h - 4; ++j)
        for (int i = box.x + 4; i < box.x + box.w - 4; ++i, ++n) sum += static_cast<unsigned char>(r.out[size_t(j * 320 + i)]);
    return sum / n;
}

// Kept picture subtitles are copied as they are, at their times on the
// output, into the containers whose muxer takes them.
TEST(Tracks, PictureSubtitlesAreKeptAsTracks) {
    const std::string clip = PictureSubtitleFixture();
    ASSERT_FALSE(clip.empty());
    const struct {
        const char* profile;
        const char* ext;
        std::vector<std::string> options;
        double start;  // of the box on the output
    } rows[] = {{"MKV-Audio-Video Format(*.mkv)", ".mkv", {}, kPictureSubtitleStart},
                {"MKV-Audio-Video Format(*.mkv)", ".mkv", {"--start", "0.5"}, kPictureSubtitleStart - 0.5},
                {"H.264/MPEG-4 AVC Video(*.mp4)", ".mp4", {}, kPictureSubtitleStart}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.ext) + (row.options.empty() ? "" : " trimmed"));
        TempDir dir;
        std::vector<std::string> args = {"-q", "-p", row.profile, "--size", "source", "--subtitles", "keep"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        args.insert(args.end(), {"-o", dir.path(), clip});
        const RunResult r = Cli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string out = dir.file(std::string("picture_subs_trans") + row.ext);
        const ProbeMap p = Probe(out);
        const int subs = FindStream(p, "subtitle");
        ASSERT_GE(subs, 0);
        EXPECT_EQ(StreamField(p, subs, "codec_name"), "dvd_subtitle");
        EXPECT_EQ(StreamField(p, subs, "tags.language"), "eng");
        const std::vector<double> starts = SubtitleStarts(out);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_NEAR(starts[0], row.start, 0.05);
        // The box shows over the picture while it is on, and only then.
        EXPECT_GT(KeptBoxBrightness(out, row.start + 0.5), 200);
        EXPECT_LT(KeptBoxBrightness(out, row.start + kPictureSubtitleLength + 0.3), 100);
        EXPECT_EQ(test::Run({"ffmpeg", "-v", "error", "-i", out, "-f", "null", "-"}).err, "");
    }
}

// Subtitles asked for are never dropped in silence: a track the output
// cannot carry refuses the job, one that cannot be drawn fails it.
TEST(Tracks, SubtitlesThatCannotBeKeptOrBurntFailTheJobWithTheReason) {
    const std::string dvb = DvbClip();
    const std::string unknown = UnknownSubtitleClip();
    ASSERT_FALSE(dvb.empty());
    ASSERT_FALSE(unknown.empty());
    const struct {
        const char* profile;
        const char* subtitles;
        std::string input;
        const char* says;
    } rows[] = {
        {"H.264/MPEG-4 AVC Video(*.mp4)", "keep", dvb,
         "subtitle track 0 (dvb_subtitle, pictures) cannot be kept in MP4 files (MKV can keep it)"},
        {"MKV-Audio-Video Format(*.mkv)", "keep", unknown, "subtitle track 0 (unknown, pictures) cannot be kept"},
        {"MKV-Audio-Video Format(*.mkv)", "burn:0", unknown,
         "subtitle track 0 cannot be burnt in: cannot decode the subtitle track"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.says);
        TempDir dir;
        const RunResult r =
            Cli({"-q", "-p", row.profile, "--subtitles", row.subtitles, "-o", dir.path(), row.input});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        EXPECT_TRUE(IsOneLineNaming(r.err, row.input)) << r.err;
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
    // DVB subtitles go into MKV.
    TempDir dir;
    const RunResult r = Cli({"-q", "-p", "MKV-Audio-Video Format(*.mkv)", "--subtitles", "keep", "-o", dir.path(), dvb});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const ProbeMap p = Probe(dir.file("picture_subs_dvb_trans.mkv"));
    EXPECT_EQ(StreamField(p, FindStream(p, "subtitle"), "codec_name"), "dvb_subtitle");
}

TEST(Tracks, ChoicesTheFileOrOutputCannotTakeAreRefused) {
    const struct {
        std::vector<std::string> options;
        const char* says;
    } rows[] = {
        {{"--audio-track", "2"}, "--audio-track 2: it has 2 audio track(s)"},
        {{"--subtitles", "burn:2"}, "--subtitles burn:2: it has 2 subtitle track(s)"},
        {{"-p", "0", "--subtitles", "keep"}, "cannot carry subtitle tracks"},
    };
    for (const auto& row : rows) {
        TempDir dir;
        std::vector<std::string> args = {"-q", "-o", dir.path()};
        args.insert(args.end(), row.options.begin(), row.options.end());
        args.push_back(TracksClip());
        const RunResult r = Cli(args);
        EXPECT_EQ(r.exitCode, 1) << row.says;
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_empty(dir.path())) << row.says;
    }
    EXPECT_EQ(Cli({"--subtitles", "some"}).exitCode, 2);
}

}  // namespace
}  // namespace reel::test
