// SPDX-License-Identifier: BSD-2-Clause
// The JSON form as the library reads and writes it, and what each form refuses to write.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <proplist/check.h>
#include <proplist/plist.h>
#include <proplist/values.h>

#include "Helpers.h"

namespace {

using proplist::Format;
using proplist::plist;
using namespace testing_helpers;

// Each case loads JSON and checks that it is seen as JSON and read as the expected tree. It then
// saves in the document's own form, reloads that output and requires the same tree.
TEST(JsonTest, ReadAndWrittenBack) {
    struct Case {
        const char* name;
        std::string_view json;
        std::string_view tree;     // Describe of the root
        std::string_view written;  // SaveToMemory in the document's own form
    };
    const Case cases[] = {
        {"members in their order", R"({"b": 1, "a": "x"})", "{b:integer=1, a:string=x}",
         "{\"b\":1,\"a\":\"x\"}\n"},
        {"integers and reals apart", R"({"i": 1, "r": 1.0, "e": 2e3, "z": -0.0})",
         "{i:integer=1, r:real=1, e:real=2000, z:real=-0}",
         "{\"i\":1,\"r\":1.0,\"e\":2000.0,\"z\":-0.0}\n"},
        {"the 64-bit ranges", R"({"max": 18446744073709551615, "min": -9223372036854775808})",
         "{max:integer=18446744073709551615, min:integer=-9223372036854775808}",
         "{\"max\":18446744073709551615,\"min\":-9223372036854775808}\n"},
        {"escapes and UTF-8", R"({"s": "a\"\\\/\n\t\u00e9\ud83d\ude00\u0001"})",
         "{s:string=a\"\\/\n\t\xC3\xA9\xF0\x9F\x98\x80\x01}",
         "{\"s\":\"a\\\"\\\\/\\n\\t\xC3\xA9\xF0\x9F\x98\x80\\u0001\"}\n"},
        {"nesting and booleans", R"({"a": [true, false, {}, []], "d": {"k": [1]}})",
         "{a:array[0:boolean=true, 1:boolean=false, 2:dict{}, 3:array[]], "
         "d:dict{k:array[0:integer=1]}}",
         "{\"a\":[true,false,{},[]],\"d\":{\"k\":[1]}}\n"},
        {"indented JSON stays indented", "{\n  \"a\": [1, 2]\n}\n",
         "{a:array[0:integer=1, 1:integer=2]}", "{\n  \"a\": [\n    1,\n    2\n  ]\n}\n"},
        {"a byte-order mark", "\xEF\xBB\xBF {\"a\": 1}", "{a:integer=1}", "{\"a\":1}\n"},
        {"an array root", R"([1, {"a": "b"}])", "[0:integer=1, 1:dict{a:string=b}]",
         "[1,{\"a\":\"b\"}]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plist doc;
        doc.LoadFromMemory(c.json);
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        EXPECT_EQ(doc.format(), Format::json);
        EXPECT_EQ(Describe(*doc.root), c.tree);
        std::string out;
        ASSERT_TRUE(doc.SaveToMemory(out)) << doc.errorMessage;
        EXPECT_EQ(out, c.written);
        // What is written reads back as the same tree.
        plist back;
        back.LoadFromMemory(out);
        ASSERT_FALSE(back.error) << back.errorMessage;
        EXPECT_TRUE(SameTree(*doc.root, *back.root));
    }
}

TEST(JsonTest, ASingleValueRoot) {
    // Each root is a lone value; its saved form must equal the input byte for byte, trailing
    // newline included.
    const std::string_view roots[] = {"\"text\"\n", "42\n", "-1.5\n", "true\n"};
    for (const std::string_view json : roots) {
        SCOPED_TRACE(json);
        plist doc;
        doc.LoadFromMemory(json);
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        EXPECT_EQ(doc.format(), Format::json);
        std::string out;
        ASSERT_TRUE(doc.SaveToMemory(out)) << doc.errorMessage;
        EXPECT_EQ(out, json);
    }
    // Load, as the calculator's settings use it, keeps refusing a root that is not a dictionary.
    ScratchFolder folder;
    WriteFile(folder / "array.json", "[1]");
    // Opening a file through the constructor refuses an array root, though LoadFromMemory takes
    // one, as the array-root case above shows.
    plist loaded(folder / "array.json");
    EXPECT_TRUE(loaded.error);
}

