// The job list's rules without a window: names, lengths, applying a profile,
// and making a job from a real file whose path needs care.
#include "jobs/Job.h"
#include "jobs/JobListFile.h"

#include "platform/Text.h"
#include "platform/Time.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

namespace reel {
namespace {

// The test expects the folders and only the last extension of the source to go, then "_trans" and
// the new extension to be added: "/videos/archive.tar.gz" becomes "archive.tar_trans.mkv". A name
// with no dot, or with only a leading dot, is kept whole as the stem.
TEST(JobNames, NewOutputNames) {
    const struct {
        const char* source;
        const char* ext;
        const char* expected;
    } cases[] = {
        {"clip.avi", ".mp4", "clip_trans.mp4"},
        {"/videos/archive.tar.gz", ".mkv", "archive.tar_trans.mkv"},  // only the last extension goes
        {"noext", ".mp4", "noext_trans.mp4"},
        {"/home/.hidden", ".mp4", ".hidden_trans.mp4"},             // a leading dot is part of the name
        {"Über clip \"1\".mov", ".avi", "Über clip \"1\"_trans.avi"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NewOutputName(c.source, c.ext), c.expected) << c.source;
}

// The current name loses its last extension and takes the new one, and a result that equals the
// source exactly gets "conv_" in front. Traced: "clip.avi" with ".mp4" gives "clip.mp4", the same
// as its source, so it becomes "conv_clip.mp4"; "Clip.avi" gives "Clip.mp4", which differs in case
// and is kept.
TEST(JobNames, RebuiltOutputNames) {
    const struct {
        const char* current;
        const char* source;
        const char* ext;
        const char* expected;
    } cases[] = {
        {"clip_trans.avi", "clip.avi", ".mp4", "clip_trans.mp4"},
        {"clip.avi", "clip.mp4", ".mp4", "conv_clip.mp4"},  // would overwrite-look like its source
        {"no dot", "clip.avi", ".mp4", "no dot.mp4"},       // extension appended to the whole name
        {"a.b.c", "clip.avi", ".wmv", "a.b.wmv"},
        {"clip.avi", "clip.avi", ".avi", "conv_clip.avi"},
        {"Clip.avi", "clip.mp4", ".mp4", "Clip.mp4"},        // comparison is exact
    };
    for (const auto& c : cases)
        EXPECT_EQ(RebuildOutputName(c.current, c.source, c.ext), c.expected) << c.current;
}

// A taken name gets " (n)" before its extension, with n counting up from 2 past taken numbers:
// "clip_trans.mp4" and "clip_trans (2).mp4" are both taken, so "(3)" is used. Names with no
// extension or only a leading dot take the suffix at the end.
TEST(JobNames, UniqueOutputNames) {
    const std::set<std::string> taken = {"clip_trans.mp4", "clip_trans (2).mp4", ".hidden", "noext"};
    // UniqueOutputName learns what is taken only through this callback, so no files are needed.
    auto isTaken = [&](const std::string& n) { return taken.count(n) > 0; };
    struct Case { const char* name; const char* want; };
    const Case cases[] = {
        {"free.mp4", "free.mp4"},
        {"clip_trans.mp4", "clip_trans (3).mp4"},
        {"noext", "noext (2)"},
        {".hidden", ".hidden (2)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UniqueOutputName(c.name, isTaken), c.want) << c.name;
}

// A trim is expected to be empty only when the duration is known (not zero) and the length is zero
// or below; with a zero duration even a zero length is not empty.
TEST(JobRules, AnEmptyTrimIsOnlyAZeroLengthOfAKnownDuration) {
    struct Case { int64_t duration; int64_t length; bool empty; };
    const Case cases[] = {{100, 0, true}, {100, -1, true}, {0, 0, false}, {100, 1, false}, {0, 5, false}};
    for (const Case& c : cases) {
        Job job;
        job.info.duration = c.duration;
        job.settings.trimLength = c.length;
        EXPECT_EQ(HasEmptyTrim(job), c.empty) << c.duration << " " << c.length;
    }
}

// FileNameOf keeps what follows the last slash, or the whole text without one; OutputPathIn puts
// exactly one slash between folder and name, and an empty folder leaves the bare name.
TEST(JobNames, FileNameOfAPath) {
    EXPECT_EQ(FileNameOf("/home/me/Videos/clip one.avi"), "clip one.avi");
    EXPECT_EQ(FileNameOf("clip.avi"), "clip.avi");
    EXPECT_EQ(OutputPathIn("/out/", "a.mp4"), "/out/a.mp4");
    EXPECT_EQ(OutputPathIn("/out", "a.mp4"), "/out/a.mp4");
    EXPECT_EQ(OutputPathIn("", "a.mp4"), "a.mp4");
}

// Only whole seconds count, and fractions are dropped rather than rounded: 3661.9 s is 3600 + 60 +
// 1 and shows as 01:01:01. Hours are not wrapped or cut to two digits, and a negative length shows
// as zero.
TEST(JobLengths, WholeSecondsAsHoursMinutesSeconds) {
    const struct {
        int64_t units;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},
        {9'999'999, "00:00:00"},
        {int64_t(3661.9 * kUnitsPerSecond), "01:01:01"},
        {int64_t(100) * 3600 * kUnitsPerSecond, "100:00:00"},
        {-5 * kUnitsPerSecond, "00:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDuration(c.units), c.text) << c.units;
}

// ApplyProfile must take the extension, output size and codec from the profile but leave trim,
// zoom, crop and volume as the job had them; the profile's trim length 999 and volume 0 must not
// reach the job.
TEST(JobProfile, ApplyingAProfileKeepsTheJobsOwnValues) {
    Job job{};
    job.outputExt = ".avi";
    job.settings.trimStart = 11;
    job.settings.trimLength = 22;
    job.settings.zoomMode = ZoomMode::Wide;
    job.settings.cropLeft = 1;
    job.settings.cropTop = 2;
    job.settings.cropRight = 300;
    job.settings.cropBottom = 200;
    job.settings.volume = 128;
    // The profile's 640 must replace this 1, so the test shows what is taken as well as what is
    // kept.
    job.settings.outWidth = 1;

    Profile profile = DefaultProfile();
    // The profile keeps its extension as 16-bit text, while the job keeps a narrow string, so the
    // extension check also covers the conversion.
    CopyText(profile.FormatExt, u".wmv");
    profile.settings.trimLength = 999;
    profile.settings.volume = 0;
    profile.settings.outWidth = 640;
    CopyText(profile.settings.videoCodecName, "wmv2");

    ApplyProfile(job, profile);
    EXPECT_EQ(job.outputExt, ".wmv");
    EXPECT_EQ(job.settings.outWidth, 640);
    EXPECT_EQ(std::string(FieldText(job.settings.videoCodecName)), "wmv2");
    EXPECT_EQ(job.settings.trimStart, 11);
    EXPECT_EQ(job.settings.trimLength, 22);
    EXPECT_EQ(job.settings.zoomMode, ZoomMode::Wide);
    EXPECT_EQ(job.settings.cropLeft, 1);
    EXPECT_EQ(job.settings.cropTop, 2);
    EXPECT_EQ(job.settings.cropRight, 300);
    EXPECT_EQ(job.settings.cropBottom, 200);
    EXPECT_EQ(job.settings.volume, 128);
}

// The probe gets the whole path, blanks, quotes and non-ASCII letters
// included.
TEST(JobMaking, AJobFromAFileWhosePathNeedsCare) {
    // lavfi makes a 96x64 test picture at 10 frames a second and a sine tone, each two seconds
    // long, stored as MPEG-4 video with 16-bit PCM audio. The assert below stops the test when no
    // path comes back.
    const std::string clip = test::Fixture("job_clip.avi", {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=10:duration=2",
                                                            "-f", "lavfi", "-i", "sine=duration=2", "-c:v", "mpeg4",
                                                            "-c:a", "pcm_s16le", "-shortest"});
    ASSERT_FALSE(clip.empty());
    test::TempDir dir;
    // The quotes and semicolon here, and "$HOME" and "*" in the file name, would change meaning in
    // a shell; source path and output name must keep them as written.
    const std::string folder = dir.file("a folder; with 'quotes' and \"more\"");
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/Grüße aus $HOME *.avi";
    std::filesystem::copy_file(clip, path);

    Job job;
    const Profile profile = DefaultProfile();
    // The new job must cover the whole source: trim from 0 for the probed duration, crop the full
    // 96x64 picture, unity volume and original zoom, with the output width and ".mp4" taken from
    // the default profile.
    ASSERT_TRUE(MakeJob(path, profile, job));
    EXPECT_EQ(job.sourcePath, path);
    EXPECT_TRUE(job.checked);
    EXPECT_EQ(job.outputName, "Grüße aus $HOME *_trans.mp4");
    EXPECT_EQ(job.info.hasVideo, 1);
    EXPECT_EQ(job.info.width, 96);
    EXPECT_EQ(job.info.height, 64);
    EXPECT_NEAR(double(job.info.duration) / kUnitsPerSecond, 2.0, 0.2);
    EXPECT_EQ(job.settings.trimStart, 0);
    EXPECT_EQ(job.settings.trimLength, job.info.duration);
    EXPECT_EQ(job.settings.zoomMode, ZoomMode::KeepOriginal);
    EXPECT_EQ(job.settings.cropRight, 96);
    EXPECT_EQ(job.settings.cropBottom, 64);
    EXPECT_EQ(job.settings.volume, kUnityVolume);
    EXPECT_EQ(job.settings.outWidth, profile.settings.outWidth);
    EXPECT_EQ(job.outputExt, ".mp4");
}

// Text inside a video extension, and a path with no file, must both give false.
TEST(JobMaking, AFileThatIsNotMediaMakesNoJob) {
    test::TempDir dir;
    ASSERT_TRUE(test::WriteFile(dir.file("notes.avi"), "not a video at all\n"));
    Job job;
    EXPECT_FALSE(MakeJob(dir.file("notes.avi"), DefaultProfile(), job));
    EXPECT_FALSE(MakeJob(dir.file("missing.avi"), DefaultProfile(), job));
}

// Audio track, subtitle choice and target size must survive a save and load. A list written
// without those keys loads with track 0, no subtitles and no target size.
TEST(JobListFile, TrackChoicesRoundTripAndOlderListsLoad) {
    test::TempDir dir;
    const std::string path = dir.file("jobs.ini");
    SavedJob j;
    j.sourcePath = "/videos/a.mkv";
    j.outputName = "a_trans.mp4";
    j.settings.audioTrack = 2;
    j.settings.subtitleMode = SubtitleMode::Keep;
    j.settings.subtitleTrack = 1;
    j.targetSize = 25000000;
    std::string error;
    ASSERT_TRUE(SaveJobList(path, {j}, error)) << error;
    std::vector<SavedJob> loaded;
    ASSERT_EQ(LoadJobList(path, loaded, error), JobListLoad::Loaded) << error;
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].settings.audioTrack, 2);
    EXPECT_EQ(loaded[0].settings.subtitleMode, SubtitleMode::Keep);
    EXPECT_EQ(loaded[0].settings.subtitleTrack, 1);
    EXPECT_EQ(loaded[0].targetSize, 25000000);

    // Written before the tracks were kept: the default track, no subtitles.
    const std::string older =
        "[Jobs]\nCount=1\n[Job1]\nSource=/videos/a.mkv\nOutput=a.mp4\nChecked=1\nTrimStart=0\nTrimLength=0\n"
        "CropLeft=0\nCropTop=0\nCropRight=0\nCropBottom=0\nZoom=0\nVolume=256\n";
    ASSERT_TRUE(test::WriteFile(path, older));
    ASSERT_EQ(LoadJobList(path, loaded, error), JobListLoad::Loaded) << error;
    EXPECT_EQ(loaded.at(0).settings.audioTrack, 0);
    EXPECT_EQ(loaded.at(0).settings.subtitleMode, SubtitleMode::None);
    EXPECT_EQ(loaded.at(0).targetSize, 0) << "no size to fit";
    // A word, a negative size and a size with a unit letter are each added after the old list's
    // last key, and each must make the whole list Damaged.
    for (const char* bad : {"AudioTrack=two\n", "TargetSize=-5\n", "TargetSize=25M\n"}) {
        ASSERT_TRUE(test::WriteFile(path, older + bad));
        EXPECT_EQ(LoadJobList(path, loaded, error), JobListLoad::Damaged) << bad;
    }
}

constexpr int64_t kSecond = kUnitsPerSecond;

// Values a job list holds that its file cannot have (an edited or old list,
// or a file that changed) are reset when the list loads, and named; the
// values in range are kept.
TEST(JobListFile, ValuesOutOfRangeAreResetAndNamed) {
    const std::string clip = test::Fixture("job_clip.avi", {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=10:duration=2",
                                                            "-f", "lavfi", "-i", "sine=duration=2", "-c:v", "mpeg4",
                                                            "-c:a", "pcm_s16le", "-shortest"});
    ASSERT_FALSE(clip.empty());
    // The starting job fits the 96x64 two-second clip: it trims from half a second for one second,
    // crops 8,8 to 88,56 and sets volume 512, the top of the range the volume cases allow.
    SavedJob good;
    good.sourcePath = clip;
    good.outputName = "clip.mp4";
    good.settings.trimStart = kSecond / 2;
    good.settings.trimLength = kSecond;
    good.settings.cropLeft = 8, good.settings.cropTop = 8;
    good.settings.cropRight = 88, good.settings.cropBottom = 56;
    good.settings.zoomMode = ZoomMode::Wide;
    good.settings.volume = 512;
    // Each case changes a copy of the good job and gives the text RestoreSavedJob must return: the
    // reset fields joined by ", ", or empty. It may also check the restored values; a null check
    // tests the text alone.
    const struct {
        const char* what;
        std::function<void(SavedJob&)> change;
        std::string reset;
        std::function<void(const Job&)> check;
    } cases[] = {
        {"all in range", [](SavedJob&) {}, "",
         [](const Job& j) {
             EXPECT_EQ(j.settings.trimStart, kSecond / 2);
             EXPECT_EQ(j.settings.trimLength, kSecond);
             EXPECT_EQ(j.settings.cropRight, 88);
             EXPECT_EQ(j.settings.zoomMode, ZoomMode::Wide);
             EXPECT_EQ(j.settings.volume, 512);
             EXPECT_EQ(j.outputName, "clip.mp4");
         }},
        {"negative start", [](SavedJob& j) { j.settings.trimStart = -5 * kSecond; }, "trim start",
         [](const Job& j) {
             EXPECT_EQ(j.settings.trimStart, 0);
             EXPECT_EQ(j.settings.trimLength, kSecond);
         }},
        {"start past the end", [](SavedJob& j) { j.settings.trimStart = 10 * kSecond; }, "trim start",
         [](const Job& j) { EXPECT_EQ(j.settings.trimStart, 0); }},
        {"huge length", [](SavedJob& j) { j.settings.trimLength = 99999999 * kSecond; }, "trim length",
         [](const Job& j) {
             EXPECT_EQ(j.settings.trimStart, kSecond / 2);
             // A half-second start on a clip of about two seconds leaves about 1.5 seconds, which
             // shows as 00:00:01.
             EXPECT_EQ(j.settings.trimLength, j.info.duration - kSecond / 2);  // to the end
             EXPECT_EQ(FormatDuration(j.settings.trimLength), "00:00:01");
         }},
        {"negative length", [](SavedJob& j) { j.settings.trimLength = -1; }, "trim length", nullptr},
        {"zero length", [](SavedJob& j) { j.settings.trimLength = 0; }, "trim length", nullptr},
        {"crop past the picture", [](SavedJob& j) { j.settings.cropRight = 200; }, "crop",
         [](const Job& j) {
             // One edge outside the picture resets all four edges to the full picture, 0,0 to
             // 96,64.
             EXPECT_EQ(j.settings.cropLeft, 0);
             EXPECT_EQ(j.settings.cropTop, 0);
             EXPECT_EQ(j.settings.cropRight, 96);
             EXPECT_EQ(j.settings.cropBottom, 64);
         }},
        {"crop turned over", [](SavedJob& j) { j.settings.cropLeft = 90; }, "crop", nullptr},
        {"crop above the picture", [](SavedJob& j) { j.settings.cropTop = -2; }, "crop", nullptr},
        {"zoom", [](SavedJob& j) { j.settings.zoomMode = static_cast<ZoomMode>(7); }, "zoom",
         [](const Job& j) { EXPECT_EQ(j.settings.zoomMode, ZoomMode::KeepOriginal); }},
        {"volume above 512", [](SavedJob& j) { j.settings.volume = 513; }, "volume",
         [](const Job& j) { EXPECT_EQ(j.settings.volume, kUnityVolume); }},
        {"volume below 0", [](SavedJob& j) { j.settings.volume = -1; }, "volume", nullptr},
        {"audio track the file lacks", [](SavedJob& j) { j.settings.audioTrack = 3; }, "audio track",
         [](const Job& j) { EXPECT_EQ(j.settings.audioTrack, 0); }},
        {"subtitle track the file lacks",
         [](SavedJob& j) {
             // The clip has no subtitle stream, so Burn with track 0 cannot hold, and the mode
             // falls back to None.
             j.settings.subtitleMode = SubtitleMode::Burn;
             j.settings.subtitleTrack = 0;
         },
         "subtitles", [](const Job& j) { EXPECT_EQ(j.settings.subtitleMode, SubtitleMode::None); }},
        {"subtitle mode", [](SavedJob& j) { j.settings.subtitleMode = static_cast<SubtitleMode>(9); }, "subtitles", nullptr},
        {"output name with a folder", [](SavedJob& j) { j.outputName = "../clip.mp4"; }, "output name",
         [](const Job& j) { EXPECT_EQ(j.outputName, NewOutputName(j.sourcePath, j.outputExt)); }},
        {"empty output name", [](SavedJob& j) { j.outputName.clear(); }, "output name", nullptr},
        {"several",
         [](SavedJob& j) {
             // Three fields are out of range at once, so the text must name all three, in the
             // order shown rather than the order changed.
             j.settings.trimStart = -1;
             j.settings.volume = 100000;
             j.settings.audioTrack = -2;
         },
         "audio track, trim start, volume", nullptr},
    };
    test::TempDir dir;
    const std::string path = dir.file("jobs.ini");
    // Each case passes through the list file. MakeJob then probes the clip afresh, and
    // RestoreSavedJob lays the loaded values over it, resetting what the file cannot hold.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SavedJob saved = good;
        c.change(saved);
        std::string error;
        ASSERT_TRUE(SaveJobList(path, {saved}, error)) << error;
        std::vector<SavedJob> loaded;
        ASSERT_EQ(LoadJobList(path, loaded, error), JobListLoad::Loaded) << error;
        ASSERT_EQ(loaded.size(), 1u);
        Job job;
        ASSERT_TRUE(MakeJob(clip, DefaultProfile(), job));
        EXPECT_EQ(RestoreSavedJob(loaded[0], job), c.reset);
        if (c.check) c.check(job);
        // A second check must find nothing, so every value a reset put in is itself in range.
        EXPECT_EQ(ResetOutOfRange(job), "");  // what was reset is in range
    }
}

}  // namespace
}  // namespace reel
