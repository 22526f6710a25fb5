// The conversion sink: the filter at the end of every conversion graph.
//
// ConversionSinkFilter has three pins, in this order: "Audio In" (AudioInputPin) and
// "Video In" (VideoInputPin), which the playback source's pins feed, and
// "Video Pre" (PreviewOutputPin), an output pin that offers every fifth encoded
// picture to a preview renderer. The filter owns one OutputWriter, opened by
// PrepareOutput before the graph runs and closed by CloseOutput after it has
// stopped (the conversion graph does both).
//
// Placement: the filter places sound and pictures on the output timeline
// with an OutputPlacer (media/Timeline.h): silence before sound that starts
// late, overlaps cut, each picture held until the next one's time, fills
// bounded, both streams brought to the same end when the output is closed.
// A job with a known length (the sum of its items' lengths) is written up to
// that length and no further.
//
// Completion: end of stream on every connected input whose stream the writer
// has raises kEventComplete (Ok, this filter), once per run. The first
// failed write raises kEventErrorAbort (Error) once, so the job can end
// early; the writer then refuses every later write and CloseOutput()
// reports false.
//
// Encoding: the sink places the units on the decoder threads and hands them
// to two encoder threads, "venc" for pictures and "aenc" for sound, each
// through a queue of kQueueUnits units (a lane), so decoding, converting and
// both encoders overlap while memory stays flat. A picture unit is a
// reference to a picture's buffers: the video input takes pictures attached
// to its samples by reference (TakesPictures), holds them by reference and
// hands them to the writer by reference, so a decoded or converted picture
// reaches the encoder without a copy (pictures that come as bytes are copied
// once, into a frame). A sound unit is a copy in a buffer the unit keeps for
// the next use (no allocation once every unit has held its largest
// content). Each encoder thread writes its units in queue order; the
// writer's muxer puts the two streams' packets in time order, so the file is
// the same as when the decoder threads wrote the units themselves. A producer that finds its
// lane full waits; the wait ends when the encoder takes a unit, when a write
// has failed, or when its input pin flushes (the unit is then dropped). The
// threads start when PrepareOutput opens the writer and end in CloseOutput
// (or the destructor) once they have written every queued unit; a lane
// whose thread cannot be made writes its units at once on the producer's
// thread.
//
// Preview: every picture queued for encoding while the preview switch is on
// is counted by a process-wide counter, and pictures 0, 5, 10, ... of the
// process's life are copied into a sample of the preview pin's allocator,
// taken without waiting (the encoder never waits for the screen: no free
// buffer skips the picture), as YV12 at the pin's row stride, and handed to
// the pin's output queue ("preview-queue" thread, five samples long), which
// delivers them to the renderer. Samples carry no times.
//
// Seeking: the filter answers seeking by passing it to the source pin that
// feeds "Audio In", or "Video In" when the audio input is unconnected.
//
// Threads and locks: the source's decoder threads call Receive and
// EndOfStream on the input pins; the control thread builds, runs and stops
// the graph and opens and closes the output; the encoder threads write.
// Each stream's placement has its own lock, held by its receive path while
// it places and queues units, so a producer waiting for room in its lane
// never holds up the other stream. Opening and closing the output take both
// placement locks, then the filter lock. The filter lock guards completion
// and the preview pin's type and output queue (made when the pin becomes
// active and deleted when it becomes inactive, both under the lock); a
// placement lock may be held while it is taken, never the other way round.
// Each lane has its own lock, taken last. The encoder threads take none of
// the filter's locks; the writer locks what its two write paths share
// itself.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "graph/core/Filter.h"
#include "graph/core/OutputQueue.h"
#include "graph/core/Seeking.h"
#include "media/FFmpegPtr.h"
#include "media/OutputWriter.h"
#include "media/OutputSettings.h"
#include "media/Timeline.h"

namespace reel {

class ConversionSinkFilter;

// The two input pins: every proposed type is accepted and kept; samples go
// to the filter's writer.
class SinkInputPin : public BaseInputPin {
public:
    SinkInputPin(ConversionSinkFilter* filter, std::string name, bool video);

