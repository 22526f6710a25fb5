/*
 * Builds Matroska test files holding a four-second coloured picture and a tone, plus one DVD
 * bitmap subtitle event, and keeps each under the fixture folder for reuse. MakeFixture first gets
 * the base clip through Fixture. AddDvdSubtitles then remuxes it with a new subtitle stream, whose
 * single packet EncodeBox draws and encodes before any input packet is copied. Each result is
 * written under a name carrying the process id and renamed into place only when complete. The jump
 * variant also moves later packets forward in time.
 */
#include "tests/cli/PictureSubtitleFixture.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace reel::test {

namespace {

// One DVD subtitle event: a white box with a black edge, `box` on a 320x240
// canvas, shown from `start` for `length` seconds.
bool EncodeBox(AVCodecContext* encoder, const SubtitleBox& box, double start, double length, AVPacket* packet) {
    // Zero-initialised so avsubtitle_free can release whatever was allocated when a later step
    // fails.
    AVSubtitle sub{};
    sub.format = 0;
    sub.start_display_time = 0;
    // Display times are in milliseconds relative to pts: shown at once and kept for length*1000
    // ms.
    sub.end_display_time = uint32_t(length * 1000);
    // pts is in AV_TIME_BASE units, so a start of 1.5 gives 1500000.
    sub.pts = int64_t(start * AV_TIME_BASE);
    sub.num_rects = 1;
    sub.rects = static_cast<AVSubtitleRect**>(av_mallocz(sizeof(AVSubtitleRect*)));
    AVSubtitleRect* r = sub.rects ? static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect))) : nullptr;
    if (!r) {
        avsubtitle_free(&sub);
        return false;
    }
    sub.rects[0] = r;
    r->type = SUBTITLE_BITMAP;
    r->x = box.x;
    r->y = box.y;
    r->w = box.w;
    r->h = box.h;
    r->nb_colors = 4;
    // Rows are packed with no padding, one palette index per byte.
    r->linesize[0] = box.w;
    r->data[0] = static_cast<uint8_t*>(av_malloc(size_t(box.w * box.h)));
    r->data[1] = static_cast<uint8_t*>(av_mallocz(AVPALETTE_SIZE));
    if (!r->data[0] || !r->data[1]) {
        avsubtitle_free(&sub);
        return false;
    }
    const uint32_t palette[4] = {0x00000000, 0xffffffff, 0xff000000, 0xff808080};
    std::memcpy(r->data[1], palette, sizeof palette);
    // Pixels within two of any edge take palette index 2 and the rest index 1, so a box 4 pixels
    // wide is all edge.
    for (int y = 0; y < box.h; ++y)
        for (int x = 0; x < box.w; ++x)
            r->data[0][y * box.w + x] = (x < 2 || y < 2 || x >= box.w - 2 || y >= box.h - 2) ? 2 : 1;
    std::vector<uint8_t> buffer(1 << 20);
    const int size = avcodec_encode_subtitle(encoder, buffer.data(), int(buffer.size()), &sub);
    avsubtitle_free(&sub);
    if (size <= 0 || av_new_packet(packet, size) < 0) return false;
    std::memcpy(packet->data, buffer.data(), size_t(size));
    // Packet times are in milliseconds, matching the {1, 1000} time base given to the encoder and
    // the subtitle stream.
    packet->pts = packet->dts = int64_t(start * 1000);
    packet->duration = int64_t(length * 1000);
    return true;
}

