// SPDX-License-Identifier: BSD-2-Clause
// Loading from and saving to memory, writing to another file, and reading a tree without
// changing it: the same reader and writer as for files, so a file's bytes must give the same
// tree, the same refusals and the same saved bytes either way.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <proplist/plist.h>

#include "Helpers.h"

namespace {

using proplist::Format;
using namespace testing_helpers;

// Gathers every file in the layouts and broken sample folders, then eight named samples in XML and
// binary. The list therefore covers both readers, and input each reader accepts as well as input
// it refuses. Each fixture is checked on its own, so the order the directory iterator yields does
// not matter.
std::vector<std::filesystem::path> Fixtures() {
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"layouts", "broken"}) {
        for (const auto& item : std::filesystem::directory_iterator(kData / folder)) {
            files.push_back(item.path());
        }
    }
    for (const char* name :
         {"plistlib.plist", "plistutil.plist", "comments.plist", "crlf.plist", "plistlib.bplist",
          "plistutil.bplist", "types.plistlib.bplist", "types.plistutil.bplist"}) {
        files.push_back(kData / name);
    }
    return files;
}

// Every fixture, good and broken, XML and binary, read from its bytes as Open reads it from its
// file: the same tree, the same refusal and message, and the same bytes saved.
TEST(Memory, BytesReadAsTheirFileIs) {
    // Each fixture is copied in here first. Save(true) on the file-loaded document then writes
    // over the copy and never over the committed sample.
    ScratchFolder scratch;
    for (const auto& fixture : Fixtures()) {
        SCOPED_TRACE(fixture.filename().string());
        const std::filesystem::path file = scratch / fixture.filename().string();
        std::filesystem::copy_file(fixture, file);
        // Read before any save, so these bytes are the reference for proving that a refused file
        // is left exactly as it was.
        const std::string bytes = ReadFile(file);

        proplist::plist fromFile;
        fromFile.Open(file);
        proplist::plist fromMemory;
        fromMemory.LoadFromMemory(bytes);
        // The memory-loaded document must match the file-loaded one in error flag, message, binary
        // flag and tree.
        EXPECT_EQ(fromMemory.error, fromFile.error);
        EXPECT_EQ(fromMemory.errorMessage, fromFile.errorMessage);
        EXPECT_EQ(fromMemory.isBinary, fromFile.isBinary);
        EXPECT_EQ(Describe(*fromMemory.root), Describe(*fromFile.root));
        // No file backs a document loaded from memory, so it has no path to save to.
        EXPECT_TRUE(fromMemory.savePath.empty());

        std::string saved;
        // SaveToMemory reports success by its return value, while Save reports only through error.
        // Hence !fromFile.error is the file side's verdict, and the two must agree.
        const bool wrote = fromMemory.SaveToMemory(saved);
        fromFile.Save(true);
        EXPECT_EQ(wrote, !fromFile.error) << fromFile.errorMessage;
        if (wrote) {
            EXPECT_FALSE(fromMemory.error) << fromMemory.errorMessage;
            // On success the memory bytes must equal what Save wrote to the copy, which shows both
            // saves go through one writer.
            EXPECT_EQ(saved, ReadFile(file));
        } else {
            // On refusal the output string is left empty and the message matches the file side's.
            EXPECT_TRUE(saved.empty());
            EXPECT_EQ(fromMemory.errorMessage, fromFile.errorMessage);
            EXPECT_EQ(ReadFile(file), bytes) << "a refused file was written";
        }
    }
}

