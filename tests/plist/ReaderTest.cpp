// SPDX-License-Identifier: BSD-2-Clause
// Reading property-list files: the layouts other writers produce, the header lines, the
// element grammar, and files that are no property list.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <proplist/plist.h>
#include "Helpers.h"

namespace {

using proplist::Date;
using proplist::plist;
using proplist::plistDict;
using namespace testing_helpers;

// The sample that tests/data/make_fixtures.py writes in every layout.
void ExpectSample(plist& doc) {
    // ASSERT in a void helper returns from the helper only, so the calling test goes on; each
    // caller checks nothing that depends on the tree after a failed load.
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    plistDict& root = *doc.root;
    EXPECT_EQ(root.GetString("Name"), "Caf\u00e9 & <Bar>");
    EXPECT_EQ(root.GetString("Lines"), "one\ntwo");
    EXPECT_EQ(root.GetType("Count"), "integer");
    EXPECT_EQ(root.GetInteger("Count"), 42);
    EXPECT_EQ(root.GetInteger("Negative"), -7);
    EXPECT_EQ(root.GetType("Ratio"), "real");
    EXPECT_DOUBLE_EQ(root.GetDouble("Ratio"), 0.5);
    EXPECT_TRUE(root.GetBoolean("Flag"));
    EXPECT_FALSE(root.GetBoolean("Off", true));
    // Dates compare field by field as year, month, day, hour, minute, second, so the sample's date
    // must carry no fraction that the Date would drop.
    EXPECT_EQ(root.GetDate("When"), (Date{2024, 3, 5, 14, 7, 9}));
    EXPECT_EQ(root.GetType("Blob"), "data");
    // GetData yields the base64 text as read, not decoded bytes; the grammar table's data case
    // shows the same, with white space removed.
    EXPECT_EQ(root.GetData("Blob"),
              "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7");
    EXPECT_EQ(root.GetString("Empty"), "");
    EXPECT_EQ(Describe(*root.child("Nested")), "{Inner:string=x, Deeper:dict{Leaf:integer=1}}");
    EXPECT_EQ(Describe(*root.child("NoEntries")), "{}");
    EXPECT_EQ(root.child("NoEntries")->indexOf, -1);
    plistDict* list = root.child("List");
    ASSERT_TRUE(list->isArray);
    EXPECT_EQ(Describe(*list),
              "[0:string=a, 1:integer=1, 2:dict{k:string=v}, 3:array[0:boolean=true, "
              "1:boolean=false], 4:array[]]");
    // Iterating types gives the keys in the order the file wrote them, which is what the list
    // below pins down.
    std::vector<std::string> order;
    for (const auto& entry : root.types) {
        order.emplace_back(entry.first);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Name", "Lines", "Count", "Negative", "Ratio",
                                               "Flag", "Off", "When", "Blob", "Empty", "Nested",
                                               "NoEntries", "List"}));
    // Checked again after all the getters, so a getter that flags the document on a missing or
    // mistyped key makes the sample fail too.
    EXPECT_FALSE(doc.error) << doc.errorMessage;
}

// Each fixture is copied into a scratch folder first, so a save by the reader could never change
// the shared file in kData; text layouts are read in place and save back to the same path.
TEST(ReaderLayouts, ReadsWhatOtherWritersWrite) {
    for (const char* name : {"plistlib.plist", "plistutil.plist", "two-spaces.plist", "crlf.plist",
                             "comments.plist"}) {
        SCOPED_TRACE(name);
        ScratchFolder folder;
        std::filesystem::copy_file(kData / name, folder / name);
        plist doc(folder / name);
        ExpectSample(doc);
        EXPECT_FALSE(doc.isBinary);
        EXPECT_EQ(doc.savePath, folder / name);
    }
}

// A stale file named "x.plist temp" is written first; if the reader opened it rather than making a
// fresh XML copy of the binary source, ExpectSample would see the older entry and fail. The binary
// file is recorded in org, the copy becomes savePath, and Cleanup removes only that copy, leaving
// the source in place.
TEST(ReaderLayouts, ReadsBinaryThroughACopyBesideIt) {
    for (const char* name : {"plistlib.bplist", "plistutil.bplist"}) {
        SCOPED_TRACE(name);
        ScratchFolder folder;
        const auto source = folder / "x.plist";
        std::filesystem::copy_file(kData / name, source);
        WriteFile(folder / "x.plist temp", PlistFile("<key>older</key><string>copy</string>"));
        const std::string before = ReadFile(source);
        plist doc(source);
        ExpectSample(doc);
        EXPECT_TRUE(doc.isBinary);
        EXPECT_EQ(doc.org, source);
        EXPECT_EQ(doc.savePath, folder / "x.plist temp");
        EXPECT_TRUE(ReadFile(folder / "x.plist temp").starts_with("<?xml"));
        EXPECT_EQ(ReadFile(source), before) << "loading changes nothing in the binary file";
        doc.Cleanup();
        EXPECT_FALSE(std::filesystem::exists(folder / "x.plist temp"));
        EXPECT_TRUE(std::filesystem::exists(source));
    }
}

// One row of the grammar table; PlistFile wraps body into a whole document, and tree is what
// Describe prints for the root, keys in entry order and array elements by index.
struct BodyCase {
    const char* name;
    const char* body;  // lines inside the root dictionary
    const char* tree;  // Describe() of the root
};

