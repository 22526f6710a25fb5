#include "graph/filters/ConversionSinkFilter.h"

#include "platform/Threads.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
}

namespace reel {
namespace {

constexpr int32_t kMinPictureSide = 20;

std::atomic<uint64_t> gPreviewCounter{0};

// Start of output frame `frame` in 100-ns units.
RefTime SlotStart(int64_t frame, AVRational timeBase) {
    return av_rescale(frame, int64_t(timeBase.num) * kUnitsPerSecond, int64_t(timeBase.den));
}

constexpr size_t kSilenceBytes = 16384;

}  // namespace

// ---- Input pins ------------------------------------------------------------

SinkInputPin::SinkInputPin(ConversionSinkFilter* filter, std::string name, bool video)
    : BaseInputPin(filter, std::move(name)), conv_(filter), video_(video) {}

HRESULT SinkInputPin::CheckMediaType(const MediaType&) { return S_OK; }

HRESULT SinkInputPin::Receive(const SampleRef& sample) {
    if (!sample) return E_POINTER;
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return video_ ? conv_->ReceiveVideo(*sample) : conv_->ReceiveAudio(*sample);
}

HRESULT SinkInputPin::BeginFlush() {
    const HRESULT hr = BaseInputPin::BeginFlush();
    conv_->WakeLanes();
    return hr;
}

HRESULT SinkInputPin::EndOfStream() {
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    conv_->EndOfInput(video_);
    return S_OK;
}

// ---- Preview pin -----------------------------------------------------------

PreviewOutputPin::PreviewOutputPin(ConversionSinkFilter* filter) : BaseOutputPin(filter, "Video Pre") {}

PreviewOutputPin::~PreviewOutputPin() { queue_.reset(); }

void PreviewOutputPin::SetPicture(int width, int height) {
    std::lock_guard lock(FilterLock());
    type_ = MediaType::Yv12(width, height);
}

MediaType PreviewOutputPin::Type() const {
    std::lock_guard lock(FilterLock());
    return type_;
}

HRESULT PreviewOutputPin::GetMediaType(int position, MediaType* mt) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (!mt) return E_POINTER;
    *mt = Type();
    if (mt->width <= 0 || mt->height == 0) return VFW_S_NO_MORE_ITEMS;
    return S_OK;
}

HRESULT PreviewOutputPin::CheckMediaType(const MediaType& mt) {
    if (!mt.IsVideo() || !mt.fixedSizeSamples) return E_INVALIDARG;
    // The hook writes YV12 only.
    if (mt.subtype != SubType::YV12 || !mt.hasFormat) return S_FALSE;
    const int32_t rowBytes = mt.stride > 0 ? mt.stride : mt.width;
    if (rowBytes < kMinPictureSide || mt.AbsHeight() < kMinPictureSide) return E_INVALIDARG;
    std::lock_guard lock(FilterLock());
    if (mt.AbsHeight() != type_.AbsHeight() || rowBytes < type_.width) return S_FALSE;
    type_.stride = rowBytes;
    type_.sampleSize = Yv12ImageSize(rowBytes, type_.height);
    return S_OK;
}

HRESULT PreviewOutputPin::DecideBufferSize(SampleAllocator* allocator, AllocatorProperties* request) {
    const uint32_t size = Type().sampleSize;
    if (size == 0) return E_FAIL;
    request->count = kBuffers;
    request->size = int32_t(size);
    request->align = std::max(1, request->align);
    AllocatorProperties actual;
    const HRESULT hr = allocator->SetProperties(*request, &actual);
    if (Failed(hr)) return hr;
    return actual.count >= kBuffers && actual.size >= int32_t(size) ? S_OK : E_FAIL;
}

