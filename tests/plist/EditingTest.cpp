// SPDX-License-Identifier: BSD-2-Clause
// Editing a tree: removing entries and array elements, moving, copying and renaming.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <proplist/plist.h>
#include "Helpers.h"

namespace {

using proplist::Date;
using proplist::plist;
using proplist::plistDict;
using namespace testing_helpers;

class EditingTest : public DocumentTest {
  protected:
    // An array under key holding the strings "e0" to "e<n-1>".
    plistDict& Strings(const std::string& key, int n) {
        root.AddArray(key);
        plistDict& list = *root.child(key);
        for (int i = 0; i < n; ++i) {
            list.AppendString("e" + std::to_string(i));
        }
        return list;
    }
    // Whether every child node of node carries its key as its name and node as its parent.
    static void ExpectNamesMatch(plistDict& node) {
        for (const auto& [key, type] : node.types) {
            if (type == "dict" || type == "array") {
                plistDict* child = node.child(key);
                EXPECT_EQ(child->name, key);
                EXPECT_EQ(child->parent, &node);
                EXPECT_EQ(child->isArray, type == "array");
            }
        }
    }
};

// --- Remove ------------------------------------------------------------------------------------

TEST_F(EditingTest, RemoveByKeyTakesScalarsAndWholeSubTrees) {
    root.SetString("a", "1");
    root.child("b")->child("deep")->SetString("x", "y");
    root.AddArray("c");
    root.child("c")->AppendString("z");
    root.SetString("d", "4");

    root.Remove("b");
    EXPECT_FALSE(root.Exists("b"));
    root.Remove("a");
    EXPECT_EQ(Describe(root), "{c:array[0:string=z], d:string=4}");
    // The remaining child is still the one filed under its key.
    EXPECT_EQ(root.child("c")->GetString("0"), "z");
    ExpectNamesMatch(root);
}

TEST_F(EditingTest, RemoveOfAnAbsentKeyLeavesEverythingAsItWas) {
    root.SetString("GST", "5");
    root.SetInteger("GST", 1);  // leaves a failure standing
    root.Remove("nothing");
    ExpectError("Type Mismatch: GST is a string");
    EXPECT_EQ(Describe(root), "{GST:string=5}");
}

TEST_F(EditingTest, RemoveByIndexClosesUpWithContainersAmongTheElements) {
    ScratchFolder folder;
    plist file(folder / "r.plist");
    plistDict& list = *(file.root->AddArray("L"), file.root->child("L"));
    list.AppendString("a");
    list.AppendDict();
    list.index(1)->SetString("b", "gone");
    list.AppendString("c");
    list.AppendDict();
    list.index(3)->SetString("d", "kept");

    list.Remove(1);
    EXPECT_FALSE(file.error) << file.errorMessage;
    EXPECT_EQ(Describe(list), "[0:string=a, 1:string=c, 2:dict{d:string=kept}]");
    ASSERT_NE(list.index(2), nullptr);
    EXPECT_EQ(list.index(2)->name, "2");
    EXPECT_EQ(list.index(3), nullptr);
    ExpectNamesMatch(list);

    file.Save();
    ASSERT_FALSE(file.error) << file.errorMessage;
    EXPECT_EQ(ReadFile(folder / "r.plist"), PlistFile("\t<key>L</key>\n"
                                                      "\t<array>\n"
                                                      "\t\t<string>a</string>\n"
                                                      "\t\t<string>c</string>\n"
                                                      "\t\t<dict>\n"
                                                      "\t\t\t<key>d</key>\n"
                                                      "\t\t\t<string>kept</string>\n"
                                                      "\t\t</dict>\n"
                                                      "\t</array>"));
    // Appending goes on from the new end.
    list.AppendString("e");
    EXPECT_EQ(list.indexOf, 3);
    EXPECT_EQ(list.GetString("3"), "e");
}

TEST_F(EditingTest, RemoveByIndexOutOfRangeChangesNothing) {
    plistDict& list = Strings("L", 3);
    const std::string before = Describe(list);
    for (const std::int32_t position : {3, 4, -1, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(position);
        list.Remove(position);
        ExpectError("Subscript out of range");
        EXPECT_EQ(Describe(list), before);
    }
    plistDict& empty = Strings("E", 0);
    empty.Remove(0);
    ExpectError("Subscript out of range");
}

TEST_F(EditingTest, RemoveByIndexOnADictionaryIsRefusedEvenWithADigitKey) {
    root.SetString("7", "seven");
    root.Remove(7);
    ExpectError("root is not an array");
    root.Remove("7");
    ExpectError("root is not an array");
    EXPECT_EQ(root.GetString("7"), "seven");
}

// RemoveKey reads its text as a key only, so a dictionary's digit key can be removed.
TEST_F(EditingTest, RemoveKeyTakesADictionarysDigitKey) {
    root.SetString("a", "1");
    root.SetString("7", "seven");
    root.SetString("b", "2");
    root.RemoveKey("7");
    ExpectNoError();
    EXPECT_FALSE(root.Exists("7"));
    EXPECT_EQ(root.count(), 2);
    EXPECT_EQ(root.EntryAt(1).key, "b");
    root.RemoveKey("absent");
    ExpectNoError();
    EXPECT_EQ(root.count(), 2);
}

// Which texts name a position: an optional "-" and digits only. Any other text is a key.
TEST_F(EditingTest, RemoveTellsPositionsFromKeysByTheirText) {
    struct Case {
        const char* text;
        const char* left;  // what remains of [e0 .. e11] plus the named entries below
        const char* error;
    };
    const Case cases[] = {
        {"3", "e0 e1 e2 e4 e5 e6 e7 e8 e9 e10 e11 +1 _1 1e3 - 007", ""},
        {"007", "e0 e1 e2 e3 e4 e5 e6 e8 e9 e10 e11 +1 _1 1e3 - 007", ""},
        {"-0", "e1 e2 e3 e4 e5 e6 e7 e8 e9 e10 e11 +1 _1 1e3 - 007", ""},
        {"11", "e0 e1 e2 e3 e4 e5 e6 e7 e8 e9 e10 +1 _1 1e3 - 007", ""},
        {"+1", "e0 e1 e2 e3 e4 e5 e6 e7 e8 e9 e10 e11 _1 1e3 - 007", ""},
        {" 1", "e0 e1 e2 e3 e4 e5 e6 e7 e8 e9 e10 e11 +1 1e3 - 007", ""},
        {"1e3", "e0 e1 e2 e3 e4 e5 e6 e7 e8 e9 e10 e11 +1 _1 - 007", ""},
        {"-", "e0 e1 e2 e3 e4 e5 e6 e7 e8 e9 e10 e11 +1 _1 1e3 007", ""},
        {"", "e0 e1 e2 e3 e4 e5 e6 e7 e8 e9 e10 e11 +1 _1 1e3 - 007", ""},
        {"x", "e0 e1 e2 e3 e4 e5 e6 e7 e8 e9 e10 e11 +1 _1 1e3 - 007", ""},
        // 17 entries in all: 17 is past the end, and so is every longer number.
        {"17", "e0 e1 e2 e3 e4 e5 e6 e7 e8 e9 e10 e11 +1 _1 1e3 - 007", "Subscript out of range"},
        {"99999999999999999999999", "e0 e1 e2 e3 e4 e5 e6 e7 e8 e9 e10 e11 +1 _1 1e3 - 007",
         "Subscript out of range"},
        {"-1", "e0 e1 e2 e3 e4 e5 e6 e7 e8 e9 e10 e11 +1 _1 1e3 - 007", "Subscript out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("Remove(\"") + c.text + "\")");
        plist fresh;
        fresh.root->AddArray("L");
        plistDict& list = *fresh.root->child("L");
        for (int i = 0; i < 12; ++i) {
            list.AppendString("e" + std::to_string(i));
        }
        // Named entries filed in the array with the keyed setters.
        for (const char* key : {"+1", " 1", "1e3", "-", "007"}) {
            list.SetString(key, std::string(key) == " 1" ? "_1" : key);
        }
        fresh.error = false;
        list.Remove(c.text);
        std::string left;
        for (const auto& [key, value] : list.values) {
            left += (left.empty() ? "" : " ") + std::string(value);
        }
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(fresh.errorMessage, c.error);
        // The elements left are numbered from 0 without a gap.
        int elements = 0;
        std::istringstream words(c.left);
        for (std::string word; words >> word;) {
            elements += word.front() == 'e' ? 1 : 0;
        }
        for (int i = 0; i < elements; ++i) {
            EXPECT_EQ(list.GetType(std::to_string(i)), "string") << i;
        }
        EXPECT_FALSE(list.Exists(std::to_string(elements)));
    }
}

TEST_F(EditingTest, RemoveRenumbersAcrossDigitCountsAndLargeArrays) {
    plistDict& list = Strings("L", 2000);
    list.Remove(0);
    ASSERT_EQ(list.count(), 1999);
    for (const int i : {0, 8, 9, 10, 98, 99, 100, 999, 1000, 1998}) {
        EXPECT_EQ(list.GetString(std::to_string(i)), "e" + std::to_string(i + 1)) << i;
    }
    EXPECT_FALSE(list.Exists("1999"));
    list.Remove(1998);
    list.Remove(500);
    EXPECT_EQ(list.count(), 1997);
    EXPECT_EQ(list.GetString("500"), "e502");
    EXPECT_EQ(list.GetString("1996"), "e1998");
    EXPECT_FALSE(list.Exists("1997"));
    // The entry order still follows the positions, as the writer needs it.
    int expected = 0;
    for (const auto& [key, type] : list.types) {
        EXPECT_EQ(key, std::to_string(expected++));
    }
}

// The same edits on an array of a document, whose elements share the document's keys, and
// on a node made on its own, which gives each later element its new key at every removal:
// both read alike after every step, whatever is read between the removals.
TEST_F(EditingTest, ArrayRemovalsAgreeWithRenumberingAtOnce) {
    ScratchFolder folder;
    const auto tag = [](int i) { return "e" + std::to_string(i); };
    struct Source {
        const char* name;
        bool loaded;
        proplist::Format form;
    };
    for (const auto& [name, loaded, form] :
         {Source{"made by hand", false, proplist::Format::xml},
          Source{"read from XML", true, proplist::Format::xml},
          Source{"read from binary", true, proplist::Format::binary}}) {
        SCOPED_TRACE(name);
        plist made;
        plistDict own;
        own.isArray = true;
        own.name = "L";
        made.root->AddArray("L");
        plistDict* list = made.root->child("L");
        for (plistDict* node : {list, &own}) {
            for (int i = 0; i < 300; ++i) {
                if (i % 5 == 0) {
                    node->AppendDict();
                    node->index(node->indexOf)->SetString("t", tag(i));
                } else {
                    node->AppendString(tag(i));
                }
            }
        }
        plist read;
        if (loaded) {
            ASSERT_TRUE(made.SaveAs(folder / "array.plist", form)) << made.errorMessage;
            read.Load(folder / "array.plist", {});
            ASSERT_FALSE(read.error) << read.errorMessage;
            list = read.root->child("L");
        }
        plist& d = loaded ? read : made;
        std::mt19937 rng(11);
        int fresh = 1000;
        for (int step = 0; step < 2500; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const int n = own.count();
            const auto op = rng() % 16;
            const auto both = [&](const std::function<void(plistDict&)>& edit) {
                edit(*list);
                edit(own);
            };
            if (n == 0 || op <= 1) {
                const std::string text = tag(fresh++);
                if (op == 0) {
                    both([&](plistDict& node) {
                        node.AppendDict();
                        node.index(node.indexOf)->SetString("t", text);
                    });
                } else {
                    both([&](plistDict& node) { node.AppendString(text); });
                }
            } else if (op <= 7) {
                // From the front, the back or anywhere, a few in a row, by number or by text.
                for (auto k = rng() % 6; k > 0 && own.count() > 0; --k) {
                    const auto where = rng() % 3;
                    const int m = own.count();
                    const int at = where == 0 ? 0
                                   : where == 1
                                       ? m - 1
                                       : static_cast<int>(rng() % static_cast<unsigned>(m));
                    if (rng() % 2 == 0) {
                        both([&](plistDict& node) { node.Remove(at); });
                    } else {
                        both([&](plistDict& node) { node.Remove(std::to_string(at)); });
                    }
                }
            } else if (op == 8) {
                // Reads that find an element by its place, and its node's name.
                const int at = static_cast<int>(rng() % static_cast<unsigned>(n));
                const std::string key = std::to_string(at);
                ASSERT_EQ(list->GetType(key), own.GetType(key));
                ASSERT_EQ(list->Exists(std::to_string(n)), false);
                ASSERT_EQ(list->EntryAt(static_cast<std::size_t>(at)).key, key);
                if (const plistDict* child = list->index(at)) {
                    ASSERT_EQ(child->name, key);
                    ASSERT_EQ(list->index(at)->GetString("t"), own.index(at)->GetString("t"));
                } else {
                    ASSERT_EQ(list->GetString(key), own.GetString(key));
                }
                list->MoveLast();
                ASSERT_EQ(list->CurrentKey(), std::to_string(n - 1));
            } else if (op == 9) {
                // A key of its own, and a removal by key that leaves the later keys as they
                // were; the arrays go on by the rules of such arrays.
                const int at = static_cast<int>(rng() % static_cast<unsigned>(n));
                const std::string renamed = "r" + std::to_string(fresh++);
                both([&](plistDict& node) { node.Rename(std::to_string(at), renamed); });
                if (rng() % 2 == 0) {
                    both([&](plistDict& node) { node.RemoveKey(renamed); });
                }
            } else if (op == 10) {
                // Moved out and appended again.
                const int at = static_cast<int>(rng() % static_cast<unsigned>(n));
                both([&](plistDict& node) {
                    plistDict side;
                    side.isArray = true;
                    node.Move(std::to_string(at), &side);
                    side.Move("0", &node);
                });
            } else if (op == 11) {
                both([&](plistDict& node) { node.Copy(std::to_string(n - 1), &node); });
            }
            ASSERT_EQ(list->count(), own.count());
            if (step % 23 == 0 || own.count() < 40) {
                ASSERT_EQ(Describe(*list), Describe(own));
                ExpectNamesMatch(*list);
            }
        }
        // What is saved is what the node made on its own holds.
        ASSERT_TRUE(d.SaveAs(folder / "after.plist", form)) << d.errorMessage;
        plist again(folder / "after.plist");
        ASSERT_FALSE(again.error) << again.errorMessage;
        EXPECT_EQ(Describe(*again.root->child("L")), Describe(own));
    }
}

TEST_F(EditingTest, RemovingANodeForgetsTheSearchHitInside) {
    plistDict* deep = root.child("a")->child("b")->child("c");
    doc.foundDict = deep;
    root.Remove("x");
    EXPECT_EQ(doc.foundDict, deep);
    root.Remove("a");
    EXPECT_EQ(doc.foundDict, nullptr);

    plistDict& list = Strings("L", 2);
    list.AppendDict();
    doc.foundDict = list.index(2);
    list.Remove(0);
    EXPECT_EQ(doc.foundDict, list.index(1)) << "a renumbered node stays found";
    list.Remove(1);
    EXPECT_EQ(doc.foundDict, nullptr);
}

TEST_F(EditingTest, LookupsHoldAsANodeShrinksAndGrowsAgain) {
    for (int i = 0; i < 40; ++i) {
        root.SetInteger("key " + std::to_string(i), i);
    }
    for (int i = 0; i < 40; i += 3) {
        root.Remove("key " + std::to_string(i));
    }
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(root.Exists("key " + std::to_string(i)), i % 3 != 0) << i;
    }
    for (int i = 40; i < 80; ++i) {
        root.SetInteger("key " + std::to_string(i), i);
    }
    for (int i = 1; i < 80; ++i) {
        if (i % 3 != 0 || i >= 40) {
            EXPECT_EQ(root.GetInteger("key " + std::to_string(i)), i);
        }
    }
    ExpectNoError();
}

// Removing a key mends the node's lookup table in place; every key left must still be found,
// in its order, whichever keys go and however the node grows and empties again.
TEST_F(EditingTest, LookupsHoldThroughRandomRemovalsAndAdditions) {
    std::mt19937 rng(12345);
    std::vector<std::string> model;  // the keys in entry order
    plistDict& node = *root.child("n");
    const auto check = [&](int step) {
        ASSERT_EQ(node.count(), static_cast<std::int32_t>(model.size())) << step;
        std::size_t i = 0;
        for (const auto& [key, type] : node.types) {
            ASSERT_EQ(key, model[i++]) << step;
        }
        for (const std::string& key : model) {
            ASSERT_TRUE(node.Exists(key)) << key << " at step " << step;
        }
    };
    // Grow to a few thousand keys, empty to none, grow again: the table grows and shrinks.
    const int phases[][2] = {{6000, 70}, {9000, 0}, {12000, 80}, {16000, 30}};
    int step = 0;
    for (const auto& [end, percentAdding] : phases) {
        for (; step < end; ++step) {
            const bool add = model.empty() || static_cast<int>(rng() % 100) < percentAdding;
            if (add) {
                const std::string key = "k" + std::to_string(rng() % 20000);
                if (!node.Exists(key)) {
                    node.SetInteger(key, step);
                    model.push_back(key);
                }
            } else {
                // From either end, which skip parts of the work, or anywhere.
                const std::size_t roll = rng() % 3;
                const std::size_t at = roll == 0   ? 0
                                       : roll == 1 ? model.size() - 1
                                                   : rng() % model.size();
                node.Remove(model[at]);
                ASSERT_FALSE(node.Exists(model[at])) << step;
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            }
            if (step % 251 == 0 || model.size() <= 40) {
                check(step);
            }
        }
        check(step);
    }
    ExpectNoError();
}

// A removal leaves the entries after it where they stand until the node is next looked at in
// order. Whatever is looked at between removals (the key cursor, views of values, search
// marks, renames, moves, a save) must see the node as if each removal had closed up at once,
// in a node made by hand and in one read from a file, whose entries live in its store.
TEST_F(EditingTest, RemovalsAnywhereAgreeWithAModelWhateverIsReadBetween) {
    ScratchFolder folder;
    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "read from a file" : "made by hand");
        std::mt19937 rng(loaded ? 7 : 3);
        std::vector<std::pair<std::string, std::string>> model;
        plist made;
        for (int i = 0; i < 300; ++i) {
            // Short values stand in their entries, long ones beside them.
            model.emplace_back(
                "k" + std::to_string(i),
                i % 2 ? "v" + std::to_string(i) : std::string(20, 'a') + std::to_string(i));
            made.root->SetString(model.back().first, model.back().second);
        }
        made.savePath = folder / "removals.plist";
        made.Save();
        ASSERT_FALSE(made.error) << made.errorMessage;
        plist read(folder / "removals.plist");
        ASSERT_FALSE(read.error) << read.errorMessage;
        plist& d = loaded ? read : made;
        plistDict& node = *d.root;
        int fresh = 1000;
        for (int step = 0; step < 3000; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const auto op = rng() % 12;
            if (model.empty() || op == 0) {
                model.emplace_back("k" + std::to_string(fresh++), "new");
                node.SetString(model.back().first, "new");
            } else if (op <= 4) {
                // From the front, the back, or anywhere, a few at a time.
                for (auto n = rng() % 4; n > 0 && !model.empty(); --n) {
                    const auto where = rng() % 3;
                    const std::size_t i = where == 0   ? 0
                                          : where == 1 ? model.size() - 1
                                                       : rng() % model.size();
                    node.Remove(model[i].first);
                    model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
                }
            } else if (op == 5) {
                // The cursor counts entries in order.
                const std::size_t i = rng() % model.size();
                node.MoveFirst();
                for (std::size_t k = 0; k < i; ++k) {
                    node.MoveNext();
                }
                ASSERT_EQ(node.CurrentKey(), model[i].first);
                node.MoveLast();
                ASSERT_EQ(node.CurrentKey(), model.back().first);
            } else if (op == 6) {
                // A view taken between removals lasts through reads.
                const std::size_t i = rng() % model.size();
                const std::string_view view = node.values.at(model[i].first);
                node.MoveFirst();
                ASSERT_EQ(node.CurrentKey(), model.front().first);
                ASSERT_EQ(node.count(), static_cast<std::int32_t>(model.size()));
                ASSERT_EQ(view, model[i].second);
                // And may be stored under another key, new or old.
                const std::size_t j = rng() % model.size();
                node.SetString(model[j].first, view);
                model[j].second = model[i].second;
            } else if (op == 7) {
                const std::size_t i = rng() % model.size();
                const std::string renamed = "r" + std::to_string(fresh++);
                node.Rename(model[i].first, renamed);
                model.emplace_back(renamed, model[i].second);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
            } else if (op == 8) {
                // Search marks travel with their entries.
                const std::string text = std::to_string(rng() % 10);
                bool found = d.Find(text);
                for (auto n = rng() % 20; n > 0 && found; --n) {
                    found = d.FindNext(text);
                }
                std::vector<std::pair<std::string, bool>> marks;
                for (const auto& [key, mark] : node.searched) {
                    marks.emplace_back(key, mark);
                }
                const std::size_t i = rng() % model.size();
                node.Remove(model[i].first);
                std::erase_if(marks,
                              [&](const auto& mark) { return mark.first == model[i].first; });
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
                std::vector<std::pair<std::string, bool>> after;
                for (const auto& [key, mark] : node.searched) {
                    after.emplace_back(key, mark);
                }
                ASSERT_EQ(after, marks);
            } else if (op == 9 && model.size() > 1) {
                // Moved to a sub-dictionary and back: to the end, like a rename.
                const std::size_t i = rng() % model.size();
                const std::string key = model[i].first;
                if (!node.Exists("sub")) {
                    node.AddChild("sub");
                }
                node.Move(key, node.child("sub"));
                node.child("sub")->Move(key, &node);
                node.Remove("sub");
                model.emplace_back(key, model[i].second);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
            } else if (op == 10) {
                const std::size_t i = rng() % model.size();
                ASSERT_EQ(node.GetString(model[i].first), model[i].second);
                ASSERT_TRUE(node.Exists(model[i].first));
                ASSERT_FALSE(node.Exists("gone"));
            } else {
                node.Remove("gone");  // absent: nothing changes
            }
            ASSERT_EQ(node.count(), static_cast<std::int32_t>(model.size()));
            if (step % 97 == 0 || model.size() < 40) {
                std::vector<std::pair<std::string, std::string>> entries;
                for (const auto& [key, value] : node.values) {
                    entries.emplace_back(key, value);
                }
                ASSERT_EQ(entries, model);
                for (const auto& [key, value] : model) {
                    ASSERT_EQ(node.GetString(key), value);
                }
            }
        }
        // What is saved is what the model holds, in its order.
        d.savePath = folder / "after.plist";
        d.Save();
        ASSERT_FALSE(d.error) << d.errorMessage;
        plist again(folder / "after.plist");
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& [key, value] : again.root->values) {
            entries.emplace_back(key, value);
        }
        EXPECT_EQ(entries, model);
    }
}

