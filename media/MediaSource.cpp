#include "media/MediaSource.h"

#include "platform/Threads.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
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
    : owner_(owner),
      packet_(av_packet_alloc()),
      stage_(controlLock_, controlCv_, [this] { return stopMode_ == StopMode::Abort; },
             [this](const AVFrame* picture, double start, double end) { ConvertAndDeliver(picture, start, end); }),
      block_(new uint8_t[kAudioBlockBytes]) {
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
        s->drained = false;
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

bool MediaSource::IdleLocked() const {
    return (!video_.busy && !audio_.busy && stage_.EmptyLocked()) || stopMode_ == StopMode::Abort;
}

bool MediaSource::WaitIdle(int timeoutMs) {
    return WaitControl([this] { return IdleLocked(); }, timeoutMs);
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

bool MediaSource::OpenItem(PlayItem& item) {
    ctx_.SetInterruptFlag(&interrupt_);
    ctx_.SetVideoThreads(item.settings.threads);
    ctx_.SetDecoderDownmix(!item.settings.floatSamples);
    if (!OpenForPlayback(ctx_, item, info_)) return false;
    const bool wantsVideo = owner_->WantsVideo();
    const bool video = ctx_.videoCodec() && wantsVideo;
    const bool audio = ctx_.audioCodec() && owner_->WantsAudio();
    // Nothing of the item is wanted: reading it through would only take time.
    if (!video && !audio) {
        ctx_.Close();
        return false;
    }
    SetUpSubtitles(item, video);
    // A burner hands over pictures that are upright and cropped already.
    OutputSettings pictureSettings = item.settings;
    PictureShape shape = ItemShape(item);
    if (burner_.active()) {
        pictureSettings.cropRight -= pictureSettings.cropLeft;
        pictureSettings.cropBottom -= pictureSettings.cropTop;
        pictureSettings.cropLeft = pictureSettings.cropTop = 0;
        shape.rotation = 0;
    }
    if ((video && item.settings.outWidth != 0 && !videoConverter_.SetUp(pictureSettings, shape)) ||
        (audio && !audioConverter_.SetUp(item.settings))) {
        subtitles_.clear();
        ctx_.Close();
        return false;
    }

    ItemState st;
    st.item = &item;
    const AVFormatContext* fc = ctx_.formatContext();
    st.startOffset = fc->start_time != AV_NOPTS_VALUE ? double(fc->start_time) / AV_TIME_BASE : 0;
    // Time 0: the earliest start of the chosen streams, whichever decoder
    // happens to deliver first.
    bool known = false;
    double earliest = 0;
    for (const AVStream* stream : {video ? ctx_.videoStream() : nullptr, audio ? ctx_.audioStream() : nullptr}) {
        if (!stream || stream->start_time == AV_NOPTS_VALUE || !Valid(stream->time_base)) continue;
        const double t = Seconds(stream->start_time, stream->time_base);
        if (!known || t < earliest) earliest = t;
        known = true;
    }
    if (!known) earliest = st.startOffset;
    // Sound that starts less than one output frame before the pictures is
    // mostly an encoder's priming (AAC in Matroska keeps its 1024 samples
    // before the first picture): time 0 is then the first picture, so the
    // pictures fall on whole frames and keep their place against the sound,
    // and the priming is cut.
    if (video && audio) {
        const AVStream* v = ctx_.videoStream();
        const AVStream* a = ctx_.audioStream();
        const double frame = item.settings.frameRate > 0 ? 1000.0 / item.settings.frameRate : 0.0;
        if (v->start_time != AV_NOPTS_VALUE && a->start_time != AV_NOPTS_VALUE && Valid(v->time_base) &&
            Valid(a->time_base)) {
            const double lead = Seconds(v->start_time, v->time_base) - Seconds(a->start_time, a->time_base);
            if (lead > 0 && lead < frame) earliest = Seconds(v->start_time, v->time_base);
        }
    }
    st.zero = earliest + double(std::max<int64_t>(0, item.settings.trimStart)) / double(kUnitsPerSecond);
    st.length = double(ItemLength(item)) / double(kUnitsPerSecond);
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
    video_.drained = false;
    audio_.drained = false;
    video_.fed = false;
    audio_.fed = false;
    audioTail_ = 0;
    videoClock_ = 0;
    audioClock_ = 0;
    videoActive_ = video;
    audioActive_ = audio;
    ResetJumps();
    joiner_.Start(video, video ? ctx_.videoStream()->time_base : AVRational{0, 1}, audio,
                  audio ? ctx_.audioStream()->time_base : AVRational{0, 1});
    {
        std::lock_guard lock(timelineLock_);
        floor_ = 0;
        // Opened while stopping: the item ends before its first unit.
        const bool stopping = stopMode_ != StopMode::Running;
        endMark_ = stopping ? 0 : st.length;
        endMarkSet_ = stopping || st.length > 0;
    }
    if (wantsVideo && !video && stopMode_ == StopMode::Running) DeliverBlack();
    return true;
}

void MediaSource::SetUpSubtitles(const PlayItem& item, bool video) {
    subtitles_.clear();
    burner_.Close();
    burnTold_ = false;
    burnFailed_ = false;
    AVFormatContext* fc = ctx_.formatContext();
    const SubtitleMode mode = item.settings.subtitleMode;
    const bool keep = mode == SubtitleMode::Keep && owner_->WantsSubtitles();
    const bool burn = mode == SubtitleMode::Burn && video;
    if (!keep && !burn) return;
    int track = 0;
    for (unsigned i = 0; i < fc->nb_streams; ++i) {
        AVStream* st = fc->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
        const int number = track++;
        const AVCodecDescriptor* desc = avcodec_descriptor_get(st->codecpar->codec_id);
        const bool text = desc && (desc->props & AV_CODEC_PROP_TEXT_SUB);
        if (burn) {
            if (number != item.settings.subtitleTrack) continue;
            const AVStream* v = ctx_.videoStream();
            const OutputSettings& s = item.settings;
            burner_.SetUp(item.sourcePath, number, !text, s.cropLeft, s.cropTop, s.cropRight, s.cropBottom,
                          info_.rotation, v->time_base, &interrupt_);
            return;
        }
        if (!text) {
            st->discard = AVDISCARD_DEFAULT;
            subtitles_.push_back(SubtitleDecoder{int(i), number, nullptr});
            continue;
        }
        const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
        if (!decoder) continue;
        CodecContextPtr codec(avcodec_alloc_context3(decoder));
        if (!codec || avcodec_parameters_to_context(codec.get(), st->codecpar) < 0) continue;
        codec->pkt_timebase = st->time_base;
        if (avcodec_open2(codec.get(), decoder, nullptr) < 0) continue;
        st->discard = AVDISCARD_DEFAULT;
        subtitles_.push_back(SubtitleDecoder{int(i), number, std::move(codec)});
    }
    if (burn) {
        burnTold_ = true;
        burnFailed_ = owner_->ItemFailed("'" + item.sourcePath + "' has no subtitle track " +
                                         std::to_string(item.settings.subtitleTrack) + " to burn in (it has " +
                                         std::to_string(track) + ", numbered from 0)");
    }
}

void MediaSource::RouteSubtitle(AVPacket* packet) {
    const auto it = std::find_if(subtitles_.begin(), subtitles_.end(),
                                 [&](const SubtitleDecoder& d) { return d.stream == packet->stream_index; });
    const AVStream* st = ctx_.formatContext()->streams[packet->stream_index];
    if (it == subtitles_.end() || packet->pts == AV_NOPTS_VALUE || !Valid(st->time_base)) {
        av_packet_unref(packet);
        return;
    }
    // Item time of the event, cut to the item; on the joined timeline of the
    // stream it is read among.
    const double joined = double(joiner_.Offset()) / 1e6;
    const double at = Seconds(packet->pts, st->time_base) + joined - item_.zero;
    if (!it->codec) {
        // A picture track's packet goes as it is, moved to the output
        // timeline; one that starts before the trim or at its end is left out.
        const double end = packet->duration > 0 ? at + Seconds(packet->duration, st->time_base) : at;
        if (at >= Floor() && (item_.length <= 0 || at < item_.length) && stopMode_ != StopMode::Abort) {
            const double base = base_;
            owner_->DeliverSubtitlePacket(it->track, int(st->codecpar->codec_id), *packet, base + at,
                                          base + (item_.length > 0 ? std::min(end, item_.length) : end));
        }
        av_packet_unref(packet);
        return;
    }
    AVSubtitle event{};
    int got = 0;
    if (avcodec_decode_subtitle2(it->codec.get(), &event, &got, packet) < 0 || !got) {
        av_packet_unref(packet);
        return;
    }
    double start = at + event.start_display_time / 1000.0;
    double end = event.end_display_time > event.start_display_time && event.end_display_time != UINT32_MAX
                     ? at + event.end_display_time / 1000.0
                     : at + (packet->duration > 0 ? Seconds(packet->duration, st->time_base) : 5.0);
    av_packet_unref(packet);
    start = std::max(start, Floor());
    if (item_.length > 0) end = std::min(end, item_.length);
    if (end > start && stopMode_ != StopMode::Abort) {
        const double base = base_;
        owner_->DeliverSubtitle(it->track, event, base + start, base + end);
    }
    avsubtitle_free(&event);
}

void MediaSource::DeliverBlack() {
    const OutputSettings& s = item_.item->settings;
    if (s.outWidth <= 0 || s.outHeight <= 0) return;
    if (!black_ || black_->width != s.outWidth || black_->height != s.outHeight) {
        black_.reset(av_frame_alloc());
        if (!black_) return;
        black_->format = AV_PIX_FMT_YUV420P;
        black_->width = s.outWidth;
        black_->height = s.outHeight;
        if (av_frame_get_buffer(black_.get(), 0) < 0) {
            black_.reset();
            return;
        }
        const int ch = (s.outHeight + 1) / 2;
        std::memset(black_->data[0], 16, size_t(black_->linesize[0]) * size_t(s.outHeight));
        std::memset(black_->data[1], 128, size_t(black_->linesize[1]) * size_t(ch));
        std::memset(black_->data[2], 128, size_t(black_->linesize[2]) * size_t(ch));
    }
    const double base = base_;
    owner_->DeliverPicture(black_.get(), base, base);
}

void MediaSource::ResetJumps() {
    joiner_.Reset();
    heldVideo_.clear();
    heldAudio_.clear();
}

void MediaSource::Enqueue(bool video, AVPacket* packet, bool& first) {
    const bool stopping = stopMode_ != StopMode::Running || endMarkSet_;
    Stream& s = video ? video_ : audio_;
    if (stopping && endMark_ <= (video ? videoClock_ : audioClock_)) {
        av_packet_unref(packet);
    } else if (s.queue.Push(packet, first)) {
        first = false;
    }
}

class MediaSource::Joined final : public JoinedUnits {
public:
    // `packet`: the packet being joined (null: none).
    Joined(MediaSource& source, AVPacket* packet, bool& firstVideo, bool& firstAudio)
        : source_(source), packet_(packet), firstVideo_(firstVideo), firstAudio_(firstAudio) {}

    bool Hold(bool video) override {
        PacketPtr held(av_packet_alloc());
        if (!held) return false;  // out of memory: the packet is lost
        av_packet_move_ref(held.get(), packet_);
        try {
            (video ? source_.heldVideo_ : source_.heldAudio_).push_back(std::move(held));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    void Pass(bool video, int64_t dts, int64_t pts) override { Queue(video, packet_, dts, pts); }
    void Release(bool video, int64_t dts, int64_t pts) override {
        std::deque<PacketPtr>& held = video ? source_.heldVideo_ : source_.heldAudio_;
        if (held.empty()) return;
        PacketPtr packet = std::move(held.front());
        held.pop_front();
        Queue(video, packet.get(), dts, pts);
    }

private:
    void Queue(bool video, AVPacket* packet, int64_t dts, int64_t pts) {
        packet->dts = dts;
        packet->pts = pts;
        source_.Enqueue(video, packet, video ? firstVideo_ : firstAudio_);
    }

    MediaSource& source_;
    AVPacket* const packet_;
    bool& firstVideo_;
    bool& firstAudio_;
};

void MediaSource::ReleaseAll(bool& firstVideo, bool& firstAudio) {
    Joined joined(*this, nullptr, firstVideo, firstAudio);
    joiner_.ReleaseAll(joined);
}

void MediaSource::Join(AVPacket* packet, bool video, bool& firstVideo, bool& firstAudio) {
    Joined joined(*this, packet, firstVideo, firstAudio);
    joiner_.Join(video, StampJoiner::Unit{packet->dts, packet->pts, packet->duration}, joined);
    // A packet neither queued nor held is lost.
    av_packet_unref(packet);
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
            ReleaseAll(firstVideo, firstAudio);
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
        // A decoder held back by pacing lets go when the other stream
        // starves while the reader waits here (Pace).
        if (video_.queue.Size() > kQueueBound) {
            Wake();
            video_.queue.WaitForRoom(kQueueBound, interrupted);
            continue;
        }
        if (audio_.queue.Size() > kQueueBound) {
            Wake();
            audio_.queue.WaitForRoom(kQueueBound, interrupted);
            continue;
        }
        if (av_read_frame(fc, packet) < 0) {
            // End of file (or an error, or I/O interrupted by a stop): the
            // item ends once the decoders have passed what is queued.
            ReleaseAll(firstVideo, firstAudio);
            mark = ++marks_;
            PushMarks(mark);
            ending = true;
            continue;
        }
        Route(packet, firstVideo, firstAudio);
    }
}

void MediaSource::Route(AVPacket* packet, bool& firstVideo, bool& firstAudio) {
    const int index = packet->stream_index;
    if (index == ctx_.videoIndex() && videoActive_) {
        Join(packet, true, firstVideo, firstAudio);
    } else if (index == ctx_.audioIndex() && audioActive_) {
        Join(packet, false, firstVideo, firstAudio);
    } else if (!subtitles_.empty() && ctx_.formatContext()->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) {
        RouteSubtitle(packet);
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
    WaitControl([this] { return IdleLocked(); }, -1);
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
    // Never past the target: what shows there is decoded from the key frame
    // before it, and nothing earlier is stamped before the position.
    int64_t highest = target;
    if (lowest != INT64_MIN) lowest = SaturatingAdd(lowest, offset);
    if (highest != INT64_MAX) highest = SaturatingAdd(highest, offset);
    if (avformat_seek_file(fc, -1, lowest, SaturatingAdd(target, offset), highest, 0) < 0) {
        ++failedSeeks_;  // the hold stays until the next Play, seek or stop
        seeking_ = false;
        Wake();
        return;
    }
    video_.queue.Clear();
    audio_.queue.Clear();
    firstVideo = true;
    firstAudio = true;
    ResetJumps();
    video_.drained = false;
    audio_.drained = false;
    {
        std::lock_guard lock(timelineLock_);
        // Nothing is stamped before the position asked for (item time).
        floor_ = std::max(0.0, double(position) / double(kUnitsPerSecond) + item_.startOffset - item_.zero);
        videoClock_ = floor_;
        audioClock_ = floor_;
        if (stopMode_ == StopMode::Running) {
            endMark_ = item_.length;
            endMarkSet_ = item_.length > 0;
        }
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
    // Every unit of the item is out: the next item follows on from the later
    // end of its two streams.
    const double last = std::max(audio_.lastEnd, video_.lastEnd);
    if (last > base_) base_ = last;
    videoActive_ = false;
    audioActive_ = false;
    ResetJumps();
    item_ = ItemState{};
    subtitles_.clear();
    ctx_.Close();
}

// ---- Decoders --------------------------------------------------------------

void MediaSource::DecoderMain(Stream& s) {
    SetCurrentThreadName(s.video ? "vdec" : "adec");
    if (s.video) stage_.Start();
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
    if (s.video) stage_.End();
    {
        std::lock_guard lock(controlLock_);
        s.alive = false;
    }
    controlCv_.notify_all();
}

PictureShape MediaSource::ItemShape(const PlayItem& item) const {
    PictureShape shape = SourceShape(info_);
    // A preview keeps the source's pixels; a file gets its format's.
    shape.outputAspect = !item.outputPath.empty()
                             ? OutputSampleAspect(items_[0].outputPath.c_str(), items_[0].settings, items_[0].info)
                             : shape.sourceAspect;
    // A file's pictures get the matrix its first item sets for the whole
    // output; a preview keeps the source's.
    if (!item.outputPath.empty()) {
        shape.sourceMatrix = SourceMatrix(info_.colorMatrix, info_.height);
        shape.outputMatrix = OutputColour(items_[0].info, items_[0].settings.outHeight).matrix;
    }
    return shape;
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
                // The deinterlacer's last picture.
                videoConverter_.EndFeed();
                while (AVFrame* picture = videoConverter_.Next()) VideoFrame(picture);
            }
            if (!s.video && audioConverter_.Drain() && stopMode_ != StopMode::Abort) {
                audioTail_ = DeliverAudioBlocks(s, audioTail_);
            }
        }
        // The item's pictures are all out before its end is passed.
        if (s.video) stage_.WaitEmpty();
        if (codec) avcodec_flush_buffers(codec);
        s.fed = false;
        if (s.video) videoConverter_.ResetFeed();
        s.drained = true;
        s.passed = node.mark;
        return;
    }
    if (!codec || stopMode_ == StopMode::Abort) return;
    if (PastEndMark(s.video ? videoClock_ : audioClock_)) return;
    if (node.firstAfterStart) {
        // Only a decoder that has had packets is flushed: some start over
        // after a flush as after a seek (the Musepack decoder drops its next
        // 32 frames, 0.8 s), which would lose the start of every file.
        if (s.fed) {
            avcodec_flush_buffers(codec);
            ++s.flushes;
        }
        if (s.video) videoConverter_.ResetFeed();
        if (!s.video) {
            audioConverter_.Reset();
            audioTail_ = Floor();
        }
    }
    s.fed = true;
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
                    while (AVFrame* picture = videoConverter_.Next()) VideoFrame(picture);
                } else {
                    AudioFrame(s, frame);
                }
            }
            UnrefFrame(frame);
        }
        // A full decoder takes the packet once its output has been read.
        if (sent != AVERROR(EAGAIN) || !received) break;
    }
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

