// What the desktop is told about a run, over D-Bus: a notification when it
// ends, sleep and idle held off while it converts, and its progress on the
// launcher.
//
// Notify sends org.freedesktop.Notifications.Notify with a "default"
// action; when the notification server reports that action (ActionInvoked)
// for the latest notification, NotificationClicked is emitted. HoldSleep asks
// logind's Inhibit for "sleep:idle" in "block" mode and keeps the descriptor
// it returns; ReleaseSleep (and the destructor) closes it, which ends the
// inhibition. SetLauncherProgress emits com.canonical.Unity.LauncherEntry's
// Update signal for the program's desktop file, which docks read.
//
// Every call is a quiet no-op where the bus or the service is missing: the
// calls are asynchronous and their errors are dropped. The notifications and
// the launcher use the session bus, logind the system bus; tests give the
// address of a private bus for both. One object per program, on the
// user-interface thread.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

namespace reel {

inline constexpr char kDesktopFileId[] = "org.example.reelconverter";

class DesktopBus : public QObject {
    Q_OBJECT

public:
    // "" for the session and the system bus; otherwise a bus address.
    explicit DesktopBus(const QString& sessionAddress = {}, const QString& systemAddress = {},
                        QObject* parent = nullptr);
    ~DesktopBus() override;

    // A notification with `summary` and `body` (plain text).
    void Notify(const QString& summary, const QString& body);
    // The id the server gave the latest notification; 0 until it answered.
    uint LastNotification() const { return lastNotification_; }

    // Keeps the computer from sleeping and idling; `why` is shown by the
    // desktop. Nothing when already held.
    void HoldSleep(const QString& why);
    void ReleaseSleep();
    // logind's answer has come and the descriptor is held.
    bool SleepHeld() const { return sleepLock_.isValid(); }

    // The launcher's progress, 0..1; a negative value hides it.
    void SetLauncherProgress(double fraction);

signals:
    // The user clicked the latest notification.
    void NotificationClicked();
    // logind answered HoldSleep (held or not); for tests.
    void SleepAnswered();

private slots:
    void OnActionInvoked(uint id, const QString& action);

private:
    QString sessionName_;
    QString systemName_;
    QDBusConnection session_{QString()};
    QDBusConnection system_{QString()};
    uint lastNotification_ = 0;
    bool sleepWanted_ = false;   // HoldSleep called and not released
    bool sleepAsked_ = false;    // an Inhibit call is on its way
    QDBusUnixFileDescriptor sleepLock_;
    int launcherPercent_ = -2;   // the last value sent; -1 hidden
};

// The program's desktop bus; null until one is installed (tests and the
// command line have none).
DesktopBus* GetDesktopBus();
void SetDesktopBus(DesktopBus* bus);

}  // namespace reel
