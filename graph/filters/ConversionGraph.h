// One conversion job's media graph: the playback source PlaybackSourceFilter
// ("Player") feeding the conversion sink ConversionSinkFilter ("Conver"), plus an
// optional preview renderer on the sink's "Video Pre" pin.
//
// A job goes: BuildGraph (load the items, open the output, connect) →
// AttachPreview (optional) → RunGraph ⇄ PauseGraph → a graph event →
// StopGraph (finish the file) → TearDown (or the next BuildGraph, or the
// destructor). Each job gets a new graph, source and sink.
//
// Events: default handling of completion is cancelled, so the sink's
// kEventComplete (the job's input has ended) reaches the caller as soon as
// it is raised; kEventErrorAbort means a write failed, or the source
// cannot convert an item as asked (a subtitle track to burn in), and the
// job has failed; TakeEvent puts the source's reason into LastError().
// The notify callback given to BuildGraph runs on the thread that
// raised the event (a streaming thread) and must only wake the owner (post
// a message, write to a pipe); the owner then takes the events with
// TakeEvent on its own thread and calls StopGraph.
//
// The result of a job: StopGraph returns true when the output file is
// complete (trailer written, no write failed); otherwise LastError() names
// the file and what failed. A job stopped before its completion event has a
// complete but partial file.
//
// Positions come from the source's seeking pin: the audio pin, or the video
// pin when the job has no sound, so every job shows progress. The duration
// is the sum of the items' trim lengths, an estimate: it loses the forward
// jumps the source joins and grows with a position that runs past it. A job without a trim length short of a file's
// end runs until the file's streams end.
//
// Threads: every call is made on the owner's thread (the job runner's
// thread). BuildGraph copies the items; the source's threads read the copy.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graph/core/FilterGraph.h"
#include "graph/filters/ConversionSinkFilter.h"
#include "graph/filters/PlaybackSourceFilter.h"
#include "media/OutputSettings.h"

namespace reel {

class ConversionGraph {
public:
    // How long the state queries wait.
    static constexpr int32_t kStateWaitMs = 10;

    ConversionGraph();
    // Tears down: a running job is stopped and its file finished first.
    ~ConversionGraph();
    ConversionGraph(const ConversionGraph&) = delete;
    ConversionGraph& operator=(const ConversionGraph&) = delete;

    // Builds the graph for `items` (one, or all of a merge, into the first
    // item's output; the items of a merge share its output format, which
    // the job runner gives them). A stream that the
    // settings ask for and no item has is switched off in the graph's copy,
    // so a silent video gives a file without sound. False with a reason in
    // LastError() when the source cannot be loaded, the output cannot be
    // opened, or nothing can be connected; what was made stays until
    // TearDown.
    bool BuildGraph(const std::vector<PlayItem>& items, std::function<void()> notify);

    // Renders the sink's preview pin into `renderer` (a renderer filter; null:
    // no preview, nothing to do). Succeeds at once when the output has no
    // video. The graph is paused afterwards, as a preview shows a first
    // picture.
    bool AttachPreview(std::shared_ptr<BaseFilter> renderer);

    // Each does nothing when the graph is already in the wanted state.
    // RunGraph runs the graph, starts the source's threads and releases their
    // hold; PauseGraph pauses the graph and holds the source. False when the
    // graph refuses or there is none.
    bool RunGraph();
    bool PauseGraph();
    // Ends the source's threads (letting the stream behind catch up), stops
    // the graph and finishes the output file. True when the file is complete
    // (and when there is nothing to finish); false when a write, the drain,
    // the trailer or closing the file failed.
    bool StopGraph();
    // Stops (as StopGraph) when needed and releases the graph, the filters and
    // the renderer.
    void TearDown();

    // Seconds; false without a graph or a seeking pin.
    bool GetPosition(double& seconds);
    bool GetStopPosition(double& seconds);
    bool GetDuration(double& seconds);

    // Graph state, queried with a 10 ms wait; false without a graph.
    bool IsRunning();
    bool IsPaused();
    bool IsStopped();

    // The oldest graph event; false when there is none.
    bool TakeEvent(GraphEvent& event);
    // The sink's preview switch.
    void SetPreview(bool on);
    // The flag a stop of the run sets; it ends the sink's fills (see
    // ConversionSinkFilter::SetStopFlag). Before RunGraph.
    void SetStopFlag(std::shared_ptr<const std::atomic<bool>> flag);

    // The source has sent everything it will send (end of stream, or its
    // reader ended); false without a graph.
    bool SourceFinished() const;
    // The sink has an output stream of pictures.
    bool HasVideoOutput() const;
    // Pictures or sound reached the output since BuildGraph.
    bool WroteAnything() const;

    // After StopGraph: the output ends more than one frame (and 0.1 s for
    // the codecs' padding) before the items' lengths said (their trim ends,
    // or their headers' ends), as a damaged or cut file does; `at` gets where
    // it ends. A length guessed from a bit rate counts only when more than
    // 2 s and 10 % are missing. Forward time-stamp jumps the source joined do
    // not count as missing.
    bool EndedEarly(RefTime* at) const;
    // After StopGraph: the file holds the whole of what it should, to within
    // one frame (a stop that came as the source ended). False for a length
    // guessed from a bit rate.
    bool HoldsEverything() const;
    // Output time the encoders have put into the file, counting on while
    // StopGraph drains them; null without a graph.
    std::shared_ptr<const std::atomic<int64_t>> MuxedLength() const {
        return sink_ ? sink_->MuxedLength() : nullptr;
    }
    // The items' trim lengths added up (the probes' estimate), 100 ns.
    RefTime ExpectedLength() const;

    // The first failure of the job: "" while there is none.
    const std::string& LastError() const { return error_; }
    // StopGraph has finished the output file (whatever the result).
    bool OutputClosed() const { return closed_; }

    FilterGraph* Graph() const { return graph_.get(); }
    PlaybackSourceFilter* Source() const { return source_.get(); }
    ConversionSinkFilter* Sink() const { return sink_.get(); }

private:
    // What the file lacks of its expected length (jumps joined not counted).
    RefTime MissingLength(RefTime* written) const;
    bool Fail(std::string reason);
    bool InState(FilterState wanted);
    SourceOutputPin* SeekingPin() const;

    std::unique_ptr<FilterGraph> graph_;
    std::shared_ptr<PlaybackSourceFilter> source_;
    std::shared_ptr<ConversionSinkFilter> sink_;
    std::shared_ptr<BaseFilter> renderer_;
    std::vector<PlayItem> items_;
    bool built_ = false;    // BuildGraph succeeded
    bool closed_ = false;
    bool complete_ = true;  // result of the finished file
    RefTime frameLength_ = 0;  // one output frame, set by BuildGraph
    bool guessedLength_ = false;  // an item's length is a guess from its bit rate
    std::string error_;
};

}  // namespace reel
