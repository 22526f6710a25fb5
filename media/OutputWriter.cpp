#include "media/OutputWriter.h"

#include "media/EncoderSettings.h"
#include "media/VideoConverter.h"
#include "platform/Threads.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

namespace reel {
namespace {

std::string AvError(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// Picks the encoder's own layout with `channels` channels, preferring the
// default order; the incoming interleaved samples are read in that order.
void ChooseLayout(const AVCodec* codec, int channels, AVChannelLayout* layout) {
    av_channel_layout_default(layout, channels);
    if (!codec->ch_layouts) return;
    for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l)
        if (av_channel_layout_compare(l, layout) == 0) return;
    for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l)
        if (l->nb_channels == channels) {
            av_channel_layout_uninit(layout);
            av_channel_layout_copy(layout, l);
            return;
        }
}

// The encoder's own float format where it takes one (planar first), so a
// float input keeps its headroom; otherwise the first format it lists.
AVSampleFormat EncoderSampleFormat(const AVCodec* codec) {
    if (!codec->sample_fmts) return AV_SAMPLE_FMT_S16;
    for (AVSampleFormat wanted : {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT})
        for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == wanted) return wanted;
    return codec->sample_fmts[0];
}

// The muxers of the MP4 family (MP4, M4A, MOV, 3GP), which can put the index
// in front of the media.
bool IsMovFamily(const char* muxer) {
    for (const char* name : {"mp4", "ipod", "mov", "3gp", "3g2", "psp"})
        if (std::strcmp(muxer, name) == 0) return true;
    return false;
}

}  // namespace

size_t Yv12PictureBytes(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const size_t cw = size_t(width + 1) / 2;
    const size_t ch = size_t(height + 1) / 2;
    return size_t(width) * size_t(height) + 2 * cw * ch;
}

PictureView Yv12Planes(const uint8_t* picture, int width, int height) {
    const size_t luma = size_t(width) * size_t(height);
    const int cw = (width + 1) / 2;
    const size_t chroma = size_t(cw) * size_t((height + 1) / 2);
    // YV12 holds V before U.
    return PictureView{{picture, picture + luma + chroma, picture + luma}, {width, cw, cw}, width, height};
}

PictureView FramePlanes(const AVFrame& frame) {
    return PictureView{{frame.data[0], frame.data[1], frame.data[2]},
                          {frame.linesize[0], frame.linesize[1], frame.linesize[2]},
                          frame.width,
                          frame.height};
}

int VideoEncoderThreads(const char* codec, int threads, int cores) {
    threads = std::max(1, threads);
    if (threads == 1 || std::strcmp(codec, "libx264") != 0) return threads;
    const int extra = threads >= cores ? std::max(threads / 2, 4) : threads / 2;
    return threads + extra;
}

namespace {

// The pixel format the writer hands `codec`: the first one it lists.
AVPixelFormat EncoderPixelFormat(const AVCodec* codec) {
    return codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
}

}  // namespace

PictureStep EncoderPictureStep(const char* codec) {
    const AVCodec* c = codec ? avcodec_find_encoder_by_name(codec) : nullptr;
    if (!c || c->type != AVMEDIA_TYPE_VIDEO) return {};
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(EncoderPixelFormat(c));
    if (!desc) return {};
    return {1 << desc->log2_chroma_w, 1 << desc->log2_chroma_h};
}

int RoundToStep(int size, int step) {
    if (step <= 1) return size;
    return std::max(step, (size + step / 2) / step * step);
}

AVRational VideoTimeBase(int frameRate) {
    switch (frameRate) {
    case 23976: return {1001, 24000};
    case 29970: return {1001, 30000};
    case 59940: return {1001, 60000};
    default: break;
    }
    if (frameRate < 1000) return {0, 1};
    AVRational tb;
    av_reduce(&tb.num, &tb.den, 1000, frameRate, INT32_MAX);
    return tb;
}

void OutputWriter::OutputContextDeleter::operator()(AVFormatContext* context) const {
    if (context->pb && !(context->oformat->flags & AVFMT_NOFILE)) avio_closep(&context->pb);
    avformat_free_context(context);
}

OutputWriter::OutputWriter() = default;

OutputWriter::~OutputWriter() { CloseOutput(); }

bool OutputWriter::Fail(std::string reason) {
    std::lock_guard lock(errorLock_);
    if (error_.empty()) error_ = std::move(reason);
    return false;
}

std::string OutputWriter::LastError() const {
    std::lock_guard lock(errorLock_);
    return error_;
}

int OutputWriter::WriteFailed(std::string reason) {
    failed_ = true;
    Fail(std::move(reason));
    return -1;
}

int OutputWriter::EncoderFailed(const AVCodecContext* codec, int error) {
    const char* kind = codec->codec_type == AVMEDIA_TYPE_VIDEO ? "video" : "audio";
    return WriteFailed(std::string(kind) + " encoder " + Quoted(codec->codec->name) +
                       " failed: " + AvError(error));
}