TEST(Memory, EachFormTurnsIntoTheOtherAndBack) {
    proplist::plist doc;
    // The binary sample is the reference: it goes to XML, back to binary, and is compared with
    // saving the original in its own form.
    doc.LoadFromMemory(ReadFile(kData / "types.plistlib.bplist"));
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    // The XML form holds whole seconds: the dates with a fraction are made whole first.
    doc.root->SetDate("fraction", proplist::Date{2024, 3, 5, 14, 7, 9});
    doc.root->SetDate("fractionBefore2001", proplist::Date{2000, 12, 31, 23, 59, 59});
    // Nor does it hold U+0000: the conversion is refused, naming the entry, until it goes.
    std::string xml;
    // The refusal must come before any byte is written, so xml is still empty afterwards.
    ASSERT_FALSE(doc.SaveToMemory(xml, Format::xml));
    EXPECT_EQ(doc.errorMessage,
              "Could not convert the property list: keypath nul: a value holding U+0000 has no "
              "XML form");
    EXPECT_TRUE(xml.empty());
    doc.root->RemoveKey("nul");
    // Captured after the last change to doc, so both round trips are compared against the tree
    // that was actually converted.
    const std::string tree = Describe(*doc.root);

    ASSERT_TRUE(doc.SaveToMemory(xml, Format::xml)) << doc.errorMessage;
    // The leading bytes show which form was written: the XML declaration here, the binary magic
    // below.
    ASSERT_TRUE(xml.starts_with("<?xml"));
    proplist::plist fromXml;
    fromXml.LoadFromMemory(xml);
    ASSERT_FALSE(fromXml.error) << fromXml.errorMessage;
    EXPECT_FALSE(fromXml.isBinary);
    EXPECT_EQ(Describe(*fromXml.root), tree);

    std::string binary;
    ASSERT_TRUE(fromXml.SaveToMemory(binary, Format::binary)) << fromXml.errorMessage;
    ASSERT_TRUE(binary.starts_with("bplist00"));
    std::string again;
    // With no Format argument, doc saves in the form it was loaded in, which here is binary.
    ASSERT_TRUE(doc.SaveToMemory(again));
    EXPECT_EQ(binary, again) << "a binary document saves in its own form";
}

