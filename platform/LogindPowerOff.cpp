/*
 * Asks logind to power the computer off with one blocking PowerOff call on a private, uniquely
 * named system-bus connection. The outcome is sorted into Accepted, Unreachable or Refused, with a
 * readable reason for the last two. A failed connection, or a D-Bus error meaning the service,
 * object or method is absent, counts as Unreachable; any other error reply counts as Refused.
 * LogindPowerOff wraps the call in a SystemServices::PowerOff callable that keeps its own copy of
 * the bus address.
 */
#include "platform/LogindPowerOff.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QString>

#include <atomic>

namespace reel {
namespace {

std::string Utf8(const QString& s) { return s.toUtf8().toStdString(); }

std::string ErrorText(const QDBusError& error) {
    // The error name is used when the error carries no message.
    const QString text = error.message().isEmpty() ? error.name() : error.message();
    return Utf8(text);
}

// Errors that say logind is not there, rather than that it said no.
bool MeansNoLogind(const QString& name) {
    return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
           name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject") ||
           name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface") ||
           name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
           name == QLatin1String("org.freedesktop.DBus.Error.Disconnected");
}

// Removes the named connection however the call ends.
class NamedConnection {
public:
    explicit NamedConnection(const std::string& address) {
        static std::atomic<int> serial{0};
        // A process-wide counter gives every call a new connection name, so each call opens its
        // own connection instead of reusing one registered under the same name.
        name_ = QStringLiteral("reelconv-logind-%1").arg(++serial);
        connection_ = address.empty()
                          ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, name_)
                          : QDBusConnection::connectToBus(QString::fromStdString(address), name_);
    }
    // Runs on every path out of PowerOffThroughLogind, including the early returns.
    ~NamedConnection() { QDBusConnection::disconnectFromBus(name_); }
    NamedConnection(const NamedConnection&) = delete;
    NamedConnection& operator=(const NamedConnection&) = delete;
    QDBusConnection& get() { return connection_; }

private:
    QString name_;
    QDBusConnection connection_{QString()};
};

}  // namespace

PowerOffAnswer PowerOffThroughLogind(const std::string& busAddress, std::string& reason) {
    NamedConnection bus(busAddress);
    if (!bus.get().isConnected()) {
        reason = "the system bus cannot be reached (" + ErrorText(bus.get().lastError()) + ")";
        return PowerOffAnswer::Unreachable;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kLogindService), QLatin1String(kLogindPath),
                                                       QLatin1String(kLogindManager), QStringLiteral("PowerOff"));
    // Allows the bus to ask for authorization while the call waits; the wait is limited to
    // kLogindWaitMs.
    call.setInteractiveAuthorizationAllowed(true);
    call << true;  // interactive: polkit may ask for a password
    const QDBusMessage reply = bus.get().call(call, QDBus::Block, kLogindWaitMs);
    // Any method reply counts as acceptance; its contents are not inspected.
    if (reply.type() == QDBusMessage::ReplyMessage) return PowerOffAnswer::Accepted;
    const QDBusError error(reply);
    if (MeansNoLogind(error.name())) {
        reason = "logind cannot be reached (" + ErrorText(error) + ")";
        return PowerOffAnswer::Unreachable;
    }
    reason = ErrorText(error);
    // An error with neither name nor message still gives a non-empty reason.
    if (reason.empty()) reason = "logind gave no answer";
    return PowerOffAnswer::Refused;
}

SystemServices::PowerOff LogindPowerOff(std::string busAddress) {
    // The address is moved into the lambda, so the callable holds its own copy after the argument
    // is gone.
    return [busAddress = std::move(busAddress)](std::string& reason) {
        return PowerOffThroughLogind(busAddress, reason);
    };
}

}  // namespace reel
