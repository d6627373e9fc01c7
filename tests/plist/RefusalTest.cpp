// SPDX-License-Identifier: BSD-2-Clause
// What a refusal says: why, and where (the line and column of XML, the offset of binary) in the
// message and in the document's fields; bytes of the file shown escaped; and values never taken
// from inside a comment or a broken tag.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <proplist/plist.h>
#include "Helpers.h"

namespace {

using proplist::plist;
using namespace testing_helpers;

struct Refused {
    const char* name;
    std::string bytes;
    const char* message;
    std::int64_t line;
    std::int64_t column;
    std::int64_t offset;
};

// A binary property list of a dictionary {"a": [the dictionary itself]}.
std::string CycleFile() {
    std::string file = "bplist00";
    file += std::string("\xD1\x01\x02", 3);  // object 0 at 8: {1: 2}
    file += std::string("\x51\x61", 2);      // object 1 at 11: "a"
    file += std::string("\xA1\x00", 2);      // object 2 at 13: [0]
    file += std::string("\x08\x0B\x0D", 3);  // the offset table, at 15
    file += std::string(6, '\0') + "\x01\x01" + std::string(7, '\0') + "\x03" +
            std::string(8, '\0') + std::string(7, '\0') + "\x0F";
    return file;
}

TEST(Refusal, SaysWhyAndWhere) {
    const Refused cases[] = {
        // Not XML, or not a property list at all.
        {"empty", "", "Not a plist file: there is nothing to read", 0, 0, -1},
        {"plain text", "  hello\nworld",
         "Not a plist file: text \"hello\" where XML markup was expected at line 1", 1, 3, 2},
        {"old text form without its last ';'", "{\n  Name = x\n}",
         "line 3, column 1: expected ';' after the value of key \"Name\", found '}'", 3, 1, 13},
        {"old text form array without a comma", "(\n  a,\n  b c\n)",
         "line 3, column 5: expected ',' or ')' after an element of the array, found 'c'", 3, 5,
         11},
        {"JSON object without its value", "\n{\"Name\": }", "line 2, column 10: not a JSON value",
         2, 10, 10},
        {"HTML", "<!DOCTYPE html>\n<html><body/></html>",
         "Not a plist file: <html> where <plist> or a value was expected at line 2", 2, 1, 16},
        {"only a declaration", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n",
         "Not a plist file: the text ends before a root value, at line 3", 3, 1, 39},
        {"an empty plist", "<plist>\n</plist>",
         "Not a plist file: </plist> where the root value was expected at line 2", 2, 1, 8},
        // Broken inside the tree: the line in the message, the column and offset beside it.
        {"key without value", "<plist>\n<dict>\n  <key>a</key>\n  </dict>\n</plist>",
         "Key a has no value at line 4", 4, 3, 32},
        {"column in characters", "<plist><dict><key>\xC3\xA9\xC3\xA9</key><true/><foo",
         "Unexpected end of file inside <dict> at line 1", 1, 38, 39},
        {"not UTF-8", "<plist><dict>\n<key>a</key><string>\xE9t\xE9</string></dict></plist>",
         "Not UTF-8 text at line 2", 2, 21, 34},
        // Bytes of the file are shown escaped.
        {"encoding with a stray byte",
         "<?xml version=\"1.0\" encoding=\"UTF\xFF-8\"?><plist><dict/></plist>",
         "Unsupported encoding UTF\\xFF-8 at line 1; only UTF-8 is read", 1, 1, 0},
        {"end tag with a control character", "<plist>\n<dict><key>k</key><string>v</str\x01>",
         "End tag </str\\x01> does not close <string> at line 2", 2, 28, 35},
        {"key with control characters", "<plist><dict><key>a\x1B[2J</key></dict></plist>",
         "Key a\\x1B[2J has no value at line 1", 1, 30, 29},
        // Binary: the offset, in the message and the field.
        {"binary cut short", "bplist00\xD0",
         "Not a plist file: no bplist00 signature, or too short at offset 0", 0, 0, 0},
        {"binary reference cycle", CycleFile(),
         "Not a plist file: reference cycle: object 0 contains itself at offset 14", 0, 0, 14},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        plist doc;
        doc.LoadFromMemory(c.bytes);
        EXPECT_TRUE(doc.error);
        EXPECT_EQ(doc.errorMessage, c.message);
        EXPECT_EQ(doc.errorLine, c.line);
        EXPECT_EQ(doc.errorColumn, c.column);
        EXPECT_EQ(doc.errorOffset, c.offset);
        // A load that succeeds leaves no place behind.
        doc.LoadFromMemory("<plist><dict/></plist>");
        EXPECT_EQ(doc.errorLine, 0);
        EXPECT_EQ(doc.errorOffset, -1);
    }
}

// A value is never read from inside a comment or a tag: a tag whose attributes are broken is
// refused, whatever follows it; well-formed attributes are kept as the load always kept them.
TEST(Refusal, NoValueFromInsideACommentOrATag) {
    const struct {
        const char* name;
        const char* body;
        const char* message;  // nullptr: read, with "a" under "k"
    } cases[] = {
        {"attribute without a name",
         "<key>k</key><string =\">a</string><!--<string \">b</string>-->",
         "Malformed tag at line 1"},
        {"markup inside an attribute value", "<key>k</key><string x=\"<\">a</string>",
         "Malformed tag at line 1"},
        {"attribute without a value", "<key>k</key><string x>a</string>",
         "Malformed tag at line 1"},
        {"attribute without quotes", "<key>k</key><string x=1>a</string>",
         "Malformed tag at line 1"},
        {"attributes not apart", "<key>k</key><string x=\"1\"y=\"2\">a</string>",
         "Malformed tag at line 1"},
        {"a comment after the value", "<key>k</key><string>a</string><!--<string>b</string>-->",
         nullptr},
        {"a greater-than sign in a value", "<key>k</key><string x = '>' y=\"2\" >a</string>",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plist doc;
        doc.LoadFromMemory(std::string("<plist><dict>") + c.body + "</dict></plist>");
        if (c.message == nullptr) {
            ASSERT_FALSE(doc.error) << doc.errorMessage;
            EXPECT_EQ(doc.root->GetString("k"), "a");
            continue;
        }
        EXPECT_TRUE(doc.error);
        EXPECT_EQ(doc.errorMessage, c.message);
        EXPECT_EQ(doc.root->count(), 0);
    }
}

// The load's tolerance stays: an element it does not know is kept, and written back as it was.
TEST(Refusal, UnknownElementsAreStillKept) {
    plist doc;
    doc.LoadFromMemory(PlistFile("\t<key>v</key>\n\t<VAR>x &amp; y</VAR>"));
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    EXPECT_EQ(doc.root->GetType("v"), "VAR");
    std::string out;
    ASSERT_TRUE(doc.SaveToMemory(out));
    EXPECT_EQ(out, PlistFile("\t<key>v</key>\n\t<VAR>x &amp; y</VAR>"));
}

}  // namespace
