// Reading property-list files: the layouts other writers produce, the header lines, the
// element grammar, and files that are no property list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <proplist/plist.h>
#include "Helpers.h"

namespace {

using proplist::Date;
using proplist::plist;
using proplist::plistDict;
using testing_helpers::Describe;
using testing_helpers::PlistFile;
using testing_helpers::ReadFile;
using testing_helpers::ScratchFolder;
using testing_helpers::WriteFile;

const std::filesystem::path kData = TALLYBACK_TEST_DATA;

// The sample that tests/data/make_fixtures.py writes in every layout.
void ExpectSample(plist& doc) {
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
    EXPECT_EQ(root.GetDate("When"), (Date{2024, 3, 5, 14, 7, 9}));
    EXPECT_EQ(root.GetType("Blob"), "data");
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
    std::vector<std::string> order;
    for (const auto& entry : root.types) {
        order.emplace_back(entry.first);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Name", "Lines", "Count", "Negative", "Ratio",
                                               "Flag", "Off", "When", "Blob", "Empty", "Nested",
                                               "NoEntries", "List"}));
    EXPECT_FALSE(doc.error) << doc.errorMessage;
}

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

struct BodyCase {
    const char* name;
    const char* body;  // lines inside the root dictionary
    const char* tree;  // Describe() of the root
};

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
    {"lines after the root are not read",
     "<key>a</key><string>b</string>\n</dict>\n<key>c</key><string>d</string>", "{a:string=b}"},
};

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

TEST(ReaderHeaders, SecondLoadStartsFromEmptyHeaders) {
    ScratchFolder folder;
    WriteFile(folder / "r.plist", PlistFile("<key>a</key><string>b</string>"));
    plist doc(folder / "r.plist");
    doc.Load(folder / "r.plist", {});
    doc.Save();
    EXPECT_EQ(ReadFile(folder / "r.plist"), PlistFile("\t<key>a</key>\n\t<string>b</string>"));
}

struct RefusedCase {
    const char* name;
    std::string bytes;
    const char* message;
};

TEST(ReaderRefusal, FilesThatAreNoPropertyListAreNeverSavedOver) {
    std::string deep = "<key>d</key>\n";
    for (int i = 0; i < 600; ++i) {
        deep += "<dict><key>d</key>\n";
    }
    const RefusedCase cases[] = {
        {"root array",
         "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<array>\n</array>\n</plist>\n",
         "Not a plist file"},
        {"plain text", "hello\nworld\n", "Not a plist file"},
        {"empty file", "", "Not a plist file"},
        {"broken binary", "bplist00 not really", "Not a plist file"},
        {"nested too deeply", PlistFile(deep), "Nesting deeper than 512 levels at line 517"},
    };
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
        EXPECT_EQ(doc.errorMessage, "Not a plist file");
        EXPECT_EQ(ReadFile(path), c.bytes);
    }
}

TEST(ReaderRefusal, UnreadableSourceIsReportedAndKept) {
    ScratchFolder folder;
    std::filesystem::create_directory(folder / "folder.plist");
    plist doc(folder / "folder.plist");
    EXPECT_TRUE(doc.error);
    EXPECT_EQ(doc.errorMessage,
              "Could not open " + (folder / "folder.plist").string() + " for reading");
    doc.Save();
    EXPECT_TRUE(std::filesystem::is_directory(folder / "folder.plist"));
}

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

    plist neither(folder / "none.plist", folder / "nothing.plist");
    EXPECT_EQ(neither.errorMessage, (folder / "nothing.plist").string() + " does not exist");
}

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
    EXPECT_EQ(doc.root->count(), 3001);
    EXPECT_EQ(doc.root->GetString("k2999"), std::string(2999 % 300, 'x'));
    EXPECT_EQ(doc.root->GetString("long").size(), 700000u);
}

}  // namespace
