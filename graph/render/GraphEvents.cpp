#include "graph/render/GraphEvents.h"

#include <QCoreApplication>
#include <memory>
#include <mutex>

namespace reel {

namespace {

// The receiver as the streaming threads see it; cleared (under the lock)
// when the receiver goes, so no post can reach a destroyed object.
struct Link {
    std::mutex lock;
    QObject* receiver = nullptr;  // protected by lock
};

// Child of the receiver: destroyed with it.
class LinkGuard final : public QObject {
public:
    LinkGuard(std::shared_ptr<Link> link, QObject* receiver, QEvent::Type type)
        : QObject(receiver), link_(std::move(link)), type_(type) {}
    ~LinkGuard() override {
        QObject* receiver = nullptr;
        {
            std::lock_guard guard(link_->lock);
            receiver = std::exchange(link_->receiver, nullptr);
        }
        if (receiver) QCoreApplication::removePostedEvents(receiver, type_);
    }

private:
    std::shared_ptr<Link> link_;
    QEvent::Type type_;
};

}  // namespace

void PostGraphEventsTo(FilterGraph& graph, QObject* receiver, QEvent::Type type) {
    if (!receiver) {
        graph.SetNotifyCallback(nullptr);
        return;
    }
    auto link = std::make_shared<Link>();
    link->receiver = receiver;
    new LinkGuard(link, receiver, type);
    graph.SetNotifyCallback([link, type] {
        std::lock_guard guard(link->lock);
        if (link->receiver) QCoreApplication::postEvent(link->receiver, new QEvent(type));
    });
}

}  // namespace reel
