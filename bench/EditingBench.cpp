// Editing large trees: removing an array element must cost one pass over the array (time per
// element flat as the array grows), a deep copy one step per entry copied, and emptying a
// dictionary key by key the same per key from either end.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <proplist/plist.h>

namespace {

// An array of N strings and dictionaries, alternating, under "items".
proplist::plistDict& Fill(proplist::plist& doc, std::int64_t n) {
    doc.root->AddArray("items");
    proplist::plistDict& items = *doc.root->child("items");
    for (std::int64_t i = 0; i < n; ++i) {
        if (i % 2 == 0) {
            items.AppendString("element " + std::to_string(i));
        } else {
            items.AppendDict();
            items.index(items.indexOf)->SetInteger("n", static_cast<double>(i));
        }
    }
    return items;
}

// Remove the first element (every later one moves up), then append one to keep the size.
void BM_RemoveFirstOfArray(benchmark::State& state) {
    proplist::plist doc;
    proplist::plistDict& items = Fill(doc, state.range(0));
    for (auto _ : state) {
        items.Remove(0);
        items.AppendString("again");
    }
    state.SetComplexityN(state.range(0));
    state.counters["per element"] = benchmark::Counter(
        static_cast<double>(state.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Copy the whole array, with its child dictionaries, into a fresh dictionary.
void BM_CopyArray(benchmark::State& state) {
    proplist::plist doc;
    Fill(doc, state.range(0));
    for (auto _ : state) {
        doc.root->Copy("items", doc.root->child("copy"));
        state.PauseTiming();
        doc.root->Remove("copy");
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
    state.counters["per entry"] = benchmark::Counter(
        static_cast<double>(state.range(0) * 3 / 2),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Copy a chain of N nested dictionaries, each holding one integer.
void BM_CopyDeepChain(benchmark::State& state) {
    proplist::plist doc;
    proplist::plistDict* node = doc.root->child("chain");
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        node->SetInteger("level", static_cast<double>(i));
        node = node->child("next");
    }
    for (auto _ : state) {
        doc.root->Copy("chain", doc.root->child("copy"));
        state.PauseTiming();
        doc.root->Remove("copy");
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
    state.counters["per level"] = benchmark::Counter(
        static_cast<double>(state.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Empty a dictionary of N keys one key at a time, from the last key back and from the first key
// on: a removal leaves a gap rather than moving the later entries up, so each should cost the
// same wherever it stands and whatever N.
void EmptyDictionary(benchmark::State& state, bool fromTheEnd) {
    const std::int64_t n = state.range(0);
    std::vector<std::string> keys;
    for (std::int64_t i = 0; i < n; ++i) {
        keys.push_back("key " + std::to_string(i));
    }
    for (auto _ : state) {
        state.PauseTiming();
        proplist::plist doc;
        proplist::plistDict& node = *doc.root->child("big");
        for (const std::string& key : keys) {
            node.SetInteger(key, 1);
        }
        state.ResumeTiming();
        for (std::int64_t i = 0; i < n; ++i) {
            node.Remove(keys[static_cast<std::size_t>(fromTheEnd ? n - 1 - i : i)]);
        }
        benchmark::DoNotOptimize(node.count());
    }
    state.SetComplexityN(n);
    state.counters["per key"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void BM_EmptyDictionaryFromTheEnd(benchmark::State& state) {
    EmptyDictionary(state, true);
}

void BM_EmptyDictionaryFromTheStart(benchmark::State& state) {
    EmptyDictionary(state, false);
}

}  // namespace

BENCHMARK(BM_RemoveFirstOfArray)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity();
BENCHMARK(BM_CopyArray)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity();
BENCHMARK(BM_CopyDeepChain)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();
BENCHMARK(BM_EmptyDictionaryFromTheEnd)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();
BENCHMARK(BM_EmptyDictionaryFromTheStart)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

BENCHMARK_MAIN();
