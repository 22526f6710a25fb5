// Encoding and muxing one conversion's output file.
//
// An OutputWriter turns the pictures and sample blocks of one job into one
// file. OpenOutput() picks the container from the extension it is given
// (or the file name's), makes one
// video and/or one audio stream with the encoders the OutputSettings name,
// opens the file and writes the header. Then the conversion sink hands it
// whole pictures (WriteVideoFrame) and audio blocks of any size
// (WriteAudioBlock), in any interleaving. CloseOutput() encodes the samples
// still queued, drains both encoders, writes the trailer and releases
// everything; its result says whether the file is complete.
//
// Pictures arrive as packed YV12 at outWidth x outHeight: the Y plane, then V,
// then U, rows back to back, each chroma plane (outWidth+1)/2 x (outHeight+1)/2
// (Yv12PictureBytes() gives the size), or as planar YUV 4:2:0 frames. The
// writer reads them as Y, U, V, shows each one to the preview hook, copies
// it (or converts it, for an encoder whose first pixel format is not planar
// YUV 4:2:0) into a frame of its own and hands that to the encoder; a
// reference-counted frame goes to a YUV 4:2:0 encoder by reference instead.
// A frame counts as written once the encoder accepts it, so an encoder that
// holds frames back (look-ahead) never holds back the output clock:
// VideoClock() is accepted frames x frame duration, and queued subtitle
// events are written up to it. Frame n carries pts n in the codec
// time base, which is one frame long. B-frames, group length, preset and
// H.264 profile come from the table in media/EncoderSettings, by encoder and
// the settings' purpose, and so do the scales of constant quality (CRF or a
// fixed quantiser, with no bit-rate cap) and the encoders that make two
// passes (SetPass); MPEG-4 part 2 in
// AVI carries the "XVID" tag. MP4, M4A, MOV and 3GP files get their index
// (moov) in front of the media: the muxer moves it while writing the trailer,
// so the file is whole before anyone renames it into place. The video
// stream carries the source's colour tags (primaries, transfer, matrix,
// range) as OutputColour() gives them for the output's height.
//
// Audio arrives as interleaved samples at the settings' rate and channel
// count: 32-bit float when OutputSettings::floatSamples is set, else signed
// 16-bit. Blocks go into the SampleFifo; whole encoder frames come out, are
// converted by libswresample to the encoder's own sample format (its float
// format where it has one, so float input loses no headroom; same rate,
// same channels) and are stamped with the count of samples sent
// before them (time base 1/sample rate). A block larger than the free space
// is taken in pieces, encoding frames in between. Encoders with no fixed
// frame size (PCM) take everything queued at each call, in chunks. At close
// the samples left over are sent as a short last frame where the encoder
// takes one, and padded with silence to a whole frame where it does not; an
// encoder that lags its input without being drainable gets frames of silence
// until its priming delay is covered, so the last real samples come out.
//
// Ownership: the writer owns every FFmpeg object it makes (format context,
// file, encoders, converters, frames, packet) and the 512000-byte sample ring,
// which lives as long as the writer. Every failure inside OpenOutput()
// releases what was made and removes a file the open created; the writer is
// then closed. The destructor closes an open writer as CloseOutput() does.
//
// Errors: each failing call leaves a short reason in LastError() (the first
// failure since the open wins), for example "unknown video encoder 'x'" or
// "cannot open output file '/a/b.mp4': Permission denied". A write that
// fails (encoder or file error) marks the writer failed: later writes are
// refused with -1 and CloseOutput() returns false, so a broken file is never
// reported as complete.
//
// Threads: WriteVideoFrame() and WriteAudioBlock() may run at the same time
// on two threads (the conversion sink's two encoder threads), each one
// caller at a time: the two paths share nothing but the muxer, which the
// mux lock guards, and the failure state (an atomic flag, and the reason
// under the error lock). OpenOutput() and CloseOutput() run while no write
// does. LastError(), failed() and the stream queries may be called from any
// thread. The preview hook runs inside WriteVideoFrame(), on its caller's
// thread.
//
// Threads of the encoder: OutputSettings::threads (at least 1) sets the
// video encoder's thread_count through VideoEncoderThreads() (frame threads
// for libx264, libvpx and libaom, slice threads for the MPEG encoders, frame
// threads and the worker pool size for libx265); audio encoders get one
// thread.
#pragma once

