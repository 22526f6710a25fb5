#include "jobs/JobListFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace reel {

namespace {

namespace fs = std::filesystem;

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
        if (++i >= value.size()) return false;
        switch (value[i]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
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
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

SavedJob SavedJobOf(const Job& job) {
    SavedJob s;
    s.sourcePath = job.sourcePath;
    s.outputName = job.outputName;
    s.checked = job.checked;
    s.trimStart = job.settings.trimStart;
    s.trimLength = job.settings.trimLength;
    s.cropLeft = job.settings.cropLeft;
    s.cropTop = job.settings.cropTop;
    s.cropRight = job.settings.cropRight;
    s.cropBottom = job.settings.cropBottom;
    s.zoomMode = job.settings.zoomMode;
    s.volume = job.settings.volume;
    s.audioTrack = job.settings.audioTrack;
    s.subtitleMode = job.settings.subtitleMode;
    s.subtitleTrack = job.settings.subtitleTrack;
    s.targetSize = job.targetSize;
    return s;
}

std::string RestoreSavedJob(const SavedJob& saved, Job& job) {
    job.outputName = saved.outputName;
    job.checked = saved.checked;
    job.settings.trimStart = saved.trimStart;
    job.settings.trimLength = saved.trimLength;
    job.settings.cropLeft = saved.cropLeft;
    job.settings.cropTop = saved.cropTop;
    job.settings.cropRight = saved.cropRight;
    job.settings.cropBottom = saved.cropBottom;
    job.settings.zoomMode = saved.zoomMode;
    job.settings.volume = saved.volume;
    const bool trackGone = saved.audioTrack < 0 || (saved.audioTrack > 0 && !ChooseAudioTrack(job, saved.audioTrack));
    job.settings.subtitleMode = saved.subtitleMode;
    job.settings.subtitleTrack = saved.subtitleTrack;
    job.targetSize = std::max<int64_t>(0, saved.targetSize);
    std::string reset = ResetOutOfRange(job);
    if (trackGone) reset = "audio track" + (reset.empty() ? "" : ", " + reset);
    return reset;
}

bool SaveJobList(const std::string& path, const std::vector<SavedJob>& jobs, std::string& error) {
    std::ostringstream text;
    text << "; Reel Converter job list\n[Jobs]\nCount=" << jobs.size() << "\n";
    for (size_t i = 0; i < jobs.size(); ++i) {
        const SavedJob& j = jobs[i];
        text << "[Job" << i + 1 << "]\n"
             << "Source=" << Escape(j.sourcePath) << "\n"
             << "Output=" << Escape(j.outputName) << "\n"
             << "Checked=" << (j.checked ? 1 : 0) << "\n"
             << "TrimStart=" << j.trimStart << "\n"
             << "TrimLength=" << j.trimLength << "\n"
             << "CropLeft=" << j.cropLeft << "\nCropTop=" << j.cropTop << "\nCropRight=" << j.cropRight
             << "\nCropBottom=" << j.cropBottom << "\n"
             << "Zoom=" << static_cast<int32_t>(j.zoomMode) << "\n"
             << "Volume=" << j.volume << "\n"
             << "AudioTrack=" << j.audioTrack << "\n"
             << "Subtitles=" << static_cast<int32_t>(j.subtitleMode) << "\n"
             << "SubtitleTrack=" << j.subtitleTrack << "\n";
        if (j.targetSize > 0) text << "TargetSize=" << j.targetSize << "\n";
    }
    std::error_code ec;
    const fs::path target(path);
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text.str();
        out.flush();
        if (!out) {
            error = "cannot write " + temp + ": " + std::strerror(errno);
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

JobListLoad LoadJobList(const std::string& path, std::vector<SavedJob>& jobs, std::string& error) {
    jobs.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return JobListLoad::Missing;
    std::map<std::string, std::map<std::string, std::string>> sections;
    std::string section;
    std::string line;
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
            if (line.back() != ']') return damaged("line " + std::to_string(number) + " is not a section");
            section = line.substr(1, line.size() - 2);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || section.empty())
            return damaged("line " + std::to_string(number) + " is not a value");
        sections[section][line.substr(0, eq)] = line.substr(eq + 1);
    }
    size_t count = 0;
    if (!Number(sections["Jobs"], "Count", count) || count > 100000) return damaged("it has no job count");
    for (size_t i = 1; i <= count; ++i) {
        const auto& keys = sections["Job" + std::to_string(i)];
        SavedJob j;
        int checked = 1;
        int32_t zoom = 0;
        const auto source = keys.find("Source");
        const auto output = keys.find("Output");
        if (source == keys.end() || output == keys.end() || !Unescape(source->second, j.sourcePath) ||
            !Unescape(output->second, j.outputName) || j.sourcePath.empty() || !Number(keys, "Checked", checked) ||
            !Number(keys, "TrimStart", j.trimStart) || !Number(keys, "TrimLength", j.trimLength) ||
            !Number(keys, "CropLeft", j.cropLeft) || !Number(keys, "CropTop", j.cropTop) ||
            !Number(keys, "CropRight", j.cropRight) || !Number(keys, "CropBottom", j.cropBottom) ||
            !Number(keys, "Zoom", zoom) || !Number(keys, "Volume", j.volume))
            return damaged("job " + std::to_string(i) + " is incomplete");
        int32_t subtitles = 0;
        if ((keys.count("AudioTrack") && !Number(keys, "AudioTrack", j.audioTrack)) ||
            (keys.count("Subtitles") && !Number(keys, "Subtitles", subtitles)) ||
            (keys.count("SubtitleTrack") && !Number(keys, "SubtitleTrack", j.subtitleTrack)))
            return damaged("job " + std::to_string(i) + " has a bad track number");
        if (keys.count("TargetSize") && (!Number(keys, "TargetSize", j.targetSize) || j.targetSize < 0))
            return damaged("job " + std::to_string(i) + " has a bad target size");
        j.subtitleMode = static_cast<SubtitleMode>(subtitles);
        j.checked = checked != 0;
        j.zoomMode = static_cast<ZoomMode>(zoom);
        jobs.push_back(std::move(j));
    }
    return JobListLoad::Loaded;
}

}  // namespace reel