// Two rows pin the rule for keys given again: the later value takes the earlier one's place in the
// order, so "a" stays first even when it turns from string to integer or from scalar to container.
const BodyCase kBodyCases[] = {
    {"key and value on one line", "<key>a</key><string>b</string>", "{a:string=b}"},
    {"empty element", "<key>a</key>\n<string></string>", "{a:string=}"},
    {"integer and date text as written",
     "<key>i</key>\n<integer>42</integer>\n<key>d</key>\n<date>2024-03-05T14:07:09Z</date>",
     "{i:integer=42, d:date=2024-03-05T14:07:09Z}"},
    {"self-closing booleans", "<key>t</key>\n<true/>\n<key>f</key>\n<false/>",
     "{t:boolean=true, f:boolean=false}"},
    {"text over two lines", "<key>s</key>\n<string>one\ntwo</string>", "{s:string=one\ntwo}"},
    {"closing tag on a line of its own", "<key>s</key>\n<string>one\ntwo\n</string>",
     "{s:string=one\ntwo\n}"},
    {"continuation keeps its blanks and tabs", "<key>s</key>\n<string>one\n  \ttwo</string>",
     "{s:string=one\n  \ttwo}"},
    {"empty line inside a text", "<key>s</key>\n<string>a\n\nb</string>", "{s:string=a\n\nb}"},
    {"data over lines, white space ignored", "<key>d</key>\n<data>\n\t\tAAAA\n\t\tBBBB\n</data>",
     "{d:data=AAAABBBB}"},
    {"entities decoded once",
     "<key>s</key><string>&lt;b&gt; &amp; c &amp;lt; &quot;&apos;</string>",
     "{s:string=<b> & c &lt; \"'}"},
    {"character references", "<key>s</key><string>&#13;&#10;&#x41;&#233;&#x1F600;</string>",
     "{s:string=\r\nA\u00e9\U0001F600}"},
    {"unknown and broken references kept", "<key>s</key><string>&foo; &#xZZ; & x &#0;</string>",
     "{s:string=&foo; &#xZZ; & x &#0;}"},
    {"keys are decoded too", "<key>a&lt;b &amp; c</key><string>x</string>", "{a<b & c:string=x}"},
    {"empty containers",
     "<key>d</key>\n<dict/>\n<key>a</key>\n<array/>\n<key>z</key><string>after</string>",
     "{d:dict{}, a:array[], z:string=after}"},
    {"array elements by position",
     "<key>l</key>\n<array>\n<string>a</string>\n<string>b</string>\n<string>c</string>\n</array>",
     "{l:array[0:string=a, 1:string=b, 2:string=c]}"},
    {"blank lines and comments do not count as elements",
     "<key>l</key>\n<array>\n<string>a</string>\n\n<!-- note -->\n<string>b</string>\n</array>",
     "{l:array[0:string=a, 1:string=b]}"},
    {"two elements on one line",
     "<key>l</key>\n<array>\n<string>a</string><string>b</string>\n</array>",
     "{l:array[0:string=a, 1:string=b]}"},
    {"dictionary inside an array",
     "<key>l</key>\n<array>\n<string>a</string>\n<dict>\n<key>k</key>\n<integer>1</integer>\n</"
     "dict>\n<string>c</string>\n</array>",
     "{l:array[0:string=a, 1:dict{k:integer=1}, 2:string=c]}"},
    {"space indentation",
     "    <key>a</key>\n    <string>b</string>\n    <key>c</key>\n    <dict>\n        "
     "<key>d</key>\n        <true/>\n    </dict>",
     "{a:string=b, c:dict{d:boolean=true}}"},
    {"self-closing scalar opens nothing",
     "<key>s</key>\n<string/>\n<key>i</key>\n<integer/>\n<key>d</key>\n<data/>\n<key>z</"
     "key>\n<string>z</string>",
     "{s:string=, i:integer=, d:data=, z:string=z}"},
    {"comments on one line and across lines",
     "<!-- one --><key>a</key>\n<!-- two\n<key>fake</key>\n-->\n<string>b</string>",
     "{a:string=b}"},
    {"processing instructions skipped", "<?pi here?>\n<key>a</key>\n<string>b</string>",
     "{a:string=b}"},
    {"an element of its own kind", "<key>u</key>\n<uid>7</uid>", "{u:uid=7}"},
    {"a key read twice keeps the later value in place",
     "<key>a</key><string>1</string>\n<key>b</key><string>2</string>\n<key>a</key><integer>3</"
     "integer>",
     "{a:integer=3, b:string=2}"},
    {"a container replaces a scalar of the same key",
     "<key>a</key><string>1</string>\n<key>a</key><dict>\n<key>x</key><true/>\n</dict>",
     "{a:dict{x:boolean=true}}"},
    {"text outside elements ignored", "stray <key>a</key> words <string>b</string> more",
     "{a:string=b}"},
    {"white space before the end of a tag",
     "<key >a</key >\n<string >x\n</string\n>\n<key>b</key><true\n/>",
     "{a:string=x\n, b:boolean=true}"},
    {"CDATA anywhere text may stand",
     "<key>a<![CDATA[<k>]]></key><string><![CDATA[a < b]]> &amp; <![CDATA[&amp;]]></string>",
     "{a<k>:string=a < b & &amp;}"},
    {"CDATA holding a closing tag", "<key>a</key><string><![CDATA[</string></dict>]]></string>",
     "{a:string=</string></dict>}"},
    {"comments and processing instructions inside a text",
     "<key>a</key><string>x<!-- </string> -->y<?pi </string>?>z</string>", "{a:string=xyz}"},
    {"a whole dictionary on one line",
     "<key>d</key><dict><key>x</key><integer>1</integer><key>y</key><array><string>a</string>"
     "<dict/></array></dict>",
     "{d:dict{x:integer=1, y:array[0:string=a, 1:dict{}]}}"},
    {"numbers and dates between blanks",
     "<key>i</key><integer>\n 42 \n</integer><key>r</key><real> 1.5</real><key>d</key><date> "
     "2024-03-05T14:07:09Z </date>",
     "{i:integer=42, r:real=1.5, d:date=2024-03-05T14:07:09Z}"},
    {"hexadecimal integers in decimal",
     "<key>h</key><integer>0x1F</integer><key>H</key><integer> 0XffffFFFFffffFFFF </integer>"
     "<key>x</key><integer>0x</integer><key>y</key><integer>0x1G</integer>",
     "{h:integer=31, H:integer=18446744073709551615, x:integer=0x, y:integer=0x1G}"},
    {"texts keep their blanks", "<key> k </key><string> v </string>", "{ k :string= v }"},
    {"empty and self-closing booleans", "<key>t</key><true></true><key>f</key><false />",
     "{t:boolean=true, f:boolean=false}"},
    {"a later container replaces an earlier one",
     "<key>a</key><dict><key>x</key><true/></dict><key>b</key><array/><key>a</key><array>"
     "<string>y</string></array><key>b</key><string>z</string>",
     "{a:array[0:string=y], b:string=z}"},
};

