// Shutting down through logind: against a fake logind on the session bus of
// a private D-Bus session (dbus-run-session), and without any bus. Programs
// are recorded, never started; nothing is ever shut down.
#include "platform/LogindPowerOff.h"
#include "platform/SystemServices.h"

#include "tests/support/PrivateBus.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <sys/stat.h>
#include <unistd.h>


namespace reel {
namespace {

using Argv = std::vector<std::string>;

// QtDBus expects an application object, as in the program.
void EnsureApplication() {
    // Static so they outlive the application object, which keeps referring to them.
    static int argc = 1;
    static char name[] = "platform_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Each case starts fake-logind in its mode on a fresh private bus. SystemServices gets a launcher
// that only records argument vectors and returns systemctlStarts, plus a LogindPowerOff aimed at
// the fake's address.
TEST(LogindPowerOff, AsksLogindOnTheBusAndTellsARefusal) {
    if (!test::OnPath("dbus-run-session"))
        GTEST_SKIP() << "dbus-run-session is missing (Debian package dbus-daemon)";
    EnsureApplication();
    // accepted is the expected result of ShutDown, and reasonContains is a piece of the expected
    // refusal text.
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
        test::PrivateBus logind({test::BuildDir() + "/tests/fake-logind", c.mode});
        ASSERT_FALSE(logind.Address().empty()) << "fake-logind did not come up";
        std::vector<Argv> launched;
        // Nothing is ever started; the lambda records the argument vector and reports the case's
        // outcome.
        SystemServices services(
            [&](const Argv& argv) {
                launched.push_back(argv);
                return c.systemctlStarts;
            },
            LogindPowerOff(logind.Address()));

        std::string reason;
        // Trace: with "refuse", logind answers AccessDenied. ShutDown returns false with that
        // message in reason and does not try systemctl. With "absent", no one owns login1, so
        // systemctl poweroff is the fallback.
        EXPECT_EQ(services.ShutDown(reason), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(reason, "");
        } else {
            EXPECT_NE(reason.find(c.reasonContains), std::string::npos) << reason;
        }
        // The fake prints its line before answering. "true" shows that PowerOff was asked as
        // interactive.
        if (c.asked) {
            EXPECT_EQ(logind.ReadLine(), "PowerOff true");
        }
        const std::vector<Argv> systemctl = {{"systemctl", "poweroff"}};
        EXPECT_EQ(launched, c.systemctl ? systemctl : std::vector<Argv>{});
        // This holds only in the last case: logind was never reached and systemctl failed, so the
        // reason must name logind as well.
        if (!c.accepted && !c.asked) {
            EXPECT_NE(reason.find("logind cannot be reached"), std::string::npos) << reason;
        }
    }
}

// The socket path does not exist, so every attempt goes to systemctl. When that fails too, the
// reason carries both failures.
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
