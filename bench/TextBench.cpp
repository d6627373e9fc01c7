// SPDX-License-Identifier: BSD-2-Clause
// The text form against the XML form of the same tree: a project file shaped like a large
// Xcode project (about 5 MB: objects of a few kinds, one-line build files, groups with lists
// of children, build settings), loaded, saved after one edit, and written afresh.
//
//   text_bench DATA_FOLDER [google benchmark flags]
//
// The files are made in DATA_FOLDER on each run (project-5mb.pbxproj and its XML form).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <proplist/plist.h>
#include "BenchHelpers.h"

namespace {

using bench_helpers::RatioReporter;
using bench_helpers::Untimed;

// Set from the command line in main before any benchmark runs; every input and output path is
// built on it.
std::filesystem::path gData;

// An identifier as Xcode makes them: 24 hexadecimal digits.
std::string Id(unsigned kind, unsigned n) {
    // The buffer holds 24 hex digits plus the terminating zero.
    char text[32];
    // The kind shifts the first group and n fills the second. Id(4, 0) gives "1A2B3C51" "00000000"
    // "000000A1", the key the edit benchmarks look up.
    std::snprintf(text, sizeof text, "%08X%08X%08X", 0x1A2B3C4Du + kind, n, 0xA1u);
    return text;
}

// A project file of about bytes bytes.
std::string MakeProject(std::size_t bytes) {
    std::string out =
        "// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tclasses = {\n\t};\n"
        "\tobjectVersion = 56;\n\tobjects = {\n\n/* Begin PBXBuildFile section */\n";
    // One build file and one file reference per thousand requested bytes: for 5 << 20 = 5,242,880
    // bytes, 5242 of each.
    const unsigned files = static_cast<unsigned>(bytes / 1000);
    for (unsigned n = 0; n < files; ++n) {
        out += "\t\t" + Id(1, n) + " /* file" + std::to_string(n) +
               ".m in Sources */ = {isa = " + "PBXBuildFile; fileRef = " + Id(2, n) + " /* file" +
               std::to_string(n) + ".m */; };\n";
    }
    out += "/* End PBXBuildFile section */\n\n/* Begin PBXFileReference section */\n";
    for (unsigned n = 0; n < files; ++n) {
        out += "\t\t" + Id(2, n) + " /* file" + std::to_string(n) + ".m */ = {isa = " +
               "PBXFileReference; lastKnownFileType = sourcecode.c.objc; path = \"file" +
               std::to_string(n) + ".m\"; sourceTree = \"<group>\"; };\n";
    }
    out += "/* End PBXFileReference section */\n\n/* Begin PBXGroup section */\n";
    // Each group lists 50 references. files / 50 truncates, so for 5242 files, 104 groups cover
    // the first 5200 and the last 42 are in no group.
    for (unsigned group = 0; group < files / 50; ++group) {
        out += "\t\t" + Id(3, group) + " /* Group" + std::to_string(group) +
               " */ = {\n\t\t\tisa = PBXGroup;\n\t\t\tchildren = (\n";
        for (unsigned n = group * 50; n < group * 50 + 50; ++n) {
            out += "\t\t\t\t" + Id(2, n) + " /* file" + std::to_string(n) + ".m */,\n";
        }
        out += "\t\t\t);\n\t\t\tname = Group" + std::to_string(group) +
               ";\n\t\t\tsourceTree = \"<group>\";\n\t\t};\n";
    }
    out += "/* End PBXGroup section */\n\n/* Begin XCBuildConfiguration section */\n";
    // Configurations are appended until the text reaches the target, so the file ends slightly
    // past it. Configuration 0, the one the edit benchmarks change, exists only while the earlier
    // sections stay under the target.
    for (unsigned n = 0; out.size() < bytes; ++n) {
        out += "\t\t" + Id(4, n) +
               " /* Debug */ = {\n\t\t\tisa = XCBuildConfiguration;\n\t\t\tbuildSettings = {\n"
               "\t\t\t\tCODE_SIGN_STYLE = Automatic;\n"
               "\t\t\t\tGCC_PREPROCESSOR_DEFINITIONS = (\n\t\t\t\t\t\"DEBUG=1\",\n"
               "\t\t\t\t\t\"$(inherited)\",\n\t\t\t\t);\n"
               "\t\t\t\tPRODUCT_BUNDLE_IDENTIFIER = org.example.target" +
               std::to_string(n) + ";\n\t\t\t\tPRODUCT_NAME = \"$(TARGET_NAME)\";\n" +
               "\t\t\t};\n\t\t\tname = Debug;\n\t\t};\n";
    }
    out += "/* End XCBuildConfiguration section */\n\t};\n\trootObject = " + Id(5, 0) +
           " /* Project object */;\n}\n";
    return out;
}

std::filesystem::path TextFile() {
    return gData / "project-5mb.pbxproj";
}
std::filesystem::path XmlFile() {
    return gData / "project-5mb.plist";
}

// Bytes processed are iterations times the file's size, so throughput reads in bytes of that file.
void SetBytes(benchmark::State& state, const std::filesystem::path& file) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(file)));
}

void Load(benchmark::State& state, const std::filesystem::path& file) {
    for (auto _ : state) {
        // Held by pointer so Untimed can destroy it outside the timed part; teardown is not
        // counted in the load.
        auto doc = std::make_unique<proplist::plist>(file);
        if (doc->error) {
            state.SkipWithError(doc->errorMessage.c_str());
        }
        Untimed(state, [&] { doc.reset(); });
    }
    SetBytes(state, file);
}

void TextLoad(benchmark::State& state) {
    Load(state, TextFile());
}
void XmlLoad(benchmark::State& state) {
    Load(state, XmlFile());
}