TEST(JsonTest, RefusedWithLineAndColumn) {
    struct Case {
        const char* name;
        std::string json;
        std::string_view message;
    };
    // Lines and columns count from 1. In "  \"a\": null" the n of null is column 8. In the
    // twice-key case, column 10 is the opening quote of the second "a". The depth case has no
    // position in its message.
    const Case cases[] = {
        {"null", "{\n  \"a\": null}", "line 2, column 8: null has no property-list form"},
        {"a key twice", R"({"a": 1, "a": 2})",
         "line 1, column 10: the key \"a\" is in this object twice"},
        {"an integer out of range", R"({"a": 18446744073709551616})",
         "line 1, column 7: the integer is out of the 64-bit range"},
        {"a real out of range", R"({"a": 1e400})",
         "line 1, column 7: the number is out of the range"},
        {"U+0000", "{\"a\": \"x\\u0000\"}", "line 1, column 9: \\u0000 is not taken"},
        {"text after the value", R"({} x)", "line 1, column 4: text after the value"},
        {"a cut text", R"({"a": [1,)", "line 1, column 10: the text ends where a value should be"},
        {"too deep", "{\"a\":" + std::string(600, '[') + std::string(600, ']') + "}",
         "Nesting deeper than 512 levels"},
        {"not UTF-8", "{\"a\": \"\xFF\"}", "line 1, column 8: not UTF-8 text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plist doc;
        doc.LoadFromMemory(c.json);
        ASSERT_TRUE(doc.error);
        EXPECT_NE(doc.errorMessage.find(c.message), std::string::npos) << doc.errorMessage;
        // A refused load leaves the root empty, and such a document cannot be saved.
        EXPECT_EQ(doc.root->count(), 0);
        // Only messages that name a position are required to set errorLine and errorColumn.
        if (c.message.starts_with("line ")) {
            EXPECT_GT(doc.errorLine, 0);
            EXPECT_GT(doc.errorColumn, 0);
        }
        std::string out;
        EXPECT_FALSE(doc.SaveToMemory(out));
    }
}

TEST(JsonTest, EachFormRefusesWhatItCannotHoldWithItsKeypath) {
    struct Case {
        const char* name;
        std::string xml;
        Format format;
        std::string_view message;
    };
    // Turns an XML body into binary bytes, which the case then loads from memory. Each case
    // requires that this load succeeds.
    const auto binaryOf = [](const std::string& body) {
        plist doc;
        doc.LoadFromMemory(PlistFile(body));
        std::string bytes;
        doc.SaveToMemory(bytes, Format::binary);
        return bytes;
    };
    // Keypaths join keys with dots and array indexes as numbers, as in a.0. A dot inside a key is
    // escaped with a backslash, so z.y appears as z\.y.
    const Case cases[] = {
        {"a date in JSON",
         PlistFile("<key>a</key><array><date>2024-01-01T00:00:00Z</date></array>"), Format::json,
         "keypath a.0: a date cannot be written as JSON"},
        {"data in JSON", PlistFile("<key>d</key><data>AAE=</data>"), Format::json,
         "keypath d: data cannot be written as JSON"},
        {"U+0001 in JSON is held",
         binaryOf("<key>s</key><dict><key>z.y</key><string>a&#1;b</string></dict>"), Format::json,
         ""},
        {"U+0001 in XML",
         binaryOf("<key>s</key><dict><key>z.y</key><string>a&#1;b</string></dict>"), Format::xml,
         "keypath s.z\\.y: a value holding U+0001 has no XML form"},
        {"U+001F in an XML key", binaryOf("<key>k&#31;</key><true/>"), Format::xml,
         "keypath k\x1F: a key holding U+001F has no XML form"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plist doc;
        doc.LoadFromMemory(c.xml);
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        std::string out = "untouched";
        const bool written = doc.SaveToMemory(out, c.format);
        // An empty message marks the one case that is expected to succeed.
        if (c.message.empty()) {
            // A control character other than U+0000 is JSON's to hold.
            EXPECT_TRUE(written) << doc.errorMessage;
            EXPECT_NE(out.find("\\u0001"), std::string::npos) << out;
            continue;
        }
        EXPECT_FALSE(written);
        EXPECT_TRUE(out.empty());
        EXPECT_NE(doc.errorMessage.find(c.message), std::string::npos) << doc.errorMessage;
    }
    // Tab, line feed and carriage return are XML's.
    plist doc;
    // A literal tab and character references for line feed and carriage return; the XML writer
    // must accept all three.
    doc.LoadFromMemory(PlistFile("<key>s</key><string>a\tb&#10;c&#13;</string>"));
    std::string out;
    EXPECT_TRUE(doc.SaveToMemory(out, Format::xml)) << doc.errorMessage;
}

TEST(JsonTest, UPlus0000IsRefusedByJsonBothWays) {
    plist doc;
    doc.LoadFromMemory(PlistFile("<key>s</key><string>x</string>"));
    // Built with an explicit length of three so the zero byte stays inside the value.
    doc.root->SetString("s", std::string("a\0b", 3));
    std::string out;
    EXPECT_FALSE(doc.SaveToMemory(out, Format::json));
    EXPECT_NE(doc.errorMessage.find("keypath s: a string holding U+0000 has no JSON form"),
              std::string::npos)
        << doc.errorMessage;
    // The binary form holds it.
    EXPECT_TRUE(doc.SaveToMemory(out, Format::binary)) << doc.errorMessage;
}

TEST(JsonTest, SignedNumbersOfXmlWrittenAsJson) {
    plist doc;
    // The XML reader accepts leading plus signs, and the JSON writer drops them.
    doc.LoadFromMemory(PlistFile("<key>i</key><integer>+5</integer><key>r</key><real>+1.5</real>"));
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    std::string out;
    ASSERT_TRUE(doc.SaveToMemory(out, Format::json)) << doc.errorMessage;
    EXPECT_EQ(out, "{\"i\":5,\"r\":1.5}\n");
}

TEST(JsonTest, AFileIsSavedBackAsJson) {
    ScratchFolder folder;
    const auto path = folder / "settings.json";
    WriteFile(path, "{\"a\": 1}\n");
    plist doc(path);
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    EXPECT_EQ(doc.format(), Format::json);
    doc.root->SetString("b", "x");
    doc.Save();
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    // Written compact with a trailing newline.
    EXPECT_EQ(ReadFile(path), "{\"a\":1,\"b\":\"x\"}\n");
    // Only the one file remains in the folder, so no other file is left beside it.
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"settings.json"});

    // A JSON file that cannot be read whole is never saved over.
    WriteFile(path, "{\"a\": [1,");
    // The cut-off file fails to load. Save must then keep the error and leave the file's bytes
    // unchanged.
    plist broken(path);
    EXPECT_TRUE(broken.error);
    broken.Save();
    EXPECT_TRUE(broken.error);
    EXPECT_EQ(ReadFile(path), "{\"a\": [1,");

    // SaveAs converts; the document's own form stays.
    plist xml;
    xml.LoadFromMemory(PlistFile("<key>k</key><string>v</string>"));
    ASSERT_TRUE(xml.SaveAs(folder / "out.json", Format::json)) << xml.errorMessage;
    EXPECT_EQ(ReadFile(folder / "out.json"), "{\"k\":\"v\"}\n");
    // SaveAs writes the file in JSON, while the document itself is still XML.
    EXPECT_EQ(xml.format(), Format::xml);
}

