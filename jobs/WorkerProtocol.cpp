/*
 * Turns jobs, requests and results into single-line JSON and back for the exchange with a worker
 * process, and manages the shared memory that preview pictures pass through. Text that is not
 * valid UTF-8 travels as an object holding its bytes in hex, so any byte string survives the trip;
 * TextOf reads both forms. The fixed-size records OutputSettings and StreamInfo are carried field
 * by field through offset tables, which static_asserts check against the records' layout when the
 * code is built. Decoding keeps the receiver's values for anything a message leaves out, clamps a
 * few ranges and stops with an error text at the first wrongly typed field. The preview memory is
 * a header with a sequence counter followed by one YV12 picture, and a reader keeps a copy only
 * when the counter was even and unchanged across it.
 */
#include "jobs/WorkerProtocol.h"

#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <type_traits>
#include <unistd.h>

namespace reel {
namespace {

// ---- JSON --------------------------------------------------------------------


class Parser {
public:
    // Keeps only a reference to the text, so the text must outlive the parser; at_ is the byte
    // offset reached so far.
    explicit Parser(const std::string& text) : text_(text) {}

    bool Parse(JsonValue& value, std::string& error) {
        // The text must be exactly one value with nothing but whitespace after it. On failure the
        // error gives the offset where reading stopped; for example, "{} x" parses the braces,
        // skips the space and fails at byte 3.
        const bool ok = Value(value, 0) && (Space(), at_ == text_.size());
        if (!ok) error = "not a JSON object at byte " + std::to_string(at_);
        return ok;
    }

private:
    // Only the four JSON whitespace bytes are skipped.
    void Space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' ||
                                      text_[at_] == '\r'))
            ++at_;
    }
    // Skips whitespace before matching, so callers can expect punctuation anywhere between tokens.
    bool Take(char c) {
        Space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Matches literally at at_ with no whitespace skipped and advances only on a full match;
    // compare clamps at the end of the text, so a short tail simply fails.
    bool Word(const char* word) {
        const size_t n = std::strlen(word);
        if (text_.compare(at_, n, word) != 0) return false;
        at_ += n;
        return true;
    }

    bool Value(JsonValue& v, int depth) {
        // Nesting deeper than 32 levels fails, which bounds the recursion for input from another
        // process.
        if (depth > 32) return false;
        Space();
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        if (c == '{') {
            ++at_;
            v.type = JsonValue::Type::Object;
            if (Take('}')) return true;
            do {
                std::string key;
                // String does not skip whitespace itself, so the space before a key is skipped
                // here.
                Space();
                if (!String(key) || !Take(':')) return false;
                // A repeated key parses into the same member again, so a later string, number or
                // bool replaces the earlier one.
                if (!Value(v.members[key], depth + 1)) return false;
            } while (Take(','));
            return Take('}');
        }
        if (c == '[') {
            ++at_;
            v.type = JsonValue::Type::Array;
            if (Take(']')) return true;
            do {
                v.items.emplace_back();
                if (!Value(v.items.back(), depth + 1)) return false;
            } while (Take(','));
            return Take(']');
        }
        if (c == '"') {
            v.type = JsonValue::Type::String;
            return String(v.text);
        }
        // Word("true") is tried first; if it fails nothing is consumed and "false" is tried. The
        // last two bytes tell them apart: "true" ends in "ue" and "false" in "se".
        if (Word("true") || Word("false")) {
            v.type = JsonValue::Type::Bool;
            v.boolean = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';
            return true;
        }
        // null leaves v as it was constructed; its type is not set here.
        if (Word("null")) return true;
        // Any run of sign, digit, dot and exponent bytes is accepted and kept as text unchecked.
        // Int and Double validate it later and fall back when it is not a whole number.
        const size_t start = at_;
        while (at_ < text_.size() && std::strchr("+-0123456789.eE", text_[at_])) ++at_;
        if (at_ == start) return false;
        v.type = JsonValue::Type::Number;
        v.text = text_.substr(start, at_ - start);
        return true;
    }

    // Encodes one code point in one to four bytes; for example, 0xE9 becomes 0xC3 0xA9 (0xC0|3,
    // then 0x80|0x29).
    static void PutUtf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) out += char(cp);
        else if (cp < 0x800) {
            out += char(0xc0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            out += char(0xe0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3f));
            out += char(0x80 | (cp & 0x3f));
        } else {
            out += char(0xf0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3f));
            out += char(0x80 | ((cp >> 6) & 0x3f));
            out += char(0x80 | (cp & 0x3f));
        }
    }

    // Reads four hex digits of either case into cp. It fails when fewer than four bytes remain or
    // a digit is not hex.
    bool Hex4(uint32_t& cp) {
        if (at_ + 4 > text_.size()) return false;
        cp = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text_[at_++];
            cp <<= 4;
            if (h >= '0' && h <= '9') cp |= uint32_t(h - '0');
            else if (h >= 'a' && h <= 'f') cp |= uint32_t(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') cp |= uint32_t(h - 'A' + 10);
            else return false;
        }
        return true;
    }

    bool String(std::string& out) {
        // Expects at_ on the opening quote and leaves it just past the closing one. Bytes of 0x80
        // and above are copied as they are.
        if (at_ >= text_.size() || text_[at_] != '"') return false;
        ++at_;
        out.clear();
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return true;
            // An unescaped control byte inside a string fails, as JSON requires.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) return false;
            const char e = text_[at_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t cp = 0;
                if (!Hex4(cp)) return false;
                if (cp >= 0xd800 && cp < 0xdc00) {
                    uint32_t low = 0;
                    if (!Word("\\u") || !Hex4(low) || low < 0xdc00 || low > 0xdfff) return false;
                    cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
                } else if (cp >= 0xdc00 && cp <= 0xdfff) return false;
                PutUtf8(out, cp);
                break;
            }
            default: return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }

    const std::string& text_;
    size_t at_ = 0;
};

