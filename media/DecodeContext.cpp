#include "media/DecodeContext.h"

#include "platform/Text.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

namespace reel {
namespace {

enum class ProbeForm { Job, Playback };

int32_t ClampToInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX));
}

// Every packed and planar integer or float format converts to signed 16-bit
// through libswresample.
bool ResamplerTakes(int sampleFormat) {
    return sampleFormat >= 0 && sampleFormat < AV_SAMPLE_FMT_NB &&
           av_get_bytes_per_sample(static_cast<AVSampleFormat>(sampleFormat)) > 0;
}

int32_t FrameRateX1000(AVRational rate) {
    if (rate.num <= 0 || rate.den <= 0) return 0;
    const double v = av_q2d(rate) * 1000.0;
    return v >= double(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(v);
}

// The container's duration in 100 ns units, unless every chosen stream knows
// its own duration and all of them are shorter: then the longest of those.
int64_t Duration(const DecodeContext& ctx) {
    const AVFormatContext* fc = ctx.formatContext();
    if (fc->duration == AV_NOPTS_VALUE || fc->duration <= 0) return 0;
    const int64_t container = fc->duration > INT64_MAX / 10 ? INT64_MAX : fc->duration * 10;

    int64_t longest = 0;
    for (const AVStream* st : {ctx.audioStream(), ctx.videoStream()}) {
        if (!st) continue;
        if (st->duration == AV_NOPTS_VALUE || st->duration <= 0 || st->time_base.num <= 0 ||
            st->time_base.den <= 0)
            return container;
        const int64_t d = av_rescale_q(st->duration, st->time_base, AVRational{1, int(kUnitsPerSecond)});
        if (d <= 0 || d >= container) return container;
        longest = std::max(longest, d);
    }
    return longest > 0 ? longest : container;
}

// The clockwise turn, in quarter turns, that the stream's display matrix asks
// for; 0 without one.
int QuarterTurns(const AVStream* st) {
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(int32_t)) return 0;
    const double angle = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (angle != angle) return 0;  // not a rotation
    // The matrix turns counter-clockwise.
    const long turns = std::lround(-angle / 90.0);
    return int(((turns % 4) + 4) % 4);
}

// Fills `info` from an open context. False when no decoder is open.
bool FillStreamInfo(const DecodeContext& ctx, StreamInfo& info, ProbeForm form) {
    info.hasVideo = 0;
    info.hasAudio = 0;
    info.aspectNum = 0;
    info.aspectDen = 0;
    info.rotation = 0;
    info.interlaced = 0;
    info.audioTrack = -1;
    info.colorPrimaries = info.colorTransfer = info.colorMatrix = info.colorRange = 0;
    std::memset(info.audioLanguage, 0, sizeof info.audioLanguage);
    if (ctx.audioIndex() < 0 && ctx.videoIndex() < 0) return false;

    if (const AVCodecContext* a = ctx.audioCodec()) {
        info.bitsPerSample = a->sample_fmt;
        if (ResamplerTakes(a->sample_fmt)) {
            info.hasAudio = 1;
            info.bitsPerSample = av_get_bytes_per_sample(a->sample_fmt) * 8;
            info.audioBitRate = form == ProbeForm::Job ? ClampToInt32(a->bit_rate) : 0;
            info.sampleRate = a->sample_rate;
            info.channels = a->ch_layout.nb_channels;
        }
        const AVFormatContext* fc = ctx.formatContext();
        info.audioTrack = 0;
        for (int i = 0; i < ctx.audioIndex(); ++i)
            if (fc->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) ++info.audioTrack;
        if (const AVDictionaryEntry* e = av_dict_get(ctx.audioStream()->metadata, "language", nullptr, 0))
            std::snprintf(info.audioLanguage, sizeof info.audioLanguage, "%s", e->value);
    }
    if (const AVCodecContext* v = ctx.videoCodec()) {
        info.hasVideo = 1;
        if (form == ProbeForm::Job) {
            info.videoBitRate = ClampToInt32(ctx.formatContext()->bit_rate);
            info.frameRateX1000 = FrameRateX1000(ctx.videoStream()->r_frame_rate);
        } else {
            info.videoBitRate = ClampToInt32(v->bit_rate);
            info.frameRateX1000 = 0;
        }
        const AVStream* st = ctx.videoStream();
        const int turns = QuarterTurns(st);
        AVRational sar = av_guess_sample_aspect_ratio(ctx.formatContext(), const_cast<AVStream*>(st), nullptr);
        if (sar.num <= 0 || sar.den <= 0) sar = {0, 0};
        const bool quarter = turns % 2 == 1;
        info.width = quarter ? v->height : v->width;
        info.height = quarter ? v->width : v->height;
        info.aspectNum = quarter ? sar.den : sar.num;
        info.aspectDen = quarter ? sar.num : sar.den;
        info.rotation = turns * 90;
        const AVFieldOrder order = st->codecpar->field_order;
        info.interlaced = order != AV_FIELD_UNKNOWN && order != AV_FIELD_PROGRESSIVE;
        // Colour tags, as the decoder took them from the stream and container;
        // a reserved or unspecified value (and an RGB matrix) counts as none.
        const auto known = [](int value, int unspecified) { return value > 0 && value != unspecified ? value : 0; };
        info.colorPrimaries = known(v->color_primaries, AVCOL_PRI_UNSPECIFIED);
        info.colorTransfer = known(v->color_trc, AVCOL_TRC_UNSPECIFIED);
        info.colorMatrix = known(v->colorspace, AVCOL_SPC_UNSPECIFIED);
        info.colorRange = known(v->color_range, AVCOL_RANGE_UNSPECIFIED);
    }
    info.duration = Duration(ctx);
    return true;
}

