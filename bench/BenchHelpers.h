// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// What the Google Benchmark programs share: freeing a loaded tree between timed runs, and a
// reporter that keeps each result for the ratios printed after the table.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench_helpers {

// The folder of input files that the first argument names; without one, the usage and exit.
inline std::filesystem::path DataFolder(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DATA_FOLDER [benchmark flags]\n", argv[0]);
        std::exit(2);
    }
    return argv[1];
}

// A row of a table of benches run on each input file: the start of its name, and the bench,
// which gets the file's size ("5mb", "50mb").
using SizedBench = std::pair<const char*, void (*)(benchmark::State&, std::string)>;

// Frees a loaded tree outside the timed part, and hands the freed memory back, so that each
// timed load starts from the same state as the first, for every contender alike.
template <typename Release>
void Untimed(benchmark::State& state, Release release) {
    state.PauseTiming();
    release();
    ::malloc_trim(0);
    state.ResumeTiming();
}

// Keeps each result's real time in seconds (the benches report milliseconds) and its
// counters: a single run's, or the median of its repetitions, which a machine shared with
// others disturbs less than the mean.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")) {
                const std::string& name = run.run_name.function_name;
                seconds[name] = run.GetAdjustedRealTime() / 1e3;
                cpuSeconds[name] = run.GetAdjustedCPUTime() / 1e3;
                for (const auto& [counter, value] : run.counters) {
                    counters[name][counter] = value.value;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
    // The process's processor time, which a busy machine inflates less than the real time.
    std::map<std::string, double> cpuSeconds;
    std::map<std::string, std::map<std::string, double>> counters;
};

}  // namespace bench_helpers
