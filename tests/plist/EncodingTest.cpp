// SPDX-License-Identifier: BSD-2-Clause
// XML text in UTF-16 and UTF-32: read as plistlib reads it, and written back in the encoding
// it came in; the files that cannot be told apart without a byte-order mark refused.

#include <gtest/gtest.h>

#include <string>

#include <proplist/plist.h>
#include "Helpers.h"
#include "PlistlibOracle.h"

namespace {

using proplist::Format;
using proplist::plist;
using namespace testing_helpers;
using namespace plistlib_oracle;

const std::filesystem::path kEncodings = kData / "encodings";

// Each encoding of the same property list reads as plistlib reads the UTF-8 one (plistlib reads
// UTF-16 itself; it takes no UTF-32, whose file holds the same text), and a save without a
// change gives back the file byte for byte; an edit is written in the same encoding.
TEST(Encoding, WideTextIsReadAndWrittenBackInItsEncoding) {
    const std::string expected = Plistlib(kEncodings / "utf-8.plist");
    const struct {
        const char* file;
        bool plistlibReads;
    } cases[] = {
        {"utf-8", true},     {"utf-16le", true},  {"utf-16be", true}, {"utf-16-undeclared", true},
        {"utf-32le", false}, {"utf-32be", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ScratchFolder folder;
        const auto path = folder / "p.plist";
        std::filesystem::copy_file(kEncodings / (std::string(c.file) + ".plist"), path);
        const std::string bytes = ReadFile(path);
        if (c.plistlibReads) {
            EXPECT_EQ(Plistlib(path), expected);
        }

        plist doc(path);
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        EXPECT_EQ(Described(doc.Root()), expected);
        EXPECT_EQ(doc.format(), Format::xml);
        plist fromMemory;
        fromMemory.LoadFromMemory(bytes);
        ASSERT_FALSE(fromMemory.error) << fromMemory.errorMessage;
        EXPECT_EQ(Described(fromMemory.Root()), expected);

        std::string same;
        ASSERT_TRUE(fromMemory.SaveToMemory(same)) << fromMemory.errorMessage;
        EXPECT_EQ(same, bytes);
        doc.Save();
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        EXPECT_EQ(ReadFile(path), bytes);

        doc.root->SetString("Added", "\u00fcber");
        doc.Save();
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        EXPECT_EQ(ReadFile(path).substr(0, 4), bytes.substr(0, 4)) << "the same byte-order mark";
        plist back(path);
        ASSERT_FALSE(back.error) << back.errorMessage;
        EXPECT_EQ(back.root->GetString("Added"), "\u00fcber");
        if (c.plistlibReads) {
            EXPECT_EQ(Plistlib(path), Described(back.Root()));
        }
        // Another form is written as it always is: binary, or XML in UTF-8 into a new file.
        std::string binary;
        ASSERT_TRUE(back.SaveToMemory(binary, Format::binary));
        EXPECT_TRUE(binary.starts_with("bplist00"));
    }
}

TEST(Encoding, TextThatCannotBeToldApartIsRefusedSayingWhy) {
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"UTF-16 without a byte-order mark", ReadFile(kEncodings / "utf-16-no-mark.plist"),
         "Not a plist file: UTF-16 or UTF-32 text without a byte-order mark, which is not read "
         "(save it with one, or in UTF-8) at line 1"},
        {"a UTF-16 mark, UTF-8 declared", ReadFile(kEncodings / "utf-16-declared-utf-8.plist"),
         "Not a plist file: encoding UTF-8 declared, but the text is UTF-16 by its byte-order "
         "mark at line 1"},
        {"UTF-16 declared in UTF-8 text",
         "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<plist><dict/></plist>",
         "Not a plist file: encoding UTF-16 declared, but the text has no byte-order mark "
         "(UTF-16 or UTF-32 is read only with one) at line 1"},
        {"an unpaired surrogate", std::string("\xFF\xFE<\0\x00\xD8<\0", 8),
         "Not a plist file: not UTF-16 text at line 1 (offset 4)"},
        {"a last unit cut short", std::string("\xFE\xFF\0<\0", 5),
         "Not a plist file: not UTF-16 text at line 1 (offset 4)"},
        {"a code point past U+10FFFF", std::string("\0\0\xFE\xFF\0\x11\0\0", 8),
         "Not a plist file: not UTF-32 text at line 1 (offset 4)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const auto path = folder / "p.plist";
        WriteFile(path, c.bytes);
        plist doc(path);
        EXPECT_TRUE(doc.error);
        EXPECT_EQ(doc.errorMessage, c.message);
        EXPECT_EQ(doc.errorLine, 1);
        doc.root->SetString("new", "value");
        doc.Save();
        EXPECT_EQ(ReadFile(path), c.bytes) << "never saved over";
        plist fromMemory;
        fromMemory.LoadFromMemory(c.bytes);
        EXPECT_EQ(fromMemory.errorMessage, c.message);
    }
}

}  // namespace
