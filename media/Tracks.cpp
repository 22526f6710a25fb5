/*
 * Lists a file's audio and subtitle tracks by opening it with DecodeContext and reading each
 * stream's codec parameters and metadata tags, and judges from an output file name whether
 * subtitle tracks can be carried. Text subtitle tracks get the ASS header their own decoder
 * produces, found by opening a throwaway decoder. Picture tracks are kept only when the muxer
 * guessed from the output name says it takes their codec. SubtitlesNotKept builds the message for
 * the first track that fails.
 */
#include "media/Tracks.h"

#include "media/DecodeContext.h"
#include "media/FFmpegPtr.h"

#include <algorithm>
#include <cctype>

namespace reel {
namespace {

std::string Tag(const AVStream* st, const char* key) {
    // av_dict_get without flags matches the key case-insensitively; a missing tag reads as "".
    const AVDictionaryEntry* e = av_dict_get(st->metadata, key, nullptr, 0);
    return e ? e->value : "";
}

std::string Lower(std::string text) {
    // The unsigned char parameter keeps tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The ASS header a text track's decoder makes (its own default for SRT).
std::string DecoderHeader(const AVStream* st) {
    // Opens a full decoder only to read the header it builds; any failure gives "", so a track
    // whose decoder is missing or won't open simply has no header.
    const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
    if (!decoder) return {};
    CodecContextPtr c(avcodec_alloc_context3(decoder));
    if (!c || avcodec_parameters_to_context(c.get(), st->codecpar) < 0) return {};
    if (avcodec_open2(c.get(), decoder, nullptr) < 0 || !c->subtitle_header) return {};
    return std::string(reinterpret_cast<const char*>(c->subtitle_header), size_t(c->subtitle_header_size));
}

}  // namespace

bool ListTracks(const char* path, TrackList& tracks) {
    // Cleared first, so a file that won't open leaves an empty list rather than the previous
    // contents.
    tracks = TrackList{};
    DecodeContext ctx;
    if (!ctx.Open(path)) return false;
    const AVFormatContext* fc = ctx.formatContext();
    for (unsigned i = 0; i < fc->nb_streams; ++i) {
        const AVStream* st = fc->streams[i];
        const AVCodecParameters* par = st->codecpar;
        const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id);
        const std::string codec = desc ? desc->name : "unknown";
        if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            AudioTrackInfo a;
            a.stream = int(i);
            a.language = Tag(st, "language");
            a.title = Tag(st, "title");
            a.codec = codec;
            a.channels = par->ch_layout.nb_channels;
            a.sampleRate = par->sample_rate;
            // The default track is the one DecodeContext itself chose as its audio stream.
            a.isDefault = int(i) == ctx.audioIndex();
            tracks.audio.push_back(std::move(a));
        } else if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            SubtitleTrackInfo s;
            s.stream = int(i);
            s.language = Tag(st, "language");
            s.title = Tag(st, "title");
            s.codec = codec;
            // A codec without a descriptor counts as pictures.
            s.text = desc && (desc->props & AV_CODEC_PROP_TEXT_SUB);
            s.ass = par->codec_id == AV_CODEC_ID_ASS || par->codec_id == AV_CODEC_ID_SSA;
            if (s.text) s.header = DecoderHeader(st);
            s.codecId = int(par->codec_id);
            s.width = par->width;
            s.height = par->height;
            if (par->extradata && par->extradata_size > 0)
                s.extradata.assign(reinterpret_cast<const char*>(par->extradata), size_t(par->extradata_size));
            tracks.subtitles.push_back(std::move(s));
        }
    }
    return true;
}

namespace {

// The muxer of a file named `name` takes `codec` (a picture subtitle codec)
// as it is.
bool MuxerTakes(const std::string& name, int codec) {
    // The muxer is picked by name alone; avformat_query_codec gives 1 only when the muxer is known
    // to take the codec, so 0 or a negative "unknown" count as no.
    const AVOutputFormat* format = av_guess_format(nullptr, name.c_str(), nullptr);
    return format && codec != AV_CODEC_ID_NONE &&
           avformat_query_codec(format, AVCodecID(codec), FF_COMPLIANCE_NORMAL) == 1;
}

}  // namespace

bool ContainerKeepsTrack(const std::string& outputName, const SubtitleTrackInfo& track) {
    // The extension check comes first, so a picture track never reaches the muxer query for a
    // container outside the list.
    if (!ContainerKeepsSubtitles(outputName)) return false;
    return track.text || MuxerTakes(Lower(outputName), track.codecId);
}

std::string SubtitlesNotKept(const std::string& outputName, const std::string& ext, const TrackList& tracks) {
    std::string kind = ext;
    std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    // ".mp4" becomes "MP4" for the message.
    if (!kind.empty() && kind[0] == '.') kind.erase(0, 1);
    if (tracks.subtitles.empty()) return {};
    if (!ContainerKeepsSubtitles(outputName))
        return kind + " files cannot carry subtitle tracks (MKV, MP4 and MOV can)";
    for (size_t i = 0; i < tracks.subtitles.size(); ++i) {
        const SubtitleTrackInfo& t = tracks.subtitles[i];
        if (ContainerKeepsTrack(outputName, t)) continue;
        // The number is the track's index among the subtitle tracks, the same numbering lists
        // show.
        std::string why = "subtitle track " + std::to_string(i) + " (" + t.codec + ", pictures) cannot be kept in " +
                          kind + " files";
        // "x.mkv" is only a name whose extension makes av_guess_format pick the Matroska muxer.
        if (MuxerTakes("x.mkv", t.codecId)) why += " (MKV can keep it)";
        return why;
    }
    return {};
}

bool ContainerKeepsSubtitles(const std::string& outputName) {
    const std::string name = Lower(outputName);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = name.substr(dot + 1);
    return ext == "mkv" || ext == "mka" || ext == "mp4" || ext == "m4v" || ext == "mov" || ext == "3gp";
}

std::string DescribeAudioTrack(int number, const AudioTrackInfo& t) {
    // A track without a language tag shows as "und"; a channel count of 0 (unknown) is left out.
    std::string text = std::to_string(number) + ": " + (t.language.empty() ? "und" : t.language) + ", " + t.codec;
    if (t.channels > 0) text += ", " + std::to_string(t.channels) + " ch";
    if (!t.title.empty()) text += ", " + t.title;
    return text;
}

std::string DescribeSubtitleTrack(int number, const SubtitleTrackInfo& t) {
    std::string text = std::to_string(number) + ": " + (t.language.empty() ? "und" : t.language) + ", " + t.codec;
    text += t.text ? "" : " (pictures)";
    if (!t.title.empty()) text += ", " + t.title;
    return text;
}

}  // namespace reel
