// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// What the Google Benchmark programs share: freeing a loaded tree between timed runs, and a
// reporter that keeps each result for the ratios printed after the table.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <map>
#include <string>
#include <vector>

namespace bench_helpers {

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
                for (const auto& [counter, value] : run.counters) {
                    counters[name][counter] = value.value;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
    std::map<std::string, std::map<std::string, double>> counters;
};

}  // namespace bench_helpers
