// SPDX-License-Identifier: BSD-2-Clause
// Value search: the order of matches, marks, rewritten and added entries, changes of text, the
// cursors and error state a walk leaves, hostile texts and trees, and going on from the last
// match agreeing with a walk from the root.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <proplist/plist.h>
#include "Helpers.h"

namespace {

using proplist::Date;
using proplist::plist;
using proplist::plistDict;
using namespace testing_helpers;

// A node's walk position as the pair (currentIndex, eof), with a defaulted == so that one
// expectation can check both fields at once.
struct Cursor {
    std::int32_t index;
    bool eof;
    friend bool operator==(const Cursor&, const Cursor&) = default;
};

// Copies the two public cursor fields out of a node so they can be compared with a Cursor value.
Cursor CursorOf(const plistDict* node) {
    return {node->currentIndex, node->eof};
}

// The position these tests expect on every node a walk has gone all the way through: index 0 with
// eof set.
constexpr Cursor kAtEnd{0, true};

class SearchTest : public ::testing::Test {
  protected:
    // Checks all four found fields together, so a hit is tied to its exact node by pointer and not
    // only by its key text.
    void ExpectFound(plistDict* node, const std::string& key, const std::string& value,
                     const std::string& type) {
        EXPECT_EQ(doc.foundDict, node);
        EXPECT_EQ(doc.foundKey, key);
        EXPECT_EQ(doc.foundValue, value);
        EXPECT_EQ(doc.foundType, type);
    }
    // The cleared state is a null node and three empty strings; a Find that matches nothing is
    // expected to leave exactly this.
    void ExpectNothingFound() { ExpectFound(nullptr, "", "", ""); }

