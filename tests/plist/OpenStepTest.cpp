// SPDX-License-Identifier: BSD-2-Clause
// The old text form: Xcode projects, .strings files in UTF-8 and UTF-16, GNUstep's typed
// values; refusals with line and column; written afresh and round-tripped through XML; and
// edited in place, where a save changes only the bytes of what was edited.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Helpers.h"
#include "nesting.h"

using namespace testing_helpers;
using proplist::Format;

namespace {

// Fixtures for the text form, kept in their own folder under the shared test data.
const std::filesystem::path kText = kData / "openstep";

// Loads bytes from memory and returns the tree's description. An error is recorded as a test
// failure without stopping, so the caller's own comparison still runs and shows the difference.
std::string Load(proplist::plist& doc, std::string_view bytes) {
    doc.LoadFromMemory(bytes);
    EXPECT_FALSE(doc.error) << doc.errorMessage;
    return Describe(*doc.root);
}

// Returns whatever SaveToMemory left in out; a failed save is recorded as a test failure.
std::string Save(proplist::plist& doc, Format format) {
    std::string out;
    EXPECT_TRUE(doc.SaveToMemory(out, format)) << doc.errorMessage;
    return out;
}

// What `diff` prints between two files.
std::string Diff(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Runs the system diff command on the two paths and reads its whole output through a pipe.
    // Identical files give "", and changes come out in diff's normal "NcN" form.
    const std::string command = "diff " + a.string() + " " + b.string();
    std::FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, got);
    }
    ::pclose(pipe);
    return out;
}

// UTF-16 of ASCII text, little-endian.
std::string Utf16Le(std::string_view ascii) {
    // No byte-order mark is added here, so callers prepend one when the file needs it. "{}"
    // becomes four bytes: '{', 0, '}', 0.
    std::string out;
    for (const char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

}  // namespace

// Each text is paired with the tree it must read as. Among the cases: a trailing comma in an array
// is allowed, comments of both kinds are skipped, a repeated key keeps its last value, octal and
// \U escapes are decoded, and a file with no braces at top level is read as a .strings table.
TEST(OpenStepTest, GrammarReadsAsTheTreeHoldsIt) {
    const struct {
        const char* text;
        const char* tree;
    } cases[] = {
        {"{ a = b; }", "{a:string=b}"},
        {"{}", "{}"},
        {"{ a = {}; b = (); }", "{a:dict{}, b:array[]}"},
        {"{ list = (x, y,); }", "{list:array[0:string=x, 1:string=y]}"},
        {"{ list = (x, y); }", "{list:array[0:string=x, 1:string=y]}"},
        {"{ \"a key\" = \"a value\"; }", "{a key:string=a value}"},
        {"{ 'single' = 'quoted \"inside\"'; }", "{single:string=quoted \"inside\"}"},
        {"{ path = /usr/lib/x-1.2_$+:y; }", "{path:string=/usr/lib/x-1.2_$+:y}"},
        {R"({ e = "\n\t\r\"\\\a\b\f\v"; })", "{e:string=\n\t\r\"\\\a\b\f\v}"},
        {R"({ o = "\101\102\7x"; })", "{o:string=AB\ax}"},
        {R"({ u = "\U00e9\u00DF\UD83D\UDE00"; })", "{u:string=\xC3\xA9\xC3\x9F\xF0\x9F\x98\x80}"},
        {"{ raw = \"caf\xC3\xA9\"; }", "{raw:string=caf\xC3\xA9}"},
        {"{ list = (przesz\xC5\x82o\xC5\x9B\xC4\x87, b); }",
         "{list:array[0:string=przesz\xC5\x82o\xC5\x9B\xC4\x87, 1:string=b]}"},
        {"{ d = <0fbd 771c\n 00>; e = <>; }", "{d:data=D713HAA=, e:data=}"},
        {"// line\n{ /* a */ a /* b */ = // c\n b /* d */ ; } // end", "{a:string=b}"},
        {"{ a = 1; a = 2; b = 3; }", "{a:string=2, b:string=3}"},
        {"{ i = <*I42>; n = <*I-7>; r = <*R1.5>; t = <*BY>; f = <*BN>; }",
         "{i:integer=42, n:integer=-7, r:real=1.5, t:boolean=true, f:boolean=false}"},
        {"{ d = <*D2024-03-05 15:07:09 +0100>; }", "{d:date=2024-03-05T14:07:09Z}"},
        {"{ b = <[aGVs bG8=]>; }", "{b:data=aGVsbG8=}"},
        {"\"k\" = \"v\";\n\"alone\";\n", "{k:string=v, alone:string=alone}"},
        {"/* nothing yet */\n", "{}"},
        {"\xEF\xBB\xBF{ bom = yes; }", "{bom:string=yes}"},
        {"{ deep = { deeper = ( { x = y; } ); }; }",
         "{deep:dict{deeper:array[0:dict{x:string=y}]}}"},
    };
    // The format a text is detected as: "{}" is also valid JSON and is taken as JSON; any text
    // with a "<*" or "<[" value is GNUstep's typed form; everything else is OpenStep.
    for (const auto& c : cases) {
        proplist::plist doc;
        EXPECT_EQ(Load(doc, c.text), c.tree) << c.text;
        // "{}" reads the same in JSON, which takes it.
        EXPECT_EQ(doc.format(),
                  std::string_view(c.text) == "{}" ? Format::json
                  : std::string_view(c.text).find("<*") != std::string_view::npos ||
                          std::string_view(c.text).find("<[") != std::string_view::npos
                      ? Format::gnustep
                      : Format::openstep)
            << c.text;
    }
}

