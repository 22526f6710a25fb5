/*
 * Writes a still picture to a file whose extension picks the format. SaveSnapshotImage rejects a
 * null picture or an empty path and sends .gif to WriteGifImage. WriteGifImage encodes a palette
 * picture with FFmpeg's GIF encoder and muxer. Bmp, jpeg and any other format Qt lists go through
 * QImageWriter. On a failed write, both paths delete a file they created themselves, and they
 * report a folder problem in preference to the writer's own message.
 */
#include "graph/player/SnapshotWriter.h"

#include "media/FFmpegPtr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <cerrno>
#include <cstring>

#include <unistd.h>

extern "C" {
#include <libavutil/opt.h>
}

namespace reel {

namespace {

// An output format context with its file; closes the file before freeing.
struct OutputContextDeleter {
    // avio_closep sets pb to null, so a file EncodeGif has already closed is not closed again
    // here.
    void operator()(AVFormatContext* p) const {
        if (p->pb)
            avio_closep(&p->pb);
        avformat_free_context(p);
    }
};
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextDeleter>;

QString Extension(const std::string& path) {
    // Gives the lowercased suffix after the last dot. For example, Shot.JPG gives jpg, and a name
    // without a dot gives an empty string.
    return QFileInfo(QString::fromStdString(path)).suffix().toLower();
}

void Tell(std::string* why, const std::string& reason) {
    if (why)
        *why = reason;
}

// Why nothing can be written into the folder of `path`; "" when something can.
std::string FolderProblem(const std::string& path) {
    const QFileInfo file(QString::fromStdString(path));
    const QString folder = QDir::toNativeSeparators(file.absolutePath());
    const QFileInfo info(folder);
    if (!info.exists())
        return "the folder " + folder.toStdString() + " does not exist";
    if (!info.isDir())
        return folder.toStdString() + " is not a folder";
    // Files can be created only in a folder that is both writable and searchable. errno then says
    // why not.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return "the folder " + folder.toStdString() + " cannot be written to (" + std::strerror(errno) + ")";
    return {};
}

std::string FFmpegError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = "";
    av_strerror(code, text, sizeof text);
    return text;
}

bool EncodeGif(const QImage& picture, const std::string& path, std::string& why) {
    // This generic reason stays unless a file-open or close error replaces it.
    why = "the picture could not be encoded as GIF";
    if (picture.isNull())
        return false;
    // Qt picks the palette (exact up to 256 colours, dithered beyond).
    const QImage indexed = picture.convertToFormat(QImage::Format_RGB32)
                               .convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither);
    // A conversion that yields no colour table fails rather than writing an empty palette.
    if (indexed.isNull() || indexed.colorCount() == 0)
        return false;

    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_GIF);
    if (!codec)
        return false;
    CodecContextPtr encoder(avcodec_alloc_context3(codec));
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!encoder || !frame || !packet)
        return false;
    encoder->width = indexed.width();
    encoder->height = indexed.height();
    encoder->pix_fmt = AV_PIX_FMT_PAL8;
    encoder->time_base = AVRational{1, 25};

    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "gif", nullptr) < 0 || !raw)
        return false;
    OutputContextPtr out(raw);
    // The flag must be on the encoder before avcodec_open2 for it to take effect.
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0)
        return false;
    AVStream* stream = avformat_new_stream(out.get(), nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder.get()) < 0)
        return false;
    stream->time_base = encoder->time_base;

    frame->format = AV_PIX_FMT_PAL8;
    frame->width = indexed.width();
    frame->height = indexed.height();
    // For PAL8, av_frame_get_buffer allocates both the index plane and the palette in data[1].
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return false;
    // Rows are copied one at a time, one byte per pixel, because both the frame's linesize and
    // Qt's scan lines may be padded beyond the width.
    for (int y = 0; y < indexed.height(); ++y)
        std::memcpy(frame->data[0] + y * frame->linesize[0], indexed.constScanLine(y), size_t(indexed.width()));
    // The palette is 256 native-endian 0xAARRGGBB words, as QRgb is.
    auto* palette = reinterpret_cast<uint32_t*>(frame->data[1]);
    const QList<QRgb> colours = indexed.colorTable();
    // Each colour's alpha is forced to 255, and entries past Qt's table are opaque black. For
    // example, a 16-colour table leaves entries 16 to 255 as 0xff000000.
    for (int i = 0; i < 256; ++i)
        palette[i] = i < colours.size() ? (colours[i] | 0xff000000u) : 0xff000000u;
    frame->pts = 0;

    // "file:" keeps a name with a colon from being read as a protocol.
    if (const int rc = avio_open(&out->pb, ("file:" + path).c_str(), AVIO_FLAG_WRITE); rc < 0) {
        why = FFmpegError(rc);
        return false;
    }
    Dictionary options;
    options.Set("loop", "-1");  // a still picture: no looping block
    if (avformat_write_header(out.get(), options.slot()) < 0)
        return false;

    // Sending the frame and then a null frame flushes the encoder, so the loop below ends on
    // AVERROR_EOF once every packet is out.
    bool ok = avcodec_send_frame(encoder.get(), frame.get()) >= 0 &&
              avcodec_send_frame(encoder.get(), nullptr) >= 0;
    int written = 0;
    while (ok) {
        const int rc = avcodec_receive_packet(encoder.get(), packet.get());
        if (rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            ok = false;
            break;
        }
        packet->stream_index = stream->index;
        av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
        ok = av_interleaved_write_frame(out.get(), packet.get()) >= 0;
        av_packet_unref(packet.get());
        // written counts packets. A run that produced none is a failure even when every call
        // succeeded.
        ++written;
    }
    // The trailer and the close run even after an encoding failure, so the file is finished and
    // closed.
    const bool trailer = av_write_trailer(out.get()) >= 0;
    const int closed = avio_closep(&out->pb);
    // A close error replaces the reason only when everything before it succeeded.
    if (ok && written > 0 && trailer && closed < 0)
        why = FFmpegError(closed);
    return ok && written > 0 && trailer && closed >= 0;
}

}  // namespace

