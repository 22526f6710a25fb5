// Helpers for tests: media fixtures made by the ffmpeg tool, ffprobe checks of
// outputs, child programs started by argument vector, scratch folders.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace reel::test {

// Folders of the build: fixtures, the build tree itself and the source tree.
std::string FixtureDir();
std::string BuildDir();
std::string SourceDir();

// Result of a child program.
struct RunResult {
    int exitCode = -1;       // exit status, or 128 + signal number
    std::string out;         // captured standard output
    std::string err;         // captured standard error
};

// Starts argv[0] (looked up on PATH) with an argument vector, never a shell,
// waits for it and captures both output streams. `stdinText` is fed to it.
RunResult Run(const std::vector<std::string>& argv, const std::string& stdinText = {});

// Returns the path of fixture `name` in FixtureDir(), making it first when it
// does not exist: runs `ffmpeg -y -hide_banner -loglevel error <args> <tmp>`
// and renames the result into place, so parallel tests never see half a file.
// The output container follows the extension of `name`. Fails the calling
// test (ADD_FAILURE) and returns "" when ffmpeg fails.
std::string Fixture(const std::string& name, const std::vector<std::string>& ffmpegArgs);

// 4 s, 320x240 MPEG-4 video with two AAC tracks (440 Hz "eng", the
// default; 1000 Hz "fra", titled "Commentary") and two SRT tracks ("eng":
// "HELLO WORLD" 0.5-2.5 s, "AGAIN" 3-4 s; "fra": "BONJOUR" 1-2 s), in MKV.
std::string TracksFixture();

// ffprobe -show_format -show_streams in "flat" form: keys such as
// "streams.stream.0.codec_name" and "format.duration", values unquoted.
// Empty when ffprobe fails.
using ProbeMap = std::map<std::string, std::string>;
ProbeMap Probe(const std::string& path, const std::vector<std::string>& extraArgs = {});

// Value of stream `index`'s field `key` ("codec_name", "width", ...), or "".
std::string StreamField(const ProbeMap& probe, int index, const std::string& key);
// Index of the first stream of codec_type `type` ("video", "audio"), or -1.
int FindStream(const ProbeMap& probe, const std::string& type);
// Number of streams in the probe.
int StreamCount(const ProbeMap& probe);

// Decodes the first video frame at or after `seconds` of `path` to raw pixels
// in `pixFmt` ("gray", "yuv420p", "rgb24"), with ffmpeg. Empty on failure.
std::vector<unsigned char> DecodeFrame(const std::string& path, double seconds,
                                       const std::string& pixFmt);

// A fresh empty folder under the build tree, removed with its contents when
// the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Whole contents of a file ("" when it cannot be read) and writing one.
std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes);

// A copy of `path` (Matroska) whose header gives `seconds` as its duration;
// "" when it cannot be made.
std::string WithHeaderDuration(const std::string& path, const std::string& copy, double seconds);

}  // namespace reel::test