// XML input is still detected as XML. Empty input fails with its own message, and a bare value at
// top level is refused in one of the two wordings.
TEST(OpenStepTest, OtherFormsAreStillReadAsBefore) {
    proplist::plist doc;
    Load(doc, PlistFile("<key>a</key><string>b</string>"));
    EXPECT_EQ(doc.format(), Format::xml);
    doc.LoadFromMemory("");
    EXPECT_TRUE(doc.error);
    EXPECT_EQ(doc.errorMessage, "Not a plist file: there is nothing to read");
    // A value alone is no text-form file.
    for (const char* text : {"<0fbd>", "just-a-string"}) {
        doc.LoadFromMemory(text);
        EXPECT_TRUE(doc.error) << text;
        EXPECT_TRUE(doc.errorMessage.starts_with("Not a plist file") ||
                    doc.errorMessage.find("the root is not a dictionary") != std::string::npos)
            << doc.errorMessage;
    }
}

// What the text form writes of an array root reads back, as in the other forms; Load, which
// takes only a dictionary at the root in every form, refuses it with its place.
TEST(OpenStepTest, AnArrayRootIsReadWhereAnyRootIs) {
    // An array root is read from memory, and its description must match that of the same array
    // written as XML.
    proplist::plist doc;
    doc.LoadFromMemory("( a, \"b c\", <0fbd>, { k = v; }, )");
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    EXPECT_EQ(doc.rootType(), "array");
    proplist::plist xml;
    xml.LoadFromMemory(
        "<plist><array><string>a</string><string>b c</string><data>D70=</data>"
        "<dict><key>k</key><string>v</string></dict></array></plist>");
    ASSERT_FALSE(xml.error) << xml.errorMessage;
    EXPECT_EQ(Describe(*doc.root), Describe(*xml.root));
    // Both text forms must write the array root out in a way that reads back as the same tree.
    for (const Format form : {Format::openstep, Format::gnustep}) {
        std::string text;
        ASSERT_TRUE(doc.SaveToMemory(text, form)) << doc.errorMessage;
        proplist::plist again;
        again.LoadFromMemory(text);
        ASSERT_FALSE(again.error) << again.errorMessage << "\n" << text;
        EXPECT_EQ(Describe(*again.root), Describe(*doc.root)) << text;
    }

    // A file with an array root is opened, edited and saved. It is written out again with the
    // UTF-8 marker line, a tab before each element and a trailing comma on every element.
    ScratchFolder folder;
    const auto file = folder / "list.plist";
    WriteFile(file, "(\n\tone,\n\ttwo,\n)\n");
    proplist::plist opened;
    opened.Open(file);
    ASSERT_FALSE(opened.error) << opened.errorMessage;
    opened.root->AppendString("three");
    opened.Save();
    ASSERT_FALSE(opened.error) << opened.errorMessage;
    EXPECT_EQ(ReadFile(file), "// !$*UTF8*$!\n(\n\tone,\n\ttwo,\n\tthree,\n)\n");
    // Saved as XML, the root's element is opened and closed alike.
    std::string xmlText;
    ASSERT_TRUE(opened.SaveToMemory(xmlText, Format::xml)) << opened.errorMessage;
    proplist::plist fromXml;
    fromXml.LoadFromMemory(xmlText);
    ASSERT_FALSE(fromXml.error) << fromXml.errorMessage << "\n" << xmlText;
    EXPECT_EQ(Describe(*fromXml.root), Describe(*opened.root));

    // Written afresh, a file read in UTF-16 stays UTF-16, its mark included.
    const auto wide = folder / "list.strings";
    // The FF FE mark means UTF-16 little-endian. The saved file must start with the same mark and
    // keep every character two bytes wide.
    WriteFile(wide, std::string("\xFF\xFE", 2) + Utf16Le("(one, two)"));
    proplist::plist wideDoc;
    wideDoc.Open(wide);
    ASSERT_FALSE(wideDoc.error) << wideDoc.errorMessage;
    wideDoc.root->AppendString("three");
    wideDoc.Save();
    ASSERT_FALSE(wideDoc.error) << wideDoc.errorMessage;
    EXPECT_EQ(ReadFile(wide),
              std::string("\xFF\xFE", 2) + Utf16Le("(\n\tone,\n\ttwo,\n\tthree,\n)\n"));

    // Constructing a plist from a path takes only a dictionary root, so the same file is now
    // refused.
    proplist::plist loaded(file);
    EXPECT_TRUE(loaded.error);
    // Below the line the save put first, which tells Xcode the file is UTF-8.
    EXPECT_EQ(loaded.errorLine, 2);
    EXPECT_TRUE(
        loaded.errorMessage.ends_with(": the root is not a dictionary, and the text form "
                                      "is read only with a dictionary at its root"))
        << loaded.errorMessage;
}

