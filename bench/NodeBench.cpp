// SPDX-License-Identifier: BSD-2-Clause
// Building one node of N entries and reading every entry back: the time per entry must stay
// flat from a thousand entries to a hundred thousand.

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include <proplist/plist.h>

namespace {

std::vector<std::string> Keys(std::int64_t n) {
    std::vector<std::string> keys;
    keys.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        keys.push_back("Track " + std::to_string(i));
    }
    return keys;
}

// A dictionary of N strings: SetString each, then GetString each.
void BM_DictSetAndGetString(benchmark::State& state) {
    const std::vector<std::string> keys = Keys(state.range(0));
    for (auto _ : state) {
        proplist::plist doc;
        proplist::plistDict& root = *doc.root;
        for (const std::string& key : keys) {
            root.SetString(key, "value of " + key);
        }
        std::size_t length = 0;
        for (const std::string& key : keys) {
            length += root.GetString(key).size();
        }
        benchmark::DoNotOptimize(length);
    }
    state.counters["per entry"] = benchmark::Counter(
        static_cast<double>(state.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same work on std::unordered_map, as a yardstick for what the memory system costs as the
// table outgrows the caches.
void BM_StdUnorderedMapYardstick(benchmark::State& state) {
    const std::vector<std::string> keys = Keys(state.range(0));
    for (auto _ : state) {
        std::unordered_map<std::string, std::string> table;
        for (const std::string& key : keys) {
            table[key] = "value of " + key;
        }
        std::size_t length = 0;
        for (const std::string& key : keys) {
            length += std::string(table.at(key)).size();
        }
        benchmark::DoNotOptimize(length);
    }
    state.counters["per entry"] = benchmark::Counter(
        static_cast<double>(state.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// An array of N child dictionaries: AppendDict each, then index each position.
void BM_ArrayAppendAndIndex(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        proplist::plist doc;
        doc.root->AddArray("items");
        proplist::plistDict* items = doc.root->child("items");
        for (std::int32_t i = 0; i < n; ++i) {
            items->AppendDict();
        }
        std::size_t found = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            found += items->index(i) != nullptr ? 1u : 0u;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["per entry"] = benchmark::Counter(
        static_cast<double>(state.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_DictSetAndGetString)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdUnorderedMapYardstick)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayAppendAndIndex)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
