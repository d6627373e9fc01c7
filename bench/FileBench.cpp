// SPDX-License-Identifier: BSD-2-Clause
// Loading and saving music-library-shaped files, XML and binary, beside libplist's own parse
// and write of the same files in the same run, and the ratios between them.
//
//   file_bench DATA_FOLDER [google benchmark flags]
//
// DATA_FOLDER holds library-5mb.plist, library-50mb.plist and their .bplist forms, and may
// hold library-500mb.plist, which only our load reads, to show how its cost grows.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include <proplist/plist.h>
#include "BenchHelpers.h"
#include "LibplistCalls.h"

namespace {

using bench_helpers::RatioReporter;
using bench_helpers::Untimed;

std::filesystem::path gData;

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes and syncs a file the way a save does, so both sides pay for the disk alike.
void WriteSynced(const std::filesystem::path& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fflush(file);
    ::fsync(::fileno(file));
    std::fclose(file);
}

// One row of a ratio table: our time and the other's, real and processor time, each with
// the ratio beside it.
void PrintRatio(RatioReporter& reporter, const char* what, const char* size,
                const std::string& ours, const std::string& other, const char* otherName) {
    const double real = reporter.seconds[ours] / reporter.seconds[other];
    const double cpu = reporter.cpuSeconds[ours] / reporter.cpuSeconds[other];
    std::printf(
        "  %-12s %-5s ours %.3f s, %s %.3f s: ratio %.2f   (processor time: ours %.3f s, "
        "%s %.3f s: ratio %.2f)\n",
        what, size, reporter.seconds[ours], otherName, reporter.seconds[other], real,
        reporter.cpuSeconds[ours], otherName, reporter.cpuSeconds[other], cpu);
}

std::filesystem::path Input(const std::string& size, const char* extension) {
    return gData / ("library-" + size + extension);
}

void SetBytes(benchmark::State& state, const std::filesystem::path& file) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(file)));
}

void OursXmlLoad(benchmark::State& state, std::string size) {
    const auto file = Input(size, ".plist");
    for (auto _ : state) {
        auto doc = std::make_unique<proplist::plist>(file);
        if (doc->error) {
            state.SkipWithError(doc->errorMessage.c_str());
        }
        Untimed(state, [&] { doc.reset(); });
    }
    SetBytes(state, file);
}

void OursXmlSave(benchmark::State& state, std::string size) {
    const auto file = Input(size, ".plist");
    proplist::plist doc(file);
    doc.savePath = gData / "out.plist";
    for (auto _ : state) {
        doc.Save();
    }
    SetBytes(state, file);
}

// Room for size bytes as the library takes room for a large file's bytes and tree: aligned to
// 2 MiB and marked for huge pages, which the kernel gives where it can. Room from malloc would
// take a page fault every 4 KiB, which on a virtual machine costs more than the reading itself,
// and the floor would then stand above what a load must pay.
struct HugeRoom {
    explicit HugeRoom(std::size_t wanted) : size(wanted) {
        constexpr std::size_t kAlign = std::size_t{2} << 20;
        span = wanted + kAlign;
        void* mapped =
            ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base = mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
        if (base != nullptr) {
            const auto address = reinterpret_cast<std::uintptr_t>(base);
            data = base + (kAlign - address % kAlign) % kAlign;
#ifdef MADV_HUGEPAGE
            ::madvise(data, wanted, MADV_HUGEPAGE);
#endif
        }
    }
    HugeRoom(const HugeRoom&) = delete;
    HugeRoom& operator=(const HugeRoom&) = delete;
    ~HugeRoom() {
        if (base != nullptr) {
            ::munmap(base, span);
        }
    }
    char* base = nullptr;
    char* data = nullptr;
    std::size_t size = 0;
    std::size_t span = 0;
};

