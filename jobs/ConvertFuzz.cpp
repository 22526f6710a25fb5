// libFuzzer entry: converts arbitrary bytes as a source file, one second of
// it at most, through the job runner into a small MKV in memory-backed
// storage, as the window and the command line convert.
#include "jobs/JobRunner.h"
#include "media/FuzzInput.h"
#include "platform/Text.h"
#include "platform/Time.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

std::string gFolder;

reel::Profile SmallProfile() {
    reel::Profile p = reel::DefaultProfile();
    reel::OutputSettings& s = p.settings;
    reel::CopyText(s.videoCodecName, "mpeg4");
    reel::CopyText(s.audioCodecName, "aac");
    s.videoOn = 1;
    s.audioOn = 1;
    s.outWidth = 64;
    s.outHeight = 48;
    s.frameRate = 25000;
    s.videoBitRate = 200000;
    s.sampleRate = 22050;
    s.channels = 2;
    s.audioBitRate = 64000;
    reel::CopyText(p.FormatExt, u".mkv");
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    char folder[] = "/dev/shm/convert_fuzz_XXXXXX";
    gFolder = mkdtemp(folder) ? folder : "/tmp";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const reel::FuzzInputFile input(data, size);
    if (input.Path().empty()) return 0;
    reel::Job job;
    if (reel::MakeJob(input.Path(), SmallProfile(), job)) {
        job.outputName = "out.mkv";
        if (job.settings.trimLength <= 0 || job.settings.trimLength > reel::kUnitsPerSecond)
            job.settings.trimLength = reel::kUnitsPerSecond;
        job.lengthAsked = reel::kUnitsPerSecond;
        reel::RunSettings settings;
        settings.outputFolder = gFolder;
        reel::JobRunner runner({job}, settings, nullptr);
        if (runner.Start()) runner.WaitFinished();
        std::remove((gFolder + "/out.mkv").c_str());
    }
    return 0;
}