TEST(OpenStepTest, FixturesRead) {
    proplist::plist project(kText / "project.pbxproj");
    ASSERT_FALSE(project.error) << project.errorMessage;
    EXPECT_EQ(project.format(), Format::openstep);
    // FindChild looks a child up without creating it, so a missing key would show as nullptr here
    // instead of as an empty dictionary.
    proplist::plistDict* objects = project.root->FindChild("objects");
    ASSERT_NE(objects, nullptr);
    EXPECT_EQ(objects->count(), 7);
    proplist::plistDict* settings =
        objects->FindChild("1A2B3C4D00000007000000A1")->FindChild("buildSettings");
    EXPECT_EQ(settings->GetString("PRODUCT_BUNDLE_IDENTIFIER"), "org.example.tally");
    EXPECT_EQ(settings->GetString("SHELL_SCRIPT"), "echo \"building\"\n");
    EXPECT_EQ(Describe(*settings->FindChild("GCC_PREPROCESSOR_DEFINITIONS")),
              "[0:string=DEBUG=1, 1:string=$(inherited)]");

    // One translation table in three encodings.
    std::string first;
    // The same translation table is stored in UTF-8, UTF-16LE and UTF-16BE. The first file's tree
    // is checked against the expected text, and the other two must describe the same tree.
    for (const char* name : {"Localizable-utf8.strings", "Localizable-utf16le.strings",
                             "Localizable-utf16be.strings"}) {
        proplist::plist strings(kText / name);
        ASSERT_FALSE(strings.error) << name << ": " << strings.errorMessage;
        const std::string tree = Describe(*strings.root);
        if (first.empty()) {
            first = tree;
            EXPECT_EQ(tree,
                      "{title:string=Tally Back, greeting:string=Gr\xC3\xBC\xC3\x9F Gott "
                      "\"%@\", multi:string=Line one\nLine two\ttabbed, emoji:string=caf\xC3\xA9 "
                      "\xF0\x9F\x98\x80, octal:string=bell\a A, Done:string=Done}");
        }
        EXPECT_EQ(tree, first) << name;
    }

    proplist::plist defaults(kText / "gnustep-defaults.plist");
    ASSERT_FALSE(defaults.error) << defaults.errorMessage;
    EXPECT_EQ(defaults.format(), Format::gnustep);
    EXPECT_EQ(Describe(*defaults.root),
              "{NSGlobalDomain:dict{NSLanguages:array[0:string=English, 1:string=French], "
              "GSFontAntiAlias:boolean=true, GSSuppressAppIcon:boolean=false, "
              "NSFontSize:integer=12, GSScale:real=1.25, GSLastLaunch:date=2024-03-05T14:07:09Z, "
              "GSToken:data=aGVsbG8=, GSIcon:data=iVBORw0KGgo=}, "
              "Tallyback:dict{NSWindow_Frame:string=120 80 640 480 0 0 1920 1080 , "
              "Offsets:array[0:integer=-3, 1:integer=0, 2:integer=4]}}");
}

// Each broken fixture must fail with "line L, column C: message", and the line and column must
// also be set as separate fields.
TEST(OpenStepTest, BrokenFilesAreRefusedWithLineAndColumn) {
    const struct {
        const char* name;
        std::int64_t line;
        std::int64_t column;
        const char* message;
    } cases[] = {
        {"missing-semicolon.plist", 3, 2,
         "expected ';' after the value of key \"name\", found 'v'"},
        {"unterminated-string.strings", 2, 7, "unterminated string"},
        {"unterminated-comment.plist", 2, 10, "unterminated comment"},
        {"odd-hex.plist", 1, 11, "odd number of hexadecimal digits in data"},
        {"bad-hex.plist", 1, 11, "expected a hexadecimal digit or '>' in data, found 'z'"},
        {"missing-equals.plist", 2, 4, "expected '=' after key \"a\", found '1'"},
        {"array-separator.plist", 4, 5,
         "expected ',' or ')' after an element of the array, found 'b'"},
        {"bad-integer.plist", 1, 7, "expected an integer in '<*I...>'"},
        {"unclosed.plist", 3, 1, "expected a key or '}', found the end of the file"},
        {"trailing.plist", 2, 1, "expected the end of the file after the root value, found '}'"},
        {"latin1.plist", 1, 11, "not UTF-8 text"},
        {"surrogate.plist", 1, 8, "unpaired UTF-16 surrogate in an escape"},
        {"bad-date.plist", 1, 7, "expected a date such as 2024-01-01 12:00:00 +0000 in '<*D...>'"},
        {"missing-value.strings", 2, 7, "expected a value, found ';'"},
    };
    for (const auto& c : cases) {
        const std::filesystem::path file = kText / "broken" / c.name;
        const std::string before = ReadFile(file);
        proplist::plist doc(file);
        EXPECT_TRUE(doc.error) << c.name;
        EXPECT_EQ(doc.errorMessage, "line " + std::to_string(c.line) + ", column " +
                                        std::to_string(c.column) + ": " + c.message)
            << c.name;
        EXPECT_EQ(doc.errorLine, c.line) << c.name;
        EXPECT_EQ(doc.errorColumn, c.column) << c.name;
        EXPECT_GE(doc.errorOffset, 0) << c.name;
        // A failed load leaves the root empty.
        EXPECT_EQ(doc.root->count(), 0) << c.name;
        // A file that could not be read whole is never saved over.
        doc.Save();
        // Saving after a failed load keeps the error set, and the file's bytes are unchanged.
        EXPECT_TRUE(doc.error) << c.name;
        EXPECT_EQ(ReadFile(file), before) << c.name;
    }
}