HRESULT PreviewOutputPin::Active() {
    const HRESULT hr = BaseOutputPin::Active();
    if (Failed(hr) || !IsConnected()) return hr;
    try {
        queue_ = std::make_unique<OutputQueue>(this, kQueueLength, "preview-queue");
    } catch (const std::bad_alloc&) {
        BaseOutputPin::Inactive();
        return E_OUTOFMEMORY;
    } catch (const std::system_error&) {
        BaseOutputPin::Inactive();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT PreviewOutputPin::Inactive() {
    queue_.reset();
    return BaseOutputPin::Inactive();
}

bool PreviewOutputPin::Offer(const PreviewPicture& picture) {
    if (!queue_) return false;
    SampleRef sample;
    if (Failed(GetDeliveryBuffer(&sample, SampleAllocator::kNoWait))) return false;
    // Rows as the renderer reads YV12: luma at T, then V and U with rows of
    // T / 2 bytes, each H / 2 rows.
    const int32_t w = picture.width;
    const int32_t h = picture.height;
    const int32_t t = type_.stride;
    if (w <= 0 || h <= 0 || t < w || type_.AbsHeight() != h) return false;
    const int64_t chromaStride = t / 2;
    const int64_t chromaRows = h / 2;
    const int64_t needed = int64_t(t) * h + 2 * chromaStride * chromaRows;
    if (sample->Size() < needed) return false;
    uint8_t* y = sample->Pointer();
    uint8_t* v = y + int64_t(t) * h;
    uint8_t* u = v + chromaStride * chromaRows;
    for (int32_t r = 0; r < h; ++r)
        std::memcpy(y + int64_t(r) * t, picture.planes[0] + int64_t(r) * picture.strides[0],
                    size_t(w));
    const size_t chromaBytes = size_t(std::min<int64_t>(chromaStride, (w + 1) / 2));
    for (int64_t r = 0; r < chromaRows; ++r) {
        std::memcpy(v + r * chromaStride, picture.planes[2] + r * picture.strides[2], chromaBytes);
        std::memcpy(u + r * chromaStride, picture.planes[1] + r * picture.strides[1], chromaBytes);
    }
    sample->SetActualDataLength(int32_t(needed));
    return queue_->Receive(sample) == S_OK;
}

// ---- Filter ----------------------------------------------------------------

uint64_t ConversionSinkFilter::PreviewCounter() { return gPreviewCounter.load(); }

std::shared_ptr<ConversionSinkFilter> ConversionSinkFilter::Create(HRESULT* result) {
    try {
        auto filter = std::make_shared<ConversionSinkFilter>();
        if (result) *result = S_OK;
        return filter;
    } catch (const std::bad_alloc&) {
        if (result) *result = E_OUTOFMEMORY;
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
    length_ = std::max<RefTime>(0, length);
    audioLimit_ = -1;
    const int64_t frameBytes = AudioFrameBytes();
    if (length_ > 0 && settings_.sampleRate > 0 && frameBytes > 0)
        audioLimit_ = av_rescale(length_, settings_.sampleRate, kUnitsPerSecond) * frameBytes;
    StopEncoders();
    writeFailed_ = false;
    held_.reset();
    videoEnd_ = 0;
    videoShift_ = 0;
    audioShift_ = 0;
    writtenLength_ = 0;
    picturesReceived_ = 0;
    framesWritten_ = 0;
    audioBytes_ = 0;
    if (!writer_.OpenOutput({item.outputPath, item.outputName, item.container}, item.settings, &item.info))
        return false;
    videoTimeBase_ = writer_.hasVideo() ? writer_.videoEncoder()->time_base : AVRational{0, 1};
    StartEncoders();
    return true;
}

bool ConversionSinkFilter::CloseOutput() {
    std::scoped_lock lock(videoPlace_, audioPlace_, FilterLock());
    if (writer_.isOpen()) FinishStreams();
    StopEncoders();
    held_.reset();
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

HRESULT ConversionSinkFilter::Pause() {
    std::lock_guard lock(FilterLock());
    if (State() == FilterState::Stopped) completed_ = audioEnded_ = videoEnded_ = false;
    return BaseFilter::Pause();
}

MediaSeeking* ConversionSinkFilter::GetSeeking() {
    if (!audioIn_.IsConnected() && videoIn_.IsConnected()) return &videoSeeking_;
    return &audioSeeking_;
}

int64_t ConversionSinkFilter::AudioFrameBytes() const {
    return int64_t(std::max(0, settings_.channels)) * (settings_.floatSamples ? 4 : 2);
}

int64_t ConversionSinkFilter::AudioFramesWritten() const {
    const int64_t frameBytes = AudioFrameBytes();
    return frameBytes > 0 ? audioBytes_.load() / frameBytes : 0;
}

bool ConversionSinkFilter::WriteAudio(const uint8_t* data, int64_t bytes, const BaseInputPin* pin) {
    if (audioLimit_ >= 0) bytes = std::min(bytes, audioLimit_ - audioBytes_.load());
    if (writeFailed_) return false;
    if (bytes <= 0) return true;
    if (!QueueSound(data, size_t(bytes), pin)) return false;
    audioBytes_ += bytes;
    return true;
}

void ConversionSinkFilter::SetStopFlag(std::shared_ptr<const std::atomic<bool>> flag) {
    std::scoped_lock lock(videoPlace_, audioPlace_, FilterLock());
    if (State() == FilterState::Stopped) stopFlag_ = std::move(flag);
}

RefTime ConversionSinkFilter::Reach() const {
    const int rate = settings_.sampleRate;
    const RefTime audio = rate > 0 ? av_rescale(AudioFramesWritten(), kUnitsPerSecond, rate) : 0;
    const RefTime video = videoTimeBase_.num > 0 ? SlotStart(framesWritten_.load(), videoTimeBase_) : 0;
    return std::max(audio, video);
}

RefTime ConversionSinkFilter::FillBound(RefTime reach) const {
    const bool stopped = stopFlag_ && stopFlag_->load();
    return reach + (stopped ? kStoppedFillSeconds : kFillSeconds) * kUnitsPerSecond;
}

bool ConversionSinkFilter::WriteSilence(int64_t frames, const BaseInputPin* pin) {
    static const uint8_t zeros[kSilenceBytes] = {};
    const int64_t frameBytes = AudioFrameBytes();
    const int rate = settings_.sampleRate;
    if (frameBytes <= 0 || rate <= 0) return true;
    const int64_t chunk = int64_t(kSilenceBytes) / frameBytes;
    const RefTime reach = Reach();
    while (frames > 0 && !writeFailed_) {
        if (audioLimit_ >= 0 && audioBytes_.load() >= audioLimit_) return true;
        const int64_t room = av_rescale(FillBound(reach), rate, kUnitsPerSecond) - AudioFramesWritten();
        if (room <= 0) return false;
        const int64_t n = std::min({frames, chunk, room});
        if (!WriteAudio(zeros, n * frameBytes, pin)) return true;
        frames -= n;
    }
    return true;
}

HRESULT ConversionSinkFilter::ReceiveAudio(const MediaSample& sample) {
    std::lock_guard lock(audioPlace_);
    if (!writer_.hasAudio() || writeFailed_) return S_OK;
    const int64_t frameBytes = AudioFrameBytes();
    const int rate = settings_.sampleRate;
    if (frameBytes <= 0 || rate <= 0) return S_OK;
    const uint8_t* data = sample.Pointer();
    int64_t bytes = sample.ActualDataLength() / frameBytes * frameBytes;
    if (sample.HasTime()) {
        // Sound goes where its time says: a hole becomes silence, an overlap
        // is cut. Differences under the slack are written back to back.
        const int64_t want = av_rescale(sample.Start(), rate, kUnitsPerSecond) + audioShift_;
        const int64_t have = AudioFramesWritten();
        const int64_t slack = rate / 40;
        if (want > have + slack) {
            // A hole past the fill's bound is joined: the sound goes on here.
            if (!WriteSilence(want - have, &audioIn_)) audioShift_ += AudioFramesWritten() - want;
        } else if (want < have - slack) {
            const int64_t cut = (have - want) * frameBytes;
            if (cut >= bytes) return S_OK;
            data += cut;
            bytes -= cut;
        }
    }
    WriteAudio(data, bytes, &audioIn_);
    return S_OK;
}

bool ConversionSinkFilter::WriteHeldBefore(RefTime until, const BaseInputPin* pin, bool replaced) {
    if (!held_) return true;
    // Each picture takes the frame nearest to its time (one exactly between
    // two, the later).
    const RefTime slack = SlotStart(1, videoTimeBase_) / 2;
    auto due = [&](int64_t frame) {
        const RefTime slot = SlotStart(frame, videoTimeBase_);
        return !(length_ > 0 && slot >= length_) && until >= slot + slack;
    };
    const RefTime reach = Reach();
    while (!writeFailed_ && due(framesWritten_.load())) {
        if (SlotStart(framesWritten_.load(), videoTimeBase_) >= FillBound(reach)) return false;
        // The last use of a picture about to be replaced hands the held
        // reference over.
        const bool last = replaced && !due(framesWritten_.load() + 1);
        if (!QueuePicture(held_, pin, last)) break;
        ++framesWritten_;
    }
    return true;
}

FramePtr ConversionSinkFilter::TakePicture(const MediaSample& sample) {
    if (const AVFrame* attached = sample.Picture()) return FramePtr(av_frame_clone(attached));
    const int w = settings_.outWidth;
    const int h = settings_.outHeight;
    FramePtr frame = AllocatePicture(AV_PIX_FMT_YUV420P, w, h);
    if (!frame) return nullptr;
    const PreviewPicture yuv = Yv12Planes(sample.Pointer(), w, h);
    const uint8_t* planes[4] = {yuv.planes[0], yuv.planes[1], yuv.planes[2], nullptr};
    const int strides[4] = {yuv.strides[0], yuv.strides[1], yuv.strides[2], 0};
    av_image_copy(frame->data, frame->linesize, planes, strides, AV_PIX_FMT_YUV420P, w, h);
    return frame;
}

HRESULT ConversionSinkFilter::ReceiveVideo(const MediaSample& sample) {
    std::lock_guard lock(videoPlace_);
    if (!writer_.hasVideo() || writeFailed_) return S_OK;
    const AVFrame* attached = sample.Picture();
    if (attached ? attached->format != AV_PIX_FMT_YUV420P || attached->width != settings_.outWidth ||
                       attached->height != settings_.outHeight
                 : size_t(sample.ActualDataLength()) < Yv12PictureBytes(settings_.outWidth, settings_.outHeight))
        return E_INVALIDARG;
    ++picturesReceived_;
    FramePtr picture = TakePicture(sample);
    if (!picture) {
        WriteFailure();
        return S_OK;
    }
    if (!sample.HasTime()) {
        // A picture without times is written once, within the job's length.
        if (length_ > 0 && SlotStart(framesWritten_.load(), videoTimeBase_) >= length_) return S_OK;
        if (QueuePicture(picture, &videoIn_, true)) ++framesWritten_;
        return S_OK;
    }
    // The picture held so far fills every frame before this one's time; this
    // one is held until the next picture (or the end) says how long it lasts.
    // A hole past the fill's bound is joined: the pictures go on here.
    RefTime start = sample.Start() + videoShift_;
    if (!WriteHeldBefore(start, &videoIn_, true)) {
        const RefTime next = SlotStart(framesWritten_.load(), videoTimeBase_);
        videoShift_ += next - start;
        start = next;
    }
    held_ = std::move(picture);
    const RefTime stop =
        sample.Stop() != kNoTime ? std::max(sample.Stop() + videoShift_, start) : start;
    videoEnd_ = std::max(videoEnd_, stop);
    return S_OK;
}

void ConversionSinkFilter::FinishStreams() {
    if (writeFailed_) return;
    // Both streams end together where the later of the two ends (never past
    // the job's length): the held picture, or silence, fills the rest.
    const int rate = settings_.sampleRate;
    const bool audio = writer_.hasAudio() && rate > 0 && AudioFrameBytes() > 0;
    RefTime end = writer_.hasVideo() && held_ ? videoEnd_ : 0;
    if (audio) end = std::max(end, av_rescale(AudioFramesWritten(), kUnitsPerSecond, rate));
    if (length_ > 0) end = std::min(end, length_);
    // The pictures end with the last frame of which at least five eighths
    // come before that end (a sound's last block repeats no picture).
    if (writer_.hasVideo()) WriteHeldBefore(end - SlotStart(1, videoTimeBase_) / 8, nullptr, false);
    if (audio && writer_.hasVideo()) {
        const int64_t want = av_rescale(end, rate, kUnitsPerSecond);
        const int64_t have = AudioFramesWritten();
        if (want > have) WriteSilence(want - have, nullptr);
    }
    // Less when a fill stopped at its bound.
    writtenLength_ = std::min(end, Reach());
    held_.reset();
}

void ConversionSinkFilter::EndOfInput(bool video) {
    std::lock_guard lock(FilterLock());
    (video ? videoEnded_ : audioEnded_) = true;
    // The job is complete once every stream it writes has ended.
    const bool sound = audioIn_.IsConnected() && writer_.hasAudio();
    const bool pictures = videoIn_.IsConnected() && writer_.hasVideo();
    if (completed_ || (sound && !audioEnded_) || (pictures && !videoEnded_)) return;
    completed_ = true;
    NotifyEvent(kEventComplete, S_OK, reinterpret_cast<intptr_t>(this));
}

void ConversionSinkFilter::WriteFailure() {
    if (writeFailed_.exchange(true)) return;
    NotifyEvent(kEventErrorAbort, E_FAIL, 0);
}

void ConversionSinkFilter::OnPicture(const AVFrame& picture) {
    if (!previewOn_) return;
    if (gPreviewCounter.fetch_add(1) % 5 != 0) return;
    std::lock_guard lock(FilterLock());
    if (preview_.IsConnected()) preview_.Offer(FramePlanes(picture));
}

// ---- Encoder threads ---------------------------------------------------------

ConversionSinkFilter::Lane::Unit* ConversionSinkFilter::WaitForRoom(Lane& lane, std::unique_lock<std::mutex>& lock,
                                                                     const BaseInputPin* pin) {
    const auto ended = [&] { return writeFailed_.load() || (pin && pin->IsFlushing()); };
    lane.cv.wait(lock, [&] { return lane.queued < kQueueUnits || ended(); });
    if (ended()) return nullptr;
    return &lane.units[(lane.head + lane.queued) % kQueueUnits];
}

void ConversionSinkFilter::Queued(Lane& lane, std::unique_lock<std::mutex>& lock) {
    ++lane.queued;
    lock.unlock();
    lane.cv.notify_all();
}

bool ConversionSinkFilter::QueuePicture(FramePtr& picture, const BaseInputPin* pin, bool take) {
    if (writeFailed_) return false;
    OnPicture(*picture);
    Lane& lane = videoLane_;
    if (!lane.thread.joinable()) {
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
    if (State() != FilterState::Stopped) return;
    encoderThreads_ = on;
    StopEncoders();
    if (writer_.isOpen()) StartEncoders();
}

void ConversionSinkFilter::StartEncoders() {
    if (!encoderThreads_) return;
    for (Lane* lane : {&videoLane_, &audioLane_}) {
        if (lane->video ? !writer_.hasVideo() : !writer_.hasAudio()) continue;
        {
            std::lock_guard lock(lane->lock);
            lane->head = 0;
            lane->queued = 0;
            lane->ending = false;
        }
        try {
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
        if (lane.queued == 0) return;
        // The unit stays counted while it is written, so no producer reuses it.
        Lane::Unit& unit = lane.units[lane.head];
        lock.unlock();
        if (!writeFailed_) {
            const int r = lane.video ? writer_.WriteVideoFrame(unit.picture.get())
                                     : writer_.WriteAudioBlock(unit.bytes.data(), unit.size);
            if (r != 0) WriteFailure();
        }
        // The picture's buffers go back to their maker at once.
        unit.picture.reset();
        lock.lock();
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
