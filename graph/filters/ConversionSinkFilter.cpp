/*
 * Ends a conversion graph: the two input pins hand samples to ReceiveAudio and ReceiveVideo, which
 * place them on the output timeline through an OutputPlacer. A Placement object turns each placer
 * decision into QueueSound or QueuePicture calls. Each Queue call fills a unit in a four-slot ring
 * (a Lane) that an encoder thread drains into the OutputWriter, or writes at once when the lane
 * has no thread. PrepareOutput must run while stopped, before streaming, and CloseOutput after it.
 * Write failures set one shared atomic flag, which ends producer waits and turns later work into
 * no-ops. Every fifth queued picture is also copied to the preview pin.
 */
#include "graph/filters/ConversionSinkFilter.h"

#include "platform/Threads.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace reel {
namespace {

// Smallest row width and height the preview pin accepts from a renderer.
constexpr int32_t kMinPictureSide = 20;

// Shared by every filter in the process, so the every-fifth selection runs across jobs.
std::atomic<uint64_t> gPreviewCounter{0};

// Size of the static zero block Silence reads. The placer is given kSilenceBytes / frameBytes as
// its largest silence run, so Silence never reads past it.
constexpr size_t kSilenceBytes = 16384;

}  // namespace

// ---- Input pins ------------------------------------------------------------

SinkInputPin::SinkInputPin(ConversionSinkFilter* filter, std::string name, bool video)
    : BaseInputPin(filter, std::move(name)), conv_(filter), video_(video) {}

Flow SinkInputPin::CheckMediaType(const MediaType&) { return Flow::Ok; }

Flow SinkInputPin::Receive(const SampleRef& sample) {
    // A null sample is refused before the streaming state is checked.
    if (!sample) return Flow::Refused;
    const Flow hr = CheckStreaming();
    if (hr != Flow::Ok) return hr;
    return video_ ? conv_->ReceiveVideo(*sample) : conv_->ReceiveAudio(*sample);
}

Flow SinkInputPin::BeginFlush() {
    const Flow hr = BaseInputPin::BeginFlush();
    // The base flush runs first so that IsFlushing is already true when WakeLanes wakes a producer
    // waiting in WaitForRoom. The producer then gives up its unit instead of sleeping again.
    conv_->WakeLanes();
    return hr;
}

Flow SinkInputPin::EndOfStream() {
    const Flow hr = CheckStreaming();
    if (hr != Flow::Ok) return hr;
    // Only records the end of this input; completion is decided in EndOfInput.
    conv_->EndOfInput(video_);
    return Flow::Ok;
}

// ---- Preview pin -----------------------------------------------------------

PreviewOutputPin::PreviewOutputPin(ConversionSinkFilter* filter) : BaseOutputPin(filter, "Video Pre") {}

// The queue and its thread go before the base pin is destroyed.
PreviewOutputPin::~PreviewOutputPin() { queue_.reset(); }

void PreviewOutputPin::SetPicture(int width, int height) {
    std::lock_guard lock(FilterLock());
    type_ = MediaType::Yv12(width, height);
}

MediaType PreviewOutputPin::Type() const {
    std::lock_guard lock(FilterLock());
    return type_;
}

Flow PreviewOutputPin::GetMediaType(int position, MediaType* mt) {
    if (position < 0) return Flow::Refused;
    // Exactly one type is offered, at position 0.
    if (position > 0) return Flow::EndOfStream;
    if (!mt) return Flow::Refused;
    *mt = Type();
    // Until SetPicture has given a size, nothing is offered.
    if (mt->width <= 0 || mt->height == 0) return Flow::EndOfStream;
    return Flow::Ok;
}

Flow PreviewOutputPin::CheckMediaType(const MediaType& mt) {
    if (!mt.IsVideo() || !mt.fixedSizeSamples) return Flow::Refused;
    // The hook writes YV12 only.
    if (mt.subtype != SubType::YV12 || !mt.hasFormat) return Flow::Refused;
    // A stride of 0 means rows as wide as the picture; for example, width 640 with stride 0 gives
    // rowBytes 640.
    const int32_t rowBytes = mt.stride > 0 ? mt.stride : mt.width;
    if (rowBytes < kMinPictureSide || mt.AbsHeight() < kMinPictureSide) return Flow::Refused;
    std::lock_guard lock(FilterLock());
    // The accepted stride is stored, so Offer writes rows at the renderer's stride, and the sample
    // size follows it.
    if (mt.AbsHeight() != type_.AbsHeight() || rowBytes < type_.width) return Flow::Refused;
    type_.stride = rowBytes;
    type_.sampleSize = Yv12ImageSize(rowBytes, type_.height);
    return Flow::Ok;
}