TEST(OpenStepTest, Utf16FaultsAndPlacesAreTold) {
    proplist::plist doc;
    // Half a character at the end.
    doc.LoadFromMemory(std::string("\xFF\xFE", 2) + Utf16Le("{}") + "x");
    EXPECT_TRUE(doc.error);
    EXPECT_EQ(doc.errorOffset, 6);
    // An unpaired surrogate.
    doc.LoadFromMemory(std::string("\xFE\xFF\xD8\x3D\x00\x41", 6));
    EXPECT_TRUE(doc.error);
    EXPECT_EQ(doc.errorOffset, 2);
    // A fault's offset counts the file's own bytes: two a character and the mark.
    doc.LoadFromMemory(std::string("\xFF\xFE", 2) + Utf16Le("{\n a = ;\n}"));
    EXPECT_TRUE(doc.error);
    EXPECT_EQ(doc.errorLine, 2);
    EXPECT_EQ(doc.errorColumn, 6);
    EXPECT_EQ(doc.errorOffset, 2 + 2 * 7);
}

TEST(OpenStepTest, NestingIsBoundedAndHostileInputsAreRefused) {
    // The outer dictionary counts as one level, and each "(" adds one more. nested(n) therefore
    // holds exactly n levels: kMaxDepth must load and kMaxDepth + 1 must not.
    const auto nested = [](std::size_t levels) {
        std::string text = "{ k = ";
        for (std::size_t i = 1; i < levels; ++i) {
            text += "( ";
        }
        text += "x";
        for (std::size_t i = 1; i < levels; ++i) {
            text += " )";
        }
        return text + "; }";
    };
    proplist::plist doc;
    doc.LoadFromMemory(nested(proplist::kMaxDepth));
    EXPECT_FALSE(doc.error) << doc.errorMessage;
    std::string out;
    EXPECT_TRUE(doc.SaveToMemory(out));
    doc.LoadFromMemory(nested(proplist::kMaxDepth + 1));
    EXPECT_TRUE(doc.error);
    EXPECT_NE(doc.errorMessage.find("Nesting deeper than 512 levels"), std::string::npos);
    // A million brackets that never close, strings and comments that never end.
    for (const std::string& text :
         {"{ k = " + std::string(1 << 20, '('), "{ k = \"" + std::string(1 << 20, 'x'),
          "{ k = /*" + std::string(1 << 20, '*'), "{ k = <" + std::string(1 << 20, 'a'),
          "{ k = <*I" + std::string(1 << 20, '1'), std::string(1 << 20, 'k')}) {
        doc.LoadFromMemory(text);
        EXPECT_TRUE(doc.error);
    }
}

// A tree read from XML and written in the plain form. Bare words go unquoted. Strings with spaces,
// empty strings, "//" or escapes are quoted. Data is written as hex in groups of four bytes, true
// as YES, and dates as quoted text. Each nested container opens on the key's line.
TEST(OpenStepTest, WrittenAsXcodeWritesIt) {
    proplist::plist doc;
    Load(doc, PlistFile("<key>name</key><string>Tally</string>"
                        "<key>id</key><string>org.example.tally</string>"
                        "<key>spaced</key><string>two words</string>"
                        "<key>empty</key><string></string>"
                        "<key>comment</key><string>a//b</string>"
                        "<key>quote</key><string>say \"hi\"\n</string>"
                        "<key>blob</key><data>AAECAwQFBgc=</data>"
                        "<key>count</key><integer>42</integer>"
                        "<key>ratio</key><real>0.5</real>"
                        "<key>yes</key><true/>"
                        "<key>when</key><date>2024-03-05T14:07:09Z</date>"
                        "<key>list</key><array><string>a</string><dict/></array>"
                        "<key>none</key><dict/>"));
    const char* plain =
        "// !$*UTF8*$!\n"
        "{\n"
        "\tname = Tally;\n"
        "\tid = org.example.tally;\n"
        "\tspaced = \"two words\";\n"
        "\tempty = \"\";\n"
        "\tcomment = \"a//b\";\n"
        "\tquote = \"say \\\"hi\\\"\\n\";\n"
        "\tblob = <00010203 04050607>;\n"
        "\tcount = 42;\n"
        "\tratio = 0.5;\n"
        "\tyes = YES;\n"
        "\twhen = \"2024-03-05 14:07:09 +0000\";\n"
        "\tlist = (\n"
        "\t\ta,\n"
        "\t\t{\n"
        "\t\t},\n"
        "\t);\n"
        "\tnone = {\n"
        "\t};\n"
        "}\n";
    EXPECT_EQ(Save(doc, Format::openstep), plain);
    // The typed form wraps integers, reals, booleans and dates in <*I…>, <*R…>, <*B…> and <*D…>,
    // so their types survive a round trip.
    const std::string typed = Save(doc, Format::gnustep);
    EXPECT_NE(typed.find("\tcount = <*I42>;\n"), std::string::npos) << typed;
    EXPECT_NE(typed.find("\tratio = <*R0.5>;\n"), std::string::npos);
    EXPECT_NE(typed.find("\tyes = <*BY>;\n"), std::string::npos);
    EXPECT_NE(typed.find("\twhen = <*D2024-03-05 14:07:09 +0000>;\n"), std::string::npos);

    // The plain form keeps the text of what it cannot type; the typed form keeps the types.
    proplist::plist back;
    Load(back, plain);
    // The plain form writes 42 as a bare word, which reads back as a string.
    EXPECT_EQ(back.root->GetType("count"), "string");
    Load(back, typed);
    EXPECT_TRUE(SameTree(*back.root, *doc.root)) << Describe(*back.root);

    // What the form cannot hold is refused, and nothing is written.
    doc.root->SetData("bad", "not base64!");
    std::string out = "untouched";
    EXPECT_FALSE(doc.SaveToMemory(out, Format::openstep));
    EXPECT_NE(doc.errorMessage.find("data that is not base64"), std::string::npos);
    EXPECT_EQ(out, "");
}

