// SPDX-License-Identifier: BSD-2-Clause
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
//    same keys looked up in that order. An array emptied one removal at a time from its
//    first element, and from its last, each against the dictionary emptied the same way
//    (goal: at most 2x; every element behind a removed one takes the next lower key).
// 5. A find-and-replace through library-50mb.plist, when FOLDER holds it: every hit of "Blue"
//    rewritten before FindNext goes on, against stepping through the same hits unchanged.
// 6. Binary files: strings whose hashes collide under a fixed hash, saved; an offset table of
//    objects nothing references, loaded; entries shared far down, loaded, dumped and saved:
//    each against an ordinary binary file of the same size.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

// --- Binary files --------------------------------------------------------------------------------

std::string Be(std::uint64_t value, std::size_t width) {
    std::string out(width, '\0');
    for (std::size_t i = width; i-- > 0;) {
        out[i] = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
    return out;
}

// A binary property list of the given objects, numbered from 0, the root first; references
// of refSize bytes.
std::string Binary(const std::vector<std::string>& objects, int refSize,
                   std::uint64_t extraObjects = 0) {
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(out.size());
        out += object;
    }
    const std::uint64_t table = out.size();
    const std::size_t offsetSize = table < 256 ? 1 : table < 65536 ? 2 : 4;
    for (const std::uint64_t offset : offsets) {
        out += Be(offset, offsetSize);
    }
    // Entries of the table that point at the root again, and are never referenced.
    for (std::uint64_t i = 0; i < extraObjects; ++i) {
        out += Be(8, offsetSize);
    }
    out += std::string(6, '\0');
    out += static_cast<char>(offsetSize);
    out += static_cast<char>(refSize);
    out += Be(objects.size() + extraObjects, 8);
    out += Be(0, 8);
    out += Be(table, 8);
    return out;
}

// A container of count references of 4 bytes, as given by ref(i).
std::string Container(char kind, std::uint64_t count,
                      const std::function<std::uint64_t(std::uint64_t)>& ref) {
    std::string out(1, static_cast<char>((kind << 4) | 0xF));
    out += "\x12" + Be(count, 4);
    for (std::uint64_t i = 0; i < count; ++i) {
        out += Be(ref(i), 4);
    }
    return out;
}

std::string Ascii(const std::string& text) {
    std::string out(1, static_cast<char>(0x5F));
    out += "\x12" + Be(text.size(), 4);
    return out + text;
}

// A root {"v": [strings...]}.
std::string StringsFile(const std::vector<std::string>& strings) {
    std::vector<std::string> objects = {"", Ascii("v")};
    objects[0] = "\xD1" + Be(1, 4) + Be(2, 4);
    objects.push_back(Container(0xA, strings.size(), [](std::uint64_t i) { return 3 + i; }));
    for (const std::string& text : strings) {
        objects.push_back(Ascii(text));
    }
    return Binary(objects, 4);
}

// count strings of 32 ASCII bytes with one state under a fixed hash of the kind a table of
// strings might use (eight bytes at a time, no secret): the last eight bytes of each undo what
// the first 24 did to it.
std::vector<std::string> CollidingStrings(std::size_t count) {
    const std::uint64_t target = 0x0123456789abcdefULL;
    std::vector<std::string> strings;
    for (std::uint64_t n = 0; strings.size() < count; ++n) {
        char text[33];
        std::snprintf(text, sizeof text, "%024llx", static_cast<unsigned long long>(n));
        std::string s(text, 24);
        s.append(8, 'a');
        // The state before the last word: recompute over the first 24 bytes.
        std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ 32;
        for (std::size_t i = 0; i < 24; i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, s.data() + i, 8);
            hash = (hash ^ word) * 0xBF58476D1CE4E5B9ull;
            hash ^= hash >> 31;
        }
        const std::uint64_t last = hash ^ target;
        bool ascii = true;
        for (int i = 0; i < 8; ++i) {
            const auto c = static_cast<unsigned char>(last >> (8 * i));
            ascii = ascii && c >= 0x20 && c < 0x7F;
        }
        if (ascii) {
            std::memcpy(s.data() + 24, &last, 8);
            strings.push_back(s);
        }
    }
    return strings;
}

