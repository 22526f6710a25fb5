// What each video encoder is told to do, by purpose, in one table.
//
// A shipped profile made for a device (EncoderPurpose::Device) keeps what
// old players need: a key frame every second (disc players: every 15 or 18
// pictures) and no B-frames. Every other
// output (general formats, "same as source", the user's own profiles) gets
// the encoder's good settings: B-frames placed adaptively and key frames at
// most 10 s apart, with extra ones at scene cuts. OutputWriter::OpenVideo
// looks the encoder up here and applies the row; an encoder without a row
// gets its own defaults with the device rule's group length and no B-frames.
#pragma once

#include "media/OutputSettings.h"

#include <cstdint>
#include <string_view>

namespace reel {

struct EncoderChoice {
    std::string_view encoder;  // FFmpeg encoder name
    EncoderPurpose purpose;
    int bFrames;               // most B-frames in a row; 0 for none
    int keySeconds;            // most seconds between key frames
    std::string_view preset;   // the encoder's speed preset; "" to leave it
    // H.264 profile; "" for the portable players' choice by picture size
    // (baseline up to 640x480, main up to 720x576, high above).
    std::string_view h264Profile;
    std::string_view why;
    // Disc players' group limit: at most 15 pictures at 25 or 50 frames per
    // second, 18 at the other rates.
    bool discGroups = false;
    // The encoder's own options, "key=value" joined by ':'.
    std::string_view options = "";
};

// A disc player's decoder limits for one video encoder and picture size.
struct DiscLimits {
    std::string_view disc;
    std::string_view encoder;
    int minWidth, maxWidth, maxHeight;  // the picture sizes that name the disc
    int64_t maxBitRate;                 // bits per second into the buffer, at most
    int bufferBits;                     // the decoder's buffer (VBV)
    bool constantRate;                  // the rate is fixed at maxBitRate
};

// The disc a device profile's `encoder` at `width` x `height` is made for;
// null when none.
const DiscLimits* DiscLimitsFor(std::string_view encoder, int width, int height);

// One H.264 level's limits (Baseline and Main; High takes H264RateFactor
// times the rate and buffer).
struct H264Level {
    int idc;            // 31 for level 3.1
    int maxMbRate;      // macroblocks per second
    int maxFrameMbs;    // macroblocks per picture
    int maxDpbMbs;      // macroblocks of decoded pictures kept
    int maxKbps;        // 1000 bits per second
    int maxCpbKbits;    // 1000 bits of buffer
};

// The lowest level that holds `width` x `height` at `framesPerSecond` and
// `bitRate` (bits per second) in H.264 `profile` ("baseline", "main",
// "high"); the highest level when none does.
const H264Level& H264LevelFor(std::string_view profile, int width, int height, double framesPerSecond,
                              int64_t bitRate);
double H264RateFactor(std::string_view profile);

// Pictures per group for `choice` at `frameRate` (frames per second x 1000).
int GroupLength(const EncoderChoice& choice, int frameRate);

// The row for `encoder` and `purpose`; the fallback row (encoder "") when
// the table has none.
const EncoderChoice& EncoderChoiceFor(std::string_view encoder, EncoderPurpose purpose);

// True for the encoders built into FFmpeg that share its one-pass rate
// control (MPEG-1/2/4, the Windows Media and Flash ones, H.263, MJPEG).
bool UsesOwnRateControl(std::string_view encoder);

// The H.264 profile portable players take at `width` x `height`.
const char* DeviceH264Profile(int width, int height);

// Constant quality on an encoder's own scale. Lower is better everywhere:
// x264/x265 take a rate factor (CRF), VP9 and AV1 a CRF with no bit-rate
// cap, the MPEG encoders a fixed quantiser. `standard` is the value a new
// constant-quality profile starts from, `why` says why.
struct QualityScale {
    std::string_view encoder;
    enum Kind { RateFactor, Quantiser } kind;
    int lowest;    // best quality
    int highest;   // smallest files
    int standard;
    std::string_view why;
};

// The scale of `encoder`; null when it has no constant-quality mode here.
const QualityScale* QualityScaleFor(std::string_view encoder);

// True when `encoder` can make two passes (a first that writes statistics,
// a second that spends the bits by them).
bool TwoPassEncoder(std::string_view encoder);

}  // namespace reel
