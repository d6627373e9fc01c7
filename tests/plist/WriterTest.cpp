// SPDX-License-Identifier: BSD-2-Clause
// Writing property-list files: the layout, escaping, round trips, other tools reading what
// is written, binary saves, and saves that fail without harming the old file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <proplist/plist.h>
#include "Helpers.h"
#include "Libplist.h"

namespace {

using proplist::Date;
using proplist::plist;
using proplist::plistDict;
using namespace testing_helpers;

// A tree with every type, every character that needs care, and every kind of nesting.
void FillEverything(plistDict& root) {
    root.SetString("plain", "5");
    root.SetString("markup", "a<b>c & d &amp; &lt; \"quoted\" 'single'");
    root.SetString("lines", "one\ntwo\r\nthree\rfour\n");
    root.SetString("tabs", "\tindented\t");
    root.SetString("unicode", "Caf\u00e9 \u00fcber \u65e5\u672c \U0001F600");
    root.SetString("empty", "");
    root.SetString("key <&> with\nbreak", "value");
    root.SetInteger("int", -37);
    root.SetDouble("real", 0.1);
    root.SetDouble("tiny", 5e-324);
    root.SetBoolean("yes", true);
    root.SetBoolean("no", false);
    root.SetDate("when", Date{2024, 3, 5, 14, 7, 9});
    root.SetData("blob", "AAECAwQF");
    root.AddChild("emptyDict");
    root.AddArray("emptyArray");
    plistDict* nested = root.child("nested");
    nested->SetString("inner", "x");
    nested->child("deeper")->SetInteger("leaf", 1);
    root.AddArray("list");
    plistDict* list = root.child("list");
    list->AppendString("a");
    list->AppendInteger(1);
    list->AppendDict();
    list->index(2)->SetString("k", "v");
    list->AppendArray();
    list->index(3)->AppendBoolean(true);
    list->index(3)->AppendArray();
}

TEST(WriterLayout, OneElementPerLineWithTabs) {
    ScratchFolder folder;
    plist doc(folder / "w.plist");
    doc.root->SetString("GST", "5");
    doc.root->AddChild("Prefs");
    doc.root->SetBoolean("Flag", true);
    doc.root->AddArray("List");
    doc.root->child("List")->AppendString("a");
    doc.root->child("List")->AppendDict();
    doc.root->child("List")->index(1)->SetData("d", "QUJD");
    doc.Save();
    EXPECT_FALSE(doc.error) << doc.errorMessage;
    EXPECT_EQ(ReadFile(folder / "w.plist"), PlistFile("\t<key>GST</key>\n"
                                                      "\t<string>5</string>\n"
                                                      "\t<key>Prefs</key>\n"
                                                      "\t<dict/>\n"
                                                      "\t<key>Flag</key>\n"
                                                      "\t<true/>\n"
                                                      "\t<key>List</key>\n"
                                                      "\t<array>\n"
                                                      "\t\t<string>a</string>\n"
                                                      "\t\t<dict>\n"
                                                      "\t\t\t<key>d</key>\n"
                                                      "\t\t\t<data>\n"
                                                      "\t\t\tQUJD\n"
                                                      "\t\t\t</data>\n"
                                                      "\t\t</dict>\n"
                                                      "\t</array>"));
}

TEST(WriterLayout, EscapesAndKeepsEveryScalarOnOneLine) {
    const struct {
        const char* value;
        const char* written;
    } cases[] = {
        {"a<b>c", "<string>a&lt;b&gt;c</string>"}, {"x & y", "<string>x &amp; y</string>"},
        {"&lt;", "<string>&amp;lt;</string>"},     {"one\ntwo", "<string>one&#10;two</string>"},
        {"cr\r", "<string>cr&#13;</string>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ScratchFolder folder;
        plist doc;
        doc.savePath = folder / "e.plist";
        doc.root->SetString("k<&>", c.value);
        doc.Save();
        EXPECT_EQ(ReadFile(doc.savePath),
                  PlistFile(std::string("\t<key>k&lt;&amp;&gt;</key>\n\t") + c.written));
        plist again(doc.savePath);
        EXPECT_EQ(again.root->GetString("k<&>"), c.value);
    }
}

// What Python's plistlib reads from file, as tests/plist/plistlib_oracle.py describes it,
// or its error.
std::string PlistlibReads(const std::filesystem::path& file) {
    const std::filesystem::path oracle = kData.parent_path() / "plist" / "plistlib_oracle.py";
    const std::string command =
        "python3 '" + oracle.string() + "' describe '" + file.string() + "' 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    std::size_t got = 0;
    while (pipe != nullptr && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, got);
    }
    if (pipe != nullptr) {
        ::pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

// A file keeps the lines that open it, whatever they are, and a save closes exactly what
// they opened, so that what it writes is well-formed XML that other readers read.
// Text is escaped and checked many bytes at a time: what needs care is found wherever it
// stands in a value, near its end, and across the pieces a long value is written in; text
// that is not UTF-8 is refused wherever it stands.
TEST(WriterLayout, EscapesAndChecksAtEveryPlaceInAValue) {
    const auto escaped = [](std::string_view text) {
        std::string out;
        for (const char c : text) {
            out += c == '&'    ? "&amp;"
                   : c == '<'  ? "&lt;"
                   : c == '>'  ? "&gt;"
                   : c == '\n' ? "&#10;"
                   : c == '\r' ? "&#13;"
                               : std::string(1, c);
        }
        return out;
    };
    const auto saved = [](const std::string& value, std::string& out) {
        plist doc;
        doc.root->SetString("k", value);
        return doc.SaveToMemory(out, proplist::Format::xml);
    };
    const std::string smile = "\U0001F600";
    for (const std::string& odd : {std::string("&"), std::string("\n"), std::string(">"),
                                   std::string("\xC3\xA9"), smile, std::string("\t")}) {
        for (std::size_t length = 0; length <= 40; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                const std::string value =
                    std::string(at, 'a') + odd + std::string(length - at, 'b');
                std::string out;
                ASSERT_TRUE(saved(value, out)) << value;
                ASSERT_EQ(out,
                          PlistFile("\t<key>k</key>\n\t<string>" + escaped(value) + "</string>"))
                    << value;
            }
        }
    }
    // Long values, with four-byte characters at every offset around where pieces end.
    for (std::size_t shift = 0; shift < 4; ++shift) {
        std::string value(shift, 'x');
        while (value.size() < 200000) {
            value += smile + "<&>" + std::string(7, 'y');
        }
        std::string out;
        ASSERT_TRUE(saved(value, out));
        plist again;
        again.LoadFromMemory(out);
        ASSERT_FALSE(again.error) << again.errorMessage;
        EXPECT_EQ(again.root->GetString("k"), value);
    }
    for (const std::string& bad : {std::string("\xFF"), std::string("\xC3("),
                                   std::string("\xED\xA0\x80"), std::string("\xF0\x9F\x98")}) {
        for (const std::size_t at :
             std::initializer_list<std::size_t>{0, 5, 15, 16, 17, 31, 70000}) {
            plist doc;
            doc.root->SetString("k", std::string(at, 'a') + bad + "tail");
            std::string out;
            EXPECT_FALSE(doc.SaveToMemory(out, proplist::Format::xml)) << at;
            EXPECT_NE(doc.errorMessage.find("not UTF-8"), std::string::npos) << doc.errorMessage;
            EXPECT_TRUE(out.empty());
        }
    }
}

// A control character that XML has no form for is refused wherever it stands in a key or a
// value of any length, beside the tabs that XML takes, and nothing is written.
TEST(WriterLayout, ControlCharactersAreRefusedAtEveryPlace) {
    for (const char control : {'\x01', '\x08', '\x0B', '\x1F'}) {
        char code[8];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(control));
        for (std::size_t length = 0; length <= 20; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                const std::string text =
                    std::string(at, '\t') + control + std::string(length - at, 'b');
                plist valued;
                valued.root->SetString("k", text);
                plist keyed;
                keyed.root->SetString(text, "v");
                for (auto [doc, what] : {std::pair{&valued, "a value"}, {&keyed, "a key"}}) {
                    std::string out = "untouched";
                    EXPECT_FALSE(doc->SaveToMemory(out, proplist::Format::xml)) << length << at;
                    EXPECT_TRUE(out.empty());
                    EXPECT_NE(doc->errorMessage.find(std::string(what) + " holding " + code +
                                                     " has no XML form"),
                              std::string::npos)
                        << doc->errorMessage;
                }
            }
        }
    }
}