Flow PreviewOutputPin::DecideBufferSize(SampleAllocator* allocator, AllocatorProperties* request) {
    const uint32_t size = Type().sampleSize;
    // Zero until CheckMediaType has set a size, so buffers are never sized before a type is
    // agreed.
    if (size == 0) return Flow::Error;
    request->count = kBuffers;
    request->size = int32_t(size);
    request->align = std::max(1, request->align);
    AllocatorProperties actual;
    const Flow hr = allocator->SetProperties(*request, &actual);
    if (hr != Flow::Ok) return hr;
    // The allocator may grant less than asked; both the count and the size must reach the request.
    return actual.count >= kBuffers && actual.size >= int32_t(size) ? Flow::Ok : Flow::Error;
}

Flow PreviewOutputPin::Active() {
    const Flow hr = BaseOutputPin::Active();
    if (hr != Flow::Ok || !IsConnected()) return hr;
    try {
        // Only a connected pin gets a queue. If the allocation or its thread fails, the base
        // activation is undone so the pin stays inactive.
        queue_ = std::make_unique<OutputQueue>(this, kQueueLength, "preview-queue");
    } catch (const std::bad_alloc&) {
        (void)BaseOutputPin::Inactive();
        return Flow::Error;
    } catch (const std::system_error&) {
        (void)BaseOutputPin::Inactive();
        return Flow::Error;
    }
    return Flow::Ok;
}

Flow PreviewOutputPin::Inactive() {
    // The queue is stopped first so that its thread delivers nothing once the base pin is
    // inactive.
    queue_.reset();
    return BaseOutputPin::Inactive();
}

bool PreviewOutputPin::Offer(const PictureView& picture) {
    if (!queue_) return false;
    SampleRef sample;
    // kNoWait means the encoder path never blocks on the screen; with no free buffer the picture
    // is skipped.
    if (GetDeliveryBuffer(&sample, SampleAllocator::kNoWait) != Flow::Ok) return false;
    // Rows as the renderer reads YV12: luma at T, then V and U with rows of
    // T / 2 bytes, each H / 2 rows.
    const int32_t w = picture.width;
    const int32_t h = picture.height;
    const int32_t t = type_.stride;
    if (w <= 0 || h <= 0 || t < w || type_.AbsHeight() != h) return false;
    // Example: t 640 and h 480 give a luma plane of 307200 bytes and chroma planes with a stride
    // of 320 and 240 rows (76800 bytes each), so needed is 460800.
    const int64_t chromaStride = t / 2;
    const int64_t chromaRows = h / 2;
    const int64_t needed = int64_t(t) * h + 2 * chromaStride * chromaRows;
    if (sample->Size() < needed) return false;
    uint8_t* y = sample->Pointer();
    // YV12 stores V before U, so V is taken from planes[2] and U from planes[1].
    uint8_t* v = y + int64_t(t) * h;
    uint8_t* u = v + chromaStride * chromaRows;
    for (int32_t r = 0; r < h; ++r)
        std::memcpy(y + int64_t(r) * t, picture.planes[0] + int64_t(r) * picture.strides[0],
                    size_t(w));
    // Half the width rounded up, capped at the chroma stride; for example, w 641 with t 641 copies
    // 320 bytes per row.
    const size_t chromaBytes = size_t(std::min<int64_t>(chromaStride, (w + 1) / 2));
    for (int64_t r = 0; r < chromaRows; ++r) {
        std::memcpy(v + r * chromaStride, picture.planes[2] + r * picture.strides[2], chromaBytes);
        std::memcpy(u + r * chromaStride, picture.planes[1] + r * picture.strides[1], chromaBytes);
    }
    (void)sample->SetActualDataLength(int32_t(needed));
    return queue_->Receive(sample) == Flow::Ok;
}

// ---- Filter ----------------------------------------------------------------

uint64_t ConversionSinkFilter::PreviewCounter() { return gPreviewCounter.load(); }