// The stream of `type` a player shows: the first one marked default, else
// the best by FFmpeg's measure, else the first. Cover art and thumbnails are
// pictures, not a video.
int ChooseStream(AVFormatContext* fc, AVMediaType type) {
    auto usable = [&](unsigned i) {
        const AVStream* s = fc->streams[i];
        return s->codecpar->codec_type == type &&
               !(s->disposition & (AV_DISPOSITION_ATTACHED_PIC | AV_DISPOSITION_TIMED_THUMBNAILS));
    };
    for (unsigned i = 0; i < fc->nb_streams; ++i)
        if (usable(i) && (fc->streams[i]->disposition & AV_DISPOSITION_DEFAULT)) return int(i);
    const int best = av_find_best_stream(fc, type, -1, -1, nullptr, 0);
    if (best >= 0 && usable(unsigned(best))) return best;
    for (unsigned i = 0; i < fc->nb_streams; ++i)
        if (usable(i)) return int(i);
    return -1;
}

// The `track`-th stream of `type` (0-based), or -1.
int NthStream(const AVFormatContext* fc, AVMediaType type, int track) {
    for (unsigned i = 0; i < fc->nb_streams; ++i)
        if (fc->streams[i]->codecpar->codec_type == type && track-- == 0) return int(i);
    return -1;
}

bool Probe(const char* path, StreamInfo& info, ProbeForm form, int audioTrack) {
    DecodeContext ctx;
    if (!ctx.Open(path, audioTrack)) return false;
    return FillStreamInfo(ctx, info, form);
}

}  // namespace

DecodeContext::~DecodeContext() { Close(); }

int DecodeContext::InterruptCallback(void* opaque) {
    const auto* self = static_cast<const DecodeContext*>(opaque);
    return self->interrupt_ && self->interrupt_->load(std::memory_order_relaxed) ? 1 : 0;
}

FormatContextPtr OpenLocalFile(const char* path, AVIOInterruptCB interrupt, const AVInputFormat** forcedFormat) {
    if (forcedFormat) *forcedFormat = nullptr;
    if (!path || !*path || std::strlen(path) > kMaxPathBytes) return nullptr;
    // Only regular files: a FIFO or a device would block the open or never end.
    struct stat st {};
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;

    // A path equal to a format's short name forces that format, but never one
    // that bypasses the file and opens something else by name.
    const AVInputFormat* forced = av_find_input_format(path);
    if (forced && (forced->flags & AVFMT_NOFILE)) forced = nullptr;

    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return nullptr;
    raw->interrupt_callback = interrupt;
    Dictionary options;
    options.Set("protocol_whitelist", "file");
    const std::string url = std::string("file:") + path;
    // On failure avformat_open_input frees the context itself.
    if (avformat_open_input(&raw, url.c_str(), forced, options.slot()) < 0) return nullptr;
    if (forcedFormat) *forcedFormat = forced;
    return FormatContextPtr(raw);
}

bool DecodeContext::Open(const char* path, int audioTrack) {
    Close();
    const AVIOInterruptCB interrupt = interrupt_ ? AVIOInterruptCB{&InterruptCallback, this} : AVIOInterruptCB{};
    format_ = OpenLocalFile(path, interrupt, &forcedFormat_);
    if (!format_) return false;
    AVFormatContext* raw = format_.get();

    if (avformat_find_stream_info(raw, nullptr) < 0) {
        Close();
        return false;
    }
    if (raw->pb) raw->pb->eof_reached = 0;

    for (unsigned i = 0; i < raw->nb_streams; ++i) raw->streams[i]->discard = AVDISCARD_ALL;
    int audio = audioTrack > 0 ? NthStream(raw, AVMEDIA_TYPE_AUDIO, audioTrack - 1) : -1;
    if (audio < 0) audio = ChooseStream(raw, AVMEDIA_TYPE_AUDIO);
    const int video = ChooseStream(raw, AVMEDIA_TYPE_VIDEO);
    if (audio >= 0) OpenStreamComponent(audio);
    if (video >= 0) OpenStreamComponent(video);
    return true;
}