    Flow CheckMediaType(const MediaType& mt) override;
    // The video input reads attached pictures.
    bool TakesPictures() const override { return video_; }
    // Hands the sample to the filter; Flushing while flushing, WrongState
    // while stopped.
    Flow Receive(const SampleRef& sample) override;
    Flow EndOfStream() override;
    // Also ends a wait for room in an encoder queue.
    Flow BeginFlush() override;

protected:
    ConversionSinkFilter* const conv_;
    const bool video_;
};

class AudioInputPin final : public SinkInputPin {
public:
    explicit AudioInputPin(ConversionSinkFilter* filter) : SinkInputPin(filter, "Audio In", false) {}
};

class VideoInputPin final : public SinkInputPin {
public:
    explicit VideoInputPin(ConversionSinkFilter* filter) : SinkInputPin(filter, "Video In", true) {}
};

// The preview output: YV12 at the output size, rows at the stride the
// renderer asks for.
class PreviewOutputPin final : public BaseOutputPin {
public:
    static constexpr int32_t kBuffers = 5;
    static constexpr size_t kQueueLength = 5;

    explicit PreviewOutputPin(ConversionSinkFilter* filter);
    ~PreviewOutputPin() override;

    // The picture size offered (filter lock).
    void SetPicture(int width, int height);
    MediaType Type() const;

    // Position 0: YV12 at the current size and stride.
    Flow GetMediaType(int position, MediaType* mt) override;
    // Refused for no type, a non-video type, samples of no fixed size, a
    // side below 20, another subtype, no format, another height or rows
    // narrower than the picture; otherwise Ok, and the pin writes its rows
    // at the proposed stride.
    Flow CheckMediaType(const MediaType& mt) override;

    // The output queue, made on activation and deleted on deactivation.
    Flow Active() override;
    Flow Inactive() override;

    // Copies a picture into a free sample and queues it; false when it was
    // skipped (no queue, no free buffer, a buffer too small). Filter lock.
    bool Offer(const PictureView& picture);

protected:
    Flow DecideBufferSize(SampleAllocator* allocator, AllocatorProperties* request) override;

private:
    // Filter lock.
    MediaType type_;
    std::unique_ptr<OutputQueue> queue_;
};

class ConversionSinkFilter final : public BaseFilter {
public:
    // Units queued for each encoder thread.
    static constexpr size_t kQueueUnits = 4;

    // Pictures queued for encoding with the preview switch on, in this
    // process; every fifth one (0, 5, 10, ...) is offered to the preview.
    static uint64_t PreviewCounter();

    // A new filter; null with Error in `result` when memory runs out.
    static std::shared_ptr<ConversionSinkFilter> Create(Flow* result = nullptr);

    ConversionSinkFilter();
    ~ConversionSinkFilter() override;

    int GetPinCount() override { return 3; }
    Pin* GetPin(int n) override;
    AudioInputPin* AudioIn() { return &audioIn_; }
    VideoInputPin* VideoIn() { return &videoIn_; }
    PreviewOutputPin* PreviewPin() { return &preview_; }

    // Sets the preview pin's size to the item's output size and opens the
    // writer on its output path with its settings; `length` (100 ns, 0: no
    // limit) is how much output the job makes. Only while stopped. False
    // with the writer's reason in LastError().
    bool PrepareOutput(const PlayItem& item, RefTime length = 0);
    // The writer, for what is set before PrepareOutput (subtitle tracks)
    // and for the subtitle events it queues under its own lock.
    OutputWriter& Writer() { return writer_; }
    // Finishes the file (CloseOutput of the writer). Only while stopped.
    // True when the file is complete and no write failed.
    bool CloseOutput();

    // The writer's streams, fixed between PrepareOutput and CloseOutput.
    bool HasVideoOutput();
    bool HasAudioOutput();
    // The first failure of the writer, "" while there is none.
    std::string LastError();
    // A write failed since PrepareOutput.
    bool WriteFailed() const { return writeFailed_.load(); }

    // What the inputs brought since PrepareOutput; frames count once queued
    // for the encoder.
    int64_t PicturesReceived() const { return picturesReceived_.load(); }
    int64_t FramesWritten() const { return placer_.PictureFrames(); }
    int64_t AudioBytesReceived() const { return placer_.SoundFrames() * audioFrameBytes_.load(); }
    // Output time written, the later of the two streams (100 ns).
    RefTime WrittenLength() const { return writtenLength_.load(); }
    // Output time the encoders have put into the file (see OutputWriter).
    std::shared_ptr<const std::atomic<int64_t>> MuxedLength() const { return writer_.MuxedLength(); }

