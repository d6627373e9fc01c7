// SPDX-License-Identifier: BSD-2-Clause
// A caller reads and writes one node itself through the installed stream handles, the way the
// node's own Load and Write are declared: no private header is included here.

#include <gtest/gtest.h>

#include <string>

#include <proplist/plistDict.h>
#include <proplist/streams.h>

#include "Helpers.h"

using namespace testing_helpers;

namespace {

// The text holds a node's entries and its closing tag, as they follow an opening dict tag. Load
// reads it into a free-standing node.
TEST(PublicStreams, ANodeReadFromAStreamIsWrittenBackByWrite) {
    const std::string entries =
        "<key>GST</key>\n<string>5</string>\n<key>Sizes</key>\n<array>\n<integer>1</integer>\n"
        "</array>\n</dict>\n";
    proplist::TextInput in = proplist::TextInputFromMemory(entries);
    ASSERT_NE(in, nullptr);
    proplist::plistDict node;
    node.Load(in.get(), "settings", false, nullptr, nullptr, true);
    EXPECT_EQ(node.GetValue("GST"), "5");
    ASSERT_NE(node.FindChild("Sizes"), nullptr);
    EXPECT_EQ(node.FindChild("Sizes")->count(), 1);

    std::string written;
    proplist::TextOutput out = proplist::TextOutputToMemory(written);
    // Writing at depth 1 puts one tab before each line of the node and two before the array's
    // element.
    node.Write(*out, 1);
    std::string reason;
    ASSERT_TRUE(proplist::CommitTextOutput(*out, reason)) << reason;
    EXPECT_EQ(written,
              "\t<key>GST</key>\n\t<string>5</string>\n\t<key>Sizes</key>\n\t<array>\n"
              "\t\t<integer>1</integer>\n\t</array>\n");
}

// A CR-LF pair, a lone CR and a lone LF each end a line, and a last line without an end is still
// returned.
TEST(PublicStreams, LinesAreReadWithoutTheirEnds) {
    const std::string bytes = "one\r\ntwo\rthree\nfour";
    proplist::TextInput in = proplist::TextInputFromMemory(bytes);
    std::string line;
    std::string seen;
    while (proplist::ReadTextLine(*in, line)) {
        seen += line + "|";
    }
    EXPECT_EQ(seen, "one|two|three|four|");
}

TEST(PublicStreams, AFileIsReplacedOnlyWhenCommitted) {
    ScratchFolder folder;
    const auto file = folder / "notes.txt";
    WriteFile(file, "old\n");
    std::string reason;
    {
        // This output goes out of scope without a commit. The test then expects no other file in
        // the folder besides the original.
        proplist::TextOutput out = proplist::CreateTextOutput(file, reason);
        ASSERT_NE(out, nullptr) << reason;
        proplist::WriteTextLine(*out, "abandoned");
    }
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"notes.txt"});
    proplist::TextOutput out = proplist::CreateTextOutput(file, reason);
    proplist::WriteTextLine(*out, "new");
    // Only the committed write replaces the file, which then holds just "new".
    ASSERT_TRUE(proplist::CommitTextOutput(*out, reason)) << reason;

    proplist::TextInput in = proplist::OpenTextInput(file);
    ASSERT_NE(in, nullptr);
    std::string line;
    ASSERT_TRUE(proplist::ReadTextLine(*in, line));
    EXPECT_EQ(line, "new");
    EXPECT_FALSE(proplist::ReadTextLine(*in, line));
}

// A folder is refused with a reason naming it as no regular file. A missing path is refused as
// well.
TEST(PublicStreams, WhatIsNoRegularFileIsNotOpened) {
    ScratchFolder folder;
    std::string reason;
    EXPECT_EQ(proplist::OpenTextInput(folder.path(), &reason), nullptr);
    EXPECT_NE(reason.find("is not a regular file"), std::string::npos) << reason;
    EXPECT_EQ(proplist::OpenTextInput(folder / "absent", &reason), nullptr);
}

}  // namespace
