// Delivers a graph's event notifications to a Qt object as posted events.
#pragma once

#include <QEvent>
#include <QObject>

#include "graph/core/FilterGraph.h"

namespace reel {

// The event type the players and the windows use for graph events.
inline constexpr QEvent::Type kGraphNotifyEvent = static_cast<QEvent::Type>(QEvent::User + 20);

// From now on every event the graph queues posts a QEvent of `type` to
// `receiver` (which then drains the queue with FilterGraph::GetEvent). The
// posts stop by themselves when the receiver is destroyed; replacing the
// graph's notification callback (SetNotifyCallback) stops them too.
void PostGraphEventsTo(FilterGraph& graph, QObject* receiver, QEvent::Type type);

}  // namespace reel
