// SPDX-License-Identifier: BSD-2-Clause
// The tree of nodes: attaching children, finding them, the key cursor, paths and errors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <proplist/plist.h>
#include "Helpers.h"

namespace {

using proplist::plist;
using proplist::plistDict;
using testing_helpers::DocumentTest;

// A document whose message box records what it would show.
class NodeTest : public DocumentTest {
  protected:
    // Routes every message the library would show into shown, so tests can count and read them.
    void SetUp() override {
        proplist::SetMessageBox([this](const std::string& message) { shown.push_back(message); });
    }
    // Clears the handler so that no later test calls a lambda that still holds this fixture's this
    // pointer.
    void TearDown() override { proplist::SetMessageBox(nullptr); }

    std::vector<std::string> shown;
};

// A fresh document has a root named "root" with no entries and no parent. Its indexOf is -1
// because nothing has been appended to it.
TEST_F(NodeTest, NewDocumentHasAnEmptyRoot) {
    EXPECT_EQ(root.name, "root");
    EXPECT_EQ(root.count(), 0);
    EXPECT_EQ(root.indexOf, -1);
    EXPECT_FALSE(root.isArray);
    EXPECT_EQ(root.parent, nullptr);
    EXPECT_EQ(root.index(0), nullptr);
    ExpectNoError();
}

// A taken key is refused whether it holds a node or a scalar. The existing entry keeps its type
// and value, and count stays 1.
TEST_F(NodeTest, AddChildRefusesATakenKey) {
    root.AddChild("A");
    ExpectNoError();
    root.AddChild("A");
    ExpectError("Child exists: A already exists");
    EXPECT_EQ(root.count(), 1);

    root.SetString("s", "kept");
    root.AddChild("s");
    ExpectError("Child exists: s already exists");
    EXPECT_EQ(root.GetType("s"), "string");
    EXPECT_EQ(root.values.at("s"), "kept");
}

TEST_F(NodeTest, AddArrayReportsWhetherItAttached) {
    EXPECT_TRUE(root.AddArray("L"));
    EXPECT_TRUE(root.child("L")->isArray);
    EXPECT_FALSE(root.AddArray("L"));
    ExpectError("Array exists: L already exists");
    EXPECT_FALSE(root.AddArray("L"));
}

// The SetInteger on a string key fails and leaves an error set. child("X") then succeeds and
// clears that error. It creates a dictionary on the first call, returns the same pointer on later
// calls, and records the dictionary only in types, never in values.
TEST_F(NodeTest, ChildCreatesADictionaryOnceAndFindsItAfter) {
    root.SetString("noise", "x");
    root.SetInteger("noise", 1);  // leaves a failure standing
    plistDict* x = root.child("X");
    ExpectNoError();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(root.GetType("X"), "dict");
    EXPECT_FALSE(x->isArray);
    EXPECT_EQ(x->parent, &root);
    EXPECT_EQ(x->name, "X");
    EXPECT_EQ(root.child("X"), x);
    EXPECT_FALSE(root.values.contains("X"));
}

// child on a key that holds a scalar returns nullptr with an error, rather than making a node or
// trying again.
TEST_F(NodeTest, ChildOfAScalarKeyIsRefusedNotLooped) {
    root.SetString("GST", "5");
    EXPECT_EQ(root.child("GST"), nullptr);
    ExpectError("Child exists: GST already exists");
    EXPECT_EQ(root.count(), 1);
}

// Elements are named by their position as decimal text, and indexOf tracks the last position
// appended. Three strings followed by a dictionary put the dictionary at "3". index() finds nodes
// only, so the string at 0 gives nullptr.
TEST_F(NodeTest, AppendsNumberArrayElementsByCount) {
    ASSERT_TRUE(root.AddArray("list"));
    plistDict* list = root.child("list");
    list->AppendString("a");
    list->AppendString("b");
    list->AppendString("c");
    list->AppendDict();
    EXPECT_EQ(list->indexOf, 3);
    ASSERT_NE(list->index(3), nullptr);
    EXPECT_EQ(list->index(3)->name, "3");
    EXPECT_EQ(list->GetType("3"), "dict");
    list->AppendArray();
    EXPECT_TRUE(list->index(4)->isArray);
    EXPECT_EQ(list->index(0), nullptr) << "a scalar element is no node";
}

// Appending to a dictionary fails with an error naming the node and adds nothing. CheckArray
// reports the same error on the root.
TEST_F(NodeTest, AppendingToADictionaryIsRefused) {
    plistDict* prefs = root.child("prefs");
    prefs->AppendArray();
    ExpectError("prefs is not an array");
    prefs->AppendDict();
    ExpectError("prefs is not an array");
    EXPECT_EQ(prefs->count(), 0);
    EXPECT_FALSE(root.CheckArray());
    ExpectError("root is not an array");
}

// count covers scalar entries and child nodes alike: one string, one dictionary and one array give
// 3. A missing key has the type "".
TEST_F(NodeTest, CountHoldsScalarsAndChildren) {
    root.SetString("a", "1");
    root.AddChild("b");
    root.AddArray("c");
    EXPECT_EQ(root.count(), 3);
    EXPECT_TRUE(root.Exists("a"));
    EXPECT_TRUE(root.Exists("b"));
    EXPECT_FALSE(root.Exists("d"));
    EXPECT_EQ(root.GetType("d"), "");
}

TEST_F(NodeTest, KeysCompareCaseSensitively) {
    root.SetString("Key", "upper");
    root.SetString("key", "lower");
    EXPECT_EQ(root.count(), 2);
    EXPECT_EQ(root.GetString("Key"), "upper");
    EXPECT_EQ(root.GetString("key"), "lower");
}

// On an empty node, CurrentKey returns "" and sets eof. On a two-key node, moving past the last
// key sets eof and resets currentIndex to 0. MoveLast moves currentIndex to 1 but leaves eof set.
TEST_F(NodeTest, CursorWalksKeysInInsertionOrder) {
    plistDict* empty = root.child("empty");
    empty->MoveFirst();
    EXPECT_FALSE(empty->eof);
    EXPECT_EQ(empty->CurrentKey(), "");
    EXPECT_TRUE(empty->eof);

    plistDict* two = root.child("two");
    two->SetString("zeta", "1");
    two->AddChild("alpha");
    two->MoveFirst();
    EXPECT_EQ(two->CurrentKey(), "zeta");
    two->MoveNext();
    EXPECT_EQ(two->CurrentKey(), "alpha");
    EXPECT_FALSE(two->eof);
    two->MoveNext();
    EXPECT_TRUE(two->eof);
    EXPECT_EQ(two->currentIndex, 0);
    two->MoveLast();
    EXPECT_TRUE(two->eof) << "MoveLast sets the position only";
    EXPECT_EQ(two->currentIndex, 1);
}

TEST_F(NodeTest, AbsolutePathNamesTheWayFromTheRoot) {
    plistDict* b = root.child("A")->child("B");
    EXPECT_EQ(b->AbsolutePath(), ":root:A:B");
    EXPECT_EQ(root.AbsolutePath(), ":root");
    // A node named "root" further down cuts the path there.
    EXPECT_EQ(root.child("root")->child("C")->AbsolutePath(), ":root:C");
    // A detached node has only the names it can walk.
    plistDict loose;
    loose.name = "loose";
    EXPECT_EQ(loose.AbsolutePath(), ":loose");
}

// With debug on, each failed call shows one message and each success shows none. Once debug is
// off, failures are no longer shown.
TEST_F(NodeTest, DebugShowsEachFailureOnceAndSuccessNever) {
    doc.debug = true;
    root.AddChild("A");
    EXPECT_TRUE(shown.empty());
    root.AddChild("A");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Child exists: A already exists");
    doc.debug = false;
    root.AddChild("A");
    EXPECT_EQ(shown.size(), 1u);
}

// A plistDict with no document behind it records no error and shows nothing, even after a
// duplicate key.
TEST_F(NodeTest, NodeWithoutDocumentReportsNothing) {
    plistDict loose;
    loose.SetError(true, "anything");
    loose.AddChild("x");
    loose.AddChild("x");
    ExpectNoError();
    EXPECT_TRUE(shown.empty());
}

// 5000 appends, with every hundredth one a dictionary, give 50 nodes and 4950 scalars. Every entry
// has a type, but only scalars have a value. 4900 is a multiple of 100, so it is a node; 4901 is
// an integer, so index() gives nullptr.
TEST_F(NodeTest, LookupsStayCorrectInLargeNodes) {
    // Big nodes are hashed, small ones scanned: both must find the same entries.
    ASSERT_TRUE(root.AddArray("big"));
    plistDict* big = root.child("big");
    for (int i = 0; i < 5000; ++i) {
        if (i % 100 == 0) {
            big->AppendDict();
        } else {
            big->AppendInteger(i);
        }
    }
    EXPECT_EQ(big->count(), 5000);
    EXPECT_EQ(big->GetInteger("4999"), 4999);
    EXPECT_EQ(big->index(4900)->name, "4900");
    EXPECT_EQ(big->index(4901), nullptr);
    EXPECT_FALSE(big->Exists("5000"));
    EXPECT_EQ(big->types.size(), 5000u);
    EXPECT_EQ(big->values.size(), 4950u);
}

// Each of the 200000 levels adds ":d", which is two characters, to ":root". Resetting the document
// must then free the whole chain without running out of stack.
TEST_F(NodeTest, DestroyingADeepTreeDoesNotOverflowTheStack) {
    auto deep = std::make_unique<plist>();
    plistDict* node = deep->root.get();
    for (int i = 0; i < 200000; ++i) {
        node = node->child("d");
    }
    EXPECT_EQ(node->AbsolutePath().size(), std::string(":root").size() + 200000 * 2);
    deep.reset();
}

// types lists entries in insertion order, nodes included. values holds scalars only, so looking up
// "d" in it throws. searched has an entry for every key and is false for the scalar "s".
TEST_F(NodeTest, TablesViewTheEntriesInOrder) {
    root.SetString("s", "text");
    root.AddChild("d");
    root.SetBoolean("b", true);
    std::vector<std::string> seen;
    for (const auto& [key, type] : root.types) {
        seen.push_back(std::string(key) + "=" + std::string(type));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"s=string", "d=dict", "b=boolean"}));
    seen.clear();
    for (const auto& [key, value] : root.values) {
        seen.push_back(std::string(key) + "=" + std::string(value));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"s=text", "b=true"}));
    EXPECT_TRUE(root.searched.contains("d"));
    EXPECT_FALSE(root.searched.at("s"));
    EXPECT_THROW(root.values.at("d"), std::out_of_range);
}

}  // namespace
