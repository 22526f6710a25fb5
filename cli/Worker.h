// reelconv-cli as a worker, and the command line's runs of several inputs
// at once on workers.
//
// RunWorker reads one request (jobs/WorkerProtocol.h) from standard input,
// converts it on a JobRunner in this process and reports on standard output
// as the protocol says; commands arrive on standard input. SIGINT and
// SIGTERM stop the job as a "stop" command does. The preview renderer of the
// worker writes the latest output picture into the memory the parent handed
// over, at most ten times a second and only while the preview is on.
#pragma once

#include "cli/Options.h"
#include "jobs/Job.h"

#include <string>
#include <vector>

namespace reel::cli {

// The worker's whole life; the exit status (0 converted or skipped, 1 any
// other outcome, 2 a request that cannot be read).
int RunWorker();

// One progress object as a line (see main.cpp); `input` is the input's
// place on the command line (1-based), 0 for none.
std::string JsonLineText(const std::string& file, const std::string& output, int index, int count, double percent,
                         double outTime, double speed, double eta, const char* state, const std::string& reason,
                         int input);

// Runs the jobs `o.jobs` at a time, each in a worker (this program), and
// shows one progress line per running job plus the total. `inputs` gives
// each job's place on the command line (1-based). `interrupted` is polled
// for a signal's number; `wakeFd` is readable when one came. The exit status.
int RunJobsInWorkers(std::vector<Job> jobs, std::vector<std::string> labels, std::vector<int> inputs,
                     const Options& o, const volatile int* interrupted, int wakeFd);

}  // namespace reel::cli