std::string Quote(const std::string& utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') out += {'\\', c};
        else if (u < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else out += c;
    }
    return out + "\"";
}

// Walks the text one sequence at a time and fails at the first position where Utf8SequenceLength
// gives 0. An empty text counts as UTF-8.
bool IsUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = Utf8SequenceLength(std::string_view(text).substr(i));
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// ---- The fields of the records -------------------------------------------------

// A field of a fixed-size record: a signed integer (enums included) or a
// NUL-terminated text in a char array.
struct Field {
    // Both the JSON key and, through the macro below, the member's spelling in the record.
    const char* name;
    size_t offset;
    size_t size;
    // True for char arrays; otherwise the field is read as a 4- or 8-byte signed integer according
    // to size.
    bool text;
};

// Every array member counts as text, so every other member must be a 4- or 8-byte integer or enum
// for the encoder to read it.
template <typename T>
constexpr bool IsTextField() {
    return std::is_array_v<T>;
}

// Stringizing the member makes the JSON key equal to the member's name.
#define REEL_FIELD(Record, member) \
    Field { #member, offsetof(Record, member), sizeof(Record::member), IsTextField<decltype(Record::member)>() }

// The order here is the order of the JSON keys and must also follow the record's layout, because
// TiledEnd checks each offset against the end of the field before it.
constexpr std::array kSettingsFields{
    REEL_FIELD(OutputSettings, trimStart),      REEL_FIELD(OutputSettings, trimLength),
    REEL_FIELD(OutputSettings, videoOn),        REEL_FIELD(OutputSettings, zoomMode),
    REEL_FIELD(OutputSettings, cropLeft),       REEL_FIELD(OutputSettings, cropTop),
    REEL_FIELD(OutputSettings, cropRight),      REEL_FIELD(OutputSettings, cropBottom),
    REEL_FIELD(OutputSettings, outWidth),       REEL_FIELD(OutputSettings, outHeight),
    REEL_FIELD(OutputSettings, videoBitRate),   REEL_FIELD(OutputSettings, frameRate),
    REEL_FIELD(OutputSettings, videoCodecName), REEL_FIELD(OutputSettings, audioOn),
    REEL_FIELD(OutputSettings, sampleRate),     REEL_FIELD(OutputSettings, channels),
    REEL_FIELD(OutputSettings, audioBitRate),   REEL_FIELD(OutputSettings, sampleBits),
    REEL_FIELD(OutputSettings, volume),         REEL_FIELD(OutputSettings, audioCodecName),
    REEL_FIELD(OutputSettings, threads),        REEL_FIELD(OutputSettings, audioTrack),
    REEL_FIELD(OutputSettings, subtitleMode),   REEL_FIELD(OutputSettings, subtitleTrack),
    REEL_FIELD(OutputSettings, floatSamples),   REEL_FIELD(OutputSettings, purpose),
    REEL_FIELD(OutputSettings, rateMode),       REEL_FIELD(OutputSettings, quality),
    REEL_FIELD(OutputSettings, twoPass),
};

constexpr std::array kInfoFields{
    REEL_FIELD(StreamInfo, duration),       REEL_FIELD(StreamInfo, hasVideo),
    REEL_FIELD(StreamInfo, width),          REEL_FIELD(StreamInfo, height),
    REEL_FIELD(StreamInfo, videoBitRate),   REEL_FIELD(StreamInfo, frameRateX1000),
    REEL_FIELD(StreamInfo, hasAudio),       REEL_FIELD(StreamInfo, sampleRate),
    REEL_FIELD(StreamInfo, channels),       REEL_FIELD(StreamInfo, audioBitRate),
    REEL_FIELD(StreamInfo, bitsPerSample),  REEL_FIELD(StreamInfo, aspectNum),
    REEL_FIELD(StreamInfo, aspectDen),      REEL_FIELD(StreamInfo, rotation),
    REEL_FIELD(StreamInfo, interlaced),     REEL_FIELD(StreamInfo, audioTrack),
    REEL_FIELD(StreamInfo, audioLanguage),  REEL_FIELD(StreamInfo, colorPrimaries),
    REEL_FIELD(StreamInfo, colorTransfer),  REEL_FIELD(StreamInfo, colorMatrix),
    REEL_FIELD(StreamInfo, colorRange),
};

#undef REEL_FIELD

// The table lists every byte of the record but the padding the compiler
// adds: fields in order, each where the one before ends (or at the next
// boundary of its size), the last ending where the record does. A field
// added to the record and not to its table stops the build here.
template <size_t N>
constexpr size_t TiledEnd(const std::array<Field, N>& fields) {
    // For example, a 4-byte field at 0 ends at 4, so a following 8-byte field must sit at 8 after
    // rounding up. Any other offset returns 0, which fails the static_asserts below.
    size_t end = 0;
    for (const Field& f : fields) {
        const size_t align = f.text ? 1 : f.size;
        const size_t expected = (end + align - 1) / align * align;
        if (f.offset != expected) return 0;
        end = f.offset + f.size;
    }
    return end;
}
// The table must end where the last field ends and the record must have exactly this size.
// Together these mean no member is missing from the table.
static_assert(TiledEnd(kSettingsFields) == offsetof(OutputSettings, twoPass) + sizeof(int32_t) &&
                  sizeof(OutputSettings) == 152,
              "OutputSettings has a field the worker protocol does not carry");
static_assert(TiledEnd(kInfoFields) == offsetof(StreamInfo, colorRange) + sizeof(int32_t) &&
                  sizeof(StreamInfo) == 96,
              "StreamInfo has a field the worker protocol does not carry");

// Writes a JSON object with the table's keys in table order. memcpy reads each integer from its
// offset without assuming alignment.
template <typename Record, size_t N>
std::string EncodeRecord(const Record& record, const std::array<Field, N>& fields) {
    std::string out = "{";
    const auto* base = reinterpret_cast<const unsigned char*>(&record);
    for (const Field& f : fields) {
        if (out.size() > 1) out += ',';
        out += Quote(f.name) + ":";
        if (f.text) {
            const auto* chars = reinterpret_cast<const char*>(base + f.offset);
            // Text runs to the first NUL or, when there is none, to the full array size. It goes
            // through JsonText, so non-UTF-8 bytes become hex.
            out += JsonText(std::string(chars, strnlen(chars, f.size)));
        } else if (f.size == 8) {
            int64_t v;
            std::memcpy(&v, base + f.offset, 8);
            out += std::to_string(v);
        } else {
            int32_t v;
            std::memcpy(&v, base + f.offset, 4);
            out += std::to_string(v);
        }
    }
    return out + "}";
}

template <typename Record, size_t N>
bool DecodeRecord(const JsonValue* value, Record& record, const std::array<Field, N>& fields, std::string& error) {
    // A missing record is not an error: the record keeps the caller's values, and so does any
    // field the object leaves out.
    if (!value) return true;
    if (value->type != JsonValue::Type::Object) {
        error = "a record is not an object";
        return false;
    }
    auto* base = reinterpret_cast<unsigned char*>(&record);
    for (const Field& f : fields) {
        const JsonValue* v = value->Find(f.name);
        if (!v) continue;
        if (f.text) {
            std::string bytes;
            // The text must leave room for the terminating NUL and contain none of its own. For
            // example, a 16-byte array takes at most 15 bytes.
            if (!TextOf(*v, bytes) || bytes.size() >= f.size || bytes.find('\0') != std::string::npos) {
                error = std::string("the field ") + f.name + " is not a short text";
                return false;
            }
            // The whole array is zeroed first, so the bytes after the text are all NUL.
            std::memset(base + f.offset, 0, f.size);
            std::memcpy(base + f.offset, bytes.data(), bytes.size());
            continue;
        }
        int64_t n = 0;
        const char* first = v->text.data();
        const auto [end, ec] = std::from_chars(first, first + v->text.size(), n);
        // The whole number text must parse as an integer, so "1.5" or "1e3" fails. A 4-byte field
        // must also fit in int32_t. When decoding fails, the fields before the bad one have
        // already been written.
        if (!v->IsNumber() || ec != std::errc() || end != first + v->text.size() ||
            (f.size == 4 && (n < INT32_MIN || n > INT32_MAX))) {
            error = std::string("the field ") + f.name + " is not a whole number";
            return false;
        }
        if (f.size == 8) std::memcpy(base + f.offset, &n, 8);
        else {
            const auto n32 = static_cast<int32_t>(n);
            std::memcpy(base + f.offset, &n32, 4);
        }
    }
    return true;
}

// One table serves both directions: EncodeResult maps a step to its name and DecodeResult maps a
// name back.
constexpr std::array<std::pair<FailedStep, const char*>, 8> kSteps{{
    {FailedStep::None, "none"},
    {FailedStep::Output, "output"},
    {FailedStep::Load, "load"},
    {FailedStep::Preview, "preview"},
    {FailedStep::Start, "start"},
    {FailedStep::Convert, "convert"},
    {FailedStep::Empty, "empty"},
    {FailedStep::Settings, "settings"},
}};

// False when the key is missing or its value is neither a string nor a hex object.
bool TextMember(const JsonValue& value, const char* key, std::string& out) {
    const JsonValue* v = value.Find(key);
    return v && TextOf(*v, out);
}

// Only a real JSON bool counts. A missing key, or a value such as 1 or "true", gives the fallback.
bool BoolMember(const JsonValue& value, const char* key, bool fallback) {
    const JsonValue* v = value.Find(key);
    return v && v->type == JsonValue::Type::Bool ? v->boolean : fallback;
}

// Gives the fallback when the key is missing, is not a number or is not a whole number.
int64_t IntMember(const JsonValue& value, const char* key, int64_t fallback) {
    const JsonValue* v = value.Find(key);
    return v ? v->Int(fallback) : fallback;
}

}  // namespace

