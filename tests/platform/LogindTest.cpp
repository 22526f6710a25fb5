// Shutting down through logind: against a fake logind on the session bus of
// a private D-Bus session (dbus-run-session), and without any bus. Programs
// are recorded, never started; nothing is ever shut down.
#include "platform/LogindPowerOff.h"
#include "platform/SystemServices.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace reel {
namespace {

using Argv = std::vector<std::string>;

// QtDBus expects an application object, as in the program.
void EnsureApplication() {
    static int argc = 1;
    static char name[] = "platform_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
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

// fake-logind in a private D-Bus session, for as long as the object lives.
class PrivateLogind {
public:
    explicit PrivateLogind(const std::string& mode) {
        int in[2], out[2];
        if (pipe(in) != 0) return;
        if (pipe(out) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        const Argv argv = {"dbus-run-session", "--", test::BuildDir() + "/tests/fake-logind", mode};
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
        const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
        if (rc != 0) pid_ = -1;
        const std::string ready = ReadLine();
        if (ready.rfind("ready ", 0) == 0) address_ = ready.substr(6);
    }
    ~PrivateLogind() {
        // Its input closes: the fake ends, and the session with it.
        if (input_ >= 0) close(input_);
        if (output_ >= 0) close(output_);
        if (pid_ > 0) {
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    PrivateLogind(const PrivateLogind&) = delete;
    PrivateLogind& operator=(const PrivateLogind&) = delete;

    // The private bus; empty when the fake did not come up.
    const std::string& Address() const { return address_; }

    // The next line the fake printed; "" at its end.
    std::string ReadLine() {
        std::string line;
        char c;
        while (output_ >= 0) {
            const ssize_t n = read(output_, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == '\n') break;
            line += c;
        }
        return line;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string address_;
};

TEST(LogindPowerOff, AsksLogindOnTheBusAndTellsARefusal) {
    if (!OnPath("dbus-run-session"))
        GTEST_SKIP() << "dbus-run-session is missing (Debian package dbus-daemon)";
    EnsureApplication();
    const struct Case {
        const char* mode;
        bool systemctlStarts;
        bool accepted;
        bool asked;                  // logind saw PowerOff
        bool systemctl;              // systemctl poweroff was started
        const char* reasonContains;  // "" when accepted
    } cases[] = {
        {"accept", true, true, true, false, ""},
        {"refuse", true, false, true, false, "Interactive authentication required."},
        // A bus without logind: systemctl, and its own failure told.
        {"absent", true, true, false, true, ""},
        {"absent", false, false, false, true, "systemctl could not be started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.systemctlStarts ? "" : ", no systemctl"));
        PrivateLogind logind(c.mode);
        ASSERT_FALSE(logind.Address().empty()) << "fake-logind did not come up";
        std::vector<Argv> launched;
        SystemServices services(
            [&](const Argv& argv) {
                launched.push_back(argv);
                return c.systemctlStarts;
            },
            LogindPowerOff(logind.Address()));

        std::string reason;
        EXPECT_EQ(services.ShutDown(reason), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(reason, "");
        } else {
            EXPECT_NE(reason.find(c.reasonContains), std::string::npos) << reason;
        }
        if (c.asked) {
            EXPECT_EQ(logind.ReadLine(), "PowerOff true");
        }
        const std::vector<Argv> systemctl = {{"systemctl", "poweroff"}};
        EXPECT_EQ(launched, c.systemctl ? systemctl : std::vector<Argv>{});
        if (!c.accepted && !c.asked) {
            EXPECT_NE(reason.find("logind cannot be reached"), std::string::npos) << reason;
        }
    }
}

TEST(LogindPowerOff, WithoutABusSystemctlIsTheWay) {
    EnsureApplication();
    const std::string noBus = "unix:path=" + test::BuildDir() + "/tests/no-such-bus";
    for (const bool systemctlStarts : {true, false}) {
        SCOPED_TRACE(systemctlStarts);
        std::vector<Argv> launched;
        SystemServices services(
            [&](const Argv& argv) {
                launched.push_back(argv);
                return systemctlStarts;
            },
            LogindPowerOff(noBus));
        std::string reason;
        EXPECT_EQ(services.ShutDown(reason), systemctlStarts);
        EXPECT_EQ(launched, (std::vector<Argv>{{"systemctl", "poweroff"}}));
        if (!systemctlStarts) {
            EXPECT_NE(reason.find("cannot be reached"), std::string::npos) << reason;
            EXPECT_NE(reason.find("systemctl could not be started"), std::string::npos) << reason;
        }
    }
}

}  // namespace
}  // namespace reel