bool OutputWriter::OpenOutput(const OutputFile& file, const OutputSettings& settings, const StreamInfo* source) {
    CloseOutput();
    {
        std::lock_guard lock(errorLock_);
        error_.clear();
    }
    failed_ = false;
    videoFrames_ = 0;
    audioSamples_ = 0;
    muxedLength_->store(0);
    audioInput_ = 0;
    fifo_.Clear();
    if (file.path.empty()) return Fail("no output file name");
    settings_ = settings;
    path_ = file.path;
    name_ = Quoted((file.name.empty() ? file.path : file.name).c_str());
    // A name whose extension picks the container.
    const std::string formatName = !file.container.empty() ? file.container
                                   : !file.name.empty()     ? file.name
                                                            : file.path;
    source_ = source ? *source : StreamInfo{};
    sampleAspect_ = OutputSampleAspect(formatName.c_str(), settings, source_);

    // Both names are checked before anything is made, so one bad name fails
    // the open whatever the other one is.
    const AVCodec* videoCodec = nullptr;
    const AVCodec* audioCodec = nullptr;
    char videoName[sizeof settings.videoCodecName + 1] = {};
    char audioName[sizeof settings.audioCodecName + 1] = {};
    std::memcpy(videoName, settings.videoCodecName, sizeof settings.videoCodecName);
    std::memcpy(audioName, settings.audioCodecName, sizeof settings.audioCodecName);
    if (settings.videoOn && videoName[0]) {
        videoCodec = avcodec_find_encoder_by_name(videoName);
        if (!videoCodec || videoCodec->type != AVMEDIA_TYPE_VIDEO)
            return Fail("unknown video encoder " + Quoted(videoName));
    }
    if (settings.audioOn && audioName[0]) {
        audioCodec = avcodec_find_encoder_by_name(audioName);
        if (!audioCodec || audioCodec->type != AVMEDIA_TYPE_AUDIO)
            return Fail("unknown audio encoder " + Quoted(audioName));
    }
    if (!videoCodec && !audioCodec) return Fail("neither video nor audio is to be written");

    // A first pass only measures: its packets go nowhere.
    const AVOutputFormat* format = pass_ == 1 ? av_guess_format("null", nullptr, nullptr)
                                              : av_guess_format(nullptr, formatName.c_str(), nullptr);
    if (!format) return Fail("no output format for the extension of " + name_);
    AVFormatContext* raw = nullptr;
    // The MP4 family's muxer opens the file again by this name to move its
    // index; the "file:" prefix keeps that a file too.
    const std::string url = IsMovFamily(format->name) ? "file:" + path_ : path_;
    if (avformat_alloc_output_context2(&raw, format, nullptr, url.c_str()) < 0 || !raw)
        return Fail("out of memory");
    format_.reset(raw);
    // Containers that open further files of their own open local files only.
    format_->protocol_whitelist = av_strdup("file");
    if (!format_->protocol_whitelist) {
        Release();
        return Fail("out of memory");
    }

    videoPacket_.reset(av_packet_alloc());
    audioPacket_.reset(av_packet_alloc());
    if (!videoPacket_ || !audioPacket_) {
        Release();
        return Fail("out of memory");
    }
    if ((videoCodec && !OpenVideo(videoCodec)) || (audioCodec && !OpenAudio(audioCodec))) {
        Release();
        return false;
    }
    if (audioStream_ && source && source->audioLanguage[0])
        av_dict_set(&audioStream_->metadata, "language", source->audioLanguage, 0);
    if (settings.subtitleMode == SubtitleMode::Keep && !OpenSubtitles()) {
        Release();
        return false;
    }

    bool fileMade = false;
    if (!(format->flags & AVFMT_NOFILE)) {
        // The "file:" prefix keeps a name like "pipe:x.mp4" a file name.
        Dictionary options;
        options.Set("protocol_whitelist", "file");
        const std::string url = "file:" + path_;
        const int r = avio_open2(&format_->pb, url.c_str(), AVIO_FLAG_WRITE,
                                 &format_->interrupt_callback, options.slot());
        if (r < 0) {
            Release();
            return Fail("cannot open output file " + name_ + ": " + AvError(r));
        }
        fileMade = true;
    }
    // MP4, M4A, MOV and 3GP files get their index at the front, so playing
    // can start before the whole file is fetched. The muxer moves it when it
    // writes the trailer, inside the part file, before the final rename.
    Dictionary muxerOptions;
    if (IsMovFamily(format->name)) muxerOptions.Set("movflags", "+faststart");
    const int r = avformat_write_header(format_.get(), muxerOptions.slot());
    if (r < 0) {
        Release();
        if (fileMade) std::remove(path_.c_str());
        return Fail("cannot write the header of " + name_ + ": " + AvError(r));
    }
    headerWritten_ = true;
    return true;
}

