// SPDX-License-Identifier: BSD-2-Clause
// Roots of every type: read in both forms, written back, and compared with plistlib and
// libplist; set through SetRoot; refused by the interface that takes only a dictionary.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <proplist/plist.h>
#include "Helpers.h"
#include "Libplist.h"
#include "PlistlibOracle.h"

namespace {

using proplist::Format;
using proplist::plist;
using proplist::plistDict;
using namespace testing_helpers;
using namespace plistlib_oracle;

struct RootCase {
    const char* name;  // as plistlib_oracle.py's ROOTS name the files
    const char* type;
};

const RootCase kRoots[] = {
    {"array-empty", "array"},
    {"array-mixed", "array"},
    {"array-nested", "array"},
    {"string", "string"},
    {"string-unicode", "string"},
    {"string-empty", "string"},
    {"integer", "integer"},
    {"integer-negative", "integer"},
    {"integer-largest", "integer"},
    {"integer-smallest", "integer"},
    {"real", "real"},
    {"real-large", "real"},
    {"true", "boolean"},
    {"false", "boolean"},
    {"date", "date"},
    {"data", "data"},
    {"data-empty", "data"},
    {"dict", "dict"},
};

// Each root, as plistlib writes it in XML and in binary, is read as plistlib reads it, and
// written back in its own form and in the other one, which plistlib and libplist read alike.
TEST(AnyRoot, ReadAndWrittenBackAsPlistlibAndLibplistReadThem) {
    ScratchFolder folder;
    Shell("python3 '" + kOracle.string() + "' roots '" + folder.path().string() + "'");
    for (const RootCase& c : kRoots) {
        for (const char* extension : {".xml", ".bplist"}) {
            const std::string name = std::string(c.name) + extension;
            SCOPED_TRACE(name);
            const auto file = folder / name;
            const std::string expected = Plistlib(file);
            const std::string bytes = ReadFile(file);

            plist doc;
            doc.LoadFromMemory(bytes);
            ASSERT_FALSE(doc.error) << doc.errorMessage;
            EXPECT_EQ(doc.rootType(), c.type);
            EXPECT_EQ(Described(doc.Root()), expected);
            EXPECT_EQ(doc.format(), name.ends_with(".xml") ? Format::xml : Format::binary);

            plist opened;
            opened.Open(file);
            ASSERT_FALSE(opened.error) << opened.errorMessage;
            EXPECT_EQ(Described(opened.Root()), expected);

            for (const Format form : {Format::xml, Format::binary}) {
                SCOPED_TRACE(form == Format::xml ? "written as XML" : "written as binary");
                std::string out;
                ASSERT_TRUE(doc.SaveToMemory(out, form)) << doc.errorMessage;
                const auto written = folder / (std::string("written-") + c.name);
                WriteFile(written, out);
                EXPECT_EQ(Plistlib(written), expected);
                plist back;
                back.LoadFromMemory(out);
                ASSERT_FALSE(back.error) << back.errorMessage;
                EXPECT_EQ(Described(back.Root()), expected);
                const std::string binary =
                    form == Format::binary ? out : libplist_oracle::XmlToBinary(out);
                EXPECT_EQ(libplist_oracle::DescribeBinary(binary), Described(doc.Root(), true));
            }
            // Its own form, byte for byte as it was read when it is binary.
            std::string same;
            ASSERT_TRUE(doc.SaveToMemory(same));
            if (name.ends_with(".xml")) {
                EXPECT_EQ(same.substr(0, same.find("<plist")),
                          bytes.substr(0, bytes.find("<plist")))
                    << "the header lines are kept";
            }
            plist again;
            again.LoadFromMemory(same);
            EXPECT_EQ(again.format(), doc.format());
            EXPECT_EQ(Described(again.Root()), expected);
        }
    }
}

// Open reads a file of any root, and Save writes it back there in its form; Load and the
// constructors take only a dictionary, and refuse any other root as before: the root left
// empty, and the file never saved over.
TEST(AnyRoot, OpenSavesBackWhatLoadRefuses) {
    ScratchFolder folder;
    Shell("python3 '" + kOracle.string() + "' roots '" + folder.path().string() + "'");
    const struct {
        const char* file;
        const char* refusal;
    } cases[] = {
        {"array-mixed.xml", "Not a plist file: the root is <array> at line 4, not a dictionary"},
        {"integer.xml", "Not a plist file: the root is <integer> at line 4, not a dictionary"},
        {"true.xml", "Not a plist file: the root is <true> at line 4, not a dictionary"},
        {"array-mixed.bplist", "Not a plist file: the root object is not a dictionary at offset "},
        {"string.bplist", "Not a plist file: the root object is not a dictionary at offset "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = folder / c.file;
        const std::string before = ReadFile(path);
        const std::string expected = Plistlib(path);

        plist refused(path);
        EXPECT_TRUE(refused.error);
        EXPECT_TRUE(refused.errorMessage.starts_with(c.refusal)) << refused.errorMessage;
        EXPECT_EQ(refused.rootType(), "dict");
        EXPECT_EQ(refused.root->count(), 0);
        refused.root->SetString("new", "value");
        refused.Save();
        EXPECT_TRUE(refused.error);
        EXPECT_EQ(ReadFile(path), before);
        EXPECT_FALSE(std::filesystem::exists(folder / (std::string(c.file) + " temp")));

        plist doc;
        doc.Open(path);
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        doc.Save();
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        EXPECT_EQ(Plistlib(path), expected);
        if (doc.isBinary) {
            EXPECT_EQ(Plistlib(doc.savePath), expected) << "the XML copy holds the same root";
            doc.Cleanup();
        }
    }
}

// SetRoot makes a root of each type from the text the tree keeps, and refuses what is not a
// value of the type, changing nothing then.
TEST(AnyRoot, SetRootTakesTheValuesOfEachType) {
    const struct {
        const char* type;
        const char* value;
        bool taken;
    } cases[] = {
        {"dict", "", true},
        {"array", "", true},
        {"string", "a <b> & c", true},
        {"string", "", true},
        {"string", "\xff", false},
        {"integer", "42", true},
        {"integer", "-9223372036854775808", true},
        {"integer", "18446744073709551615", true},
        {"integer", "18446744073709551616", false},
        {"integer", "4x", false},
        {"integer", "", false},
        {"real", "2.5", true},
        {"real", "-1e300", true},
        {"real", "abc", false},
        {"boolean", "true", true},
        {"boolean", "false", true},
        {"boolean", "yes", false},
        {"date", "2024-03-05T14:07:09Z", true},
        {"date", "2024-13-05T14:07:09Z", false},
        {"data", "AAE=", true},
        {"data", "", true},
        {"data", "A", false},
        {"data", "not base64!", false},
        {"dict", "something", false},
        {"set", "", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value);
        plist doc;
        doc.root->SetString("kept", "until a root is set");
        EXPECT_EQ(doc.SetRoot(c.type, c.value), c.taken);
        EXPECT_EQ(doc.error, !c.taken);
        if (!c.taken) {
            EXPECT_TRUE(doc.errorMessage.starts_with("Could not set the root: "))
                << doc.errorMessage;
            EXPECT_EQ(doc.rootType(), "dict");
            EXPECT_EQ(doc.root->count(), 1) << "a refused root changes nothing";
            continue;
        }
        EXPECT_EQ(doc.rootType(), c.type);
        EXPECT_EQ(doc.root->count(), 0);
        const plistDict::EntryRef root = doc.Root();
        EXPECT_EQ(root.key, "");
        EXPECT_EQ(root.type, c.type);
        const bool container = std::string_view(c.type) == "dict" || c.type == std::string("array");
        EXPECT_EQ(root.node, container ? doc.root.get() : nullptr);
        EXPECT_EQ(root.value, container ? "" : c.value);
        EXPECT_EQ(doc.root->isArray, c.type == std::string("array"));
        // Written in both forms and read back the same.
        for (const Format form : {Format::xml, Format::binary}) {
            std::string out;
            ASSERT_TRUE(doc.SaveToMemory(out, form)) << doc.errorMessage;
            plist back;
            back.LoadFromMemory(out);
            ASSERT_FALSE(back.error) << back.errorMessage << "\n" << out;
            EXPECT_EQ(back.rootType(), c.type);
            EXPECT_EQ(Described(back.Root()), Described(doc.Root()));
        }
    }
}

// The header lines of a file stay through a change of root: its root tag alone changes.
TEST(AnyRoot, SetRootKeepsTheHeaderLines) {
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- kept -->\n<plist version=\"1.0\">\n";
    plist doc;
    doc.LoadFromMemory(head + "<dict>\n\t<key>a</key>\n\t<true/>\n</dict>\n</plist>\n");
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    const struct {
        const char* type;
        const char* value;
        const char* file;
    } steps[] = {
        {"array", "", "<array>\n</array>\n</plist>\n"},
        {"string", "x", "<string>x</string>\n</plist>\n"},
        {"integer", "7", "<integer>7</integer>\n</plist>\n"},
        {"dict", "", "<dict>\n</dict>\n</plist>\n"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.type);
        ASSERT_TRUE(doc.SetRoot(step.type, step.value)) << doc.errorMessage;
        std::string out;
        ASSERT_TRUE(doc.SaveToMemory(out));
        EXPECT_EQ(out, head + step.file);
    }
    // A file without a <plist> element is closed without one.
    plist bare;
    bare.LoadFromMemory("<array><integer>1</integer></array>");
    ASSERT_FALSE(bare.error) << bare.errorMessage;
    std::string out;
    ASSERT_TRUE(bare.SaveToMemory(out));
    EXPECT_EQ(out, "<array>\n\t<integer>1</integer>\n</array>\n");
    ASSERT_TRUE(bare.SetRoot("real", "0.5"));
    ASSERT_TRUE(bare.SaveToMemory(out));
    EXPECT_EQ(out, "<real>0.5</real>\n");
}

// A scalar root is one value: what follows it is refused as what follows a root dictionary is.
TEST(AnyRoot, WhatMayStandAroundAScalarRoot) {
    const struct {
        const char* name;
        const char* bytes;
        const char* refusal;  // nullptr: read
    } cases[] = {
        {"on one line", "<plist version=\"1.0\"><string>a</string></plist>", nullptr},
        {"comments around it", "<plist><!-- a --><integer> 5 </integer><!-- b --></plist>",
         nullptr},
        {"two values", "<plist>\n<string>a</string>\n<string>b</string>\n</plist>",
         "Unexpected <string> after the end of the root value (line 2) at line 3"},
        {"no end of plist", "<plist>\n<true/>\n",
         "Unexpected end of file inside <plist> at line 3"},
        {"a key for a root", "<plist>\n<key>a</key>\n</plist>",
         "Not a plist file: <key> where the root value was expected at line 2"},
        {"an element no plist holds", "<plist>\n<foo/>\n</plist>",
         "Not a plist file: <foo> where the root value was expected at line 2"},
        {"a value cut short", "<plist>\n<string>abc",
         "Unexpected end of file inside <string> at line 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plist doc;
        doc.LoadFromMemory(c.bytes);
        if (c.refusal == nullptr) {
            EXPECT_FALSE(doc.error) << doc.errorMessage;
            continue;
        }
        EXPECT_TRUE(doc.error);
        EXPECT_EQ(doc.errorMessage, c.refusal);
        EXPECT_EQ(doc.rootType(), "dict");
        std::string out;
        EXPECT_FALSE(doc.SaveToMemory(out));
    }
}

// Every form writes a document, to memory and to a file, and reads it back as it was.
TEST(AnyRoot, EveryFormWritesWhatItReadsBack) {
    ScratchFolder folder;
    for (const Format form :
         {Format::xml, Format::binary, Format::json, Format::openstep, Format::gnustep}) {
        plist doc;
        doc.root->SetString("name", "value");
        // A typed value, which tells GNUstep's text form from the plain one.
        doc.root->SetBoolean("typed", true);
        std::string out;
        ASSERT_TRUE(doc.SaveToMemory(out, form)) << doc.errorMessage;
        plist back;
        back.LoadFromMemory(out);
        ASSERT_FALSE(back.error) << back.errorMessage << "\n" << out;
        EXPECT_EQ(back.format(), form) << out;
        EXPECT_EQ(back.root->GetValue("name"), "value");
        ASSERT_TRUE(doc.SaveAs(folder / "x", form)) << doc.errorMessage;
        plist file;
        file.Open(folder / "x");
        EXPECT_FALSE(file.error) << file.errorMessage;
        EXPECT_EQ(file.root->GetValue("name"), "value");
    }
}

}  // namespace

namespace {

// Entries stored in the empty dictionary beside a scalar root have no place in the file: a
// save is refused rather than dropping them without a word, until the root is a dictionary.
TEST(AnyRoot, EntriesBesideAScalarRootAreNotLostWithoutAWord) {
    proplist::plist doc;
    doc.LoadFromMemory("<plist><string>a</string></plist>");
    ASSERT_EQ(doc.rootType(), "string");
    doc.root->SetString("k", "v");
    std::string out;
    EXPECT_FALSE(doc.SaveToMemory(out));
    EXPECT_NE(doc.errorMessage.find("the root is string"), std::string::npos) << doc.errorMessage;
    // A view of the document's own error message is taken before it is cleared.
    EXPECT_FALSE(doc.SetRoot("integer", doc.errorMessage));
    EXPECT_TRUE(doc.errorMessage.starts_with("Could not set the root: Could not save"))
        << doc.errorMessage;
    ASSERT_TRUE(doc.SetRoot("dict"));
    doc.root->SetString("k", "v");
    ASSERT_TRUE(doc.SaveToMemory(out)) << doc.errorMessage;
    EXPECT_EQ(out, "<plist>\n<dict>\n\t<key>k</key>\n\t<string>v</string>\n</dict>\n</plist>\n");
}

}  // namespace