// A binary save reads the tree on two threads at once (the binary file and its XML copy): the
// gaps that removals left must be closed before, not by either reader while the other reads.
TEST_F(EditingTest, ABinaryDocumentWithRemovalsBehindItSavesWhole) {
    ScratchFolder folder;
    const auto path = folder / "gaps.bplist";
    WriteFile(path, ReadFile(kData / "plistlib.bplist"));
    plist binary(path);
    ASSERT_FALSE(binary.error) << binary.errorMessage;
    plistDict& node = *binary.root->child("many");
    std::vector<std::string> kept;
    for (int i = 0; i < 500; ++i) {
        node.SetInteger("k" + std::to_string(i), i);
    }
    for (int i = 0; i < 500; ++i) {
        if (i % 3 == 1) {
            node.Remove("k" + std::to_string(i));
        } else {
            kept.push_back("k" + std::to_string(i));
        }
    }
    binary.Save();
    ASSERT_FALSE(binary.error) << binary.errorMessage;
    for (const auto& file : {path, std::filesystem::path(path.string() + " temp")}) {
        SCOPED_TRACE(file);
        plist again(file);
        ASSERT_FALSE(again.error) << again.errorMessage;
        std::vector<std::string> keys;
        for (const auto& [key, type] : again.root->child("many")->types) {
            keys.emplace_back(key);
        }
        EXPECT_EQ(keys, kept);
    }
}

