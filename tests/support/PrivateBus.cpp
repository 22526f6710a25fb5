/*
 * Starts a fake service under dbus-run-session as a child whose standard input and output are
 * pipes held by this object. The constructor blocks until the fake's first line and keeps the bus
 * address from it. ReadLine and WriteLine then exchange single lines, and the destructor closes
 * both pipes, which ends the fake, before reaping the child.
 */
#include "tests/support/PrivateBus.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace reel::test {

// Splits PATH on ':' and tests each folder. Empty entries, as in "/bin::/usr/bin" or an unset
// PATH, are skipped by the colon > pos check.
bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "";
    size_t pos = 0;
    while (pos <= dirs.size()) {
        size_t colon = dirs.find(':', pos);
        if (colon == std::string::npos) colon = dirs.size();
        const std::string candidate = dirs.substr(pos, colon - pos) + "/" + program;
        if (colon > pos && access(candidate.c_str(), X_OK) == 0) return true;
        pos = colon + 1;
    }
    return false;
}

PrivateBus::PrivateBus(const std::vector<std::string>& fake) {
    int in[2], out[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child, so input_ is the only write end of
    // the fake's standard input and closing it ends that input.
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    std::vector<std::string> argv = {"dbus-run-session", "--"};
    argv.insert(argv.end(), fake.begin(), fake.end());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // The parent drops the child's ends. If the spawn failed, nothing then holds the write end, so
    // ReadLine returns "" at once and the address stays empty.
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (rc != 0) pid_ = -1;
    const std::string ready = ReadLine();
    if (ready.rfind("ready ", 0) == 0) address_ = ready.substr(6);
}

PrivateBus::~PrivateBus() {
    if (input_ >= 0) close(input_);
    if (output_ >= 0) close(output_);
    if (pid_ > 0) {
        int status = 0;
        // The wait comes only after both pipes are closed: the fake ends at the end of its input,
        // so waiting first could block for good.
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

std::string PrivateBus::ReadLine() {
    std::string line;
    char c;
    while (output_ >= 0) {
        // Reads one byte at a time so nothing past the newline is consumed, and the next call
        // starts at the following line.
        const ssize_t n = read(output_, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        line += c;
    }
    return line;
}

void PrivateBus::WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    size_t done = 0;
    while (input_ >= 0 && done < text.size()) {
        const ssize_t n = write(input_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
}

}  // namespace reel::test
