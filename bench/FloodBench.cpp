// Inputs made to be slow, beside ordinary inputs of the same shape and size: load time per
// megabyte of each, and the ratio between them, which stays near 1 when loading is linear.
//
//   flood_bench FOLDER [ENTRIES]
//
// 1. Keys whose hashes collide: 16-byte keys that all have one value under the standard
//    library's std::hash (a fixed hash any file can be made against), against ordinary keys.
// 2. Dictionaries each declared again as a scalar under the same key, which replaces a child
//    node, against as many dictionaries followed by as many new scalar keys.
// 3. As many elements of kinds of their own in one dictionary as a node tells apart, each
//    named once, against as many <string> elements with names of the same length.
//
// Then edits made to be slow, beside the same number of ordinary edits (time, and the ratio):
//
// 4. A dictionary emptied from its first key on, against one emptied from its last key back
//    (where no entry has ever had to move); and one emptied in a random order, against the
//    same keys looked up in that order.
// 5. A find-and-replace through library-50mb.plist, when FOLDER holds it: every hit of "Blue"
//    rewritten before FindNext goes on, against stepping through the same hits unchanged.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <proplist/plist.h>

namespace {

// libstdc++'s std::hash for strings (MurmurHash2, 64 bits, a fixed seed), step by step.
constexpr std::uint64_t kMul = 0xc6a4a7935bd1e995ULL;
constexpr std::uint64_t kSeed = 0xc70f6907ULL;

std::uint64_t ShiftMix(std::uint64_t v) {
    return v ^ (v >> 47);
}

std::uint64_t Inverse(std::uint64_t odd) {
    std::uint64_t x = odd;  // Newton's iteration doubles the correct low bits each time.
    for (int i = 0; i < 6; ++i) {
        x *= 2 - odd * x;
    }
    return x;
}

std::uint64_t Load8(const char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = v << 8 | static_cast<unsigned char>(p[i]);
    }
    return v;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";

bool Plain(unsigned char c) {
    return c >= 0x21 && c <= 0x7e && c != '<' && c != '&' && c != '>';
}

// count keys of 16 printable bytes whose std::hash values are all the same: the second half
// of each key is chosen to bring the hash's state back to one value after any first half.
std::vector<std::string> CollidingKeys(std::size_t count) {
    const std::uint64_t inverse = Inverse(kMul);
    const std::uint64_t h0 = kSeed ^ (16 * kMul);
    const std::uint64_t target = 0x0123456789abcdefULL;
    const std::uint64_t wanted = target * inverse;  // the state before the last multiply
    std::vector<std::string> keys;
    char first[8];
    for (std::uint64_t n = 0; keys.size() < count; ++n) {
        std::uint64_t v = n;
        for (char& c : first) {
            c = kAlphabet[v % 64];
            v /= 64;
        }
        const std::uint64_t d1 = ShiftMix(Load8(first) * kMul) * kMul;
        const std::uint64_t h1 = (h0 ^ d1) * kMul;
        const std::uint64_t d2 = h1 ^ wanted;
        const std::uint64_t block = ShiftMix(d2 * inverse) * inverse;
        char second[8];
        bool plain = true;
        for (int i = 0; i < 8; ++i) {
            second[i] = static_cast<char>(block >> (8 * i));
            plain = plain && Plain(static_cast<unsigned char>(second[i]));
        }
        if (plain) {
            keys.emplace_back(std::string(first, 8) + std::string(second, 8));
        }
    }
    return keys;
}

std::string Head() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
}

std::string KeysFile(const std::vector<std::string>& keys) {
    std::string text = Head();
    for (const std::string& key : keys) {
        text += "\t<key>" + key + "</key>\n\t<true/>\n";
    }
    return text + "</dict>\n</plist>\n";
}

std::string ReplacedFile(std::size_t count, bool replace) {
    std::string text = Head();
    for (std::size_t i = 0; i < count; ++i) {
        text += "\t<key>k" + std::to_string(i) + "</key>\n\t<dict/>\n";
    }
    for (std::size_t i = 0; i < count; ++i) {
        text += "\t<key>" + std::string(replace ? "k" : "s") + std::to_string(i) +
                "</key>\n\t<string>x</string>\n";
    }
    return text + "</dict>\n</plist>\n";
}

// Entries whose values are each an element of a name of its own, "e" and five digits, or
// all <string> elements, a name of the same length.
std::string KindsFile(std::size_t count, bool distinct) {
    std::string text = Head();
    char name[16];
    for (std::size_t i = 0; i < count; ++i) {
        if (distinct) {
            std::snprintf(name, sizeof name, "e%05zu", i % 100000);
        } else {
            std::snprintf(name, sizeof name, "string");
        }
        text += "\t<key>k" + std::to_string(i) + "</key>\n\t<" + name + ">x</" + name + ">\n";
    }
    return text + "</dict>\n</plist>\n";
}

struct Result {
    double megabytes;
    double seconds;
};

Result Measure(const std::filesystem::path& file, const std::string& text, std::size_t entries) {
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        proplist::plist doc(file);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (doc.error || static_cast<std::size_t>(doc.root->count()) != entries) {
            std::fprintf(stderr, "%s: %s\n", file.c_str(), doc.errorMessage.c_str());
        }
        best = std::min(best, seconds);
        if (seconds > 5) {
            break;  // One run of a slow input says enough.
        }
    }
    std::filesystem::remove(file);
    return {static_cast<double>(text.size()) / 1e6, best};
}