    plist doc;
    // Bound to the document's root when the fixture is built. Members are initialized in
    // declaration order, so this has to stay below doc, which must exist before its root can be
    // dereferenced.
    plistDict& root = *doc.root;
};

// The walk goes into the nested node before the next root entry: "b" is reported after "a". Root's
// "c" holds "cherry" and never matches.
TEST_F(SearchTest, FirstAndSecondMatchInWalkOrderThenNoMore) {
    root.SetString("a", "apple pie");
    plistDict* nested = root.child("nested");
    nested->SetString("b", "pie crust");
    root.SetString("c", "cherry");
    EXPECT_TRUE(doc.Find("pie"));
    ExpectFound(&root, "a", "apple pie", "string");
    EXPECT_TRUE(doc.FindNext("pie"));
    ExpectFound(nested, "b", "pie crust", "string");
    // A FindNext that finds nothing leaves the last hit in the found fields. Asking again changes
    // nothing.
    EXPECT_FALSE(doc.FindNext("pie"));
    ExpectFound(nested, "b", "pie crust", "string");
    EXPECT_FALSE(doc.FindNext("pie")) << "asked again, still nothing";
    ExpectFound(nested, "b", "pie crust", "string");
}

// Once a walk is used up, Find still starts over from the root. A Find that matches nothing clears
// the found fields, unlike a failing FindNext.
TEST_F(SearchTest, FindStartsOverAndClearsTheFoundFieldsWhenNothingMatches) {
    root.SetString("a", "apple pie");
    ASSERT_TRUE(doc.Find("pie"));
    EXPECT_FALSE(doc.FindNext("pie"));
    EXPECT_TRUE(doc.Find("pie")) << "a new search reports the first match again";
    EXPECT_FALSE(doc.Find("plum"));
    ExpectNothingFound();
}

// An element reports its array as foundDict and its position as the key text. The dictionary at
// position 1 comes before element 2, so its inner entry is the first match.
TEST_F(SearchTest, ArrayElementReportsTheArrayAndItsPosition) {
    ASSERT_TRUE(root.AddArray("list"));
    plistDict* list = root.child("list");
    list->AppendString("hay");
    list->AppendDict();
    list->AppendString("needle");
    list->index(1)->SetString("inner", "more needles");
    EXPECT_TRUE(doc.Find("needle"));
    ExpectFound(list->index(1), "inner", "more needles", "string");
    EXPECT_TRUE(doc.FindNext("needle"));
    ExpectFound(list, "2", "needle", "string");
}

// "ue" matches only the stored text "true" of flag, and "37" matches inside "-37". The date and
// data entries match on a piece of their stored text. Each FindNext after a hit fails, which shows
// that every text here matches exactly one entry.
TEST_F(SearchTest, EveryScalarTypeMatchesThroughItsStoredText) {
    root.SetBoolean("flag", true);
    root.SetInteger("count", -37);
    root.SetDouble("ratio", 2.5);
    root.SetDate("when", Date{2024, 3, 5, 14, 7, 9});
    root.SetData("blob", "QUJDRA==");
    root.SetString("blue", "sky");  // the key holds "ue", the value does not
    struct Case {
        const char* text;
        const char* key;
        const char* value;
        const char* type;
    };
    // Each case gives the search text, then the key, value and type the hit must report.
    const Case cases[] = {
        {"ue", "flag", "true", "boolean"},
        {"true", "flag", "true", "boolean"},
        {"37", "count", "-37", "integer"},
        {"2.5", "ratio", "2.5", "real"},
        {"03-05T14", "when", "2024-03-05T14:07:09Z", "date"},
        {"UJD", "blob", "QUJDRA==", "data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(doc.Find(c.text));
        ExpectFound(&root, c.key, c.value, c.type);
        EXPECT_FALSE(doc.FindNext(c.text));
    }
    // "blue" appears only as a key, and "sky" does not contain it.
    EXPECT_FALSE(doc.Find("blue")) << "keys are not searched";
    EXPECT_FALSE(doc.Find("dict"));
}

// Matching is a case-sensitive search for a plain substring. Pattern characters stand for
// themselves.
TEST_F(SearchTest, LetterCaseCountsAndTextsAreTakenLiterally) {
    root.SetString("plain", "apple pie");
    root.SetString("marks", "a.c [x] (y)* ^$ \\d+ a|b");
    EXPECT_FALSE(doc.Find("Pie"));
    EXPECT_FALSE(doc.Find("APPLE"));
    for (const char* literal : {"a.c", "[x]", "(y)*", "^$", "\\d+", "a|b"}) {
        SCOPED_TRACE(literal);
        EXPECT_TRUE(doc.Find(literal));
        EXPECT_EQ(doc.foundKey, "marks");
    }
    // Each of these would match "apple pie" if it were read as a regular expression. Read
    // literally, none of them occurs in either value.
    for (const char* pattern : {"a.p", ".*", "p[i]e", "^apple", "pie$", "x|pie"}) {
        SCOPED_TRACE(pattern);
        EXPECT_FALSE(doc.Find(pattern));
    }
}

// An empty text matches nothing, not even the empty value under "e". Find("") clears the found
// fields, while FindNext("") leaves them as they are.
TEST_F(SearchTest, EmptyTextFindsNothing) {
    root.SetString("a", "anything");
    root.SetString("e", "");
    ASSERT_TRUE(doc.Find("any"));
    EXPECT_FALSE(doc.Find(""));
    ExpectNothingFound();
    EXPECT_FALSE(doc.FindNext(""));
    // "any" differs from the last text, "", so this FindNext begins a new search and reports "a"
    // again.
    ASSERT_TRUE(doc.FindNext("any"));
    EXPECT_FALSE(doc.FindNext(""));
    ExpectFound(&root, "a", "anything", "string");
}

// Rewriting the last hit clears its mark, so the resumed walk reports it again before it goes on
// to "b".
TEST_F(SearchTest, RewrittenEntryIsFoundAgain) {
    root.SetString("a", "red");
    root.SetString("b", "red too");
    ASSERT_TRUE(doc.Find("red"));
    ASSERT_EQ(doc.foundKey, "a");
    root.SetString("a", "still red");
    EXPECT_TRUE(doc.FindNext("red"));
    ExpectFound(&root, "a", "still red", "string");
    EXPECT_TRUE(doc.FindNext("red"));
    EXPECT_EQ(doc.foundKey, "b");
    // The setter clears a's mark again, but its new value no longer matches. "b" is already
    // reported, so nothing is left.
    root.SetString("a", "blue");
    EXPECT_FALSE(doc.FindNext("red")) << "rewritten, but no longer a match";
}

// Entries added after "last" was reported are still found by the resumed walk, each once. The
// middle node's entry comes first, then the element of the new array.
TEST_F(SearchTest, EntriesAddedBeforeTheLastMatchAreFound) {
    root.SetString("first", "x1");
    plistDict* middle = root.child("middle");
    root.SetString("last", "x3");
    ASSERT_TRUE(doc.Find("x"));
    ASSERT_EQ(doc.foundKey, "first");
    ASSERT_TRUE(doc.FindNext("x"));
    ASSERT_EQ(doc.foundKey, "last");
    // Both stand before the last match in walk order.
    middle->SetString("added", "x2");
    // child() creates the empty dictionary "list", which the walk must pass without a hit.
    root.child("list");
    ASSERT_TRUE(root.AddArray("tail"));
    root.child("tail")->AppendString("x4");
    EXPECT_TRUE(doc.FindNext("x"));
    ExpectFound(middle, "added", "x2", "string");
    EXPECT_TRUE(doc.FindNext("x"));
    ExpectFound(root.child("tail"), "0", "x4", "string");
    EXPECT_FALSE(doc.FindNext("x"));
}

// The node of the last match, or the path that led to it, taken away between two calls: the
// next call reports from what is left, and the hit never names a node that is gone.
TEST_F(SearchTest, TheLastMatchTakenAwayBetweenCalls) {
    // One way of taking the last hit's node or its path away, run between Find and FindNext. next
    // is the key FindNext must report.
    struct Case {
        const char* name;
        void (*edit)(plist& doc);
        const char* next;  // the key reported next, "" for none
    };
    const Case cases[] = {
        {"its node removed", [](plist& d) { d.root->Remove("a"); }, "c"},
        {"a node above removed", [](plist& d) { d.root->child("a")->Remove("b"); }, "y"},
        {"its node moved on", [](plist& d) { d.root->Move("a", d.root->child("z")); }, "c"},
        {"its array element removed",
         [](plist& d) { d.root->child("a")->child("b")->child("list")->Remove(0); }, "0"},
        {"its node renamed", [](plist& d) { d.root->child("a")->Rename("b", "b2"); }, "y"},
        {"the file read again",
         [](plist& d) {
             // The folder and its file exist only inside this lambda; Load reads the file before
             // the lambda returns.
             ScratchFolder folder;
             WriteFile(folder / "again.plist",
                       PlistFile("\t<key>c</key>\n\t<string>hit c</string>"));
             d.Load(folder / "again.plist", {});
         },
         "c"},
    };
    // Each case builds a fresh tree: a/b/list holding "hit 0" and "hit 1", then a/y and root's c.
    // Find first stops on the list's element "0".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plist fresh;
        plistDict* b = fresh.root->child("a")->child("b");
        ASSERT_TRUE(b->AddArray("list"));
        b->child("list")->AppendString("hit 0");
        b->child("list")->AppendString("hit 1");
        fresh.root->child("a")->SetString("y", "hit y");
        fresh.root->SetString("c", "hit c");
        ASSERT_TRUE(fresh.Find("hit"));
        ASSERT_EQ(fresh.foundDict, b->child("list"));
        // The test expects the edit to clear foundDict unless the node of the hit still exists, as
        // it does when only one of its elements is removed.
        c.edit(fresh);
        // Removing element 0 keeps the list node, renumbers "hit 1" to position 0, and that
        // element is what FindNext reports as "0".
        EXPECT_EQ(fresh.foundDict == nullptr, std::string(c.name) != "its array element removed");
        EXPECT_EQ(fresh.FindNext("hit"), std::string(c.next) != "");
        EXPECT_EQ(fresh.foundKey, c.next);
        // Whatever the hit names must agree with the tree as it now stands: the value stored under
        // foundKey equals foundValue.
        if (fresh.foundDict != nullptr) {
            EXPECT_EQ(fresh.foundDict->GetValue(fresh.foundKey), fresh.foundValue);
        }
    }
}

// Searching for what was found, as "find more like this" does: the text is a view of a found
// field, which the search itself clears and rewrites.
TEST_F(SearchTest, TheFoundFieldsMayBeTheSearchText) {
    // b's value is long, so it is stored outside the string object itself. A view of it that
    // outlived the clearing of the found fields would point to freed memory rather than to a copy
    // that happens to survive.
    root.SetString("a", "pie");
    root.SetString("b", "apple pie on a string long enough to need memory of its own");
    root.SetString("c", "pie");
    // A key that equals the search text, under a value that does not contain it; keys are not
    // searched, so d never matches.
    root.child("d")->SetString("pie", "a key like a value");
    ASSERT_TRUE(doc.Find("pie"));
    // The text is the very field Find clears before it walks. The search must still look for "pie"
    // and report "a" first.
    EXPECT_TRUE(doc.Find(doc.foundValue));
    ExpectFound(&root, "a", "pie", "string");
    EXPECT_TRUE(doc.FindNext(doc.foundValue));
    ExpectFound(&root, "b", "apple pie on a string long enough to need memory of its own",
                "string");
    // A string built from an empty slice of foundKey plus "pie" equals the current text, so the
    // walk goes on to "c".
    EXPECT_TRUE(doc.FindNext(doc.foundKey.substr(0, 0) + "pie"));
    EXPECT_EQ(doc.foundKey, "c");
    // foundType holds "string", and only b's value contains that word.
    EXPECT_TRUE(doc.Find(doc.foundType));
    EXPECT_EQ(doc.foundKey, "b") << "\"string\" is found where it stands, in b";
    // The text becomes "b", which is new, so this starts over. No value contains a "b", and the
    // failure leaves b's hit in place.
    EXPECT_FALSE(doc.FindNext(doc.foundKey));
    ExpectFound(&root, "b", "apple pie on a string long enough to need memory of its own",
                "string");
}

// A FindNext with a text other than the last one restarts from the root, yet a failing one keeps
// the previous hit.
TEST_F(SearchTest, AnotherTextStartsANewSearchKeepingTheFoundFields) {
    root.SetString("a", "pie");
    root.SetString("b", "cherry");
    root.SetString("c", "cherry pie");
    ASSERT_TRUE(doc.Find("pie"));
    // "cherry" differs from "pie", so the walk starts over: "a" holds only "pie", and "b" is the
    // first match.
    EXPECT_TRUE(doc.FindNext("cherry"));
    ExpectFound(&root, "b", "cherry", "string");
    EXPECT_TRUE(doc.FindNext("cherry"));
    ExpectFound(&root, "c", "cherry pie", "string");
    EXPECT_TRUE(doc.FindNext("pie")) << "back to the first text: a new search again";
    EXPECT_EQ(doc.foundKey, "a");
    EXPECT_FALSE(doc.FindNext("plum"));
    ExpectFound(&root, "a", "pie", "string");
}

// Empty dictionaries and arrays, nested or at the top, give no hits and do not stop the walk.
TEST_F(SearchTest, EmptyContainersAreWalkedPast) {
    root.AddChild("emptyFirst");
    ASSERT_TRUE(root.AddArray("emptyList"));
    root.child("outer")->child("inner")->AddChild("deepest");
    root.child("outer")->AddArray("none");
    EXPECT_FALSE(doc.Find("x")) << "no scalar entries at all";
    ExpectNothingFound();
    root.child("outer")->child("inner")->SetString("hit", "x");
    root.AddChild("emptyLast");
    EXPECT_TRUE(doc.Find("x"));
    EXPECT_EQ(doc.foundKey, "hit");
    EXPECT_FALSE(doc.FindNext("x"));
    // A walk that fails to the end leaves even the last, empty container at the end position.
    EXPECT_EQ(CursorOf(root.child("emptyLast")), kAtEnd);
}

// searched maps each scalar entry's key to whether the search has reported it. A setter creates
// that mark as false.
TEST_F(SearchTest, MarksShowWhatTheSearchHasReported) {
    root.SetString("hit", "x");
    root.SetString("miss", "y");
    ScratchFolder folder;
    WriteFile(folder / "f.plist", PlistFile("<key>read</key><string>x</string><key>d</key><dict>"
                                            "<key>inner</key><string>z</string></dict>"));
    // A document read from a file starts with no marks at all, unlike entries made by setters.
    plist read(folder / "f.plist");
    EXPECT_FALSE(read.root->searched.contains("read")) << "the reader sets no marks";
    ASSERT_TRUE(read.Find("x"));
    // Find marks the reported entry true, and the test expects the nested "inner" to carry a false
    // mark as well.
    EXPECT_TRUE(read.root->searched.at("read"));
    EXPECT_FALSE(read.root->child("d")->searched.at("inner"));
    EXPECT_FALSE(read.root->searched.contains("d")) << "containers get no mark";

    ASSERT_TRUE(doc.Find("x"));
    EXPECT_TRUE(root.searched.at("hit"));
    EXPECT_FALSE(root.searched.at("miss"));
    // ClearSearch sets the marks under the given node back to false.
    doc.ClearSearch(&root);
    EXPECT_FALSE(root.searched.at("hit"));
    EXPECT_TRUE(doc.FindNext("x")) << "cleared marks let the same match be reported again";
    // A null node is accepted here, and the test expects the call simply to return.
    doc.ClearSearch(nullptr);
}

// After all three calls, both entries carry a true mark. Clearing only sub lets FindNext report
// inner once more, while top stays reported.
TEST_F(SearchTest, ClearSearchOfASubtreeLeavesTheRestMarked) {
    root.SetString("top", "x");
    plistDict* sub = root.child("sub");
    sub->SetString("inner", "x");
    ASSERT_TRUE(doc.Find("x"));
    ASSERT_TRUE(doc.FindNext("x"));
    ASSERT_FALSE(doc.FindNext("x"));
    doc.ClearSearch(sub);
    EXPECT_TRUE(root.searched.at("top"));
    EXPECT_TRUE(doc.FindNext("x"));
    ExpectFound(sub, "inner", "x", "string");
    EXPECT_FALSE(doc.FindNext("x"));
}

// The cursors a walk leaves: at the end on every node it walked through, on the entry that
// led to the match along the way to it, and untouched beyond.
TEST_F(SearchTest, CursorsAreLeftWhereTheWalkLeftThem) {
    // Root holds s, n, m and after in that order. The hits are n/x and m/y; after holds no hit and
    // lies beyond the second one.
    root.SetString("s", "miss");
    plistDict* n = root.child("n");
    n->SetString("x", "hit");
    plistDict* m = root.child("m");
    m->SetString("pad", "miss");
    m->SetString("y", "hit");
    plistDict* after = root.child("after");
    after->SetString("p", "q");
    after->SetString("r", "s");

    // The root's cursor stops on n (position 1), the entry that led to the hit, and n's own cursor
    // stops on x.
    ASSERT_TRUE(doc.Find("hit"));
    EXPECT_EQ(CursorOf(&root), (Cursor{1, false}));
    EXPECT_EQ(CursorOf(n), (Cursor{0, false}));
    EXPECT_EQ(CursorOf(m), kAtEnd) << "cleared before the walk";

    // Cursor moves made by hand. The walk must ignore n's, because it walks n again, and must
    // leave after's untouched.
    after->MoveFirst();
    after->MoveNext();
    n->MoveFirst();
    n->MoveNext();
    ASSERT_TRUE(doc.FindNext("hit"));
    EXPECT_EQ(doc.foundDict, m);
    // The root's cursor now stands on m (position 2), and m's cursor stands on y (position 1).
    EXPECT_EQ(CursorOf(&root), (Cursor{2, false}));
    EXPECT_EQ(CursorOf(n), kAtEnd);
    EXPECT_EQ(CursorOf(m), (Cursor{1, false}));
    EXPECT_EQ(CursorOf(after), (Cursor{1, false})) << "beyond the match, not walked";

    // A node the walk has passed is walked again, whatever was done to its cursor.
    n->MoveFirst();
    EXPECT_FALSE(doc.FindNext("hit"));
    for (plistDict* node : {&root, n, m, after}) {
        EXPECT_EQ(CursorOf(node), kAtEnd) << node->name;
    }
    n->MoveFirst();
    EXPECT_FALSE(doc.FindNext("hit"));
    EXPECT_EQ(CursorOf(n), kAtEnd);
}

// SetInteger on an existing string entry is refused and sets the error state. Each search that
// reads values clears it again.
TEST_F(SearchTest, ReadingValuesClearsTheErrorState) {
    root.SetString("s", "hit");
    root.SetString("t", "hit");
    root.SetString("u", "miss");
    root.SetInteger("s", 1);
    ASSERT_TRUE(doc.error);
    ASSERT_TRUE(doc.Find("hit"));
    EXPECT_FALSE(doc.error);
    root.SetInteger("s", 1);  // a refused store changes nothing but the error state
    ASSERT_TRUE(doc.error);
    ASSERT_TRUE(doc.FindNext("hit"));
    EXPECT_FALSE(doc.error);
    root.SetInteger("s", 1);
    // Only u is left unreported and it does not match, yet the error state is cleared.
    EXPECT_FALSE(doc.FindNext("hit"));
    EXPECT_FALSE(doc.error);
    root.SetInteger("s", 1);
    EXPECT_FALSE(doc.FindNext("hit"));
    EXPECT_FALSE(doc.error) << doc.errorMessage;

    plist noScalars;
    // Adding the same child twice leaves the error set. A Find that reads no value at all leaves
    // it standing.
    noScalars.root->AddChild("only");
    noScalars.root->AddChild("only");
    ASSERT_TRUE(noScalars.error);
    EXPECT_FALSE(noScalars.Find("x"));
    EXPECT_TRUE(noScalars.error) << "no value was read";
}

TEST_F(SearchTest, HugeValuesAndTextsThatDefeatNaiveMatching) {
    // A naive search would compare about a million characters at each of four million places.
    const std::string value(std::size_t{4} << 20, 'a');
    // The text is a run of a million a's followed by a "b". Only "tail" holds a "b", at the very
    // end of its four million a's.
    const std::string text = std::string(std::size_t{1} << 20, 'a') + "b";
    root.SetString("big", value);
    root.SetString("tail", value + "b");
    EXPECT_TRUE(doc.Find(text));
    EXPECT_EQ(doc.foundKey, "tail");
    EXPECT_EQ(doc.foundValue.size(), value.size() + 1);
    // This text is one character longer than the longest value, "tail", so it cannot match
    // anywhere.
    EXPECT_FALSE(doc.Find(std::string(value.size() + 2, 'a'))) << "a text longer than any value";
    // The length is passed explicitly, so the leading NUL is part of the value. Searching for a
    // lone NUL must then find it like any other character.
    root.SetString("controls", std::string("\0\x01\t\r\n\x7f", 6));
    EXPECT_TRUE(doc.Find(std::string("\x01\t\r", 3)));
    EXPECT_EQ(doc.foundKey, "controls");
    EXPECT_TRUE(doc.Find(std::string(1, '\0')));
    EXPECT_EQ(doc.foundKey, "controls");
}

TEST_F(SearchTest, DeepTreesAreWalkedWithoutRecursion) {
    plistDict* node = &root;
    // A chain of 100000 nested dictionaries, each with a "v" entry before its child "d". A
    // recursive walk would need one stack frame per level.
    for (int depth = 0; depth < 100000; ++depth) {
        node->SetString("v", "level");
        node = node->child("d");
    }
    node->SetString("bottom", "found me");
    EXPECT_TRUE(doc.Find("found"));
    EXPECT_EQ(doc.foundDict, node);
    // "level" differs from "found", so this starts over from the root. Root's "v" precedes its
    // child and comes first, then the first nested node's.
    EXPECT_TRUE(doc.FindNext("level"));
    EXPECT_EQ(doc.foundDict, &root);
    EXPECT_TRUE(doc.FindNext("level"));
    EXPECT_EQ(doc.foundDict, root.child("d"));
    // ClearSearch over the whole chain must also finish without running out of stack.
    doc.ClearSearch(&root);
    EXPECT_FALSE(root.searched.at("v"));
}

TEST_F(SearchTest, FileNestedToTheReadersLimitIsSearched) {
    ScratchFolder folder;
    std::string body;
    const int depth = 500;
    // Each level holds "v" before the next "k", so the values are met in the order 0, 1, … 499.
    // The test expects the reader to accept all 500 levels without error.
    for (int i = 0; i < depth; ++i) {
        body += "<key>k</key><dict><key>v</key><string>level " + std::to_string(i) + "</string>\n";
    }
    for (int i = 0; i < depth; ++i) {
        body += "</dict>\n";
    }
    WriteFile(folder / "deep.plist", PlistFile(body));
    plist deep(folder / "deep.plist");
    ASSERT_FALSE(deep.error) << deep.errorMessage;
    int found = 0;
    // The loop goes on while a hit is reported. found counts hits and also names the level each
    // hit must carry.
    for (bool more = deep.Find("level"); more; more = deep.FindNext("level")) {
        EXPECT_EQ(deep.foundValue, "level " + std::to_string(found));
        ++found;
    }
    EXPECT_EQ(found, depth);
}

// --- Going on from the last match, against a walk from the root ---------------------------

// The whole state a search can touch, in walk order: every node's cursor, and every entry's
// key, type, value and mark; then the found fields and the error state.
std::string State(plist& doc) {
    // Nodes are visited depth first from an explicit stack. Each node's children are pushed in
    // reverse, so they come off the stack in entry order, one before the next.
    std::string out;
    std::vector<std::pair<plistDict*, std::string>> pending{{doc.root.get(), "root"}};
    std::vector<plistDict*> order;
    while (!pending.empty()) {
        auto [node, path] = pending.back();
        pending.pop_back();
        order.push_back(node);
        // A cursor prints as "@index", with "e" added when eof is set. Marks print as "+" or "-",
        // and an entry without a mark prints neither.
        out += path + " @" + std::to_string(node->currentIndex) + (node->eof ? "e" : "") + " {";
        std::vector<std::pair<plistDict*, std::string>> children;
        for (const auto& [key, type] : node->types) {
            out.append(key).append(":").append(type);
            if (node->searched.contains(key)) {
                out += node->searched.at(key) ? "+" : "-";
            }
            if (type == "dict" || type == "array") {
                children.emplace_back(node->child(key), path + "/" + std::string(key));
            } else {
                out.append("=").append(node->values.at(key));
            }
            out += " ";
        }
        out += "}\n";
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    std::string found = "none";
    // foundDict is printed as its position in this order, not as a pointer, so two separate but
    // equal trees give the same text.
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i] == doc.foundDict) {
            found = std::to_string(i);
        }
    }
    return out + "found " + found + " " + doc.foundKey + "=" + doc.foundValue + ":" +
           doc.foundType + " error " + (doc.error ? "1 " : "0 ") + doc.errorMessage;
}