TEST_F(EditingTest, TreesReadAtTheNestingLimitCopyAndSaveWhole) {
    ScratchFolder folder;
    std::string body;
    constexpr int kDepth = 500;
    for (int i = 0; i < kDepth; ++i) {
        body += "<key>n</key><dict>\n";
    }
    body += "<key>leaf</key><integer>1</integer>\n";
    for (int i = 0; i < kDepth; ++i) {
        body += "</dict>\n";
    }
    WriteFile(folder / "deep.plist", PlistFile(body));
    plist file(folder / "deep.plist");
    ASSERT_FALSE(file.error) << file.errorMessage;
    plistDict* inner = file.root.get();
    for (int i = 0; i < kDepth / 2; ++i) {
        inner = inner->child("n");
    }
    // Half the chain moved up to the root, the whole of it copied beside.
    inner->parent->Move("n", file.root.get(), true, "half");
    ASSERT_FALSE(file.error) << file.errorMessage;
    file.root->Copy("n", file.root->child("copy"));
    ASSERT_FALSE(file.error) << file.errorMessage;
    file.Save();
    ASSERT_FALSE(file.error) << file.errorMessage;

    plist again(folder / "deep.plist");
    ASSERT_FALSE(again.error) << again.errorMessage;
    EXPECT_EQ(Describe(*again.root), Describe(*file.root));
    plistDict* half = again.root->child("half");
    int depth = 0;
    while (half->Exists("n")) {
        half = half->child("n");
        ++depth;
    }
    EXPECT_EQ(depth, kDepth / 2);
    EXPECT_EQ(half->GetInteger("leaf"), 1);
}