bool WriteGifImage(const QImage& image, const std::string& path, std::string* why) {
    const QString file = QString::fromStdString(path);
    // Checked before writing so that only a file this call created is removed on failure.
    const bool existed = QFile::exists(file);
    std::string reason;
    if (EncodeGif(image, path, reason))
        return true;
    if (!existed)
        QFile::remove(file);
    // A folder problem, when there is one, is reported instead of the encoder's reason.
    const std::string folder = FolderProblem(path);
    Tell(why, folder.empty() ? reason : folder);
    return false;
}

bool SaveSnapshotImage(const QImage& image, const std::string& path, std::string* why) {
    if (image.isNull()) {
        Tell(why, "there is no picture");
        return false;
    }
    if (path.empty()) {
        Tell(why, "the file has no name");
        return false;
    }
    const QString ext = Extension(path);
    // GIF takes its own path through FFmpeg. Every other extension needs a Qt image writer.
    if (ext == QLatin1String("gif"))
        return WriteGifImage(image, path, why);
    QByteArray format;
    if (ext == QLatin1String("bmp"))
        format = "bmp";
    else if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        format = "jpeg";
    else if (QImageWriter::supportedImageFormats().contains(ext.toLatin1()))
        format = ext.toLatin1();
    if (format.isEmpty()) {
        // For example, photo.xyz reports "xyz", and a name without a suffix reports "".
        Tell(why, "\"" + ext.toStdString() + "\" is not an image type that can be written");
        return false;
    }
    const QString file = QString::fromStdString(path);
    const bool existed = QFile::exists(file);
    QImageWriter writer(file, format);
    // Quality 90 is set only for JPEG; other formats keep Qt's default.
    if (format == "jpeg")
        writer.setQuality(90);
    // BMP and JPEG carry no alpha: write the picture opaque.
    if (writer.write(image.convertToFormat(QImage::Format_RGB32)))
        return true;
    // The writer's message is read before the removal and the folder check. It is used only when
    // the folder has no problem.
    const std::string reason = writer.errorString().toStdString();
    if (!existed)
        QFile::remove(file);
    const std::string folder = FolderProblem(path);
    Tell(why, folder.empty() ? reason : folder);
    return false;
}

}  // namespace reel
