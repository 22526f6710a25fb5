/*
 * Turns jobs into the text job list and back. SavedJobOf takes the part of a job that is kept, and
 * SaveJobList writes one section per job with escaped strings and every kJobFields key.
 * LoadJobList first gathers every key into per-section maps, then checks each job strictly; the
 * first bad value makes the whole file Damaged. RestoreSavedJob puts loaded values onto a job
 * freshly made for the same source, using ChooseAudioTrack and ResetOutOfRange to put back values
 * the source cannot have.
 */
#include "jobs/JobListFile.h"

#include "platform/AtomicFile.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace reel {

namespace {

namespace fs = std::filesystem;

// Only "\", line feed and carriage return are escaped, since only they break the line format;
// "a\b" is written "a\\b". An "=" needs no escape because the loader splits at the first "=".
std::string Escape(const std::string& value) {
    std::string out;
    for (const char c : value) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

bool Unescape(const std::string& value, std::string& out) {
    out.clear();
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        // A trailing lone backslash fails here.
        if (++i >= value.size()) return false;
        switch (value[i]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        // An unknown escape such as "\t" makes the value unreadable.
        default: return false;
        }
    }
    return true;
}

template <typename T>
bool Number(const std::map<std::string, std::string>& keys, const char* key, T& value) {
    const auto it = keys.find(key);
    if (it == keys.end()) return false;
    const std::string& text = it->second;
    // from_chars must consume the whole text: "12x", "" and " 12" fail, and so does a number out
    // of range for T.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

SavedJob SavedJobOf(const Job& job) {
    SavedJob s;
    s.sourcePath = job.sourcePath;
    s.outputName = job.outputName;
    s.checked = job.checked;
    CopyJobFields(s.settings, job.settings);
    s.targetSize = job.targetSize;
    return s;
}

std::string RestoreSavedJob(const SavedJob& saved, Job& job) {
    job.outputName = saved.outputName;
    job.checked = saved.checked;
    // The audio track is taken by probing for it.
    const int32_t defaultTrack = job.settings.audioTrack;
    // CopyJobFields also copies the saved audio track, so the probed track is put back after it
    // and the saved one is taken only through ChooseAudioTrack.
    CopyJobFields(job.settings, saved.settings);
    job.settings.audioTrack = defaultTrack;
    const int32_t track = saved.settings.audioTrack;
    // Track 0, the file's default, needs no probe; a negative track, or one that ChooseAudioTrack
    // cannot find, counts as gone.
    const bool trackGone = track < 0 || (track > 0 && !ChooseAudioTrack(job, track));
    // A negative target size becomes 0, meaning no target.
    job.targetSize = std::max<int64_t>(0, saved.targetSize);
    std::string reset = ResetOutOfRange(job);
    // "audio track" comes first, e.g. "audio track, volume".
    if (trackGone) reset = "audio track" + (reset.empty() ? "" : ", " + reset);
    return reset;
}

bool SaveJobList(const std::string& path, const std::vector<SavedJob>& jobs, std::string& error) {
    std::ostringstream text;
    // Jobs are numbered from 1 to match the "Job1".."JobN" sections the loader reads.
    text << "; Reel Converter job list\n[Jobs]\nCount=" << jobs.size() << "\n";
    for (size_t i = 0; i < jobs.size(); ++i) {
        const SavedJob& j = jobs[i];
        text << "[Job" << i + 1 << "]\n"
             << "Source=" << Escape(j.sourcePath) << "\n"
             << "Output=" << Escape(j.outputName) << "\n"
             << "Checked=" << (j.checked ? 1 : 0) << "\n";
        for (const JobField& f : kJobFields) text << f.key << "=" << f.get(j.settings) << "\n";
        // TargetSize is written only when positive; a missing key loads as 0.
        if (j.targetSize > 0) text << "TargetSize=" << j.targetSize << "\n";
    }
    std::error_code ec;
    const fs::path target(path);
    // A failure to create the folder is not reported here; the atomic write below gives the
    // result.
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    return WriteFileAtomically(path, text.str(), error);
}

JobListLoad LoadJobList(const std::string& path, std::vector<SavedJob>& jobs, std::string& error) {
    jobs.clear();
    // The file is read in binary mode and "\r" is stripped by hand below, so lists with CRLF line
    // ends load too.
    std::ifstream in(path, std::ios::binary);
    if (!in) return JobListLoad::Missing;
    // A repeated key overwrites the earlier value, and sections with the same name merge.
    std::map<std::string, std::map<std::string, std::string>> sections;
    std::string section;
    std::string line;
    // jobs is cleared so that a partly read list is never returned.
    auto damaged = [&](const std::string& why) {
        jobs.clear();
        error = why;
        return JobListLoad::Damaged;
    };
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // "[" alone fails this check; "[]" gives an empty section name, whose values are then
            // refused.
            if (line.back() != ']') return damaged("line " + std::to_string(number) + " is not a section");
            section = line.substr(1, line.size() - 2);
            continue;
        }
        const size_t eq = line.find('=');
        // A value before any section is refused.
        if (eq == std::string::npos || section.empty())
            return damaged("line " + std::to_string(number) + " is not a value");
        // The key ends at the first "=", so values may contain "=".
        sections[section][line.substr(0, eq)] = line.substr(eq + 1);
    }
    size_t count = 0;
    // sections["Jobs"] creates an empty map when the section is missing, so Number fails there.
    // The cap bounds the loop below.
    if (!Number(sections["Jobs"], "Count", count) || count > 100000) return damaged("it has no job count");
    // Sections past Count and unknown keys are ignored.
    for (size_t i = 1; i <= count; ++i) {
        const auto& keys = sections["Job" + std::to_string(i)];
        SavedJob j;
        int checked = 1;
        const auto source = keys.find("Source");
        const auto output = keys.find("Output");
        if (source == keys.end() || output == keys.end() || !Unescape(source->second, j.sourcePath) ||
            !Unescape(output->second, j.outputName) || j.sourcePath.empty() || !Number(keys, "Checked", checked))
            return damaged("job " + std::to_string(i) + " is incomplete");
        if (keys.count("TargetSize") && (!Number(keys, "TargetSize", j.targetSize) || j.targetSize < 0))
            return damaged("job " + std::to_string(i) + " has a bad target size");
        // Any nonzero Checked value counts as checked.
        j.checked = checked != 0;
        for (const JobField& f : kJobFields) {
            int64_t value = 0;
            // Optional fields that are missing become 0; the header calls this the default track
            // and no subtitles.
            if (f.optional && !keys.count(f.key)) {
                f.set(j.settings, 0);
                continue;
            }
            // f.set can refuse a parsed value. The message says "bad" for a key that is present
            // and "incomplete" for one that is missing.
            if (!Number(keys, f.key, value) || !f.set(j.settings, value))
                return damaged("job " + std::to_string(i) + (keys.count(f.key) ? " has a bad " + std::string(f.key)
                                                                                : " is incomplete"));
        }
        jobs.push_back(std::move(j));
    }
    return JobListLoad::Loaded;
}

}  // namespace reel