void Report(const char* what, const Result& slow, const Result& ordinary) {
    const double slowRate = slow.seconds * 1e3 / slow.megabytes;
    const double ordinaryRate = ordinary.seconds * 1e3 / ordinary.megabytes;
    std::printf(
        "  %-34s %5.1f MB %9.1f ms %8.1f ms/MB | ordinary %5.1f MB %7.1f ms %6.1f ms/MB"
        " | ratio %.2f\n",
        what, slow.megabytes, slow.seconds * 1e3, slowRate, ordinary.megabytes,
        ordinary.seconds * 1e3, ordinaryRate, slowRate / ordinaryRate);
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The least of three runs of measure: what the machine's other work added least to.
template <typename Measure>
double Best(Measure measure) {
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        best = std::min(best, measure());
    }
    return best;
}

void ReportEdits(const char* what, std::size_t count, double slow, double ordinary) {
    std::printf("  %-34s %8zu edits %9.1f ms | ordinary %9.1f ms | ratio %.2f\n", what, count,
                slow * 1e3, ordinary * 1e3, slow / ordinary);
}

// Seconds to remove the keys of a dictionary holding them, in the given order; or, with
// lookOnly, to look each one up in that order, which touches the same memory in the same order.
double Empty(const std::vector<std::string>& keys, const std::vector<std::size_t>& order,
             bool lookOnly = false) {
    proplist::plist doc;
    proplist::plistDict& node = *doc.root->child("big");
    for (const std::string& key : keys) {
        node.SetInteger(key, 1);
    }
    std::size_t found = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const std::size_t i : order) {
        if (lookOnly) {
            found += node.Exists(keys[i]) ? 1u : 0u;
        } else {
            node.Remove(keys[i]);
        }
    }
    const double seconds = Seconds(start);
    if (lookOnly ? found != keys.size() : node.count() != 0) {
        std::fprintf(stderr, "the dictionary was not emptied\n");
    }
    return seconds;
}

void Removals(std::size_t count) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < count; ++i) {
        keys.push_back("key " + std::to_string(i));
    }
    std::vector<std::size_t> forward(count);
    for (std::size_t i = 0; i < count; ++i) {
        forward[i] = i;
    }
    std::vector<std::size_t> backward(forward.rbegin(), forward.rend());
    std::vector<std::size_t> shuffled = forward;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(1));
    ReportEdits("dictionary emptied from first key", count,
                Best([&] { return Empty(keys, forward); }),
                Best([&] { return Empty(keys, backward); }));
    // A random order reaches memory at random, which costs more than any removal's own work:
    // against looking the keys up in the same order.
    ReportEdits("dictionary emptied in random order", count,
                Best([&] { return Empty(keys, shuffled); }),
                Best([&] { return Empty(keys, shuffled, true); }));
}

// Seconds to step through every hit of text, rewriting each (replaced by a text without it)
// when replace is set; and the number of hits.
double FindAndReplace(const std::filesystem::path& file, const char* text, bool replace,
                      std::size_t& hits) {
    proplist::plist doc(file);
    hits = 0;
    const auto start = std::chrono::steady_clock::now();
    for (bool more = doc.Find(text); more; more = doc.FindNext(text)) {
        ++hits;
        if (replace) {
            std::string value = doc.foundValue;
            for (std::size_t at; (at = value.find(text)) != std::string::npos;) {
                value.replace(at, std::strlen(text), "Azure");
            }
            doc.foundDict->SetString(doc.foundKey, value);
        }
    }
    return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [ENTRIES]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::size_t count = argc > 2 ? std::stoul(argv[2]) : 100000;
    std::filesystem::create_directories(folder);
    const auto file = folder / ("flood-" + std::to_string(::getpid()) + ".plist");

    const std::vector<std::string> colliding = CollidingKeys(count);
    std::vector<std::string> ordinary;
    for (std::size_t i = 0; i < count; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "k%015zu", i);
        ordinary.emplace_back(key);
    }
    std::printf("Load time per MB of inputs made to be slow, against ordinary ones (%zu entries)\n",
                count);
    Report("keys whose std::hash collide", Measure(file, KeysFile(colliding), count),
           Measure(file, KeysFile(ordinary), count));
    Report("child nodes replaced by scalars", Measure(file, ReplacedFile(count, true), count),
           Measure(file, ReplacedFile(count, false), 2 * count));
    // As many kinds of element as a node tells apart, the most a file may name in one node.
    const std::size_t kinds = std::min<std::size_t>(count, 65527);
    Report("an element name of its own each", Measure(file, KindsFile(kinds, true), kinds),
           Measure(file, KindsFile(kinds, false), kinds));

    std::printf("Edits made to be slow, against ordinary ones\n");
    Removals(count);
    const auto library = folder / "library-50mb.plist";
    if (std::filesystem::exists(library)) {
        std::size_t replaced = 0;
        std::size_t stepped = 0;
        const double rewriting =
            Best([&] { return FindAndReplace(library, "Blue", true, replaced); });
        const double stepping =
            Best([&] { return FindAndReplace(library, "Blue", false, stepped); });
        if (replaced != stepped) {
            std::fprintf(stderr, "%zu hits replaced, %zu stepped through\n", replaced, stepped);
        }
        ReportEdits("find-and-replace, each hit rewritten", replaced, rewriting, stepping);
    }
    return 0;
}
