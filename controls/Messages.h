// Posted messages of the skinned windows.
//
// Message n is a QEvent of type QEvent::User + n, posted with
// QCoreApplication::postEvent and handled in the receiver's
// event()/customEvent(). A control that posts one also emits a Qt signal with
// the same values, so a receiver may use either. Number 20 is taken by the
// graph events (kGraphNotifyEvent in graph/render/GraphEvents.h).
#pragma once

#include <QEvent>
#include <QPointer>

namespace reel {

// The n of each message.
enum : int {
    kMsgStartRun = 26,        // conversion run window -> itself, once its loop runs
    kMsgRunEvent = 27,        // job runner -> conversion run window (RunEvent)
    kMsgRangeToSlider = 29,   // RangeSelector -> linked slider; w = start, l = end
    kMsgRangeChanged = 30,    // RangeSelector -> parent; w = start, l = end
    kMsgSliderTrack = 31,     // SkinSlider -> parent; w = control id, l = position
    kMsgSliderReleased = 32,  // SkinSlider -> parent; w = control id, source = the slider
    kMsgEndLabelEdit = 100,   // CellEditor -> the list's parent (see CellEditor.h)
};

constexpr QEvent::Type MessageType(int n) { return static_cast<QEvent::Type>(QEvent::User + n); }

// A posted message with its two parameters and the object that sent it.
class MessageEvent : public QEvent {
public:
    MessageEvent(int n, qint64 wParam, qint64 lParam, QObject* source = nullptr)
        : QEvent(MessageType(n)), wParam_(wParam), lParam_(lParam), source_(source) {}

    int number() const { return static_cast<int>(type()) - static_cast<int>(QEvent::User); }
    qint64 wParam() const { return wParam_; }
    qint64 lParam() const { return lParam_; }
    // The sender; null when it has been destroyed since.
    QObject* source() const { return source_.data(); }

private:
    qint64 wParam_;
    qint64 lParam_;
    QPointer<QObject> source_;
};

// Posts message n to `receiver` (nothing when it is null).
void PostMessage(QObject* receiver, int n, qint64 wParam, qint64 lParam, QObject* source = nullptr);

}  // namespace reel