TEST(WriterLayout, LinesThatCrossTheWritersBlockAreWrittenWhole) {
    // The writer fills blocks of 64 KiB, and a row of tabs may end past a block's end: every
    // place of the block's end among the lines of deep elements, by a first line of every
    // length, must still give back the tree, in either layout.
    for (const auto layout : {proplist::XmlLayout::document, proplist::XmlLayout::plistlib}) {
        for (std::size_t shift = 0; shift < 40; ++shift) {
            SCOPED_TRACE(shift);
            plist doc;
            doc.root->SetString("first", std::string(shift, 'x'));
            doc.root->AddArray("deep");
            plistDict* node = doc.root->child("deep");
            for (int level = 0; level < 20; ++level) {
                node->AppendArray();
                node = node->index(0);
            }
            for (int i = 0; i < 3000; ++i) {
                node->AppendText(i % 2 == 0 ? "integer" : "string",
                                 i % 2 == 0 ? std::to_string(i)
                                            : std::string(static_cast<std::size_t>(i % 61), 'v'));
            }
            std::string xml;
            ASSERT_TRUE(doc.SaveToMemory(xml, proplist::Format::xml, layout)) << doc.errorMessage;
            plist again;
            again.LoadFromMemory(xml);
            ASSERT_FALSE(again.error) << again.errorMessage;
            EXPECT_EQ(Describe(*again.root), Describe(*doc.root));
        }
    }
}