namespace {

// A random tree of strings (some needing quotes and escapes), data, arrays and dictionaries,
// and with typed set, integers, reals, booleans and dates.
void Grow(proplist::plistDict& node, std::mt19937& random, int depth, bool typed) {
    // Texts chosen to need quoting or escaping in the text form: spaces, quotes, backslashes,
    // control characters, comment markers, brackets, semicolons, non-ASCII text and an empty
    // string.
    static const char* const kTexts[] = {"plain",    "two words",   "",
                                         "quote\"d", "back\\slash", "line\nbreak",
                                         "tab\t",    "caf\xC3\xA9", "\xF0\x9F\x98\x80",
                                         "a//b",     "/*x*/",       "<angle>",
                                         "{brace}",  "semi;colon",  "$(inherited)",
                                         "-1.5",     "\x7F"};
    // Each node gets from 0 to 5 entries.
    const int count = static_cast<int>(random() % 6);
    for (int i = 0; i < count; ++i) {
        const std::string key =
            node.isArray ? std::string() : kTexts[random() % std::size(kTexts)] + std::to_string(i);
        // Kinds 0 to 4 (strings twice as likely, data, array, dictionary) are drawn in both modes.
        // Only with typed set are kinds 5 to 8 drawn: integer, real, boolean and date.
        const auto kind = static_cast<unsigned>(random() % (typed ? 9 : 5));
        const auto add = [&](auto set, auto append) {
            if (node.isArray) {
                append();
            } else {
                set();
            }
        };
        switch (kind) {
            case 0:
            case 1: {
                const std::string text = kTexts[random() % std::size(kTexts)];
                add([&] { node.SetString(key, text); }, [&] { node.AppendString(text); });
                break;
            }
            case 2: {
                std::string bytes;
                // Up to 8 random bytes are encoded as padded base64 with the same packing as
                // Libplist.cpp's Base64, because the tree keeps data as base64 text.
                for (auto b = random() % 9; b > 0; --b) {
                    bytes.push_back(static_cast<char>(random() % 256));
                }
                std::string base64;
                static constexpr char kDigits[] =
                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
                for (std::size_t at = 0; at < bytes.size(); at += 3) {
                    std::uint32_t group = std::uint32_t{static_cast<unsigned char>(bytes[at])}
                                          << 16;
                    if (at + 1 < bytes.size()) {
                        group |= std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 8;
                    }
                    if (at + 2 < bytes.size()) {
                        group |= std::uint32_t{static_cast<unsigned char>(bytes[at + 2])};
                    }
                    base64 += kDigits[group >> 18];
                    base64 += kDigits[(group >> 12) & 63];
                    base64 += at + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
                    base64 += at + 2 < bytes.size() ? kDigits[group & 63] : '=';
                }
                add([&] { node.SetData(key, base64); }, [&] { node.AppendData(base64); });
                break;
            }
            case 3:
            case 4:
                // Below depth 5 a nested node is added and filled. At depth 5, kinds 3 and 4 add
                // nothing, which bounds the tree.
                if (depth < 5) {
                    const bool array = kind == 3;
                    if (node.isArray) {
                        if (array) {
                            node.AppendArray();
                        } else {
                            node.AppendDict();
                        }
                        // indexOf is the position just appended, so this fills the new element.
                        Grow(*node.index(node.indexOf), random, depth + 1, typed);
                    } else {
                        if (array) {
                            node.AddArray(key);
                        } else {
                            node.AddChild(key);
                        }
                        Grow(*node.FindChild(key), random, depth + 1, typed);
                    }
                }
                break;
            case 5: {
                // mt19937 yields values from 0 to 2^32 − 1. Subtracting 2^31 spreads them over the
                // signed 32-bit range, negatives included.
                const auto value = static_cast<std::int64_t>(random()) - (1LL << 31);
                add([&] { node.SetInteger64(key, value); }, [&] { node.AppendInteger64(value); });
                break;
            }
            case 6: {
                // Dividing by 1024 leaves at most ten binary fraction digits, so each value has a
                // short exact decimal form. The results run from -1e6 to about 3.19e6.
                const double value = static_cast<double>(random()) / 1024.0 - 1e6;
                add([&] { node.SetReal(key, value); }, [&] { node.AppendDouble(value); });
                break;
            }
            case 7: {
                const bool value = random() % 2 == 0;
                add([&] { node.SetBoolean(key, value); }, [&] { node.AppendBoolean(value); });
                break;
            }
            default: {
                // Days stop at 28, so every year and month drawn gives a valid date.
                const proplist::Date date{
                    static_cast<int>(1 + random() % 9999), static_cast<int>(1 + random() % 12),
                    static_cast<int>(1 + random() % 28),   static_cast<int>(random() % 24),
                    static_cast<int>(random() % 60),       static_cast<int>(random() % 60)};
                add([&] { node.SetDate(key, date); }, [&] { node.AppendDate(date); });
                break;
            }
        }
    }
}

}  // namespace