// Each row gets a folder of its own, so a file left by one row cannot be read by the next.
TEST(ReaderGrammar, Table) {
    for (const BodyCase& c : kBodyCases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        WriteFile(folder / "t.plist", PlistFile(c.body));
        plist doc(folder / "t.plist");
        EXPECT_FALSE(doc.error) << doc.errorMessage;
        EXPECT_EQ(Describe(*doc.root), c.tree);
    }
}

// A key given again in a dictionary, in a small one and in one large enough to be indexed:
// after a dictionary inside took the same key, and a key that only such a dictionary took
// before, which is new to the outer one.
TEST(ReaderGrammar, KeysGivenAgainAfterNodesInsideTookThem) {
    // With count 3 every key k0..k2 is given again below; with 40, k3..k39 are added and appear in
    // firsts. For count 3 the expected tree is {k0:string=again, k1:string=last, k2:integer=7,
    // inner:dict{...}, late:string=new}: re-given keys keep their first slot, while "late", first
    // taken only by inner, is new to the root and goes last.
    for (const int count : {3, 40}) {
        SCOPED_TRACE(count);
        std::string body;
        std::string firsts;
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            body += "<key>k" + n + "</key><string>v" + n + "</string>\n";
            // Keys k0..k2 are left out because they are given again below and are listed with
            // their later values at the front of the expected tree.
            firsts += i < 3 ? "" : ", k" + n + ":string=v" + n;
        }
        body +=
            "<key>inner</key><dict><key>k0</key><true/><key>late</key><true/></dict>\n"
            "<key>k0</key><string>again</string>\n"
            "<key>late</key><string>new</string>\n"
            "<key>k1</key><dict><key>k1</key><string>x</string></dict>\n"
            "<key>k1</key><string>last</string>\n"
            "<key>k2</key><integer>7</integer>";
        ScratchFolder folder;
        WriteFile(folder / "t.plist", PlistFile(body));
        plist doc(folder / "t.plist");
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        EXPECT_EQ(Describe(*doc.root), "{k0:string=again, k1:string=last, k2:integer=7" + firsts +
                                           ", inner:dict{k0:boolean=true, late:boolean=true}, "
                                           "late:string=new}");
    }
}

// The header lines are kept byte for byte, including the blanks after "<dict>", and the body is
// written back with a tab before each line; so for this file a load and a save give back exactly
// what was read.
TEST(ReaderHeaders, KeepsEveryLineBeforeTheRoot) {
    ScratchFolder folder;
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" \"x.dtd\">\n"
        "<!-- made by hand -->\n"
        "<plist version=\"1.0\">\n"
        "  <dict>  \n";
    WriteFile(folder / "h.plist",
              head + "\t<key>a</key>\n\t<string>b</string>\n</dict>\n</plist>\n");
    plist doc(folder / "h.plist");
    EXPECT_FALSE(doc.error) << doc.errorMessage;
    EXPECT_EQ(Describe(*doc.root), "{a:string=b}");
    doc.Save();
    EXPECT_EQ(ReadFile(folder / "h.plist"),
              head + "\t<key>a</key>\n\t<string>b</string>\n</dict>\n</plist>\n");
}

// Everything before the root's first entry, including the byte order mark, the declaration and a
// comment that holds "<dict>", is kept as one header line; the "<dict>" in the comment is not
// taken for the root. The save puts the entries on lines of their own, and the result reads back
// to the same tree.
TEST(ReaderHeaders, OneLineFileKeepsTheTextBeforeTheRootAsItsHeader) {
    ScratchFolder folder;
    const std::string head =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- <dict> --><plist version=\"1.0\"><dict>";
    WriteFile(folder / "o.plist", head + "<key>a</key><string>b</string></dict></plist>");
    plist doc(folder / "o.plist");
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    EXPECT_EQ(Describe(*doc.root), "{a:string=b}");
    doc.Save();
    EXPECT_EQ(ReadFile(folder / "o.plist"),
              head + "\n\t<key>a</key>\n\t<string>b</string>\n</dict>\n</plist>\n");
    EXPECT_EQ(Describe(*plist(folder / "o.plist").root), "{a:string=b}");
}

