// The job runner without windows: outcomes of whole runs, the overwrite
// answers, stopping, and the run's clock on a test clock.
#include "jobs/JobRunner.h"

#include "jobs/PartFile.h"
#include "platform/Text.h"
#include "platform/Time.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace reel {
namespace {

namespace fs = std::filesystem;

// Builds a generated test clip of the given length in seconds, with 160x120 video at 25 frames a
// second and a stereo 44100 Hz tone, by handing these encoder arguments to test::Fixture. The
// length is part of the fixture name, so clips of different lengths get different files.
std::string Clip(int seconds) {
    const std::string d = std::to_string(seconds);
    return test::Fixture("runner_" + d + "s.avi",
                         {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=" + d, "-f", "lavfi",
                          "-i", "sine=frequency=440:sample_rate=44100:duration=" + d, "-c:v", "mpeg4", "-q:v",
                          "5", "-c:a", "pcm_s16le", "-ac", "2", "-shortest"});
}

// Fits the default profile to the clips from Clip: same picture size, rate and audio layout. The
// merge test reads frameRate 25000 back as "25/1", so a profile built here keeps the source's
// format apart from the codecs. The video codec can be changed so a test can pick a real encoder
// or one that does not exist.
Profile TestProfile(const char* videoCodec = "mpeg4") {
    Profile p = DefaultProfile();
    OutputSettings& s = p.settings;
    CopyText(s.videoCodecName, videoCodec);
    CopyText(s.audioCodecName, "aac");
    s.videoOn = 1;
    s.audioOn = 1;
    s.outWidth = 160;
    s.outHeight = 120;
    s.frameRate = 25000;
    s.videoBitRate = 400000;
    s.sampleRate = 44100;
    s.channels = 2;
    s.audioBitRate = 96000;
    CopyText(p.FormatExt, u".mp4");
    return p;
}

// Uses EXPECT rather than ASSERT because gtest's fatal assertions can only return from functions
// that return void. A failed MakeJob is reported with the path, and the partly filled job is still
// returned. The default profile is built again on each call.
Job MakeTestJob(const std::string& path, const std::string& outputName, bool checked = true,
                const Profile& profile = TestProfile()) {
    Job job;
    EXPECT_TRUE(MakeJob(path, profile, job)) << path;
    job.outputName = outputName;
    job.checked = checked;
    return job;
}

// Records what the runner reports, answering the overwrite question as told.
class Recorder : public RunObserver {
public:
    // Given back by every overwrite question. Tests set it before Start, and it is not changed
    // while the runner runs.
    Overwrite answer = Overwrite::Refuse;
    // Atomic because the runner may ask from its own thread while the test reads the count.
    std::atomic<int> asked{0};
    std::atomic<bool> ended{false};

    // Records each job's number and the run's job count under the mutex, since the test thread
    // reads them through Started while the run goes on.
    void JobStarted(const RunProgress& p) override {
        std::lock_guard lock(mutex_);
        started_.push_back(p.jobNumber);
        counts_.push_back(p.jobCount);
    }
    Overwrite OverwriteAsked(const std::string&) override {
        ++asked;
        return answer;
    }
    void RunEnded() override { ended = true; }

