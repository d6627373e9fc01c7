// SPDX-License-Identifier: BSD-2-Clause
// Check: the judge of property lists against the format itself. Each fault is found at its
// line and column with its words, every fault of a file is listed, what the format allows
// passes, other forms get the reader's verdict, and no input makes it slow or deep.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <proplist/check.h>
#include <proplist/plist.h>
#include "Helpers.h"
#include "judge.h"

namespace {

using proplist::Check;
using proplist::Problem;
using testing_helpers::kData;

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n";
const std::string kTail = "</dict>\n</plist>\n";

// A document whose dictionary holds body, which starts on line 5.
std::string InDict(const std::string& body) {
    return kHead + body + "\n" + kTail;
}

std::string Describe(const std::vector<Problem>& problems) {
    std::string out;
    for (const Problem& p : problems) {
        out += std::to_string(p.line) + ":" + std::to_string(p.column) + ": " + p.message + "\n";
    }
    return out.empty() ? "(none)" : out;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct FaultCase {
    const char* name;
    std::string text;
    std::int64_t line;
    std::int64_t column;
    const char* message;
};

TEST(CheckTest, FaultsAreFoundWhereTheyStand) {
    const FaultCase cases[] = {
        // Values the DTD describes.
        {"integer with letters", InDict("<key>a</key><integer>42xy</integer>"), 5, 13,
         "<integer> holds \"42xy\", not a base-10 integer"},
        {"integer past 64 bits", InDict("<key>a</key><integer>18446744073709551616</integer>"), 5,
         13,
         "Integer \"18446744073709551616\" is beyond 64 bits (-9223372036854775808 to "
         "18446744073709551615)"},
        {"integer below 64 bits", InDict("<key>a</key><integer>-9223372036854775809</integer>"), 5,
         13,
         "Integer \"-9223372036854775809\" is beyond 64 bits (-9223372036854775808 to "
         "18446744073709551615)"},
        {"hex integer with a sign", InDict("<key>a</key><integer>-0x10</integer>"), 5, 13,
         "<integer> holds \"-0x10\", not a base-10 integer"},
        {"hex integer past 64 bits", InDict("<key>a</key><integer>0x10000000000000000</integer>"),
         5, 13,
         "Integer \"0x10000000000000000\" is beyond 64 bits (-9223372036854775808 to "
         "18446744073709551615)"},
        {"empty integer", InDict("<key>a</key><integer/>"), 5, 13, "<integer> is empty"},
        {"integer with underscores", InDict("<key>a</key><integer>1_000</integer>"), 5, 13,
         "<integer> holds \"1_000\", not a base-10 integer"},
        {"hexadecimal real", InDict("<key>a</key><real>0x1p3</real>"), 5, 13,
         "<real> holds \"0x1p3\", not a decimal number"},
        {"real with a comma", InDict("<key>a</key><real>1,5</real>"), 5, 13,
         "<real> holds \"1,5\", not a decimal number"},
        {"real with a payload", InDict("<key>a</key><real>nan(0x1)</real>"), 5, 13,
         "<real> holds \"nan(0x1)\", not a decimal number"},
        {"date of month 13", InDict("<key>a</key><date>2024-13-01T00:00:00Z</date>"), 5, 13,
         "<date> \"2024-13-01T00:00:00Z\" is no date and time of the years 1 to 9999"},
        {"29 February of a common year", InDict("<key>a</key><date>2023-02-29T00:00:00Z</date>"), 5,
         13, "<date> \"2023-02-29T00:00:00Z\" is no date and time of the years 1 to 9999"},
        {"date without Z", InDict("<key>a</key><date>2024-03-05T14:07:09</date>"), 5, 13,
         "<date> holds \"2024-03-05T14:07:09\", not YYYY-MM-DDTHH:MM:SSZ"},
        {"date with a fraction", InDict("<key>a</key><date>2024-03-05T14:07:09.5Z</date>"), 5, 13,
         "<date> \"2024-03-05T14:07:09.5Z\" has a fraction of a second; XML holds whole "
         "seconds"},
        {"year alone", InDict("<key>a</key><date>2024Z</date>"), 5, 13,
         "<date> holds \"2024Z\", not YYYY-MM-DDTHH:MM:SSZ"},
        {"data without its padding", InDict("<key>a</key><data>SGVsbG8</data>"), 5, 13,
         "<data> is not base64: 7 digits and 0 \"=\" do not make groups of four"},
        {"data with a stray character", InDict("<key>a</key><data>SG*Vs bG8=</data>"), 5, 13,
         "<data> holds \"*\", which is not base64"},
        {"data after its padding", InDict("<key>a</key><data>SGk=SGk=</data>"), 5, 13,
         "<data> holds a base64 digit after \"=\""},
        {"text in true", InDict("<key>a</key><true>yes</true>"), 5, 13,
         "<true/> holds text; it is always empty"},
        {"element in false", InDict("<key>a</key><false><true/></false>"), 5, 13,
         "<false/> holds <true>; it is always empty"},
        // The structure the DTD gives.
        {"template placeholder", InDict("<key>a</key><@VAR@/>"), 5, 13,
         "Element name \"@VAR@\" is not valid"},
        {"unknown element", InDict("<key>a</key><uid>1</uid>"), 5, 13, "Unknown element <uid>"},
        {"key without a value", InDict("<key>a</key>\n<key>b</key><true/>"), 5, 1,
         "Key \"a\" has no value"},
        {"last key without a value", InDict("<key>a</key>"), 5, 1, "Key \"a\" has no value"},
        {"value without a key", InDict("<string>a</string>"), 5, 1, "Value <string> without a key"},
        {"key in an array", InDict("<key>a</key><array><key>b</key></array>"), 5, 20,
         "<key> inside an array"},
        {"key as the root", "<plist><key>a</key><dict/></plist>", 1, 8,
         "<key> outside a dictionary"},
        {"two values in plist", "<plist><dict/>\n<array/></plist>", 2, 1,
         "<plist> holds more than one value: <array>"},
        {"empty plist", "<?xml version=\"1.0\"?>\n<plist></plist>", 2, 1, "<plist> holds no value"},
        {"text between entries", InDict("<key>a</key>\n oops <true/>"), 6, 2,
         "Text \"oops\" inside <dict>"},
        {"element in a string", InDict("<key>a</key><string>x<b/>y</string>"), 5, 22,
         "Unknown element <b>"},
        {"root other than the DOCTYPE names", "<!DOCTYPE plist>\n<dict/>", 2, 1,
         "The root element <dict> is not the <plist> the DOCTYPE names"},
        // XML's well-formedness.
        {"reference without its ;", InDict("<key>a</key><string>Tom &amp Jerry</string>"), 5, 25,
         "Reference &amp without its \";\""},
        {"bare ampersand", InDict("<key>a</key><string>Tom & Jerry</string>"), 5, 25,
         "\"&\" that starts no reference (write &amp;)"},
        {"undefined entity", InDict("<key>a</key><string>&nbsp;</string>"), 5, 21,
         "Undefined entity &nbsp;"},
        {"reference to no character", InDict("<key>a</key><string>&#0;</string>"), 5, 21,
         "Character reference &#0; names no character XML allows"},
        {"malformed character reference", InDict("<key>a</key><string>&#x;</string>"), 5, 21,
         "Malformed character reference \"&#x\""},
        {"bare less-than", InDict("<key>a</key><string>1 < 2</string>"), 5, 23,
         "\"<\" that starts no tag (write &lt;)"},
        {"attribute without a name", InDict("<key>a</key><string =\"x\">b</string>"), 5, 21,
         "Attribute without a name in <string>"},
        {"a value read from inside a comment",
         InDict("<key>a</key><string =\">a</string><!--<string \">b</string>-->"), 5, 21,
         "Attribute without a name in <string>"},
        {"attribute without its end quote",
         InDict("<key>a</key><string a=\"x>b</string>\n<key>b</key><integer>x</integer>"), 5, 23,
         "The value of the attribute a has no end quote before \"<\""},
        {"attribute without quotes", InDict("<key>a</key><string a=x>b</string>"), 5, 23,
         "The value of the attribute a is not in quotes"},
        {"attribute without a value", InDict("<key>a</key><string a>b</string>"), 5, 22,
         "Attribute a without a value"},
        {"attribute twice", InDict("<key>a</key><string a='1' a=\"2\">b</string>"), 5, 13,
         "Attribute a given twice in <string>"},
        {"attributes run together", InDict("<key>a</key><string a='1'b='2'>c</string>"), 5, 26,
         "No space before the attribute b"},
        {"end tag of another element", InDict("<key>a</key><string>b</integer>"), 5, 22,
         "End tag </integer> does not close <string>"},
        {"double hyphen in a comment", InDict("<!-- a -- b -->"), 5, 8, "\"--\" inside a comment"},
        {"comment that does not end", InDict("<!-- a"), 5, 1, "Comment without its end \"-->\""},
        {"CDATA end in text", InDict("<key>a</key><string>]]></string>"), 5, 21,
         "\"]]>\" outside a CDATA section"},
        {"declaration without its end", "<?xml version=\"1.0\"\n<plist><dict/></plist>", 1, 1,
         "XML declaration without its end \"?>\""},
        {"text before the declaration", "junk\n<?xml version=\"1.0\"?><plist><dict/></plist>", 1, 1,
         "Text before the XML declaration"},
        {"space before the declaration", "\n<?xml version=\"1.0\"?><plist><dict/></plist>", 1, 1,
         "White space before the XML declaration"},
        {"declaration after a comment", "<!-- c --><?xml version=\"1.0\"?><plist><dict/></plist>",
         1, 11, "XML declaration not at the start of the file"},
        {"declaration without a version", "<?xml encoding=\"UTF-8\"?><plist><dict/></plist>", 1, 7,
         "XML declaration without a version before \"encoding\""},
        {"version 2", "<?xml version=\"2.0\"?><plist><dict/></plist>", 1, 15,
         "XML version \"2.0\" is not 1.x"},
        {"standalone maybe", "<?xml version=\"1.0\" standalone=\"maybe\"?><plist><dict/></plist>",
         1, 32, "standalone \"maybe\" is neither \"yes\" nor \"no\""},
        {"pseudo-attributes out of order",
         "<?xml version=\"1.0\" standalone=\"no\" encoding=\"UTF-8\"?><plist><dict/></plist>", 1,
         37, "Unexpected \"encoding\" in the XML declaration"},
        {"Latin-1 declared",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><dict/></plist>", 1, 1,
         "Encoding \"ISO-8859-1\" is not read: only UTF-8, and UTF-16 and UTF-32 with a "
         "byte-order mark"},
        {"UTF-16 declared in UTF-8",
         "<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><dict/></plist>", 1, 1,
         "The XML declaration names \"UTF-16\" but the file is UTF-8 (no byte-order mark)"},
        {"Latin-1 bytes", InDict("<key>a</key><string>caf\xE9</string>"), 5, 24,
         "Not UTF-8 text: byte 0xE9"},
        {"control character", InDict("<key>a</key><string>\x01</string>"), 5, 21,
         "Character U+0001 is not allowed in XML"},
        {"columns count characters", InDict("<key>\xC3\xA9\xE2\x82\xAC</key><integer>x</integer>"),
         5, 14, "<integer> holds \"x\", not a base-10 integer"},
        {"a second root", "<plist><dict/></plist>\n<plist/>", 2, 1,
         "Element <plist> after the root element"},
        {"text after the root", "<plist><dict/></plist>\n\n  junk", 3, 3,
         "Text after the root element"},
        {"end of file inside the dictionary", "<plist><dict><key>a</key><true/>", 1, 33,
         "Unexpected end of file inside <dict>"},
        {"no root", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n", 3, 1, "No root element"},
        {"entity declared", "<!DOCTYPE plist [\n<!ENTITY e \"x\">\n]><plist><dict/></plist>", 2, 1,
         "Entity declaration <!ENTITY e>: property lists use no entities, and none is "
         "expanded"},
        {"public identifier with a brace",
         "<!DOCTYPE plist PUBLIC \"-//A{}//EN\" \"x\"><plist><dict/></plist>", 1, 24,
         "The DOCTYPE's public identifier holds \"{\", which it may not"},
        {"reserved processing instruction", "<plist><dict/><?XML x?></plist>", 1, 15,
         "Processing instruction named \"XML\", a name XML keeps for itself"},
        {"line ends of every kind",
         "<plist>\r\n<dict>\r<key>a</key>\n<date>x</date></dict></plist>", 4, 1,
         "<date> holds \"x\", not YYYY-MM-DDTHH:MM:SSZ"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Problem> problems = Check(c.text);
        ASSERT_FALSE(problems.empty()) << c.text;
        EXPECT_EQ(problems[0].line, c.line) << Describe(problems);
        EXPECT_EQ(problems[0].column, c.column) << Describe(problems);
        EXPECT_EQ(problems[0].message, c.message) << Describe(problems);
    }
}

// What the format allows passes, and the reader reads it.
TEST(CheckTest, GoodDocumentsPass) {
    const std::pair<const char*, std::string> cases[] = {
        {"every type", InDict("<key>s</key><string>a &lt;&amp;&gt;&quot;&apos; &#233;&#x1F600;"
                              "</string><key>i</key><integer>-42</integer>"
                              "<key>r</key><real>-1.5e+3</real><key>d</key>"
                              "<date>2024-02-29T23:59:59Z</date><key>b</key><data>SGVsbG8=</data>"
                              "<key>t</key><true/><key>f</key><false></false>"
                              "<key>a</key><array><dict/><array/></array>")},
        {"integers at the edges", InDict("<key>a</key><integer>18446744073709551615</integer>"
                                         "<key>b</key><integer>-9223372036854775808</integer>"
                                         "<key>c</key><integer>+7</integer>"
                                         "<key>d</key><integer> 007 </integer>")},
        {"hexadecimal integer, as other readers take it",
         InDict("<key>a</key><integer>0x1F</integer><key>b</key>"
                "<integer>0XFFFFFFFFFFFFFFFF</integer>")},
        {"reals in every spelling",
         InDict("<key>a</key><real>.5</real><key>b</key><real>5.</real>"
                "<key>c</key><real>nan</real><key>d</key><real>-inf</real>"
                "<key>e</key><real>Infinity</real>"
                "<key>f</key><real>1E5</real><key>g</key><real>\n1\n</real>")},
        {"dates without their smaller units",
         InDict("<key>a</key><date>2024-03-05Z</date><key>b</key><date>2024-03-05T14Z</date>"
                "<key>c</key><date>2024-03-05T14:07Z</date>")},
        {"data over lines",
         InDict("<key>a</key><data>\n\tSGVs\n\tbG8=\n</data><key>b</key><data/>")},
        {"text of a value split by markup",
         InDict("<key>a</key><integer>4<!-- c -->2</integer><key>b</key><integer>&#52;2</integer>"
                "<key>c</key><integer><![CDATA[4]]>2</integer>")},
        {"comments, processing instructions and attributes",
         "<?xml version='1.0' encoding='utf-8' standalone=\"no\" ?>\n<!-- c -->\n<?pi x?>\n"
         "<plist version=\"1.0\"><dict id=\"x > y\"><!-- c --><key>a</key><?pi?>"
         "<string xml:space='preserve'> x </string></dict></plist>\n<!-- after -->\n"},
        {"internal subset without entities",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n<!ELEMENT plist ANY>\n<!-- ] -->\n"
         "<!ATTLIST plist version CDATA \"1.0\">\n]>\n<plist><dict/></plist>"},
        {"a dictionary with no plist around it", "<?xml version=\"1.0\"?>\n<dict/>"},
        {"no declaration", "<plist><dict/></plist>"},
        {"byte-order mark", "\xEF\xBB\xBF" + InDict("")},
        {"line ends of every kind", "<plist>\r\n<dict>\r<key>a</key>\n<true/></dict></plist>"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Check(text).empty()) << Describe(Check(text));
        proplist::plist document;
        document.LoadFromMemory(text);
        EXPECT_FALSE(document.error) << document.errorMessage;
    }
    // Any value may be the root.
    const std::string roots[] = {
        "<plist><array><string>a</string></array></plist>",
        "<plist><string>a</string></plist>",
        "<plist><integer>1</integer></plist>",
        "<plist><real>1</real></plist>",
        "<plist><true/></plist>",
        "<plist><date>2024-03-05T14:07:09Z</date></plist>",
        "<plist><data>AA==</data></plist>",
        "<array/>",
    };
    for (const std::string& root : roots) {
        SCOPED_TRACE(root);
        EXPECT_TRUE(Check(root).empty()) << Describe(Check(root));
    }
}

TEST(CheckTest, EveryFaultIsListedInOrder) {
    const std::string text = InDict(
        "<key>a</key><integer>1x</integer>\n"  // line 5
        "<key>b</key>\n"                       // line 6, no value
        "<key>c</key><real>1,5</real>\n"       // line 7
        "<key>d</key><string>&amp</string>\n"  // line 8
        "<key>e</key><data>!</data>");         // line 9
    const std::vector<Problem> problems = Check(text);
    ASSERT_EQ(problems.size(), 5U) << Describe(problems);
    const std::pair<std::int64_t, std::string> expected[] = {
        {5, "<integer> holds \"1x\", not a base-10 integer"},
        {6, "Key \"b\" has no value"},
        {7, "<real> holds \"1,5\", not a decimal number"},
        {8, "Reference &amp without its \";\""},
        {9, "<data> holds \"!\", which is not base64"},
    };
    for (std::size_t i = 0; i < problems.size(); ++i) {
        EXPECT_EQ(problems[i].line, expected[i].first) << Describe(problems);
        EXPECT_EQ(problems[i].message, expected[i].second);
    }
}

// A fault that leaves the scan lost for a while still lets it find the faults after it.
TEST(CheckTest, TheScanGoesOnAfterAFault) {
    const std::pair<const char*, std::string> cases[] = {
        {"a stray quote", InDict("<key>a</key><string a=\"x>b</string>")},
        {"a tag without its end", InDict("<key>a</key><string\n<key>z</key><string/>")},
        {"an end tag of another element", InDict("<key>a</key><array></dict></array>")},
        {"a bad name", InDict("<key>a</key><1x>b</1x>")},
        {"a malformed declaration", "<?xml version=1.0?>\n<plist><dict>\n\n\n"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        const std::string more = text + "<key>b</key><integer>x</integer>\n";
        const std::vector<Problem> problems = Check(more);
        ASSERT_GE(problems.size(), 2U) << Describe(problems);
        const auto found = std::find_if(problems.begin(), problems.end(), [](const Problem& p) {
            return p.message == "<integer> holds \"x\", not a base-10 integer";
        });
        EXPECT_NE(found, problems.end()) << Describe(problems);
    }
}

TEST(CheckTest, LongListsAreCutAndCounted) {
    std::string body;
    for (int i = 0; i < 1000; ++i) {
        body += "<key>k" + std::to_string(i) + "</key><integer>x</integer>\n";
    }
    const std::vector<Problem> problems = Check(InDict(body));
    ASSERT_EQ(problems.size(), 101U);
    EXPECT_EQ(problems[0].line, 5);
    EXPECT_EQ(problems[99].line, 104);
    EXPECT_EQ(problems[100].line, 0);
    EXPECT_EQ(problems[100].message, "... and 900 more problems");
    // Faults of characters and of markup are listed together, by place.
    const std::vector<Problem> mixed = Check(InDict("<key>a</key><string>\x01</string>\n" + body));
    ASSERT_EQ(mixed.size(), 101U);
    EXPECT_EQ(mixed[0].message, "Character U+0001 is not allowed in XML");
    EXPECT_EQ(mixed[1].line, 6);
    EXPECT_EQ(mixed[100].message, "... and 901 more problems");
}

// The reader's fixtures: what it must read as plistlib does passes, what it refuses fails.
TEST(CheckTest, ReaderFixtures) {
    for (const auto& entry : std::filesystem::directory_iterator(kData / "layouts")) {
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_TRUE(Check(ReadFile(entry.path())).empty())
            << Describe(Check(ReadFile(entry.path())));
    }
    // Load refuses these for a root that is no dictionary, which the format allows.
    const std::string anyRoot[] = {"root-array.plist", "dict-only-in-comment.plist"};
    for (const auto& entry : std::filesystem::directory_iterator(kData / "broken")) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const bool good =
            std::find(std::begin(anyRoot), std::end(anyRoot), name) != std::end(anyRoot);
        EXPECT_EQ(Check(ReadFile(entry.path())).empty(), good)
            << Describe(Check(ReadFile(entry.path())));
    }
}

// Text in another encoding than UTF-8: the judge reads it as the file says.
std::string Encode(const std::string& utf8, bool wide, bool little) {
    std::u32string codes;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? c : c & (0xFFu >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) {
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        codes.push_back(code);
        i += length;
    }
    std::vector<std::uint32_t> units;
    for (const char32_t code : codes) {
        if (!wide && code >= 0x10000) {
            units.push_back(0xD800 + ((code - 0x10000) >> 10));
            units.push_back(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            units.push_back(code);
        }
    }
    std::string out;
    const std::size_t size = wide ? 4 : 2;
    for (const std::uint32_t unit : units) {
        for (std::size_t k = 0; k < size; ++k) {
            const std::size_t shift = 8 * (little ? k : size - 1 - k);
            out.push_back(static_cast<char>((unit >> shift) & 0xFF));
        }
    }
    return out;
}

TEST(CheckTest, EncodingsAreJudgedAsTheyAreRead) {
    using proplist::detail::JudgeXml;
    const std::string good =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ENCODING\"?>\n"
        "<plist><dict><key>\xC3\xA9\xF0\x9F\x98\x80</key><string>b</string>"
        "</dict></plist>\n";
    const std::string bad =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<plist><dict>\n"
        "<key>\xF0\x9F\x98\x80</key><integer>x</integer></dict></plist>\n";
    struct Form {
        const char* name;
        bool wide;
        bool little;
    };
    for (const Form form : {Form{"UTF-16", false, true}, Form{"UTF-16", false, false},
                            Form{"UTF-32", true, true}, Form{"UTF-32", true, false}}) {
        SCOPED_TRACE(std::string(form.name) + (form.little ? " little-endian" : " big-endian"));
        std::string text = good;
        text.replace(text.find("ENCODING"), 8, form.name);
        EXPECT_TRUE(JudgeXml(Encode(text, form.wide, form.little)).empty())
            << Describe(JudgeXml(Encode(text, form.wide, form.little)));
        // Declaring UTF-8 in another encoding is a fault; so is no byte-order mark.
        text.replace(text.find(form.name), 6, "UTF-8");
        const std::vector<Problem> declared = JudgeXml(Encode(text, form.wide, form.little));
        ASSERT_EQ(declared.size(), 1U) << Describe(declared);
        EXPECT_EQ(declared[0].message, std::string("The XML declaration names \"UTF-8\" but the "
                                                   "file is ") +
                                           form.name);
        const std::vector<Problem> unmarked =
            JudgeXml(Encode(text.substr(3), form.wide, form.little));
        ASSERT_EQ(unmarked.size(), 1U) << Describe(unmarked);
        EXPECT_EQ(unmarked[0].message, "UTF-16 or UTF-32 text without a byte-order mark: not read");
        // A fault stands at the same line and column as in UTF-8.
        const std::vector<Problem> found = JudgeXml(Encode(bad, form.wide, form.little));
        ASSERT_EQ(found.size(), 1U) << Describe(found);
        EXPECT_EQ(found[0].line, 3);
        EXPECT_EQ(found[0].column, 13);
        EXPECT_EQ(found[0].message, "<integer> holds \"x\", not a base-10 integer");
        EXPECT_EQ(Describe(found), Describe(JudgeXml(bad)));
    }
    // Faults of the encoding itself.
    const std::string head = Encode("\xEF\xBB\xBF<plist><string>", false, true);
    const std::string tail = Encode("</string></plist>", false, true);
    const std::string lone = head + std::string("\x00\xD8", 2) + tail;
    ASSERT_FALSE(JudgeXml(lone).empty());
    EXPECT_EQ(JudgeXml(lone)[0].message, "Unpaired UTF-16 surrogate U+D800");
    EXPECT_EQ(JudgeXml(lone)[0].column, 16);
    ASSERT_FALSE(JudgeXml(head + tail + "x").empty());
    EXPECT_EQ(JudgeXml(head + tail + "x").back().message, "UTF-16 text ends inside a character");
    const std::string huge =
        "\xFF\xFE" + std::string("\0\0", 2) + Encode("<plist><string>", true, true) +
        std::string("\x00\x00\x11\x00", 4) + Encode("</string></plist>", true, true);
    ASSERT_FALSE(JudgeXml(huge).empty());
    EXPECT_EQ(JudgeXml(huge)[0].message, "UTF-32 value 1114112 is no character (past U+10FFFF)");
}

// Binary files and whatever else is no XML: the reader's verdict, as one problem without a
// place.
TEST(CheckTest, OtherFormsGetTheReadersVerdict) {
    const std::string binary = ReadFile(kData / "plistlib.bplist");
    ASSERT_FALSE(binary.empty());
    EXPECT_TRUE(Check(binary).empty()) << Describe(Check(binary));
    for (const std::string& text : {binary.substr(0, binary.size() - 5), std::string("bplist00"),
                                    std::string("hello"), std::string(), std::string("{\"a\": ")}) {
        SCOPED_TRACE(text.substr(0, 12));
        proplist::plist document;
        document.LoadFromMemory(text);
        ASSERT_TRUE(document.error);
        const std::vector<Problem> problems = Check(text);
        ASSERT_EQ(problems.size(), 1U) << Describe(problems);
        EXPECT_EQ(problems[0].line, 0);
        EXPECT_EQ(problems[0].message, document.errorMessage);
    }
    // XML behind text is still judged as XML, with the place of its faults.
    const std::vector<Problem> behind =
        Check("#!/bin/sh\n<?xml version=\"1.0\"?><plist><dict/></plist>");
    ASSERT_FALSE(behind.empty());
    EXPECT_EQ(behind[0].message, "Text before the XML declaration");
    EXPECT_EQ(behind[0].line, 1);
}

// Inputs made to be deep, long or full of faults: judged to the end without recursion, with a
// list of bounded length.
TEST(CheckTest, HostileInputsStayBounded) {
    std::string deep = "<plist>";
    for (int i = 0; i < 20000; ++i) {
        deep += "<array>";
    }
    std::vector<Problem> problems = Check(deep);
    ASSERT_GE(problems.size(), 2U);
    EXPECT_EQ(problems[0].message, "Nesting deeper than 512 levels");
    EXPECT_EQ(problems[0].column, 8 + 512 * 7);
    EXPECT_EQ(problems[1].message, "Unexpected end of file inside <array>");

    // Closed again: the nesting alone is the fault.
    for (int i = 0; i < 20000; ++i) {
        deep += "</array>";
    }
    deep += "</plist>";
    problems = Check(deep);
    ASSERT_EQ(problems.size(), 1U) << Describe(problems);

    const std::vector<std::pair<const char*, std::string>> floods = {
        {"ampersands", InDict("<key>a</key><string>" + std::string(1 << 18, '&') + "</string>")},
        {"less-thans", InDict("<key>a</key><string>" + std::string(1 << 18, '<') + "</string>")},
        {"end tags", InDict(std::string(1 << 18, 'x').replace(0, 0, "") +
                            [] {
                                std::string tags;
                                for (int i = 0; i < 30000; ++i) {
                                    tags += "</a>";
                                }
                                return tags;
                            }())},
        {"attributes", "<plist><dict" +
                           [] {
                               std::string attributes;
                               for (int i = 0; i < 30000; ++i) {
                                   attributes += " a" + std::to_string(i % 15000) + "='1'";
                               }
                               return attributes;
                           }() +
                           "/></plist>"},
        {"bytes that are no UTF-8",
         InDict("<key>a</key><string>" + std::string(1 << 18, '\xFF') + "</string>")},
        {"parameter entities", "<!DOCTYPE plist [" +
                                   [] {
                                       std::string subset;
                                       for (int i = 0; i < 20000; ++i) {
                                           subset += "<!ENTITY % e" + std::to_string(i) + " 'x'>";
                                       }
                                       for (int i = 0; i < 20000; ++i) {
                                           subset += "%e" + std::to_string(i) + ";";
                                       }
                                       return subset;
                                   }() +
                                   "]><plist><dict/></plist>"},
        {"open comments", std::string("<plist>") + std::string(1 << 18, '-') + "<!--"},
        {"a tag without its end", "<plist><dict a='" + std::string(1 << 18, 'x')},
    };
    for (const auto& [name, text] : floods) {
        SCOPED_TRACE(name);
        problems = Check(text);
        EXPECT_FALSE(problems.empty());
        EXPECT_LE(problems.size(), 101U);
    }
}

}  // namespace