// What the library writes it reads back: a tree edited deeper than the reader takes is not
// saved, and the file stays as it was.
TEST_F(EditingTest, TreesEditedDeeperThanAFileMayNestAreNotSaved) {
    ScratchFolder folder;
    const auto file = folder / "deep.plist";
    WriteFile(file, PlistFile("\t<key>old</key>\n\t<string>kept</string>"));
    plist deep(file);
    ASSERT_FALSE(deep.error) << deep.errorMessage;
    // The root and 511 dictionaries below it hold entries: as deep as a file may nest. An
    // empty dictionary one level further is written as <dict/>, which is read too.
    plistDict* node = deep.root.get();
    for (int i = 0; i < 511; ++i) {
        node = node->child("n");
    }
    node->SetString("leaf", "1");
    node->AddChild("empty");
    deep.Save();
    ASSERT_FALSE(deep.error) << deep.errorMessage;
    {
        plist again(file);
        ASSERT_FALSE(again.error) << again.errorMessage;
        EXPECT_EQ(Describe(*again.root), Describe(*deep.root));
    }
    const std::string saved = ReadFile(file);

    const std::string refusal =
        "Could not save " + file.string() + ": nesting deeper than 512 levels";
    struct Case {
        const char* name;
        std::function<void()> deeper;
        std::function<void()> undo;
    };
    const Case cases[] = {
        {"an entry in the empty dictionary", [&] { node->child("empty")->SetInteger("i", 1); },
         [&] { node->child("empty")->Remove("i"); }},
        {"a chain copied one level down",
         [&] { deep.root->Copy("n", deep.root->child("down")->child("n")); },
         [&] { deep.root->Remove("down"); }},
        {"an element appended in an array at the bottom",
         [&] {
             node->AddArray("list");
             node->child("list")->AppendDict();
             node->child("list")->index(0)->SetString("x", "y");
         },
         [&] { node->Remove("list"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.deeper();
        deep.Save();
        EXPECT_TRUE(deep.error);
        EXPECT_EQ(deep.errorMessage, refusal);
        EXPECT_EQ(ReadFile(file), saved);
        EXPECT_EQ(Names(folder.path()).size(), 1u) << "nothing left behind";
        c.undo();
        deep.error = false;  // a save leaves an earlier failure standing
        deep.Save();
        EXPECT_FALSE(deep.error) << deep.errorMessage;
    }
}

// --- Copy and Move -------------------------------------------------------------------------------

// A dictionary with every type, a nested array and an empty container.
void FillSource(plistDict& node) {
    node.SetString("s", "text <&>");
    node.SetInteger("i", -37);
    node.SetDouble("r", 2.5);
    node.SetBoolean("b", false);
    node.SetDate("d", Date{2024, 3, 5, 14, 7, 9});
    node.SetData("data", "AAEC");
    node.AddArray("flags");
    node.child("flags")->AppendBoolean(true);
    node.child("flags")->AppendBoolean(false);
    node.child("flags")->AppendDict();
    node.child("flags")->index(2)->SetInteger("n", 1);
    node.AddChild("empty");
}

TEST_F(EditingTest, CopyIsDeepAndKeepsEveryType) {
    FillSource(*root.child("src"));
    plistDict* destination = root.child("dst");
    const std::string source = Describe(*root.child("src"));

    root.Copy("src", destination);
    ExpectNoError();
    EXPECT_EQ(Describe(*destination->child("src")), source);
    EXPECT_EQ(Describe(*root.child("src")), source) << "the source stays";
    EXPECT_NE(destination->child("src"), root.child("src"));
    EXPECT_NE(destination->child("src")->child("flags"), root.child("src")->child("flags"));
    ExpectNamesMatch(*destination->child("src"));
    EXPECT_EQ(destination->child("src")->child("flags")->index(2)->parent,
              destination->child("src")->child("flags"));
    // The walk leaves the source's cursor at its end.
    EXPECT_TRUE(root.child("src")->eof);
    EXPECT_EQ(root.child("src")->currentIndex, 0);
}

TEST_F(EditingTest, CopyStoresValuesAgainInTheirTypedForm) {
    ScratchFolder folder;
    WriteFile(folder / "v.plist",
              PlistFile("\t<key>src</key>\n"
                        "\t<dict>\n"
                        "\t\t<key>i</key>\n"
                        "\t\t<integer>007</integer>\n"
                        "\t\t<key>big</key>\n"
                        "\t\t<integer>-123456789012345678901234567890</integer>\n"
                        "\t\t<key>r</key>\n"
                        "\t\t<real>1.50</real>\n"
                        "\t\t<key>odd</key>\n"
                        "\t\t<weird>as it is</weird>\n"
                        "\t</dict>"));
    plist file(folder / "v.plist");
    ASSERT_FALSE(file.error) << file.errorMessage;
    file.root->Copy("src", file.root->child("dst"));
    EXPECT_FALSE(file.error) << file.errorMessage;
    EXPECT_EQ(Describe(*file.root->child("dst")->child("src")),
              "{i:integer=7, big:integer=-123456789012345678901234567890, r:real=1.5, "
              "odd:weird=as it is}");
}

TEST_F(EditingTest, CopyOfEmptyContainersMakesEmptyContainersOfTheSameKind) {
    root.AddChild("d");
    root.AddArray("a");
    plistDict* destination = root.child("dst");
    root.Copy("d", destination);
    ExpectNoError();
    root.Copy("a", destination);
    ExpectNoError();
    EXPECT_EQ(Describe(*destination), "{d:dict{}, a:array[]}");
}

TEST_F(EditingTest, MoveIntoAnArrayAppendsOneElement) {
    FillSource(*root.child("src"));
    const std::string source = Describe(*root.child("src"));
    plistDict& list = Strings("L", 2);
    root.Move("src", &list);
    ExpectNoError();
    EXPECT_FALSE(root.Exists("src"));
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.GetType("2"), "dict");
    EXPECT_EQ(Describe(*list.index(2)), source);
    EXPECT_EQ(list.index(2)->name, "2");

    // An array moved into a dictionary stays an array, under the new name.
    root.Move("L", root.child("box"), true, "renamed");
    ExpectNoError();
    EXPECT_FALSE(root.Exists("L"));
    EXPECT_EQ(root.child("box")->GetType("renamed"), "array");
    EXPECT_TRUE(root.child("box")->child("renamed")->isArray);
}

TEST_F(EditingTest, MoveOfAnArrayElementClosesTheGap) {
    plistDict& list = Strings("L", 4);
    list.AppendDict();
    list.index(4)->SetString("k", "v");
    list.Move("1", root.child("dst"));
    ExpectNoError();
    EXPECT_EQ(root.child("dst")->GetString("1"), "e1");
    EXPECT_EQ(Describe(list), "[0:string=e0, 1:string=e2, 2:string=e3, 3:dict{k:string=v}]");
    ExpectNamesMatch(list);
}

TEST_F(EditingTest, MoveAndCopyRefuseBadRequestsAndChangeNothing) {
    FillSource(*root.child("src"));
    root.SetString("s", "x");
    const std::string before = Describe(root);
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* error;
    };
    plistDict* src = root.child("src");
    const Case cases[] = {
        {"no destination", [&] { root.Move("s", nullptr); }, "Destination is nil"},
        {"no source", [&] { root.Copy("missing", src); }, "Source does not exist."},
        {"scalar onto itself", [&] { root.Copy("s", &root); },
         "Source and destination are the same: s"},
        {"container onto itself", [&] { root.Move("src", &root, true, "src"); },
         "Source and destination are the same: src"},
        {"container into itself", [&] { root.Copy("src", src); }, "Destination lies inside src"},
        {"container into a descendant", [&] { root.Move("src", src->child("flags")->index(2)); },
         "Destination lies inside src"},
        {"array element into itself",
         [&] { src->child("flags")->Copy("2", src->child("flags")->index(2)); },
         "Destination lies inside 2"},
        {"container over a scalar", [&] { root.Move("src", &root, true, "s"); },
         "Child exists: s already exists"},
        {"array over a scalar", [&] { src->Move("flags", &root, true, "s"); },
         "Array exists: s already exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        ExpectError(c.error);
        EXPECT_EQ(Describe(root), before);
    }
}

// A move removes its source only when all of it arrived.
TEST_F(EditingTest, MoveKeepsTheSourceWhenPartOfTheCopyWasRefused) {
    root.SetInteger("n", 5);
    root.child("dst")->SetString("n", "taken");
    root.Move("n", root.child("dst"));
    ExpectError("Type Mismatch: n is a string");
    EXPECT_EQ(root.GetInteger("n"), 5);
    EXPECT_EQ(root.child("dst")->GetString("n"), "taken");

    // Deep inside: the one refused entry is not the last one copied, yet the error stays.
    plistDict* src = root.child("src");
    src->child("inner")->SetBoolean("flag", true);
    src->child("inner")->SetString("after", "a");
    src->SetString("last", "z");
    root.child("dst2")->child("src")->child("inner")->SetString("flag", "no");
    root.Move("src", root.child("dst2"));
    ExpectError("Type Mismatch: flag is a string");
    EXPECT_TRUE(root.Exists("src"));
    EXPECT_EQ(Describe(*root.child("dst2")),
              "{src:dict{inner:dict{flag:string=no, after:string=a}, last:string=z}}");

    // A date that cannot be read cannot be copied.
    ScratchFolder folder;
    WriteFile(folder / "d.plist", PlistFile("\t<key>when</key>\n\t<date>soon</date>"));
    plist file(folder / "d.plist");
    file.root->Move("when", file.root->child("dst"));
    EXPECT_TRUE(file.error);
    EXPECT_EQ(file.errorMessage, "Could not create date object from when(soon)");
    EXPECT_TRUE(file.root->Exists("when"));
    EXPECT_FALSE(file.root->child("dst")->Exists("when"));
}

TEST_F(EditingTest, CopyIntoAnExistingContainerMerges) {
    root.child("src")->SetString("a", "new");
    root.child("src")->SetInteger("b", 2);
    root.child("dst")->child("src")->SetString("a", "old");
    root.child("dst")->child("src")->SetString("c", "stays");
    root.Move("src", root.child("dst"));
    ExpectError("Child exists: src already exists");
    EXPECT_TRUE(root.Exists("src")) << "a merge is no clean move";
    EXPECT_EQ(Describe(*root.child("dst")),
              "{src:dict{a:string=new, c:string=stays, b:integer=2}}");
}

TEST_F(EditingTest, CopyIntoAnAncestorEnds) {
    // Merging a node into its own parent under the parent's name writes into nodes that the
    // walk reads; it must still end.
    plistDict* a = root.child("a");
    plistDict* b = a->child("b");
    b->SetString("x", "1");
    b->child("b")->SetString("y", "2");
    b->child("b")->child("b")->SetString("z", "3");
    a->Copy("b", &root);
    a->Move("b", &root, false, "a");
    ExpectError("Child exists: b already exists");
    EXPECT_EQ(root.child("a")->GetString("x"), "1");
    EXPECT_EQ(root.child("b")->child("b")->GetString("y"), "2");
}

TEST_F(EditingTest, CopyBetweenDocumentsReportsIntoTheDestinationsDocument) {
    FillSource(*root.child("src"));
    plist other;
    root.Copy("src", other.root.get());
    ExpectNoError();
    plistDict* copy = other.root->child("src");
    EXPECT_EQ(Describe(*copy), Describe(*root.child("src")));
    copy->child("flags")->AppendBoolean(true);
    copy->AppendBoolean(true);
    EXPECT_TRUE(other.error);
    EXPECT_EQ(other.errorMessage, "src is not an array");
    ExpectNoError();
}

// A sub-tree moved out of a document that then goes keeps nothing of it: every node of the
// copy belongs to the destination and reports there.
TEST_F(EditingTest, MovedSubTreesOutliveTheirFormerDocument) {
    {
        plist source;
        FillSource(*source.root->child("src"));
        source.Find("text");
        ASSERT_NE(source.foundDict, nullptr);
        source.root->Move("src", &root);
        EXPECT_FALSE(source.error) << source.errorMessage;
        EXPECT_EQ(source.foundDict, nullptr);
    }
    plistDict* flags = root.child("src")->child("flags");
    EXPECT_EQ(flags->AbsolutePath(), ":root:src:flags");
    flags->index(2)->AppendString("x");
    ExpectError("2 is not an array");
    ASSERT_TRUE(doc.Find("text"));
    EXPECT_EQ(doc.foundDict, root.child("src"));
}

TEST_F(EditingTest, MovingOutOfADictionaryUnderADigitKeyLeavesTheSource) {
    root.SetString("7", "seven");
    root.Move("7", root.child("dst"));
    ExpectError("root is not an array");
    EXPECT_EQ(root.GetString("7"), "seven");
    EXPECT_EQ(root.child("dst")->GetString("7"), "seven");
}

TEST_F(EditingTest, MoveOfANamedEntryInAnArrayTakesOnlyThatEntry) {
    plistDict& list = Strings("L", 10);
    list.SetString("007", "named");
    list.SetString("-1", "minus");
    list.Move("007", root.child("dst"));
    ExpectNoError();
    list.Move("-1", root.child("dst"));
    ExpectNoError();
    EXPECT_EQ(list.count(), 10);
    EXPECT_EQ(list.GetString("7"), "e7");
    EXPECT_EQ(Describe(*root.child("dst")), "{007:string=named, -1:string=minus}");
}

TEST_F(EditingTest, CopyWithinOneArrayAppendsACopy) {
    plistDict& list = Strings("L", 1);
    list.AppendDict();
    list.index(1)->SetString("k", "v");
    list.Copy("1", &list);
    list.Copy("0", &list);
    ExpectNoError();
    EXPECT_EQ(Describe(list), "[0:string=e0, 1:dict{k:string=v}, 2:dict{k:string=v}, 3:string=e0]");
    EXPECT_NE(list.index(1), list.index(2));
}

// Keys handed in may be texts held by the node itself, which an edit moves in memory.
TEST_F(EditingTest, KeysMayLiveInTheEditedNode) {
    // Each value names the next key; 32 entries fill the node's storage, so the next entry
    // moves every one of them.
    for (int i = 0; i < 32; ++i) {
        root.SetString("k" + std::to_string(i), "k" + std::to_string(i + 1));
    }
    root.Rename(root.values.at("k0"), root.values.at("k1"));
    ExpectError("Key k2 already exists.");
    root.Rename(root.values.at("k30"), root.values.at("k31"));
    ExpectNoError();
    EXPECT_EQ(root.GetString("k32"), "k32");
    EXPECT_FALSE(root.Exists("k31"));
    root.Copy(root.values.at("k3"), root.child("d"));
    root.Move(root.values.at("k5"), &root, true, root.values.at("k6"));
    ExpectNoError();
    EXPECT_FALSE(root.Exists("k6"));
    EXPECT_EQ(root.GetString("k7"), "k7");
    root.Remove(root.values.at("k8"));
    EXPECT_FALSE(root.Exists("k9"));
}

// An array whose numbering has a gap (a named entry filed in it and removed again) has its
// next element's key taken. A copy into it must not take that entry over: it may be the very
// entry copied, or hold it, and the copy would go on reading from freed nodes.
TEST_F(EditingTest, CopyIntoAnArrayWhoseNextKeyIsTakenOverwritesNothing) {
    plistDict& list = Strings("L", 1);
    list.SetString("x", "named");
    list.AppendDict();
    plistDict* held = list.index(2);
    held->SetString("s", "kept");
    held->child("inner")->SetString("t", "deep");
    list.Remove("x");
    ASSERT_EQ(list.count(), 2);
    root.child("other")->SetString("o", "v");
    const std::string before = Describe(root);
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"the element onto itself", [&] { list.Copy("2", &list); }},
        {"the element moved onto itself", [&] { list.Move("2", &list); }},
        {"a dictionary out of it", [&] { held->Copy("inner", &list); }},
        {"a scalar moved out of it", [&] { held->Move("s", &list); }},
        {"another element", [&] { list.Copy("0", &list); }},
        {"from another node", [&] { root.child("other")->Copy("o", &list); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        EXPECT_EQ(Describe(root), before);
    }
    list.Copy("2", &list);
    ExpectError("Key 2 already exists.");

    // Appending over the entry is the appender's own rule; a search hit inside goes with it.
    doc.foundDict = held->child("inner");
    list.AppendString("over");
    EXPECT_EQ(doc.foundDict, nullptr);
    EXPECT_EQ(Describe(list), "[0:string=e0, 2:string=over]");
}

TEST_F(EditingTest, DebugShowsEachFailureOnce) {
    std::vector<std::string> shown;
    proplist::SetMessageBox([&shown](const std::string& message) { shown.push_back(message); });
    doc.debug = true;
    root.child("src")->SetBoolean("a", true);
    root.child("src")->SetString("b", "fine");
    root.child("dst")->SetString("a", "taken");
    root.child("src")->Move("a", root.child("dst"));
    ExpectError("Type Mismatch: a is a string");
    root.Move("missing", &root);
    proplist::SetMessageBox(nullptr);
    EXPECT_EQ(shown,
              (std::vector<std::string>{"Type Mismatch: a is a string", "Source does not exist."}));
}

// --- Rename ------------------------------------------------------------------------------------

TEST_F(EditingTest, RenameInADictionaryMovesTheEntryToTheEnd) {
    root.SetString("a", "1");
    root.SetString("b", "2");
    root.child("c")->child("deep")->SetInteger("n", 3);
    root.Rename("a", "z");
    ExpectNoError();
    root.Rename("c", "tree");
    ExpectNoError();
    EXPECT_EQ(Describe(root), "{b:string=2, z:string=1, tree:dict{deep:dict{n:integer=3}}}");
    ExpectNamesMatch(root);

    root.Rename("b", "z");
    ExpectError("Key z already exists.");
    root.Rename("missing", "q");
    ExpectError("Source does not exist.");
    root.Rename("z", "");
    ExpectNoError();
    EXPECT_EQ(root.GetString(""), "1");
    EXPECT_EQ(Describe(root), "{b:string=2, tree:dict{deep:dict{n:integer=3}}, :string=1}");
}

TEST_F(EditingTest, RenameInAnArrayMakesTheElementTheLast) {
    plistDict& list = Strings("L", 3);
    list.AppendArray();
    list.index(3)->AppendString("inner");
    list.Rename("0", "whatever");
    ExpectNoError();
    EXPECT_EQ(Describe(list), "[0:string=e1, 1:string=e2, 2:array[0:string=inner], 3:string=e0]");
    list.Rename("2", "x");
    EXPECT_EQ(Describe(list), "[0:string=e1, 1:string=e2, 2:string=e0, 3:array[0:string=inner]]");
    ExpectNamesMatch(list);
    list.Rename("3", "3");
    ExpectError("Key 3 already exists.");
}

// --- Depth and size ------------------------------------------------------------------------------

TEST_F(EditingTest, DeepTreesCopyMoveAndRemoveWithoutRecursion) {
    // Far deeper than any file may nest: the walks keep their own lists.
    constexpr int kDepth = 100000;
    plistDict* node = root.child("chain");
    for (int i = 0; i < kDepth; ++i) {
        node->SetInteger("level", i);
        node = node->child("next");
    }
    node->SetString("end", "here");

    root.Copy("chain", root.child("copy"));
    ExpectNoError();
    root.Move("chain", node);
    ExpectError("Destination lies inside chain");

    plistDict* walk = root.child("copy")->child("chain");
    int depth = 0;
    while (walk->Exists("next")) {
        EXPECT_EQ(walk->GetInteger("level"), depth);
        walk = walk->child("next");
        ++depth;
    }
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(walk->GetString("end"), "here");

    root.Rename("copy", "again");
    ExpectNoError();
    root.Remove("chain");
    root.Remove("again");
    EXPECT_EQ(root.count(), 0);
}

TEST_F(EditingTest, LargeArraysCopyWhole) {
    plistDict& list = Strings("L", 50000);
    list.AppendDict();
    list.index(50000)->SetString("k", "v");
    root.Copy("L", root.child("dst"));
    ExpectNoError();
    EXPECT_EQ(Describe(*root.child("dst")->child("L")), Describe(list));
}

}  // namespace
