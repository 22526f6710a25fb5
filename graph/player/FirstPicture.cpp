/*
 * Decodes the first picture of a file's video without building a graph. FirstPicture opens the
 * file and picks a video stream. It reads and decodes packets until one frame comes out, and
 * ToImage turns that frame into 32-bit RGB. The result is stretched to its display shape, turned
 * as the stream's display matrix says and shrunk to fit the bound. Every failure along the way
 * gives a null image.
 */
#include "graph/player/FirstPicture.h"

#include "media/DecodeContext.h"
#include "media/FFmpegPtr.h"

#include <QTransform>

#include <cmath>
#include <memory>

extern "C" {
#include <libavutil/display.h>
}

namespace reel {

namespace {

// Packets read before giving up on a picture.
constexpr int kMaxPackets = 2000;

// Converts at the frame's own size, changing only the pixel format, so the RGB32 bytes land
// straight in the QImage. A null image comes back when no scaler can be made for the frame's
// format.
QImage ToImage(const AVFrame* frame) {
    SwsContextPtr scale(
        sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width, frame->height,
                       AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scale) return {};
    QImage image(frame->width, frame->height, QImage::Format_RGB32);
    // RGB32 is packed, so only the first plane and its stride are used.
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scale.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
    return image;
}

}  // namespace

QImage FirstPicture(const std::string& path, QSize bound) {
    FormatContextPtr input = OpenLocalFile(path.c_str());
    if (!input || avformat_find_stream_info(input.get(), nullptr) < 0) return {};
    int index = -1;
    // Keeps the last non-cover video stream seen, but a stream marked default ends the search. For
    // example, streams [video, cover, default video] pick index 2.
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* s = input->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            index = int(i);
            if (s->disposition & AV_DISPOSITION_DEFAULT) break;
        }
    }
    if (index < 0) return {};
    AVStream* stream = input->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return {};
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return {};
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame) return {};

    bool got = false;
    bool draining = false;
    // n counts only packets read, so flushing does not use up the limit. The loop ends on the
    // first frame received, after kMaxPackets packets, or when flushing yields no frame.
    for (int n = 0; !got && n < kMaxPackets;) {
        if (!draining) {
            const int read = av_read_frame(input.get(), packet.get());
            if (read < 0) {
                // At end of file, a null packet flushes the decoder so that frames it still holds
                // can be received.
                draining = true;
                avcodec_send_packet(decoder.get(), nullptr);
            } else {
                ++n;
                const bool ours = packet->stream_index == index;
                if (ours) avcodec_send_packet(decoder.get(), packet.get());
                av_packet_unref(packet.get());
                // Packets of other streams skip the receive step. Every packet read is released
                // before the next read.
                if (!ours) continue;
            }
        }
        const int r = avcodec_receive_frame(decoder.get(), frame.get());
        // Before end of file, a non-zero result just means more input is needed, so reading goes
        // on.
        if (r == 0) got = true;
        else if (draining) break;
    }
    if (!got) return {};
    QImage image = ToImage(frame.get());
    if (image.isNull()) return {};

    // Display shape, then rotation.
    const AVRational sar = frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio
                                                             : stream->sample_aspect_ratio;
    // Only a ratio other than 1 changes the width, and the height stays. For example, 720x576 with
    // 16:15 becomes 768x576.
    if (sar.num > 0 && sar.den > 0 && sar.num != sar.den) {
        const int width = std::max(1, int(std::lround(double(image.width()) * sar.num / sar.den)));
        image = image.scaled(width, image.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    size_t size = 0;
    if (const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
        matrix && size >= 9 * sizeof(int32_t)) {
        // The matrix must hold nine 32-bit entries. The angle FFmpeg reports is negated before it
        // goes to QTransform. Angles that round to a multiple of 360 skip the transform.
        const double angle = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
        if (std::isfinite(angle) && std::lround(angle) % 360 != 0)
            image = image.transformed(QTransform().rotate(angle));
    }
    // This step only shrinks. A picture already inside the bound, or any picture when the bound is
    // invalid, keeps its size.
    if (bound.isValid() && (image.width() > bound.width() || image.height() > bound.height()))
        image = image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

}  // namespace reel
