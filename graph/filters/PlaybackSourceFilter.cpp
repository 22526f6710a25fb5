/*
 * Feeds decoded audio blocks and pictures from a MediaSource's decoder threads into a filter
 * graph. PlaybackSourceFilter builds up to three output pins in Load, and its MediaSourceOwner
 * callbacks send each unit to the audio pin or to both video pins. Each pin turns the unit's
 * seconds into times relative to its last seek offset, fills a downstream sample (a YV12 copy or a
 * picture reference) and delivers it under its delivery lock. A new start position reaches Seek
 * through the seeking pin's ChangeStart; Seek holds the source, flushes downstream, waits for idle
 * decoders, resets every pin's timing and then asks the reader to seek.
 */
#include "graph/filters/PlaybackSourceFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>

namespace reel {
namespace {

// The number of samples asked of the audio allocator; DecideBufferSize fails when fewer are
// granted.
constexpr int32_t kAudioBuffers = 5;
// The number of samples asked of the video allocator; only the granted size is checked afterwards,
// not the count.
constexpr int32_t kVideoBuffers = 2;
// CheckMediaType refuses a proposed row pitch or height below this.
constexpr int32_t kMinPictureSide = 20;
// Sample times stay far from the ends of the 64-bit range.
constexpr double kTimeLimit = 4.0e18;

// Scales seconds to units and clamps them to plus or minus kTimeLimit. With 100-ns units, 1.5 s
// becomes 15,000,000.
RefTime ToRefTime(double seconds) {
    const double t = seconds * double(kUnitsPerSecond);
    // The negated comparison also sends NaN to the lower limit, since every comparison with NaN is
    // false.
    if (!(t > -kTimeLimit)) return RefTime(-kTimeLimit);
    if (t > kTimeLimit) return RefTime(kTimeLimit);
    // To the nearest unit: a sum like 2.5 + 2.4 s lands on its tick, not one
    // below it, so pictures exactly between two output frames all go the same way.
    return RefTime(std::llround(t));
}

// MediaSourceOwner's answer for a delivery: taken (0) unless it failed; a
// unit dropped by a flush counts as taken.
int Taken(Flow flow) { return flow == Flow::Ok || flow == Flow::Flushing ? 0 : -1; }

// Lays a planar YUV 4:2:0 picture into `dst` as YV12: `height` rows of
// `width` luma bytes at `stride`, then the V plane and the U plane, each
// (height + 1) / 2 rows of (width + 1) / 2 bytes at (stride + 1) / 2. A
// picture smaller than width x height is copied into a black frame. Returns
// the bytes the picture takes, or -1 when `dst` is too small.
int CopyYv12(const AVFrame& picture, int width, int height, int stride, uint8_t* dst,
             int capacity) {
    // A stride below the width would make the rows overlap.
    if (!dst || width <= 0 || height <= 0 || stride < width) return -1;
    const int chromaWidth = (width + 1) / 2;
    const int chromaRows = (height + 1) / 2;
    const int chromaStride = (stride + 1) / 2;
    // The plane sizes are 64-bit so that stride times height cannot overflow before the capacity
    // check. For 641x481 at stride 656: chroma is 321 bytes by 241 rows at stride 328, luma takes
    // 315,536 bytes and each chroma plane 79,048.
    const int64_t lumaBytes = int64_t(stride) * height;
    const int64_t chromaBytes = int64_t(chromaStride) * chromaRows;
    if (lumaBytes + 2 * chromaBytes > capacity) return -1;
    uint8_t* y = dst;
    // YV12 puts V before U, so the source's plane 2 is copied to `v` and plane 1 to `u` below.
    uint8_t* v = dst + lumaBytes;
    uint8_t* u = v + chromaBytes;

    const int w = std::min(width, picture.width);
    const int h = std::min(height, picture.height);
    // For a smaller picture, the frame is first filled with black (luma 16, chroma 128). The V and
    // U planes are contiguous, so one memset covers both.
    if (w < width || h < height) {
        std::memset(y, 16, size_t(lumaBytes));
        std::memset(v, 128, size_t(2 * chromaBytes));
    }
    // A picture of width 0 or less leaves only the black fill.
    if (w > 0) {
        for (int r = 0; r < h; ++r)
            std::memcpy(y + int64_t(r) * stride, picture.data[0] + int64_t(r) * picture.linesize[0],
                        size_t(w));
        // The chroma copy is limited to half the copied luma area, rounded up, and to the frame's
        // chroma size.
        const int cw = std::min(chromaWidth, (w + 1) / 2);
        const int ch = std::min(chromaRows, (h + 1) / 2);
        for (int r = 0; r < ch; ++r) {
            std::memcpy(v + int64_t(r) * chromaStride,
                        picture.data[2] + int64_t(r) * picture.linesize[2], size_t(cw));
            std::memcpy(u + int64_t(r) * chromaStride,
                        picture.data[1] + int64_t(r) * picture.linesize[1], size_t(cw));
        }
    }
    // The count uses the width, not the stride: 640x480 gives 307,200 + 2 x 76,800 = 460,800.
    return width * height + 2 * chromaWidth * chromaRows;
}

// A reference to `picture` that a sample can carry, when the picture is
// reference-counted planar YUV 4:2:0 at exactly width x height; null when
// it is not (or memory runs out), and the picture is copied instead.
std::shared_ptr<const AVFrame> PictureRef(const AVFrame& picture, int width, int height) {
    // Only a reference-counted frame whose buffers are all in `buf` (no extended_buf), in YUV420P
    // and of exactly the pin's size qualifies. Any other picture takes the copy path.
    if (!picture.buf[0] || picture.extended_buf || picture.format != AV_PIX_FMT_YUV420P ||
        picture.width != width || picture.height != height)
        return nullptr;
    // The clone holds new references to the same buffers; no pixels are copied.
    AVFrame* ref = av_frame_clone(&picture);
    if (!ref) return nullptr;
    try {
        // The clone is released through FrameDeleter when the last sample holding the shared_ptr
        // lets it go.
        return std::shared_ptr<const AVFrame>(
            ref, [](const AVFrame* f) { FrameDeleter()(const_cast<AVFrame*>(f)); });
    } catch (const std::bad_alloc&) {
        return nullptr;  // the deleter has freed `ref`
    }
}

}  // namespace

// ---- SourceOutputPin ---------------------------------------------------------

SourceOutputPin::SourceOutputPin(PlaybackSourceFilter* filter, std::string name)
    : BaseOutputPin(filter, std::move(name)), SourceSeeking(kUnitsPerSecond), play_(filter) {
    // Only absolute seeking, current and stop positions and duration are offered; there is no
    // relative seeking or rate change.
    SetCapabilities(kSeekCanSeekAbsolute | kSeekCanGetCurrentPos | kSeekCanGetStopPos |
                    kSeekCanGetDuration);
}

MediaSeeking* SourceOutputPin::GetSeeking() {
    // Which pin answers depends on whether the filter has an audio pin, so only one pin exposes
    // seeking at a time.
    return play_->SeekingPin() == this ? static_cast<MediaSeeking*>(this) : nullptr;
}

Flow SourceOutputPin::CheckCapabilities(uint32_t* capabilities) {
    // The asked bits are masked with the pin's own. When any asked bit is unsupported, the answer
    // is Refused and the caller is left with the supported subset only.
    if (!capabilities) return Flow::Refused;
    uint32_t mine = 0;
    (void)GetCapabilities(&mine);
    const uint32_t asked = *capabilities;
    *capabilities = asked & mine;
    return *capabilities == asked ? Flow::Ok : Flow::Refused;
}

Flow SourceOutputPin::GetCurrentPosition(RefTime* current) {
    if (!current) return Flow::Refused;
    *current = lastStart_.load();
    return Flow::Ok;
}

Flow SourceOutputPin::EndOfStream() {
    // The delivery lock keeps end of stream from interleaving with a sample delivery. A video
    // pin's held lead-in picture is sent before it.
    std::lock_guard lock(deliveryLock_);
    if (!IsConnected()) return Flow::Error;
    SendHeld();
    return SendEndOfStream();
}

void SourceOutputPin::ResetTiming(RefTime offset) {
    offset_ = offset;
    // With lastStop_ at 0, the next ChangeStart passes the whole new start as the seek distance.
    lastStop_ = 0;
}

void SourceOutputPin::SetRange(RefTime length) {
    // quiet_ makes ChangeStart and ChangeStop return at once, so setting the range here never
    // starts a seek.
    quiet_ = true;
    RefTime start = 0;
    RefTime stop = length;
    (void)SetPositions(&start, kSeekAbsolutePositioning, &stop, kSeekAbsolutePositioning);
    SetDuration(length);
    quiet_ = false;
}

Flow SourceOutputPin::ChangeStart() {
    if (quiet_) return Flow::Ok;
    std::lock_guard lock(FilterLock());
    // Clearing lastStart_ keeps a unit of the old segment from being reported as the new position.
    lastStart_ = 0;
    const RefTime start = SeekStart();
    // The distance is the new start minus the end of the last unit delivered, as that unit was
    // stamped.
    return play_->Seek(start, start - lastStop_.load());
}

Flow SourceOutputPin::ChangeStop() {
    if (quiet_) return Flow::Ok;
    std::lock_guard lock(FilterLock());
    // The new stop is not passed to the source; only the reported position is cleared.
    lastStart_ = 0;
    return Flow::Ok;
}

bool SourceOutputPin::Stamp(double start, double end, RefTime* t0, RefTime* t1) {
    RefTime a = ToRefTime(start);
    RefTime b = ToRefTime(end);
    // The reported position keeps the unstamped start. After a seek to 10 s, a unit at 12.0 to
    // 12.04 s gives a raw start of 120,000,000; t0 is 20,000,000 and t1 is 20,400,000.
    lastStart_ = a;
    a -= offset_.load();
    b -= offset_.load();
    lastStop_ = b;
    *t0 = a;
    *t1 = b;
    // Every unit is kept here.
    return true;
}

// ---- AudioOutputPin ----------------------------------------------------------

AudioOutputPin::AudioOutputPin(PlaybackSourceFilter* filter) : SourceOutputPin(filter, "Audio") {}

bool AudioOutputPin::SetType(const MediaType& type) {
    // The pin is disconnected only when it is connected and the new type differs. The type is
    // stored in any case, so an unconnected pin offers it on its next connection.
    if (IsConnected() && !(Type() == type) && Disconnect() != Flow::Ok) return false;
    std::lock_guard lock(typeLock_);
    type_ = type;
    return true;
}

MediaType AudioOutputPin::Type() const {
    std::lock_guard lock(typeLock_);
    return type_;
}

Flow AudioOutputPin::CheckMediaType(const MediaType& mt) {
    // Only the exact stored type is accepted.
    return mt == Type() ? Flow::Ok : Flow::Error;
}

Flow AudioOutputPin::GetMediaType(int position, MediaType* mt) {
    if (position < 0) return Flow::Refused;
    // A single type is offered at position 0; any later position ends the enumeration.
    if (position > 0) return Flow::EndOfStream;
    if (!mt) return Flow::Refused;
    *mt = Type();
    return Flow::Ok;
}

Flow AudioOutputPin::DecideBufferSize(SampleAllocator* allocator, AllocatorProperties* request) {
    request->count = kAudioBuffers;
    request->size = kAudioBlockBytes;
    // Alignment is raised to at least 1 in case the request carries 0.
    request->align = std::max(1, request->align);
    AllocatorProperties actual;
    const Flow hr = allocator->SetProperties(*request, &actual);
    if (hr != Flow::Ok) return hr;
    return actual.count >= kAudioBuffers && actual.size >= kAudioBlockBytes ? Flow::Ok : Flow::Error;
}

Flow AudioOutputPin::DeliverAudio(const uint8_t* data, int bytes, double start, double end) {
    if (!data || bytes < 0) return Flow::Refused;
    std::lock_guard lock(deliveryLock_);
    SampleRef sample;
    // The wait for a free sample happens under the delivery lock, so an end of stream on this pin
    // waits behind it. A downstream flush is what releases the wait during a seek.
    const Flow got = GetDeliveryBuffer(&sample);
    if (got != Flow::Ok) return got;
    // An oversized block is dropped whole; the sample is handed back unused.
    if (sample->Size() < bytes) return Flow::Refused;
    std::memcpy(sample->Pointer(), data, size_t(bytes));
    RefTime t0 = 0;
    RefTime t1 = 0;
    if (!Stamp(start, end, &t0, &t1)) return Flow::Ok;
    (void)sample->SetActualDataLength(bytes);
    sample->SetTime(t0, t1);
    sample->SetSyncPoint(true);
    // Media times count the samples delivered: the n-th sample gets n to n+1. Nothing in this file
    // resets the count.
    sample->SetMediaTime(mediaCount_, mediaCount_ + 1);
    ++mediaCount_;
    return Deliver(sample);
}

// ---- VideoOutputPin ----------------------------------------------------------

VideoOutputPin::VideoOutputPin(PlaybackSourceFilter* filter, std::string name)
    : SourceOutputPin(filter, std::move(name)) {}

bool VideoOutputPin::SetPicture(int width, int height) {
    // A new type resets the stride to the width, so any stride a receiver asked for earlier is
    // dropped.
    const MediaType wanted = MediaType::Yv12(width, height);
    if (IsConnected()) {
        const MediaType have = Type();
        // Heights are compared by absolute value, so top-down and bottom-up types of the same size
        // count as equal.
        if ((have.width != width || have.AbsHeight() != height) && Disconnect() != Flow::Ok)
            return false;
    }
    std::lock_guard lock(typeLock_);
    type_ = wanted;
    return true;
}

MediaType VideoOutputPin::Type() const {
    std::lock_guard lock(typeLock_);
    return type_;
}

Flow VideoOutputPin::CheckMediaType(const MediaType& mt) {
    if (!mt.IsVideo() || !mt.fixedSizeSamples) return Flow::Refused;
    if (mt.subtype != SubType::YV12 || !mt.hasFormat) return Flow::Refused;
    // The row pitch is the width the proposer writes pictures with.
    const int32_t rowBytes = mt.stride > 0 ? mt.stride : mt.width;
    if (rowBytes < kMinPictureSide || mt.AbsHeight() < kMinPictureSide) return Flow::Refused;
    std::lock_guard lock(typeLock_);
    // Accepting the type changes the pin's own type: later offers, buffer sizes and copies use the
    // receiver's stride. Example: a 640x480 pin offered stride 704 stores stride 704 and the
    // sample size for 704x480.
    if (mt.AbsHeight() != type_.AbsHeight() || rowBytes < type_.width) return Flow::Refused;
    type_.stride = rowBytes;
    type_.sampleSize = Yv12ImageSize(rowBytes, type_.height);
    return Flow::Ok;
}

Flow VideoOutputPin::GetMediaType(int position, MediaType* mt) {
    if (position < 0) return Flow::Refused;
    if (position > 0) return Flow::EndOfStream;
    if (!mt) return Flow::Refused;
    const MediaType type = Type();
    *mt = MediaType::Yv12(type.width, type.height, type.stride);
    return Flow::Ok;
}

Flow VideoOutputPin::DecideBufferSize(SampleAllocator* allocator, AllocatorProperties* request) {
    MediaType connected;
    if (ConnectionMediaType(&connected) != Flow::Ok) connected = Type();
    // The size comes from the connected type when there is one, else from the pin's own; a missing
    // sample size is computed from the stride, or from the width when the stride is 0.
    const uint32_t size = connected.sampleSize
                              ? connected.sampleSize
                              : Yv12ImageSize(connected.stride ? connected.stride : connected.width,
                                              connected.height);
    if (size == 0) return Flow::Error;
    request->count = kVideoBuffers;
    request->size = int32_t(size);
    request->align = std::max(1, request->align);
    request->prefix = 0;
    AllocatorProperties actual;
    const Flow hr = allocator->SetProperties(*request, &actual);
    if (hr != Flow::Ok) return hr;
    return actual.size >= int32_t(size) ? Flow::Ok : Flow::Error;
}

void VideoOutputPin::BreakConnect() {
    {
        std::lock_guard lock(typeLock_);
        // A new connection starts again from rows of the picture's width.
        type_ = MediaType::Yv12(type_.width, type_.height);
    }
    SourceOutputPin::BreakConnect();
}

Flow VideoOutputPin::DeliverPicture(const AVFrame* picture, double start, double end) {
    if (!picture) return Flow::Refused;
    std::lock_guard lock(deliveryLock_);
    RefTime t0 = 0;
    RefTime t1 = 0;
    // Outside a lead-in, the buffer is taken before stamping, so the position only moves once a
    // sample is in hand.
    if (!inLeadIn_) {
        SampleRef sample;
        const Flow got = GetDeliveryBuffer(&sample);
        if (got != Flow::Ok) return got;
        if (!Stamp(start, end, &t0, &t1)) return Flow::Ok;
        return SendPicture(sample, *picture, t0, t1);
    }
    if (!Stamp(start, end, &t0, &t1)) return Flow::Ok;
    // Stamps are offset-relative, so anything within kSameInstant units of the seek start counts
    // as "at the start". av_frame_ref shares the picture's buffers with held_ rather than copying
    // them.
    if (t0 <= kSameInstant) {
        // At the start: it replaces the one held so far.
        if (!held_) held_.reset(av_frame_alloc());
        if (!held_) return Flow::Error;
        av_frame_unref(held_.get());
        if (av_frame_ref(held_.get(), picture) < 0) return Flow::Error;
        heldStart_ = t0;
        heldStop_ = t1;
        return Flow::Ok;
    }
    // The first later picture ends the lead-in. The held picture goes out first, so sample times
    // still rise.
    SendHeld();
    SampleRef sample;
    const Flow got = GetDeliveryBuffer(&sample);
    if (got != Flow::Ok) return got;
    return SendPicture(sample, *picture, t0, t1);
}

void VideoOutputPin::SendHeld() {
    // The lead-in ends even when nothing was held. A held picture is dropped when no buffer can be
    // had, and is released in both cases.
    inLeadIn_ = false;
    if (!held_ || !held_->buf[0]) return;
    SampleRef sample;
    if (GetDeliveryBuffer(&sample) == Flow::Ok) (void)SendPicture(sample, *held_, heldStart_, heldStop_);
    av_frame_unref(held_.get());
}

void VideoOutputPin::ResetTiming(RefTime offset) {
    SourceOutputPin::ResetTiming(offset);
    // The base part runs before the lock is taken; the held picture and lead-in state belong to
    // the delivery lock.
    std::lock_guard lock(deliveryLock_);
    if (held_) av_frame_unref(held_.get());
    // Each new timeline re-enters the lead-in only when SetLeadIn turned it on.
    inLeadIn_ = leadInOn_;
}

Flow VideoOutputPin::SendPicture(const SampleRef& sample, const AVFrame& picture, RefTime t0,
                                    RefTime t1) {
    const MediaType type = Type();
    // A receiver that takes pictures gets a reference instead of a copy.
    const auto* peer = static_cast<const BaseInputPin*>(ConnectedTo());
    std::shared_ptr<const AVFrame> ref;
    if (peer && peer->TakesPictures()) ref = PictureRef(picture, type.width, type.AbsHeight());
    if (ref) {
        sample->SetPicture(std::move(ref));
        (void)sample->SetActualDataLength(0);
    } else {
        const int bytes = CopyYv12(picture, type.width, type.AbsHeight(), type.stride,
                                   sample->Pointer(), sample->Size());
        // A sample too small for the stride-padded frame fails the delivery.
        if (bytes < 0) return Flow::Error;
        (void)sample->SetActualDataLength(bytes);
    }
    sample->SetTime(t0, t1);
    sample->SetSyncPoint(true);
    return Send(sample);
}

Flow VideoOutputPin::Active() {
    const Flow hr = SourceOutputPin::Active();
    // A queue is made only for a queued pin that is connected; otherwise the base result stands.
    if (hr != Flow::Ok || !queued_ || !IsConnected()) return hr;
    try {
        queue_ = std::make_unique<OutputQueue>(this, kQueueLength, "view2-queue");
    } catch (const std::bad_alloc&) {
        (void)SourceOutputPin::Inactive();
        return Flow::Error;
    } catch (const std::system_error&) {
        (void)SourceOutputPin::Inactive();
        return Flow::Error;
    }
    return Flow::Ok;
}

Flow VideoOutputPin::Inactive() {
    // The queue goes first so that nothing is left queued once the base pin deactivates.
    queue_.reset();
    const Flow hr = SourceOutputPin::Inactive();
    // After the allocator is decommitted: no delivery waits for a buffer.
    std::lock_guard lock(deliveryLock_);
    if (held_) av_frame_unref(held_.get());
    // A held picture from before the stop is not sent after a restart.
    inLeadIn_ = false;
    return hr;
}

Flow VideoOutputPin::Send(const SampleRef& sample) {
    // queue_ exists only between Active and Inactive of a queued, connected pin; otherwise samples
    // go straight to the peer. The three methods below route the same way.
    return queue_ ? queue_->Receive(sample) : Deliver(sample);
}

Flow VideoOutputPin::SendEndOfStream() {
    return queue_ ? queue_->EndOfStream() : DeliverEndOfStream();
}

Flow VideoOutputPin::BeginFlushDownstream() {
    return queue_ ? queue_->BeginFlush() : DeliverBeginFlush();
}

Flow VideoOutputPin::EndFlushDownstream() {
    return queue_ ? queue_->EndFlush() : DeliverEndFlush();
}

// ---- PlaybackSourceFilter -----------------------------------------------------------

std::shared_ptr<PlaybackSourceFilter> PlaybackSourceFilter::Create(Flow* result) {
    // Only an allocation failure is caught; Error goes to `result` when the caller gave one.
    try {
        auto filter = std::make_shared<PlaybackSourceFilter>();
        if (result) *result = Flow::Ok;
        return filter;
    } catch (const std::bad_alloc&) {
        if (result) *result = Flow::Error;
        return nullptr;
    }
}

PlaybackSourceFilter::PlaybackSourceFilter() : source_(std::make_unique<MediaSource>(this)) {}

PlaybackSourceFilter::~PlaybackSourceFilter() {
    // Nothing may deliver into a pin that is going away.
    source_->StopThreads(true);
    // pins_ holds raw pointers into the pins, so it is emptied before they go.
    pins_.clear();
    video2_.reset();
    video_.reset();
    audio_.reset();
}

SourceOutputPin* PlaybackSourceFilter::SeekingPin() const {
    // Null when neither audio nor video was loaded.
    if (audio_) return audio_.get();
    return video_.get();
}

void PlaybackSourceFilter::RebuildPinTable() {
    // The table order (audio, Video, Video2) is the order GetPin numbers the pins in.
    pins_.clear();
    if (audio_) pins_.push_back(audio_.get());
    if (video_) pins_.push_back(video_.get());
    if (video2_) pins_.push_back(video2_.get());
}

int PlaybackSourceFilter::GetPinCount() {
    std::lock_guard lock(FilterLock());
    return int(pins_.size());
}

Pin* PlaybackSourceFilter::GetPin(int n) {
    std::lock_guard lock(FilterLock());
    return n >= 0 && n < int(pins_.size()) ? pins_[size_t(n)] : nullptr;
}

Flow PlaybackSourceFilter::Load(const PlayItem* items, int count, PlayMode mode) {
    std::lock_guard lock(FilterLock());
    if (!items || count <= 0) return Flow::Error;
    // The graph must be stopped and the source's threads not running, since pins and the play list
    // change below.
    if (State() != FilterState::Stopped || source_->ThreadsStarted()) return Flow::Error;
    mode_ = mode;
    // The delivery switches are turned on again by every Load.
    audioOn_ = true;
    videoOn_ = true;
    std::vector<PlayItem> loaded(items, items + count);
    RefTime length = 0;
    Flow result = Flow::Ok;
    try {
        if (mode != PlayMode::Conversion) {
            StreamInfo info{};
            // A failed probe returns before pins, ranges or items change.
            if (!ProbeForPlayback(loaded[0].sourcePath.c_str(), info, loaded[0].settings.audioTrack)) return Flow::Error;
            result = LoadPreview(loaded[0], info, length);
        } else {
            result = LoadConversion(loaded, length);
        }
    } catch (const std::bad_alloc&) {
        result = Flow::Error;
    }
    // Even after an Error from either half, the pin table, ranges and play list are updated to
    // what now exists.
    RebuildPinTable();
    // Each pin gets start 0 and the same stop and duration, without starting a seek.
    for (SourceOutputPin* pin : FlushOrder()) pin->SetRange(length);
    items_ = std::move(loaded);
    // The source reads items_ through this pointer while it runs, so items_ must not grow or
    // shrink until the threads stop.
    source_->SetItems(items_.data(), int(items_.size()));
    return result;
}

Flow PlaybackSourceFilter::LoadPreview(PlayItem& first, const StreamInfo& info, RefTime& length) {
    Flow result = Flow::Ok;
    if (!info.hasAudio) {
        audio_.reset();
    } else {
        if (!audio_) audio_ = std::make_unique<AudioOutputPin>(this);
        // Delivered samples are signed 16-bit whatever the source's format.
        if (!audio_->SetType(MediaType::Pcm(info.sampleRate, info.channels, 16))) result = Flow::Error;
    }
    if (!info.hasVideo) {
        video_.reset();
        video2_.reset();
    } else {
        if (!video_) video_ = std::make_unique<VideoOutputPin>(this, "Video");
        // Video2 is made only for the two-view mode, but an existing Video2 from an earlier load
        // is kept in plain Preview.
        if (!video2_ && mode_ == PlayMode::PreviewTwoViews) {
            video2_ = std::make_unique<VideoOutputPin>(this, "Video2");
            video2_->SetQueued(true);
        }
        for (VideoOutputPin* pin : {video_.get(), video2_.get()}) {
            if (pin && !pin->SetPicture(info.width, info.height)) result = Flow::Error;
            if (pin) pin->SetLeadIn(true);
        }
    }
    // The first item's settings take the probed file's values. TakeWholeSource may then change
    // them further, and the tracks chosen before it are restored afterwards.
    OutputSettings& s = first.settings;
    s.sampleBits = info.bitsPerSample;
    s.floatSamples = 0;
    s.audioBitRate = info.audioBitRate;
    s.channels = info.channels;
    s.sampleRate = info.sampleRate;
    s.videoBitRate = info.videoBitRate;
    s.frameRate = info.frameRateX1000;
    // A preview plays the item's tracks.
    const OutputSettings chosen = s;
    TakeWholeSource(s, info);
    s.audioTrack = chosen.audioTrack;
    s.subtitleMode = chosen.subtitleMode;
    s.subtitleTrack = chosen.subtitleTrack;
    s.outWidth = info.width;
    s.outHeight = info.height;
    length = info.duration;
    return result;
}

Flow PlaybackSourceFilter::LoadConversion(const std::vector<PlayItem>& items, RefTime& length) {
    const OutputSettings& s = items[0].settings;
    Flow result = Flow::Ok;
    // Pins for what the output has; an item without one of the streams
    // leaves a hole that the sink fills.
    if (s.audioOn) {
        if (!audio_) audio_ = std::make_unique<AudioOutputPin>(this);
        // Float samples when the settings ask for them, else signed 16-bit PCM.
        const MediaType sound = s.floatSamples ? MediaType::FloatPcm(s.sampleRate, s.channels)
                                               : MediaType::Pcm(s.sampleRate, s.channels, 16);
        if (!audio_->SetType(sound)) result = Flow::Error;
    } else {
        audio_.reset();
    }
    if (!s.videoOn) {
        video_.reset();
        video2_.reset();
    } else {
        if (!video_) video_ = std::make_unique<VideoOutputPin>(this, "Video");
        // A conversion always has both video pins, neither with a lead-in.
        if (!video2_) video2_ = std::make_unique<VideoOutputPin>(this, "Video2");
        for (VideoOutputPin* pin : {video_.get(), video2_.get()}) {
            if (!pin->SetPicture(s.outWidth, s.outHeight)) result = Flow::Error;
            pin->SetLeadIn(false);
        }
    }
    for (const PlayItem& item : items) {
        // Negative trims count as 0 and the sum saturates at INT64_MAX. Trims of 300,000,000 and
        // -5 give 300,000,000.
        const RefTime part = std::max<RefTime>(0, item.settings.trimLength);
        length = part > INT64_MAX - length ? INT64_MAX : length + part;
    }
    return result;
}

std::vector<SourceOutputPin*> PlaybackSourceFilter::FlushOrder() const {
    std::vector<SourceOutputPin*> pins;
    // Video pins come before audio in flushes and timing resets.
    if (video_) pins.push_back(video_.get());
    if (video2_) pins.push_back(video2_.get());
    if (audio_) pins.push_back(audio_.get());
    return pins;
}

Flow PlaybackSourceFilter::Seek(RefTime start, RefTime distance) {
    std::lock_guard lock(FilterLock());
    if (mode_ != PlayMode::Conversion) {
        // At the very end nothing is left to show: a preview sought there
        // shows its last picture, from just before the end.
        RefTime length = 0;
        // Example: a length of 600,000,000 and a start of 600,000,000 become a start one
        // millisecond's worth of units earlier; a negative start becomes 0. An unknown length
        // leaves the start as given.
        if (SourceOutputPin* pin = SeekingPin(); pin && pin->GetDuration(&length) == Flow::Ok && length > 0)
            start = std::clamp<RefTime>(start, 0, std::max<RefTime>(0, length - kEndMargin));
        // The reader ends after end of stream (paused, a renderer holds it
        // there until the stop releases it); a preview sought afterwards
        // reads again.
        if (source_->ThreadsStarted() && (ended_ || source_->Finished())) {
            // The reader starts again from scratch, so the distance from the last delivery no
            // longer applies.
            source_->StopThreads(true);
            source_->StartThreads();
            distance = 0;
        }
    }
    // Hold comes first, so the decoders take nothing new while the flush frees any that are
    // blocked.
    source_->SetHold(true);
    // A decoder blocked downstream comes back; then nothing is in flight
    // while the pins change their timing.
    (void)BeginFlush();
    // The wait is bounded; after kSeekIdleMs the seek goes on anyway.
    source_->WaitIdle(kSeekIdleMs);
    // Each pin's times become relative to the new start.
    for (SourceOutputPin* pin : FlushOrder()) pin->ResetTiming(start);
    (void)EndFlush();
    // The flush has already ended when the reader is told to seek.
    source_->RequestSeek(start, distance);
    return Flow::Ok;
}

Flow PlaybackSourceFilter::PlayPosition(RefTime streamTime, RefTime* position) const {
    if (!position) return Flow::Refused;
    SourceOutputPin* pin = SeekingPin();
    if (!pin) return Flow::Refused;
    const RefTime start = pin->SegmentStart();
    // Example: segment start 100,000,000 and stream time 5,000,000 give 105,000,000. When the last
    // delivered start is 103,000,000, the answer is 103,000,000.
    RefTime at = start + std::max<RefTime>(0, streamTime);
    // Before the segment's first unit the last one delivered is of the
    // segment before.
    const RefTime delivered = pin->LastStart();
    // A delivered start below the segment start, including the 0 left by a start change, belongs
    // to an earlier segment and is not used as a cap.
    if (delivered >= start) at = std::min(at, delivered);
    RefTime duration = 0;
    if (pin->GetDuration(&duration) == Flow::Ok && duration > 0) at = std::min(at, duration);
    *position = std::max(at, start);
    return Flow::Ok;
}

Flow PlaybackSourceFilter::BeginFlush() {
    // The pins' results are ignored.
    for (SourceOutputPin* pin : FlushOrder()) (void)pin->BeginFlushDownstream();
    return Flow::Ok;
}

Flow PlaybackSourceFilter::EndFlush() {
    for (SourceOutputPin* pin : FlushOrder()) (void)pin->EndFlushDownstream();
    return Flow::Ok;
}

Flow PlaybackSourceFilter::EndOfStream() {
    Flow result = Flow::Ok;
    // Order is audio, Video, Video2.
    for (SourceOutputPin* pin : {static_cast<SourceOutputPin*>(audio_.get()),
                               static_cast<SourceOutputPin*>(video_.get()),
                               static_cast<SourceOutputPin*>(video2_.get())}) {
        if (!pin) continue;
        const Flow hr = pin->EndOfStream();
        // Every existing pin gets end of stream; the first failure other than Flushing is
        // returned.
        if (hr != Flow::Ok && hr != Flow::Flushing && result == Flow::Ok) result = hr;
    }
    return result;
}

void PlaybackSourceFilter::SetDeliverySwitches(bool audioOn, bool videoOn) {
    // Only stored here; WantsAudio and WantsVideo read them for the source.
    audioOn_ = audioOn;
    videoOn_ = videoOn;
}

void PlaybackSourceFilter::SetVolume(int volume) {
    if (items_.empty()) return;
    // The source reads items_ while running, so the volume is written as an atomic store.
    std::atomic_ref<int32_t>(items_[0].settings.volume).store(volume, std::memory_order_relaxed);
}

bool PlaybackSourceFilter::WantsAudio() { return audio_ && audioOn_; }

bool PlaybackSourceFilter::WantsVideo() { return video_ && videoOn_; }

int PlaybackSourceFilter::DeliverPicture(const AVFrame* picture, double start, double end) {
    // The second view queues and returns; the first may be held by a paused
    // renderer, which must not keep the picture from the second.
    if (video2_) (void)video2_->DeliverPicture(picture, start, end);
    Flow hr = Flow::NotConnected;
    if (video_) hr = video_->DeliverPicture(picture, start, end);
    // Without a first video pin the picture counts as failed (-1).
    return Taken(hr);
}

int PlaybackSourceFilter::DeliverAudio(const uint8_t* data, int bytes, double start, double end) {
    if (!audio_) return Taken(Flow::NotConnected);
    return Taken(audio_->DeliverAudio(data, bytes, start, end));
}

void PlaybackSourceFilter::DeliverEndOfStream() {
    // Seek reads ended_ to decide whether to restart a preview's threads.
    ended_ = true;
    (void)EndOfStream();
}

bool PlaybackSourceFilter::ItemFailed(const std::string& reason) {
    // When this is off, the source is told the item goes on.
    if (!endOnFailure_) return false;
    {
        std::lock_guard lock(failureLock_);
        // Only the first reason is kept, but the abort event is raised for every failure.
        if (failure_.empty()) failure_ = reason;
    }
    NotifyEvent(kEventErrorAbort, static_cast<intptr_t>(Flow::Error), 0);
    return true;
}

void PlaybackSourceFilter::OnStreamStart() {
    // A new stream clears the end flag and puts every pin's timing back at offset 0.
    ended_ = false;
    for (SourceOutputPin* pin : FlushOrder()) pin->ResetTiming(0);
}

// A downstream flush frees a delivery waiting for a sample; ResumeDeliveries ends that flush.
void PlaybackSourceFilter::ReleaseDeliveries() { (void)BeginFlush(); }

void PlaybackSourceFilter::ResumeDeliveries() { (void)EndFlush(); }

void ReleasePlaybackGraph(std::unique_ptr<FilterGraph>& graph, PlaybackSourceFilter* source,
                          std::initializer_list<BaseFilter*> others) {
    if (!graph) return;
    // The source's threads stop first, so no delivery runs while the graph stops.
    if (source) source->Source().StopThreads(true);
    (void)graph->Stop();
    // The callback is cleared before the filters leave, so events raised while they are removed
    // reach no caller.
    graph->SetNotifyCallback(nullptr);
    if (source) (void)graph->RemoveFilter(source);
    for (BaseFilter* filter : others)
        if (filter) (void)graph->RemoveFilter(filter);
    // `graph` is left empty for the caller.
    graph.reset();
}

}  // namespace reel