// Every node in a fixed order, to pick one at random alike in two equal trees.
std::vector<plistDict*> Nodes(plist& doc) {
    // Children are pushed in entry order without reversal. This order differs from State's, but it
    // is fixed, so equal trees yield equal lists.
    std::vector<plistDict*> nodes;
    std::vector<plistDict*> pending{doc.root.get()};
    while (!pending.empty()) {
        plistDict* node = pending.back();
        pending.pop_back();
        nodes.push_back(node);
        for (const auto& [key, type] : node->types) {
            if (type == "dict" || type == "array") {
                pending.push_back(node->child(key));
            }
        }
    }
    return nodes;
}

// Edits that two equal trees undergo alike, drawn from one seed.
class RandomEdits {
  public:
    explicit RandomEdits(unsigned seed) : rng_(seed) {}

    // A draw from 0 to n-1; n must not be zero.
    unsigned Pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }
    // Zero to four letters from "abc", so a value may be empty.
    std::string Value() {
        std::string value;
        for (unsigned i = Pick(5); i > 0; --i) {
            value += "abc"[Pick(3)];
        }
        return value;
    }
    std::string Key() { return std::string(1, "kmnpqrst"[Pick(8)]); }
    // These texts are short enough to hit often in values built from "abc" and in the texts of
    // booleans and integers.
    std::string Text() {
        static const char* const kTexts[] = {"a", "b", "ab", "ba", "ca", "ue", "1"};
        return kTexts[Pick(std::size(kTexts))];
    }

    // One edit, described by the numbers it draws, applied to a document.
    struct Edit {
        unsigned kind;
        unsigned node;
        std::string key;
        std::string value;
        unsigned number;
    };
    // Values in a braced list are evaluated left to right, so the draws come in this order for
    // every tree that replays the same seed.
    Edit Next() { return Edit{Pick(19), Pick(1000), Key(), Value(), Pick(4)}; }

  private:
    std::mt19937 rng_;
};

