// The audio and subtitle tracks of a media file, as the user chooses among
// them: numbered from 0 within their kind, in the file's order.
//
// ListTracks opens the file as DecodeContext does (a local regular file
// only) and reads what the container says of each track. Subtitle tracks
// are text (SRT, ASS, mov_text, WebVTT) or pictures (DVD, Blu-ray, DVB);
// both can be kept as tracks or burnt in. The header of a text track is
// what its decoder makes of it: the style block an ASS writer needs. A
// kept picture track is copied packet by packet, into containers whose
// muxer takes its codec (Matroska: DVD, PGS, DVB; MP4: DVD).
#pragma once

#include "media/OutputSettings.h"

#include <string>
#include <vector>

namespace reel {

struct AudioTrackInfo {
    int stream = -1;        // index in the file
    std::string language;   // "eng", "" when unknown
    std::string title;
    std::string codec;      // decoder's short name, "aac"
    int channels = 0;
    int sampleRate = 0;
    bool isDefault = false; // the one a job converts unless told otherwise
};

struct SubtitleTrackInfo {
    int stream = -1;
    std::string language;
    std::string title;
    std::string codec;      // "subrip", "ass", "hdmv_pgs_subtitle"
    bool text = false;      // text events, not pictures
    bool ass = false;       // ASS/SSA styled text
    std::string header;     // the decoder's ASS header of a text track
    // What a copy of a picture track needs: the codec (AVCodecID), the
    // canvas size and the codec's own data (a DVD track's palette).
    int codecId = 0;
    int width = 0;
    int height = 0;
    std::string extradata;
};

struct TrackList {
    std::vector<AudioTrackInfo> audio;
    std::vector<SubtitleTrackInfo> subtitles;
};

// Reads the tracks of the file at `path` (UTF-8). False when it cannot be
// opened or analysed.
bool ListTracks(const char* path, TrackList& tracks);

// The output containers that carry text subtitle tracks: Matroska (SRT or
// ASS as the source has them) and MP4/MOV/M4V/3GP (mov_text). By the output
// file name's extension, case-insensitive.
bool ContainerKeepsSubtitles(const std::string& outputName);

// Whether a file named `outputName` can carry `track` as a track: a text
// track where ContainerKeepsSubtitles, a picture track where the
// container's muxer also takes its codec.
bool ContainerKeepsTrack(const std::string& outputName, const SubtitleTrackInfo& track);

// Why the subtitle tracks of `tracks` cannot all be kept in a file named
// `outputName` (extension `ext`, ".mp4"), naming the first track that cannot;
// "" when they can.
std::string SubtitlesNotKept(const std::string& outputName, const std::string& ext, const TrackList& tracks);

// One line for a track, as lists show it: "1: eng, aac, 2 ch, Commentary".
std::string DescribeAudioTrack(int number, const AudioTrackInfo& track);
std::string DescribeSubtitleTrack(int number, const SubtitleTrackInfo& track);

}  // namespace reel