// A file is written in pieces that end where its blocks do, the rest held back until the
// next piece or the commit: a file of every size around a block's end, of one block or less,
// and of megabytes, holds the bytes a save to memory makes, whole, through Save and SaveAs.
TEST(WriterLayout, FilesOfEverySizeAroundABlocksEndAreWrittenWhole) {
    ScratchFolder folder;
    plist doc;
    doc.savePath = folder / "sized.plist";
    std::string xml;
    ASSERT_TRUE(doc.SaveToMemory(xml, proplist::Format::xml));
    const std::size_t empty = xml.size();
    // The lines of an entry "v" of n bytes add n plus this much.
    doc.root->SetString("v", "");
    ASSERT_TRUE(doc.SaveToMemory(xml, proplist::Format::xml));
    const std::size_t entry = xml.size() - empty;
    std::vector<std::size_t> sizes;
    for (const std::size_t end : {std::size_t{4096}, std::size_t{8192}, std::size_t{65536 + 4096},
                                  (std::size_t{1} << 20) + 65536}) {
        for (std::size_t size = end - 2; size <= end + 2; ++size) {
            sizes.push_back(size);
        }
    }
    sizes.push_back(empty + entry);
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        doc.root->SetString("v", std::string(size - empty - entry, 'x'));
        ASSERT_TRUE(doc.SaveToMemory(xml, proplist::Format::xml));
        ASSERT_EQ(xml.size(), size);
        doc.Save();
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        EXPECT_EQ(ReadFile(doc.savePath), xml);
        std::filesystem::remove(doc.savePath);
        ASSERT_TRUE(doc.SaveAs(doc.savePath, proplist::Format::xml)) << doc.errorMessage;
        EXPECT_EQ(ReadFile(doc.savePath), xml);
    }
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"sized.plist"});
}

