/*
 * Starts the reelconv-cli binary for tests in three ways and reads back what it leaves. Cli hands
 * a full argument list to Run. CliOnTerminal runs it under forkpty and collects every byte written
 * to the terminal. CliProcess spawns it with only standard error piped back, so a test can signal
 * it and then call Wait. Argv and Status serve the last two: Argv builds the exec vector and
 * Status turns a wait status into a shell-style code. The remaining functions make the fixture
 * clips and read numbers out of probe maps or an ffmpeg decode.
 */
#include "CliHarness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace reel::test {
namespace {

// Returns pointers into the strings of keep, so keep must stay alive and unchanged until the exec
// or spawn has used them. The list starts with CliPath() as argv[0] and ends with the null the
// exec family requires.
std::vector<char*> Argv(const std::vector<std::string>& args, std::vector<std::string>& keep) {
    keep.clear();
    keep.push_back(CliPath());
    keep.insert(keep.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : keep) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Follows the shell convention: a normal exit gives its code, and a death by signal gives 128 plus
// the signal, so SIGTERM (15) gives 143 and SIGINT (2) gives 130. Any other status gives -1.
int Status(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

}  // namespace

std::string CliPath() { return BuildDir() + "/reelconv-cli"; }

RunResult Cli(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {CliPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv);
}

RunResult CliOnTerminal(const std::vector<std::string>& args) {
    RunResult result;
    std::vector<std::string> keep;
    std::vector<char*> argv = Argv(args, keep);
    int master = -1;
    // The child's standard input, output and error all become the pseudo-terminal, so everything
    // the program prints, stdout included, lands in result.err, with each "\n" turned into "\r\n"
    // by the terminal.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return result;
    if (pid == 0) {
        execve(argv[0], argv.data(), environ);
        // Reached only when execve fails; the 127 then comes back through Status as the exit code.
        _exit(127);
    }
    char buf[4096];
    // Drains the terminal until read returns 0 or fails with anything but EINTR. Reading comes
    // before waitpid so that a child blocked on a full terminal buffer can still finish.
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) {
            result.err.append(buf, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // EIO once the child has closed the terminal
    }
    close(master);
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = Status(raw);
    return result;
}

// If pipe2 fails, pid_ and err_ stay -1, so Signal, Wait and the destructor all do nothing.
CliProcess::CliProcess(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stderr becomes a duplicate of the write end. That duplicate does not carry
    // O_CLOEXEC, while both original pipe descriptors close at exec, so in the child only fd 2
    // holds the pipe. Stdin and stdout go to /dev/null.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> keep;
    std::vector<char*> argv = Argv(args, keep);
    // When the spawn fails, pid_ is -1, so Wait returns an empty result; err_ is still stored
    // below and closed by the destructor.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or the read loop in Wait would never see end of file.
    close(pipeFds[1]);
    err_ = pipeFds[0];
}

CliProcess::~CliProcess() {
    if (pid_ > 0) {
        // A child still running when the object dies is killed and reaped through Wait, so no
        // conversion outlives its test.
        kill(pid_, SIGKILL);
        Wait();
    }
    if (err_ >= 0) close(err_);
}

void CliProcess::Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
}

RunResult CliProcess::Wait() {
    RunResult result;
    if (pid_ <= 0) return result;
    char buf[4096];
    ssize_t n;
    // Reads until end of file, which comes once every holder of the write end, normally just the
    // exited child, has closed it; EINTR restarts the read, and any other error stops it.
    while ((n = read(err_, buf, sizeof buf)) != 0) {
        if (n > 0) result.err.append(buf, size_t(n));
        else if (errno != EINTR) break;
    }
    int raw = 0;
    while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    // Clearing pid_ turns a second Wait, and the destructor's kill, into no-ops.
    pid_ = -1;
    result.exitCode = Status(raw);
    return result;
}

std::string Clip() {
    return Fixture("cli_clip.mp4",
                   {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi",
                    "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-ac", "2", "-c:v",
                    "mpeg4", "-q:v", "4", "-c:a", "aac", "-shortest"});
}

std::string ShortClip() {
    return Fixture("cli_clip_1s.mp4",
                   {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-f", "lavfi",
                    "-i", "sine=frequency=660:sample_rate=44100:duration=1", "-ac", "2", "-c:v",
                    "mpeg4", "-q:v", "4", "-c:a", "aac", "-shortest"});
}

::testing::AssertionResult IsOneLineNaming(const std::string& text, const std::string& file) {
    // Only the last path component must appear: for "/tmp/x/clip.mp4" the text must contain
    // "clip.mp4" and end in its only newline.
    const std::string name = std::filesystem::path(file).filename().string();
    if (text.empty() || text.back() != '\n')
        return ::testing::AssertionFailure() << "not one ended line: \"" << text << "\"";
    if (text.find('\n') != text.size() - 1)
        return ::testing::AssertionFailure() << "more than one line: \"" << text << "\"";
    if (text.find(name) == std::string::npos)
        return ::testing::AssertionFailure() << "\"" << text << "\" does not name " << name;
    return ::testing::AssertionSuccess();
}

std::string FormatName(const ProbeMap& probe) {
    auto it = probe.find("format.format_name");
    return it == probe.end() ? std::string() : it->second;
}

double FormatDuration(const ProbeMap& probe) {
    auto it = probe.find("format.duration");
    return it == probe.end() ? 0.0 : std::atof(it->second.c_str());
}

double Rate(const ProbeMap& probe, int stream, const std::string& key) {
    const std::string value = StreamField(probe, stream, key);
    const size_t slash = value.find('/');
    // "24000/1001" gives about 23.976, and "25" gives 25. A zero or missing denominator, as in
    // "0/0", gives 0, and an empty field parses as 0 too.
    if (slash == std::string::npos) return std::atof(value.c_str());
    const double den = std::atof(value.c_str() + slash + 1);
    return den > 0 ? std::atof(value.substr(0, slash).c_str()) / den : 0.0;
}

double VideoSeconds(const ProbeMap& countedProbe) {
    const int v = FindStream(countedProbe, "video");
    const double rate = Rate(countedProbe, v, "r_frame_rate");
    const std::string frames = StreamField(countedProbe, v, "nb_read_frames");
    // Frames over rate: for example, 37 pictures at "25/1" give 1.48 s. A missing stream, frame
    // count or positive rate yields -1.
    if (v < 0 || frames.empty() || rate <= 0) return -1;
    return std::atof(frames.c_str()) / rate;
}

double AudioSeconds(const std::string& path, int sampleRate) {
    const RunResult r = Run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-i", path,
                             "-map", "0:a:0", "-f", "s16le", "-ac", "1", "-"});
    if (r.exitCode != 0 || sampleRate <= 0) return -1;
    // The sound is decoded to one channel of 16-bit samples, two bytes each, at its own rate. At
    // 44100 Hz, 132300 bytes are 66150 samples, or 1.5 s. A failed decode or a rate of zero or
    // less gives -1.
    return double(r.out.size() / 2) / sampleRate;
}

}  // namespace reel::test
