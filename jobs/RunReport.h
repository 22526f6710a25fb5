// The report a run leaves in the output folder when the user is not there to
// read its end: one line per job with its outcome and reason, written before
// the computer is shut down so that failures are not lost with the window.
#pragma once

#include "jobs/JobRunner.h"

#include <ctime>
#include <string>
#include <vector>

namespace reel {

// True when a job failed, was stopped, or its output ended early (more than a
// frame before its trim or header end).
bool RunNeedsReport(const std::vector<JobResult>& results);

// One line per job: "<output name>: converted", "skipped (the existing file
// was kept)", "failed: <reason>", "partial: it ends at hh:mm:ss".
std::string RunReportText(const std::vector<JobResult>& results);

// Writes the report as "reelconv-report-YYYYMMDD-HHMMSS.txt" (local time
// `when`) into `folder`, never over an existing file ("-2", "-3", … are
// added). The written path, or "" with `error` set.
std::string WriteRunReport(const std::string& folder, const std::vector<JobResult>& results, std::time_t when,
                           std::string& error);

}  // namespace reel
