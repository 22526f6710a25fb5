// Opening and probing media files.
//
// A DecodeContext is one open media file: the demuxer (AVFormatContext), the
// video and the audio stream a player would show (of each kind the first
// marked default, else the best by av_find_best_stream; never cover art; the
// audio track the job chose where it chose one),
// and one opened decoder (AVCodecContext) for each of them. It owns every one of these
// objects; Close() and the destructor release them, and every failure path
// inside Open() leaves the context closed, so nothing leaks whichever way an
// open ends. Streams that are not chosen are marked AVDISCARD_ALL, so the
// demuxer drops their packets early; the two chosen ones are AVDISCARD_DEFAULT.
//
// Three callers use it:
//
//   - ProbeForJob runs once for each file the user adds, on the
//     user-interface thread. It opens a temporary context, fills a StreamInfo
//     and closes everything before it returns.
//   - ProbeForPlayback (UTF-8 path) does the same when the playback source is
//     loaded. The two differ in three fields: the job probe writes the
//     container's overall bit rate as videoBitRate, the real base frame rate
//     and the audio decoder's bit rate; the playback probe writes the video
//     decoder's bit rate and 0 for the other two.
//   - OpenForPlayback runs on a MediaSource's reader thread for each PlayItem.
//     It fills the StreamInfo like ProbeForPlayback, seeks to the item's trim
//     start and leaves the context open. From then on the threads of that
//     MediaSource share it under one rule: the reader thread alone uses the
//     format context (av_read_frame, seeks) and alone opens and closes the
//     context; the video decoder thread alone uses videoCodec(), the audio
//     decoder thread alone uses audioCodec(). The stream indices, AVStream
//     pointers and time bases are fixed between open and close and may be read
//     by all three. The reader closes the context only after both decoder
//     threads have ended.
//
// A DecodeContext is not locked; the ownership rule above is what keeps it
// safe. SetInterruptFlag() installs a stop flag that FFmpeg polls during
// blocking I/O, so a reader stuck in a slow read can be released from outside.
//
// The path never selects anything but a local regular file: it is opened
// through the "file" protocol only (so "http:", "pipe:" or "concat:" in a name
// mean nothing), and a path that happens to equal a format's short name forces
// that format only when the format reads its input through the file itself.
#pragma once

#include "media/FFmpegPtr.h"
#include "media/OutputSettings.h"

#include <atomic>
#include <climits>
#include <cstddef>

namespace reel {

// Longest path, in bytes, that is opened.
inline constexpr size_t kMaxPathBytes = PATH_MAX - 1;

class DecodeContext {
public:
    DecodeContext() = default;
    ~DecodeContext();
    DecodeContext(const DecodeContext&) = delete;
    DecodeContext& operator=(const DecodeContext&) = delete;

    // Polled by FFmpeg during blocking I/O; a true value aborts the operation.
    // Set before Open(); the flag must outlive the open context.
    void SetInterruptFlag(const std::atomic<bool>* stop) { interrupt_ = stop; }
    // Threads of video decoders opened from now on (frame and slice
    // threads, as the decoder offers); 1 when not set, at least 1. More
    // than one gets one extra, as frame threads wait on each other.
    void SetVideoThreads(int threads) { videoThreads_ = threads > 1 ? threads : 1; }
    // Whether audio decoders opened from now on that can mix down themselves
    // are asked for at most two channels (the default). Their mix is scaled
    // down until it cannot clip; a conversion turns this off and mixes at the
    // encoders' levels in its resampler instead.
    void SetDecoderDownmix(bool on) { decoderDownmix_ = on; }

    // Closes whatever is open, then opens `path` (UTF-8), reads the stream
    // information, discards every stream and opens the decoders of the
    // chosen audio and video streams. `audioTrack` chooses the audio stream:
    // 0 the default one, n the n-th audio track (the default one when the
    // file has fewer). False only when the file cannot be opened or
    // analysed; a decoder that does not open is simply absent.
    bool Open(const char* path, int audioTrack = 0);

    // Opens the decoder of stream `index` and makes it the audio or video
    // component. 0 on success, -1 on failure (bad index, no decoder, open
    // error, or audio that reports a sample rate or channel count of 0).
    int OpenStreamComponent(int index);
    // Closes the audio or video component with this index, if it is one.
    void CloseStreamComponent(int index);
    // Closes both components and the file.
    void Close();

    bool isOpen() const { return format_ != nullptr; }
    AVFormatContext* formatContext() const { return format_.get(); }
    // The format that the path forced, or null when it was detected.
    const AVInputFormat* forcedFormat() const { return forcedFormat_; }

    int audioIndex() const { return audioIndex_; }
    int videoIndex() const { return videoIndex_; }
    AVStream* audioStream() const { return audioStream_; }
    AVStream* videoStream() const { return videoStream_; }
    AVCodecContext* audioCodec() const { return audioCodec_.get(); }
    AVCodecContext* videoCodec() const { return videoCodec_.get(); }
    // True once an audio decoder opened since the last Open().
    bool audioOpened() const { return audioOpened_; }

private:
    static int InterruptCallback(void* opaque);

    FormatContextPtr format_;
    const AVInputFormat* forcedFormat_ = nullptr;
    int audioIndex_ = -1;
    int videoIndex_ = -1;
    AVStream* audioStream_ = nullptr;
    AVStream* videoStream_ = nullptr;
    CodecContextPtr audioCodec_;
    CodecContextPtr videoCodec_;
    bool audioOpened_ = false;
    const std::atomic<bool>* interrupt_ = nullptr;
    int videoThreads_ = 1;
    bool decoderDownmix_ = true;
};

// Opens the regular file at `path` (UTF-8) through the file protocol alone,
// so no name can reach another protocol or a device. A path equal to a
// format's short name forces that format (stored in `forcedFormat` when not
// null). The stream information is not read yet. Null on failure.
FormatContextPtr OpenLocalFile(const char* path, AVIOInterruptCB interrupt = {},
                               const AVInputFormat** forcedFormat = nullptr);

// Nothing needs registering with the FFmpeg in use; kept so that start-up
// reads as one sequence. Always true.
inline bool RegisterCodecs() { return true; }

// Probes the file at `path` (UTF-8) into `info`, with the audio track
// `audioTrack` chosen as Open() does. True when at least one decoder opened.
// A null path or one longer than kMaxPathBytes fails.
bool ProbeForJob(const char* path, StreamInfo& info, int audioTrack = 0);

// Probes the file at `path` (UTF-8) into `info`; true when at least one
// decoder opened.
bool ProbeForPlayback(const char* path, StreamInfo& info, int audioTrack = 0);

// Opens `item.sourcePath` into `ctx` with the item's audio track, fills
// `info` like ProbeForPlayback and,
// when the item's trimStart is positive, seeks back to the nearest seek point
// at or before it. False only when the file cannot be opened or analysed; true
// otherwise, even when no decoder opened (then `ctx` has no components).
bool OpenForPlayback(DecodeContext& ctx, const PlayItem& item, StreamInfo& info);

}  // namespace reel
