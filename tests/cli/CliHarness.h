// Running reelconv-cli from tests: as a plain child, on a pseudo-terminal
// (so that it draws its progress bar), or in the background to be
// interrupted; and the small media it converts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/support/TestSupport.h"

namespace reel::test {

// The program under test, beside the other programs of the build.
std::string CliPath();

// reelconv-cli with `args`, run from the build folder (where Format.xml is).
RunResult Cli(const std::vector<std::string>& args);

// reelconv-cli with `args` on a pseudo-terminal: everything it wrote to the
// terminal, and its exit status.
RunResult CliOnTerminal(const std::vector<std::string>& args);

// reelconv-cli started in the background, its standard error captured.
class CliProcess {
public:
    explicit CliProcess(const std::vector<std::string>& args);
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;
    void Signal(int signal);
    // Waits for the end: exit status (128 + signal when killed) and stderr.
    RunResult Wait();

private:
    pid_t pid_ = -1;
    int err_ = -1;
};

// Media made by the ffmpeg tool (cached in the fixture folder).
// 2 s, 320x240 at 25 fps, stereo 44.1 kHz sound: MPEG-4 and AAC in MP4.
std::string Clip();
// The same for 1 s.
std::string ShortClip();

// One line of text (no line break inside, one at the end) that names `file`
// by its name.
::testing::AssertionResult IsOneLineNaming(const std::string& text, const std::string& file);

// Streams and format of a converted file.
std::string FormatName(const ProbeMap& probe);
double FormatDuration(const ProbeMap& probe);
// A stream's rate "num/den" as a number; 0 when absent.
double Rate(const ProbeMap& probe, int stream, const std::string& key);

// How much picture and sound a file really holds, decoded as a player does
// (encoder delays the container records are left out): the first video
// stream's pictures over its frame rate, from a probe made with
// "-count_frames"; the first audio stream's samples over `sampleRate`.
// -1 when there is no such stream.
double VideoSeconds(const ProbeMap& countedProbe);
double AudioSeconds(const std::string& path, int sampleRate);

}  // namespace reel::test