// Each case fails either at load or at conversion. SaveToMemory must then return false, clear the
// output (preset to "left over" so that leaving it untouched shows), set error, and give a message
// containing the expected fragment.
TEST(Memory, WhatCannotBeWrittenLeavesNothing) {
    struct Case {
        const char* name;
        std::string bytes;
        Format format;
        const char* message;
    };
    // 600 dictionaries nested inside one another, each under key k, which is beyond the 512-level
    // limit named below.
    std::string deep;
    for (int i = 0; i < 600; ++i) {
        deep += "<key>k</key><dict>";
    }
    deep += "<key>v</key><true/>";
    for (int i = 0; i < 600; ++i) {
        deep += "</dict>";
    }
    // The first case has a key with no value. The empty input asked for in binary still reports
    // the load's failure. The 20-digit integer fails at conversion to binary, as its message says.
    const std::vector<Case> cases = {
        {"refused file", PlistFile("<key>a</key><string>x</string><key>b</key>"), Format::xml,
         "Not a plist file"},
        {"not a property list", "hello", Format::xml, "Not a plist file"},
        {"nothing at all", "", Format::binary, "Not a plist file"},
        {"integer beyond 64 bits", PlistFile("<key>a</key><integer>99999999999999999999</integer>"),
         Format::binary, "Could not convert the property list"},
        {"nested too deep", PlistFile(deep), Format::xml, "Not a plist file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        proplist::plist doc;
        doc.LoadFromMemory(c.bytes);
        // Preset so that a call leaving the string untouched, rather than clearing it, is caught.
        std::string out = "left over";
        EXPECT_FALSE(doc.SaveToMemory(out, c.format));
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(doc.error);
        EXPECT_NE(doc.errorMessage.find(c.message), std::string::npos)
            << c.name << ": " << doc.errorMessage;
    }

    // Trees made through the API that no file could hold.
    proplist::plist doc;
    // These bytes are not UTF-8. The API stores them anyway, so the refusal has to come from the
    // XML writer.
    doc.root->SetString("bad", "\xff\xfe");
    std::string out;
    EXPECT_FALSE(doc.SaveToMemory(out, Format::xml));
    EXPECT_TRUE(out.empty());
    EXPECT_NE(doc.errorMessage.find("not UTF-8"), std::string::npos) << doc.errorMessage;

    proplist::plist deepDoc;
    // On a fresh document, child("k") gives a nested dictionary at each step. The 600-level tree
    // is built without any parsing, so the binary writer must enforce the depth limit itself.
    proplist::plistDict* node = deepDoc.root.get();
    for (int i = 0; i < 600; ++i) {
        node = node->child("k");
    }
    node->SetBoolean("v", true);
    EXPECT_FALSE(deepDoc.SaveToMemory(out, Format::binary));
    EXPECT_TRUE(out.empty());
    EXPECT_NE(deepDoc.errorMessage.find("nesting deeper than 512 levels"), std::string::npos)
        << deepDoc.errorMessage;
}

// A sink is handed, block by block, exactly the bytes SaveToMemory writes, in every form and
// layout; a sink that stops taking them fails the save, and a refused document gives it nothing.
TEST(Memory, ASinkIsHandedWhatSaveToMemoryWrites) {
    // 5000 entries whose names hold & and <. XML escaping is exercised, and the XML output is
    // large enough to be handed to a sink in more than one block.
    proplist::plist big;
    for (int i = 0; i < 5000; ++i) {
        proplist::plistDict* track = big.root->child("Track " + std::to_string(i));
        track->SetString("Name", "Song & <dance> " + std::to_string(i));
        track->SetInteger("Size", i * 1000);
    }
    proplist::plist small;
    small.LoadFromMemory(ReadFile(kData / "plistutil.plist"));
    ASSERT_FALSE(small.error) << small.errorMessage;
    // Each pair is passed to both SaveToMemory and SaveToSink, so the two are compared in every
    // form and in both XML layouts.
    const std::pair<Format, proplist::XmlLayout> forms[] = {
        {Format::xml, proplist::XmlLayout::document},
        {Format::xml, proplist::XmlLayout::plistlib},
        {Format::binary, proplist::XmlLayout::document},
        {Format::json, proplist::XmlLayout::document},
        {Format::openstep, proplist::XmlLayout::document},
    };
    for (proplist::plist* doc : {&big, &small}) {
        for (const auto& [format, layout] : forms) {
            SCOPED_TRACE(static_cast<int>(format));
            // A form that cannot hold the tree (JSON a date) fails alike both ways.
            std::string whole;
            const bool saved = doc->SaveToMemory(whole, format, layout);
            // The message is kept and error cleared so that SaveToSink's outcome is judged on its
            // own and can be compared with SaveToMemory's.
            const std::string message = doc->errorMessage;
            doc->error = false;
            std::string handed;
            int calls = 0;
            // The sink appends each block it is handed and counts the calls. Returning true lets
            // the save go on.
            EXPECT_EQ(doc->SaveToSink(
                          [&](std::string_view bytes) {
                              handed.append(bytes);
                              ++calls;
                              return true;
                          },
                          format, layout),
                      saved);
            EXPECT_EQ(doc->errorMessage, message);
            doc->error = false;
            // A form that cannot hold the tree leaves nothing to compare beyond the matching
            // failure and message.
            if (!saved) {
                continue;
            }
            EXPECT_EQ(handed, whole);
            // Only the large document in XML is required to come in several blocks; the small one
            // may arrive in a single call.
            if (doc == &big && format == Format::xml) {
                EXPECT_GT(calls, 1) << "a large document is handed over a block at a time";
            }
        }
    }

    int calls = 0;
    // ++calls < 2 is true on the first call (1 < 2) and false on the second (2 < 2), so the sink
    // refuses the second block. The save must then fail and hand over nothing more.
    EXPECT_FALSE(big.SaveToSink([&](std::string_view) { return ++calls < 2; }, Format::xml));
    EXPECT_EQ(calls, 2) << "nothing more is handed once the sink stopped";
    EXPECT_TRUE(big.error);
    EXPECT_EQ(big.errorMessage, "Could not save the property list: the bytes were not taken");

    proplist::plist refused;
    // The unclosed string makes the load fail, and SaveToSink must then never call the sink at
    // all.
    refused.LoadFromMemory(PlistFile("<key>a</key><string>x"));
    calls = 0;
    EXPECT_FALSE(refused.SaveToSink(
        [&](std::string_view) {
            ++calls;
            return true;
        },
        Format::binary));
    EXPECT_EQ(calls, 0);
    EXPECT_NE(refused.errorMessage.find("Not a plist file"), std::string::npos)
        << refused.errorMessage;
}

// The working folder is switched to an empty scratch folder. A save that fell back to a relative
// file name would then leave something there to be seen.
TEST(Memory, ABinaryListReadFromMemoryWritesNothingBesideAnything) {
    ScratchFolder scratch;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(scratch.path());
    proplist::plist doc;
    doc.LoadFromMemory(ReadFile(kData / "plistlib.bplist"));
    doc.Cleanup();
    doc.Save(true);  // no file to write: reported, nothing made
    // Restored before the checks, and before the scratch folder it pointed at is removed at the
    // end of the test.
    std::filesystem::current_path(before);
    EXPECT_TRUE(doc.error);
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

// target already exists with mode 0640. Each SaveAs, binary and then XML, must write over it in
// place and keep that mode (the low twelve bits of st_mode).
TEST(SaveAs, WritesEitherFormInPlaceKeepingTheFilesMode) {
    ScratchFolder scratch;
    const std::filesystem::path source = scratch / "source.plist";
    WriteFile(source, PlistFile("<key>Name</key><string>Blue</string>"));
    proplist::plist doc(source);
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    doc.root->SetInteger("Count", 3);

    const std::filesystem::path target = scratch / "target.plist";
    WriteFile(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    for (const Format format : {Format::binary, Format::xml}) {
        ASSERT_TRUE(doc.SaveAs(target, format)) << doc.errorMessage;
        // Reread from disk, its form must match the one asked for and its tree must equal the
        // document's.
        proplist::plist back(target);
        EXPECT_FALSE(back.error) << back.errorMessage;
        EXPECT_EQ(back.isBinary, format == Format::binary);
        EXPECT_EQ(Describe(*back.root), Describe(*doc.root));
        back.Cleanup();
        struct stat status {};
        ASSERT_EQ(::stat(target.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0640u);
    }
    // The document still belongs to its own file, which is untouched, and nothing is beside.
    EXPECT_EQ(doc.savePath, source);
    EXPECT_FALSE(doc.isBinary);
    EXPECT_EQ(ReadFile(source), PlistFile("<key>Name</key><string>Blue</string>"));
    EXPECT_EQ(Names(scratch.path()), (std::vector<std::string>{"source.plist", "target.plist"}));
}

// A document whose load failed must not be written by SaveAs in either form, whether over its own
// file or to a new path.
TEST(SaveAs, ARefusedDocumentWritesNothing) {
    ScratchFolder scratch;
    const std::filesystem::path broken = scratch / "broken.plist";
    const std::string bytes = PlistFile("<key>a</key><string>x");
    WriteFile(broken, bytes);
    proplist::plist doc(broken);
    ASSERT_TRUE(doc.error);
    for (const auto& target : {broken, scratch / "other.plist"}) {
        EXPECT_FALSE(doc.SaveAs(target, Format::xml));
        EXPECT_FALSE(doc.SaveAs(target, Format::binary));
    }
    EXPECT_EQ(ReadFile(broken), bytes);
    EXPECT_FALSE(std::filesystem::exists(scratch / "other.plist"));
}

// The const lookups read a tree exactly as it stands: nothing is added, no default stored, and
// the error state is left as it was.
TEST(ConstLookup, ReadsWithoutChangingAnything) {
    proplist::plist doc;
    doc.LoadFromMemory(
        PlistFile("<key>Name</key><string>Blue</string>"
                  "<key>Sizes</key><array><integer>1</integer><real>2.5</real>"
                  "<dict><key>deep</key><true/></dict></array>"));
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    std::string before;
    // These bytes are the reference: saving again after the lookups must give the same bytes,
    // which proves nothing was added or stored.
    ASSERT_TRUE(doc.SaveToMemory(before));
    // The error state is set by hand so that any lookup that cleared or replaced it would show.
    doc.error = true;
    doc.errorMessage = "earlier";

    const proplist::plistDict& root = *doc.root;
    const auto name = root.Lookup("Name");
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->type, "string");
    EXPECT_EQ(name->value, "Blue");
    // A scalar entry carries its type and value text but no child node.
    EXPECT_EQ(name->node, nullptr);
    EXPECT_FALSE(root.Lookup("Missing").has_value());
    EXPECT_EQ(root.FindChild("Missing"), nullptr);
    // FindChild gives null both for a missing key and for a key whose value is not a container.
    EXPECT_EQ(root.FindChild("Name"), nullptr);

    const proplist::plistDict* sizes = root.FindChild("Sizes");
    ASSERT_NE(sizes, nullptr);
    EXPECT_EQ(sizes->count(), 3);
    // Array entries are keyed by their index as text. The dictionary entry has an empty value and
    // is reached through its node instead.
    const char* expected[][3] = {{"0", "integer", "1"}, {"1", "real", "2.5"}, {"2", "dict", ""}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto entry = sizes->EntryAt(i);
        EXPECT_EQ(entry.key, expected[i][0]);
        EXPECT_EQ(entry.type, expected[i][1]);
        EXPECT_EQ(entry.value, expected[i][2]);
    }
    // EntryAt past the end gives an empty entry with no node, not a failure.
    EXPECT_EQ(sizes->EntryAt(3).node, nullptr);
    EXPECT_TRUE(sizes->EntryAt(3).key.empty());
    ASSERT_NE(sizes->EntryAt(2).node, nullptr);
    EXPECT_EQ(sizes->EntryAt(2).node->Lookup("deep")->value, "true");

    EXPECT_TRUE(doc.error);
    EXPECT_EQ(doc.errorMessage, "earlier");
    std::string after;
    ASSERT_TRUE(doc.SaveToMemory(after));
    EXPECT_EQ(after, before);
}

}  // namespace