bool OutputWriter::OpenVideo(const AVCodec* codec) {
    const OutputSettings& s = settings_;
    if (s.outWidth <= 0 || s.outHeight <= 0)
        return Fail("invalid picture size " + std::to_string(s.outWidth) + "x" +
                    std::to_string(s.outHeight));
    if (s.videoBitRate < 0)
        return Fail("invalid video bit rate " + std::to_string(s.videoBitRate) +
                    " bit/s in the profile: it must be 0 (the encoder's choice) or more");
    const AVRational timeBase = VideoTimeBase(s.frameRate);
    if (timeBase.num == 0)
        return Fail("invalid frame rate " + std::to_string(s.frameRate) + " (frames per 1000 s)");

    AVStream* stream = avformat_new_stream(format_.get(), nullptr);
    CodecContextPtr c(avcodec_alloc_context3(codec));
    if (!stream || !c) return Fail("cannot allocate the video stream");
    stream->id = 0;

    // The first pixel format the encoder lists is the one it gets.
    pixelFormat_ = EncoderPixelFormat(codec);
    if (pixelFormat_ != AV_PIX_FMT_YUV420P) {
        scaler_.reset(sws_getContext(s.outWidth, s.outHeight, AV_PIX_FMT_YUV420P, s.outWidth,
                                     s.outHeight, pixelFormat_, SWS_BICUBIC, nullptr, nullptr,
                                     nullptr));
        if (!scaler_) return Fail("cannot convert pictures for video encoder " + Quoted(codec->name));
    }

    const int threads = std::max(1, s.threads);
    c->thread_count = VideoEncoderThreads(codec->name, threads, UsableCores());
    if (codec->id == AV_CODEC_ID_MJPEG) c->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    c->bit_rate = s.videoBitRate;
    if (s.rateMode == RateMode::ConstantQuality && !SetConstantQuality(c.get())) return false;
    if (pass_ != 0 && !SetPass(c.get())) return false;
    // FFmpeg's own encoders let one pass stray 4 Mbit from the average, a
    // fifth of a short clip; half a second's worth keeps files near their size.
    if (s.videoBitRate > 0 && UsesOwnRateControl(codec->name)) c->bit_rate_tolerance = s.videoBitRate / 2;
    c->width = s.outWidth;
    c->height = s.outHeight;
    c->time_base = timeBase;
    c->framerate = av_inv_q(timeBase);
    const EncoderChoice& choice = EncoderChoiceFor(codec->name, s.purpose);
    c->gop_size = GroupLength(choice, s.frameRate);
    c->max_b_frames = choice.bFrames;
    c->pix_fmt = pixelFormat_;
    c->sample_aspect_ratio = sampleAspect_;
    // The source's colour tags go on, with the matrix the converter made
    // (OutputColour). RGB pictures get none; full-range ones say so.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(pixelFormat_);
    if (desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB)) {
        const PictureColour colour = OutputColour(source_, s.outHeight);
        c->color_primaries = colour.primaries;
        c->color_trc = colour.transfer;
        c->colorspace = colour.matrix;
        c->color_range = pixelFormat_ == AV_PIX_FMT_YUVJ420P || pixelFormat_ == AV_PIX_FMT_YUVJ422P ||
                                 pixelFormat_ == AV_PIX_FMT_YUVJ444P
                             ? AVCOL_RANGE_JPEG
                             : colour.range;
    }
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (!choice.preset.empty()) av_opt_set(c->priv_data, "preset", std::string(choice.preset).c_str(), 0);
    // The table's own options for the encoder, "key=value:key=value".
    for (std::string_view rest = choice.options; !rest.empty();) {
        const std::string_view item = rest.substr(0, rest.find(':'));
        rest.remove_prefix(std::min(rest.size(), item.size() + 1));
        const size_t eq = item.find('=');
        if (eq != item.npos)
            av_opt_set(c->priv_data, std::string(item.substr(0, eq)).c_str(), std::string(item.substr(eq + 1)).c_str(), 0);
    }
    // A disc player's rate and buffer (a Video CD's rate is fixed).
    if (const DiscLimits* disc = s.purpose == EncoderPurpose::Device ? DiscLimitsFor(codec->name, s.outWidth, s.outHeight) : nullptr) {
        if (disc->constantRate) c->bit_rate = c->rc_min_rate = disc->maxBitRate;
        c->bit_rate = std::min(c->bit_rate, disc->maxBitRate);
        c->rc_max_rate = disc->maxBitRate;
        c->rc_buffer_size = disc->bufferBits;
    }
    if (std::strcmp(codec->name, "libx264") == 0) {
        const std::string profile(choice.h264Profile.empty() ? DeviceH264Profile(s.outWidth, s.outHeight)
                                                             : choice.h264Profile);
        av_opt_set(c->priv_data, "profile", profile.c_str(), 0);
        // The lowest level that holds the pictures and the rate; a device's
        // stream also keeps within the level's rate and buffer.
        const H264Level& level = H264LevelFor(profile, s.outWidth, s.outHeight, s.frameRate / 1000.0, s.videoBitRate);
        c->level = level.idc;
        if (s.purpose == EncoderPurpose::Device) {
            const double factor = H264RateFactor(profile);
            c->rc_max_rate = int64_t(level.maxKbps * 1000.0 * factor);
            c->rc_buffer_size = int(level.maxCpbKbits * 1000.0 * factor);
        }
    }
    // Newer encoders: fast enough for a desktop, and quiet unless the
    // libraries' messages are asked for.
    if (std::strcmp(codec->name, "libx265") == 0) {
        // thread_count sets x265's frame threads; its worker pool is sized apart.
        std::string params = "pools=" + std::to_string(threads) + ":bframes=" + std::to_string(choice.bFrames) +
                             ":keyint=" + std::to_string(c->gop_size);
        if (pass_ != 0) params += ":pass=" + std::to_string(pass_) + ":stats=" + passLog_;
        if (av_log_get_level() < AV_LOG_INFO) params += ":log-level=error";
        av_opt_set(c->priv_data, "x265-params", params.c_str(), 0);
    } else if (std::strcmp(codec->name, "libvpx-vp9") == 0) {
        // As many tile columns (a power of two) as 256-pixel columns fit.
        int tiles = 0;
        while (tiles < 6 && (256 << (tiles + 1)) <= s.outWidth) ++tiles;
        av_opt_set_int(c->priv_data, "tile-columns", tiles, 0);
    }

    int r = avcodec_open2(c.get(), codec, nullptr);
    // The statistics are read while opening; the text stays the writer's.
    c->stats_in = nullptr;
    if (const PictureStep step = EncoderPictureStep(codec->name);
        r < 0 && (s.outWidth % step.width != 0 || s.outHeight % step.height != 0))
        return Fail("video encoder " + Quoted(codec->name) + " does not take " + std::to_string(s.outWidth) + "x" +
                    std::to_string(s.outHeight) + " pictures: their width must be a multiple of " +
                    std::to_string(step.width) + " and their height of " + std::to_string(step.height));
    if (r < 0) return Fail("cannot open video encoder " + Quoted(codec->name) + ": " + AvError(r));
    r = avcodec_parameters_from_context(stream->codecpar, c.get());
    if (r < 0) return Fail("cannot set up the video stream: " + AvError(r));
    // Players of MPEG-4 part 2 in AVI look for this tag.
    if (codec->id == AV_CODEC_ID_MPEG4 && std::strcmp(format_->oformat->name, "avi") == 0)
        stream->codecpar->codec_tag = MKTAG('X', 'V', 'I', 'D');
    // Apple's players take HEVC in MP4 and MOV only under this tag.
    if (codec->id == AV_CODEC_ID_HEVC && (std::strcmp(format_->oformat->name, "mp4") == 0 || std::strcmp(format_->oformat->name, "mov") == 0))
        stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    stream->time_base = c->time_base;
    stream->avg_frame_rate = c->framerate;
    stream->sample_aspect_ratio = c->sample_aspect_ratio;

    videoStream_ = stream;
    video_ = std::move(c);
    // One frame now, so the first picture does not wait for an allocation.
    if (!WritableFrame(videoPool_, true)) return Fail("out of memory");
    return true;
}