std::shared_ptr<ConversionSinkFilter> ConversionSinkFilter::Create(Flow* result) {
    // Only memory exhaustion is caught; result is then Error and the return is null.
    try {
        auto filter = std::make_shared<ConversionSinkFilter>();
        if (result) *result = Flow::Ok;
        return filter;
    } catch (const std::bad_alloc&) {
        if (result) *result = Flow::Error;
        return nullptr;
    }
}

ConversionSinkFilter::ConversionSinkFilter()
    : audioIn_(this),
      videoIn_(this),
      preview_(this),
      audioSeeking_(&audioIn_),
      videoSeeking_(&videoIn_) {}

ConversionSinkFilter::~ConversionSinkFilter() {
    // Locks are taken in the same order as in every other place. The encoders are stopped,
    // draining their lanes, before the writer closes under them.
    std::scoped_lock lock(videoPlace_, audioPlace_, FilterLock());
    StopEncoders();
    writer_.CloseOutput();
}

Pin* ConversionSinkFilter::GetPin(int n) {
    switch (n) {
    case 0: return &audioIn_;
    case 1: return &videoIn_;
    case 2: return &preview_;
    default: return nullptr;
    }
}

bool ConversionSinkFilter::PrepareOutput(const PlayItem& item, RefTime length) {
    std::scoped_lock lock(videoPlace_, audioPlace_, FilterLock());
    if (State() != FilterState::Stopped) return false;
    preview_.SetPicture(item.settings.outWidth, item.settings.outHeight);
    settings_ = item.settings;
    // Computed from the new settings and published atomically for Placement, which reads it on the
    // encoder-facing paths.
    const int64_t frameBytes = AudioFrameBytes();
    audioFrameBytes_ = frameBytes;
    // Threads left from a previous job are joined before the writer reopens.
    StopEncoders();
    writeFailed_ = false;
    held_.reset();
    writtenLength_ = 0;
    picturesReceived_ = 0;
    writer_.SetPass(item.pass, item.passLog);
    const bool opened = writer_.OpenOutput({item.outputPath, item.outputName, item.container}, item.settings, &item.info);
    // Sound is placed only when the writer has audio and a frame has a size; otherwise the placer
    // gets a rate of 0.
    const bool sound = opened && writer_.hasAudio() && frameBytes > 0;
    placer_.Start(sound ? settings_.sampleRate : 0,
                  opened && writer_.hasVideo() ? writer_.videoEncoder()->time_base : AVRational{0, 1}, length,
                  frameBytes > 0 ? int64_t(kSilenceBytes) / frameBytes : 1);
    // When opening fails, no encoder thread is started.
    if (!opened) return false;
    StartEncoders();
    return true;
}

bool ConversionSinkFilter::CloseOutput() {
    std::scoped_lock lock(videoPlace_, audioPlace_, FilterLock());
    // The held picture and the trailing silence are placed through the lanes before StopEncoders
    // drains and joins them, so they reach the file.
    if (writer_.isOpen()) FinishStreams();
    StopEncoders();
    held_.reset();
    // False when closing fails or when any write failed during the run.
    return writer_.CloseOutput() && !writeFailed_;
}

bool ConversionSinkFilter::HasVideoOutput() {
    std::lock_guard lock(FilterLock());
    return writer_.hasVideo();
}

bool ConversionSinkFilter::HasAudioOutput() {
    std::lock_guard lock(FilterLock());
    return writer_.hasAudio();
}

std::string ConversionSinkFilter::LastError() { return writer_.LastError(); }

Flow ConversionSinkFilter::Pause() {
    std::lock_guard lock(FilterLock());
    // Per-run flags reset only on the Stopped to Paused step, so pausing a running graph keeps its
    // completion state.
    if (State() == FilterState::Stopped) completed_ = audioEnded_ = videoEnded_ = false;
    return BaseFilter::Pause();
}

MediaSeeking* ConversionSinkFilter::GetSeeking() {
    // Video seeking is used only when audio is unconnected and video is connected; every other
    // case goes to audio.
    if (!audioIn_.IsConnected() && videoIn_.IsConnected()) return &videoSeeking_;
    return &audioSeeking_;
}

int64_t ConversionSinkFilter::AudioFrameBytes() const {
    // Negative channel counts give 0. Stereo 16-bit gives 4, and 6 channels of float give 24.
    return int64_t(std::max(0, settings_.channels)) * (settings_.floatSamples ? 4 : 2);
}