TEST(JsonTest, CompleteHeadersAddsWhatIsMissingOnly) {
    struct Case {
        const char* name;
        std::string xml;
        std::string_view starts;
    };
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string doctype =
        "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
    const std::string bare = "<plist version=\"1.0\">\n<dict>\n";
    const std::string own = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    const Case cases[] = {
        {"no header lines", bare + "</dict>\n</plist>\n", ""},
        {"a declaration of its own", own + bare + "</dict>\n</plist>\n", ""},
        {"no plist element", "<dict>\n</dict>\n", ""},
    };
    // Parallel to cases. A declaration of the document's own, with lowercase utf-8, is kept and
    // only the doctype is added. A bare dict gets the full header. Only the start of the output is
    // compared.
    const std::string expected[] = {declaration + doctype + bare, own + doctype + bare,
                                    declaration + doctype + bare};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        plist doc;
        doc.LoadFromMemory(cases[i].xml);
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        doc.CompleteHeaders();
        std::string out;
        ASSERT_TRUE(doc.SaveToMemory(out));
        EXPECT_TRUE(out.starts_with(expected[i])) << out;
    }
}

TEST(JsonTest, CheckJudgesJsonByItsReader) {
    // Check judges JSON as JSON, so markup inside a string value is no problem. A null gives
    // exactly one problem.
    EXPECT_TRUE(proplist::Check(R"({"a": "<plist><dict>"})").empty());
    const auto problems = proplist::Check(R"({"a": null})");
    ASSERT_EQ(problems.size(), 1U);
    EXPECT_NE(problems[0].message.find("null"), std::string::npos);
}

TEST(JsonTest, ValueChecks) {
    EXPECT_TRUE(proplist::IsUtf8("h\xC3\xA9"));
    EXPECT_FALSE(proplist::IsUtf8("\xC0\x80"));
    // Decoding ignores the space and takes the text without its trailing padding, while padding in
    // the middle is refused. Encoding pads the four bytes to eight characters.
    EXPECT_EQ(proplist::DecodeBase64("AAH+ /w"), std::string("\x00\x01\xFE\xFF", 4));
    EXPECT_FALSE(proplist::DecodeBase64("AA=A"));
    EXPECT_EQ(proplist::EncodeBase64(std::string("\x00\x01\xFE\xFF", 4)), "AAH+/w==");
    // Dates are checked against the calendar: 2024 has a 29 February and 2023 does not. A leading
    // space is refused.
    EXPECT_TRUE(proplist::IsDate("2024-02-29T00:00:00Z"));
    EXPECT_FALSE(proplist::IsDate("2023-02-29T00:00:00Z"));
    EXPECT_FALSE(proplist::IsDate(" 2024-02-29T00:00:00Z"));
    std::string path = "a";
    path += '.';
    // Dots and backslashes in the appended key are escaped with a backslash, turning b.c\d into
    // b\.c\\d after the existing dot.
    proplist::AppendKeyPath(path, "b.c\\d");
    EXPECT_EQ(path, "a.b\\.c\\\\d");
}

}  // namespace