bool OutputWriter::SetConstantQuality(AVCodecContext* c) {
    const char* name = c->codec->name;
    const QualityScale* scale = QualityScaleFor(name);
    if (!scale)
        return Fail("video encoder " + Quoted(name) + " has no constant-quality mode: choose an average bit rate");
    const int q = settings_.quality;
    if (q < scale->lowest || q > scale->highest)
        return Fail("quality " + std::to_string(q) + " is outside the scale of video encoder " + Quoted(name) + " (" +
                    std::to_string(scale->lowest) + " best to " + std::to_string(scale->highest) + " smallest)");
    // No bit rate: VP9 and AV1 then hold the quality without a cap.
    c->bit_rate = 0;
    if (scale->kind == QualityScale::Quantiser) {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * q;
    } else if (av_opt_set_int(c->priv_data, "crf", q, 0) < 0) {
        return Fail("video encoder " + Quoted(name) + " does not take a quality");
    }
    return true;
}

bool OutputWriter::SetPass(AVCodecContext* c) {
    const char* name = c->codec->name;
    if (!TwoPassEncoder(name)) return Fail("video encoder " + Quoted(name) + " cannot make two passes");
    if (passLog_.empty()) return Fail("no file for the first pass's statistics");
    if (settings_.rateMode == RateMode::ConstantQuality)
        return Fail("two passes need an average bit rate, not a constant quality");
    c->flags |= pass_ == 1 ? AV_CODEC_FLAG_PASS1 : AV_CODEC_FLAG_PASS2;
    // x264 and x265 keep their statistics in files of their own (x265's
    // through its parameters); the others hand them over as text.
    if (std::strcmp(name, "libx264") == 0) return av_opt_set(c->priv_data, "stats", passLog_.c_str(), 0) >= 0 ||
                                                   Fail("video encoder 'libx264' does not take a statistics file");
    if (std::strcmp(name, "libx265") == 0 || pass_ == 1) return true;
    passStats_.clear();
    if (FILE* f = std::fopen(passLog_.c_str(), "rb")) {
        char block[65536];
        for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) passStats_.append(block, n);
        std::fclose(f);
    }
    if (passStats_.empty()) return Fail("the first pass left no statistics in " + Quoted(passLog_.c_str()));
    c->stats_in = passStats_.data();
    return true;
}

// A first pass's statistics as the encoder hands them out, kept for the
// file written at close.
void OutputWriter::KeepPassStats() {
    if (pass_ != 1 || !video_ || !video_->stats_out || !video_->stats_out[0]) return;
    passStats_ += video_->stats_out;
    video_->stats_out[0] = '\0';
}