// A missing file still sets error, with the absolute path in the message, but unlike a refused
// file it can be saved: the empty root named "root" is written under the default header.
TEST(ReaderHeaders, MissingFileGivesAnEmptyDocumentReadyToSave) {
    ScratchFolder folder;
    const auto path = folder / "new.plist";
    plist doc(path);
    EXPECT_TRUE(doc.error);
    EXPECT_EQ(doc.errorMessage, std::filesystem::absolute(path).string() + " does not exist");
    EXPECT_EQ(doc.root->name, "root");
    EXPECT_EQ(doc.root->count(), 0);
    doc.Save();
    EXPECT_EQ(ReadFile(path),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n<dict>\n</dict>\n</plist>\n");
}

// A root read as "<dict/>" must be written out as an open and a close tag once it holds entries,
// or the new entry would not read back.
TEST(ReaderHeaders, EmptyRootWrittenAsOneTag) {
    ScratchFolder folder;
    WriteFile(
        folder / "e.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict/>\n</plist>\n");
    plist doc(folder / "e.plist");
    EXPECT_FALSE(doc.error) << doc.errorMessage;
    doc.root->SetString("a", "b");
    doc.Save();
    plist again(folder / "e.plist");
    EXPECT_EQ(Describe(*again.root), "{a:string=b}");
}

// Loading again with an empty second argument must not add the first load's header lines a second
// time; the saved file equals PlistFile's own output with tab-indented entries.
TEST(ReaderHeaders, SecondLoadStartsFromEmptyHeaders) {
    ScratchFolder folder;
    WriteFile(folder / "r.plist", PlistFile("<key>a</key><string>b</string>"));
    plist doc(folder / "r.plist");
    doc.Load(folder / "r.plist", {});
    doc.Save();
    EXPECT_EQ(ReadFile(folder / "r.plist"), PlistFile("\t<key>a</key>\n\t<string>b</string>"));
}

// bytes is a std::string rather than a pointer because one case builds its text at run time.
struct RefusedCase {
    const char* name;
    std::string bytes;
    const char* message;
};

TEST(ReaderRefusal, FilesThatAreNoPropertyListAreNeverSavedOver) {
    // Six hundred dictionaries, each opened on a line of its own and never closed, go past the
    // nesting limit long before the file ends; the message names the line where the limit is
    // crossed, not the end of the file.
    std::string deep = "<key>d</key>\n";
    for (int i = 0; i < 600; ++i) {
        deep += "<dict><key>d</key>\n";
    }
    const RefusedCase cases[] = {
        {"root array",
         "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<array>\n</array>\n</plist>\n",
         "Not a plist file: the root is <array> at line 3, not a dictionary"},
        {"plain text", "hello\nworld\n",
         "Not a plist file: text \"hello\" where XML markup was expected at line 1"},
        {"empty file", "", "Not a plist file: the file is empty"},
        {"broken binary", "bplist00 not really",
         "Not a plist file: no bplist00 signature, or too short at offset 0"},
        {"nested too deeply", PlistFile(deep), "Nesting deeper than 512 levels at line 517"},
    };
    // For each refused file the root stays empty, and after a value is set, Save still refuses:
    // the message then starts with "Not a plist file" whatever the load's message was, and the
    // bytes on disk are unchanged.
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const auto path = folder / "bad.plist";
        WriteFile(path, c.bytes);
        plist doc(path);
        EXPECT_TRUE(doc.error);
        EXPECT_EQ(doc.errorMessage, c.message);
        EXPECT_EQ(doc.root->count(), 0);
        doc.root->SetString("new", "value");
        doc.Save();
        EXPECT_TRUE(doc.error);
        EXPECT_TRUE(doc.errorMessage.starts_with("Not a plist file")) << doc.errorMessage;
        EXPECT_EQ(ReadFile(path), c.bytes);
    }
}

// Files that cannot be read whole: each refused with where it breaks, and never saved over.
TEST(ReaderRefusal, BrokenFilesAreRefusedWithTheirLine) {
    // Fixtures under tests/data/broken, each a whole file that breaks at the line its message
    // names.
    const struct {
        const char* file;  // in tests/data/broken
        const char* message;
    } cases[] = {
        {"truncated-before-root-end", "Unexpected end of file inside <dict> at line 7"},
        {"truncated-inside-element", "Unexpected end of file inside <string> at line 6"},
        {"truncated-inside-tag", "Unexpected end of file inside <dict> at line 6"},
        {"root-array", "Not a plist file: the root is <array> at line 4, not a dictionary"},
        {"dict-only-in-comment",
         "Not a plist file: the root is <array> at line 7, not a dictionary"},
        {"mismatched-end-tag", "End tag </dict> does not close <array> at line 8"},
        {"stray-end-tag", "End tag </string> does not close <dict> at line 7"},
        {"end-tag-of-other-element", "End tag </integer> does not close <string> at line 6"},
        {"key-without-value", "Key a has no value at line 6"},
        {"key-without-value-at-end", "Key a has no value at line 6"},
        {"value-without-key", "Value without a key at line 5"},
        {"key-in-array", "Key inside an array at line 7"},
        {"latin1-declared", "Unsupported encoding ISO-8859-1 at line 1; only UTF-8 is read"},
        {"latin1-bytes", "Not UTF-8 text at line 6"},
        {"unterminated-comment", "Unterminated comment at line 6"},
        {"element-inside-text", "Unexpected element inside <string> at line 6"},
        {"stray-dict-end",
         "Unexpected <key> after the end of the root dictionary (line 7) at line 8"},
        {"second-root",
         "Unexpected <dict> after the end of the root dictionary (line 7) at line 8"},
        {"text-after-root",
         "Unexpected text after the end of the root dictionary (line 7) at line 8"},
        {"element-after-plist-end",
         "Unexpected <key> after the end of the root dictionary (line 7) at line 9"},
        {"plist-end-missing", "Unexpected end of file inside <plist> at line 8"},
        {"declared-entity", "Undefined entity &e; at line 8"},
    };
    // The file is copied rather than written so its bytes can be compared after Save, which must
    // leave a broken file as it was.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ScratchFolder folder;
        const auto path = folder / "bad.plist";
        std::filesystem::copy_file(kData / "broken" / (std::string(c.file) + ".plist"), path);
        const std::string before = ReadFile(path);
        plist doc(path);
        EXPECT_TRUE(doc.error);
        EXPECT_EQ(doc.errorMessage, c.message);
        EXPECT_EQ(doc.root->count(), 0) << "nothing of a broken file is kept";
        doc.root->SetString("new", "value");
        doc.Save();
        EXPECT_TRUE(doc.error);
        EXPECT_EQ(ReadFile(path), before);
    }
}