// Each random tree goes through XML once first, so that the comparison starts from what XML holds.
// It is then written in the text form, read back, and written as XML again; the result must be
// byte for byte the same as the first XML.
TEST(OpenStepTest, RandomTreesRoundTripThroughTheTextForm) {
    for (const bool typed : {false, true}) {
        for (unsigned seed = 1; seed <= 60; ++seed) {
            std::mt19937 random(seed);
            proplist::plist original;
            Grow(*original.root, random, 0, typed);
            const std::string xml = Save(original, Format::xml);
            proplist::plist viaXml;
            Load(viaXml, xml);
            const std::string text = Save(viaXml, typed ? Format::gnustep : Format::openstep);
            proplist::plist viaText;
            Load(viaText, text);
            ASSERT_FALSE(viaText.error) << text;
            EXPECT_EQ(Save(viaText, Format::xml), xml) << "seed " << seed << "\n" << text;
        }
    }
}

namespace {

// The pbxproj fixture copied to a scratch folder, loaded, edited by edit and saved; then what
// `diff` says between the fixture and the saved file.
std::string EditProject(const std::function<void(proplist::plist&)>& edit) {
    // The edit is made to a copy so that the fixture stays untouched and can serve as diff's left
    // side.
    ScratchFolder folder;
    const std::filesystem::path copy = folder / "project.pbxproj";
    std::filesystem::copy_file(kText / "project.pbxproj", copy);
    proplist::plist doc(copy);
    EXPECT_FALSE(doc.error) << doc.errorMessage;
    edit(doc);
    doc.Save();
    EXPECT_FALSE(doc.error) << doc.errorMessage;
    // What was saved reads back as the tree that was edited, as the plain form holds it: the
    // tree written afresh (from its XML) and read again.
    proplist::plist back(copy);
    proplist::plist viaXml;
    Load(viaXml, Save(doc, Format::xml));
    proplist::plist afresh;
    Load(afresh, Save(viaXml, Format::openstep));
    EXPECT_TRUE(SameTree(*back.root, *afresh.root)) << Describe(*back.root);
    EXPECT_EQ(back.format(), Format::openstep);
    return Diff(kText / "project.pbxproj", copy);
}

// Looks up one object by id under "objects". The id must exist, because neither lookup is checked
// before it is dereferenced.
proplist::plistDict& Object(proplist::plist& doc, const char* id) {
    return *doc.root->FindChild("objects")->FindChild(id);
}

}  // namespace