// The least any XML load must do: read the file and find every line end and every "<" in it.
void XmlLoadFloor(benchmark::State& state, std::string size) {
    const auto file = Input(size, ".plist");
    for (auto _ : state) {
        // Read as a load reads: the size first, then the bytes into room of that size.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat about {};
        ::fstat(fd, &about);
        const auto length = static_cast<std::size_t>(about.st_size);
        const HugeRoom room(length);
        if (room.data == nullptr) {
            ::close(fd);
            state.SkipWithError("no room for the file");
            break;
        }
        char* const bytes = room.data;
        std::size_t done = 0;
        while (done < length) {
            const ssize_t got = ::read(fd, bytes + done, length - done);
            if (got <= 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
        }
        ::close(fd);
        std::size_t found = 0;
        for (const char wanted : {'\n', '<'}) {
            const char* at = bytes;
            const char* const end = at + done;
            while ((at = static_cast<const char*>(
                        std::memchr(at, wanted, static_cast<std::size_t>(end - at)))) != nullptr) {
                ++found;
                ++at;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    SetBytes(state, file);
}

// The least any XML save must do: write the bytes our save writes, and sync them.
void XmlSaveFloor(benchmark::State& state, std::string size) {
    const auto file = Input(size, ".plist");
    std::string bytes;
    {
        proplist::plist doc(file);
        doc.SaveToMemory(bytes, proplist::Format::xml);
    }
    for (auto _ : state) {
        WriteSynced(gData / "out-floor.plist", bytes);
    }
    SetBytes(state, file);
}

void LibplistXmlParse(benchmark::State& state, std::string size) {
    const auto file = Input(size, ".plist");
    for (auto _ : state) {
        void* tree = libplist_calls::ParseXml(ReadFile(file));
        benchmark::DoNotOptimize(tree);
        Untimed(state, [&] { libplist_calls::Free(tree); });
    }
    SetBytes(state, file);
}

void LibplistXmlWrite(benchmark::State& state, std::string size) {
    const auto file = Input(size, ".plist");
    void* tree = libplist_calls::ParseXml(ReadFile(file));
    for (auto _ : state) {
        WriteSynced(gData / "out-libplist.plist", libplist_calls::WriteXml(tree));
    }
    libplist_calls::Free(tree);
    SetBytes(state, file);
}

void OursBinaryLoad(benchmark::State& state, std::string size) {
    const auto file = Input(size, ".bplist");
    for (auto _ : state) {
        auto doc = std::make_unique<proplist::plist>(file);
        if (doc->error) {
            state.SkipWithError(doc->errorMessage.c_str());
        }
        Untimed(state, [&] {
            doc->Cleanup();
            doc.reset();
        });
    }
    SetBytes(state, file);
}

void OursBinarySave(benchmark::State& state, std::string size) {
    const auto source = Input(size, ".bplist");
    const auto copy = gData / "out.bplist";
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
    proplist::plist doc(copy);
    for (auto _ : state) {
        doc.Save();
    }
    doc.Cleanup();
    SetBytes(state, source);
}

// The document read from the binary file, saved as XML: what a binary save is held against.
void OursBinaryDocumentXmlSave(benchmark::State& state, std::string size) {
    const auto source = Input(size, ".bplist");
    proplist::plist doc(source);
    doc.Cleanup();
    doc.isBinary = false;
    doc.savePath = gData / "out-binary-document.plist";
    for (auto _ : state) {
        doc.Save();
    }
    SetBytes(state, source);
}

void LibplistBinaryParse(benchmark::State& state, std::string size) {
    const auto file = Input(size, ".bplist");
    for (auto _ : state) {
        void* tree = libplist_calls::ParseBinary(ReadFile(file));
        benchmark::DoNotOptimize(tree);
        Untimed(state, [&] { libplist_calls::Free(tree); });
    }
    SetBytes(state, file);
}

void LibplistBinaryWrite(benchmark::State& state, std::string size) {
    const auto file = Input(size, ".bplist");
    void* tree = libplist_calls::ParseBinary(ReadFile(file));
    for (auto _ : state) {
        WriteSynced(gData / "out-libplist.bplist", libplist_calls::WriteBinary(tree));
    }
    libplist_calls::Free(tree);
    SetBytes(state, file);
}

}  // namespace

int main(int argc, char** argv) {
    gData = bench_helpers::DataFolder(argc, argv);
    const bench_helpers::SizedBench cases[] = {
        {"xml load/ours", OursXmlLoad},
        {"xml load/floor", XmlLoadFloor},
        {"xml load/libplist", LibplistXmlParse},
        {"xml save/ours", OursXmlSave},
        {"xml save/floor", XmlSaveFloor},
        {"xml save/libplist", LibplistXmlWrite},
        {"binary load/ours", OursBinaryLoad},
        {"binary load/libplist", LibplistBinaryParse},
        {"binary save/ours", OursBinarySave},
        {"binary save/libplist", LibplistBinaryWrite},
        {"binary save/ours as xml", OursBinaryDocumentXmlSave},
    };
    for (const char* size : {"5mb", "50mb"}) {
        for (const auto& [name, run] : cases) {
            benchmark::RegisterBenchmark((std::string(name) + "/" + size).c_str(), run,
                                         std::string(size))
                ->Unit(benchmark::kMillisecond)
                ->Iterations(std::string(size) == "5mb" ? 3 : 1)
                ->Repetitions(std::string(size) == "5mb" ? 5 : 3)
                ->ReportAggregatesOnly(true)
                ->UseRealTime();
        }
    }
    // The large file is only loaded, once, by us: its time beside the others shows the growth.
    if (std::filesystem::exists(Input("500mb", ".plist"))) {
        benchmark::RegisterBenchmark("xml load/ours/500mb", OursXmlLoad, std::string("500mb"))
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf(
        "\nRatio of our time to libplist's in the same run (goals: xml load <= 0.15, xml save <= "
        "0.3, binary load <= 0.25, binary save <= 0.1)\n");
    for (const char* size : {"5mb", "50mb"}) {
        for (const char* what : {"xml load", "xml save", "binary load", "binary save"}) {
            const std::string ours = std::string(what) + "/ours/" + size;
            const std::string theirs = std::string(what) + "/libplist/" + size;
            if (reporter.seconds.count(ours) && reporter.seconds.count(theirs)) {
                PrintRatio(reporter, what, size, ours, theirs, "libplist");
            }
        }
    }
    std::printf(
        "\nRatio of our time to the floor in the same run (the floor: reading the file and "
        "finding each line end and \"<\" with memchr for a load; writing the same bytes and "
        "fsync for a save; goals: <= 1.5)\n");
    for (const char* size : {"5mb", "50mb"}) {
        for (const char* what : {"xml load", "xml save"}) {
            const std::string ours = std::string(what) + "/ours/" + size;
            const std::string floor = std::string(what) + "/floor/" + size;
            if (reporter.seconds.count(ours) && reporter.seconds.count(floor)) {
                PrintRatio(reporter, what, size, ours, floor, "floor");
            }
        }
    }
    std::printf("\nGrowth of our xml load with the file's size (goal: the same time per MB)\n");
    for (const char* size : {"5mb", "50mb", "500mb"}) {
        const std::string name = std::string("xml load/ours/") + size;
        if (reporter.seconds.count(name)) {
            const double megabytes =
                static_cast<double>(std::filesystem::file_size(Input(size, ".plist"))) / 1e6;
            std::printf("  %-6s %8.1f MB  %8.3f s  %6.2f ms per MB\n", size, megabytes,
                        reporter.seconds[name], reporter.seconds[name] * 1e3 / megabytes);
        }
    }
    std::printf("\nBinary save against an XML save of the same document (goal: <= 2)\n");
    for (const char* size : {"5mb", "50mb"}) {
        const std::string binary = std::string("binary save/ours/") + size;
        const std::string xml = std::string("binary save/ours as xml/") + size;
        if (reporter.seconds.count(binary) && reporter.seconds.count(xml)) {
            std::printf("  %-5s %.3f s vs %.3f s  ratio %.2f\n", size, reporter.seconds[binary],
                        reporter.seconds[xml], reporter.seconds[binary] / reporter.seconds[xml]);
        }
    }
    benchmark::Shutdown();
    return 0;
}