void MediaSource::Delivered(Stream& s, double end) {
    s.lastEnd = end;
    ++s.delivered;
    // The other decoder may be waiting for this one (Pace).
    { std::lock_guard lock(controlLock_); }
    controlCv_.notify_all();
}

void MediaSource::Pace(Stream& s, double t) {
    Stream& other = s.video ? audio_ : video_;
    const std::atomic<bool>& otherActive = s.video ? audioActive_ : videoActive_;
    const std::atomic<double>& otherClock = s.video ? audioClock_ : videoClock_;
    std::unique_lock lock(controlLock_);
    // This stream's clock has moved: a wait of the other may end.
    controlCv_.notify_all();
    controlCv_.wait(lock, [&] {
        return !otherActive || other.drained || !other.alive || t <= otherClock + kLeadSeconds ||
               stopMode_ != StopMode::Running || hold_ || seekRequest_ || seeking_ || !s.run ||
               (s.queue.Size() >= kQueueBound && other.queue.Size() == 0);
    });
}

double MediaSource::Floor() const {
    std::lock_guard lock(timelineLock_);
    return floor_;
}

void MediaSource::VideoFrame(AVFrame* frame) {
    const ItemState& it = item_;
    const double clock = videoClock_;
    if (PastEndMark(clock)) return;
    double t = clock;
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        t = Seconds(frame->best_effort_timestamp, it.videoTimeBase) - it.zero;

    // An estimate for the renderer; the sink shows a picture until the next
    // one's time.
    double duration = 0;
    // With sound, a duration past a jump is the gap before the next
    // picture, which the reader has joined.
    if (frame->pkt_duration > 0 && Valid(it.videoTimeBase) &&
        (!audioActive_ || Seconds(frame->pkt_duration, it.videoTimeBase) <= kJumpSeconds)) {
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
    videoClock_ = t + duration;
    if (it.length > 0 && t >= it.length - 1e-6) return;

    // A picture before the start shows at the start until the next one.
    const double start = std::max(t, Floor());
    double end = std::max(t + duration, start);
    if (it.length > 0) end = std::min(end, it.length);
    if (burnFailed_) return;
    const AVFrame* burnt = burner_.active() ? burner_.Burn(frame, joiner_.VideoShift(frame->best_effort_timestamp)) : frame;
    if (burner_.active() && !burner_.error().empty() && !burnTold_) {
        // Pictures without the subtitles asked for are no conversion.
        burnTold_ = true;
        burnFailed_ = owner_->ItemFailed("'" + item_.item->sourcePath + "': subtitle track " +
                                         std::to_string(item_.item->settings.subtitleTrack) +
                                         " cannot be burnt in: " + burner_.error());
        if (burnFailed_) return;
    }
    if (!burnt) return;
    if (stage_.on()) {
        stage_.Put(burnt, start, end);
    } else {
        ConvertAndDeliver(burnt, start, end);
    }
}

void MediaSource::ConvertAndDeliver(const AVFrame* frame, double start, double end) {
    const AVFrame* picture = videoConverter_.Convert(frame);
    if (!picture) return;
    Pace(video_, start);
    if (stopMode_ == StopMode::Abort) return;
    const double base = base_;
    owner_->DeliverPicture(picture, base + start, base + end);
    Delivered(video_, base + end);
}

void MediaSource::AudioFrame(Stream& s, AVFrame* frame) {
    const ItemState& it = item_;
    double t = audioClock_;
    if (PastEndMark(t) || frame->sample_rate <= 0) return;
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        t = Seconds(frame->best_effort_timestamp, it.audioTimeBase) - it.zero;
    const double frameEnd = t + double(frame->nb_samples) / frame->sample_rate;
    audioClock_ = frameEnd;
    if (frameEnd <= Floor()) return;
    if (!audioConverter_.Convert(frame)) return;
    audioTail_ = DeliverAudioBlocks(s, t);
}

double MediaSource::DeliverAudioBlocks(Stream& s, double itemStart) {
    const int frameBytes = audioConverter_.frameBytes();
    const int rate = audioConverter_.outRate();
    if (frameBytes <= 0 || rate <= 0) return itemStart;
    // The item's volume may be changed while playing.
    const int volume =
        std::clamp(int(__atomic_load_n(&item_.item->settings.volume, __ATOMIC_RELAXED)), 0, 512);
    const double length = item_.length;
    double t = itemStart;
    for (;;) {
        const int bytes = audioConverter_.NextBlock(block_.get(), kAudioBlockBytes);
        if (bytes <= 0) break;
        const int64_t frames = bytes / frameBytes;
        const double blockStart = t;
        t += double(frames) / rate;
        if (stopMode_ == StopMode::Abort) continue;
        // Cut to the sample: nothing before the start, nothing past the length.
        const double floor = Floor();
        int64_t first = 0;
        int64_t last = frames;
        if (blockStart < floor) first = std::min<int64_t>(frames, std::llround((floor - blockStart) * rate));
        if (length > 0) last = std::clamp<int64_t>(std::llround((length - blockStart) * rate), 0, frames);
        if (last <= first) continue;
        const double start = blockStart + double(first) / rate;
        const double end = blockStart + double(last) / rate;
        uint8_t* data = block_.get() + first * frameBytes;
        const int size = int((last - first) * frameBytes);
        Pace(s, start);
        if (stopMode_ == StopMode::Abort) continue;
        audioConverter_.ScaleVolume(data, size_t(size), volume);
        const double base = base_;
        owner_->DeliverAudio(data, size, base + start, base + end);
        Delivered(s, base + end);
    }
    return t;
}

}  // namespace reel