// ---- JSON --------------------------------------------------------------------

const JsonValue* JsonValue::Find(const std::string& key) const {
    // Any value that is not an object has no members, so lookups on it return null.
    if (type != Type::Object) return nullptr;
    const auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
}

// The whole text must be an integer; "12.0", for example, gives the fallback.
int64_t JsonValue::Int(int64_t fallback) const {
    if (type != Type::Number) return fallback;
    int64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    return ec == std::errc() && end == text.data() + text.size() ? n : fallback;
}

// strtod must consume the whole text up to the terminating NUL of c_str; otherwise the fallback is
// returned.
double JsonValue::Double(double fallback) const {
    if (type != Type::Number) return fallback;
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    return end && *end == '\0' ? d : fallback;
}

bool ParseJson(const std::string& text, JsonValue& value, std::string& error) {
    // Resetting first means nothing from a previous parse survives in value when this parse fails
    // partway.
    value = JsonValue{};
    return Parser(text).Parse(value, error);
}

// Bytes that are not valid UTF-8 become {"hex":"…"} with two lowercase digits per byte; for
// example, a lone 0xFF becomes {"hex":"ff"}.
std::string JsonText(const std::string& bytes) {
    if (IsUtf8(bytes)) return Quote(bytes);
    std::string hex;
    static const char kDigits[] = "0123456789abcdef";
    for (const unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return "{\"hex\":\"" + hex + "\"}";
}

// Reverses JsonText. A string gives its decoded bytes; an object needs an even-length "hex"
// string. Anything else fails, and a failed hex decode may leave bytes partly filled.
bool TextOf(const JsonValue& value, std::string& bytes) {
    if (value.type == JsonValue::Type::String) {
        bytes = value.text;
        return true;
    }
    const JsonValue* hex = value.Find("hex");
    if (!hex || hex->type != JsonValue::Type::String || hex->text.size() % 2 != 0) return false;
    bytes.clear();
    for (size_t i = 0; i < hex->text.size(); i += 2) {
        unsigned v = 0;
        // Each pair of digits must parse completely in base 16 into one byte.
        const auto [end, ec] = std::from_chars(hex->text.data() + i, hex->text.data() + i + 2, v, 16);
        if (ec != std::errc() || end != hex->text.data() + i + 2) return false;
        bytes += char(v);
    }
    return true;
}

// ---- Jobs and requests -----------------------------------------------------

std::string EncodeJob(const Job& job) {
    // Keys are written in a fixed order; settings and info go through their field tables.
    return "{\"source\":" + JsonText(job.sourcePath) + ",\"output\":" + JsonText(job.outputName) +
           ",\"ext\":" + JsonText(job.outputExt) + ",\"checked\":" + (job.checked ? "true" : "false") +
           ",\"lengthAsked\":" + std::to_string(job.lengthAsked) +
           ",\"targetSize\":" + std::to_string(job.targetSize) +
           ",\"settings\":" + EncodeRecord(job.settings, kSettingsFields) +
           ",\"info\":" + EncodeRecord(job.info, kInfoFields) + "}";
}

// Fills job on top of the values it already holds, so keys that are absent keep them. A key that
// is present with the wrong type fails.
bool DecodeJob(const JsonValue& value, Job& job, std::string& error) {
    if (value.type != JsonValue::Type::Object) {
        error = "a job is not an object";
        return false;
    }
    for (const auto& [key, field] : {std::pair{"source", &job.sourcePath}, std::pair{"output", &job.outputName},
                                     std::pair{"ext", &job.outputExt}}) {
        const JsonValue* v = value.Find(key);
        if (v && !TextOf(*v, *field)) {
            error = std::string("the job's ") + key + " is not a text";
            return false;
        }
    }
    job.checked = BoolMember(value, "checked", job.checked);
    job.lengthAsked = IntMember(value, "lengthAsked", job.lengthAsked);
    // A negative target size is stored as 0.
    job.targetSize = std::max<int64_t>(0, IntMember(value, "targetSize", job.targetSize));
    return DecodeRecord(value.Find("settings"), job.settings, kSettingsFields, error) &&
           DecodeRecord(value.Find("info"), job.info, kInfoFields, error);
}

std::string EncodeRequest(const WorkerRequest& r) {
    std::string jobs;
    for (const Job& job : r.jobs) jobs += (jobs.empty() ? "" : ",") + EncodeJob(job);
    std::string taken;
    for (const std::string& t : r.takenOutputs) taken += (taken.empty() ? "" : ",") + JsonText(t);
    std::string line = "{\"jobs\":[" + jobs + "],\"run\":{\"outputFolder\":" + JsonText(r.outputFolder) +
                       ",\"merge\":" + (r.merge ? "true" : "false") + ",\"previewOn\":" +
                       (r.previewOn ? "true" : "false") + ",\"threads\":" + std::to_string(r.threads) +
                       ",\"takenOutputs\":[" + taken + "]";
    // The preview object is written only when a descriptor is set; DecodeRequest then reads an
    // absent preview as fd -1.
    if (r.preview.fd >= 0)
        line += ",\"preview\":{\"fd\":" + std::to_string(r.preview.fd) + ",\"width\":" +
                std::to_string(r.preview.width) + ",\"height\":" + std::to_string(r.preview.height) + "}";
    // The first brace closes "run" and the second closes the whole request.
    return line + "}}";
}

bool DecodeRequest(const std::string& line, WorkerRequest& r, std::string& error) {
    // Starts from a default request, so nothing from the caller's earlier contents remains.
    r = WorkerRequest{};
    JsonValue value;
    if (!ParseJson(line, value, error)) return false;
    const JsonValue* jobs = value.Find("jobs");
    const JsonValue* run = value.Find("run");
    // A request with no jobs, an empty jobs array or no run object is refused. Each job is decoded
    // from a default Job.
    if (!jobs || jobs->type != JsonValue::Type::Array || jobs->items.empty() || !run ||
        run->type != JsonValue::Type::Object) {
        error = "the request needs \"jobs\" (at least one) and \"run\"";
        return false;
    }
    for (const JsonValue& item : jobs->items) {
        Job job;
        if (!DecodeJob(item, job, error)) return false;
        r.jobs.push_back(std::move(job));
    }
    if (const JsonValue* folder = run->Find("outputFolder"); folder && !TextOf(*folder, r.outputFolder)) {
        error = "the output folder is not a text";
        return false;
    }
    r.merge = BoolMember(*run, "merge", false);
    r.previewOn = BoolMember(*run, "previewOn", true);
    // Thread counts outside 0 to 64 are clamped; for example, 100 becomes 64.
    r.threads = int(std::clamp<int64_t>(IntMember(*run, "threads", 0), 0, 64));
    // A takenOutputs value that is not an array is ignored, but any entry in the array that is not
    // text fails the whole request.
    if (const JsonValue* taken = run->Find("takenOutputs"); taken && taken->type == JsonValue::Type::Array)
        for (const JsonValue& t : taken->items) {
            std::string path;
            if (!TextOf(t, path)) {
                error = "a taken output is not a text";
                return false;
            }
            r.takenOutputs.push_back(std::move(path));
        }
    // Width and height are clamped to 0 to 4096, and fd is -1 when the key is missing.
    if (const JsonValue* preview = run->Find("preview")) {
        r.preview.fd = int(IntMember(*preview, "fd", -1));
        r.preview.width = int(std::clamp<int64_t>(IntMember(*preview, "width", 0), 0, 4096));
        r.preview.height = int(std::clamp<int64_t>(IntMember(*preview, "height", 0), 0, 4096));
    }
    return true;
}

std::string EncodeResult(const JobResult& r) {
    std::string sources;
    for (const std::string& s : r.sources) sources += (sources.empty() ? "" : ",") + JsonText(s);
    // A step missing from kSteps is written as "none".
    const char* step = "none";
    for (const auto& [value, name] : kSteps)
        if (value == r.step) step = name;
    return std::string("{\"output\":") + JsonText(r.output) + ",\"sources\":[" + sources + "],\"outcome\":\"" +
           JobOutcomeName(r.outcome) + "\",\"step\":\"" + step + "\",\"reason\":" + JsonText(r.reason) + ",\"at\":" + std::to_string(r.at) +
           ",\"length\":" + std::to_string(r.length) + ",\"endedEarly\":" + (r.endedEarly ? "true" : "false") +
           "}";
}

bool DecodeResult(const JsonValue& value, JobResult& r) {
    r = JobResult{};
    std::string outcome, step;
    // An output and an outcome are required. The reason and step are optional, and an unknown step
    // name keeps the default step.
    if (!TextMember(value, "output", r.output) || !TextMember(value, "outcome", outcome)) return false;
    TextMember(value, "reason", r.reason);
    if (TextMember(value, "step", step))
        for (const auto& [v, name] : kSteps)
            if (step == name) r.step = v;
    // The outcome must equal the name of one of these four outcomes, or the result is refused.
    bool known = false;
    for (const JobOutcome o : {JobOutcome::Converted, JobOutcome::Skipped, JobOutcome::Failed, JobOutcome::Partial})
        if (outcome == JobOutcomeName(o)) {
            r.outcome = o;
            known = true;
        }
    if (!known) return false;
    // Unlike in a request, source entries that are not text are skipped silently rather than
    // failing.
    if (const JsonValue* sources = value.Find("sources"); sources && sources->type == JsonValue::Type::Array)
        for (const JsonValue& s : sources->items) {
            std::string path;
            if (TextOf(s, path)) r.sources.push_back(std::move(path));
        }
    r.at = IntMember(value, "at", 0);
    r.length = IntMember(value, "length", 0);
    r.endedEarly = BoolMember(value, "endedEarly", false);
    return true;
}

namespace {
// One table for both directions. An unknown state and an unknown name both map to running.
constexpr std::array<std::pair<RunState, const char*>, 7> kStates{{
    {RunState::Starting, "starting"},
    {RunState::Preparing, "preparing"},
    {RunState::Asking, "asking"},
    {RunState::Running, "running"},
    {RunState::Paused, "paused"},
    {RunState::Stopping, "stopping"},
    {RunState::Finished, "finished"},
}};
}  // namespace

const char* RunStateName(RunState state) {
    for (const auto& [value, name] : kStates)
        if (value == state) return name;
    return "running";
}

RunState RunStateOf(const std::string& name) {
    for (const auto& [value, n] : kStates)
        if (name == n) return value;
    return RunState::Running;
}

// ---- The preview memory -----------------------------------------------------

size_t PreviewMemorySize(int width, int height) {
    // Header, then a full Y plane and two chroma planes of half width and height rounded up. For
    // example, 5x3 needs 15 + 2 × 3 × 2 = 27 bytes after the header. Negative sizes count as 0.
    const size_t w = size_t(std::max(width, 0)), h = size_t(std::max(height, 0));
    return sizeof(PreviewHeader) + w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
}

// The object owns both the mapping and the descriptor and releases each one it holds.
PreviewMemory::~PreviewMemory() {
    if (map_) ::munmap(map_, size_);
    if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<PreviewMemory> PreviewMemory::Create(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    // MFD_CLOEXEC closes the descriptor on exec unless it is first duplicated onto another
    // descriptor.
    const int fd = ::memfd_create("reelconv-preview", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    // ftruncate fills the memory with zeros, so the header's sequence starts at 0, which Read
    // treats as no picture yet.
    if (::ftruncate(fd, off_t(PreviewMemorySize(width, height))) != 0) {
        ::close(fd);
        return nullptr;
    }
    return Open(fd, width, height);
}

// Takes ownership of fd from the start: every later failure returns null, and the object's
// destructor then closes fd.
std::unique_ptr<PreviewMemory> PreviewMemory::Open(int fd, int width, int height) {
    std::unique_ptr<PreviewMemory> memory(new PreviewMemory);
    memory->fd_ = fd;
    if (fd < 0 || width <= 0 || height <= 0) return nullptr;
    memory->width_ = width;
    memory->height_ = height;
    memory->size_ = PreviewMemorySize(width, height);
    const off_t end = ::lseek(fd, 0, SEEK_END);
    // The file must already be at least as large as this width and height need; for example,
    // memory opened with a larger size than it was created with fails here.
    if (end < off_t(memory->size_)) return nullptr;
    // A shared mapping lets both processes see each other's writes.
    void* map = ::mmap(nullptr, memory->size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return nullptr;
    memory->map_ = map;
    return memory;
}

void PreviewMemory::Write(const uint8_t* yv12, int width, int height) {
    // A picture larger than the area the memory was opened with is dropped without a write.
    if (width <= 0 || height <= 0 || width > width_ || height > height_) return;
    PreviewHeader* h = Header();
    // The counter stays odd while the copy runs, for example going 0 to 1 during the first picture
    // and 2 afterwards, so Read can detect a copy in progress.
    h->sequence.fetch_add(1, std::memory_order_acq_rel);  // odd: being written
    std::atomic_thread_fence(std::memory_order_release);
    h->width = width;
    h->height = height;
    const size_t bytes = size_t(width) * size_t(height) + 2 * size_t((width + 1) / 2) * size_t((height + 1) / 2);
    std::memcpy(static_cast<uint8_t*>(map_) + sizeof(PreviewHeader), yv12, bytes);
    h->sequence.fetch_add(1, std::memory_order_release);
}

bool PreviewMemory::Read(std::vector<uint8_t>& yv12, int& width, int& height) const {
    const PreviewHeader* h = Header();
    const uint32_t before = h->sequence.load(std::memory_order_acquire);
    // 0 means nothing has been written yet, and an odd value means a write is under way.
    if (before == 0 || before % 2 != 0) return false;
    width = h->width;
    height = h->height;
    // The size comes from the other process, so it is checked against this memory's area before
    // any copy.
    if (width <= 0 || height <= 0 || width > width_ || height > height_) return false;
    const size_t bytes = size_t(width) * size_t(height) + 2 * size_t((width + 1) / 2) * size_t((height + 1) / 2);
    yv12.resize(bytes);
    std::memcpy(yv12.data(), static_cast<const uint8_t*>(map_) + sizeof(PreviewHeader), bytes);
    std::atomic_thread_fence(std::memory_order_acquire);
    // When the counter changed during the copy, for example from 4 to 5, the picture may be mixed
    // and false is returned; the caller can try again later.
    return h->sequence.load(std::memory_order_relaxed) == before;
}

}  // namespace reel
