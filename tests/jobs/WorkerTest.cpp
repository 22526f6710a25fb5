// Conversions in worker processes: the request that crosses to a worker
// keeps every field of a job, a worker that dies or ends without its outcome
// fails its job alone and leaves no part file, jobs at once never share an
// output, and the preview memory lives only as long as its worker.
#include "jobs/WorkerDriver.h"

#include "jobs/PartFile.h"
#include "jobs/WorkerProtocol.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

namespace reel {
namespace {

namespace fs = std::filesystem;

// The arguments ask ffmpeg for a 25 fps 320x240 test pattern with a 440 Hz tone, stored as MPEG-4
// video with 16-bit stereo PCM; the clip length is part of the file name, so each length is its
// own fixture, and the tests check for an empty path before using one.
std::string Clip(int seconds) {
    const std::string d = std::to_string(seconds);
    return test::Fixture("worker_" + d + "s.avi",
                         {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=" + d, "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=44100:duration=" + d, "-c:v", "mpeg4", "-q:v", "5", "-c:a",
                          "pcm_s16le", "-ac", "2", "-shortest"});
}

// The default profile with small sizes and modest rates, so that the short clips convert quickly
// to MP4 with AAC.
Profile TestProfile() {
    Profile p = DefaultProfile();
    OutputSettings& s = p.settings;
    CopyText(s.videoCodecName, "mpeg4");
    CopyText(s.audioCodecName, "aac");
    s.videoOn = 1;
    s.audioOn = 1;
    s.outWidth = 320;
    s.outHeight = 240;
    s.frameRate = 25000;
    s.videoBitRate = 400000;
    s.sampleRate = 44100;
    s.channels = 2;
    s.audioBitRate = 96000;
    CopyText(p.FormatExt, u".mp4");
    return p;
}

// MakeJob failing is reported with the path but does not stop the test; the output name is then
// set so tests can choose names that collide.
Job MakeTestJob(const std::string& path, const std::string& outputName) {
    Job job;
    EXPECT_TRUE(MakeJob(path, TestProfile(), job)) << path;
    job.outputName = outputName;
    return job;
}

// Observer handed to the driver; its callbacks may come from threads other than the test's, so
// lists sit behind the mutex and the counters the test polls are atomic.
class Recorder : public RunObserver {
public:
    std::function<void(const RunProgress&)> onStarted;
    // What every overwrite question gets back unless a test changes it.
    Overwrite answer = Overwrite::Later;
    // Counted so a test can poll until the question has arrived.
    std::atomic<int> asked{0};

    Overwrite OverwriteAsked(const std::string&) override {
        ++asked;
        return answer;
    }

    // The hook runs before the lock is taken, so a slow hook does not block JobEnded.
    void JobStarted(const RunProgress& p) override {
        if (onStarted) onStarted(p);
        std::lock_guard lock(mutex_);
        started_.push_back(p.jobNumber);
    }
    void JobEnded(const JobResult& r) override {
        std::lock_guard lock(mutex_);
        ended_.push_back(r);
    }
    // Set once the driver reports that the whole run is over.
    void RunEnded() override { runEnded = true; }
    // Returns a copy under the lock, so the caller can read it while jobs still end.
    std::vector<JobResult> Ended() {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    std::atomic<bool> runEnded{false};

private:
    std::mutex mutex_;
    std::vector<int> started_;
    std::vector<JobResult> ended_;
};

// One encoding thread per job, so that several workers at once do not compete for cores;
// simultaneous sets how many worker processes run together.
WorkerSettings Workers(const std::string& folder, int simultaneous) {
    WorkerSettings s;
    s.run.outputFolder = folder;
    s.run.threads = 1;
    s.program = WorkerProgram();
    s.simultaneous = simultaneous;
    return s;
}

// Names, without folder, of the files in the folder ending in ".part".
std::vector<std::string> PartFiles(const std::string& folder) {
    std::vector<std::string> parts;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".part") parts.push_back(entry.path().filename().string());
    return parts;
}

// Preview memory files open in this process.
int PreviewMemoryFiles() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(entry.path(), ec).string().find("memfd:reelconv-preview") != std::string::npos) ++count;
    }
    return count;
}