TEST(WriterHeaders, ASaveClosesWhatTheHeaderLinesOpened) {
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string doctype =
        "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
    const struct {
        const char* name;
        std::string head;  // up to and including the root's tag
        std::string tail;  // after the root's closing tag
        std::string closing;
    } cases[] = {
        {"no <plist>", decl + "<dict>", "\n", ""},
        {"an earlier save's </plist> without <plist>", decl + "<dict>", "\n</plist>\n", ""},
        {"<plist> with other attributes",
         decl + doctype + "<plist version=\"1.0\" xmlns:x=\"urn:x\" x:note='a > b'>\n<dict>",
         "\n</plist>\n", "</plist>\n"},
        {"<plist> on the root's line", decl + "<plist version=\"1.0\"><dict>", "</plist>",
         "</plist>\n"},
        {"<plist> only in a comment", decl + "<!-- <plist version=\"1.0\"> -->\n<dict>", "\n", ""},
        {"<plist> only in the DOCTYPE",
         decl + "<!DOCTYPE dict [\n<!ELEMENT dict ANY>\n<!-- <plist> -->\n]>\n<dict>", "\n", ""},
        {"one line", "<?xml version=\"1.0\"?><dict>", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const auto path = folder / "old.plist";
        const std::string entries =
            "\n\t<key>a</key>\n\t<string>old</string>\n\t<key>n</key>\n\t<dict>"
            "\n\t\t<key>x</key>\n\t\t<integer>1</integer>\n\t</dict>\n";
        WriteFile(path, c.head + entries + "</dict>" + c.tail);
        plist doc(path);
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        doc.root->SetString("a", "new");
        doc.Save();
        ASSERT_FALSE(doc.error) << doc.errorMessage;

        std::string saved = entries;
        saved.replace(saved.find("old"), 3, "new");
        EXPECT_EQ(ReadFile(path), c.head + saved + "</dict>\n" + c.closing);
        EXPECT_EQ(PlistlibReads(path), "dict{a:string=new, n:dict{x:integer=1}}");
        plist again(path);
        EXPECT_FALSE(again.error) << again.errorMessage;
        EXPECT_EQ(Describe(*again.root), "{a:string=new, n:dict{x:integer=1}}");
    }
}

TEST(WriterRoundTrip, SaveThenLoadGivesTheSameTree) {
    ScratchFolder folder;
    plist doc;
    doc.savePath = folder / "all.plist";
    FillEverything(*doc.root);
    doc.Save();
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    plist again(doc.savePath);
    ASSERT_FALSE(again.error) << again.errorMessage;
    EXPECT_EQ(Describe(*again.root), Describe(*doc.root));
    // And once more, through a save of what was read.
    again.Save();
    EXPECT_EQ(Describe(*plist(doc.savePath).root), Describe(*doc.root));
}

// The keys of a file are shared by its entries, and a save copies a shared key's line once
// made: every kind of key, met again and again after more keys than are kept, is written as
// the file had it, in the layout the writer gives every file.
TEST(WriterRoundTrip, SharedKeysAreWrittenAsTheFileHadThem) {
    const std::vector<std::string> keys = {
        "a",
        "&amp;&lt;&gt;",
        "\xC3\xA9t\xC3\xA9",
        std::string(24, 'x'),
        std::string(25, 'y'),
        "a key of thirty bytes, &amp; more",
        "line&#10;feed&#13;",
        "",
    };
    const auto shared = [&keys](std::string& body, const std::string& name) {
        body += "\t<key>" + name + "</key>\n\t<array>";
        for (int i = 0; i < 3; ++i) {
            body += "\n\t\t<dict>";
            for (const std::string& key : keys) {
                body += "\n\t\t\t<key>" + key + "</key>\n\t\t\t<string>v</string>";
            }
            body += "\n\t\t</dict>";
        }
        body += "\n\t</array>";
    };
    std::string body;
    shared(body, "before");
    body += "\n\t<key>numbered</key>\n\t<dict>\n";
    for (int i = 0; i < 300; ++i) {
        body += "\t\t<key>k" + std::to_string(i) + "</key>\n\t\t<integer>" + std::to_string(i) +
                "</integer>\n";
    }
    body += "\t</dict>\n";
    shared(body, "after");
    ScratchFolder folder;
    const auto file = folder / "keys.plist";
    const std::string original = PlistFile(body);
    WriteFile(file, original);
    plist doc(file);
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    doc.Save();
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    EXPECT_EQ(ReadFile(file), original);
}

TEST(WriterRoundTrip, OtherToolsReadWhatIsWritten) {
    // libplist parses the file and writes it in its own layout; reading that back must give
    // the same values.
    ScratchFolder folder;
    plist doc;
    doc.savePath = folder / "all.plist";
    FillEverything(*doc.root);
    doc.Save();
    const std::string binary = libplist_oracle::XmlToBinary(ReadFile(doc.savePath));
    const std::string xml = libplist_oracle::BinaryToXml(binary);
    ASSERT_FALSE(xml.empty());
    WriteFile(folder / "theirs.plist", xml);
    plist theirs(folder / "theirs.plist");
    ASSERT_FALSE(theirs.error) << theirs.errorMessage;
    plistDict& a = *doc.root;
    plistDict& b = *theirs.root;
    // libplist writes a carriage return raw in its XML, which any XML reader takes for a line
    // break; that it parsed ours is seen in its binary form instead.
    EXPECT_NE(binary.find("one\ntwo\r\nthree\rfour\n"), std::string::npos);
    for (const char* key : {"plain", "markup", "tabs", "unicode", "empty", "key <&> with\nbreak"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(b.GetString(key), a.GetString(key));
    }
    EXPECT_EQ(b.GetInteger("int"), -37);
    EXPECT_EQ(b.GetDouble("real"), 0.1);
    EXPECT_TRUE(b.GetBoolean("yes"));
    EXPECT_FALSE(b.GetBoolean("no", true));
    EXPECT_EQ(b.GetDate("when"), (Date{2024, 3, 5, 14, 7, 9}));
    EXPECT_EQ(b.GetData("blob"), "AAECAwQF");
    EXPECT_EQ(Describe(*b.child("list")), Describe(*a.child("list")));
    EXPECT_EQ(Describe(*b.child("nested")), Describe(*a.child("nested")));
    EXPECT_EQ(b.child("emptyArray")->count(), 0);
}

TEST(WriterBinary, ChangedBinaryFileIsReadByLibplistWithTheChange) {
    ScratchFolder folder;
    const auto path = folder / "b.plist";
    std::filesystem::copy_file(kData / "plistutil.bplist", path);
    plist doc(path);
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    doc.root->SetString("Name", "changed");
    doc.root->child("Nested")->SetInteger("Added", 9);
    doc.Save();
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    EXPECT_TRUE(std::filesystem::exists(folder / "b.plist temp")) << "Save() keeps the copy";
    const std::string bytes = ReadFile(path);
    ASSERT_TRUE(bytes.starts_with("bplist"));
    const std::string xml = libplist_oracle::BinaryToXml(bytes);
    ASSERT_FALSE(xml.empty());
    WriteFile(folder / "check.plist", xml);
    plist check(folder / "check.plist");
    EXPECT_EQ(check.root->GetString("Name"), "changed");
    EXPECT_EQ(check.root->child("Nested")->GetInteger("Added"), 9);
    EXPECT_EQ(check.root->GetInteger("Count"), 42);

    doc.Save(true);
    EXPECT_FALSE(std::filesystem::exists(folder / "b.plist temp"));
    doc.root->SetString("Name", "again");
    doc.Save();
    EXPECT_FALSE(doc.error) << doc.errorMessage;
    EXPECT_TRUE(std::filesystem::exists(folder / "b.plist temp"))
        << "a save after Save(true) writes the copy again";
    EXPECT_EQ(plist(path).root->GetString("Name"), "again");
}

TEST(WriterBinary, FailedConversionIsReportedAndTheBinaryFileKept) {
    ScratchFolder folder;
    const auto binaryPath = folder / "b.plist";
    std::filesystem::copy_file(kData / "plistutil.bplist", binaryPath);
    const std::string before = ReadFile(binaryPath);
    // An element of a kind the binary form does not know cannot be converted.
    WriteFile(folder / "odd.plist", PlistFile("<key>u</key><mystery>1</mystery>"));
    plist doc(folder / "odd.plist");
    doc.isBinary = true;
    doc.org = binaryPath;
    doc.savePath = folder / "b.plist temp";
    doc.Save();
    EXPECT_TRUE(doc.error);
    EXPECT_EQ(doc.errorMessage, "Could not convert " + binaryPath.string() +
                                    ": a value of type mystery at :root:u has no binary form");
    EXPECT_EQ(ReadFile(binaryPath), before);
    // The XML copy, made beside the binary form, is not put in place, and nothing is left.
    EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"b.plist", "odd.plist"}));
}

