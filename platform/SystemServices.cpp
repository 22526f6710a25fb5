/*
 * Implements the services that have no windows. Messages go to standard error, questions answer
 * No, and the pickers return nothing. Opening paths or addresses and the systemctl fallback all
 * pass through Launch to the injected launcher, which is StartDetached by default. StartDetached
 * double-forks so the started program is no longer a child of the caller, and it uses a
 * close-on-exec pipe to learn whether exec succeeded.
 */
#include "platform/SystemServices.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace reel {
namespace {

namespace fs = std::filesystem;

// Requires a regular file the process may execute, so a directory with the execute bit set fails.
bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Full path of `name` on PATH; empty entries (the current directory) are not
// searched.
std::string SearchPath(const std::string& name) {
    const char* env = std::getenv("PATH");
    std::string path = (env && *env) ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t pos = 0;
    // After a trailing ':' pos equals size, so "/usr/bin:" checks "/usr/bin" and then an empty
    // entry, which is skipped; relative entries are skipped too.
    while (pos <= path.size()) {
        size_t colon = path.find(':', pos);
        if (colon == std::string::npos) colon = path.size();
        std::string dir = path.substr(pos, colon - pos);
        if (!dir.empty() && dir.front() == '/') {
            std::string candidate = dir + "/" + name;
            if (IsExecutableFile(candidate)) return candidate;
        }
        pos = colon + 1;
    }
    return {};
}

}  // namespace

bool StartDetached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return false;
    const std::string program =
        argv[0].find('/') != std::string::npos ? argv[0] : SearchPath(argv[0]);
    if (program.empty() || !IsExecutableFile(program)) return false;

    // Everything the children use is prepared here: after fork only
    // async-signal-safe calls are allowed.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    sigset_t noSignals;
    sigemptyset(&noSignals);

    // The grandchild reports a failed exec through this pipe; a successful
    // exec closes it (close-on-exec) and the parent reads end-of-file.
    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0) return false;
    const pid_t child = fork();
    if (child < 0) {
        close(status[0]);
        close(status[1]);
        return false;
    }
    if (child == 0) {
        close(status[0]);
        // The intermediate child starts a new session and exits right after forking, leaving the
        // caller only it to reap. Its exit code 1 reports a failed second fork.
        setsid();
        const pid_t grandchild = fork();
        if (grandchild != 0) _exit(grandchild > 0 ? 0 : 1);
        // Resets the signal mask and these two dispositions, which exec would otherwise carry over
        // from the caller into the program.
        sigprocmask(SIG_SETMASK, &noSignals, nullptr);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGCHLD, SIG_DFL);
        // Marks every descriptor from 3 upward as close-on-exec. The status pipe then stays
        // writable until exec succeeds, and no other descriptor reaches the program.
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        execv(program.c_str(), args.data());
        int error = errno;
        ssize_t ignored = write(status[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    close(status[1]);
    int error = 0;
    ssize_t n;
    do {
        // Returns 0 at end-of-file once every write end is closed: the parent's already, the
        // intermediate child's at its exit, and the grandchild's at exec. A failed exec instead
        // delivers errno.
        n = read(status[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    close(status[0]);
    // The intermediate child exits as soon as it has forked.
    int childStatus = 0;
    while (waitpid(child, &childStatus, 0) < 0 && errno == EINTR) {
    }
    const bool forked = WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0;
    // Both must hold, because a failed second fork also gives end-of-file, and only the exit
    // status tells it apart.
    return forked && n == 0;
}

SystemServices::SystemServices(Launcher launcher, PowerOff powerOff)
    : launcher_(launcher ? std::move(launcher) : Launcher(StartDetached)), powerOff_(std::move(powerOff)) {}

void SystemServices::ShowMessage(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Always 2, the value AskYesNo gives for No or a closed box.
int SystemServices::AskYesNo(const std::string&, int) { return 2; }

bool SystemServices::CountDown(const std::string& text, int seconds) {
    std::string shown = text;
    // Replaces only the last "%1": "Off in %1 s" with 30 becomes "Off in 30 s", and true reports
    // the count as run out.
    if (const size_t at = shown.rfind("%1"); at != std::string::npos) shown.replace(at, 2, std::to_string(seconds));
    ShowMessage(shown);
    return true;
}

std::vector<std::string> SystemServices::OpenFiles(const FileDialogRequest&) { return {}; }

std::string SystemServices::PickFolder(const std::string&, const std::string&) { return {}; }

bool SystemServices::OpenPath(const std::string& path) {
    if (path.empty()) return false;
    // An absolute path never reads as an option of the opener.
    std::error_code ec;
    // Turns "-x" into "<current folder>/-x", so xdg-open never takes it as an option.
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return false;
    return Launch({"xdg-open", absolute.string()});
}

bool SystemServices::OpenUrl(const std::string& url) {
    if (url.empty() || url.front() == '-') return false;
    if (Launch({"xdg-open", url})) return true;
    if (const char* browsers = std::getenv("BROWSER"); browsers && *browsers) {
        std::string list = browsers;
        size_t pos = 0;
        while (pos <= list.size()) {
            size_t colon = list.find(':', pos);
            if (colon == std::string::npos) colon = list.size();
            std::string program = list.substr(pos, colon - pos);
            if (!program.empty() && Launch({program, url})) return true;
            pos = colon + 1;
        }
    }
    return Launch({"x-www-browser", url});
}

bool SystemServices::ShutDown(std::string& reason) {
    std::string unreachable;
    if (powerOff_) {
        switch (powerOff_(reason)) {
        case PowerOffAnswer::Accepted: return true;
        case PowerOffAnswer::Refused: return false;
        // Keeps the service's reason to prefix the systemctl failure: for example, "no bus" gives
        // "no bus, and systemctl could not be started".
        case PowerOffAnswer::Unreachable: unreachable = reason; break;
        }
    }
    if (Launch({"systemctl", "poweroff"})) {
        reason.clear();
        return true;
    }
    reason = "systemctl could not be started";
    if (!unreachable.empty()) reason = unreachable + ", and " + reason;
    return false;
}

void SystemServices::SplashDelay(int ms) {
    // Zero or negative delays return at once.
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool SystemServices::Launch(const std::vector<std::string>& argv) { return launcher_(argv); }

}  // namespace reel