#include "media/FFmpegPtr.h"
#include "media/OutputSettings.h"
#include "media/SampleFifo.h"
#include "media/Tracks.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace reel {

// One picture as the writer is about to encode it: planar YUV 4:2:0, planes in
// Y, U, V order with their row lengths in bytes. Valid only during the call.
struct PictureView {
    const uint8_t* planes[3];
    int strides[3];
    int width;
    int height;
};
using PreviewHook = std::function<void(const PictureView&)>;

// Bytes of one packed YV12 picture at width x height (chroma rounded up).
size_t Yv12PictureBytes(int width, int height);

// The planes of a packed YV12 picture at width x height, as Y, U, V.
PictureView Yv12Planes(const uint8_t* picture, int width, int height);

// The planes of a planar YUV 4:2:0 frame.
PictureView FramePlanes(const AVFrame& frame);

// The file a writer makes: `path` (UTF-8) is written; `name` is what its
// messages call it (the final name of a file written under another; empty:
// the path); `container` is the extension that picks the container (".mp4";
// empty: the name's own).
struct OutputFile {
    std::string path;
    std::string name;
    std::string container;
};

// Video codec time base for `frameRate` (frames per second x 1000), one
// frame long: 23976 -> 1001/24000, 29970 -> 1001/30000, 59940 -> 1001/60000,
// otherwise 1000/frameRate reduced (25000 -> 1/25). {0, 1} for rates below
// one frame per second.
AVRational VideoTimeBase(int frameRate);

// thread_count for video encoder `codec` when a conversion may use
// `threads` of the process's `cores`. x264's frame threads wait on each
// other's rows, so above one thread it gets half as many again; when the
// conversion may use every core it gets at least four more, which keep the
// cores busy where half again leaves them idle (on two cores, half again
// keeps them 88 % busy, four more 93 %). Other encoders get `threads`.
int VideoEncoderThreads(const char* codec, int threads, int cores);

// The picture sides video encoder `codec` is fed are multiples of these: 2
// along each side its pixel format keeps half as many colour samples on (4:2:0:
// both), else 1. 1 x 1 for a name no video encoder has.
struct PictureStep {
    int width = 1;
    int height = 1;
};
PictureStep EncoderPictureStep(const char* codec);
// `size` rounded to the nearest multiple of `step` (halves up), at least `step`.
int RoundToStep(int size, int step);

class OutputWriter {
public:
    // Samples per chunk for encoders without a fixed frame size.
    static constexpr int kVariableChunkSamples = 4096;

    OutputWriter();
    ~OutputWriter();
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    // Opens `file` for `settings` and writes the header. `source`,
    // the probe of the (first) source, decides the frame's display shape
    // where the format has non-square pixels (OutputSampleAspect); the
    // pictures must be laid out for the same shape. Fails on: an
    // unknown encoder name (even when the other is valid), neither video nor
    // audio on, an extension no container claims, bad stream parameters, an
    // encoder that does not open, a file that cannot be created, a header the
    // container refuses. An open writer is closed first.
    bool OpenOutput(const OutputFile& file, const OutputSettings& settings, const StreamInfo* source = nullptr);
    bool OpenOutput(const char* path, const OutputSettings& settings, const StreamInfo* source = nullptr) {
        return OpenOutput(OutputFile{path ? path : "", {}, {}}, settings, source);
    }

    // Encodes one YV12 picture of Yv12PictureBytes(outWidth, outHeight)
    // bytes. 0 when the encoder accepted it (the clock moved by one frame),
    // -1 when there is no video stream or encoding or writing failed.
    int WriteVideoFrame(const uint8_t* picture);
    // The same for a planar YUV 4:2:0 frame at outWidth x outHeight (another
    // size or format is a failed write). A reference-counted frame is handed
    // to an encoder that takes YUV 4:2:0 by reference, not copied; only its
    // buffers and their layout are used, nothing else it carries.
    int WriteVideoFrame(const AVFrame* picture);

