/*
 * Talks to three desktop services over private, named D-Bus connections: notifications and
 * launcher progress on the session bus, and logind sleep inhibition on the system bus. Each object
 * numbers its connection names from a process-wide counter, so two objects (as in tests) get
 * separate connections and the destructor disconnects only its own. Replies arrive asynchronously
 * through QDBusPendingCallWatcher objects parented to this object, whose lambdas update
 * lastNotification_ or sleepLock_. sleepWanted_ and sleepAsked_ keep a HoldSleep, its reply and a
 * ReleaseSleep that comes in between in order.
 */
#include "platform/DesktopBus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <cmath>

namespace reel {
namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLauncherPath = QStringLiteral("/com/canonical/unity/launcherentry/reelconv");
const QString kLauncherEntry = QStringLiteral("com.canonical.Unity.LauncherEntry");

// Set only through SetDesktopBus; the destructor clears it when it still points at the object
// being destroyed.
DesktopBus* gDesktopBus = nullptr;

// An empty address selects the standard bus of `type`; any other string is used as a bus address
// and `type` is ignored.
QDBusConnection Connect(QDBusConnection::BusType type, const QString& address, const QString& name) {
    return address.isEmpty() ? QDBusConnection::connectToBus(type, name) : QDBusConnection::connectToBus(address, name);
}

}  // namespace

DesktopBus::DesktopBus(const QString& sessionAddress, const QString& systemAddress, QObject* parent)
    : QObject(parent) {
    static std::atomic<int> serial{0};
    const int n = ++serial;
    sessionName_ = QStringLiteral("reelconv-desktop-session-%1").arg(n);
    systemName_ = QStringLiteral("reelconv-desktop-system-%1").arg(n);
    session_ = Connect(QDBusConnection::SessionBus, sessionAddress, sessionName_);
    system_ = Connect(QDBusConnection::SystemBus, systemAddress, systemName_);
    // The empty service name accepts ActionInvoked from any sender on that path and interface.
    if (session_.isConnected())
        session_.connect(QString(), kNotificationsPath, kNotifications, QStringLiteral("ActionInvoked"), this,
                         SLOT(OnActionInvoked(uint, QString)));
}

// Progress is hidden before the connections are dropped, because SetLauncherProgress sends its
// signal over session_.
DesktopBus::~DesktopBus() {
    if (gDesktopBus == this) gDesktopBus = nullptr;
    ReleaseSleep();
    SetLauncherProgress(-1);
    QDBusConnection::disconnectFromBus(sessionName_);
    QDBusConnection::disconnectFromBus(systemName_);
}

void DesktopBus::Notify(const QString& summary, const QString& body) {
    if (!session_.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications,
                                                       QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopFileId));
    hints.insert(QStringLiteral("category"), QStringLiteral("transfer.complete"));
    // The arguments follow Notify's signature: application name, 0 to create a new notification
    // rather than replace one, icon, summary, body, actions as key and label pairs, hints, and a
    // timeout of -1 for the server's default.
    call << QStringLiteral("Reel Converter") << uint(0) << QStringLiteral("reelconv") << summary << body
         << QStringList{QStringLiteral("default"), tr("Show")} << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(session_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        // Keeping only the newest id means a click on an older notification no longer matches in
        // OnActionInvoked.
        if (reply.isValid()) lastNotification_ = reply.value();
        w->deleteLater();
    });
}

void DesktopBus::OnActionInvoked(uint id, const QString& action) {
    // The id 0 test stops a click from matching before any reply has set lastNotification_.
    if (id != 0 && id == lastNotification_ && action == QLatin1String("default")) emit NotificationClicked();
}

void DesktopBus::HoldSleep(const QString& why) {
    sleepWanted_ = true;
    // At most one Inhibit call is outstanding at a time. Calling again while waiting only sets
    // sleepWanted_ again, so the pending reply is still kept.
    if (sleepAsked_ || sleepLock_.isValid() || !system_.isConnected()) return;
    // Without descriptor passing the reply's descriptor could not be received, so nothing is
    // asked.
    if (!(system_.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kLogin, kLoginPath, kLoginManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << QStringLiteral("Reel Converter") << why << QStringLiteral("block");
    sleepAsked_ = true;
    auto* watcher = new QDBusPendingCallWatcher(system_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        // Cleared first, so a later HoldSleep can ask again whether or not this answer is kept.
        sleepAsked_ = false;
        {
            const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
            // A release before the answer closes the descriptor at once.
            if (reply.isValid() && sleepWanted_) sleepLock_ = reply.value();
        }
        // The answer holds a copy of the descriptor: let it go now, not when
        // the watcher is deleted, so that only sleepLock_ keeps it open.
        static_cast<QDBusPendingCall&>(*w) = QDBusPendingCall::fromCompletedCall(QDBusMessage());
        w->deleteLater();
        emit SleepAnswered();
    });
}

void DesktopBus::ReleaseSleep() {
    // A reply still on its way then sees sleepWanted_ false and drops its descriptor.
    sleepWanted_ = false;
    sleepLock_ = QDBusUnixFileDescriptor();
}

void DesktopBus::SetLauncherProgress(double fraction) {
    // For example, 0.426 becomes 43, anything above 1 becomes 100 and any negative value becomes
    // -1. launcherPercent_ starts at -2, so the first non-negative value always differs from it.
    const int percent = fraction < 0 ? -1 : int(std::lround(std::min(fraction, 1.0) * 100.0));
    // An unchanged percentage is not sent again, so frequent fraction updates send a signal only
    // when the rounded percent moves.
    if (percent == launcherPercent_ || !session_.isConnected()) return;
    // Nothing was shown: there is nothing to hide either.
    if (percent < 0 && launcherPercent_ == -2) return;
    launcherPercent_ = percent;
    QDBusMessage signal = QDBusMessage::createSignal(kLauncherPath, kLauncherEntry, QStringLiteral("Update"));
    QVariantMap properties;
    // A hide still sends progress 0.0, together with progress-visible false.
    properties.insert(QStringLiteral("progress"), percent < 0 ? 0.0 : percent / 100.0);
    properties.insert(QStringLiteral("progress-visible"), percent >= 0);
    signal << QStringLiteral("application://%1.desktop").arg(QString::fromLatin1(kDesktopFileId)) << properties;
    session_.send(signal);
}

DesktopBus* GetDesktopBus() { return gDesktopBus; }
void SetDesktopBus(DesktopBus* bus) { gDesktopBus = bus; }

}  // namespace reel
