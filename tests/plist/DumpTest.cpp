// SPDX-License-Identifier: BSD-2-Clause
// The diagnostic dump: its layout against the saved file, marker lines, escaping, nesting,
// and how it meets the clipboard.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <proplist/clipboard.h>
#include <proplist/plist.h>
#include "Helpers.h"

namespace {

using proplist::Date;
using proplist::plist;
using proplist::plistDict;
using namespace testing_helpers;

// Each header line ends in a carriage return rather than a line feed; the last line opens the root
// dictionary, so root entries in the dump start at one tab.
const std::string kHeaders =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r"
    "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\r"
    "<plist version=\"1.0\">\r<dict>\r";
// Closes the root dictionary and the plist element, again with carriage returns only.
const std::string kClosing = "</dict>\r</plist>\r";

// A clipboard that records how it is used.
class RecordingClipboard : public proplist::Clipboard {
  public:
    // Counts reads so tests can check that a dump writes without reading; the counter is mutable
    // because this method is const.
    std::string Text() const override {
        ++reads;
        return text;
    }
    void SetText(const std::string& value) override {
        ++writes;
        text = value;
    }
    // Only counted: the text stays readable after a close, which lets tests inspect it.
    void Close() override { ++closes; }

    std::string text;
    mutable int reads = 0;
    int writes = 0;
    int closes = 0;
};

// Installs the recording clipboard before each test and installs nullptr afterwards, so that no
// later test dumps into a destroyed fixture member.
class DumpTest : public ::testing::Test {
  protected:
    void SetUp() override { proplist::SetClipboard(&clipboard); }
    void TearDown() override { proplist::SetClipboard(nullptr); }

    // Dumps the whole document and returns exactly what landed on the clipboard.
    std::string Dumped() {
        doc.Dump();
        return clipboard.text;
    }

