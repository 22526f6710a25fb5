/*
 * Turns a run's job results into a plain-text report and stores it under a fresh name.
 * RunNeedsReport decides whether any result calls for a report. RunReportText makes one line per
 * result from its outcome. WriteRunReport stamps a file name with the local time and writes that
 * text into a new file, trying numbered names until one is free. A failed write leaves no file
 * behind.
 */
#include "jobs/RunReport.h"

#include "jobs/Job.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace reel {

// Stops at the first result that failed, came out partial or ended early; an empty list needs no
// report.
bool RunNeedsReport(const std::vector<JobResult>& results) {
    for (const JobResult& r : results)
        if (r.outcome == JobOutcome::Failed || r.outcome == JobOutcome::Partial || r.endedEarly) return true;
    return false;
}

std::string RunReportText(const std::vector<JobResult>& results) {
    std::string text;
    for (const JobResult& r : results) {
        text += FileNameOf(r.output);
        switch (r.outcome) {
        // A converted job that ended early still counts as converted, with its reason added after
        // "but".
        case JobOutcome::Converted: text += r.endedEarly ? ": converted, but " + r.reason : ": converted"; break;
        case JobOutcome::Skipped: text += ": skipped (the existing file was kept)"; break;
        case JobOutcome::Failed: text += ": failed: " + r.reason; break;
        case JobOutcome::Partial:
            text += ": partial: it ends at " + FormatDuration(r.at);
            break;
        }
        text += '\n';
    }
    return text;
}

std::string WriteRunReport(const std::string& folder, const std::vector<JobResult>& results, std::time_t when,
                           std::string& error) {
    // localtime_r fills a struct owned by the caller, so concurrent calls do not share the static
    // one that localtime uses.
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string text = RunReportText(results);
    // Tries the bare name first, then "-2" up to "-99", so a second report stamped within the same
    // second becomes "...-2.txt".
    for (int n = 1; n < 100; ++n) {
        std::string name = std::string("reelconv-report-") + stamp;
        if (n > 1) name += "-" + std::to_string(n);
        name += ".txt";
        const std::string path = OutputPathIn(folder, name);
        // O_EXCL makes creation fail with EEXIST when the name is taken, so an existing file is
        // never opened; only that error moves on to the next number.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error = std::strerror(errno);
            return {};
        }
        size_t done = 0;
        // Writes until every byte is out, retrying after a signal; any other failure, or a write
        // of zero bytes, removes the half-written file.
        while (done < text.size()) {
            const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                error = std::strerror(errno);
                ::close(fd);
                ::unlink(path.c_str());
                return {};
            }
            done += size_t(wrote);
        }
        // A failed close can still mean lost data, so the file is removed then too.
        if (::close(fd) != 0) {
            error = std::strerror(errno);
            ::unlink(path.c_str());
            return {};
        }
        return path;
    }
    // Reached only when all 99 names for this second already exist.
    error = "too many reports with the same time";
    return {};
}

}  // namespace reel
