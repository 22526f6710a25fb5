// A stand-in for logind on the session bus of a private D-Bus session, for
// the shut-down tests. Run it under dbus-run-session:
//
//   fake-logind accept|refuse|absent
//
// accept: owns org.freedesktop.login1 and answers PowerOff; refuse: answers
// it with AccessDenied; absent: owns nothing, as a bus without logind. Once
// ready it prints "ready <bus address>"; each PowerOff call prints
// "PowerOff <interactive>" before the answer. It ends when its standard input
// closes, so the test that started it decides its life.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

class Manager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    explicit Manager(bool refuse) : refuse_(refuse) {}

public slots:
    void PowerOff(bool interactive) {
        std::printf("PowerOff %s\n", interactive ? "true" : "false");
        std::fflush(stdout);
        if (refuse_)
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                           QStringLiteral("Interactive authentication required."));
    }

private:
    bool refuse_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode != QLatin1String("accept") && mode != QLatin1String("refuse") && mode != QLatin1String("absent")) {
        std::fprintf(stderr, "usage: fake-logind accept|refuse|absent\n");
        return 2;
    }
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!address || !bus.isConnected()) {
        std::fprintf(stderr, "fake-logind: no session bus\n");
        return 1;
    }
    Manager manager(mode == QLatin1String("refuse"));
    if (mode != QLatin1String("absent")) {
        if (!bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager,
                                QDBusConnection::ExportAllSlots) ||
            !bus.registerService(QStringLiteral("org.freedesktop.login1"))) {
            std::fprintf(stderr, "fake-logind: cannot own org.freedesktop.login1\n");
            return 1;
        }
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
    });
    std::printf("ready %s\n", address);
    std::fflush(stdout);
    return app.exec();
}

#include "FakeLogind.moc"