bool OutputWriter::OpenAudio(const AVCodec* codec) {
    const OutputSettings& s = settings_;
    if (s.sampleRate <= 0) return Fail("invalid sample rate " + std::to_string(s.sampleRate));
    if (s.channels <= 0 || s.channels > 64)
        return Fail("invalid channel count " + std::to_string(s.channels));
    if (s.audioBitRate < 0)
        return Fail("invalid audio bit rate " + std::to_string(s.audioBitRate) +
                    " bit/s in the profile: it must be 0 (the encoder's choice) or more");

    AVStream* stream = avformat_new_stream(format_.get(), nullptr);
    CodecContextPtr c(avcodec_alloc_context3(codec));
    if (!stream || !c) return Fail("cannot allocate the audio stream");
    stream->id = 1;

    c->sample_fmt = EncoderSampleFormat(codec);
    c->bit_rate = s.audioBitRate;
    c->sample_rate = s.sampleRate;
    ChooseLayout(codec, s.channels, &c->ch_layout);
    c->time_base = {1, s.sampleRate};
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    int r = avcodec_open2(c.get(), codec, nullptr);
    if (r < 0) return Fail("cannot open audio encoder " + Quoted(codec->name) + ": " + AvError(r));
    r = avcodec_parameters_from_context(stream->codecpar, c.get());
    if (r < 0) return Fail("cannot set up the audio stream: " + AvError(r));
    stream->time_base = c->time_base;

    variableFrames_ = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || c->frame_size <= 1;
    shortLastFrame_ = variableFrames_ || (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
    frameSamples_ = variableFrames_ ? kVariableChunkSamples : c->frame_size;
    const AVSampleFormat input = s.floatSamples ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
    sampleBytes_ = size_t(s.channels) * size_t(av_get_bytes_per_sample(input));
    const size_t frameBytes = size_t(frameSamples_) * sampleBytes_;
    if (frameBytes > SampleFifo::kCapacity)
        return Fail("audio encoder " + Quoted(codec->name) + " wants frames of " +
                    std::to_string(frameSamples_) + " samples, more than the sample ring holds");

    if (c->sample_fmt != input) {
        SwrContext* swr = nullptr;
        r = swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &c->ch_layout,
                                input, c->sample_rate, 0, nullptr);
        resampler_.reset(swr);
        if (r < 0 || (r = swr_init(swr)) < 0)
            return Fail("cannot convert samples for audio encoder " + Quoted(codec->name) + ": " +
                        AvError(r));
        sampleBuffer_.reset(new uint8_t[frameBytes]);
    }

    // The encoder stamps its packets from -initial_padding, so the priming
    // falls before time 0; MP4 hides it with an edit list and Matroska
    // shifts every stream by it. Matroska also writes Opus's priming as its
    // codec delay, which a player subtracts from the block times once more:
    // those packets are stamped from 0.
    const std::string container = format_->oformat->name;
    audioShift_ = (container == "matroska" || container == "webm") && codec->id == AV_CODEC_ID_OPUS
                      ? c->initial_padding
                      : 0;

    audioStream_ = stream;
    audio_ = std::move(c);
    if (!WritableFrame(audioPool_, false)) return Fail("out of memory");
    return true;
}

bool OutputWriter::OpenSubtitles() {
    const std::string container = format_->oformat->name;
    const bool matroska = container == "matroska";
    const bool mov = container == "mp4" || container == "mov" || container == "3gp" || container == "ipod";
    if (!matroska && !mov) return true;
    for (size_t i = 0; i < subtitleTracks_.size(); ++i) {
        const SubtitleTrackInfo& track = subtitleTracks_[i];
        if (!track.text) {
            if (!OpenPictureSubtitles(int(i), track)) return false;
            continue;
        }
        const AVCodecID id = mov ? AV_CODEC_ID_MOV_TEXT : track.ass ? AV_CODEC_ID_ASS : AV_CODEC_ID_SUBRIP;
        const AVCodec* codec = avcodec_find_encoder(id);
        if (!codec) return Fail(std::string("no subtitle encoder for ") + avcodec_get_name(id));
        AVStream* stream = avformat_new_stream(format_.get(), nullptr);
        CodecContextPtr c(avcodec_alloc_context3(codec));
        if (!stream || !c) return Fail("cannot allocate a subtitle stream");
        c->time_base = {1, 1000};
        if (!track.header.empty()) {
            c->subtitle_header = static_cast<uint8_t*>(av_mallocz(track.header.size() + 1));
            if (!c->subtitle_header) return Fail("out of memory");
            std::memcpy(c->subtitle_header, track.header.data(), track.header.size());
            c->subtitle_header_size = int(track.header.size());
        }
        int r = avcodec_open2(c.get(), codec, nullptr);
        if (r < 0) return Fail(std::string("cannot open subtitle encoder ") + Quoted(codec->name) + ": " + AvError(r));
        r = avcodec_parameters_from_context(stream->codecpar, c.get());
        if (r < 0) return Fail("cannot set up a subtitle stream: " + AvError(r));
        stream->time_base = c->time_base;
        if (!track.language.empty()) av_dict_set(&stream->metadata, "language", track.language.c_str(), 0);
        if (!track.title.empty()) av_dict_set(&stream->metadata, "title", track.title.c_str(), 0);
        subtitleOut_.push_back(SubtitleOut{int(i), stream, std::move(c)});
    }
    return true;
}