    RecordingClipboard clipboard;
    plist doc;
    // Bound in declaration order, after doc is built; moving this above doc would dereference an
    // unconstructed root.
    plistDict& root = *doc.root;
};

TEST_F(DumpTest, EmptyDocumentIsItsHeadersAndClosingLines) {
    EXPECT_EQ(Dumped(), kHeaders + kClosing);
}

// Each dictionary entry takes three lines: key, marker, value. Array elements get one line with no
// key or marker. Empty containers self-close. Data text sits on its own line at the tag's indent,
// and dates print as UTC with a trailing Z.
TEST_F(DumpTest, LayoutWithTabsCarriageReturnsAndMarkers) {
    root.SetString("GST", "5");
    root.AddChild("Prefs");
    ASSERT_TRUE(root.AddArray("List"));
    plistDict* list = root.child("List");
    list->AppendString("a");
    list->AppendDict();
    list->index(1)->SetBoolean("yes", true);
    list->index(1)->SetData("blob", "QUJD");
    list->AppendArray();
    root.SetInteger("n", -3);
    root.SetDate("when", Date{2024, 3, 5, 14, 7, 9});
    EXPECT_EQ(Dumped(), kHeaders +
                            "\t<key>GST</key>\r"
                            "\t<search/>\r"
                            "\t<string>5</string>\r"
                            "\t<key>Prefs</key>\r"
                            "\t<search/>\r"
                            "\t<dict/>\r"
                            "\t<key>List</key>\r"
                            "\t<search/>\r"
                            "\t<array>\r"
                            "\t\t<string>a</string>\r"
                            "\t\t<dict>\r"
                            "\t\t\t<key>yes</key>\r"
                            "\t\t\t<search/>\r"
                            "\t\t\t<true/>\r"
                            "\t\t\t<key>blob</key>\r"
                            "\t\t\t<search/>\r"
                            "\t\t\t<data>\r"
                            "\t\t\tQUJD\r"
                            "\t\t\t</data>\r"
                            "\t\t</dict>\r"
                            "\t\t<array/>\r"
                            "\t</array>\r"
                            "\t<key>n</key>\r"
                            "\t<search/>\r"
                            "\t<integer>-3</integer>\r"
                            "\t<key>when</key>\r"
                            "\t<search/>\r"
                            "\t<date>2024-03-05T14:07:09Z</date>\r" +
                            kClosing);
}

// Entries loaded from a file show nosearch until a search has run over them.
TEST_F(DumpTest, MarkersBeforeAndAfterFind) {
    ScratchFolder folder;
    WriteFile(folder / "m.plist", PlistFile("<key>a</key><string>x</string>\n"
                                            "<key>d</key><dict><key>b</key><true/></dict>\n"
                                            "<key>l</key><array><string>x</string></array>"));
    plist read(folder / "m.plist");
    ASSERT_FALSE(read.error) << read.errorMessage;
    const std::string before =
        "\t<key>a</key>\r\t<nosearch/>\r\t<string>x</string>\r"
        "\t<key>d</key>\r\t<nosearch/>\r\t<dict>\r"
        "\t\t<key>b</key>\r\t\t<nosearch/>\r\t\t<true/>\r\t</dict>\r"
        "\t<key>l</key>\r\t<nosearch/>\r\t<array>\r\t\t<string>x</string>\r\t</array>\r";
    read.Dump();
    EXPECT_EQ(clipboard.text, kHeaders + before + kClosing);

    // Every scalar key of every dictionary carries a mark after a search; container keys
    // read from a file do not, and array elements show none either way.
    ASSERT_TRUE(read.Find("x"));
    const std::string after =
        "\t<key>a</key>\r\t<search/>\r\t<string>x</string>\r"
        "\t<key>d</key>\r\t<nosearch/>\r\t<dict>\r"
        "\t\t<key>b</key>\r\t\t<search/>\r\t\t<true/>\r\t</dict>\r"
        "\t<key>l</key>\r\t<nosearch/>\r\t<array>\r\t\t<string>x</string>\r\t</array>\r";
    read.Dump();
    EXPECT_EQ(clipboard.text, kHeaders + after + kClosing);

    // A key written through a setter carries a mark too, reported or not.
    read.root->child("d")->SetString("c", "new");
    read.Dump();
    EXPECT_NE(clipboard.text.find("\t\t<key>c</key>\r\t\t<search/>\r"), std::string::npos);
}

// Shows how text is escaped for the dump. Angle brackets and ampersands are escaped, and already
// escaped text is escaped again, so &lt; becomes &amp;lt;. Line feed and carriage return become
// numeric references, which keeps every line ending unambiguous. Tab, NUL and BEL pass through
// raw.
TEST_F(DumpTest, EscapesAsTheWriterDoes) {
    const struct {
        std::string value;
        std::string shown;
    } cases[] = {
        {"a<b>c", "<string>a&lt;b&gt;c</string>"},
        {"x & y", "<string>x &amp; y</string>"},
        {"&lt;", "<string>&amp;lt;</string>"},
        {"one\ntwo\r", "<string>one&#10;two&#13;</string>"},
        {std::string("tab\tnul\0bell\x07", 13),
         std::string("<string>tab\tnul\0bell\x07</string>", 30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // A fresh document each pass, since the whole-document dump replaces the clipboard text
        // rather than adding to it.
        plist one;
        one.root->SetString("k<&>", c.value);
        one.Dump();
        // The key is escaped like the value: k<&> turns into k&lt;&amp;&gt;.
        EXPECT_EQ(clipboard.text, kHeaders + "\t<key>k&lt;&amp;&gt;</key>\r\t<search/>\r\t" +
                                      c.shown + "\r" + kClosing);
    }
    plist data;
    // Data contents go through the same escaping as strings.
    data.root->SetData("d", "<x>\n");
    data.Dump();
    EXPECT_NE(clipboard.text.find("\t<data>\r\t&lt;x&gt;&#10;\r\t</data>\r"), std::string::npos);
}

// Without its marker lines and with line feeds for carriage returns, the image is the file
// that a save writes.
TEST_F(DumpTest, ImageIsTheSavedFilePlusMarkers) {
    ScratchFolder folder;
    doc.savePath = folder / "all.plist";
    root.SetString("markup", "a<b>c & d \"q\" 'single'");
    // Mixed line endings; they are escaped, so the carriage-return split below still matches dump
    // lines one for one.
    root.SetString("lines", "one\ntwo\r\nthree\rfour\n");
    root.SetString("unicode", "Caf\u00e9 \u65e5\u672c \U0001F600");
    root.SetString("empty", "");
    // A key containing markup and a line break checks key escaping in the saved file as well.
    root.SetString("key <&> with\nbreak", "value");
    root.SetDouble("real", 0.1);
    root.SetBoolean("no", false);
    root.SetData("blob", "AAECAwQF");
    root.AddChild("emptyDict");
    root.child("nested")->child("deeper")->SetInteger("leaf", 1);
    root.AddArray("list");
    plistDict* list = root.child("list");
    list->AppendString("a");
    list->AppendDict();
    list->index(1)->SetString("k", "v");
    list->AppendArray();
    list->index(2)->AppendBoolean(true);
    list->index(2)->AppendArray();
    doc.Save();
    ASSERT_FALSE(doc.error) << doc.errorMessage;

    std::string image = Dumped();
    std::string file;
    // Splits the image on carriage returns. Each marker line is dropped, and every other line is
    // rejoined with a line feed so it can be compared with the file.
    for (std::size_t start = 0; start < image.size();) {
        const std::size_t end = image.find('\r', start);
        ASSERT_NE(end, std::string::npos) << "every line ends with a carriage return";
        const std::string line = image.substr(start, end - start);
        // Leading tabs are stripped only for the comparison, so marker lines at any depth are
        // recognised while kept lines keep their indentation.
        const std::string bare = line.substr(line.find_first_not_of('\t'));
        if (bare != "<search/>" && bare != "<nosearch/>") {
            file += line + "\n";
        }
        start = end + 1;
    }
    // Equality means the save uses the same indentation and escaping, with line feeds for carriage
    // returns.
    EXPECT_EQ(file, ReadFile(doc.savePath));
}

TEST_F(DumpTest, ReplacesTheClipboardInOneWrite) {
    clipboard.text = "old content that must go";
    root.SetString("a", "1");
    // child creates the missing dictionary on first use; the later calls reuse it.
    for (int i = 0; i < 1000; ++i) {
        root.child("many")->SetString("k" + std::to_string(i), "v");
    }
    const std::string image = Dumped();
    // The old clipboard text is replaced, not appended to. The dump also never reads the
    // clipboard, and all 1000 entries go out in a single write.
    EXPECT_EQ(image.find("old content"), std::string::npos);
    EXPECT_TRUE(image.starts_with(kHeaders));
    EXPECT_EQ(clipboard.writes, 1);
    EXPECT_EQ(clipboard.reads, 0);
    EXPECT_GE(clipboard.closes, 1);
}

// A node dump prints only that node's entries, at the given level, after the text already on the
// clipboard, still in one write.
TEST_F(DumpTest, NodeDumpAppendsItsLinesAtItsLevel) {
    plistDict* inner = root.child("inner");
    inner->SetString("k", "v");
    inner->AddArray("l");
    inner->child("l")->AppendInteger(7);
    clipboard.text = "before\r";
    inner->Dump(2);
    EXPECT_EQ(clipboard.text,
              "before\r\t\t<key>k</key>\r\t\t<search/>\r\t\t<string>v</string>\r"
              "\t\t<key>l</key>\r\t\t<search/>\r\t\t<array>\r\t\t\t<integer>7</integer>\r"
              "\t\t</array>\r");
    EXPECT_EQ(clipboard.writes, 1);
    clipboard.text.clear();
    inner->child("l")->Dump(0);
    EXPECT_EQ(clipboard.text, "<integer>7</integer>\r");
    // A negative level indents like level 0, so the second dump adds an untabbed line.
    inner->child("l")->Dump(-3);
    EXPECT_EQ(clipboard.text, "<integer>7</integer>\r<integer>7</integer>\r");
}

// A dump leaves the document as it was: the tree, the cursor, a standing error and the position of
// an ongoing search.
TEST_F(DumpTest, DumpChangesNothingInTheDocument) {
    root.SetString("a", "x");
    root.child("d")->SetString("b", "x");
    ASSERT_TRUE(doc.Find("x"));
    root.SetInteger("a", 1);  // refused: leaves an error standing
    const std::string tree = Describe(root);
    const std::int32_t index = root.currentIndex;
    const bool eof = root.eof;
    doc.Dump();
    EXPECT_EQ(Describe(root), tree);
    EXPECT_EQ(root.currentIndex, index);
    EXPECT_EQ(root.eof, eof);
    EXPECT_TRUE(doc.error);
    EXPECT_EQ(doc.errorMessage, "Type Mismatch: a is a string");
    EXPECT_TRUE(doc.FindNext("x")) << "the search goes on where it stood";
    EXPECT_EQ(doc.foundKey, "b");
}

TEST_F(DumpTest, DeepNestingIsDumpedWithoutRecursion) {
    // Deeper than the reader allows, built in memory.
    const int depth = 2000;
    plistDict* node = &root;
    // Level i sits at i+1 tabs, so the leaf inside the 2000th d is at 2001 tabs.
    for (int i = 0; i < depth; ++i) {
        node = node->child("d");
    }
    node->SetString("leaf", "bottom");
    const std::string image = Dumped();
    const std::string leaf = std::string(depth + 1, '\t') + "<string>bottom</string>\r";
    EXPECT_NE(image.find(leaf), std::string::npos);
    // The last two d closers are for the outermost levels, at two tabs and then one.
    EXPECT_TRUE(image.ends_with("\t\t</dict>\r\t</dict>\r" + kClosing));
    std::size_t lines = 0;
    for (char c : image) {
        lines += c == '\r' ? 1u : 0u;
    }
    // Headers and closing, then per level a key, a marker, an opening and a closing line,
    // and the leaf's three lines.
    EXPECT_EQ(lines, 4u + 2u + 4u * depth + 3u);
}

TEST_F(DumpTest, AnImageMostlyOfIndentationIsRefused) {
    // Many entries far down: the image would be hundreds of tabs for every few bytes of
    // content. The clipboard is left as it was, and the document says why.
    plistDict* node = &root;
    for (int i = 0; i < 500; ++i) {
        node = node->child("d");
    }
    node->AddArray("many");
    plistDict* many = node->child("many");
    // Array elements sit at 502 tabs, while each true line has 8 bytes of content, about 63 tabs
    // per content byte and far above the limit of 8.
    for (int i = 0; i < 150000; ++i) {
        many->AppendBoolean(true);
    }
    clipboard.text = "before";
    doc.Dump();
    // A refused dump neither writes to the clipboard nor clears it; the reason is left as the
    // document's error.
    EXPECT_EQ(clipboard.text, "before");
    EXPECT_EQ(clipboard.writes, 0);
    EXPECT_TRUE(doc.error);
    EXPECT_TRUE(doc.errorMessage.starts_with("Dump too large: ")) << doc.errorMessage;
    EXPECT_TRUE(doc.errorMessage.ends_with(" of them indentation, more than 8 times the rest"))
        << doc.errorMessage;

    // The same entries near the top are dumped.
    root.AddArray("top");
    for (int i = 0; i < 150000; ++i) {
        root.child("top")->AppendBoolean(true);
    }
    // Removes the deep branch so that its entries no longer weigh on the ratio.
    root.Remove("d");
    doc.Dump();
    EXPECT_EQ(clipboard.writes, 1);

    // A node dumped at a level of a billion tabs: refused, not three gigabytes of tabs.
    clipboard.text = "before";
    plistDict* leaf = root.child("leaf");
    leaf->SetString("k", "v");
    // Three lines at 1<<30 = 1073741824 tabs each come to 3221225472 tabs, which begins the error
    // message. The refusal from a node dump is reported on its document.
    leaf->Dump(1 << 30);
    EXPECT_EQ(clipboard.text, "before");
    EXPECT_TRUE(doc.errorMessage.starts_with("Dump too large: 3221225")) << doc.errorMessage;
}

TEST_F(DumpTest, HugeValueAppearsOnceWhole) {
    // An 8 MiB string checks that large values are neither cut short nor copied twice into the
    // image.
    const std::string value(std::size_t{8} << 20, 'v');
    root.SetString("big", value);
    const std::string image = Dumped();
    // The expected size is the framing around one entry plus the value, byte for byte.
    EXPECT_EQ(image.size(),
              kHeaders.size() + kClosing.size() +
                  std::string("\t<key>big</key>\r\t<search/>\r\t<string></string>\r").size() +
                  value.size());
}

// With no clipboard installed, dumps go to an in-memory default. That default is the same object
// before and after another clipboard is installed and removed, and a dump replaces its earlier
// text.
TEST(DumpClipboard, DefaultClipboardKeepsTheTextInMemory) {
    proplist::SetClipboard(nullptr);
    proplist::Clipboard& memory = proplist::GetClipboard();
    memory.SetText("old");
    plist doc;
    doc.Dump();
    EXPECT_EQ(memory.Text(), kHeaders + kClosing);
    RecordingClipboard other;
    proplist::SetClipboard(&other);
    EXPECT_EQ(&proplist::GetClipboard(), &other);
    doc.Dump();
    EXPECT_EQ(other.text, kHeaders + kClosing);
    proplist::SetClipboard(nullptr);
    EXPECT_EQ(&proplist::GetClipboard(), &memory);
}

}  // namespace
