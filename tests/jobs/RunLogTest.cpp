// The run's activity log: what it says of a run, the media libraries'
// messages from any thread, and the folder that keeps the last runs.
#include "jobs/RunLog.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

namespace reel {
namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// These values show in the expected job line: frame rate 29970 prints as 29.97 fps, 1500000 bits a
// second as 1500 kb/s, the five-second start as 00:00:05 and the minute as 00:01:00.
Job SampleJob() {
    Job job;
    job.sourcePath = "/media/clip.mkv";
    job.outputName = "clip_trans.mp4";
    job.settings.videoOn = 1;
    std::snprintf(job.settings.videoCodecName, sizeof job.settings.videoCodecName, "libx264");
    job.settings.outWidth = 640;
    job.settings.outHeight = 360;
    job.settings.frameRate = 29970;
    job.settings.videoBitRate = 1500000;
    job.settings.audioOn = 1;
    std::snprintf(job.settings.audioCodecName, sizeof job.settings.audioCodecName, "aac");
    job.settings.sampleRate = 44100;
    job.settings.channels = 2;
    job.settings.audioBitRate = 128000;
    job.settings.volume = kUnityVolume;
    job.settings.trimStart = 5 * kUnitsPerSecond;
    job.settings.trimLength = 60 * kUnitsPerSecond;
    job.settings.cropRight = 1280;
    job.settings.cropBottom = 720;
    return job;
}

TEST(RunLog, TellsTheRunItsSettingsTheLibrariesWarningsAndEachFailureWithItsReason) {
    test::TempDir dir;
    const std::string path = dir.file("run.log");
    // The log takes the warnings even when nothing reaches stderr.
    const int level = av_log_get_level();
    av_log_set_level(AV_LOG_QUIET);
    {
        RunLog log;
        std::string error;
        ASSERT_TRUE(log.Open(path, error)) << error;
        Job skipped = SampleJob();
        // An unchecked job is left out: the run counts 1 file and must not name this source.
        skipped.checked = false;
        skipped.sourcePath = "/media/unchecked.mkv";
        RunSettings settings;
        settings.outputFolder = "/out";
        settings.threads = 2;
        log.RunStarted({SampleJob(), skipped}, settings);

        // The libraries log from their own threads.
        std::thread worker([] {
            av_log(nullptr, AV_LOG_WARNING, "stream %d is odd\n", 3);
            av_log(nullptr, AV_LOG_ERROR, "broken packet\n");
            av_log(nullptr, AV_LOG_INFO, "just chatter\n");
        });
        worker.join();

        JobResult converted;
        converted.output = "/out/clip_trans.mp4";
        converted.outcome = JobOutcome::Converted;
        converted.length = 60 * kUnitsPerSecond;
        JobResult failed;
        failed.output = "/out/bad_trans.mp4";
        failed.outcome = JobOutcome::Failed;
        failed.reason = "'bad.mkv': Invalid data found when processing input";
        log.JobEnded(converted);
        log.JobEnded(failed);
        // The summary counts each outcome in the results it is given: one converted, one failed.
        log.RunEnded({converted, failed}, false);
    }
    // A closed log takes no more messages.
    av_log(nullptr, AV_LOG_WARNING, "after the run\n");
    av_log_set_level(level);

    const std::string text = test::ReadFile(path);
    EXPECT_TRUE(Has(text, "run of 1 file into \"/out\", 2 threads")) << text;
    EXPECT_TRUE(Has(text, "job \"/media/clip.mkv\" -> \"clip_trans.mp4\": video libx264 640x360 29.97 fps 1500 kb/s; "
                          "audio aac 44100 Hz 2 ch 128 kb/s; from 00:00:05 for 00:01:00; area 0,0-1280,720 zoom keep"))
        << text;
    EXPECT_FALSE(Has(text, "unchecked.mkv")) << text;
    EXPECT_TRUE(Has(text, "media warning: stream 3 is odd")) << text;
    EXPECT_TRUE(Has(text, "media error: broken packet")) << text;
    EXPECT_FALSE(Has(text, "just chatter")) << text;
    EXPECT_FALSE(Has(text, "after the run")) << text;
    EXPECT_TRUE(Has(text, "\"clip_trans.mp4\" converted, 00:01:00")) << text;
    EXPECT_TRUE(Has(text, "\"bad_trans.mp4\" failed: 'bad.mkv': Invalid data found when processing input")) << text;
    EXPECT_TRUE(Has(text, "run ended: 1 converted, 0 skipped, 1 failed, 0 partial")) << text;
    // Every line is stamped and whole.
    std::istringstream lines(text);
    // Each line must begin with a hh:mm:ss stamp and a blank, and the text must end in a newline,
    // so no line was cut or run into another.
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.size() > 9 && line[2] == ':' && line[5] == ':' && line[8] == ' ') << line;
    EXPECT_EQ(text.back(), '\n');
}

TEST(RunLog, ALogThatCannotBeWrittenSaysWhere) {
    test::TempDir dir;
    RunLog log;
    std::string error;
    // Open fails in a missing folder, names the path in the error and leaves the log closed;
    // NewRunLogPath gives an empty path and names a folder it cannot make.
    EXPECT_FALSE(log.Open(dir.file("missing/run.log"), error));
    EXPECT_TRUE(Has(error, dir.file("missing/run.log"))) << error;
    EXPECT_FALSE(log.IsOpen());
    std::string pathError;
    EXPECT_EQ(NewRunLogPath("/proc/no-such-folder/logs", 0, pathError), "");
    EXPECT_TRUE(Has(pathError, "/proc/no-such-folder/logs")) << pathError;
}

TEST(RunLog, TheFolderKeepsTheLastTwentyRunsInTheOrderTheyRan) {
    test::TempDir dir;
    const std::string folder = dir.file("state/reelconv/logs");
    std::vector<std::string> made;
    std::string error;
    // 25 runs, two in each second.
    for (int i = 0; i < 25; ++i) {
        // i / 2 puts two runs in each second, so the names must still differ; pruning after each
        // run must end with just the last kRunLogsKept logs, and notes.txt, not a run log, must be
        // left alone.
        const std::string path = NewRunLogPath(folder, std::time_t(1700000000 + i / 2), error);
        ASSERT_FALSE(path.empty()) << error;
        made.push_back(path);
        PruneRunLogs(folder);
    }
    test::WriteFile(folder + "/notes.txt", "mine");
    PruneRunLogs(folder);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().string());
    std::sort(left.begin(), left.end());
    // The last kRunLogsKept paths made, plus notes.txt. Both lists are sorted, so only which files
    // remain is compared.
    std::vector<std::string> expected(made.end() - kRunLogsKept, made.end());
    expected.push_back(folder + "/notes.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(kRunLogsKept, 20);
}

// An absolute XDG_STATE_HOME takes "reelconv/logs" under it, while a relative one falls back to
// the HOME default. The variable is put back as it was, or removed if it was unset.
TEST(RunLog, TheFolderFollowsXdgStateHome) {
    const char* saved = std::getenv("XDG_STATE_HOME");
    const std::string previous = saved ? saved : "";
    setenv("XDG_STATE_HOME", "/var/tmp/state", 1);
    EXPECT_EQ(RunLogFolder(), "/var/tmp/state/reelconv/logs");
    // A relative value is not a state folder: the default stands.
    setenv("XDG_STATE_HOME", "state", 1);
    EXPECT_EQ(RunLogFolder(), std::string(std::getenv("HOME")) + "/.local/state/reelconv/logs");
    if (saved) setenv("XDG_STATE_HOME", previous.c_str(), 1);
    else unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace reel