bool OutputWriter::OpenPictureSubtitles(int track, const SubtitleTrackInfo& info) {
    const AVCodecID id = AVCodecID(info.codecId);
    // A track the container cannot carry was refused before the open.
    if (id == AV_CODEC_ID_NONE || avformat_query_codec(format_->oformat, id, FF_COMPLIANCE_NORMAL) != 1) return true;
    AVStream* stream = avformat_new_stream(format_.get(), nullptr);
    if (!stream) return Fail("cannot allocate a subtitle stream");
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_SUBTITLE;
    par->codec_id = id;
    par->width = info.width;
    par->height = info.height;
    if (!info.extradata.empty()) {
        par->extradata = static_cast<uint8_t*>(av_mallocz(info.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata) return Fail("out of memory");
        std::memcpy(par->extradata, info.extradata.data(), info.extradata.size());
        par->extradata_size = int(info.extradata.size());
    }
    stream->time_base = {1, 1000};
    if (!info.language.empty()) av_dict_set(&stream->metadata, "language", info.language.c_str(), 0);
    if (!info.title.empty()) av_dict_set(&stream->metadata, "title", info.title.c_str(), 0);
    subtitleOut_.push_back(SubtitleOut{track, stream, nullptr, 0, info.codecId});
    return true;
}

void OutputWriter::QueueSubtitlePacket(int track, int codec, const AVPacket& packet, double start, double end) {
    QueuedSubtitle q;
    q.track = track;
    q.codec = codec;
    q.start = start;
    q.end = end;
    q.packet.reset(av_packet_clone(&packet));
    if (!q.packet) return;
    std::lock_guard lock(subtitleLock_);
    pending_.push_back(std::move(q));
}

void OutputWriter::QueueSubtitle(int track, const AVSubtitle& event, double start, double end) {
    QueuedSubtitle q;
    q.track = track;
    q.start = start;
    q.end = end;
    for (unsigned i = 0; i < event.num_rects; ++i)
        if (event.rects[i]->type == SUBTITLE_ASS && event.rects[i]->ass) q.lines.emplace_back(event.rects[i]->ass);
    if (q.lines.empty()) return;
    std::lock_guard lock(subtitleLock_);
    pending_.push_back(std::move(q));
}

int OutputWriter::WriteSubtitlesUpTo(double time) {
    if (subtitleOut_.empty()) return 0;
    std::vector<QueuedSubtitle> due;
    {
        std::lock_guard lock(subtitleLock_);
        auto first = std::stable_partition(pending_.begin(), pending_.end(),
                                           [time](const QueuedSubtitle& q) { return q.start <= time; });
        due.assign(std::make_move_iterator(pending_.begin()), std::make_move_iterator(first));
        pending_.erase(pending_.begin(), first);
    }
    if (due.empty()) return 0;  // the common case, once per picture
    std::stable_sort(due.begin(), due.end(),
                     [](const QueuedSubtitle& a, const QueuedSubtitle& b) { return a.start < b.start; });
    std::vector<uint8_t> buffer(64 * 1024);
    for (const QueuedSubtitle& q : due) {
        const auto out = std::find_if(subtitleOut_.begin(), subtitleOut_.end(),
                                      [&](const SubtitleOut& o) { return o.track == q.track; });
        if (out == subtitleOut_.end()) continue;
        // Each stream's times only go forward.
        const int64_t startMs = std::max<int64_t>(out->lastMs, std::llround(std::max(0.0, q.start) * 1000));
        const int64_t endMs = std::max<int64_t>(startMs + 1, std::llround(q.end * 1000));
        // Stamps a packet at the event's time (ms) and hands it to the muxer;
        // a packet the muxer did not take is left empty.
        auto mux = [&](AVPacket* packet, int64_t duration) {
            packet->pts = packet->dts = startMs;
            packet->duration = duration;
            av_packet_rescale_ts(packet, AVRational{1, 1000}, out->stream->time_base);
            packet->stream_index = out->stream->index;
            out->lastMs = startMs;
            int r;
            {
                std::lock_guard lock(muxLock_);
                r = av_interleaved_write_frame(format_.get(), packet);
            }
            if (r < 0) av_packet_unref(packet);
            return r < 0 ? WriteFailed("cannot write to " + name_ + ": " + AvError(r)) : 0;
        };
        if (q.packet) {
            // A copied packet goes only into a stream of its own codec (a
            // merge's later file may hold another).
            if (out->codec || out->copiedCodec != q.codec) continue;
            q.packet->pos = -1;
            if (const int r = mux(q.packet.get(), q.end > q.start ? endMs - startMs : 0); r < 0) return r;
            continue;
        }
        if (!out->codec) continue;
        std::vector<AVSubtitleRect> rects(q.lines.size());
        std::vector<AVSubtitleRect*> rectPointers;
        for (size_t i = 0; i < q.lines.size(); ++i) {
            rects[i].type = SUBTITLE_ASS;
            rects[i].ass = const_cast<char*>(q.lines[i].c_str());
            rectPointers.push_back(&rects[i]);
        }
        AVSubtitle sub{};
        sub.format = 1;
        sub.pts = av_rescale_q(startMs, AVRational{1, 1000}, AV_TIME_BASE_Q);
        sub.end_display_time = uint32_t(endMs - startMs);
        sub.num_rects = unsigned(rectPointers.size());
        sub.rects = rectPointers.data();
        const int size = avcodec_encode_subtitle(out->codec.get(), buffer.data(), int(buffer.size()), &sub);
        if (size <= 0) continue;  // an event the encoder cannot write is left out
        PacketPtr holder(av_packet_alloc());
        AVPacket* packet = holder.get();
        if (!packet || av_new_packet(packet, size) < 0) return WriteFailed("out of memory");
        std::memcpy(packet->data, buffer.data(), size_t(size));
        if (const int r = mux(packet, endMs - startMs); r < 0) return r;
    }
    return 0;
}

AVFrame* OutputWriter::WritableFrame(std::vector<FramePtr>& pool, bool video) {
    for (FramePtr& f : pool)
        if (av_frame_is_writable(f.get())) return f.get();
    // Every frame is still referenced by the encoder: make one more.
    FramePtr f(av_frame_alloc());
    if (!f) return nullptr;
    if (video) {
        f->format = pixelFormat_;
        f->width = settings_.outWidth;
        f->height = settings_.outHeight;
    } else {
        f->format = audio_->sample_fmt;
        f->nb_samples = frameSamples_;
        f->sample_rate = audio_->sample_rate;
        if (av_channel_layout_copy(&f->ch_layout, &audio_->ch_layout) < 0) return nullptr;
    }
    if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
    pool.push_back(std::move(f));
    return pool.back().get();
}

int OutputWriter::WriteVideoFrame(const uint8_t* picture) {
    if (!video_ || !picture || failed_) return -1;
    return EncodePicture(Yv12Planes(picture, settings_.outWidth, settings_.outHeight), nullptr);
}

int OutputWriter::WriteVideoFrame(const AVFrame* picture) {
    if (!video_ || !picture || failed_) return -1;
    if (picture->format != AV_PIX_FMT_YUV420P || picture->width != settings_.outWidth ||
        picture->height != settings_.outHeight)
        return WriteFailed("a picture does not have the output's size and format");
    return EncodePicture(FramePlanes(*picture), picture);
}

AVFrame* OutputWriter::SharedFrame(const AVFrame& picture) {
    if (scaler_ || !picture.buf[0] || picture.extended_buf) return nullptr;
    for (int i = 0; i < 3; ++i)
        if (picture.linesize[i] <= 0) return nullptr;
    if (!shared_) shared_.reset(av_frame_alloc());
    AVFrame* frame = shared_.get();
    if (!frame) return nullptr;
    // Only the buffers and their layout: what else the picture carries
    // (frame type, side data, colour tags) must not steer the encoder.
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        if (picture.buf[i] && !(frame->buf[i] = av_buffer_ref(picture.buf[i]))) {
            UnrefFrame(frame);
            return nullptr;
        }
        frame->data[i] = picture.data[i];
        frame->linesize[i] = picture.linesize[i];
    }
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = settings_.outWidth;
    frame->height = settings_.outHeight;
    return frame;
}