// After the root's closing tag a file may hold only white space, comments, processing
// instructions and the </plist> that closes what the header lines opened; anything else
// (a stray </dict> that ended the root early, a second root, a file cut short) is refused,
// and the file kept.
TEST(ReaderEnd, WhatFollowsTheRoot) {
    // Three cases are read fine: a "</plist>" that closes nothing opened is allowed once, as an
    // earlier save may have written it; a second one is refused.
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string open =
        decl + "<plist version=\"1.0\">\n<dict>\n<key>a</key><string>b</string>\n";
    const struct {
        const char* name;
        std::string bytes;
        const char* message;  // nullptr: read as {a:string=b}
    } cases[] = {
        {"blanks, comments and instructions on both sides of </plist>",
         open + "</dict> <!-- a -->\n<?pi x?>\n</plist >\n<!-- b\n-->\n\t\n<?done?>", nullptr},
        {"no <plist> and nothing after the root",
         decl + "<dict>\n<key>a</key><string>b</string>\n</dict>", nullptr},
        {"an earlier save's </plist> where no <plist> was opened",
         decl + "<dict>\n<key>a</key><string>b</string>\n</dict>\n</plist>\n", nullptr},
        {"a second </plist>", open + "</dict>\n</plist>\n</plist>\n",
         "Unexpected </plist> after the end of the root dictionary (line 5) at line 7"},
        {"a second </plist> where none was opened",
         decl + "<dict>\n<key>a</key><string>b</string>\n</dict></plist></plist>",
         "Unexpected </plist> after the end of the root dictionary (line 4) at line 4"},
        {"an end tag of another element", open + "</dict>\n</array>\n</plist>\n",
         "Unexpected </array> after the end of the root dictionary (line 5) at line 6"},
        {"an element after an empty root", decl + "<plist><dict/>\n<key>a</key></plist>",
         "Unexpected <key> after the end of the root dictionary (line 2) at line 3"},
        {"no </plist> after an empty root", decl + "<plist version=\"1.0\"><dict/>\n",
         "Unexpected end of file inside <plist> at line 3"},
        {"text where no <plist> was opened", decl + "<dict/>\njunk",
         "Unexpected text after the end of the root dictionary (line 2) at line 3"},
        {"a CDATA section", open + "</dict><![CDATA[x]]></plist>",
         "Unexpected markup after the end of the root dictionary (line 5) at line 5"},
        {"a DOCTYPE", open + "</dict>\n</plist>\n<!DOCTYPE plist>\n",
         "Unexpected markup after the end of the root dictionary (line 5) at line 7"},
        {"a comment that does not end", open + "</dict>\n</plist>\n<!-- open\n\n",
         "Unterminated comment at line 7"},
        {"bytes that are not UTF-8", open + "</dict>\n</plist>\n<!-- \xFF -->\n",
         "Not UTF-8 text at line 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const auto path = folder / "end.plist";
        WriteFile(path, c.bytes);
        plist doc(path);
        // A null message marks a file that must read as the one-entry tree, so only the tree is
        // checked and no save is tried.
        if (c.message == nullptr) {
            EXPECT_FALSE(doc.error) << doc.errorMessage;
            EXPECT_EQ(Describe(*doc.root), "{a:string=b}");
            continue;
        }
        EXPECT_TRUE(doc.error);
        EXPECT_EQ(doc.errorMessage, c.message);
        EXPECT_EQ(doc.root->count(), 0);
        doc.root->SetString("new", "value");
        doc.Save();
        EXPECT_EQ(ReadFile(path), c.bytes);
    }
}

// Entities declared in the DOCTYPE are never expanded; a file that refers to one would read
// otherwise in every reader that expands it, so it is refused. Unknown references that no
// declaration names are kept as written (older writers left "&" unescaped).
TEST(ReaderEntities, AReferenceToADeclaredEntityIsRefused) {
    const auto file = [](const std::string& subset, const std::string& body) {
        return "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n" + subset +
               "\n]>\n<plist version=\"1.0\">\n<dict>\n" + body + "\n</dict>\n</plist>\n";
    };
    const std::string e = "<!ENTITY e \"<key>x</key><string>y</string>\">";
    const struct {
        const char* name;
        std::string bytes;
        const char* result;  // the tree read, or the refusal
    } cases[] = {
        {"in a value", file(e, "<key>a</key><string>1 &e; 2</string>"),
         "Undefined entity &e; at line 7"},
        {"in a key", file(e, "<key>&e;</key><string>1</string>"), "Undefined entity &e; at line 7"},
        {"between elements", file(e, "<key>a</key>\n&e;\n<string>1</string>"),
         "Undefined entity &e; at line 8"},
        {"in a text mixed with a comment", file(e, "<key>a</key><string>x<!-- -->&e;</string>"),
         "Undefined entity &e; at line 7"},
        {"inside <plist> before the root",
         "<!DOCTYPE plist [" + e + "]>\n<plist>\n&e;\n<dict>\n</dict>\n</plist>\n",
         "Undefined entity &e; at line 3"},
        {"a long name",
         file("<!ENTITY a-rather-long-entity-name 'x'>",
              "<key>a</key><string>&a-rather-long-entity-name;</string>"),
         "Undefined entity &a-rather-long-entity-name; at line 7"},
        {"one made of others",
         file(e + "\n<!ENTITY lol \"&e;&e;&e;\">", "<key>a</key><string>&lol;</string>"),
         "Undefined entity &lol; at line 8"},
        {"declared after an instruction that holds a quote",
         file("<?note don't?>\n<!ENTITY e 'x'>", "<key>a</key><string>&e;</string>"),
         "Undefined entity &e; at line 8"},
        {"an external entity",
         file("<!ENTITY e SYSTEM \"file:///etc/passwd\">", "<key>a</key><string>&e;</string>"),
         "Undefined entity &e; at line 7"},
        {"any unknown name where a parameter entity may declare more",
         file("<!ENTITY % p \"<!ENTITY e 'x'>\"> %p;", "<key>a</key><string>&e;</string>"),
         "Undefined entity &e; at line 7"},
        {"declared and not used",
         file(e + "\n<!ENTITY f 'y'>", "<key>a</key><string>&E; &ef; &amp;e; & e;</string>"),
         "{a:string=&E; &ef; &e; & e;}"},
        {"in a CDATA section or a comment",
         file(e, "<key>a</key><string><![CDATA[&e;]]></string><!-- &e; -->"), "{a:string=&e;}"},
        {"the built-in entities",
         file("<!ENTITY lt '&#38;#60;'>", "<key>a</key><string>&lt;</string>"), "{a:string=<}"},
    };
    // A result that starts with '{' is a tree the file must read as; any other result is the
    // refusal message, and the refused file must survive a save unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const auto path = folder / "e.plist";
        WriteFile(path, c.bytes);
        plist doc(path);
        if (c.result[0] == '{') {
            EXPECT_FALSE(doc.error) << doc.errorMessage;
            EXPECT_EQ(Describe(*doc.root), c.result);
            continue;
        }
        EXPECT_TRUE(doc.error);
        EXPECT_EQ(doc.errorMessage, c.result);
        doc.Save();
        EXPECT_EQ(ReadFile(path), c.bytes);
    }
}