// Encodes a request to one text line and decodes it, then checks every field survives, including
// bytes that are not valid text and whole records filled byte by byte.
TEST(WorkerProtocol, ARequestKeepsEveryFieldOfItsJobsAndItsRun) {
    Job job;
    // A quote, a newline, a backslash and a byte that is not valid UTF-8 must all come back
    // unchanged.
    job.sourcePath = std::string("/media/caf\xe9 \"clip\"\n\\x.avi");  // not UTF-8: Latin-1
    job.outputName = "r\xc3\xa9sum\xc3\xa9 \xf0\x9f\x8e\xac.mp4";
    job.outputExt = ".mp4";
    job.checked = false;
    // Both values need more than 32 bits, so a narrower number on the way would show.
    job.lengthAsked = int64_t(1) << 40;
    job.targetSize = int64_t(3) << 33;
    // Every byte of both records differs from a new job's.
    auto fill = [](auto& record, unsigned seed) {
        auto* bytes = reinterpret_cast<unsigned char*>(&record);
        for (size_t i = 0; i < sizeof record; ++i) bytes[i] = static_cast<unsigned char>(seed + i * 37 + 1);
    };
    fill(job.settings, 11);
    fill(job.info, 5);
    // A text ends at its NUL: what follows carries nothing.
    std::memset(job.settings.videoCodecName, 0, sizeof job.settings.videoCodecName);
    std::memset(job.settings.audioCodecName, 0, sizeof job.settings.audioCodecName);
    std::memset(job.info.audioLanguage, 0, sizeof job.info.audioLanguage);
    CopyText(job.settings.videoCodecName, "libx264");
    CopyText(job.settings.audioCodecName, "aac");
    CopyText(job.info.audioLanguage, "eng");
    // A negative start and the largest int64 test the sign and the range of the numbers in the
    // line.
    job.settings.trimStart = -5;
    job.info.duration = INT64_MAX;

    WorkerRequest request;
    // A default job beside the filled one must come back as a default job.
    request.jobs = {job, Job{}};
    request.outputFolder = "/out/\xff";
    request.merge = true;
    request.previewOn = false;
    request.threads = 3;
    request.takenOutputs = {"/out/a.mp4", "/out/a (2).mp4"};
    request.preview = {3, 325, 245};
    const std::string line = EncodeRequest(request);
    // The request must be one line, since the line itself is what travels to the worker.
    ASSERT_EQ(line.find('\n'), std::string::npos);

    WorkerRequest back;
    std::string error;
    ASSERT_TRUE(DecodeRequest(line, back, error)) << error;
    ASSERT_EQ(back.jobs.size(), 2u);
    const Job& j = back.jobs[0];
    EXPECT_EQ(j.sourcePath, job.sourcePath);
    EXPECT_EQ(j.outputName, job.outputName);
    EXPECT_EQ(j.outputExt, job.outputExt);
    EXPECT_EQ(j.checked, job.checked);
    EXPECT_EQ(j.lengthAsked, job.lengthAsked);
    EXPECT_EQ(j.targetSize, job.targetSize);
    // Both records end in padding, which carries nothing.
    EXPECT_EQ(std::memcmp(&j.settings, &job.settings, offsetof(OutputSettings, twoPass) + sizeof job.settings.twoPass),
              0);
    // The comparison stops at the end of the last field, colorRange, and skips the padding after
    // it.
    EXPECT_EQ(std::memcmp(&j.info, &job.info, offsetof(StreamInfo, colorRange) + sizeof job.info.colorRange), 0);
    // The default job is compared through its encoding, which leaves out the padding bytes.
    EXPECT_EQ(EncodeJob(back.jobs[1]), EncodeJob(Job{}));
    EXPECT_EQ(back.outputFolder, request.outputFolder);
    EXPECT_TRUE(back.merge);
    EXPECT_FALSE(back.previewOn);
    EXPECT_EQ(back.threads, 3);
    EXPECT_EQ(back.takenOutputs, request.takenOutputs);
    EXPECT_EQ(back.preview.fd, 3);
    EXPECT_EQ(back.preview.width, 325);
    EXPECT_EQ(back.preview.height, 245);

    // What is not a request is refused with a reason.
    for (const std::string bad : {"", "{", "{\"jobs\":[]}", "{\"jobs\":[{\"settings\":{\"volume\":\"x\"}}],\"run\":{}}",
                                  "{\"jobs\":[{\"settings\":{\"volume\":4294967296}}],\"run\":{}}",
                                  "{\"jobs\":[{\"info\":{\"audioLanguage\":\"too long a tag\"}}],\"run\":{}}"}) {
        // The rejected lines: empty, cut short, a request without a run, a volume that is text, a
        // volume of 2^32, and a language tag longer than its array.
        EXPECT_FALSE(DecodeRequest(bad, back, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

// Three jobs on two workers: a 20 s clip long enough to be killed mid-run and two 2 s clips that
// must still convert.
TEST(WorkerDriver, AWorkerKilledMidRunFailsItsJobAloneAndLeavesNoPartFile) {
    const std::string clip = Clip(20);
    const std::string shortClip = Clip(2);
    ASSERT_FALSE(clip.empty());
    ASSERT_FALSE(WorkerProgram().empty());
    test::TempDir out;
    Recorder recorder;
    WorkerDriver driver({MakeTestJob(clip, "killed.mp4"), MakeTestJob(shortClip, "second.mp4"),
                         MakeTestJob(shortClip, "third.mp4")},
                        Workers(out.path(), 2), &recorder);
    ASSERT_TRUE(driver.Start());
    // Once the first job has written part of its file, its worker is killed.
    pid_t killed = -1;
    // Polls every 20 ms until the first job has a position above zero and its part file exists,
    // then sends SIGKILL to the first listed worker pid.
    while (!driver.Finished() && killed < 0) {
        const std::vector<RunProgress> running = driver.Running();
        const std::vector<int> pids = driver.WorkerPids();
        if (!running.empty() && running.front().jobNumber == 1 && running.front().position > 0 && !pids.empty() &&
            fs::exists(PartPathOf(out.file("killed.mp4")))) {
            killed = pids.front();
            ASSERT_EQ(::kill(killed, SIGKILL), 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // If the run finished first, killed stays -1 and the test cannot show anything.
    ASSERT_GT(killed, 0) << "the first job ended before it could be killed";
    driver.WaitFinished();
    EXPECT_TRUE(recorder.runEnded);

    const std::vector<JobResult> results = driver.Results();
    ASSERT_EQ(results.size(), 3u);
    int failed = 0;
    for (const JobResult& r : results) {
        // The killed job is the one whose output is killed.mp4; it fails with the signal number in
        // the reason and names its source.
        if (r.output == out.file("killed.mp4")) {
            ++failed;
            EXPECT_EQ(r.outcome, JobOutcome::Failed);
            EXPECT_EQ(r.reason, "the conversion process ended unexpectedly (signal 9)");
            EXPECT_EQ(r.sources, std::vector<std::string>{clip});
        } else {
            EXPECT_EQ(r.outcome, JobOutcome::Converted) << r.output << ": " << r.reason;
            EXPECT_TRUE(fs::exists(r.output));
        }
    }
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(recorder.Ended().size(), 3u);
    // Neither the finished name nor any part file is left for the killed job.
    EXPECT_FALSE(fs::exists(out.file("killed.mp4")));
    EXPECT_TRUE(PartFiles(out.path()).empty());
}

// Each script is a fake worker that breaks off: without reading the request, after a started
// event, by a SIGSEGV of its own after progress, or after an ended event; each time the job fails
// with the way the process ended as the reason.
TEST(WorkerDriver, AWorkerThatEndsWithoutItsOutcomeFailsItsJob) {
    test::TempDir dir;
    const std::string output = dir.file("out.mp4");
    struct Case {
        const char* script;
        const char* reason;
    } cases[] = {
        {"exit 0", "the conversion process ended unexpectedly (exit status 0)"},
        {"read request; echo '{\"event\":\"started\",\"output\":\"OUT\"}'; exit 0",
         "the conversion process ended unexpectedly (exit status 0)"},
        {"read request; echo '{\"event\":\"progress\",\"state\":\"running\"}'; kill -SEGV $$",
         "the conversion process ended unexpectedly (signal 11)"},
        {"read request; echo '{\"event\":\"ended\",\"result\":{\"outcome\":\"converted\"}}'; exit 0",
         "the conversion process ended unexpectedly (exit status 0)"},
    };
    for (const Case& c : cases) {
        std::string text = c.script;
        // OUT becomes the real output path, so the started event names the part file as this
        // worker's own.
        if (const size_t at = text.find("OUT"); at != std::string::npos) text.replace(at, 3, output);
        const std::string program = dir.file("fake-worker");
        ASSERT_TRUE(test::WriteFile(program, "#!/bin/sh\n" + text + "\n"));
        ::chmod(program.c_str(), 0755);
        // A part file as a killed worker leaves it: unlocked.
        ASSERT_TRUE(test::WriteFile(PartPathOf(output), "half"));
        // A single worker, running the script instead of the real program.
        WorkerSettings settings = Workers(dir.path(), 1);
        settings.program = program;
        Recorder recorder;
        Job job;
        // A source path that does not exist; the fake worker never opens it.
        job.sourcePath = "/nowhere/in.avi";
        job.outputName = "out.mp4";
        WorkerDriver driver({job}, settings, &recorder);
        ASSERT_TRUE(driver.Start());
        driver.WaitFinished();
        const std::vector<JobResult> results = driver.Results();
        ASSERT_EQ(results.size(), 1u) << c.script;
        EXPECT_EQ(results[0].outcome, JobOutcome::Failed) << c.script;
        EXPECT_EQ(results[0].reason, c.reason) << c.script;
        // Removed only when the worker said it was its own.
        EXPECT_EQ(fs::exists(PartPathOf(output)), text.find(output) == std::string::npos) << c.script;
        // Removed by hand so the next case starts from a fresh part file.
        fs::remove(PartPathOf(output));
    }
}

TEST(WorkerDriver, JobsAtOnceWhoseInputsMapToOneNameGetDistinctOutputs) {
    const std::string clip = Clip(2);
    ASSERT_FALSE(clip.empty());
    test::TempDir out;
    Recorder recorder;
    // Three jobs with the same output name on three workers at once: the outputs are numbered "
    // (2)" and " (3)" so no two share a file, and each holds a video stream at index 0.
    WorkerDriver driver({MakeTestJob(clip, "same.mp4"), MakeTestJob(clip, "same.mp4"), MakeTestJob(clip, "same.mp4")},
                        Workers(out.path(), 3), &recorder);
    ASSERT_TRUE(driver.Start());
    driver.WaitFinished();
    std::set<std::string> outputs;
    for (const JobResult& r : driver.Results()) {
        EXPECT_EQ(r.outcome, JobOutcome::Converted) << r.reason;
        outputs.insert(r.output);
    }
    EXPECT_EQ(outputs, (std::set<std::string>{out.file("same.mp4"), out.file("same (2).mp4"),
                                               out.file("same (3).mp4")}));
    for (const std::string& o : outputs) EXPECT_EQ(test::FindStream(test::Probe(o), "video"), 0) << o;
}

TEST(WorkerDriver, ThePreviewMemoryIsReleasedWhenItsWorkerEnds) {
    const std::string clip = Clip(2);
    ASSERT_FALSE(clip.empty());
    test::TempDir out;
    // Memory files already open before the run, so only those the run opens are counted.
    const int before = PreviewMemoryFiles();
    Recorder recorder;
    std::atomic<int> duringRun{0};
    // Sampled as each job starts, when a worker and its memory file should exist; the largest
    // count seen is kept.
    recorder.onStarted = [&](const RunProgress&) { duringRun = std::max<int>(duringRun, PreviewMemoryFiles()); };
    WorkerSettings settings = Workers(out.path(), 2);
    settings.previewWidth = 160;
    settings.previewHeight = 160;
    std::atomic<int> pictures{0};
    std::atomic<bool> fits{true};
    // The callback counts pictures and checks their size against the 160x160 box.
    settings.showPreview = [&](const uint8_t*, int width, int height) {
        ++pictures;
        // 320x240 fitted into 160x160 keeps its shape.
        if (width != 160 || height != 120) fits = false;
    };
    WorkerDriver driver({MakeTestJob(clip, "a.mp4"), MakeTestJob(clip, "b.mp4")}, settings, &recorder);
    ASSERT_TRUE(driver.Start());
    driver.WaitFinished();
    for (const JobResult& r : driver.Results()) EXPECT_EQ(r.outcome, JobOutcome::Converted) << r.reason;
    // At least one memory file existed during the run, and after it the count is back to where it
    // was.
    EXPECT_GE(duringRun.load(), before + 1);
    EXPECT_GT(pictures.load(), 0);
    EXPECT_TRUE(fits);
    EXPECT_EQ(PreviewMemoryFiles(), before);
}

// An existing x.mp4 makes the driver ask once; answering no skips the job, and stopping while it
// waits ends the run with no result at all; either way the old file keeps its contents and no part
// file is left.
TEST(WorkerDriver, TheQuestionAboutAnExistingOutputIsAnsweredOrEndedByAStop) {
    const std::string clip = Clip(2);
    ASSERT_FALSE(clip.empty());
    test::TempDir out;
    ASSERT_TRUE(test::WriteFile(out.file("x.mp4"), "old"));
    for (const bool stop : {false, true}) {
        Recorder recorder;
        WorkerDriver driver({MakeTestJob(clip, "x.mp4")}, Workers(out.path(), 2), &recorder);
        ASSERT_TRUE(driver.Start());
        while (recorder.asked == 0 && !driver.Finished()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Exactly one question for one job, even when polling every 10 ms.
        ASSERT_EQ(recorder.asked, 1);
        if (stop) driver.Stop();
        else driver.AnswerOverwrite(false);
        driver.WaitFinished();
        const std::vector<JobResult> results = driver.Results();
        if (stop) {
            // Nothing began: no outcome, and no failure either.
            EXPECT_TRUE(results.empty());
        } else {
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0].outcome, JobOutcome::Skipped);
        }
        EXPECT_EQ(test::ReadFile(out.file("x.mp4")), "old");
        EXPECT_TRUE(PartFiles(out.path()).empty());
    }
}

}  // namespace
}  // namespace reel