TEST(WriterFailure, CannotCreateTheFile) {
    ScratchFolder folder;
    plist doc;
    doc.savePath = folder / "missing-folder" / "x.plist";
    doc.Save();
    EXPECT_TRUE(doc.error);
    EXPECT_EQ(doc.errorMessage, "Could not open file for saving");
    EXPECT_FALSE(std::filesystem::exists(folder / "missing-folder"));
}

TEST(WriterFailure, ReadOnlyFolderLeavesTheOldFileIntact) {
    ScratchFolder folder;
    const auto path = folder / "keep.plist";
    const std::string original = PlistFile("\t<key>a</key>\n\t<string>old</string>");
    WriteFile(path, original);
    MakeReadOnly(folder.path());
    // Root may write anywhere: the save runs as an ordinary user.
    const int status = RunAsOrdinaryUser([&] {
        plist doc(path);
        doc.root->SetString("a", "new");
        doc.Save();
        return doc.error && doc.errorMessage == "Could not open file for saving" ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_EQ(Names(folder.path()).size(), 1u) << "nothing is left behind";
}

// A file's save finds what XML cannot hold while it writes: its refusal must be the one a
// look before writing gives (as a save to memory makes it), before a text that is not UTF-8
// and before a file that cannot be made, and the old file must stay as it was.
TEST(WriterFailure, ControlCharacterRefusesAFilesSaveAsALookFirstWould) {
    const std::string bad = "\xFF";
    const std::string longText(70000, 'a');
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;  // key, string value
    };
    const Case cases[] = {
        {"a short value", {{"k", "a\x01"}}},
        {"a key", {{"k\x1F", "v"}}},
        {"a value of 20 bytes", {{"k", std::string(19, 'a') + "\x0B"}}},
        {"after text that is not UTF-8", {{"first", bad}, {"k", bad + "\x08"}, {"later", "\x01"}}},
        {"at the end of a long value", {{"k", longText + "\x1F"}}},
        {"in a nested dictionary, after others", {{"a", "x"}, {"b", "y"}, {"c.d", "\x02"}}},
    };
    ScratchFolder folder;
    const std::string original = PlistFile("\t<key>a</key>\n\t<string>old</string>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plist doc;
        for (const auto& [key, value] : c.entries) {
            if (key == "c.d") {
                doc.root->AddChild("c");
                doc.root->child("c")->SetString("d", value);
            } else {
                doc.root->SetString(key, value);
            }
        }
        std::string out;
        ASSERT_FALSE(doc.SaveToMemory(out, proplist::Format::xml));
        const std::string prefix = "Could not convert the property list: ";
        ASSERT_TRUE(doc.errorMessage.starts_with(prefix)) << doc.errorMessage;
        const std::string why = doc.errorMessage.substr(prefix.size());
        ASSERT_NE(why.find("has no XML form"), std::string::npos) << why;
        const auto existing = folder / "keep.plist";
        const auto missing = folder / "missing-folder" / "x.plist";
        for (const auto& target : {existing, missing}) {
            WriteFile(existing, original);
            doc.error = false;
            doc.savePath = target;
            doc.Save();
            EXPECT_TRUE(doc.error);
            EXPECT_EQ(doc.errorMessage, "Could not convert " + target.string() + ": " + why);
            doc.error = false;
            EXPECT_FALSE(doc.SaveAs(target, proplist::Format::xml));
            EXPECT_EQ(doc.errorMessage, "Could not convert " + target.string() + ": " + why);
            EXPECT_EQ(ReadFile(existing), original);
            EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"keep.plist"});
        }
    }
}