    // Returns a copy taken under the lock, so the caller never reads a vector that the runner is
    // still adding to.
    std::vector<int> Started() {
        std::lock_guard lock(mutex_);
        return started_;
    }

private:
    std::mutex mutex_;
    std::vector<int> started_, counts_;
};

// Gives run settings that differ from the defaults only in the output folder.
RunSettings Into(const std::string& folder) {
    RunSettings settings;
    settings.outputFolder = folder;
    return settings;
}

// Returns the container duration in seconds as the probe reports it, or -1 when the probe has no
// format.duration. Because of the -1, a missing or unreadable output fails the EXPECT_NEAR checks
// instead of passing them.
double Duration(const std::string& path) {
    const test::ProbeMap probe = test::Probe(path);
    const auto it = probe.find("format.duration");
    return it == probe.end() ? -1.0 : std::atof(it->second.c_str());
}

// Five jobs go in: a good one, an unchecked one, one whose encoder does not exist, one whose
// output already exists and is answered No, and one with a 305-byte name. The unchecked job is not
// counted and gets no result, so four results come back, numbered 1 to 4.
TEST(JobRunner, ConvertsTheCheckedJobsInOrderAndSaysHowEachEnded) {
    test::TempDir dir;
    const std::string clip = Clip(1);
    ASSERT_TRUE(test::WriteFile(dir.file("kept.mp4"), "kept"));
    ASSERT_TRUE(test::WriteFile(dir.file("notes.avi"), "not media"));
    std::vector<Job> jobs = {
        MakeTestJob(clip, "a.mp4"),
        MakeTestJob(clip, "skipped.mp4", false),
        MakeTestJob(clip, "bad.mp4", true, TestProfile("no-such-encoder")),
        MakeTestJob(clip, "kept.mp4"),
        MakeTestJob(clip, std::string(300, 'x') + ".mp4"),
    };
    Recorder recorder;
    recorder.answer = RunObserver::Overwrite::No;
    RunSettings settings;
    settings.outputFolder = dir.path();
    JobRunner runner(jobs, settings, &recorder);
    // The unchecked job at index 1 is left out of the count, so 4 jobs remain.
    EXPECT_EQ(runner.JobCount(), 4);
    ASSERT_TRUE(runner.Start());
    ASSERT_TRUE(runner.WaitFinished());
    EXPECT_TRUE(recorder.ended);

    EXPECT_EQ(recorder.Started(), (std::vector<int>{1, 2, 3, 4}));
    const std::vector<JobResult> results = runner.Results();
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].outcome, JobOutcome::Converted);
    EXPECT_NEAR(double(results[0].length) / kUnitsPerSecond, 1.0, 0.1);
    // Results are in the order of the counted jobs, so index 1 is the "bad" job, which fails at
    // Load and names the encoder.
    EXPECT_EQ(results[1].outcome, JobOutcome::Failed);
    EXPECT_EQ(results[1].step, FailedStep::Load);
    EXPECT_NE(results[1].reason.find("no-such-encoder"), std::string::npos) << results[1].reason;
    // The existing kept.mp4 was answered No, so it is skipped and its content stays "kept".
    EXPECT_EQ(results[2].outcome, JobOutcome::Skipped);
    // A name the file system cannot hold is refused, not cut.
    EXPECT_EQ(results[3].outcome, JobOutcome::Failed);
    EXPECT_EQ(results[3].step, FailedStep::Output);
    EXPECT_NE(results[3].reason.find("too long"), std::string::npos) << results[3].reason;

    EXPECT_NEAR(Duration(dir.file("a.mp4")), 1.0, 0.15);
    EXPECT_FALSE(fs::exists(dir.file("skipped.mp4")));
    EXPECT_FALSE(fs::exists(dir.file("bad.mp4")));
    EXPECT_EQ(test::ReadFile(dir.file("kept.mp4")), "kept");
    const RunProgress p = runner.Progress();
    EXPECT_EQ(p.state, RunState::Finished);
    // Only one of the four counted jobs converted, and the test expects the run fraction to be
    // about a quarter.
    EXPECT_NEAR(p.RunFraction(), 1.0 / 4.0, 0.05);
}

// Two jobs target same.mp4 in one run, one trim starts half a second in with a length of zero, and
// one .avi output keeps subtitles. The test expects the settings checks to fail the last two
// without writing a file, and the second same.mp4 to be renamed instead of meeting an overwrite
// question.
TEST(JobRunner, OutputsOfOneRunNeverShareANameAndImpossibleSettingsAreRefused) {
    test::TempDir dir;
    const std::string clip = Clip(1);
    Job empty = MakeTestJob(clip, "empty.mp4");
    empty.settings.trimStart = kUnitsPerSecond / 2;
    empty.settings.trimLength = 0;
    Job keep = MakeTestJob(clip, "keep.avi");
    keep.outputExt = ".avi";
    keep.settings.subtitleMode = SubtitleMode::Keep;
    Recorder recorder;
    recorder.answer = RunObserver::Overwrite::Yes;
    JobRunner runner({MakeTestJob(clip, "same.mp4"), empty, MakeTestJob(clip, "same.mp4"), keep}, Into(dir.path()),
                     &recorder);
    ASSERT_TRUE(runner.Start());
    ASSERT_TRUE(runner.WaitFinished());
    const std::vector<JobResult> results = runner.Results();
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[3].outcome, JobOutcome::Failed);
    EXPECT_EQ(results[3].step, FailedStep::Settings);
    // The .avi job is the last of four, yet it is still reported in its own place and with the
    // container named in the reason.
    EXPECT_NE(results[3].reason.find(".avi files cannot carry subtitle tracks"), std::string::npos) << results[3].reason;
    EXPECT_FALSE(fs::exists(dir.file("keep.avi")));
    EXPECT_EQ(results[0].outcome, JobOutcome::Converted);
    EXPECT_EQ(results[1].outcome, JobOutcome::Failed);
    EXPECT_EQ(results[1].step, FailedStep::Settings);
    EXPECT_NE(results[1].reason.find("end must come after its start"), std::string::npos) << results[1].reason;
    EXPECT_EQ(results[2].outcome, JobOutcome::Converted);
    // The clash is settled by numbering: "same.mp4" becomes "same (2).mp4" in the same folder.
    EXPECT_EQ(results[2].output, dir.file("same (2).mp4"));
    EXPECT_EQ(recorder.asked, 0);  // the second never met the first's file
    EXPECT_NEAR(Duration(dir.file("same.mp4")), 1.0, 0.15);
    EXPECT_NEAR(Duration(dir.file("same (2).mp4")), 1.0, 0.15);
    EXPECT_FALSE(fs::exists(dir.file("empty.mp4")));
}