int OutputWriter::EncodePicture(const PictureView& yuv, const AVFrame* owner) {
    if (previewHook_) previewHook_(yuv);

    // A reference-counted picture goes to the encoder by reference; anything
    // else is copied (or converted) into a frame of the writer's own.
    AVFrame* frame = owner ? SharedFrame(*owner) : nullptr;
    if (!frame) {
        frame = WritableFrame(videoPool_, true);
        if (!frame) return WriteFailed("out of memory");
        const uint8_t* planes[4] = {yuv.planes[0], yuv.planes[1], yuv.planes[2], nullptr};
        const int strides[4] = {yuv.strides[0], yuv.strides[1], yuv.strides[2], 0};
        const int w = settings_.outWidth;
        const int h = settings_.outHeight;
        if (scaler_) {
            if (sws_scale(scaler_.get(), planes, strides, 0, h, frame->data, frame->linesize) <= 0)
                return WriteFailed("cannot convert a picture for the video encoder");
        } else {
            av_image_copy(frame->data, frame->linesize, planes, strides, AV_PIX_FMT_YUV420P, w, h);
        }
    }
    frame->pts = videoFrames_;
    // A fixed quantiser is asked for with every picture.
    if (video_->flags & AV_CODEC_FLAG_QSCALE) frame->quality = video_->global_quality;
    const int r = Encode(video_.get(), videoStream_, frame);
    if (frame == shared_.get()) UnrefFrame(frame);
    if (r < 0 || WriteSubtitlesUpTo(VideoClockSeconds()) < 0) return -1;
    return 0;
}

int OutputWriter::WriteAudioBlock(const uint8_t* data, size_t bytes) {
    if (!audio_ || failed_) return -1;
    if (!data) return bytes == 0 ? 0 : -1;
    while (bytes > 0) {
        const size_t taken = fifo_.Write(data, bytes);
        data += taken;
        bytes -= taken;
        if (EncodeQueuedAudio(false) < 0) return -1;
    }
    if (!video_ && WriteSubtitlesUpTo(double(audioSamples_) / audio_->sample_rate) < 0) return -1;
    return 0;
}

// Encodes every whole frame in the ring (everything, for encoders without a
// fixed frame size); with `last`, also the rest.
int OutputWriter::EncodeQueuedAudio(bool last) {
    if (variableFrames_) {
        while (fifo_.fill() >= sampleBytes_) {
            const int n = int(std::min(fifo_.fill() / sampleBytes_, size_t(frameSamples_)));
            if (EncodeAudioChunk(n, n) < 0) return -1;
        }
    } else {
        while (fifo_.fill() >= size_t(frameSamples_) * sampleBytes_)
            if (EncodeAudioChunk(frameSamples_, frameSamples_) < 0) return -1;
        if (last && fifo_.fill() >= sampleBytes_) {
            const int n = int(fifo_.fill() / sampleBytes_);
            if (EncodeAudioChunk(n, shortLastFrame_ ? n : frameSamples_) < 0) return -1;
        }
    }
    if (!last) return 0;
    fifo_.Clear();  // at most part of one sample is left
    // An encoder that cannot be drained but lags its input (its priming
    // samples) gets silence until the last real sample is out.
    if (!(audio_->codec->capabilities & AV_CODEC_CAP_DELAY))
        while (audioSamples_ < audioInput_ + audio_->initial_padding)
            if (EncodeAudioChunk(0, frameSamples_) < 0) return -1;
    return 0;
}

// Takes `samples` samples from the ring, pads them with silence to `padTo`
// and encodes them as one frame.
int OutputWriter::EncodeAudioChunk(int samples, int padTo) {
    AVFrame* frame = WritableFrame(audioPool_, false);
    if (!frame) return WriteFailed("out of memory");
    const size_t have = size_t(samples) * sampleBytes_;
    const size_t want = size_t(padTo) * sampleBytes_;
    uint8_t* taken = resampler_ ? sampleBuffer_.get() : frame->data[0];
    fifo_.Read(taken, have);
    std::memset(taken + have, 0, want - have);
    if (resampler_) {
        const uint8_t* in[1] = {taken};
        const int r = swr_convert(resampler_.get(), frame->extended_data, padTo, in, padTo);
        if (r != padTo)
            return WriteFailed("cannot convert samples: " +
                               (r < 0 ? AvError(r) : std::string("short output")));
    }
    frame->nb_samples = padTo;
    frame->pts = audioSamples_;
    audioInput_ += samples;
    if (Encode(audio_.get(), audioStream_, frame) < 0) return -1;
    return 0;
}