// A file of n entries in one dictionary, each an element of a kind of its own.
std::string KindsFile(int n) {
    // Entry i is written as an element named "kind" plus i, one entry per line, so a file of n
    // entries holds n distinct kinds in its root.
    std::string body;
    for (int i = 0; i < n; ++i) {
        const std::string kind = "kind" + std::to_string(i);
        body += "<key>k" + std::to_string(i) + "</key><" + kind + ">v</" + kind + ">\n";
    }
    return PlistFile(body);
}

// Elements of kinds the library does not know keep their names through a load and a save, as
// many as a node can tell apart; a file with more in one node is refused, never retyped.
TEST(ReaderTypeNames, EveryKindOfElementKeepsItsNameOrTheFileIsRefused) {
    // The count the refusal message below names as the most kinds one dictionary may hold.
    constexpr int kMost = 65527;
    ScratchFolder folder;
    const auto path = folder / "kinds.plist";
    WriteFile(path, KindsFile(kMost));
    {
        plist doc(path);
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        ASSERT_EQ(doc.root->count(), kMost);
        // Sample positions: the first two, the step from one to two digits, the middle and the
        // last.
        for (int i : {0, 1, 9, 10, kMost / 2, kMost - 1}) {
            EXPECT_EQ(doc.root->GetType("k" + std::to_string(i)), "kind" + std::to_string(i));
        }
        doc.root->SetString("added", "x");
        doc.Save();
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        plist again(path);
        ASSERT_FALSE(again.error) << again.errorMessage;
        EXPECT_EQ(Describe(*again.root), Describe(*doc.root));
    }

    const std::string tooMany = KindsFile(kMost + 1);
    WriteFile(path, tooMany);
    plist doc(path);
    EXPECT_TRUE(doc.error);
    EXPECT_EQ(doc.errorMessage, "More than 65527 kinds of element in one dictionary at line " +
                                    std::to_string(4 + kMost + 1));
    doc.Save();
    EXPECT_EQ(ReadFile(path), tooMany);
}

// The root holds every kind it can, plus the dictionary "other", so it has 65528 entries. Copying
// "z", of the new kind zz, from "other" into the root needs a name the root has no room for: error
// is set and the root's count stays the same.
TEST(ReaderTypeNames, ACopyIntoANodeThatHoldsEveryKindItCanIsRefused) {
    ScratchFolder folder;
    std::string file = KindsFile(65527);
    file.insert(file.rfind("</dict>"), "<key>other</key><dict><key>z</key><zz>1</zz></dict>\n");
    WriteFile(folder / "kinds.plist", file);
    plist doc(folder / "kinds.plist");
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    plistDict* other = doc.root->child("other");
    other->Copy("z", doc.root.get());
    EXPECT_TRUE(doc.error);
    EXPECT_EQ(doc.errorMessage, "Too many kinds of element: z is a zz");
    EXPECT_EQ(doc.root->count(), 65528) << "nothing was copied";
    // A kind the node has already takes no new name.
    doc.root->Copy("k1", other);
    EXPECT_EQ(other->GetType("k1"), "kind1");
}