// Each edit must change only the lines shown in the expected diff, and "nothing" must leave the
// file byte for byte the same.
TEST(OpenStepTest, EditsChangeOnlyTheirOwnBytes) {
    const struct {
        const char* what;
        std::function<void(proplist::plist&)> edit;
        const char* diff;
    } cases[] = {
        {"nothing", [](proplist::plist&) {}, ""},
        {"a value replaced",
         [](proplist::plist& doc) {
             Object(doc, "1A2B3C4D00000007000000A1")
                 .FindChild("buildSettings")
                 ->SetString("PRODUCT_BUNDLE_IDENTIFIER", "org.example.app");
         },
         "41c41\n"
         "< \t\t\t\tPRODUCT_BUNDLE_IDENTIFIER = org.example.tally;\n"
         "---\n"
         "> \t\t\t\tPRODUCT_BUNDLE_IDENTIFIER = org.example.app;\n"},
        {"a value that now needs quotes",
         [](proplist::plist& doc) {
             Object(doc, "1A2B3C4D00000007000000A1").SetString("name", "Debug build");
         },
         "45c45\n"
         "< \t\t\tname = Debug;\n"
         "---\n"
         "> \t\t\tname = \"Debug build\";\n"},
        {"an entry added",
         [](proplist::plist& doc) {
             Object(doc, "1A2B3C4D00000007000000A1")
                 .FindChild("buildSettings")
                 ->SetString("SWIFT_VERSION", "5.0");
         },
         "43a44\n"
         "> \t\t\t\tSWIFT_VERSION = 5.0;\n"},
        {"an integer, boolean and date in place of strings",
         [](proplist::plist& doc) {
             // Removing a key and setting it again puts it at the end. The diff therefore shows it
             // deleted near the top and written again after the last entry, next to the new
             // boolean and date.
             doc.root->Remove("archiveVersion");
             doc.root->SetInteger64("archiveVersion", 1);
             doc.root->SetBoolean("flag", true);
             doc.root->SetDate("when", proplist::Date{2024, 3, 5, 14, 7, 9});
         },
         "3d2\n"
         "< \tarchiveVersion = 1;\n"
         "49a49,51\n"
         "> \tarchiveVersion = 1;\n"
         "> \tflag = YES;\n"
         "> \twhen = \"2024-03-05 14:07:09 +0000\";\n"},
        {"an entry removed",
         [](proplist::plist& doc) {
             Object(doc, "1A2B3C4D00000007000000A1")
                 .FindChild("buildSettings")
                 ->Remove("CODE_SIGN_STYLE");
         },
         "35d34\n"
         "< \t\t\t\tCODE_SIGN_STYLE = Automatic;\n"},
        {"a one-line object removed",
         [](proplist::plist& doc) {
             doc.root->FindChild("objects")->Remove("1A2B3C4D00000003000000A1");
         },
         "11d10\n"
         "< \t\t1A2B3C4D00000003000000A1 /* tally.c in Sources */ = {isa = PBXBuildFile; "
         "fileRef = 1A2B3C4D00000004000000A1 /* tally.c */; };\n"},
        {"an entry added to a one-line object",
         [](proplist::plist& doc) {
             // An entry added to an object written on one line stays on that line, before the
             // closing "};".
             Object(doc, "1A2B3C4D00000001000000A1").SetString("settings", "x");
         },
         "10c10\n"
         "< \t\t1A2B3C4D00000001000000A1 /* main.c in Sources */ = {isa = PBXBuildFile; "
         "fileRef = 1A2B3C4D00000002000000A1 /* main.c */; };\n"
         "---\n"
         "> \t\t1A2B3C4D00000001000000A1 /* main.c in Sources */ = {isa = PBXBuildFile; "
         "fileRef = 1A2B3C4D00000002000000A1 /* main.c */; settings = x; };\n"},
        {"an element appended",
         [](proplist::plist& doc) {
             Object(doc, "1A2B3C4D00000006000000A1")
                 .FindChild("children")
                 ->AppendString("1A2B3C4D00000009000000A1");
         },
         "25a26\n"
         "> \t\t\t\t1A2B3C4D00000009000000A1,\n"},
        {"an element removed from the front",
         [](proplist::plist& doc) {
             // Removing element 0 deletes only its own line, and the later elements keep their
             // text.
             Object(doc, "1A2B3C4D00000006000000A1").FindChild("children")->Remove(0);
         },
         "24d23\n"
         "< \t\t\t\t1A2B3C4D00000002000000A1 /* main.c */,\n"},
        {"a dictionary given in place of a string",
         [](proplist::plist& doc) {
             // Removing PRODUCT_NAME and then asking child() for it creates a dictionary, which is
             // written as a new block after the remaining entries.
             Object(doc, "1A2B3C4D00000007000000A1")
                 .FindChild("buildSettings")
                 ->Remove("PRODUCT_NAME");
             Object(doc, "1A2B3C4D00000007000000A1")
                 .FindChild("buildSettings")
                 ->child("PRODUCT_NAME")
                 ->SetString("base", "Tally");
         },
         "42d41\n"
         "< \t\t\t\tPRODUCT_NAME = \"$(TARGET_NAME)\";\n"
         "43a43,45\n"
         "> \t\t\t\tPRODUCT_NAME = {\n"
         "> \t\t\t\t\tbase = Tally;\n"
         "> \t\t\t\t};\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EditProject(c.edit), c.diff) << c.what;
    }
}

// The edits are applied to files in all three encodings. The saved bytes must equal the original
// file with the same edits made to its text, in the file's own encoding, comments kept.
TEST(OpenStepTest, StringsFilesKeepTheirEncodingAndComments) {
    ScratchFolder folder;
    for (const char* name : {"Localizable-utf8.strings", "Localizable-utf16le.strings",
                             "Localizable-utf16be.strings"}) {
        const std::filesystem::path copy = folder / name;
        std::filesystem::copy_file(kText / name, copy);
        proplist::plist doc(copy);
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        doc.root->SetString("title", "Tally Forward");
        doc.root->SetString("new", "Neu");
        doc.root->SetString("Done", "Fertig");
        doc.Save();
        ASSERT_FALSE(doc.error) << doc.errorMessage;

        // The same edits made to the file's text by hand, in its own encoding.
        std::string expected = ReadFile(kText / name);
        // The file names give the encoding: "utf16" means two bytes per character, and "be" means
        // big-endian.
        const bool wide = std::string_view(name).find("utf16") != std::string_view::npos;
        const bool big = std::string_view(name).find("be") != std::string_view::npos;
        const auto encode = [&](std::string_view ascii) {
            if (!wide) {
                return std::string(ascii);
            }
            std::string out = Utf16Le(ascii);
            if (big) {
                // Little-endian UTF-16 of ASCII turns into big-endian by swapping each byte pair.
                for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
                    std::swap(out[i], out[i + 1]);
                }
            }
            return out;
        };
        const auto replace = [&](std::string_view from, std::string_view to) {
            const std::string encodedFrom = encode(from);
            const std::size_t at = expected.find(encodedFrom);
            ASSERT_NE(at, std::string::npos) << from;
            expected.replace(at, encodedFrom.size(), encode(to));
        };
        replace("\"Tally Back\"", "\"Tally Forward\"");
        // "Done" stood as a key alone. Setting it writes the key with a value, and the new key
        // follows on the next line.
        replace("\"Done\";\n", "\"Done\" = Fertig;\nnew = Neu;\n");
        EXPECT_EQ(ReadFile(copy), expected) << name;
    }
}