    // Queues `bytes` bytes of interleaved samples (float or signed 16-bit, as
    // the settings say) and encodes
    // every whole frame queued. 0 on success, -1 when there is no audio
    // stream or encoding or writing failed. Nothing offered is dropped.
    int WriteAudioBlock(const uint8_t* data, size_t bytes);

    // Encodes what is queued, drains the encoders, writes the trailer, closes
    // the file and releases everything. True when the file is complete; false
    // when any write, the drain, the trailer or closing the file failed. A
    // closed writer returns true and does nothing.
    bool CloseOutput();

    // The source's subtitle tracks (ListTracks), for an open whose settings
    // keep them: each text track becomes a stream after the audio one, in
    // the container's text format (Matroska: SRT, or ASS for ASS tracks;
    // MP4, MOV, 3GP: mov_text) with its language and title; each picture
    // track whose codec the container's muxer takes becomes a stream of
    // that codec, written from copies of the source's packets. Other
    // containers get none. Kept for later opens.
    void SetSubtitleTracks(std::vector<SubtitleTrackInfo> tracks) { subtitleTracks_ = std::move(tracks); }
    // Queues one event of source subtitle track `track`, output times in
    // seconds. Any thread (its own lock); the events are written in time
    // order as the output clock passes them; at close, those that start
    // before the end of the pictures and sound. Events of a track the file
    // has no stream for are dropped.
    void QueueSubtitle(int track, const AVSubtitle& event, double start, double end);
    // The same for one packet of a picture track (copied; `codec` is the
    // track's AVCodecID): written as it is at `start`, lasting to `end`
    // when that is later. Dropped where the stream has another codec.
    void QueueSubtitlePacket(int track, int codec, const AVPacket& packet, double start, double end);

    // The pass of the next opens: 0 a single pass; 1 a first pass, which
    // writes no file, only the video encoder's statistics into `log` (x264
    // and x265 write there themselves); 2 the pass that writes the file by
    // those statistics. Only for encoders TwoPassEncoder() names, at an
    // average bit rate.
    void SetPass(int pass, std::string log) {
        pass_ = pass;
        passLog_ = std::move(log);
    }

    // Called with every picture before it is encoded. Set before writing.
    void SetPreviewHook(PreviewHook hook) { previewHook_ = std::move(hook); }

    bool isOpen() const { return format_ != nullptr; }
    bool hasVideo() const { return video_ != nullptr; }
    bool hasAudio() const { return audio_ != nullptr; }
    // True once a write failed; CloseOutput() will return false.
    bool failed() const { return failed_.load(); }
    std::string LastError() const;

    // Output clock: accepted frames x frame duration, in 100 ns units and in
    // seconds. 0 before the first frame and without video.
    int64_t VideoClock() const;
    double VideoClockSeconds() const;
    int64_t videoFramesWritten() const { return videoFrames_; }
    // Output time that has left the encoder into the file (100 ns units):
    // the end of the last video packet, or of the last audio packet without
    // video. It trails the frames handed in by the encoder's delay and
    // catches up while CloseOutput() drains. Readable from any thread, also
    // after the writer is gone.
    std::shared_ptr<const std::atomic<int64_t>> MuxedLength() const { return muxedLength_; }

    // The opened encoders, for inspection; null when absent or closed.
    const AVCodecContext* videoEncoder() const { return video_.get(); }
    const AVCodecContext* audioEncoder() const { return audio_.get(); }

private:
    struct OutputContextDeleter {
        void operator()(AVFormatContext* context) const;
    };
    using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextDeleter>;

