// The desktop over D-Bus: against fake notification and logind services on
// a private D-Bus session (dbus-run-session), without them, and without any
// bus.
#include "platform/DesktopBus.h"

#include "tests/support/PrivateBus.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include <functional>

namespace reel {
namespace {

using test::PrivateBus;

// Creates the one QCoreApplication only if none exists yet. argc and argv are static because Qt
// keeps referring to them for the application's whole life, and the application is never deleted.
void EnsureApplication() {
    static int argc = 1;
    static char name[] = "platform_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Runs the event loop until `done` holds.
void SpinUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Qt's own warnings while the object lives.
class QtMessages {
public:
    // Empties the shared list before installing a handler that appends every message text,
    // whatever its type. The lambda captures nothing, so it converts to the plain function pointer
    // qInstallMessageHandler takes, which is why the texts live in a static list rather than a
    // member.
    QtMessages() {
        texts().clear();
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            texts() << text;
        });
    }
    // Puts back the handler that was active before. The collected texts stay in the static list.
    ~QtMessages() { qInstallMessageHandler(previous_); }
    // One list shared by every instance, so a second QtMessages would clear and share it.
    static QStringList& texts() {
        static QStringList list;
        return list;
    }

private:
    // The handler returned by qInstallMessageHandler, restored by the destructor.
    QtMessageHandler previous_ = nullptr;
};

// The fake-desktop helper, built into the build folder's tests directory.
std::string FakeDesktop() { return test::BuildDir() + "/tests/fake-desktop"; }

class DesktopBusTest : public ::testing::Test {
protected:
    // Skips every test when dbus-run-session is not on PATH, because the fakes run inside a
    // private session it starts. The application is only made after that check.
    void SetUp() override {
        if (!test::OnPath("dbus-run-session"))
            GTEST_SKIP() << "dbus-run-session is missing (Debian package dbus-daemon)";
        EnsureApplication();
    }
};

// Starts the fake in "both" mode. The same address is given twice, so the notification server and
// logind are both reached on the one private bus. The expected line follows the fake's "Inhibit
// what|who|why|mode" format.
TEST_F(DesktopBusTest, SleepIsHeldWhileWantedAndTheDescriptorIsClosedAtTheEnd) {
    PrivateBus fake({FakeDesktop(), "both"});
    ASSERT_FALSE(fake.Address().empty()) << "fake-desktop did not come up";
    const QString address = QString::fromStdString(fake.Address());
    const std::string inhibit = "Inhibit sleep:idle|Reel Converter|Converting|block";

    {
        DesktopBus bus(address, address);
        int answers = 0;
        QObject::connect(&bus, &DesktopBus::SleepAnswered, [&] { ++answers; });
        bus.HoldSleep(QStringLiteral("Converting"));
        // A second hold while one is already wanted must not send another Inhibit. The single
        // "Inhibit" line followed directly by "Released" shows that only one request reached the
        // fake.
        bus.HoldSleep(QStringLiteral("Converting"));  // held once
        // HoldSleep only asks, so the loop spins until logind's reply raises SleepAnswered.
        SpinUntil([&] { return answers > 0; });
        EXPECT_TRUE(bus.SleepHeld());
        EXPECT_EQ(fake.ReadLine(), inhibit);
        // The fake prints "Released" only when every copy of the descriptor it handed out is
        // closed. That line therefore shows DesktopBus closed its copy on release.
        bus.ReleaseSleep();
        EXPECT_FALSE(bus.SleepHeld());
        EXPECT_EQ(fake.ReadLine(), "Released");

        // A release before logind answers closes the descriptor as it comes.
        bus.HoldSleep(QStringLiteral("Converting"));
        // This release comes before logind's reply. The test then waits for that late reply,
        // expects the hold not to be reported as held, and expects "Released" once the arriving
        // descriptor has been closed.
        bus.ReleaseSleep();
        SpinUntil([&] { return answers > 1; });
        EXPECT_FALSE(bus.SleepHeld());
        EXPECT_EQ(fake.ReadLine(), inhibit);
        EXPECT_EQ(fake.ReadLine(), "Released");
        // Exactly two answers for two holds: the early release adds no extra signal.
        EXPECT_EQ(answers, 2);

        // The end of the object ends a hold.
        bus.HoldSleep(QStringLiteral("Converting"));
        // This third hold is left in place on purpose. Leaving the block destroys bus, and the
        // "Released" read after the block shows that the destructor closed the descriptor.
        SpinUntil([&] { return answers > 2; });
        EXPECT_TRUE(bus.SleepHeld());
        EXPECT_EQ(fake.ReadLine(), inhibit);
    }
    EXPECT_EQ(fake.ReadLine(), "Released");
}

// Only the notification server runs in this mode; there is no logind.
TEST_F(DesktopBusTest, NotificationsAndTheLauncher) {
    PrivateBus fake({FakeDesktop(), "notifications"});
    ASSERT_FALSE(fake.Address().empty()) << "fake-desktop did not come up";
    const QString address = QString::fromStdString(fake.Address());
    DesktopBus bus(address, address);
    int clicks = 0;
    QObject::connect(&bus, &DesktopBus::NotificationClicked, [&] { ++clicks; });

    bus.Notify(QStringLiteral("Converting finished"), QStringLiteral("Converted: a.mp4"));
    EXPECT_EQ(fake.ReadLine(), "Notify Converting finished|Converted: a.mp4|default,Show");
    // The fake answers every Notify with id 7. LastNotification stays 0 until that reply arrives.
    SpinUntil([&] { return bus.LastNotification() != 0; });
    EXPECT_EQ(bus.LastNotification(), 7u);
    // Only a click on this notification counts.
    fake.WriteLine("click 8");
    fake.WriteLine("click 7");
    SpinUntil([&] { return clicks > 0; });
    EXPECT_EQ(clicks, 1);

    const std::string uri = "application://org.example.reelconverter.desktop";
    bus.SetLauncherProgress(0.42);
    // 0.421 rounds to the same 42 percent as 0.42, so no signal is sent. Four calls give three
    // lines, and -1 comes out as progress 0 with visible false.
    bus.SetLauncherProgress(0.421);  // the same percentage: nothing new
    bus.SetLauncherProgress(1.0);
    bus.SetLauncherProgress(-1);
    EXPECT_EQ(fake.ReadLine(), "Launcher " + uri + " 0.42 true");
    EXPECT_EQ(fake.ReadLine(), "Launcher " + uri + " 1 true");
    EXPECT_EQ(fake.ReadLine(), "Launcher " + uri + " 0 false");
}

// Runs once against a bus with neither service (the "none" mode) and once against a socket path
// that does not exist.
TEST_F(DesktopBusTest, MissingServicesAndMissingBusesAreQuiet) {
    PrivateBus fake({FakeDesktop(), "none"});
    ASSERT_FALSE(fake.Address().empty()) << "fake-desktop did not come up";
    const QString noBus = QString::fromStdString("unix:path=" + test::BuildDir() + "/tests/no-such-bus");
    for (const QString& address : {QString::fromStdString(fake.Address()), noBus}) {
        SCOPED_TRACE(address.toStdString());
        // Captures Qt's messages for the bus's whole life, its destruction included.
        QtMessages messages;
        {
            DesktopBus bus(address, address);
            bool answered = false;
            QObject::connect(&bus, &DesktopBus::SleepAnswered, [&] { answered = true; });
            bus.Notify(QStringLiteral("Converting finished"), QStringLiteral("Converted: a.mp4"));
            bus.HoldSleep(QStringLiteral("Converting"));
            bus.SetLauncherProgress(0.5);
            // Only the fake's bus is waited on for SleepAnswered. With no bus at all, the state is
            // checked right away.
            if (address != noBus) SpinUntil([&] { return answered; });
            EXPECT_FALSE(bus.SleepHeld());
            EXPECT_EQ(bus.LastNotification(), 0u);
            bus.ReleaseSleep();
            // Runs pending events before bus is destroyed, so any warning they raise falls inside
            // the capture.
            QCoreApplication::processEvents();
        }
        // The check passes only if Qt logged nothing at all. On failure it prints every captured
        // line.
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('\n')).toStdString();
    }
}

}  // namespace
}  // namespace reel