int DecodeContext::OpenStreamComponent(int index) {
    if (!format_ || index < 0 || unsigned(index) >= format_->nb_streams) return -1;
    AVStream* st = format_->streams[index];
    const AVCodecParameters* par = st->codecpar;
    const bool audio = par->codec_type == AVMEDIA_TYPE_AUDIO;
    if (!audio && par->codec_type != AVMEDIA_TYPE_VIDEO) return -1;

    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder) return -1;
    CodecContextPtr codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), par) < 0) return -1;
    codec->pkt_timebase = st->time_base;
    // Frame threads wait on the pictures they refer to: one more than the
    // count keeps the cores busy (the libraries' own rule for "auto").
    codec->thread_count = audio ? 1 : videoThreads_ > 1 ? videoThreads_ + 1 : 1;

    Dictionary options;
    if (audio && decoderDownmix_) {
        // Ask for at most two channels where the decoder can downmix itself;
        // the audio path downmixes to the output channels in any case.
        const int have = par->ch_layout.nb_channels;
        const int want = have <= 0 ? 2 : std::min(2, have);
        if (decoder->priv_class &&
            av_opt_find(const_cast<const AVClass**>(&decoder->priv_class), "downmix", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
            options.Set("downmix", want == 1 ? "mono" : "stereo");
    }
    if (avcodec_open2(codec.get(), decoder, options.slot()) < 0) return -1;
    // A stream listed but never carried opens with no rate or no channels.
    if (audio && (codec->sample_rate <= 0 || codec->ch_layout.nb_channels <= 0)) return -1;

    if (audio) {
        CloseStreamComponent(audioIndex_);
        audioCodec_ = std::move(codec);
        audioIndex_ = index;
        audioStream_ = st;
        audioOpened_ = true;
    } else {
        CloseStreamComponent(videoIndex_);
        videoCodec_ = std::move(codec);
        videoIndex_ = index;
        videoStream_ = st;
    }
    st->discard = AVDISCARD_DEFAULT;
    return 0;
}

void DecodeContext::CloseStreamComponent(int index) {
    if (index < 0) return;
    if (index == audioIndex_) {
        audioStream_->discard = AVDISCARD_ALL;
        audioCodec_.reset();
        audioStream_ = nullptr;
        audioIndex_ = -1;
    } else if (index == videoIndex_) {
        videoStream_->discard = AVDISCARD_ALL;
        videoCodec_.reset();
        videoStream_ = nullptr;
        videoIndex_ = -1;
    }
}

void DecodeContext::Close() {
    CloseStreamComponent(audioIndex_);
    CloseStreamComponent(videoIndex_);
    format_.reset();
    forcedFormat_ = nullptr;
    audioOpened_ = false;
}

bool ProbeForJob(const char* path, StreamInfo& info, int audioTrack) {
    info.hasVideo = 0;
    info.hasAudio = 0;
    if (!path || std::strlen(path) > kMaxPathBytes) return false;
    return Probe(path, info, ProbeForm::Job, audioTrack);
}

bool ProbeForPlayback(const char* path, StreamInfo& info, int audioTrack) {
    info.hasVideo = 0;
    info.hasAudio = 0;
    return Probe(path, info, ProbeForm::Playback, audioTrack);
}

bool OpenForPlayback(DecodeContext& ctx, const PlayItem& item, StreamInfo& info) {
    info.hasVideo = 0;
    info.hasAudio = 0;
    // A NUL would cut the path short: it is not the file asked for.
    if (item.sourcePath.find('\0') != std::string::npos) {
        ctx.Close();
        return false;
    }
    if (!ctx.Open(item.sourcePath.c_str(), item.settings.audioTrack)) return false;
    FillStreamInfo(ctx, info, ProbeForm::Playback);

    int64_t start = item.settings.trimStart / 10;
    if (start > 0) {
        AVFormatContext* fc = ctx.formatContext();
        if (fc->start_time != AV_NOPTS_VALUE) {
            if (fc->start_time > 0 && start > INT64_MAX - fc->start_time)
                start = INT64_MAX;
            else
                start += fc->start_time;
        }
        av_seek_frame(fc, -1, start, AVSEEK_FLAG_BACKWARD);
    }
    return true;
}

}  // namespace reel