void ConversionSinkFilter::SetStopFlag(std::shared_ptr<const std::atomic<bool>> flag) {
    std::scoped_lock lock(videoPlace_, audioPlace_, FilterLock());
    // A call made while not stopped is silently ignored.
    if (State() == FilterState::Stopped) placer_.SetStopFlag(std::move(flag));
}

class ConversionSinkFilter::Placement final : public PlacedOutput {
public:
    // `pin`: the input whose flush ends a wait for room (null: none).
    Placement(ConversionSinkFilter& filter, const BaseInputPin* pin) : filter_(filter), pin_(pin) {}

    // The block of sound being placed.
    void SetSound(const uint8_t* data) { sound_ = data; }
    // The picture being placed (which a timed one replaces the held one with).
    void SetPicture(FramePtr* picture) { picture_ = picture; }

    bool Silence(int64_t frames) override {
        static const uint8_t zeros[kSilenceBytes] = {};
        // The placer keeps frames within the limit given to Start, so the byte count stays within
        // the zero block.
        return filter_.QueueSound(zeros, size_t(frames * filter_.audioFrameBytes_.load()), pin_);
    }
    bool Sound(int64_t skip, int64_t frames) override {
        const int64_t frameBytes = filter_.audioFrameBytes_.load();
        // skip counts whole frames from the block's start; for example, skip 100 with 4-byte
        // frames starts at byte 400.
        return filter_.QueueSound(sound_ + skip * frameBytes, size_t(frames * frameBytes), pin_);
    }
    // The held picture is cloned while the placer may repeat it; `last` lets its final use take
    // the reference itself.
    bool HeldPicture(bool last) override { return filter_.QueuePicture(filter_.held_, pin_, last); }
    bool Picture() override { return filter_.QueuePicture(*picture_, pin_, true); }

private:
    ConversionSinkFilter& filter_;
    const BaseInputPin* const pin_;
    const uint8_t* sound_ = nullptr;
    FramePtr* picture_ = nullptr;
};

Flow ConversionSinkFilter::ReceiveAudio(const MediaSample& sample) {
    std::lock_guard lock(audioPlace_);
    // Samples are accepted and dropped when nothing can be written, so upstream keeps streaming
    // after a failure.
    if (!writer_.hasAudio() || writeFailed_) return Flow::Ok;
    const int64_t frameBytes = AudioFrameBytes();
    if (frameBytes <= 0 || settings_.sampleRate <= 0) return Flow::Ok;
    Placement out(*this, &audioIn_);
    out.SetSound(sample.Pointer());
    // Any partial frame at the end is dropped; for example, 4098 bytes at 4 bytes per frame gives
    // 1024 frames.
    placer_.PlaceSound(sample.HasTime(), sample.Start(), sample.ActualDataLength() / frameBytes, out);
    return Flow::Ok;
}

FramePtr ConversionSinkFilter::TakePicture(const MediaSample& sample) {
    // The clone shares the attached frame's buffers by reference.
    if (const AVFrame* attached = sample.Picture()) return FramePtr(av_frame_clone(attached));
    const int w = settings_.outWidth;
    const int h = settings_.outHeight;
    FramePtr frame = AllocatePicture(AV_PIX_FMT_YUV420P, w, h);
    if (!frame) return nullptr;
    const PictureView yuv = Yv12Planes(sample.Pointer(), w, h);
    const uint8_t* planes[4] = {yuv.planes[0], yuv.planes[1], yuv.planes[2], nullptr};
    const int strides[4] = {yuv.strides[0], yuv.strides[1], yuv.strides[2], 0};
    av_image_copy(frame->data, frame->linesize, planes, strides, AV_PIX_FMT_YUV420P, w, h);
    return frame;
}