// One value edited, then saved: the text form changes that line and keeps every other byte.
void TextEditSave(benchmark::State& state) {
    // Loaded once, outside the loop, so only the edit and the save are timed.
    proplist::plist doc(TextFile());
    // Saves go to a separate file, leaving the generated input untouched for the other benchmarks.
    doc.savePath = gData / "out.pbxproj";
    // The text variant seeds its save target with a copy of the input; the XML variant writes its
    // target without one.
    std::filesystem::copy_file(TextFile(), doc.savePath,
                               std::filesystem::copy_options::overwrite_existing);
    int n = 0;
    for (auto _ : state) {
        // Configuration 0's build settings, reached by the key Id(4, 0) produces. n++ gives every
        // iteration a new value, so each save writes a real change.
        doc.root->FindChild("objects")
            ->FindChild("1A2B3C5100000000000000A1")
            ->FindChild("buildSettings")
            ->SetString("PRODUCT_BUNDLE_IDENTIFIER", "org.example.edit" + std::to_string(n++));
        // Only the text variant checks doc.error after saving.
        doc.Save();
        if (doc.error) {
            state.SkipWithError(doc.errorMessage.c_str());
        }
    }
    // Measured against the input's size, the size of the file each save rewrites.
    SetBytes(state, TextFile());
}

void XmlEditSave(benchmark::State& state) {
    proplist::plist doc(XmlFile());
    doc.savePath = gData / "out.plist";
    int n = 0;
    for (auto _ : state) {
        doc.root->FindChild("objects")
            ->FindChild("1A2B3C5100000000000000A1")
            ->FindChild("buildSettings")
            ->SetString("PRODUCT_BUNDLE_IDENTIFIER", "org.example.edit" + std::to_string(n++));
        doc.Save();
    }
    SetBytes(state, XmlFile());
}

// The tree read from XML, written whole in a form: what a save after an edit of the text
// form is held against.
void WriteAfresh(benchmark::State& state, const char* name, proplist::Format format,
                 const std::filesystem::path& like) {
    // Both afresh variants start from the same tree read from XML, so only the written form
    // differs.
    proplist::plist doc(XmlFile());
    for (auto _ : state) {
        if (!doc.SaveAs(gData / name, format)) {
            state.SkipWithError(doc.errorMessage.c_str());
        }
    }
    // like is the input file of the same form, so the rate is in bytes of that form.
    SetBytes(state, like);
}

void TextWriteAfresh(benchmark::State& state) {
    WriteAfresh(state, "out-afresh.pbxproj", proplist::Format::openstep, TextFile());
}
void XmlWriteAfresh(benchmark::State& state) {
    WriteAfresh(state, "out-afresh.plist", proplist::Format::xml, XmlFile());
}

}  // namespace

int main(int argc, char** argv) {
    gData = bench_helpers::DataFolder(argc, argv);
    std::filesystem::create_directories(gData);
    {
        // 5 << 20 is 5,242,880 bytes. The stream is a temporary, closed at the end of this
        // statement, so the file is complete before the next line reads it.
        std::ofstream(TextFile(), std::ios::binary) << MakeProject(5 << 20);
        proplist::plist doc(TextFile());
        // The XML file is written from the parsed text file, so both hold the same tree. The block
        // ends the document before any benchmark runs.
        if (doc.error || !doc.SaveAs(XmlFile(), proplist::Format::xml)) {
            std::fprintf(stderr, "text_bench: %s\n", doc.errorMessage.c_str());
            return 1;
        }
    }
    // The ratio lines below look rows up by these exact names.
    const std::pair<const char*, void (*)(benchmark::State&)> cases[] = {
        {"text load/5mb", TextLoad},
        {"xml load of the same tree/5mb", XmlLoad},
        {"text save after an edit/5mb", TextEditSave},
        {"xml save after an edit/5mb", XmlEditSave},
        {"text save afresh/5mb", TextWriteAfresh},
        {"xml save afresh/5mb", XmlWriteAfresh},
    };
    for (const auto& [name, run] : cases) {
        // Each row runs 3 iterations, repeated 5 times, with only the aggregates reported.
        benchmark::RegisterBenchmark(name, run)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each ratio is the first row's median time over the second's: below 1 the first is faster.
    const auto ratio = [&](const char* what, const char* ours, const char* theirs,
                           const char* goal) {
        // A line is printed only when both rows ran, so a filter flag that skips either row drops
        // the line without a message.
        if (reporter.seconds.count(ours) && reporter.seconds.count(theirs)) {
            std::printf("  %-16s %-28s %7.1f ms  %-28s %7.1f ms  ratio %.2f  (goal %s)\n", what,
                        ours, reporter.seconds[ours] * 1e3, theirs, reporter.seconds[theirs] * 1e3,
                        reporter.seconds[ours] / reporter.seconds[theirs], goal);
        }
    };
    std::printf("\nThe text form against XML of the same tree (medians)\n");
    ratio("read", "text load/5mb", "xml load of the same tree/5mb", "<= 1");
    ratio("write", "text save afresh/5mb", "xml save afresh/5mb", "none set");
    ratio("edit and save", "text save after an edit/5mb", "xml save after an edit/5mb", "none set");
    ratio("edit vs write", "text save after an edit/5mb", "text save afresh/5mb", "about 1");
    benchmark::Shutdown();
    // The error_code overload keeps a missing output file, such as one whose benchmark was
    // filtered out, from throwing.
    std::error_code ec;
    for (const char* name :
         {"out.pbxproj", "out.plist", "out-afresh.pbxproj", "out-afresh.plist"}) {
        std::filesystem::remove(gData / name, ec);
    }
    return 0;
}