    bool Fail(std::string reason);
    int WriteFailed(std::string reason);
    int EncoderFailed(const AVCodecContext* codec, int error);
    bool OpenVideo(const AVCodec* codec);
    bool SetConstantQuality(AVCodecContext* c);
    bool SetPass(AVCodecContext* c);
    void KeepPassStats();
    bool OpenAudio(const AVCodec* codec);
    bool OpenSubtitles();
    bool OpenPictureSubtitles(int track, const SubtitleTrackInfo& info);
    // Writes the queued subtitle events that start at or before `time`.
    int WriteSubtitlesUpTo(double time);
    AVFrame* WritableFrame(std::vector<FramePtr>& pool, bool video);
    // shared_ made a reference to the buffers of `picture`, or null when the
    // encoder needs a copy.
    AVFrame* SharedFrame(const AVFrame& picture);
    // Shows the picture to the preview hook and encodes it: `owner` (its
    // frame, or null) by reference where SharedFrame allows, else a copy of
    // the planes.
    int EncodePicture(const PictureView& yuv, const AVFrame* owner);
    int EncodeQueuedAudio(bool last);
    int EncodeAudioChunk(int samples, int padTo);
    int Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame);
    int ReceivePackets(AVCodecContext* codec, AVStream* stream);
    void Release();

    // Fixed between OpenOutput() and CloseOutput().
    OutputSettings settings_{};
    std::string path_;
    std::string name_;               // the file as messages name it, quoted
    StreamInfo source_{};            // the probe of the (first) source
    AVRational sampleAspect_{1, 1};  // of the output frame
    OutputContextPtr format_;
    AVStream* videoStream_ = nullptr;  // owned by format_
    AVStream* audioStream_ = nullptr;
    CodecContextPtr video_;
    CodecContextPtr audio_;
    SwsContextPtr scaler_;         // YUV 4:2:0 -> encoder pixel format, or null
    SwrContextPtr resampler_;      // input samples -> encoder sample format, or null
    AVPixelFormat pixelFormat_ = AV_PIX_FMT_NONE;  // of the frames handed to the encoder
    int frameSamples_ = 0;         // samples per encoder frame (chunk for variable sizes)
    bool variableFrames_ = false;  // the encoder takes any number of samples
    bool shortLastFrame_ = false;  // the encoder takes a short last frame
    size_t sampleBytes_ = 0;       // bytes of one interleaved sample frame
    int64_t audioShift_ = 0;       // added to audio packet times before muxing
    std::unique_ptr<uint8_t[]> sampleBuffer_;  // one frame of input taken from the ring
    bool headerWritten_ = false;

    // Reused by every write; frames are recycled once the encoder lets go.
    std::vector<FramePtr> videoPool_;
    std::vector<FramePtr> audioPool_;
    FramePtr shared_;  // refers to the picture being encoded, during the call only
    PacketPtr videoPacket_;
    PacketPtr audioPacket_;

    // Stored by the leading stream's encoding thread, read anywhere.
    std::shared_ptr<std::atomic<int64_t>> muxedLength_ = std::make_shared<std::atomic<int64_t>>(0);
    // Changed by the writes: the video path's, then the audio path's.
    int64_t videoFrames_ = 0;
    int64_t audioSamples_ = 0;  // handed to the encoder, padding included
    int64_t audioInput_ = 0;    // of those, taken from the ring
    std::atomic<bool> failed_{false};
    mutable std::mutex errorLock_;
    std::string error_;        // error lock
    std::mutex muxLock_;       // around every packet handed to the muxer

    // Subtitles: the tracks offered, the streams made for them and the
    // events waiting for the output clock.
    struct SubtitleOut {
        int track = 0;  // place among the source's subtitle tracks
        AVStream* stream = nullptr;
        CodecContextPtr codec;  // null: a copied picture track
        int64_t lastMs = 0;  // start of the last event written
        int copiedCodec = 0;  // AVCodecID of a copied track
    };
    struct QueuedSubtitle {
        int track = 0;
        double start = 0, end = 0;
        std::vector<std::string> lines;  // ASS dialogue lines
        PacketPtr packet;                // or a picture track's packet
        int codec = 0;                   // the packet's AVCodecID
    };
    std::vector<SubtitleTrackInfo> subtitleTracks_;
    std::vector<SubtitleOut> subtitleOut_;
    std::mutex subtitleLock_;
    std::vector<QueuedSubtitle> pending_;

    PreviewHook previewHook_;
    SampleFifo fifo_;

    // Set before an open (SetPass).
    int pass_ = 0;
    std::string passLog_;
    // The first pass's statistics handed out by the encoder (video path),
    // or the second pass's read back, which the encoder reads while opening.
    std::string passStats_;
};

}  // namespace reel
