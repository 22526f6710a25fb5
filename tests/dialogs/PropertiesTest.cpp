// The media properties dialog on probe results of real fixtures, checked
// against ffprobe's own reading of the files.
#include "app/MainWindowHooks.h"
#include "jobs/Job.h"
#include "controls/Skin.h"
#include "controls/SkinButton.h"
#include "controls/SkinLabel.h"
#include "dialogs/MediaPropertiesDialog.h"
#include "platform/Text.h"
#include "tests/app/AppTestSupport.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <cstdio>
#include <cstdlib>

namespace reel {
namespace {

using D = MediaPropertiesDialog;

std::string Format(const char* format, double value) {
    char buffer[64];
    // snprintf truncates any output past the 64-byte buffer; the strings formatted here are far
    // shorter.
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// ffprobe's "25/1" as a number.
double Ratio(const std::string& text) {
    // A text without a slash is read as a plain number; a zero denominator gives 0 instead of a
    // division, e.g. "0/0" gives 0 and "30000/1001" about 29.97.
    const size_t slash = text.find('/');
    if (slash == std::string::npos)
        return std::atof(text.c_str());
    const double den = std::atof(text.c_str() + slash + 1);
    return den == 0 ? 0 : std::atof(text.substr(0, slash).c_str()) / den;
}

// A failed build is recorded as a test failure, but the value-initialised job is still returned,
// so the caller's checks then fail on its values.
Job Probed(const std::string& path) {
    Job job{};
    EXPECT_TRUE(MakeJob(path, DefaultProfile(), job)) << path;
    return job;
}

// The two-audio, two-subtitle fixture as a job into MKV, with its tracks.
struct TracksJob {
    Job job;
    TrackList tracks;
};
// The track list and the job come from the same fixture; the MKV output name is what lets the
// dialog offer to keep subtitle tracks.
TracksJob ProbedTracks() {
    TracksJob t;
    const std::string clip = test::TracksFixture();
    EXPECT_FALSE(clip.empty());
    EXPECT_TRUE(ListTracks(clip.c_str(), t.tracks));
    t.job = Probed(clip);
    t.job.outputName = "tracks.mkv";
    return t;
}

TEST(PropertiesTest, ShowsTheProbedValuesOfAClip) {
    const std::string clip = test::ClipFixture("properties_clip.avi");
    ASSERT_FALSE(clip.empty());
    // The expected texts are built from ffprobe's reading of the same file, so they follow the
    // fixture; the fixed checks further down pin its known values.
    const test::ProbeMap probe = test::Probe(clip);
    const int v = test::FindStream(probe, "video");
    const int a = test::FindStream(probe, "audio");
    ASSERT_GE(v, 0);
    ASSERT_GE(a, 0);

    D d(Probed(clip).info);
    test::Show(d);
    EXPECT_EQ(d.Text(D::kIdResolution).toStdString(),
              test::StreamField(probe, v, "width") + "x" + test::StreamField(probe, v, "height"));
    // The video line uses the whole file's format.bit_rate with two decimals, the audio line the
    // stream's own bit_rate with three: 123456 gives "123.46 kbps" and "123.456 kbps".
    EXPECT_EQ(d.Text(D::kIdVideoBitRate).toStdString(),
              Format("%.2f kbps", std::atof(probe.at("format.bit_rate").c_str()) / 1000.0));
    EXPECT_EQ(d.Text(D::kIdFrameRate).toStdString(),
              Format("%.3f fps", Ratio(test::StreamField(probe, v, "r_frame_rate"))));
    EXPECT_EQ(d.Text(D::kIdAudioBitRate).toStdString(),
              Format("%.3f kbps", std::atof(test::StreamField(probe, a, "bit_rate").c_str()) / 1000.0));
    EXPECT_EQ(d.Text(D::kIdSampleRate).toStdString(), test::StreamField(probe, a, "sample_rate") + " Hz");
    // Confirming two channels through ffprobe ties the "Channels Stereo" wording to a two-channel
    // stream.
    EXPECT_EQ(test::StreamField(probe, a, "channels"), "2");
    EXPECT_EQ(d.Text(D::kIdChannels), "Channels Stereo");
    EXPECT_EQ(d.Text(D::kIdAspectRatio), "4:3");
    EXPECT_EQ(d.Text(D::kIdResolution), "160x120");  // what the fixture was made with
    EXPECT_EQ(d.Text(D::kIdFrameRate), "25.000 fps");

    // The places of the values and buttons.
    EXPECT_EQ(d.Static(D::kIdResolution)->geometry(), QRect(270, 87, 200, 15));
    EXPECT_EQ(d.Static(D::kIdChannels)->geometry(), QRect(270, 313, 200, 15));
    EXPECT_EQ(d.Button(D::kIdOk)->pos(), QPoint(488, 425));
    EXPECT_EQ(d.Button(D::kIdClose)->pos(), QPoint(561, 6));
    // The title label is hidden yet still holds its text.
    EXPECT_FALSE(d.Static(D::kIdTitle)->isVisible());
    EXPECT_EQ(d.Text(D::kIdTitle), "Properties");
}

// Widescreen PAL: 720x576 pictures shown 16:9 by their sample aspect.
TEST(PropertiesTest, ShowsTheDisplayShapeOfNonSquarePixels) {
    // Sample aspect 64/45 on 720x576 gives 720*64 : 576*45 = 46080 : 25920, which is 16:9; ffprobe
    // must report that before the dialog is checked.
    const std::string wide = test::Fixture("properties_pal_wide.mkv",
                                           {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=1", "-vf",
                                            "setsar=64/45", "-c:v", "mpeg4", "-q:v", "5"});
    ASSERT_FALSE(wide.empty());
    const test::ProbeMap probe = test::Probe(wide);
    ASSERT_EQ(test::StreamField(probe, test::FindStream(probe, "video"), "display_aspect_ratio"), "16:9");
    D d(Probed(wide).info);
    EXPECT_EQ(d.Text(D::kIdResolution), "720x576");
    EXPECT_EQ(d.Text(D::kIdAspectRatio), "16:9");
}

TEST(PropertiesTest, AMissingStreamLeavesItsValuesEmpty) {
    const std::string audio = test::AudioOnlyFixture("properties_audio.wav");
    const std::string video = test::VideoOnlyFixture("properties_video.avi");
    ASSERT_FALSE(audio.empty());
    ASSERT_FALSE(video.empty());
    // Each list holds the values of one stream kind; for the missing stream they must all be empty
    // while the present stream's values still show.
    const int videoValues[] = {D::kIdResolution, D::kIdVideoBitRate, D::kIdFrameRate, D::kIdAspectRatio};
    const int audioValues[] = {D::kIdAudioBitRate, D::kIdSampleRate, D::kIdChannels};

    D audioOnly(Probed(audio).info);
    for (int id : videoValues)
        EXPECT_EQ(audioOnly.Text(id), "") << id;
    EXPECT_EQ(audioOnly.Text(D::kIdChannels), "Channel Mono");  // the sine source is mono
    EXPECT_EQ(audioOnly.Text(D::kIdSampleRate), "44100 Hz");

    D videoOnly(Probed(video).info);
    for (int id : audioValues)
        EXPECT_EQ(videoOnly.Text(id), "") << id;
    EXPECT_EQ(videoOnly.Text(D::kIdResolution), "160x120");
}

TEST(PropertiesTest, ChoosesTheAudioTrackAndTheSubtitles) {
    auto [job, tracks] = ProbedTracks();
    ASSERT_EQ(tracks.audio.size(), 2u);
    // The job starts with the first audio track's language.
    EXPECT_EQ(std::string(job.info.audioLanguage), "eng");

    D d(job, tracks);
    test::Show(d);
    ASSERT_EQ(d.AudioTracks()->count(), 2);
    EXPECT_EQ(d.AudioTracks()->itemText(0), "1: eng, aac, 1 ch (default)");
    EXPECT_EQ(d.AudioTracks()->itemText(1), "2: fra, aac, 1 ch, Commentary");
    EXPECT_EQ(d.AudioTracks()->currentIndex(), 0);
    const QStringList offered = {"None", "Keep the subtitle tracks", "Burn in 1: eng, subrip", "Burn in 2: fra, subrip"};
    ASSERT_EQ(d.Subtitles()->count(), offered.size());
    for (int i = 0; i < offered.size(); ++i)
        EXPECT_EQ(d.Subtitles()->itemText(i), offered[i]);
    // Nothing chosen: the job stays as it was.
    EXPECT_FALSE(d.ApplyTo(job));
    // With the initial selections ApplyTo reports no change, and audioTrack keeps the job's 0.
    EXPECT_EQ(job.settings.audioTrack, 0);

    // Box index 1 is the second audio track, stored as 2; subtitle index 3 is the second "Burn in"
    // entry, stored as subtitle track 1, so the two settings count from different bases.
    d.AudioTracks()->setCurrentIndex(1);
    d.Subtitles()->setCurrentIndex(3);
    EXPECT_TRUE(d.ApplyTo(job));
    EXPECT_EQ(job.settings.audioTrack, 2);
    EXPECT_EQ(std::string(job.info.audioLanguage), "fra");
    EXPECT_EQ(job.settings.subtitleMode, SubtitleMode::Burn);
    EXPECT_EQ(job.settings.subtitleTrack, 1);

    // Shown again, the choice is selected; an AVI output cannot keep tracks.
    job.outputName = "tracks.avi";
    // Rebuilt from the changed job, the dialog preselects the stored choices; the AVI output drops
    // the keep entry, so the burn entry is found by its text rather than its index.
    D again(job, tracks);
    EXPECT_EQ(again.AudioTracks()->currentIndex(), 1);
    EXPECT_EQ(again.Subtitles()->currentText(), "Burn in 2: fra, subrip");
    EXPECT_EQ(again.Subtitles()->findText("Keep the subtitle tracks"), -1);

    // With a Blu-ray picture track too, keeping is offered only where the
    // output takes that track as well: MKV, not MP4.
    SubtitleTrackInfo pictures;
    // A picture-based subtitle track is added to the two text tracks.
    pictures.codec = "hdmv_pgs_subtitle";
    pictures.codecId = AV_CODEC_ID_HDMV_PGS_SUBTITLE;
    tracks.subtitles.push_back(pictures);
    // Each output name is paired with whether the keep entry must be offered for it.
    for (const auto& [name, offered] : {std::pair{"tracks.mkv", true}, std::pair{"tracks.mp4", false}}) {
        job.outputName = name;
        D withPictures(job, tracks);
        EXPECT_EQ(withPictures.Subtitles()->findText("Keep the subtitle tracks") >= 0, offered) << name;
    }
}

// Two audio tracks that differ in every value the dialog shows.
std::string TwoSoundsFixture() {
    // Input 0 is the picture and inputs 1 and 2 are tones at 48000 and 44100 Hz; the first audio
    // output is mono at 48k and the second stereo at 128k, so every audio value shown differs
    // between them.
    return test::Fixture("properties_two_sounds.mp4",
                         {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2",
                          "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2",
                          "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=2",
                          "-map", "0", "-map", "1", "-map", "2", "-c:v", "mpeg4", "-c:a", "aac",
                          "-b:a:0", "48k", "-ac:a:0", "1", "-b:a:1", "128k", "-ac:a:1", "2"});
}

TEST(PropertiesTest, AnotherAudioTrackShowsItsOwnValues) {
    const std::string clip = TwoSoundsFixture();
    ASSERT_FALSE(clip.empty());
    const test::ProbeMap probe = test::Probe(clip);
    TrackList tracks;
    ASSERT_TRUE(ListTracks(clip.c_str(), tracks));
    ASSERT_EQ(tracks.audio.size(), 2u);
    const Job original = Probed(clip);
    // What ffprobe says of each track, as the dialog words it.
    struct Shown {
        std::string bitRate, sampleRate, channels;
    };
    // After the -map order the video is stream 0, so streams 1 and 2 are the two audio tracks.
    const Shown expected[] = {
        {Format("%.3f kbps", std::atof(test::StreamField(probe, 1, "bit_rate").c_str()) / 1000.0), "48000 Hz",
         "Channel Mono"},
        {Format("%.3f kbps", std::atof(test::StreamField(probe, 2, "bit_rate").c_str()) / 1000.0), "44100 Hz",
         "Channels Stereo"},
    };
    // With equal bit rates the checks could not tell which track is shown, so the test stops.
    ASSERT_NE(expected[0].bitRate, expected[1].bitRate);
    auto shows = [](const D& d, const Shown& s) {
        EXPECT_EQ(d.Text(D::kIdAudioBitRate).toStdString(), s.bitRate);
        EXPECT_EQ(d.Text(D::kIdSampleRate).toStdString(), s.sampleRate);
        EXPECT_EQ(d.Text(D::kIdChannels).toStdString(), s.channels);
    };

    Job job = original;
    {
        D d(job, tracks);
        test::Show(d);
        shows(d, expected[0]);
        // Choosing a track updates the audio values at once, while the picture's values stay.
        test::Choose(d.AudioTracks(), d.AudioTracks()->itemText(1));
        shows(d, expected[1]);  // at once, before OK
        EXPECT_EQ(d.Text(D::kIdResolution), "160x120");  // the picture's values stay
        test::Choose(d.AudioTracks(), d.AudioTracks()->itemText(0));
        shows(d, expected[0]);
        test::Choose(d.AudioTracks(), d.AudioTracks()->itemText(1));
        // OK keeps what was shown.
        EXPECT_TRUE(d.ApplyTo(job));
        // settings.audioTrack counts from 1 and info.audioTrack from 0: the second track gives 2
        // and 1, and its rate and channels are copied into the job.
        EXPECT_EQ(job.settings.audioTrack, 2);
        EXPECT_EQ(job.info.sampleRate, 44100);
        EXPECT_EQ(job.info.channels, 2);
        EXPECT_EQ(job.info.audioTrack, 1);
    }
    // A dialog built from the applied job starts on the second track's values.
    D again(job, tracks);
    shows(again, expected[1]);

    // Through the program's own window: Close after a choice leaves the job
    // as it was, OK takes the choice.
    for (const bool ok : {false, true}) {
        Job asked = original;
        // The handler acts on the dialog the window hook opens; the hook's result and the job then
        // show that Close discards the choice and OK applies it.
        test::WhenModal<D>([ok](D& d) {
            test::Choose(d.AudioTracks(), d.AudioTracks()->itemText(1));
            EXPECT_EQ(d.Text(D::kIdSampleRate), "44100 Hz");
            test::Click(d.Button(ok ? D::kIdOk : D::kIdClose));
        });
        EXPECT_EQ(ProgramHooks().showProperties(asked, nullptr), ok);
        EXPECT_EQ(asked.settings.audioTrack, ok ? 2 : 0) << ok;
        // 48000 Hz and one channel are the first track's values, which the original job keeps when
        // the dialog is closed.
        EXPECT_EQ(asked.info.sampleRate, ok ? 44100 : 48000) << ok;
        EXPECT_EQ(asked.info.channels, ok ? 2 : 1) << ok;
    }
}

TEST(PropertiesTest, TheTrackListsSitInsideTheAudioFrame) {
    auto [job, tracks] = ProbedTracks();
    ASSERT_EQ(tracks.audio.size(), 2u);
    D d(job, tracks);
    test::Show(d);
    SkinPicture skin;
    // The background must have the dialog's size, so that its pixels map one-to-one onto widget
    // coordinates.
    ASSERT_TRUE(skin.Load(QStringLiteral("propertiesbk.png")));
    ASSERT_EQ(skin.size(), d.size());
    const QImage back = skin.scale1().convertToFormat(QImage::Format_RGB32);
    const QRgb card = back.pixel(300, 225);  // inside the audio frame, beside its heading
    const QRgb window = back.pixel(20, 300);
    // The frame fill and the window colour must differ, or every check below would pass whatever
    // the layout.
    ASSERT_NE(card, window);

    // Beside each row and below the last one, the frame's fill with the
    // margin the rows above have.
    const QWidget* rows[] = {d.Static(D::kIdAudioTrackLabel), d.AudioTracks(), d.Static(D::kIdSubtitlesLabel),
                             d.Subtitles()};
    // For each row, points 3 px left, 12 px right and 3 px below must show the frame fill, so
    // every row lies inside the frame with a margin.
    for (const QWidget* w : rows) {
        const QRect r = w->geometry();
        const std::string name = w->accessibleName().toStdString() + " " + w->metaObject()->className();
        EXPECT_EQ(back.pixel(r.left() - 3, r.center().y()), card) << name;
        EXPECT_EQ(back.pixel(r.right() + 12, r.center().y()), card) << name;
        EXPECT_EQ(back.pixel(r.center().x(), r.bottom() + 3), card) << name;
    }
    const QRect last = d.Subtitles()->geometry();
    const QRect channels = d.Static(D::kIdChannels)->geometry();
    // The frame must go on past the channels value, so the track rows below it are drawn on the
    // frame.
    EXPECT_EQ(back.pixel(channels.center().x(), channels.bottom() + 12), card) << "Channels no longer ends the frame";
    // The frame ends between 15 and 25 px below the last list: fill at 15, window at 25.
    EXPECT_EQ(back.pixel(last.center().x(), last.bottom() + 15), card);
    EXPECT_EQ(back.pixel(last.center().x(), last.bottom() + 25), window);
    // The OK button below the frame, inside the window.
    const QRect ok = d.Button(D::kIdOk)->geometry();
    // Just above the OK button is window background, so the button sits below the frame.
    EXPECT_EQ(back.pixel(ok.center().x(), ok.top() - 3), window);
    EXPECT_TRUE(d.rect().contains(ok));
}

TEST(PropertiesTest, OkCloseAndEscapeEndIt) {
    // A value-initialised info is enough, since only the ways of closing are checked.
    StreamInfo info{};
    // OK accepts, while the close button and Escape reject; every way hides the dialog.
    for (int way = 0; way < 3; ++way) {
        D d(info);
        test::Show(d);
        if (way == 0)
            test::Click(d.Button(D::kIdOk));
        else if (way == 1)
            test::Click(d.Button(D::kIdClose));
        else
            QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible()) << way;
        EXPECT_EQ(d.result(), way == 0 ? QDialog::Accepted : QDialog::Rejected) << way;
    }
}

}  // namespace
}  // namespace reel