void Apply(plist& doc, const RandomEdits::Edit& edit) {
    std::vector<plistDict*> nodes = Nodes(doc);
    // The drawn number is taken modulo the node count, so it always names an existing node,
    // however the tree has changed.
    plistDict& node = *nodes[edit.node % nodes.size()];
    switch (edit.kind) {
        // Two kinds store a string, which makes strings the most common value.
        case 0:
        case 1:
            node.SetString(edit.key, edit.value);
            break;
        case 2:
            node.SetBoolean(edit.key, edit.number % 2 == 0);
            break;
        case 3:
            node.SetInteger(edit.key, edit.number);
            break;
        case 4:
            node.SetData(edit.key, edit.value);
            break;
        case 5:
            node.AppendString(edit.value);
            break;
        case 6:
            node.AppendInteger(static_cast<std::int32_t>(edit.number));
            break;
        case 7:
            if (edit.number == 0) {
                node.AppendDict();
            } else if (edit.number == 1) {
                node.AppendArray();
            } else if (edit.number == 2) {
                node.AddChild(edit.key);
            } else {
                node.AddArray(edit.key);
            }
            break;
        case 8:
            node.MoveFirst();
            break;
        case 9:
            node.MoveNext();
            break;
        case 10:
            node.MoveLast();
            break;
        case 11:
            node.CurrentKey();
            break;
        case 12:
            doc.ClearSearch(&node);
            break;
        // Tree editing: removals renumber arrays, renames and moves take entries elsewhere.
        case 14:
            node.Remove(edit.key);
            break;
        case 15:
            node.Remove(static_cast<std::int32_t>(edit.number));
            break;
        case 16:
            node.Rename(edit.key, edit.key + edit.value);
            break;
        case 17:
            // The target node is offset from the edited one, and may be the same node when the
            // count divides the offset.
            node.Copy(edit.key, nodes[(edit.node + edit.number) % nodes.size()]);
            break;
        case 18:
            node.Move(edit.key, nodes[(edit.node + edit.number + 1) % nodes.size()]);
            break;
        default:
            node.GetValue(edit.key);  // reads, or creates the entry when it is absent
            break;
    }
}