// Sends `frame` (null: end of stream) and writes every packet that comes
// out. Counts accepted video frames and audio samples.
int OutputWriter::Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    int r = avcodec_send_frame(codec, frame);
    if (r == AVERROR(EAGAIN)) {
        // Not expected, as every send is followed by a full receive; make room.
        if (ReceivePackets(codec, stream) < 0) return -1;
        r = avcodec_send_frame(codec, frame);
    }
    if (r < 0 && !(frame == nullptr && r == AVERROR_EOF)) return EncoderFailed(codec, r);
    if (frame) {
        if (codec == video_.get())
            ++videoFrames_;
        else
            audioSamples_ += frame->nb_samples;
    }
    return ReceivePackets(codec, stream);
}

int OutputWriter::ReceivePackets(AVCodecContext* codec, AVStream* stream) {
    AVPacket* packet = codec == video_.get() ? videoPacket_.get() : audioPacket_.get();
    for (;;) {
        int r = avcodec_receive_packet(codec, packet);
        if (codec == video_.get()) KeepPassStats();
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
        if (r < 0) return EncoderFailed(codec, r);
        // Every video frame lasts one tick of the codec time base.
        if (codec == video_.get() && packet->duration == 0) packet->duration = 1;
        if (codec == (video_ ? video_.get() : audio_.get()) && packet->pts != AV_NOPTS_VALUE) {
            const int64_t end = av_rescale_q(packet->pts + packet->duration, codec->time_base,
                                             AVRational{1, int(kUnitsPerSecond)});
            if (end > muxedLength_->load()) muxedLength_->store(end);
        }
        if (codec == audio_.get() && audioShift_ != 0) {
            if (packet->pts != AV_NOPTS_VALUE) packet->pts += audioShift_;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts += audioShift_;
        }
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        {
            std::lock_guard lock(muxLock_);
            r = av_interleaved_write_frame(format_.get(), packet);
        }
        if (r < 0) {
            av_packet_unref(packet);
            return WriteFailed("cannot write to " + name_ + ": " + AvError(r));
        }
    }
}

int64_t OutputWriter::VideoClock() const {
    if (!video_) return 0;
    const AVRational tb = video_->time_base;
    return av_rescale_q(videoFrames_, tb, AVRational{1, int(kUnitsPerSecond)});
}

double OutputWriter::VideoClockSeconds() const {
    if (!video_) return 0.0;
    return double(videoFrames_) * av_q2d(video_->time_base);
}

bool OutputWriter::CloseOutput() {
    if (!format_) return true;
    bool ok = !failed_;
    if (headerWritten_ && !failed_) {
        // Events past the end of the pictures and sound (read ahead of a
        // stop) are left out.
        double end = VideoClockSeconds();
        if (audio_) end = std::max(end, double(audioSamples_ + fifo_.fill() / std::max<size_t>(sampleBytes_, 1)) / audio_->sample_rate);
        if (WriteSubtitlesUpTo(end) < 0) ok = false;
        if (audio_ && (EncodeQueuedAudio(true) < 0 || Encode(audio_.get(), audioStream_, nullptr) < 0))
            ok = false;
        if (video_ && Encode(video_.get(), videoStream_, nullptr) < 0) ok = false;
    }
    if (headerWritten_) {
        const int r = av_write_trailer(format_.get());
        if (r < 0) ok = Fail("cannot write the trailer of " + name_ + ": " + AvError(r));
    }
    if (pass_ == 1 && ok && !passStats_.empty()) {
        FILE* f = std::fopen(passLog_.c_str(), "wb");
        bool written = f && std::fwrite(passStats_.data(), 1, passStats_.size(), f) == passStats_.size();
        if (f) written = std::fclose(f) == 0 && written;
        if (!written) ok = Fail("cannot write the first pass's statistics to " + Quoted(passLog_.c_str()));
    }
    if (format_->pb && !(format_->oformat->flags & AVFMT_NOFILE)) {
        const int r = avio_closep(&format_->pb);
        if (r < 0) ok = Fail("cannot close " + name_ + ": " + AvError(r));
    }
    Release();
    return ok;
}

void OutputWriter::Release() {
    videoPool_.clear();
    shared_.reset();
    audioPool_.clear();
    videoPacket_.reset();
    audioPacket_.reset();
    scaler_.reset();
    resampler_.reset();
    sampleBuffer_.reset();
    video_.reset();
    audio_.reset();
    videoStream_ = nullptr;
    audioStream_ = nullptr;
    subtitleOut_.clear();
    {
        std::lock_guard lock(subtitleLock_);
        pending_.clear();
    }
    format_.reset();
    headerWritten_ = false;
    pixelFormat_ = AV_PIX_FMT_NONE;
    frameSamples_ = 0;
    variableFrames_ = false;
    shortLastFrame_ = false;
    sampleBytes_ = 0;
    audioShift_ = 0;
    passStats_.clear();
    passStats_.shrink_to_fit();
    fifo_.Clear();
}

}  // namespace reel
