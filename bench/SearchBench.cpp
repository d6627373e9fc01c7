// SPDX-License-Identifier: BSD-2-Clause
// Stepping through every match of a search and dumping the document, on music-library-shaped
// files, each against the time of loading the same file.
//
//   search_bench DATA_FOLDER [google benchmark flags]
//
// DATA_FOLDER holds library-5mb.plist and library-50mb.plist. The text searched for, "MPEG
// audio", stands in every track's "Kind" and nowhere else, so it matches once per track.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <proplist/clipboard.h>
#include <proplist/plist.h>
#include "BenchHelpers.h"

namespace {

using bench_helpers::RatioReporter;
using bench_helpers::Untimed;

std::filesystem::path gData;
constexpr const char* kOncePerTrack = "MPEG audio";

std::filesystem::path Input(const std::string& size) {
    return gData / ("library-" + size + ".plist");
}

void Load(benchmark::State& state, std::string size) {
    const auto file = Input(size);
    for (auto _ : state) {
        auto doc = std::make_unique<proplist::plist>(file);
        if (doc->error) {
            state.SkipWithError(doc->errorMessage.c_str());
        }
        Untimed(state, [&] { doc.reset(); });
    }
}

// Find and then FindNext until there is no further match, calling afterEach(doc) after each.
template <typename AfterEach>
void StepThroughMatches(benchmark::State& state, const std::string& size, AfterEach afterEach) {
    proplist::plist doc(Input(size));
    std::int64_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (bool more = doc.Find(kOncePerTrack); more; more = doc.FindNext(kOncePerTrack)) {
            ++matches;
            afterEach(doc);
        }
    }
    state.counters["matches"] = static_cast<double>(matches);
}

void EveryMatch(benchmark::State& state, std::string size) {
    StepThroughMatches(state, size, [](proplist::plist&) {});
}

// The same, with every call walking from the root: a move of the root's cursor counts as a
// change, which the walk then undoes.
void EveryMatchFromTheRoot(benchmark::State& state, std::string size) {
    StepThroughMatches(state, size, [](proplist::plist& doc) { doc.root->MoveFirst(); });
}

// One search for a text found nowhere: every mark cleared and the whole tree walked.
void OneWholeWalk(benchmark::State& state, std::string size) {
    proplist::plist doc(Input(size));
    for (auto _ : state) {
        benchmark::DoNotOptimize(doc.Find("no such text"));
    }
}

void Dump(benchmark::State& state, std::string size) {
    proplist::plist doc(Input(size));
    doc.Find(kOncePerTrack);
    for (auto _ : state) {
        doc.Dump();
    }
    state.counters["image MB"] = static_cast<double>(proplist::GetClipboard().Text().size()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    gData = bench_helpers::DataFolder(argc, argv);
    const bench_helpers::SizedBench cases[] = {
        {"load", Load},
        {"every match", EveryMatch},
        {"one whole walk", OneWholeWalk},
        {"dump", Dump},
    };
    for (const char* size : {"5mb", "50mb"}) {
        for (const auto& [name, run] : cases) {
            benchmark::RegisterBenchmark((std::string(name) + "/" + size).c_str(), run,
                                         std::string(size))
                ->Unit(benchmark::kMillisecond)
                ->Iterations(std::string(size) == "5mb" ? 10 : 3)
                ->UseRealTime();
        }
    }
    // Only on the small file: on the large one it takes minutes.
    benchmark::RegisterBenchmark("every match from the root/5mb", EveryMatchFromTheRoot,
                                 std::string("5mb"))
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nAgainst the time of loading the same file\n");
    for (const char* size : {"5mb", "50mb"}) {
        const std::string load = std::string("load/") + size;
        if (!reporter.seconds.count(load)) {
            continue;
        }
        const double loadSeconds = reporter.seconds[load];
        for (const char* what : {"every match", "every match from the root", "dump"}) {
            const std::string name = std::string(what) + "/" + size;
            if (reporter.seconds.count(name)) {
                std::printf("  %-25s %-5s %.3f s vs load %.3f s  ratio %.2f\n", what, size,
                            reporter.seconds[name], loadSeconds,
                            reporter.seconds[name] / loadSeconds);
            }
        }
    }
    // Walking from the root on every call costs the square of the file's size.
    const std::string small = "every match from the root/5mb";
    auto& counters = reporter.counters;
    if (reporter.seconds.count(small) && counters[small].count("matches") &&
        counters["every match/50mb"].count("matches")) {
        const double growth = counters["every match/50mb"]["matches"] / counters[small]["matches"];
        std::printf("  every match from the root 50mb  about %.0f s, from the small file's time\n",
                    reporter.seconds[small] * growth * growth);
    }
    benchmark::Shutdown();
    return 0;
}
