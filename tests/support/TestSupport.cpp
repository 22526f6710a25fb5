/*
 * Runs child programs without a shell: Run spawns argv[0] with three pipes and a poll loop, and
 * Fixture, TracksFixture, Probe and DecodeFrame build on it to make media with ffmpeg and read it
 * back with ffprobe. Two static initialisers set the display platform and the config and state
 * folders before main, so every test process gets them. Fixtures are made once in the fixture
 * folder and reused by later runs. TempDir and the file helpers give each test scratch space under
 * the build tree.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace reel::test {
namespace fs = std::filesystem;

namespace {
// Tests never need a display: windows are made on the offscreen platform
// unless the caller chose another one.
const bool kOffscreenDefault = [] {
    // The final 0 keeps a QT_QPA_PLATFORM that the caller already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return true;
}();

// Settings and run logs written by tests stay in the build tree, never in
// the user's own folders.
const bool kConfigInBuildTree = [] {
    const char* build = std::getenv("REEL_BUILD_DIR");
    const std::string tests = (build && *build ? build : REEL_BUILD_DIR_DEFAULT) + std::string("/tests");
    // Overwrite is 1 here, so these always replace the user's values; an empty REEL_BUILD_DIR
    // counts as unset.
    setenv("XDG_CONFIG_HOME", (tests + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (tests + "/state").c_str(), 1);
    return true;
}();

std::string EnvOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    // An empty variable is treated like an unset one.
    return (v && *v) ? v : fallback;
}
}  // namespace

std::string FixtureDir() {
    std::string dir = EnvOr("REEL_FIXTURE_DIR", REEL_FIXTURE_DIR_DEFAULT);
    std::error_code ec;
    // Created on demand; errors are ignored, so the path is returned even if creation failed.
    fs::create_directories(dir, ec);
    return dir;
}
std::string BuildDir() { return EnvOr("REEL_BUILD_DIR", REEL_BUILD_DIR_DEFAULT); }
std::string SourceDir() { return EnvOr("REEL_SOURCE_DIR", REEL_SOURCE_DIR_DEFAULT); }

RunResult Run(const std::vector<std::string>& argv, const std::string& stdinText) {
    RunResult result;
    // An empty argv gives exitCode -1 and no output.
    if (argv.empty()) return result;
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) != 0) return result;
    if (pipe(outPipe) != 0) { close(inPipe[0]); close(inPipe[1]); return result; }
    if (pipe(errPipe) != 0) {
        close(inPipe[0]); close(inPipe[1]); close(outPipe[0]); close(outPipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // After the dup2 steps, the child closes every original pipe end; if it kept inPipe[1], its
    // standard input would never reach end of file.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
        posix_spawn_file_actions_addclose(&actions, fd);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Closing the child's ends here lets the reads below see end of file once the child exits.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(inPipe[1]); close(outPipe[0]); close(errPipe[0]);
        // posix_spawnp returns the error number, which strerror turns into the message; exitCode
        // stays -1.
        result.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
        return result;
    }
    // Feed stdin and drain both outputs together so no pipe fills up.
    size_t fed = 0;
    int inFd = inPipe[1];
    // With nothing to feed, standard input is closed at once so the child sees end of file
    // immediately.
    if (stdinText.empty()) { close(inFd); inFd = -1; }
    bool outOpen = true, errOpen = true;
    char buf[65536];
    // Runs until both outputs have reached end of file and all input is written; each pass polls
    // only the descriptors still open.
    while (outOpen || errOpen || inFd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        // An interrupted poll is retried; any other poll error leaves the loop and goes on to wait
        // for the child.
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == inFd) {
                ssize_t w = write(inFd, stdinText.data() + fed, stdinText.size() - fed);
                if (w > 0) fed += size_t(w);
                // A failed write, or the last byte written, closes the input, which gives the
                // child its end of file.
                if (w < 0 || fed == stdinText.size()) { close(inFd); inFd = -1; }
                continue;
            }
            ssize_t r = read(fds[i].fd, buf, sizeof buf);
            if (r > 0) {
                (fds[i].fd == outPipe[0] ? result.out : result.err).append(buf, size_t(r));
            } else {
                // A read of 0 or an error marks that stream as finished.
                if (fds[i].fd == outPipe[0]) outOpen = false; else errOpen = false;
            }
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    // Retried on EINTR until the child is reaped.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
    return result;
}

std::string Fixture(const std::string& name, const std::vector<std::string>& ffmpegArgs) {
    const std::string path = FixtureDir() + "/" + name;
    // An existing file is returned as it is, never checked or rebuilt.
    if (fs::exists(path)) return path;
    // The temporary keeps the extension so ffmpeg picks the same container.
    const std::string ext = fs::path(name).extension().string();
    // The process id in the name keeps parallel test processes from writing the same temporary;
    // the rename within one folder then puts a whole file in place.
    const std::string tmp = FixtureDir() + "/.tmp-" + std::to_string(getpid()) + "-" +
                            fs::path(name).stem().string() + ext;
    std::vector<std::string> argv = {"ffmpeg", "-y", "-hide_banner", "-loglevel", "error",
                                     "-nostdin"};
    argv.insert(argv.end(), ffmpegArgs.begin(), ffmpegArgs.end());
    argv.push_back(tmp);
    RunResult r = Run(argv);
    // A zero exit without an output file also counts as a failure; any partial temporary is
    // removed.
    if (r.exitCode != 0 || !fs::exists(tmp)) {
        ADD_FAILURE() << "fixture " << name << " could not be made: " << r.err;
        std::error_code ec;
        fs::remove(tmp, ec);
        return {};
    }
    std::error_code ec;
    // rename replaces a file that another process put in place meanwhile, so the path still ends
    // up holding a whole file.
    fs::rename(tmp, path, ec);
    if (ec) {
        ADD_FAILURE() << "fixture " << name << ": " << ec.message();
        return {};
    }
    return path;
}

ProbeMap Probe(const std::string& path, const std::vector<std::string>& extraArgs) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error", "-show_format", "-show_streams"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    // Extra arguments go before the output format and the path.
    argv.insert(argv.end(), {"-of", "flat", path});
    RunResult r = Run(argv);
    ProbeMap map;
    if (r.exitCode != 0) return map;
    std::istringstream in(r.out);
    std::string line;
    // Each line is key=value. Lines without '=' are skipped, and a repeated key keeps its last
    // value.
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        // Only a value that both starts and ends with a quote is unquoted, so "h264" in quotes
        // becomes h264; anything inside stays as ffprobe wrote it.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        map[line.substr(0, eq)] = value;
    }
    return map;
}

std::string StreamField(const ProbeMap& probe, int index, const std::string& key) {
    auto it = probe.find("streams.stream." + std::to_string(index) + "." + key);
    return it == probe.end() ? std::string() : it->second;
}

// Counts stream indices from 0 upward and stops at the first one without an ".index" key.
int StreamCount(const ProbeMap& probe) {
    int n = 0;
    while (probe.count("streams.stream." + std::to_string(n) + ".index")) ++n;
    return n;
}

int FindStream(const ProbeMap& probe, const std::string& type) {
    // Returns the lowest matching index.
    for (int i = 0, n = StreamCount(probe); i < n; ++i)
        if (StreamField(probe, i, "codec_type") == type) return i;
    return -1;
}

std::vector<unsigned char> DecodeFrame(const std::string& path, double seconds,
                                       const std::string& pixFmt) {
    char ss[32];
    // Three decimals, so 1.5 becomes "1.500".
    std::snprintf(ss, sizeof ss, "%.3f", seconds);
    // With -ss after -i, ffmpeg decodes from the start and discards frames before that time; the
    // raw frame goes to standard output and is returned byte for byte.
    RunResult r = Run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-i", path,
                       "-ss", ss, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", pixFmt, "-"});
    if (r.exitCode != 0) return {};
    return std::vector<unsigned char>(r.out.begin(), r.out.end());
}

TempDir::TempDir() {
    fs::path base = fs::path(BuildDir()) / "test-tmp";
    std::error_code ec;
    fs::create_directories(base, ec);
    // mkdtemp replaces the six X's in place, which needs a writable, null-terminated buffer rather
    // than the std::string's own data.
    std::string templ = (base / "t-XXXXXX").string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    // If mkdtemp fails, path_ stays empty.
    if (mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
    // The empty check keeps a failed construction from removing anything; removal errors are
    // ignored.
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
    // Binary mode keeps the bytes unchanged; a file that cannot be opened gives "", the same as an
    // empty one.
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    // trunc drops any earlier contents; the result tells whether opening and writing succeeded.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

std::string TracksFixture() {
    const std::string made = FixtureDir() + "/tracks.mkv";
    if (std::filesystem::exists(made)) return made;
    // The text files are this process's own: tests in parallel may make the
    // fixture at the same time.
    const std::string own = std::to_string(getpid());
    // The process id makes the subtitle inputs this process's own.
    const std::string english = FixtureDir() + "/tracks_eng_" + own + ".srt";
    const std::string french = FixtureDir() + "/tracks_fra_" + own + ".srt";
    WriteFile(english, "1\n00:00:00,500 --> 00:00:02,500\nHELLO WORLD\n\n2\n00:00:03,000 --> 00:00:04,000\nAGAIN\n\n");
    WriteFile(french, "1\n00:00:01,000 --> 00:00:02,000\nBONJOUR\n\n");
    // The five inputs are mapped in order, giving one video, two audio and two subtitle streams;
    // the per-stream metadata sets the languages and the second audio's title.
    const std::string path = Fixture("tracks.mkv", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4",
                                  "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4",
                                  "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=4",
                                  "-i", english, "-i", french,
                                  "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-map", "4",
                                  "-c:v", "mpeg4", "-q:v", "4", "-c:a", "aac", "-c:s", "srt",
                                  "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=fra",
                                  "-metadata:s:a:1", "title=Commentary", "-metadata:s:s:0", "language=eng",
                                  "-metadata:s:s:1", "language=fra"});
    // Removed whether or not the fixture was made.
    std::filesystem::remove(english);
    std::filesystem::remove(french);
    return path;
}

std::string WithHeaderDuration(const std::string& path, const std::string& copy, double seconds) {
    std::string bytes = ReadFile(path);
    // Searches the whole file for the first place where a fixed three-byte marker occurs; without
    // it, no copy is made and "" is returned.
    const size_t at = bytes.find(std::string("\x44\x89\x88", 3));
    if (at == std::string::npos) return "";
    uint64_t bits = 0;
    // The duration is written in milliseconds as an 8-byte double, so 2 seconds gives 2000.0.
    const double ms = seconds * 1000;
    std::memcpy(&bits, &ms, 8);
    // The double's bits go into the 8 bytes after the marker, most significant byte first.
    for (int i = 0; i < 8; ++i) bytes[at + 3 + size_t(i)] = char(bits >> (56 - 8 * i));
    return WriteFile(copy, bytes) ? copy : "";
}

}  // namespace reel::test