// A tree of a few dozen entries with many matches, nested dictionaries and arrays, and empty
// containers.
void Grow(plist& doc, RandomEdits& edits) {
    // kind % 8 keeps growth to kinds 0 to 7, the ones that store or append entries and containers.
    for (int i = 0; i < 60; ++i) {
        RandomEdits::Edit edit = edits.Next();
        edit.kind = edit.kind % 8;
        Apply(doc, edit);
    }
}

TEST(SearchResume, GoingOnAgreesWithWalkingFromTheRootThroughRandomEdits) {
    int matches = 0;
    // Two trees grown from the same seed must start out identical in every field State prints.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        plist resumed;
        plist walked;
        RandomEdits growA(seed);
        RandomEdits growB(seed);
        Grow(resumed, growA);
        Grow(walked, growB);
        ASSERT_EQ(State(resumed), State(walked));

        // A seed distinct from the growth seed drives the steps. Both documents get each draw.
        RandomEdits script(seed * 7919);
        std::string text = script.Text();
        resumed.Find(text);
        walked.Find(text);
        for (int step = 0; step < 600; ++step) {
            const unsigned roll = script.Pick(24);
            bool a = false;
            bool b = false;
            // Half the steps go on with the same text. Only the resumed document keeps its
            // position; the other walks from the root, and both must report the same hit and reach
            // the same state.
            if (roll < 12) {
                // A cursor move counts as a change, so this one walks from the root.
                walked.root->MoveFirst();
                a = resumed.FindNext(text);
                b = walked.FindNext(text);
                matches += a ? 1 : 0;
            } else if (roll == 12) {
                text = script.Text();
                a = resumed.FindNext(text);
                b = walked.FindNext(text);
            } else if (roll == 13) {
                text = script.Text();
                a = resumed.Find(text);
                b = walked.Find(text);
            } else if (roll >= 20) {
                // A find-and-replace: the hit rewritten, or a value anywhere (often one the
                // walk has passed), with a value that may hold the text again.
                const std::string value =
                    script.Pick(2) == 0 ? script.Value() + text : script.Value();
                // These draws are made once, before the loop, so both documents rewrite the same
                // place.
                const unsigned pick = script.Pick(1000);
                const unsigned which = script.Pick(1000);
                for (plist* doc : {&resumed, &walked}) {
                    std::vector<plistDict*> nodes = Nodes(*doc);
                    plistDict* node = nodes[pick % nodes.size()];
                    std::string key;
                    // Rolls 20 and 21 rewrite the last hit when there is one. Otherwise, and for
                    // 22 and 23, an entry is chosen by its position among the drawn node's
                    // entries.
                    if (roll < 22 && doc->foundDict != nullptr) {
                        node = doc->foundDict;
                        key = doc->foundKey;
                    } else if (node->count() > 0) {
                        auto it = node->types.begin();
                        // Steps the iterator which % count times to reach the chosen entry; for
                        // example, with 3 entries and which 7 it stops on the second.
                        for (unsigned n = which % static_cast<unsigned>(node->count()); n > 0;
                             --n) {
                            ++it;
                        }
                        key = (*it).first;
                    }
                    node->SetData(key, value);
                }
            } else {
                // Rolls 14 to 19 apply one random edit of any kind to both trees alike.
                const RandomEdits::Edit edit = script.Next();
                Apply(resumed, edit);
                Apply(walked, edit);
            }
            ASSERT_EQ(a, b) << "step " << step;
            // The whole state must agree after every step, not only the result, so cursors, marks
            // and errors cannot drift apart unnoticed.
            ASSERT_EQ(State(resumed), State(walked)) << "step " << step;
        }
    }
    // Asks for enough hits across all seeds that the comparison has been put to real use.
    EXPECT_GT(matches, 1000) << "too few matches to tell anything";
}

}  // namespace