Flow ConversionSinkFilter::ReceiveVideo(const MediaSample& sample) {
    std::lock_guard lock(videoPlace_);
    if (!writer_.hasVideo() || writeFailed_) return Flow::Ok;
    const AVFrame* attached = sample.Picture();
    // Attached pictures must match the output format and size exactly, and byte samples must hold
    // a whole YV12 picture; anything else is refused.
    if (attached ? attached->format != AV_PIX_FMT_YUV420P || attached->width != settings_.outWidth ||
                       attached->height != settings_.outHeight
                 : size_t(sample.ActualDataLength()) < Yv12PictureBytes(settings_.outWidth, settings_.outHeight))
        return Flow::Refused;
    // Counted before the copy, so a picture whose copy fails is still counted.
    ++picturesReceived_;
    FramePtr picture = TakePicture(sample);
    // Out of memory ends the job through the failure path, but the sample itself is still answered
    // Ok.
    if (!picture) {
        WriteFailure();
        return Flow::Ok;
    }
    Placement out(*this, &videoIn_);
    out.SetPicture(&picture);
    const bool timed = sample.HasTime();
    placer_.PlacePicture(timed, sample.Start(), sample.Stop() != kNoTime ? sample.Stop() : OutputPlacer::kNoTime,
                         out);
    if (timed) held_ = std::move(picture);
    return Flow::Ok;
}

void ConversionSinkFilter::FinishStreams() {
    // After a failure nothing more is placed.
    if (writeFailed_) return;
    Placement out(*this, nullptr);
    writtenLength_ = placer_.Finish(out);
    held_.reset();
}

void ConversionSinkFilter::EndOfInput(bool video) {
    std::lock_guard lock(FilterLock());
    (video ? videoEnded_ : audioEnded_) = true;
    // The job is complete once every stream it writes has ended.
    const bool sound = audioIn_.IsConnected() && writer_.hasAudio();
    const bool pictures = videoIn_.IsConnected() && writer_.hasVideo();
    // completed_ keeps the event to one per run even if an input reports its end twice.
    if (completed_ || (sound && !audioEnded_) || (pictures && !videoEnded_)) return;
    completed_ = true;
    NotifyEvent(kEventComplete, static_cast<intptr_t>(Flow::Ok), reinterpret_cast<intptr_t>(this));
}

void ConversionSinkFilter::WriteFailure() {
    // The exchange lets only the first failure, on any thread, raise the abort event.
    if (writeFailed_.exchange(true)) return;
    NotifyEvent(kEventErrorAbort, static_cast<intptr_t>(Flow::Error), 0);
}

void ConversionSinkFilter::OnPicture(const AVFrame& picture) {
    if (!previewOn_) return;
    // Counted only while the switch is on, whether or not the pin is connected; pictures 0, 5, 10,
    // ... pass.
    if (gPreviewCounter.fetch_add(1) % 5 != 0) return;
    // The caller holds a placement lock, which may be held while the filter lock is taken.
    std::lock_guard lock(FilterLock());
    if (preview_.IsConnected()) preview_.Offer(FramePlanes(picture));
}

// ---- Encoder threads ---------------------------------------------------------

ConversionSinkFilter::Lane::Unit* ConversionSinkFilter::WaitForRoom(Lane& lane, std::unique_lock<std::mutex>& lock,
                                                                     const BaseInputPin* pin) {
    // With a null pin only a write failure ends the wait, as in FinishStreams.
    const auto ended = [&] { return writeFailed_.load() || (pin && pin->IsFlushing()); };
    lane.cv.wait(lock, [&] { return lane.queued < kQueueUnits || ended(); });
    if (ended()) return nullptr;
    // The free slot follows the queued ones in the ring; for example, head 3 with 2 queued gives
    // slot 1.
    return &lane.units[(lane.head + lane.queued) % kQueueUnits];
}

void ConversionSinkFilter::Queued(Lane& lane, std::unique_lock<std::mutex>& lock) {
    ++lane.queued;
    // Unlocking before the notify lets the woken encoder take the lock at once.
    lock.unlock();
    lane.cv.notify_all();
}

bool ConversionSinkFilter::QueuePicture(FramePtr& picture, const BaseInputPin* pin, bool take) {
    if (writeFailed_) return false;
    // The preview sees the picture before `take` can move it into a unit.
    OnPicture(*picture);
    Lane& lane = videoLane_;
    if (!lane.thread.joinable()) {
        // Without a thread the write happens here, on the producer's thread.
        if (writer_.WriteVideoFrame(picture.get()) != 0) WriteFailure();
        if (take) picture.reset();
        return !writeFailed_;
    }
    std::unique_lock lock(lane.lock);
    Lane::Unit* unit = WaitForRoom(lane, lock, pin);
    if (!unit) return false;
    // The unit keeps a reference to the picture's buffers, no copy.
    if (take) {
        unit->picture = std::move(picture);
    } else if (!(unit->picture = FramePtr(av_frame_clone(picture.get())))) {
        lock.unlock();
        WriteFailure();
        return false;
    }
    Queued(lane, lock);
    return true;
}

