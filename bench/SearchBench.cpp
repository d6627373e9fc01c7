// Stepping through every match of a search and dumping the document, on music-library-shaped
// files, each against the time of loading the same file.
//
//   search_bench DATA_FOLDER [google benchmark flags]
//
// DATA_FOLDER holds library-5mb.plist and library-50mb.plist. The text searched for, "MPEG
// audio", stands in every track's "Kind" and nowhere else, so it matches once per track.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <proplist/clipboard.h>
#include <proplist/plist.h>

namespace {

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
        state.PauseTiming();
        doc.reset();
        ::malloc_trim(0);
        state.ResumeTiming();
    }
}

// Find and then FindNext until there is no further match.
void EveryMatch(benchmark::State& state, std::string size) {
    proplist::plist doc(Input(size));
    std::int64_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (bool more = doc.Find(kOncePerTrack); more; more = doc.FindNext(kOncePerTrack)) {
            ++matches;
        }
    }
    state.counters["matches"] = static_cast<double>(matches);
}

// One walk over the whole tree: what each step through the matches would cost if every call
// walked from the root.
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

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                seconds[run.run_name.function_name] = run.GetAdjustedRealTime() / 1e3;
                if (run.counters.count("matches")) {
                    matches[run.run_name.function_name] = run.counters.at("matches").value;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
    std::map<std::string, double> matches;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DATA_FOLDER [benchmark flags]\n", argv[0]);
        return 2;
    }
    gData = argv[1];
    const std::pair<const char*, void (*)(benchmark::State&, std::string)> cases[] = {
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
        for (const char* what : {"every match", "dump"}) {
            const std::string name = std::string(what) + "/" + size;
            if (reporter.seconds.count(name)) {
                std::printf("  %-12s %-5s %.3f s vs load %.3f s  ratio %.2f\n", what, size,
                            reporter.seconds[name], loadSeconds,
                            reporter.seconds[name] / loadSeconds);
            }
        }
        const std::string every = std::string("every match/") + size;
        const std::string walk = std::string("one whole walk/") + size;
        if (reporter.matches.count(every) && reporter.seconds.count(walk)) {
            // Each call would walk from the root to its match: half the tree on average.
            std::printf(
                "  %.0f matches; walking from the root on every call would take about "
                "%.0f s\n",
                reporter.matches[every], reporter.matches[every] * reporter.seconds[walk] / 2);
        }
    }
    benchmark::Shutdown();
    return 0;
}