// In a GNUstep file, changed values are rewritten in the typed form they already had, and only
// their two lines change.
TEST(OpenStepTest, TypedValuesAreEditedInTheirForm) {
    ScratchFolder folder;
    const std::filesystem::path copy = folder / "defaults.plist";
    std::filesystem::copy_file(kText / "gnustep-defaults.plist", copy);
    proplist::plist doc(copy);
    ASSERT_EQ(doc.format(), Format::gnustep);
    proplist::plistDict* global = doc.root->FindChild("NSGlobalDomain");
    global->SetInteger64("NSFontSize", 14);
    global->SetBoolean("GSSuppressAppIcon", true);
    doc.Save();
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    EXPECT_EQ(Diff(kText / "gnustep-defaults.plist", copy),
              "9,10c9,10\n"
              "<         GSSuppressAppIcon = <*BN>;\n"
              "<         NSFontSize = <*I12>;\n"
              "---\n"
              ">         GSSuppressAppIcon = <*BY>;\n"
              ">         NSFontSize = <*I14>;\n");
    // Written as XML, the types stay.
    std::string xml;
    ASSERT_TRUE(doc.SaveToMemory(xml, Format::xml));
    EXPECT_NE(xml.find("<key>NSFontSize</key>\n\t\t<integer>14</integer>"), std::string::npos)
        << xml;
}

// Edits to other layouts: entries on one line, arrays with or without a trailing comma, an empty
// dictionary, a file with no braces, an empty file, CRLF line ends, and values next to comments.
TEST(OpenStepTest, EditsOfOtherLayoutsKeepWhatTheyCan) {
    const struct {
        const char* text;
        std::function<void(proplist::plistDict&)> edit;
        const char* saved;
    } cases[] = {
        {"{ a = 1; b = 2; } // one line", [](proplist::plistDict& root) { root.Remove("a"); },
         "{ b = 2; } // one line"},
        {"{ a = 1; b = 2; }", [](proplist::plistDict& root) { root.SetString("c", "3 4"); },
         "{ a = 1; b = 2; c = \"3 4\"; }"},
        {"{ a = 1; b = 2; }", [](proplist::plistDict& root) { root.Rename("a", "z"); },
         "{ b = 2; z = 1; }"},
        {"{ l = (x, y); }", [](proplist::plistDict& root) { root.FindChild("l")->Remove(1); },
         "{ l = (x, ); }"},
        {"{ l = (x, y); }",
         [](proplist::plistDict& root) { root.FindChild("l")->AppendString("z"); },
         "{ l = (x, y, z); }"},
        {"{ l = (\n  x,\n  y\n); }",
         [](proplist::plistDict& root) { root.FindChild("l")->AppendString("z"); },
         "{ l = (\n  x,\n  y,\n  z\n); }"},
        {"{ l = (x, y); }",
         [](proplist::plistDict& root) {
             root.FindChild("l")->Remove(0);
             root.FindChild("l")->Remove(0);
         },
         "{ l = (\n); }"},
        {"{ e = {}; }", [](proplist::plistDict& root) { root.FindChild("e")->SetString("k", "v"); },
         "{ e = {\n\tk = v;\n}; }"},
        // A key given twice: the dictionary is written as the tree holds it.
        {"{\n\ta = 1; /* first */\n\ta = 2;\n}\n",
         [](proplist::plistDict& root) { root.SetString("a", "3"); }, "{\n\ta = 3;\n}\n"},
        {"\"k\" = \"v\";", [](proplist::plistDict& root) { root.SetString("n", "w"); },
         "\"k\" = \"v\";\nn = w;\n"},
        {"/* empty */", [](proplist::plistDict& root) { root.SetString("n", "w"); },
         "/* empty */\nn = w;\n"},
        {"{\r\n\ta = 1;\r\n}\r\n", [](proplist::plistDict& root) { root.SetString("b", "2"); },
         "{\r\n\ta = 1;\r\n\tb = 2;\r\n}\r\n"},
        // Values rewritten where they stand: a word that would run on into a comment is
        // quoted, data and quoted texts keep their neighbours.
        {"{ a = \"x\"/* note */; b = 'q'// end\n; }",
         [](proplist::plistDict& root) {
             root.SetString("a", "y");
             root.SetString("b", "z/");
         },
         "{ a = \"y\"/* note */; b = \"z/\"// end\n; }"},
        {"{ d = <00>; s = \"a b\"; }",
         [](proplist::plistDict& root) {
             root.SetData("d", "AQI=");  // base64, as the tree keeps data
             root.SetString("s", "tab\there");
         },
         "{ d = <0102>; s = \"tab\\there\"; }"},
    };
    for (const auto& c : cases) {
        proplist::plist doc;
        Load(doc, c.text);
        c.edit(*doc.root);
        std::string out;
        // The save must succeed, its text must match the expected one, and reading that text again
        // must give the edited tree.
        ASSERT_TRUE(doc.SaveToMemory(out)) << doc.errorMessage;
        EXPECT_EQ(out, c.saved) << c.text;
        proplist::plist back;
        Load(back, out);
        EXPECT_TRUE(SameTree(*back.root, *doc.root)) << out;
    }
}
