// Stand-ins for the desktop's notification server and logind's sleep
// inhibition, on the session bus of a private D-Bus session. Run it under
// dbus-run-session:
//
//   fake-desktop notifications|logind|both|none
//
// Once ready it prints "ready <bus address>". It prints one line for each
// thing it sees: "Notify <summary>|<body>|<actions>" (answered with id 7),
// "Inhibit <what>|<who>|<why>|<mode>" (answered with a descriptor whose
// closing it watches), "Released" when every copy of that descriptor is
// closed, and "Launcher <app uri> <progress> <visible>" for each launcher
// Update signal on the bus. A line "click N" on its standard input emits
// ActionInvoked(N, "default"); it ends when its standard input closes.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

void Say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class Notifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public slots:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout) {
        (void)app, (void)replaces, (void)icon, (void)hints, (void)timeout;
        Say(QStringLiteral("Notify %1|%2|%3").arg(summary, body, actions.join(QLatin1Char(','))));
        return 7;
    }
};

class Manager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode) {
        Say(QStringLiteral("Inhibit %1|%2|%3|%4").arg(what, who, why, mode));
        int ends[2];
        if (pipe(ends) != 0) return {};
        // The read end sees the end of the file once every copy of the write
        // end, the one given away included, is closed.
        watch_ = std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read);
        connect(watch_.get(), &QSocketNotifier::activated, this, [this, fd = ends[0]] {
            char c;
            if (read(fd, &c, 1) <= 0) {
                watch_->setEnabled(false);
                close(fd);
                Say(QStringLiteral("Released"));
            }
        });
        QDBusUnixFileDescriptor handed(ends[1]);  // a copy; ours closes now
        close(ends[1]);
        return handed;
    }

private:
    std::unique_ptr<QSocketNotifier> watch_;
};

class Launcher : public QObject {
    Q_OBJECT

public slots:
    void Update(const QString& uri, const QVariantMap& properties) {
        Say(QStringLiteral("Launcher %1 %2 %3")
                .arg(uri)
                .arg(properties.value(QStringLiteral("progress")).toDouble())
                .arg(properties.value(QStringLiteral("progress-visible")).toBool() ? QStringLiteral("true")
                                                                                    : QStringLiteral("false")));
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const bool notifications = mode == QLatin1String("notifications") || mode == QLatin1String("both");
    const bool logind = mode == QLatin1String("logind") || mode == QLatin1String("both");
    if (!notifications && !logind && mode != QLatin1String("none")) {
        std::fprintf(stderr, "usage: fake-desktop notifications|logind|both|none\n");
        return 2;
    }
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!address || !bus.isConnected()) {
        std::fprintf(stderr, "fake-desktop: no session bus\n");
        return 1;
    }
    Notifications server;
    Manager manager;
    Launcher launcher;
    if (notifications && (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                              QDBusConnection::ExportAllSlots) ||
                          !bus.registerService(QStringLiteral("org.freedesktop.Notifications")))) {
        std::fprintf(stderr, "fake-desktop: cannot own org.freedesktop.Notifications\n");
        return 1;
    }
    if (logind && (!bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager,
                                       QDBusConnection::ExportAllSlots) ||
                   !bus.registerService(QStringLiteral("org.freedesktop.login1")))) {
        std::fprintf(stderr, "fake-desktop: cannot own org.freedesktop.login1\n");
        return 1;
    }
    bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"),
                &launcher, SLOT(Update(QString, QVariantMap)));

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, int(n));
        for (int end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
            const QByteArray line = pending.left(end);
            if (!line.startsWith("click ")) continue;
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                             QStringLiteral("org.freedesktop.Notifications"),
                                                             QStringLiteral("ActionInvoked"));
            signal << uint(line.mid(6).toUInt()) << QStringLiteral("default");
            bus.send(signal);
        }
    });
    Say(QStringLiteral("ready %1").arg(QString::fromLocal8Bit(address)));
    return app.exec();
}

#include "FakeDesktop.moc"