// levels arrays each holding the next, the last holding one array outer times over, which holds
// inner integers.
std::string SharedFile(int levels, std::uint64_t outer, std::uint64_t inner) {
    std::vector<std::string> objects = {"\xD1" + Be(1, 4) + Be(2, 4), Ascii("v")};
    for (int i = 0; i < levels; ++i) {
        objects.push_back(Container(0xA, 1, [i](std::uint64_t) { return 3 + i; }));
    }
    const std::uint64_t shared = 3 + static_cast<std::uint64_t>(levels);
    objects.push_back(Container(0xA, outer, [shared](std::uint64_t) { return shared; }));
    objects.push_back(Container(0xA, inner, [shared](std::uint64_t) { return shared + 1; }));
    objects.push_back("\x10\x01");
    return Binary(objects, 4);
}

double Seconds(const std::function<void()>& work) {
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, seconds);
        if (seconds > 5) {
            break;
        }
    }
    return best;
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

// Seconds to empty an array of count integers by removing the element at its first or its
// last position until none is left.
double EmptyArray(std::size_t count, bool fromTheEnd) {
    proplist::plist doc;
    doc.root->AddArray("big");
    proplist::plistDict& node = *doc.root->child("big");
    for (std::size_t i = 0; i < count; ++i) {
        node.AppendInteger(1);
    }
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = count; i > 0; --i) {
        node.Remove(fromTheEnd ? static_cast<std::int32_t>(i - 1) : 0);
    }
    const double seconds = Seconds(start);
    if (node.count() != 0 || doc.error) {
        std::fprintf(stderr, "the array was not emptied\n");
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
    ReportEdits("array emptied from first element", count,
                Best([&] { return EmptyArray(count, false); }),
                Best([&] { return Empty(keys, forward); }));
    ReportEdits("array emptied from last element", count,
                Best([&] { return EmptyArray(count, true); }),
                Best([&] { return Empty(keys, backward); }));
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

    const auto binaryFile = folder / ("flood-" + std::to_string(::getpid()) + ".bplist");
    const auto write = [&binaryFile](const std::string& bytes) {
        std::ofstream out(binaryFile, std::ios::binary | std::ios::trunc);
        out << bytes;
    };
    const auto loadTime = [&](const std::string& bytes) {
        write(bytes);
        const double seconds = Seconds([&] {
            proplist::plist doc(binaryFile);
            if (doc.error) {
                std::fprintf(stderr, "%s\n", doc.errorMessage.c_str());
            }
        });
        return Result{static_cast<double>(bytes.size()) / 1e6, seconds};
    };
    const auto saveTime = [&](const std::string& bytes) {
        write(bytes);
        proplist::plist doc(binaryFile);
        const double seconds = Seconds([&] {
            doc.Save(true);
            if (doc.error) {
                std::fprintf(stderr, "%s\n", doc.errorMessage.c_str());
            }
        });
        return Result{static_cast<double>(bytes.size()) / 1e6, seconds};
    };
    std::vector<std::string> plain;
    for (std::size_t i = 0; i < count; ++i) {
        char text[40];
        std::snprintf(text, sizeof text, "%032zu", i);
        plain.emplace_back(text);
    }
    std::printf("Binary files, per MB, against ordinary ones of the same size\n");
    Report("save: strings of one fixed hash", saveTime(StringsFile(CollidingStrings(count))),
           saveTime(StringsFile(plain)));
    // 20 unreferenced objects an entry: a table far larger than what it holds.
    const std::string empty = Binary({std::string("\xD0")}, 1, 20 * count);
    std::vector<std::string> filler;
    for (std::size_t i = 0; filler.size() * 37 < empty.size(); ++i) {
        filler.push_back(plain[i % plain.size()]);
    }
    Report("load: objects nothing references", loadTime(empty), loadTime(StringsFile(filler)));
    // The same entries 500 levels down and at the top: loaded, dumped and saved with its copy
    // (the dump and the copy of the first are refused).
    const auto loadDumpSave = [&](const std::string& bytes) {
        write(bytes);
        const double seconds = Seconds([&] {
            proplist::plist doc(binaryFile);
            if (doc.error) {
                std::fprintf(stderr, "%s\n", doc.errorMessage.c_str());
            }
            doc.Dump();
            doc.Save();
            doc.Cleanup();
        });
        return Result{static_cast<double>(bytes.size()) / 1e6, seconds};
    };
    const std::uint64_t outer = std::max<std::uint64_t>(count / 100, 1);
    Report("load, dump, save: entries deep down", loadDumpSave(SharedFile(500, outer, 1000)),
           loadDumpSave(SharedFile(0, outer, 1000)));
    std::filesystem::remove(binaryFile);
    return 0;
}
