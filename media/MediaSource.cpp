#include "media/MediaSource.h"

#include "platform/Threads.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <new>
#include <system_error>

namespace reel {
namespace {

double Seconds(int64_t ts, AVRational tb) { return double(ts) * av_q2d(tb); }

bool Valid(AVRational r) { return r.num > 0 && r.den > 0; }

int64_t SaturatingAdd(int64_t a, int64_t b) {
    if (b > 0 && a > INT64_MAX - b) return INT64_MAX;
    if (b < 0 && a < INT64_MIN - b) return INT64_MIN;
    return a + b;
}

}  // namespace

MediaSource::MediaSource(MediaSourceOwner* owner)
    : owner_(owner), packet_(av_packet_alloc()), block_(new uint8_t[kAudioBlockBytes]) {
    video_.video = true;
    video_.frame.reset(av_frame_alloc());
    audio_.frame.reset(av_frame_alloc());
    if (!packet_ || !video_.frame || !audio_.frame) throw std::bad_alloc();
}

MediaSource::~MediaSource() { StopThreads(true); }

void MediaSource::SetItems(PlayItem* items, int count) {
    items_ = items;
    count_ = items ? std::max(count, 0) : 0;
}

bool MediaSource::Finished() const { return finished_.load(); }

MediaSource::Stats MediaSource::GetStats() const {
    Stats s;
    s.seeks = seeks_.load();
    s.failedSeeks = failedSeeks_.load();
    s.videoFlushes = video_.flushes.load();
    s.audioFlushes = audio_.flushes.load();
    s.videoDelivered = video_.delivered.load();
    s.audioDelivered = audio_.delivered.load();
    return s;
}

// ---- Control ---------------------------------------------------------------

void MediaSource::Wake() {
    { std::lock_guard lock(controlLock_); }
    controlCv_.notify_all();
    video_.queue.Wake();
    audio_.queue.Wake();
}

template <typename Pred>
bool MediaSource::WaitControl(Pred done, int timeoutMs) {
    std::unique_lock lock(controlLock_);
    if (timeoutMs < 0) {
        controlCv_.wait(lock, done);
        return true;
    }
    return controlCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

bool MediaSource::StartThreads() {
    if (count_ <= 0 || !items_ || reader_.joinable() || video_.thread.joinable() ||
        audio_.thread.joinable())
        return false;
    stopMode_ = StopMode::Running;
    seeking_ = false;
    interrupt_ = false;
    finished_ = false;
    released_ = false;
    endMarkSet_ = false;
    endMark_ = 0;
    videoClock_ = 0;
    audioClock_ = 0;
    base_ = 0;
    videoActive_ = false;
    audioActive_ = false;
    marks_ = 0;
    for (Stream* s : {&video_, &audio_}) {
        s->run = true;
        s->alive = true;
        s->busy = false;
        s->passed = 0;
        s->queue.Clear();
    }
    owner_->OnStreamStart();

    // The reader counts on both decoders: a decoder that cannot be made is
    // marked ended before everything is stopped again.
    try {
        reader_ = std::thread(&MediaSource::ReaderMain, this);
    } catch (const std::system_error&) {
        video_.alive = audio_.alive = false;
        return false;
    }
    try {
        video_.thread = std::thread(&MediaSource::DecoderMain, this, std::ref(video_));
    } catch (const std::system_error&) {
        video_.alive = audio_.alive = false;
        StopThreads(true);
        return false;
    }
    try {
        audio_.thread = std::thread(&MediaSource::DecoderMain, this, std::ref(audio_));
    } catch (const std::system_error&) {
        audio_.alive = false;
        StopThreads(true);
        return false;
    }
    return true;
}

void MediaSource::Escalate() {
    stopMode_ = StopMode::Abort;
    interrupt_ = true;
    if (!released_) {
        released_ = true;
        owner_->ReleaseDeliveries();
    }
    Wake();
}

void MediaSource::StopThreads(bool abort) {
    const bool running =
        reader_.joinable() || video_.thread.joinable() || audio_.thread.joinable();
    if (running) {
        // The mark and the mode change together, so that the reader never
        // sees the mode without the mark (nor an item opened meanwhile
        // without either).
        SetEndMark(abort || stopMode_ == StopMode::Abort ? StopMode::Abort : StopMode::Drain);
        hold_ = false;
        seekRequest_ = false;
        if (abort) {
            Escalate();
        } else {
            Wake();
        }
        // Each limit bounds a wait; what has not ended by then is aborted,
        // which ends every wait of the threads, and then joined.
        if (reader_.joinable()) {
            if (!WaitControl([this] { return finished_.load(); }, kReaderStopMs)) Escalate();
            reader_.join();
        }
        video_.run = false;
        audio_.run = false;
        Wake();
        for (Stream* s : {&video_, &audio_}) {
            if (!s->thread.joinable()) continue;
            if (!WaitControl([s] { return !s->alive.load(); }, kDecoderStopMs)) Escalate();
            s->thread.join();
        }
        if (released_) {
            released_ = false;
            owner_->ResumeDeliveries();
        }
    }
    hold_ = false;
    seekRequest_ = false;
    video_.queue.Clear();
    audio_.queue.Clear();
}

void MediaSource::SetHold(bool hold) {
    hold_ = hold;
    Wake();
}

void MediaSource::RequestSeek(int64_t position, int64_t distance) {
    seekPosition_ = position;
    seekDistance_ = distance;
    seekRequest_ = true;
    Wake();
}

bool MediaSource::WaitIdle(int timeoutMs) {
    return WaitControl(
        [this] { return (!video_.busy && !audio_.busy) || stopMode_ == StopMode::Abort; }, timeoutMs);
}

// ---- Reader ----------------------------------------------------------------

void MediaSource::ReaderMain() {
    SetCurrentThreadName("reader");
    for (int i = 0; i < count_ && stopMode_ == StopMode::Running; ++i) {
        if (!OpenItem(items_[i])) continue;
        FinishItem(ReadLoop());
    }
    // The decoders are idle behind the last mark; end them.
    video_.run = false;
    audio_.run = false;
    Wake();
    WaitControl([this] { return !video_.alive.load(); }, kDecoderEndMs);
    WaitControl([this] { return !audio_.alive.load(); }, kDecoderEndMs);
    ctx_.Close();
    if (stopMode_ != StopMode::Abort) owner_->DeliverEndOfStream();
    {
        std::lock_guard lock(controlLock_);
        finished_ = true;
    }
    controlCv_.notify_all();
}

PictureShape MediaSource::ItemShape(const PlayItem& item) const {
    PictureShape shape = SourceShape(info_);
    // A preview keeps the source's pixels; a file gets its format's.
    shape.outputAspect = item.outputPath[0] ? OutputSampleAspect(items_[0].outputPath, items_[0].settings, items_[0].info)
                                            : shape.sourceAspect;
    return shape;
}

bool MediaSource::OpenItem(PlayItem& item) {
    ctx_.SetInterruptFlag(&interrupt_);
    if (!OpenForPlayback(ctx_, item, info_)) return false;
    const bool video = ctx_.videoCodec() && owner_->WantsVideo();
    const bool audio = ctx_.audioCodec() && owner_->WantsAudio();
    // Nothing of the item is wanted: reading it through would only take time.
    if (!video && !audio) {
        ctx_.Close();
        return false;
    }
    if ((video && item.settings.outWidth != 0 && !videoConverter_.SetUp(item.settings, ItemShape(item))) ||
        (audio && !audioConverter_.SetUp(item.settings))) {
        ctx_.Close();
        return false;
    }

    ItemState st;
    st.item = &item;
    const AVFormatContext* fc = ctx_.formatContext();
    st.startOffset = fc->start_time != AV_NOPTS_VALUE ? double(fc->start_time) / AV_TIME_BASE : 0;
    st.trimStart = double(item.settings.trimStart) / double(kUnitsPerSecond);
    st.trimLength = item.settings.trimLength;
    if (video) {
        st.videoCodec = ctx_.videoCodec();
        st.videoTimeBase = ctx_.videoStream()->time_base;
        st.frameRate = ctx_.videoStream()->avg_frame_rate;
    }
    if (audio) {
        st.audioCodec = ctx_.audioCodec();
        st.audioTimeBase = ctx_.audioStream()->time_base;
    }
    // Both decoders are idle: what follows is seen by them through the
    // queue lock once the item's first packet is pushed.
    item_ = st;
    video_.lastEnd = -1;
    audio_.lastEnd = -1;
    audioTail_ = 0;
    videoClock_ = 0;
    audioClock_ = 0;
    videoActive_ = video;
    audioActive_ = audio;
    {
        std::lock_guard lock(timelineLock_);
        shift_ = 0;
        firstUnit_ = true;
        seeked_ = false;
        seekSeconds_ = 0;
        // Opened while stopping: the item ends before its first unit.
        endMark_ = 0;
        endMarkSet_ = stopMode_ != StopMode::Running;
    }
    return true;
}

bool MediaSource::CaughtUp() const {
    const double mark = endMark_;
    return (!videoActive_ || videoClock_ >= mark) && (!audioActive_ || audioClock_ >= mark);
}

void MediaSource::PushMarks(uint64_t mark) {
    if (videoActive_) video_.queue.PushMark(mark);
    if (audioActive_) audio_.queue.PushMark(mark);
}

bool MediaSource::PassedLocked(uint64_t mark) const {
    auto passed = [mark](const Stream& s, bool active) {
        return !active || s.passed >= mark || !s.alive;
    };
    return passed(video_, videoActive_) && passed(audio_, audioActive_);
}

MediaSource::ReadEnd MediaSource::ReadLoop() {
    bool firstVideo = true;
    bool firstAudio = true;
    bool ending = false;  // marks are queued; waiting for the decoders to pass them
    uint64_t mark = 0;
    AVFormatContext* fc = ctx_.formatContext();
    AVPacket* packet = packet_.get();
    // Ends a wait for room: what the reader must react to instead.
    auto interrupted = [this] {
        const StopMode mode = stopMode_;
        return mode == StopMode::Abort || (mode == StopMode::Running && (seekRequest_ || hold_));
    };

    for (;;) {
        const StopMode mode = stopMode_;
        if (mode == StopMode::Abort) return ReadEnd::Aborted;
        if (seekRequest_) {
            if (mode == StopMode::Running) {
                DoSeek(firstVideo, firstAudio);
                ending = false;
                continue;
            }
            seekRequest_ = false;  // stopping: a late seek means nothing
        }
        if (!ending && (mode != StopMode::Running || endMarkSet_) && CaughtUp()) {
            mark = ++marks_;
            PushMarks(mark);
            ending = true;
        }
        if (ending) {
            std::unique_lock lock(controlLock_);
            controlCv_.wait(lock, [&] {
                return PassedLocked(mark) || stopMode_ == StopMode::Abort || (stopMode_ == StopMode::Running && seekRequest_);
            });
            if (PassedLocked(mark)) return ReadEnd::Ended;
            continue;
        }
        if (mode == StopMode::Running && hold_) {
            std::unique_lock lock(controlLock_);
            controlCv_.wait(lock, [this] { return !hold_ || seekRequest_ || stopMode_ != StopMode::Running; });
            continue;
        }
        if (video_.queue.Size() > kQueueBound) {
            video_.queue.WaitForRoom(kQueueBound, interrupted);
            continue;
        }
        if (audio_.queue.Size() > kQueueBound) {
            audio_.queue.WaitForRoom(kQueueBound, interrupted);
            continue;
        }
        if (av_read_frame(fc, packet) < 0) {
            // End of file (or an error, or I/O interrupted by a stop): the
            // item ends once the decoders have passed what is queued.
            mark = ++marks_;
            PushMarks(mark);
            ending = true;
            continue;
        }
        Route(packet, firstVideo, firstAudio);
    }
}

void MediaSource::Route(AVPacket* packet, bool& firstVideo, bool& firstAudio) {
    const bool stopping = stopMode_ != StopMode::Running || endMarkSet_;
    const int index = packet->stream_index;
    if (index == ctx_.videoIndex() && videoActive_) {
        if (stopping && endMark_ <= videoClock_) {
            av_packet_unref(packet);
        } else if (video_.queue.Push(packet, firstVideo)) {
            firstVideo = false;
        }
    } else if (index == ctx_.audioIndex() && audioActive_) {
        if (stopping && endMark_ <= audioClock_) {
            av_packet_unref(packet);
        } else if (audio_.queue.Push(packet, firstAudio)) {
            firstAudio = false;
        }
    } else {
        av_packet_unref(packet);
    }
}

void MediaSource::DoSeek(bool& firstVideo, bool& firstAudio) {
    // The decoders park while a request is pending; let them leave the
    // packets they are in, so nothing decoded before the seek is stamped
    // after it.
    // They stay parked until the seek is over (seeking_), even once the
    // request is taken and when there is no hold.
    seeking_ = true;
    WaitControl([this] { return (!video_.busy && !audio_.busy) || stopMode_ == StopMode::Abort; }, -1);
    if (stopMode_ == StopMode::Abort) {
        seeking_ = false;
        return;
    }
    seekRequest_ = false;
    const int64_t position = seekPosition_;
    const int64_t distance = seekDistance_;

    AVFormatContext* fc = ctx_.formatContext();
    const int64_t offset = fc->start_time != AV_NOPTS_VALUE ? fc->start_time : 0;
    const int64_t target = position / 10;
    const int64_t away = distance / 10;
    int64_t lowest = away > 0 ? target - away + 2 : INT64_MIN;
    int64_t highest = away < 0 ? target - away - 2 : INT64_MAX;
    if (lowest != INT64_MIN) lowest = SaturatingAdd(lowest, offset);
    if (highest != INT64_MAX) highest = SaturatingAdd(highest, offset);
    // A seek starts at the key frame at or before the position, so the
    // picture there can be decoded, whichever way it goes; a file without one
    // there seeks as it can.
    const bool exact = avformat_seek_file(fc, -1, INT64_MIN, SaturatingAdd(target, offset),
                                          SaturatingAdd(target, offset), 0) >= 0;
    if (!exact && avformat_seek_file(fc, -1, lowest, SaturatingAdd(target, offset), highest, 0) < 0) {
        ++failedSeeks_;  // the hold stays until the next Play, seek or stop
        seeking_ = false;
        Wake();
        return;
    }
    video_.queue.Clear();
    audio_.queue.Clear();
    firstVideo = true;
    firstAudio = true;
    {
        std::lock_guard lock(timelineLock_);
        shift_ = 0;
        firstUnit_ = true;
        seeked_ = true;
        seekSeconds_ = double(position) / double(kUnitsPerSecond);
        if (stopMode_ == StopMode::Running) endMarkSet_ = false;
    }
    ++seeks_;
    hold_ = false;
    seeking_ = false;
    Wake();
}

void MediaSource::FinishItem(ReadEnd end) {
    if (end == ReadEnd::Aborted) {
        // The decoders drop what they get; they are waited for only so that
        // neither is inside its codec when the item is closed.
        video_.queue.Clear();
        audio_.queue.Clear();
        const uint64_t mark = ++marks_;
        PushMarks(mark);
        WaitControl([&] { return PassedLocked(mark); }, -1);
    }
    // Every unit of the item is out: the next item follows on from the end
    // of its sound (the sink writes sound back to back and places pictures
    // by their times), or of its pictures when it has no sound.
    const double last = audio_.lastEnd >= 0 ? audio_.lastEnd : video_.lastEnd;
    if (last > base_) base_ = last;
    videoActive_ = false;
    audioActive_ = false;
    item_ = ItemState{};
    ctx_.Close();
}

// ---- Decoders --------------------------------------------------------------

void MediaSource::DecoderMain(Stream& s) {
    SetCurrentThreadName(s.video ? "vdec" : "adec");
    auto quit = [&s] { return !s.run; };
    auto parked = [this] { return stopMode_ == StopMode::Running && (hold_ || seekRequest_ || seeking_); };
    PacketNode node;
    while (s.queue.WaitPop(node, quit, parked, s.busy)) {
        Process(s, node);
        s.queue.Recycle(node);
        {
            std::lock_guard lock(controlLock_);
            s.busy = false;
        }
        controlCv_.notify_all();
    }
    {
        std::lock_guard lock(controlLock_);
        s.alive = false;
    }
    controlCv_.notify_all();
}

bool MediaSource::PastEndMark(double clock) const { return endMarkSet_ && endMark_ <= clock; }

void MediaSource::Process(Stream& s, PacketNode& node) {
    AVCodecContext* codec = s.video ? item_.videoCodec : item_.audioCodec;
    if (!node.packet) {
        // The item ends here: what the decoder and the resampler still hold
        // comes out first, then the decoder starts clean.
        if (codec && stopMode_ != StopMode::Abort) {
            Decode(s, nullptr);
            if (s.video) {
                videoConverter_.EndFeed();
                while (AVFrame* picture = videoConverter_.Next()) VideoFrame(s, picture);
            }
            if (!s.video && audioConverter_.Drain() && stopMode_ != StopMode::Abort) {
                audioTail_ = DeliverAudioBlocks(s, audioTail_);
            }
        }
        if (codec) avcodec_flush_buffers(codec);
        if (s.video) videoConverter_.ResetFeed();
        s.passed = node.mark;
        return;
    }
    if (!codec || stopMode_ == StopMode::Abort) return;
    if (PastEndMark(s.video ? videoClock_ : audioClock_)) return;
    if (node.firstAfterStart) {
        avcodec_flush_buffers(codec);
        if (!s.video) audioConverter_.Reset();
        if (s.video) videoConverter_.ResetFeed();
        ++s.flushes;
    }
    Decode(s, node.packet);
}

void MediaSource::Decode(Stream& s, const AVPacket* packet) {
    AVCodecContext* codec = s.video ? item_.videoCodec : item_.audioCodec;
    AVFrame* frame = s.frame.get();
    for (;;) {
        const int sent = avcodec_send_packet(codec, packet);
        bool received = false;
        while (avcodec_receive_frame(codec, frame) >= 0) {
            received = true;
            if (stopMode_ != StopMode::Abort) {
                if (s.video) {
                    videoConverter_.Feed(frame);
                    while (AVFrame* picture = videoConverter_.Next()) VideoFrame(s, picture);
                } else {
                    AudioFrame(s, frame);
                }
            }
            av_frame_unref(frame);
        }
        // A full decoder takes the packet once its output has been read.
        if (sent != AVERROR(EAGAIN) || !received) break;
    }
}

double MediaSource::SeekSeconds() {
    std::lock_guard lock(timelineLock_);
    return seekSeconds_;
}

bool MediaSource::Stamp(double mediaStart, double mediaEnd, double* start, double* end,
                        double* base) {
    std::lock_guard lock(timelineLock_);
    if (firstUnit_) {
        shift_ = mediaStart - seekSeconds_;
        // After a seek a first unit past the position keeps its distance
        // from it, so the other stream's unit at the position still shows.
        if (seeked_ && shift_ > 0) shift_ = 0;
        firstUnit_ = false;
    }
    *base = base_;
    *start = mediaStart - shift_ + *base;
    *end = mediaEnd - shift_ + *base;
    // Nothing lands before the unit that fixed the shift: not below 0, and
    // after a seek not before the seek position either.
    return *start >= seekSeconds_ + *base - 1e-6;
}

void MediaSource::SetEndMark(std::optional<StopMode> stopMode) {
    std::lock_guard lock(timelineLock_);
    const double v = videoClock_;
    const double a = audioClock_;
    const bool video = videoActive_;
    const bool audio = audioActive_;
    // The later clock of the streams in play (the video clock when equal).
    double mark = v >= a ? v : a;
    if (video && !audio) mark = v;
    if (audio && !video) mark = a;
    endMark_ = mark;
    endMarkSet_ = true;
    if (stopMode) stopMode_ = *stopMode;
}

void MediaSource::Delivered(Stream& s, double start, double end, double base) {
    s.lastEnd = end;
    ++s.delivered;
    const int64_t limit = item_.trimLength;
    if (endMarkSet_ || limit <= 0) return;
    // Whole seconds of output time since the item's first unit.
    const double since = start - base;
    if (since >= double(INT64_MAX / kUnitsPerSecond) ||
        int64_t(since) * kUnitsPerSecond >= limit) {
        SetEndMark();
        Wake();
    }
}

void MediaSource::VideoFrame(Stream& s, AVFrame* frame) {
    const ItemState& it = item_;
    const double clock = videoClock_;
    if (PastEndMark(clock)) return;
    double pts = clock;
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        pts = Seconds(frame->best_effort_timestamp, it.videoTimeBase) - it.startOffset;

    double duration = 0;
    if (frame->pkt_duration > 0 && Valid(it.videoTimeBase)) {
        duration = Seconds(frame->pkt_duration, it.videoTimeBase);
    } else if (Valid(it.frameRate)) {
        duration = 1.0 / av_q2d(it.frameRate);
    } else {
        const AVCodecContext* codec = it.videoCodec;
        const double tick = Valid(codec->time_base)
                                ? av_q2d(codec->time_base) * std::max(1, codec->ticks_per_frame)
                                : 0.04;
        duration = tick + frame->repeat_pict * tick / 2;
    }
    const double frameEnd = pts + duration;
    videoClock_ = frameEnd;
    if (it.trimStart > pts) return;
    // After a seek the picture shown at the position comes first.
    if (frameEnd <= SeekSeconds() + 1e-6) return;

    const AVFrame* picture = videoConverter_.Convert(frame);
    if (!picture) return;
    double start = 0;
    double end = 0;
    double base = 0;
    if (!Stamp(pts, frameEnd, &start, &end, &base)) return;
    owner_->DeliverPicture(picture, start, end);
    Delivered(s, start, end, base);
}

void MediaSource::AudioFrame(Stream& s, AVFrame* frame) {
    const ItemState& it = item_;
    double clock = audioClock_;
    if (PastEndMark(clock) || frame->sample_rate <= 0) return;
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        clock = Seconds(frame->best_effort_timestamp, it.audioTimeBase) - it.startOffset;
    const double blockStart = clock;
    audioClock_ = clock + double(frame->nb_samples) / frame->sample_rate;
    if (it.trimStart > blockStart) return;
    if (audioClock_ <= SeekSeconds() + 1e-6) return;
    if (!audioConverter_.Convert(frame)) return;
    audioTail_ = DeliverAudioBlocks(s, blockStart);
}

double MediaSource::DeliverAudioBlocks(Stream& s, double mediaStart) {
    const int frameBytes = audioConverter_.frameBytes();
    const int rate = audioConverter_.outRate();
    if (frameBytes <= 0 || rate <= 0) return mediaStart;
    const double perByte = 1.0 / (double(rate) * frameBytes);
    // The item's volume may be changed while playing.
    const int volume =
        std::clamp(int(__atomic_load_n(&item_.item->settings.volume, __ATOMIC_RELAXED)), 0, 512);
    double t = mediaStart;
    for (;;) {
        const int bytes = audioConverter_.NextBlock(block_.get(), kAudioBlockBytes);
        if (bytes <= 0) break;
        const double blockEnd = t + bytes * perByte;
        double start = 0;
        double end = 0;
        double base = 0;
        const bool keep = Stamp(t, blockEnd, &start, &end, &base);
        t = blockEnd;
        if (!keep || stopMode_ == StopMode::Abort) continue;
        ApplyVolume(reinterpret_cast<int16_t*>(block_.get()), size_t(bytes) / 2, volume);
        owner_->DeliverAudio(block_.get(), bytes, start, end);
        Delivered(s, start, end, base);
    }
    return t;
}

}  // namespace reel
