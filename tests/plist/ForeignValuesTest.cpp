// SPDX-License-Identifier: BSD-2-Clause
// What a program that makes values of its own types uses: scalars stored with the text it
// made, the texts of dates and reals as numbers, and the XML layout Python's plistlib writes.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include <proplist/plist.h>
#include <proplist/values.h>

namespace {

using proplist::Format;
using proplist::plist;
using proplist::XmlLayout;

// The header that every plistlib-layout text below is expected to begin with. It differs from the
// document's own header, which names Apple Computer, as the last check of the data test shows.
constexpr const char* kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

// Saves as XML in the plistlib layout and returns the text. A failed save is recorded as a test
// failure with the document's message, and the text is returned either way.
std::string PlistlibXml(plist& doc) {
    std::string out;
    EXPECT_TRUE(doc.SaveToMemory(out, Format::xml, XmlLayout::plistlib)) << doc.errorMessage;
    return out;
}

// SetText stores the given text under the named type without reformatting it, so "1.0" stays
// "1.0". A type name that is not known is refused: false is returned, the error is set and no
// entry is left.
TEST(ForeignValuesTest, TextIsStoredAsGivenAndAnUnknownTypeRefused) {
    plist doc;
    ASSERT_TRUE(doc.root->SetText("r", "real", "1.0"));
    ASSERT_TRUE(doc.root->SetText("d", "date", "2024-03-05T14:07:09.25Z"));
    doc.root->AddChild("c");
    ASSERT_TRUE(doc.root->SetText("c", "integer", "7"));  // over a child node
    EXPECT_EQ(doc.root->Lookup("r")->value, "1.0");
    EXPECT_EQ(doc.root->Lookup("c")->type, "integer");
    // The integer set over the child dictionary replaced it, so no child remains under that key.
    EXPECT_EQ(doc.root->FindChild("c"), nullptr);

    EXPECT_FALSE(doc.root->SetText("x", "uid", "1"));
    EXPECT_TRUE(doc.error);
    EXPECT_EQ(doc.errorMessage, "Unknown type: uid");
    EXPECT_FALSE(doc.root->Exists("x"));
    // AppendText adds only to arrays; on the root dictionary it returns false.
    EXPECT_FALSE(doc.root->AppendText("string", "on a dictionary"));

    doc.root->AddArray("a");
    proplist::plistDict* array = doc.root->FindChild("a");
    ASSERT_TRUE(array->AppendText("real", "1e+16"));
    // A container type cannot be appended as text, so the array keeps only the real.
    EXPECT_FALSE(array->AppendText("dict", ""));
    EXPECT_EQ(array->count(), 1);
    // The binary form reads what was stored: the date's fraction, the real's value.
    std::string binary;
    ASSERT_TRUE(doc.SaveToMemory(binary, Format::binary)) << doc.errorMessage;
    plist back;
    back.LoadFromMemory(binary);
    ASSERT_FALSE(back.error) << back.errorMessage;
    // The date's quarter second survives the binary form, and so does the real's text.
    EXPECT_EQ(back.root->Lookup("d")->value, "2024-03-05T14:07:09.25Z");
    EXPECT_EQ(back.root->FindChild("a")->EntryAt(0).value, "1e+16");
}

// Data lines in the expected text are 68 characters at one tab and 52 at three. The width drops by
// 8 for each level of depth, and the 80 characters of the first value wrap to 68 plus 12.
TEST(ForeignValuesTest, PlistlibLayoutWrapsDataByDepthAndKeepsLineFeeds) {
    plist doc;
    doc.root->SetText("a", "data",
                      "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEy"
                      "MzQ1Njc4OTo7");
    doc.root->AddArray("b");
    doc.root->FindChild("b")->AppendArray();
    proplist::plistDict* inner = doc.root->FindChild("b")->index(0);
    // An empty data value still gets its opening and closing tags on lines of their own.
    inner->AppendText("data", "");
    // White space in a stored text is no part of the data.
    inner->AppendText("data", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYX GBkaGxwdHh8gISIjJCUm\nJw==");
    doc.root->AddChild("e");
    doc.root->SetText("r", "real", "1.0");
    // In the plistlib layout a line feed in a string is written as it is, and only &, < and > are
    // escaped. The document's own layout writes it as &#10;.
    doc.root->SetString("s", "x\ny&<>");
    EXPECT_EQ(PlistlibXml(doc),
              std::string(kHeader) +
                  "<dict>\n"
                  "\t<key>a</key>\n"
                  "\t<data>\n"
                  "\tAAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEy\n"
                  "\tMzQ1Njc4OTo7\n"
                  "\t</data>\n"
                  "\t<key>b</key>\n"
                  "\t<array>\n"
                  "\t\t<array>\n"
                  "\t\t\t<data>\n"
                  "\t\t\t</data>\n"
                  "\t\t\t<data>\n"
                  "\t\t\tAAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUm\n"
                  "\t\t\tJw==\n"
                  "\t\t\t</data>\n"
                  "\t\t</array>\n"
                  "\t</array>\n"
                  "\t<key>e</key>\n"
                  "\t<dict/>\n"
                  "\t<key>r</key>\n"
                  "\t<real>1.0</real>\n"
                  "\t<key>s</key>\n"
                  "\t<string>x\ny&amp;&lt;&gt;</string>\n"
                  "</dict>\n"
                  "</plist>\n");
    // The document's own layout is unchanged: its header lines, data on one line.
    std::string own;
    // Asking for the plistlib layout for one save leaves the next save without it in the
    // document's own layout.
    ASSERT_TRUE(doc.SaveToMemory(own, Format::xml));
    EXPECT_NE(own.find("-//Apple Computer//DTD"), std::string::npos);
    EXPECT_NE(own.find("x&#10;y"), std::string::npos);
}

// Roots of each type sit unindented under the plist tag. Empty containers close themselves, and
// data goes on a line of its own.
TEST(ForeignValuesTest, PlistlibLayoutOfEveryRoot) {
    struct Case {
        const char* type;
        const char* value;
        const char* body;
    };
    const Case cases[] = {
        {"dict", "", "<dict/>\n"},
        {"array", "", "<array/>\n"},
        {"data", "eHl6", "<data>\neHl6\n</data>\n"},
        {"string", "a\nb", "<string>a\nb</string>\n"},
        {"real", "0.5", "<real>0.5</real>\n"},
    };
    for (const Case& c : cases) {
        plist doc;
        ASSERT_TRUE(doc.SetRoot(c.type, c.value)) << c.type << ": " << doc.errorMessage;
        EXPECT_EQ(PlistlibXml(doc), std::string(kHeader) + c.body + "</plist>\n") << c.type;
    }
    plist doc;
    // Items of an array root are indented one tab, as a dictionary's entries are.
    ASSERT_TRUE(doc.SetRoot("array"));
    doc.root->AppendText("integer", "1");
    doc.root->AppendText("string", "t");
    EXPECT_EQ(PlistlibXml(doc), std::string(kHeader) +
                                    "<array>\n\t<integer>1</integer>\n\t<string>t</string>\n"
                                    "</array>\n</plist>\n");
}

// Each date is turned into text and parsed back, and the bit patterns must match. So the text must
// hold enough digits to restore every bit, negative times included.
TEST(ForeignValuesTest, DateAndRealTextsGiveTheirBitsBack) {
    for (const double seconds :
         {0.0, 0.25, -0.25, 1e-6, 731376429.123456, -6311390400.5, 252423993599.999}) {
        const std::string text = proplist::TextOfDate(seconds);
        double back = 1;
        ASSERT_TRUE(proplist::DateFromText(text, back)) << text;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(seconds))
            << text;
    }
    double seconds = 0;
    // One second after 2001-01-01 gives 1.0, so dates count seconds from that moment.
    EXPECT_TRUE(proplist::DateFromText("2001-01-01T00:00:01Z", seconds));
    EXPECT_EQ(seconds, 1.0);
    EXPECT_FALSE(proplist::DateFromText("yesterday", seconds));
    // A five-digit year is refused.
    EXPECT_FALSE(proplist::DateFromText("10000-01-01T00:00:00Z", seconds));

    double real = 0;
    // The NaN's sign and mantissa are taken from its text. The mantissa 0x8000000000001 under an
    // all-ones exponent with the sign bit set gives 0xFFF8000000000001.
    ASSERT_TRUE(proplist::RealFromText("-nan(0x8000000000001)", real));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(real), 0xFFF8000000000001ull);
    ASSERT_TRUE(proplist::RealFromText("1e+16", real));
    EXPECT_EQ(real, 1e16);
    // Text with a second decimal point is refused, not read in part.
    EXPECT_FALSE(proplist::RealFromText("1.2.3", real));
}

}  // namespace