    // Encoder threads on (when the filter is made) or off: units are then
    // written at once on the producers' threads. Only while stopped.
    void SetEncoderThreads(bool on);

    // The flag a stop of the run sets (read on any thread). Only while
    // stopped.
    void SetStopFlag(std::shared_ptr<const std::atomic<bool>> flag);

    // Preview switch; on when the filter is made.
    void SetPreview(bool on) { previewOn_.store(on); }
    bool PreviewOn() const { return previewOn_.load(); }

    Flow Pause() override;
    MediaSeeking* GetSeeking() override;
    bool IsRenderer() const override { return true; }

private:
    friend class SinkInputPin;
    Flow ReceiveAudio(const MediaSample& sample);
    Flow ReceiveVideo(const MediaSample& sample);
    void EndOfInput(bool video);
    int64_t AudioFrameBytes() const;
    // Ends both streams at the same time (CloseOutput).
    void FinishStreams();
    void WriteFailure();
    void OnPicture(const AVFrame& picture);
    // A reference to the sample's picture (its attached one, or a copy of
    // its YV12 bytes), which fits the output; null when memory runs out.
    // Video placement lock.
    FramePtr TakePicture(const MediaSample& sample);

    // Carries out the placer's decisions for one call: queues silence, the
    // block or picture being placed, or the held picture.
    class Placement;

    // One encoder thread and its queue.
    struct Lane {
        struct Unit {
            FramePtr picture;            // video: a reference, dropped once written
            std::vector<uint8_t> bytes;  // sound: kept between uses; `size` of it valid
            size_t size = 0;
        };
        const bool video;
        std::thread thread;  // made and joined with every placement lock
        std::mutex lock;
        std::condition_variable cv;
        // Lane lock.
        std::array<Unit, kQueueUnits> units;
        size_t head = 0;      // the oldest queued unit
        size_t queued = 0;
        bool ending = false;  // write what is queued, then end

        explicit Lane(bool isVideo) : video(isVideo) {}
    };

    // Queue a reference to a picture (`take`: the reference itself, which
    // `picture` then loses) or a copy of a block of sound for its encoder
    // thread, waiting for room; without an encoder thread they are written
    // at once. False when the wait ended without queuing: a write failed,
    // or `pin` (null: none) flushes. The lane's placement lock.
    bool QueuePicture(FramePtr& picture, const BaseInputPin* pin, bool take);
    bool QueueSound(const uint8_t* data, size_t bytes, const BaseInputPin* pin);
    // The next free unit of `lane` once there is one (lane lock held in
    // `lock`); null when the wait ended as above.
    Lane::Unit* WaitForRoom(Lane& lane, std::unique_lock<std::mutex>& lock, const BaseInputPin* pin);
    // Counts the unit just filled and wakes the encoder.
    void Queued(Lane& lane, std::unique_lock<std::mutex>& lock);
    void StartEncoders();
    // Lets the encoder threads write what is queued and joins them.
    void StopEncoders();
    void EncoderMain(Lane& lane);
    void WakeLanes();

    AudioInputPin audioIn_;
    VideoInputPin videoIn_;
    PreviewOutputPin preview_;
    SeekingPassThrough audioSeeking_;
    SeekingPassThrough videoSeeking_;

    // Opened and closed under the filter lock while no encoder thread runs;
    // written by the encoder threads in between.
    OutputWriter writer_;
    Lane videoLane_{true};
    Lane audioLane_{false};

    std::mutex videoPlace_;
    std::mutex audioPlace_;

    // Set with both placement locks and the filter lock; fixed from
    // PrepareOutput to CloseOutput.
    bool encoderThreads_ = true;
    OutputSettings settings_{};
    std::atomic<int64_t> audioFrameBytes_{0};  // read on any thread

    // Filter lock.
    bool completed_ = false;      // completion raised in this run
    bool audioEnded_ = false;     // end of stream on each input in this run
    bool videoEnded_ = false;

    // Each stream's half under its placement lock; counts read anywhere.
    OutputPlacer placer_;
    // Video placement lock.
    FramePtr held_;               // the last picture, until the next one's time

    std::atomic<bool> previewOn_{true};
    std::atomic<bool> writeFailed_{false};
    std::atomic<int64_t> picturesReceived_{0};
    std::atomic<RefTime> writtenLength_{0};
};

}  // namespace reel