bool ConversionSinkFilter::QueueSound(const uint8_t* data, size_t bytes, const BaseInputPin* pin) {
    if (writeFailed_) return false;
    Lane& lane = audioLane_;
    if (!lane.thread.joinable()) {
        if (writer_.WriteAudioBlock(data, bytes) != 0) WriteFailure();
        return !writeFailed_;
    }
    std::unique_lock lock(lane.lock);
    Lane::Unit* unit = WaitForRoom(lane, lock, pin);
    if (!unit) return false;
    try {
        // Buffers only grow and are reused, so steady-state sound needs no allocation.
        unit->bytes.resize(std::max(unit->bytes.size(), bytes));
    } catch (const std::bad_alloc&) {
        lock.unlock();
        WriteFailure();
        return false;
    }
    std::memcpy(unit->bytes.data(), data, bytes);
    unit->size = bytes;
    Queued(lane, lock);
    return true;
}

void ConversionSinkFilter::SetEncoderThreads(bool on) {
    std::scoped_lock lock(videoPlace_, audioPlace_, FilterLock());
    // Ignored while the graph runs.
    if (State() != FilterState::Stopped) return;
    encoderThreads_ = on;
    StopEncoders();
    // Threads restart only for an open writer; otherwise PrepareOutput starts them.
    if (writer_.isOpen()) StartEncoders();
}

void ConversionSinkFilter::StartEncoders() {
    if (!encoderThreads_) return;
    for (Lane* lane : {&videoLane_, &audioLane_}) {
        // A stream the writer lacks gets no thread.
        if (lane->video ? !writer_.hasVideo() : !writer_.hasAudio()) continue;
        {
            std::lock_guard lock(lane->lock);
            // The ring is reset under the lane lock before its thread exists.
            lane->head = 0;
            lane->queued = 0;
            lane->ending = false;
        }
        try {
            // std::ref passes the lane itself, not a copy, to the thread.
            lane->thread = std::thread(&ConversionSinkFilter::EncoderMain, this, std::ref(*lane));
        } catch (const std::system_error&) {
            // The lane's units are then written on the producer's thread.
        }
    }
}

void ConversionSinkFilter::StopEncoders() {
    for (Lane* lane : {&videoLane_, &audioLane_}) {
        if (!lane->thread.joinable()) continue;
        {
            std::lock_guard lock(lane->lock);
            // ending is set under the lane lock so the wait predicate sees it; the thread still
            // drains what is queued first.
            lane->ending = true;
        }
        lane->cv.notify_all();
        lane->thread.join();
    }
}

void ConversionSinkFilter::EncoderMain(Lane& lane) {
    SetCurrentThreadName(lane.video ? "venc" : "aenc");
    std::unique_lock lock(lane.lock);
    for (;;) {
        lane.cv.wait(lock, [&] { return lane.queued > 0 || lane.ending; });
        // The thread returns only when ending is set and nothing is queued, so every queued unit
        // is handled.
        if (lane.queued == 0) return;
        // The unit stays counted while it is written, so no producer reuses it.
        Lane::Unit& unit = lane.units[lane.head];
        lock.unlock();
        // After a failure, units are dropped unwritten and still freed, so producers are not left
        // waiting.
        if (!writeFailed_) {
            const int r = lane.video ? writer_.WriteVideoFrame(unit.picture.get())
                                     : writer_.WriteAudioBlock(unit.bytes.data(), unit.size);
            if (r != 0) WriteFailure();
        }
        // The picture's buffers go back to their maker at once.
        unit.picture.reset();
        lock.lock();
        // The slot is freed only after its write, so a producer never refills a unit in use.
        lane.head = (lane.head + 1) % kQueueUnits;
        --lane.queued;
        lane.cv.notify_all();
    }
}

void ConversionSinkFilter::WakeLanes() {
    for (Lane* lane : {&videoLane_, &audioLane_}) {
        { std::lock_guard lock(lane->lock); }
        lane->cv.notify_all();
    }
}

}  // namespace reel