// A directory in the file's place is reported with its path and left standing after Save.
TEST(ReaderRefusal, UnreadableSourceIsReportedAndKept) {
    ScratchFolder folder;
    std::filesystem::create_directory(folder / "folder.plist");
    plist doc(folder / "folder.plist");
    EXPECT_TRUE(doc.error);
    EXPECT_EQ(doc.errorMessage, (folder / "folder.plist").string() + " is not a regular file");
    doc.Save();
    EXPECT_TRUE(std::filesystem::is_directory(folder / "folder.plist"));
}

// When the file is missing, the fallback is read but savePath stays on the file, so a save writes
// the user file and leaves the defaults as they were.
TEST(ReaderFallback, ReadsTheFallbackButSavesTheFile) {
    ScratchFolder folder;
    WriteFile(folder / "defaults.plist", PlistFile("<key>a</key><string>b</string>"));
    plist doc(folder / "user.plist", folder / "defaults.plist");
    EXPECT_FALSE(doc.error) << doc.errorMessage;
    EXPECT_EQ(doc.savePath, folder / "user.plist");
    EXPECT_EQ(Describe(*doc.root), "{a:string=b}");
    doc.root->SetString("a", "changed");
    doc.Save();
    EXPECT_EQ(Describe(*plist(folder / "defaults.plist").root), "{a:string=b}");
    EXPECT_EQ(Describe(*plist(folder / "user.plist").root), "{a:string=changed}");

    // When both are missing, the message names the fallback, the last path tried.
    plist neither(folder / "none.plist", folder / "nothing.plist");
    EXPECT_EQ(neither.errorMessage, (folder / "nothing.plist").string() + " does not exist");
}

// Save(true) writes the user file as binary, and it reads back that way; the binary fallback it
// was read from keeps its bytes. Cleanup removes the XML copy made while reading the user file.
TEST(ReaderFallback, BinaryFallbackSavesTheFileNeverTheFallback) {
    ScratchFolder folder;
    std::filesystem::copy_file(kData / "plistutil.bplist", folder / "defaults.plist");
    const std::string before = ReadFile(folder / "defaults.plist");
    plist doc(folder / "user.plist", folder / "defaults.plist");
    ExpectSample(doc);
    doc.root->SetString("Name", "mine");
    doc.Save(true);
    EXPECT_FALSE(doc.error) << doc.errorMessage;
    EXPECT_EQ(ReadFile(folder / "defaults.plist"), before);
    plist user(folder / "user.plist");
    EXPECT_TRUE(user.isBinary);
    EXPECT_EQ(user.root->GetString("Name"), "mine");
    user.Cleanup();
}

// Every '\n' of the LF file is replaced by the line end under test; the text value still reads
// with a single '\n' in each case, so CRLF and a lone CR are both taken as one line end.
TEST(ReaderLineEnds, LfCrlfAndCrAlone) {
    const std::string lf =
        PlistFile("<key>a</key>\n<string>one\ntwo</string>\n<key>b</key>\n<integer>1</integer>");
    for (const char* end : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        std::string bytes;
        for (char c : lf) {
            bytes += c == '\n' ? std::string(end) : std::string(1, c);
        }
        ScratchFolder folder;
        WriteFile(folder / "l.plist", bytes);
        plist doc(folder / "l.plist");
        EXPECT_EQ(Describe(*doc.root), "{a:string=one\ntwo, b:integer=1}");
    }
}

// Values run from 0 to 299 characters and the file has CRLF throughout, so line ends fall at every
// offset in the buffer; the last value is one line of 700000 characters.
TEST(ReaderLineEnds, LongLinesAndLinesAcrossTheReadBuffer) {
    // Lines longer than the reader's buffer, and CRLF pairs that straddle a refill.
    std::string body;
    for (int i = 0; i < 3000; ++i) {
        body += "<key>k" + std::to_string(i) + "</key>\r\n<string>" +
                std::string(static_cast<std::size_t>(i % 300), 'x') + "</string>\r\n";
    }
    body += "<key>long</key>\r\n<string>" + std::string(700000, 'y') + "</string>";
    ScratchFolder folder;
    WriteFile(folder / "big.plist", PlistFile(body));
    plist doc(folder / "big.plist");
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    // 3000 numbered keys plus "long".
    EXPECT_EQ(doc.root->count(), 3001);
    EXPECT_EQ(doc.root->GetString("k2999"), std::string(2999 % 300, 'x'));
    EXPECT_EQ(doc.root->GetString("long").size(), 700000u);
}

// Files larger than the window the reader slides over them: every token may be cut by the
// window's end, and a token longer than the window has to grow it.
class ReaderWindow : public testing::Test {
  protected:
    // Entries of many lengths, so that the window's end falls in every kind of token: tags,
    // keys, text with references and carriage returns, comments, CDATA and a nested array.
    // The expected tree is built through the setters alongside.
    static std::string Body(plist& expected, std::size_t entries) {
        // Entry i takes its form from i % 5 and carries i % 997 copies of the letter 'a' + i % 26,
        // so lengths range from 0 to 996 characters. For i = 15 that is form 0 with fifteen 'p',
        // read as the text plus "&\n": the reference is decoded and the CRLF inside the text reads
        // as one '\n'.
        std::string body;
        plistDict& root = *expected.root;
        for (std::size_t i = 0; i < entries; ++i) {
            const std::string key = "key " + std::to_string(i);
            const std::string text(i % 997, static_cast<char>('a' + i % 26));
            switch (i % 5) {
                case 0:
                    body += "<key>" + key + "</key>\r\n<string>" + text + "&amp;\r\n</string>\r\n";
                    root.SetString(key, text + "&\n");
                    break;
                case 1:
                    // The comment between key and value is skipped, and the blanks around the
                    // number are dropped, so the value reads as i.
                    body += "<key>" + key + "</key><!-- " + text + " --><integer> " +
                            std::to_string(i) + " </integer>\n";
                    root.SetInteger(key, static_cast<double>(i));
                    break;
                case 2:
                    body += "<key>" + key + "</key><string><![CDATA[" + text + "<]]></string>\n";
                    root.SetString(key, text + "<");
                    break;
                case 3:
                    // The data's blanks and line ends are dropped, so the value is text alone, as
                    // AppendData gets it.
                    body += "<key>" + key + "</key>\n<array>\n<true/>\n<data>\n  " + text +
                            "\n</data>\n</array>\n";
                    root.AddArray(key);
                    root.child(key)->AppendBoolean(true);
                    root.child(key)->AppendData(text);
                    break;
                default:
                    body += "<key>" + key + "</key><real>" + std::to_string(i) + ".5</real>\n";
                    root.SetDouble(key, static_cast<double>(i) + 0.5);
                    break;
            }
        }
        return body;
    }
    ScratchFolder folder_;
};

