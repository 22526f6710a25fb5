// The media graph: how decoded pictures and audio travel from a source
// filter to renderers and sinks.
//
// PIECES
//   MediaType       what a connection carries (YV12 with width, height and
//                   row stride; PCM with rate, channels and bits).
//   MediaSample     one buffer with its valid length, stream times (100 ns,
//                   or none), sync point and media times; lent out by a
//   SampleAllocator a fixed set of equal buffers. GetBuffer blocks while all
//                   are lent and fails at once after Decommit.
//   BaseFilter      a filter: pins, state (stopped, paused, running), the
//                   start time of the running stream, the graph's clock.
//   BaseOutputPin / BaseInputPin
//                   a connection: type negotiation, the allocator, Deliver →
//                   Receive, end of stream, begin/end flush.
//   SourceSeeking / SeekingPassThrough
//                   seeking owned by an output pin; seeking answered by an
//                   input pin on behalf of its upstream pin.
//   ReferenceClock  monotonic time; ManualClock for deterministic tests.
//   FilterGraph     filters by name, connect and render, run/pause/stop, the
//                   event queue with its notification, seeking.
//   BaseRenderer, AudioRenderer (+ AudioDevice), OutputQueue.
//   In graph/render (Qt): VideoRenderer and the QAudioSink device.
//
// OWNERSHIP
//   Filters are std::shared_ptr: the graph holds one reference per filter
//   added, and the code that built the graph usually holds its own. Pins are
//   owned by their filter and never outlive it; a pin's peer pointer is valid
//   while the connection stands, and connections are broken by the graph
//   (RemoveFilter, teardown) before it lets a filter go. Allocators are
//   shared by the two pins of a connection and by every lent sample, so a
//   sample may outlive the connection that produced it. Samples are counted
//   references (SampleRef); the last one returns the buffer.
//
// THREADS
//   Control thread (the UI thread in the program): builds the graph,
//   connects, changes state, seeks, reads events. All FilterGraph calls are
//   made from one thread at a time.
//   Streaming threads (the source's decoder threads, an OutputQueue's
//   thread): GetDeliveryBuffer, Deliver, DeliverEndOfStream on output pins,
//   which call the connected input pin's Receive and EndOfStream directly.
//   Renderers block these threads: the video renderer until a sample's time
//   comes, the audio renderer while its buffer is full, both while paused.
//   Device threads: the null audio device's pacing thread; the Qt device's
//   callbacks on the UI thread.
//   Flushing (seeking) is called by the source on the control thread while
//   streaming threads may be blocked downstream: BeginFlush releases them.
//
// HOW STATE CHANGES WORK
//   The graph changes filters downstream first (renderers before their
//   sources). Leaving Stopped, each pin becomes Active: output pins commit
//   their allocators. Entering Stopped, pins become Inactive: allocators are
//   decommitted, so a producer blocked in GetBuffer returns at once, and
//   renderers release a thread blocked in Receive. Begin flush decommits the
//   input pin's allocator and releases renderer waits; end flush recommits.
//   Stream time is clock time minus the run's start time; the graph moves
//   the start time on by every pause, and restarts stream time at 0 after a
//   stop or a seek. Stop therefore never waits for a clock, a device or a
//   full buffer: every wait it could meet ends when it stops the filter.
//
// EVENTS
//   Filters call NotifyEvent from any thread. The graph queues events
//   (code, two parameters) and calls the notification callback for each
//   (the Qt side posts a QEvent to the owner window). Completion
//   (kEventComplete) is held back until every connected renderer has
//   completed, unless the caller cancelled default handling; then every
//   renderer's completion is queued as it comes, with the filter as param2.
//
// LOCKS (outer before inner; no lock is taken in the other order)
//   FilterGraph::controlLock_ (filters, state, stream time)
//     → BaseFilter::FilterLock() (filter and pin state; recursive)
//       → a renderer's lock_ (its streaming state, buffers)
//         → BaseFilter::graphLock_ (the filter's graph pointer, held while
//           an event is raised) → FilterGraph::eventLock_ (queue, completion
//           counting) → FilterGraph::notifyLock_ (callback)
//   ReferenceClock's subscriber lock → a renderer's lock_ (clock wake-ups).
//   Pin connection locks, output pins' delivery locks and allocator locks
//   are leaves: nothing else is taken while they are held, except that a
//   delivery runs the receiver's code outside the delivery lock, counted as
//   "in flight" so that a disconnect can wait for it.
//   A streaming thread may hold its own filter's lock while it delivers
//   (a sink that encodes under its lock); that is safe because stopping
//   goes downstream first and the downstream stop releases it.
#pragma once

#include "graph/core/AudioRenderer.h"
#include "graph/core/BaseRenderer.h"
#include "graph/core/Filter.h"
#include "graph/core/FilterGraph.h"
#include "graph/core/MediaSample.h"
#include "graph/core/MediaType.h"
#include "graph/core/OutputQueue.h"
#include "graph/core/ReferenceClock.h"
#include "graph/core/Flow.h"
#include "graph/core/Seeking.h"
#include "platform/Threads.h"
