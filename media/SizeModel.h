// How many bytes an output file takes, from plain numbers.
//
// A file is its streams' own bytes plus what the container adds: a fixed
// part (header, index, trailer), a part per packet (index entries, packet
// headers, padding to the container's own packet size), a share of the
// payload (containers that cut streams into small packets of their own, each
// with a header) and a part per second (tables a stream container repeats).
// The numbers per container were measured with the FFmpeg libraries' muxers
// on streams of known size (see ContainerOverheadFor).
//
// ExpectedBytes() forecasts a file from its bit rates and length;
// VideoBitRateForBytes() is the inverse, the video rate that fills a byte
// budget. Everything here is arithmetic: no file, no encoder, no lock.
#pragma once

#include <cstdint>
#include <string_view>

namespace reel {

// What a container adds to its streams' bytes.
struct ContainerOverhead {
    double fixedBytes = 0;       // header, index and trailer of any file
    double perVideoPacket = 0;   // bytes per video frame
    double perAudioPacket = 0;   // bytes per audio packet
    double perPayloadByte = 0;   // bytes per byte of the streams
    double perSecond = 0;        // bytes per second of length
};

// The overhead of the container a file name's extension selects (".mp4" or
// "mp4", any case; a trailing ".part" is ignored). Unknown extensions get
// the Matroska numbers, a modest middle.
ContainerOverhead ContainerOverheadFor(std::string_view extension);

// One output as the forecast sees it.
struct SizeRequest {
    double seconds = 0;          // output length after trim
    double videoBitRate = 0;     // bits per second; 0 without video
    double frameRate = 0;        // video frames per second; 0 without video
    double audioBitRate = 0;     // bits per second the audio stream really takes; 0 without audio
    double audioPacketRate = 0;  // audio packets per second
    ContainerOverhead container;
};

// Bytes of the whole file, rounded to the nearest byte; 0 for no length.
int64_t ExpectedBytes(const SizeRequest& request);

// Bytes of everything but the video stream's own: audio, container.
int64_t BytesBesideVideo(const SizeRequest& request);

// The video bit rate (bits per second) at which ExpectedBytes() equals
// `bytes`, request.videoBitRate ignored; 0 when the length is 0 or the
// audio and the container alone take the whole budget.
int64_t VideoBitRateForBytes(const SizeRequest& request, int64_t bytes);

// Audio packets per second of audio encoder `codec` (FFmpeg encoder name) at
// `sampleRate`: its frame length where fixed, its usual packet otherwise.
double AudioPacketRate(std::string_view codec, int sampleRate);

// Bits per second audio encoder `codec` really writes: PCM from the sample
// rate, channels and sample size whatever was asked, every other one `asked`;
// a negative value when the size cannot be forecast (lossless coding).
double AudioStreamBitRate(std::string_view codec, int sampleRate, int channels, double asked);

// Bits per second video encoder `codec` really writes at `width` x `height`
// and `frameRate` (frames per second): DV's fixed frame sizes, every other
// one `asked`.
double VideoStreamBitRate(std::string_view codec, int width, int height, double frameRate, double asked);

}  // namespace reel