// Three runners in separate objects share one folder. Two want the same name, and the third finds
// a part file left over for its name. The first claims same.mp4 and then sits paused, so the
// second must pick a new name while the first still holds its claim.
TEST(JobRunner, TwoRunsToOneNameAtOnceGiveTwoCompleteFiles) {
    test::TempDir dir;
    const std::string clip = Clip(3);
    // A part file left by a killed conversion is taken over.
    ASSERT_TRUE(test::WriteFile(PartPathOf(dir.file("other.mp4")), "left over"));
    JobRunner first({MakeTestJob(clip, "same.mp4")}, Into(dir.path()), nullptr);
    JobRunner second({MakeTestJob(clip, "same.mp4")}, Into(dir.path()), nullptr);
    JobRunner third({MakeTestJob(clip, "other.mp4")}, Into(dir.path()), nullptr);
    // The first holds the name, paused, while the second runs.
    first.Pause();
    ASSERT_TRUE(first.Start());
    // Waits until the first's part file exists, which shows that the name is claimed. Checking
    // Finished too keeps the loop from spinning forever if the run ends before any part file
    // appears.
    while (!fs::exists(PartPathOf(dir.file("same.mp4"))) && !first.Finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(third.Start());
    ASSERT_TRUE(second.WaitFinished());
    ASSERT_TRUE(third.WaitFinished());
    // The final name only appears when the conversion completes, so while the first is paused only
    // its part file holds the name.
    EXPECT_FALSE(fs::exists(dir.file("same.mp4")));  // not before it is finished
    first.Continue();
    ASSERT_TRUE(first.WaitFinished());
    ASSERT_EQ(first.Results().size(), 1u);
    ASSERT_EQ(second.Results().size(), 1u);
    EXPECT_EQ(first.Results()[0].output, dir.file("same.mp4"));
    EXPECT_EQ(second.Results()[0].output, dir.file("same (2).mp4"));
    for (const char* name : {"same.mp4", "same (2).mp4", "other.mp4"})
        EXPECT_NEAR(Duration(dir.file(name)), 3.0, 0.15) << name;
    // Every reservation, including the leftover one that was taken over, must be gone after the
    // runs, so no .part entry may remain.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

// Every name the folder takes has a part file name it takes too, in the same
// folder, distinct for distinct names, and keeping the extension that picks
// the container.
TEST(PartFile, PartNamesFitEveryLegalName) {
    // Each name length is the full file name in bytes including ".mkv". 255 is the usual file name
    // limit, and 249 is the longest name for which "." + name + ".part" (6 more bytes) still fits
    // in 255.
    test::TempDir dir;
    std::set<std::string> parts;
    for (const size_t length : {5u, 200u, 249u, 250u, 254u, 255u}) {
        for (const char first : {'a', 'b'}) {
            // length - 4 filler bytes plus ".mkv" make a name of exactly length bytes. For
            // example, 255 gives 251 'a' or 'b' bytes and the extension.
            std::string name(length - 4, first);
            name += ".mkv";
            const std::string part = PartPathOf(dir.file(name));
            SCOPED_TRACE(part);
            EXPECT_EQ(fs::path(part).parent_path(), fs::path(dir.path()));
            const std::string partName = fs::path(part).filename();
            EXPECT_LE(partName.size(), 255u);
            EXPECT_EQ(partName.front(), '.');
            // ".mkv.part" is 9 bytes, so the last 9 bytes must keep the container extension even
            // for names that are too long for the readable form.
            EXPECT_EQ(partName.substr(partName.size() - 9), ".mkv.part");
            if (length <= 249) {
                EXPECT_EQ(partName, "." + name + ".part");  // readable while it fits
            }
            parts.insert(part);
        }
    }
    // 6 lengths times 2 filler letters give 12 names. A set of 12 shows that no two names map to
    // the same part path, including the long names that can no longer be shown in full.
    EXPECT_EQ(parts.size(), 12u);
    EXPECT_EQ(PartPathOf("clip.mp4"), ".clip.mp4.part");
    // A 255-byte name without an extension is expected to map to a 31-byte part name.
    EXPECT_EQ(PartPathOf(std::string(255, 'x')).size(), 31u);  // no extension to keep

    // The longest name reserves; one byte more is refused, not cut.
    PartFile longest, tooLong;
    std::string error;
    // 251 bytes plus ".mkv" is 255 bytes, the longest name allowed, so it must reserve. The next
    // line's 256-byte name must fail with "too long" rather than be shortened.
    EXPECT_EQ(longest.Reserve(dir.file(std::string(251, 'a') + ".mkv"), error), PartFile::Result::Reserved)
        << error;
    EXPECT_EQ(tooLong.Reserve(dir.file(std::string(252, 'a') + ".mkv"), error), PartFile::Result::Failed);
    EXPECT_NE(error.find("too long"), std::string::npos) << error;
}

// A part file left by a killed run is taken over by exactly one of the runs
// that find it at once, and emptied; the others are told the name is in use.
TEST(PartFile, OneRunTakesOverALeftOverPartFile) {
    test::TempDir dir;
    const std::string output = dir.file("film.mp4");
    const std::string part = PartPathOf(output);
    // The 200 rounds repeat the race, so a takeover that only sometimes lets two threads win is
    // likely to show up.
    for (int round = 0; round < 200; ++round) {
        ASSERT_TRUE(test::WriteFile(part, "left over"));
        // Each round uses new PartFile objects, so a reservation from one round cannot carry over
        // into the next.
        std::vector<std::unique_ptr<PartFile>> runs(4);
        std::vector<PartFile::Result> results(runs.size());
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (size_t i = 0; i < runs.size(); ++i) {
            runs[i] = std::make_unique<PartFile>();
            // Each thread counts itself in and spins until all four have arrived, so the Reserve
            // calls start as close together as the threads allow.
            threads.emplace_back([&, i] {
                ++ready;
                while (ready < int(runs.size())) std::this_thread::yield();
                std::string error;
                results[i] = runs[i]->Reserve(output, error);
            });
        }
        for (std::thread& t : threads) t.join();
        int reserved = 0;
        for (size_t i = 0; i < runs.size(); ++i) {
            if (results[i] == PartFile::Result::Reserved) ++reserved;
            else EXPECT_EQ(results[i], PartFile::Result::InUse);
        }
        ASSERT_EQ(reserved, 1) << "round " << round;
        // The winner empties the leftover file, so none of its old bytes can end up in the new
        // output.
        EXPECT_EQ(test::ReadFile(part), "");
        // Destroying the PartFile objects without finishing them discards the reservation, and the
        // next line expects the part file to be deleted.
        runs.clear();  // discarded
        ASSERT_FALSE(fs::exists(part));
    }
    // A part file that is not a file of ours is refused with the name.
    fs::create_directory(part);
    PartFile reservation;
    std::string error;
    EXPECT_EQ(reservation.Reserve(output, error), PartFile::Result::Failed);
    EXPECT_NE(error.find(output), std::string::npos) << error;
}

// A 255-byte output name (251 plus ".mp4") needs a part name that fits too. After the run, the
// folder must hold exactly one entry, the output, with no part file left.
TEST(JobRunner, AnOutputNameOfTheLongestLegalLengthConverts) {
    test::TempDir dir;
    const std::string name = std::string(251, 'n') + ".mp4";
    JobRunner runner({MakeTestJob(Clip(1), name)}, Into(dir.path()), nullptr);
    ASSERT_TRUE(runner.Start());
    ASSERT_TRUE(runner.WaitFinished());
    ASSERT_EQ(runner.Results().size(), 1u);
    EXPECT_EQ(runner.Results()[0].outcome, JobOutcome::Converted) << runner.Results()[0].reason;
    EXPECT_NEAR(Duration(dir.file(name)), 1.0, 0.15);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A merge is one output in one format, the first job's: a later job's own
// profile gives way, its own trim stays.
TEST(JobRunner, AMergeIsWrittenInTheFirstJobsFormatWithEachJobsOwnTrim) {
    // The second job's profile differs in every way the probe checks below: codec, size, rate and
    // audio codec. That way, any setting that leaked from it would show.
    test::TempDir dir;
    Profile other = TestProfile("libx264");
    other.settings.outWidth = 320;
    other.settings.outHeight = 240;
    other.settings.frameRate = 10000;
    CopyText(other.settings.audioCodecName, "libmp3lame");
    std::vector<Job> jobs = {MakeTestJob(Clip(1), "merged.mp4"), MakeTestJob(Clip(2), "second.mkv", true, other)};
    // The second job keeps its own trim: from 0.5 s, 1 s long. Added to the first clip's 1 s, this
    // gives the expected 2.0 s output.
    jobs[1].settings.trimStart = kUnitsPerSecond / 2;
    jobs[1].settings.trimLength = kUnitsPerSecond;
    RunSettings settings = Into(dir.path());
    settings.merge = true;
    JobRunner runner(jobs, settings, nullptr);
    ASSERT_TRUE(runner.Start());
    ASSERT_TRUE(runner.WaitFinished());
    // A merge gives one result, and the folder ends with one file. second.mkv is never written.
    ASSERT_EQ(runner.Results().size(), 1u);
    EXPECT_EQ(runner.Results()[0].outcome, JobOutcome::Converted) << runner.Results()[0].reason;
    const test::ProbeMap probe = test::Probe(dir.file("merged.mp4"));
    const int v = test::FindStream(probe, "video");
    const int a = test::FindStream(probe, "audio");
    ASSERT_GE(v, 0);
    ASSERT_GE(a, 0);
    EXPECT_EQ(test::StreamField(probe, v, "codec_name"), "mpeg4");
    EXPECT_EQ(test::StreamField(probe, v, "width"), "160");
    EXPECT_EQ(test::StreamField(probe, v, "height"), "120");
    EXPECT_EQ(test::StreamField(probe, v, "r_frame_rate"), "25/1");
    EXPECT_EQ(test::StreamField(probe, a, "codec_name"), "aac");
    EXPECT_NEAR(Duration(dir.file("merged.mp4")), 2.0, 0.15);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(JobRunner, AnExistingOutputIsReplacedKeptOrRefusedAsAnswered) {
    const std::string clip = Clip(1);
    // Each case pairs an overwrite answer with the outcome it must give and whether the old "old"
    // content must be replaced.
    const struct {
        RunObserver::Overwrite answer;
        JobOutcome outcome;
        bool replaced;
    } cases[] = {
        {RunObserver::Overwrite::Yes, JobOutcome::Converted, true},
        {RunObserver::Overwrite::No, JobOutcome::Skipped, false},
        {RunObserver::Overwrite::Refuse, JobOutcome::Failed, false},
    };
    // Each case gets a new folder and recorder, so the count of questions and the old file belong
    // to that case alone.
    for (const auto& c : cases) {
        test::TempDir dir;
        ASSERT_TRUE(test::WriteFile(dir.file("out.mp4"), "old"));
        Recorder recorder;
        recorder.answer = c.answer;
        JobRunner runner({MakeTestJob(clip, "out.mp4")}, Into(dir.path()), &recorder);
        ASSERT_TRUE(runner.Start());
        runner.WaitFinished();
        ASSERT_EQ(runner.Results().size(), 1u);
        EXPECT_EQ(runner.Results()[0].outcome, c.outcome);
        // Exactly one question for the one existing file. It is never asked again and never
        // skipped.
        EXPECT_EQ(recorder.asked, 1);
        EXPECT_EQ(test::ReadFile(dir.file("out.mp4")) != "old", c.replaced);
    }

    // A job whose output is one of its own sources never runs.
    test::TempDir dir;
    // A copy of the clip sits in the output folder under the output's own name, so the job would
    // write over its own source.
    fs::copy_file(clip, dir.file("own.avi"));
    Recorder recorder;
    recorder.answer = RunObserver::Overwrite::Yes;
    JobRunner runner({MakeTestJob(dir.file("own.avi"), "own.avi")}, Into(dir.path()), &recorder);
    ASSERT_TRUE(runner.Start());
    runner.WaitFinished();
    // This is refused before any question is asked, even though the answer would be Yes. The
    // source bytes stay exactly the same as the clip's.
    EXPECT_EQ(recorder.asked, 0);
    ASSERT_EQ(runner.Results().size(), 1u);
    EXPECT_EQ(runner.Results()[0].step, FailedStep::Output);
    EXPECT_EQ(test::ReadFile(dir.file("own.avi")), test::ReadFile(clip));
}

// The answer Later leaves the question open. The test waits until the run reports Asking and then
// stops it.
TEST(JobRunner, StopEndsAQuestionThatIsNeverAnswered) {
    test::TempDir dir;
    ASSERT_TRUE(test::WriteFile(dir.file("out.mp4"), "old"));
    Recorder recorder;
    recorder.answer = RunObserver::Overwrite::Later;
    JobRunner runner({MakeTestJob(Clip(1), "out.mp4")}, Into(dir.path()), &recorder);
    ASSERT_TRUE(runner.Start());
    while (runner.Progress().state != RunState::Asking)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    runner.Stop();
    ASSERT_TRUE(runner.WaitFinished());
    // A job stopped while still asking has no result, and the existing file keeps its content.
    EXPECT_TRUE(runner.Results().empty());
    EXPECT_EQ(test::ReadFile(dir.file("out.mp4")), "old");
}

// A 30 s clip gives time to stop in the middle. The test waits until one second has been
// converted, or until the run ends early, and then stops.
TEST(JobRunner, StopFinishesThePartialFileAndSkipsTheRest) {
    test::TempDir dir;
    const std::string clip = Clip(30);
    Recorder recorder;
    JobRunner runner({MakeTestJob(clip, "cut.mp4"), MakeTestJob(clip, "never.mp4")}, Into(dir.path()),
                     &recorder);
    ASSERT_TRUE(runner.Start());
    while (runner.Progress().position < kUnitsPerSecond && !runner.Finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    runner.Stop();
    ASSERT_TRUE(runner.WaitFinished());
    const std::vector<JobResult> results = runner.Results();
    // Only the stopped job has a result. The second job is never started and leaves no file.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, JobOutcome::Partial);
    // The reported position and the file's length must both show real content: more than half a
    // second and clearly less than the full 30 s.
    EXPECT_GT(results[0].at, kUnitsPerSecond / 2);
    const double d = Duration(dir.file("cut.mp4"));
    EXPECT_GT(d, 0.5);
    EXPECT_LT(d, 29.0);
    EXPECT_FALSE(fs::exists(dir.file("never.mp4")));
}

// A stop that comes once the source has been read through (the encoders
// still hold its last second) leaves a whole file: it is told as converted,
// and only a file that really ends short is told as partial.
TEST(JobRunner, AStopNearTheEndTellsWhatTheFileHolds) {
    const std::string clip = Clip(4);
    // Each fraction stops the run at a later point. At 0.99 the source may already be read through
    // while the encoders still hold frames.
    for (const double fraction : {0.5, 0.9, 0.95, 0.99}) {
        SCOPED_TRACE(fraction);
        test::TempDir dir;
        JobRunner runner({MakeTestJob(clip, "near.mp4", true, TestProfile("libx264"))}, Into(dir.path()), nullptr);
        ASSERT_TRUE(runner.Start());
        for (;;) {
            const RunProgress p = runner.Progress();
            // Stops once the position reaches the given share of the duration, for example 0.9 of
            // a 4 s clip is 3.6 s, or when the run has already ended. The duration > 0 check waits
            // until the duration is known.
            if (runner.Finished() || (p.duration > 0 && p.position >= int64_t(double(p.duration) * fraction))) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        runner.Stop();
        ASSERT_TRUE(runner.WaitFinished());
        const std::vector<JobResult> results = runner.Results();
        ASSERT_EQ(results.size(), 1u);
        const double d = Duration(dir.file("near.mp4"));
        // Either outcome is allowed. A Converted file must last the full 4 s (within 0.1), and a
        // Partial one must be at least 0.03 s short. So the outcome has to match what the file
        // holds.
        if (results[0].outcome == JobOutcome::Converted) {
            EXPECT_NEAR(d, 4.0, 0.1);
        } else {
            ASSERT_EQ(results[0].outcome, JobOutcome::Partial);
            EXPECT_LT(d, 4.0 - 0.03);
        }
    }
}

// Failures found while the job runs are told with their cause, as soon as
// they are found.
TEST(JobRunner, AJobThatCannotGoOnFailsWithItsCause) {
    test::TempDir dir;
    const std::string folder = dir.file("out");
    // The output goes to a subfolder, so it can be removed without removing the temporary folder
    // itself.
    fs::create_directory(folder);
    // The output folder goes away while the job is paused: the job fails
    // before a single picture is converted, naming the folder.
    {
        JobRunner runner({MakeTestJob(Clip(30), "gone.mp4")}, Into(folder), nullptr);
        runner.Pause();
        ASSERT_TRUE(runner.Start());
        // Waits until the job is actually paused, after it has started but before it converts,
        // before taking the folder away.
        while (runner.Progress().state != RunState::Paused && !runner.Finished())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        fs::remove_all(folder);
        ASSERT_TRUE(runner.WaitFinished());
        const std::vector<JobResult> results = runner.Results();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].outcome, JobOutcome::Failed);
        // The loss is found at the Convert step, and the reason names the removed folder by its
        // full path.
        EXPECT_EQ(results[0].step, FailedStep::Convert);
        EXPECT_NE(results[0].reason.find("the output folder '" + folder + "' was removed during the conversion"),
                  std::string::npos)
            << results[0].reason;
    }
    // A subtitle track to burn in that the file does not have (a job list
    // written for another file): no file without its subtitles.
    Job burn = MakeTestJob(Clip(1), "burn.mp4");
    burn.settings.subtitleMode = SubtitleMode::Burn;
    // The one-second clip is made without subtitle tracks, so track 2 cannot exist. The job must
    // fail and leave no burn.mp4 rather than write the video without subtitles.
    burn.settings.subtitleTrack = 2;
    JobRunner runner({burn}, Into(dir.path()), nullptr);
    ASSERT_TRUE(runner.Start());
    ASSERT_TRUE(runner.WaitFinished());
    const std::vector<JobResult> results = runner.Results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, JobOutcome::Failed);
    EXPECT_NE(results[0].reason.find("has no subtitle track 2 to burn in"), std::string::npos) << results[0].reason;
    EXPECT_FALSE(fs::exists(dir.file("burn.mp4")));
}

TEST(JobRunner, TheClockCountsOnlyWhileNotPaused) {
    test::TempDir dir;
    // A test clock in milliseconds, starting at 1000, moved only by the test. The runner reads it
    // through settings.clock, so the elapsed times below are exact.
    std::atomic<int64_t> now{1000};
    RunSettings settings;
    settings.outputFolder = dir.path();
    settings.clock = [&] { return now.load(); };
    JobRunner runner({MakeTestJob(Clip(30), "clock.mp4")}, settings, nullptr);
    ASSERT_TRUE(runner.Start());
    while (runner.Progress().state != RunState::Running)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // While running, 3000 ms on the test clock become 3000 ms of job time.
    now += 3000;
    EXPECT_EQ(runner.Progress().jobElapsedMs, 3000);
    runner.Pause();
    // The clock stops as soon as the pause is asked for, before the state becomes Paused. So the
    // 5000 ms added next are not counted.
    EXPECT_TRUE(runner.PauseRequested());
    now += 5000;
    EXPECT_EQ(runner.Progress().jobElapsedMs, 3000);
    while (runner.Progress().state != RunState::Paused)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    runner.Continue();
    now += 2000;
    // After Continue, the 2000 ms added count again: 3000 + 2000 = 5000. The run clock matches,
    // since it was paused just as long.
    EXPECT_EQ(runner.Progress().jobElapsedMs, 5000);
    EXPECT_EQ(runner.Progress().elapsedMs, 5000);
    runner.Stop();
    runner.WaitFinished();
    // With a quarter done in 3000 ms, the whole run would take 3000 / 0.25 = 12000 ms, which
    // leaves 9000. With no progress at all, or with only 100 ms elapsed, the test expects -1.
    EXPECT_EQ(EstimateRemainingMs(0.25, 3000), 9000);
    EXPECT_EQ(EstimateRemainingMs(0.25, 100), -1);
    EXPECT_EQ(EstimateRemainingMs(0.0, 3000), -1);
}

}  // namespace
}  // namespace reel