TEST(WriterFailure, SaveNeverClearsAnEarlierError) {
    ScratchFolder folder;
    plist doc(folder / "new.plist");
    ASSERT_TRUE(doc.error);
    doc.Save();
    EXPECT_TRUE(doc.error);
    EXPECT_TRUE(std::filesystem::exists(folder / "new.plist"));
}

// A file's save finds a tree nested too deeply while it writes: its refusal must be the one a
// look before writing gives (as a save to memory makes it), before what XML cannot hold, a
// text that is not UTF-8 and a file that cannot be made, whether the lines meet those before
// or below the depth; the old file stays as it was and nothing is left beside it.
TEST(WriterDeep, DepthRefusesAFilesSaveAsALookFirstWould) {
    struct Case {
        const char* name;
        std::string above;  // a value written before the deep part
        std::string below;  // a value at the bottom, past the depth a file may have
    };
    const Case cases[] = {
        {"only too deep", "plain", "plain"},
        {"a control character first", "a\x01", "plain"},
        {"text that is not UTF-8 first", "\xFF", "plain"},
        {"a control character below", "plain", "b\x02"},
        {"text that is not UTF-8 below", "plain", "\xFE"},
    };
    ScratchFolder folder;
    const std::string original = PlistFile("\t<key>a</key>\n\t<string>old</string>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plist doc;
        doc.root->SetString("above", c.above);
        plistDict* node = doc.root.get();
        for (int i = 0; i < 600; ++i) {
            node = node->child("d");
        }
        node->SetString("below", c.below);
        std::string out;
        ASSERT_FALSE(doc.SaveToMemory(out, proplist::Format::xml));
        EXPECT_EQ(doc.errorMessage,
                  "Could not save the property list: nesting deeper than 512 levels");
        const auto existing = folder / "keep.plist";
        const auto missing = folder / "missing-folder" / "x.plist";
        for (const auto& target : {existing, missing}) {
            const std::string refusal =
                "Could not save " + target.string() + ": nesting deeper than 512 levels";
            WriteFile(existing, original);
            doc.error = false;
            doc.savePath = target;
            OnSmallStack([&] { doc.Save(); });
            EXPECT_TRUE(doc.error);
            EXPECT_EQ(doc.errorMessage, refusal);
            doc.error = false;
            EXPECT_FALSE(doc.SaveAs(target, proplist::Format::xml));
            EXPECT_EQ(doc.errorMessage, refusal);
            EXPECT_EQ(ReadFile(existing), original);
            EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"keep.plist"});
        }
        OnSmallStack([&] { doc.root.reset(); });
    }
}