// Copies `base` into `out` (Matroska) and adds a DVD subtitle track tagged
// "eng" holding one box event from `start` for `length` seconds. With a
// `jump`, packets from kJumpAt on are moved kJumpBy seconds ahead.
bool AddDvdSubtitles(const std::string& base, const std::string& out, double start, double length, bool jump) {
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, base.c_str(), nullptr, nullptr) < 0) return false;
    AVFormatContext* mux = nullptr;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE);
    AVCodecContext* encoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    bool ok = false;
    // Every exit runs through done, which frees whatever was made and returns ok. ok is false
    // unless the trailer was written.
    auto done = [&] {
        if (mux) {
            if (mux->pb) avio_closep(&mux->pb);
            avformat_free_context(mux);
        }
        avcodec_free_context(&encoder);
        av_packet_free(&packet);
        avformat_close_input(&in);
        return ok;
    };
    if (!encoder || !packet || avformat_find_stream_info(in, nullptr) < 0 ||
        avformat_alloc_output_context2(&mux, nullptr, "matroska", out.c_str()) < 0)
        return done();
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        AVStream* s = avformat_new_stream(mux, nullptr);
        if (!s || avcodec_parameters_copy(s->codecpar, in->streams[i]->codecpar) < 0) return done();
        // Clears the source container's codec tag so the Matroska muxer picks its own.
        s->codecpar->codec_tag = 0;
        s->time_base = in->streams[i]->time_base;
    }
    encoder->width = kPictureSubtitleCanvasWidth;
    encoder->height = kPictureSubtitleCanvasHeight;
    encoder->time_base = {1, 1000};
    if (avcodec_open2(encoder, codec, nullptr) < 0) return done();
    // Created after all the input streams, so input stream i keeps index i in the output and the
    // subtitle stream comes last.
    AVStream* subs = avformat_new_stream(mux, nullptr);
    if (!subs || avcodec_parameters_from_context(subs->codecpar, encoder) < 0) return done();
    subs->time_base = {1, 1000};
    av_dict_set(&subs->metadata, "language", "eng", 0);
    if (avio_open(&mux->pb, out.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(mux, nullptr) < 0)
        return done();
    // The subtitle packet goes to the interleaving writer before any input packet.
    if (!EncodeBox(encoder, kPictureSubtitleBox, start, length, packet)) return done();
    packet->stream_index = subs->index;
    if (av_interleaved_write_frame(mux, packet) < 0) return done();
    while (av_read_frame(in, packet) >= 0) {
        const unsigned index = unsigned(packet->stream_index);
        const AVRational tb = in->streams[index]->time_base;
        // Only packets with a decode time move. The 1 ms slack takes in a packet whose time lands
        // just below kJumpAt.
        if (jump && packet->dts != AV_NOPTS_VALUE && packet->dts * av_q2d(tb) >= kJumpAt - 1e-3) {
            // Converts kJumpBy seconds to milliseconds, then to the stream's own time base. pts
            // moves by the same amount, so pts and dts keep their spacing.
            const int64_t by = av_rescale_q(int64_t(kJumpBy * 1000), {1, 1000}, tb);
            packet->dts += by;
            if (packet->pts != AV_NOPTS_VALUE) packet->pts += by;
        }
        // Converts from the input stream's time base to the output stream's, which writing the
        // header may have changed.
        av_packet_rescale_ts(packet, tb, mux->streams[index]->time_base);
        if (av_interleaved_write_frame(mux, packet) < 0) return done();
    }
    ok = av_write_trailer(mux) >= 0;
    return done();
}

}  // namespace

namespace {

std::string MakeFixture(const std::string& name, double start, double length, bool jump) {
    const std::string made = FixtureDir() + "/" + name;
    // An existing file is taken as complete, since files appear under this name only through the
    // rename below.
    if (std::filesystem::exists(made)) return made;
    const std::string base =
        Fixture("picture_subs_base.mkv", {"-f", "lavfi", "-i", "color=c=0x203040:size=320x240:rate=25:duration=4",
                                          "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4",
                                          "-c:v", "mpeg4", "-q:v", "2", "-c:a", "aac"});
    if (base.empty()) return {};
    // Made under this process's own name: tests in parallel may make it too.
    const std::string tmp = FixtureDir() + "/.tmp-" + std::to_string(getpid()) + "-" + name;
    if (!AddDvdSubtitles(base, tmp, start, length, jump)) {
        ADD_FAILURE() << "the picture subtitle fixture could not be made";
        std::filesystem::remove(tmp);
        return {};
    }
    // The rename makes the finished file appear under its final name in one step.
    std::filesystem::rename(tmp, made);
    return made;
}

}  // namespace

std::string PictureSubtitleFixture() {
    return MakeFixture("picture_subs.mkv", kPictureSubtitleStart, kPictureSubtitleLength, false);
}

// The box starts at kJumpedBoxStart and lasts one second, and input packets from kJumpAt on are
// moved kJumpBy seconds ahead.
std::string PictureSubtitleJumpFixture() { return MakeFixture("picture_subs_jump.mkv", kJumpedBoxStart, 1.0, true); }

}  // namespace reel::test