TEST_F(ReaderWindow, ReadsEveryTokenWhereverTheWindowEnds) {
    plist expected;
    std::string body = Body(expected, 20000);
    // A value longer than the window, and entries after it.
    body += "<key>huge</key><string>" + std::string(9u << 20, 'h') + "</string>\n";
    expected.root->SetString("huge", std::string(9u << 20, 'h'));
    body += "<key>after</key><string>end</string>";
    expected.root->SetString("after", "end");
    WriteFile(folder_ / "big.plist", PlistFile(body));

    plist doc(folder_ / "big.plist");
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    EXPECT_EQ(Describe(*doc.root), Describe(*expected.root));
}

TEST_F(ReaderWindow, FaultsPastTheFirstWindowAreRefusedWithTheirLine) {
    plist expected;
    const std::string body = Body(expected, 18000);
    const std::string file = PlistFile(body);
    // Guards that the faults below, placed near the file's end, lie more than 6 MiB into it.
    ASSERT_GT(file.size(), 6u << 20);
    // Line of an offset: one plus the newlines before it, as the reader counts lines.
    const auto lineOf = [&](std::size_t offset) {
        return std::to_string(
            1 + std::count(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
    };
    // The last integer element; 9 is the length of "<integer>". The mismatch case replaces that
    // tag with "<integer>1</real>", and the rest of the old element follows it.
    const std::size_t late = file.rfind("<integer>");
    const struct {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"cut short", file.substr(0, file.size() - 40), "at line " + lineOf(file.size() - 40)},
        {"mismatched tag", file.substr(0, late) + "<integer>1</real>" + file.substr(late + 9),
         "End tag </real> does not close <integer> at line " + lineOf(late)},
        {"not UTF-8", file.substr(0, late) + "\xC3(" + file.substr(late),
         "Not UTF-8 text at line " + lineOf(late)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(folder_ / "bad.plist", c.bytes);
        plist doc(folder_ / "bad.plist");
        EXPECT_TRUE(doc.error);
        // Matched as a substring, as the cut-short case gives only its line.
        EXPECT_NE(doc.errorMessage.find(c.message), std::string::npos) << doc.errorMessage;
        EXPECT_EQ(doc.root->count(), 0);
        doc.Save();
        EXPECT_EQ(ReadFile(folder_ / "bad.plist"), c.bytes);
    }
}

TEST_F(ReaderWindow, ADocumentReadThroughTheWindowIsEditedAndSavedOverItsFile) {
    plist expected;
    WriteFile(folder_ / "big.plist", PlistFile(Body(expected, 12000)));
    // Held by pointer so the document can be destroyed before the copies taken out of it are
    // checked.
    auto doc = std::make_unique<plist>(folder_ / "big.plist");
    ASSERT_FALSE(doc->error) << doc->errorMessage;
    plist other;
    other.root->AddArray("imported");
    other.root->child("imported")->AppendString("from elsewhere");
    other.root->child("imported")->AppendInteger(7);

    // The same edits on the document read from the file and on the one built in memory.
    for (plist* target : {doc.get(), &expected}) {
        plistDict& root = *target->root;
        root.SetString("key 0", std::string(5000, 'n'));  // longer than what it replaces
        root.SetString("key 5", "short");
        root.SetInteger("key 1", 42);
        root.Remove("key 10");
        root.Remove("key 3");
        // Key 8 is an array (8 % 5 is 3), so Remove(0) drops its boolean and leaves the data.
        root.child("key 8")->Remove(0);
        root.Rename("key 11", "renamed");
        // Key 13 is also an array, so a container is renamed as well as a scalar.
        root.Rename("key 13", "renamed array");
        other.root->Copy("imported", &root);
        ASSERT_FALSE(target->error) << target->errorMessage;
    }
    // Out of it: the copies owe nothing to the document they came from.
    doc->root->Copy("key 15", other.root.get());
    doc->root->Copy("key 7", other.root.get());
    doc->root->Copy("key 18", other.root.get());

    doc->Save();
    ASSERT_FALSE(doc->error) << doc->errorMessage;
    doc.reset();
    EXPECT_EQ(other.root->GetString("key 15"), std::string(15, 'p') + "&\n");
    EXPECT_EQ(other.root->GetString("key 7"), std::string(7, 'h') + "<");
    EXPECT_EQ(Describe(*other.root->child("key 18")),
              "[0:boolean=true, 1:data=ssssssssssssssssss]");

    // The reloaded file must match the memory tree that received the same edits.
    plist reloaded(folder_ / "big.plist");
    ASSERT_FALSE(reloaded.error) << reloaded.errorMessage;
    EXPECT_EQ(Describe(*reloaded.root), Describe(*expected.root));
}

}  // namespace