TEST(WriterDeep, DeepTreesAreWrittenOrRefusedWithoutOverflowingTheStack) {
    ScratchFolder folder;
    plist doc;
    doc.savePath = folder / "deep.plist";
    plistDict* node = doc.root.get();
    plistDict* lowest = nullptr;  // the deepest node a file may give entries
    for (int i = 0; i < 3000; ++i) {
        node = node->child("d");
        lowest = i == 510 ? node : lowest;
    }
    node->SetString("bottom", "here");
    // A file this deep could not be read back, so none is written.
    OnSmallStack([&] { doc.Save(); });
    EXPECT_TRUE(doc.error);
    EXPECT_EQ(doc.errorMessage,
              "Could not save " + doc.savePath.string() + ": nesting deeper than 512 levels");
    EXPECT_FALSE(std::filesystem::exists(doc.savePath));

    lowest->Remove("d");
    lowest->SetString("bottom", "here");
    doc.error = false;
    OnSmallStack([&] { doc.Save(); });
    EXPECT_FALSE(doc.error) << doc.errorMessage;
    plist again(doc.savePath);
    EXPECT_FALSE(again.error) << again.errorMessage;
    EXPECT_EQ(Describe(*again.root), Describe(*doc.root));
    OnSmallStack([&] { again.root.reset(); });
}

}  // namespace
