// SPDX-License-Identifier: BSD-2-Clause
// Where entries keep their texts, seen from outside: texts of the document handed back into
// its own operations, nodes that another document owns, and loads and edits that run out of
// memory.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include <proplist/plist.h>
#include "Helpers.h"

// Allocation failures on demand: the next allocation after failAfter more fails. Off (0) for
// every other test of this program, whose allocations pass straight to malloc.
namespace {
long failAfter = 0;
bool failed = false;
// With starve, every allocation after the one that failed fails too, as when memory stays
// short, until starved is cleared.
bool starve = false;
bool starved = false;
}  // namespace

void* operator new(std::size_t size) {
    if (starved || (failAfter > 0 && --failAfter == 0)) {
        failed = true;
        starved = starve;
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size != 0 ? size : 1)) {
        return block;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return ::operator new(size, std::nothrow);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}

namespace {

using proplist::plist;
using proplist::plistDict;
using namespace testing_helpers;

// --- The error message handed back ---------------------------------------------------------------

// The message that RaiseMismatch leaves standing.
const std::string kMessage = "Type Mismatch: s is a string";

// Leaves kMessage in doc.errorMessage; the root holds s = "x" first.
void RaiseMismatch(plist& doc) {
    doc.root->SetInteger("s", 3);
    ASSERT_EQ(doc.errorMessage, kMessage);
}

// An operation that clears the error before it is done with its texts must not read them from
// the message it just cleared: the key or text it was given is what counts.
TEST(ErrorMessageHandedBack, OperationsUseTheTextTheyWereGiven) {
    const std::string m = kMessage;
    struct Case {
        const char* name;
        // Entries added before the error is raised.
        std::function<void(plistDict&)> before;
        std::function<void(plist&)> operation;
        std::string tree;
        std::string message;
    };
    const Case cases[] = {
        {"AddChild", [](plistDict&) {}, [](plist& doc) { doc.root->AddChild(doc.errorMessage); },
         "{s:string=x, " + m + ":dict{}}", ""},
        {"child creates", [](plistDict&) {},
         [](plist& doc) { EXPECT_EQ(doc.root->child(doc.errorMessage)->name, kMessage); },
         "{s:string=x, " + m + ":dict{}}", ""},
        {"AddArray", [](plistDict&) {}, [](plist& doc) { doc.root->AddArray(doc.errorMessage); },
         "{s:string=x, " + m + ":array[]}", ""},
        {"Rename to", [](plistDict&) {},
         [](plist& doc) { doc.root->Rename("s", doc.errorMessage); }, "{" + m + ":string=x}", ""},
        {"Rename from", [m](plistDict& root) { root.SetString(m, "v"); },
         [](plist& doc) { doc.root->Rename(doc.errorMessage, "n"); }, "{s:string=x, n:string=v}",
         ""},
        {"GetValue of a child", [m](plistDict& root) { root.AddChild(m); },
         [](plist& doc) { EXPECT_EQ(doc.root->GetValue(doc.errorMessage), ""); },
         "{s:string=x, " + m + ":dict{}}", "Key " + m + " does not exist"},
        {"GetDate of no date", [m](plistDict& root) { root.SetString(m, "someday"); },
         [](plist& doc) { EXPECT_FALSE(doc.root->GetDate(doc.errorMessage)); },
         "{s:string=x, " + m + ":string=someday}",
         "Could not create date object from " + m + "(someday)"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        plist doc;
        doc.root->SetString("s", "x");
        test.before(*doc.root);
        RaiseMismatch(doc);
        test.operation(doc);
        EXPECT_EQ(Describe(*doc.root), test.tree);
        EXPECT_EQ(doc.errorMessage, test.message);
    }
}

// --- A node that another document owns
// ------------------------------------------------------------

// Load gives a node of one document another document as its owner. The elements that node's
// arrays gain later belong to the first document's tree and must outlive the owner's texts,
// which its next load frees.
TEST(NodeOfAnotherOwner, ArrayElementsOutliveTheOwnersReload) {
    ScratchFolder folder;
    const auto file = folder / "a.plist";
    WriteFile(file, PlistFile("<key>d</key><dict><key>x</key><string>a text of the file</string>"
                              "</dict>"));
    plist first(file);
    plist owner(file);
    plistDict* node = first.root->child("d");
    node->Load(nullptr, "d", false, first.root.get(), &owner, false);
    ASSERT_TRUE(node->AddArray("list"));
    plistDict* list = node->child("list");
    for (const char* text : {"zero", "one", "two", "three"}) {
        list->AppendString(text);
    }
    list->AppendDict();
    list->index(list->indexOf)->SetString("k", "a text long enough for its own room");
    list->Remove(0);  // renumbers the later elements
    owner.Load(file, {});

    const std::string tree =
        "{d:dict{list:array[0:string=one, 1:string=two, 2:string=three, "
        "3:dict{k:string=a text long enough for its own room}]}}";
    EXPECT_EQ(Describe(*first.root), tree);
    list->AppendString("four");
    list->Remove(1);
    first.Save();
    ASSERT_FALSE(first.error) << first.errorMessage;
    plist back(file);
    EXPECT_EQ(Describe(*back.root),
              "{d:dict{list:array[0:string=one, 1:string=three, "
              "2:dict{k:string=a text long enough for its own room}, 3:string=four]}}");
}

// --- Memory running out while a file loads
// --------------------------------------------------------

// Whatever allocation fails, the load ends whole or refused, and a refused file is never saved
// over, not even when the failure comes before the file is opened.
TEST(LoadOutOfMemory, EndsWholeOrRefusedAndTheFileIsNeverSavedOver) {
    ScratchFolder folder;
    const auto file = folder / "a.plist";
    const std::string bytes = PlistFile(
        "<key>s</key><string>short</string>"
        "<key>d</key><dict><key>x</key><string>a text long enough for its own room</string>"
        "<key>x</key><dict><key>y</key><string>y</string></dict>"
        "<key>list</key><array><string>element zero</string><dict/><array><integer>1</integer>"
        "</array></array></dict>");
    WriteFile(file, bytes);
    std::string whole;
    {
        plist doc(file);
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        whole = Describe(*doc.root);
    }
    for (long n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        plist doc;
        failed = false;
        failAfter = n;
        bool thrown = false;
        try {
            doc.Load(file, {});
        } catch (const std::bad_alloc&) {
            thrown = true;
        }
        failAfter = 0;
        if (!failed) {
            EXPECT_EQ(Describe(*doc.root), whole);
            break;
        }
        if (!thrown) {
            if (doc.error) {
                EXPECT_EQ(doc.root->count(), 0);
            } else {
                EXPECT_EQ(Describe(*doc.root), whole);
            }
        }
        doc.root->SetString("added", "after the failure");
        doc.Save();
        if (thrown || doc.error) {
            EXPECT_EQ(ReadFile(file), bytes);
        }
        WriteFile(file, bytes);
    }
}

// Memory that stays short from any allocation of a load on: the load ends, refused or whole,
// and the tree it had begun is freed without taking memory, which would end the process.
TEST(LoadOutOfMemory, ATreeIsDroppedWithoutTakingMemory) {
    std::string entries;
    for (int i = 0; i < 40; ++i) {
        entries += "<key>k" + std::to_string(i) +
                   "</key><dict><key>a</key><array><dict/><array/></array></dict>";
    }
    std::string xml = PlistFile(entries);
    std::string whole;
    std::string binary;
    {
        plist doc;
        doc.LoadFromMemory(xml);
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        whole = Describe(*doc.root);
        ASSERT_TRUE(doc.SaveToMemory(binary, proplist::Format::binary)) << doc.errorMessage;
    }
    for (long n = 1;; n += 7) {
        bool allComplete = true;
        for (const std::string* bytes : {&xml, &binary}) {
            SCOPED_TRACE("allocation " + std::to_string(n) +
                         (bytes == &xml ? " of XML" : " of binary"));
            plist doc;
            failed = false;
            starve = true;
            failAfter = n;
            try {
                doc.LoadFromMemory(*bytes);
            } catch (const std::bad_alloc&) {
            }
            starved = false;
            starve = false;
            failAfter = 0;
            allComplete = allComplete && !failed;
            if (!doc.error && !failed) {
                EXPECT_EQ(Describe(*doc.root), whole);
            }
            // The document, and what is left of its tree, go here with memory available again;
            // a tree dropped while it was short has already gone.
        }
        if (allComplete) {
            break;
        }
    }
}

// A new key that memory runs out for is added whole or not at all, whatever allocation fails:
// a node of any size (its index made or grown by this key among them) never holds it unfound,
// to be added a second time.
TEST(EditOutOfMemory, ANewKeyIsAddedWholeOrNotAtAll) {
    for (const int size : {4, 32, 64, 128}) {
        for (long n = 1;; ++n) {
            SCOPED_TRACE(std::to_string(size) + " keys, allocation " + std::to_string(n));
            plist doc;
            for (int i = 0; i < size; ++i) {
                doc.root->SetString("k" + std::to_string(i), "v");
            }
            const std::string key = "k" + std::to_string(size);
            failed = false;
            failAfter = n;
            try {
                doc.root->SetString(key, "a value long enough for its own room");
            } catch (const std::bad_alloc&) {
            }
            failAfter = 0;
            if (!failed) {
                break;
            }
            doc.root->SetString(key, "again");
            int found = 0;
            for (const auto& [entryKey, type] : doc.root->types) {
                found += entryKey == key ? 1 : 0;
            }
            EXPECT_EQ(found, 1);
            EXPECT_EQ(doc.root->GetValue(key), "again");
            doc.root->Remove(key);
            EXPECT_EQ(doc.root->count(), size);
        }
    }
}

}  // namespace

namespace {

// A binary save that runs out of memory at any allocation reports it and throws nothing; the
// file is then the old one or the whole new one, and nothing is left beside it.
TEST(SaveOutOfMemory, ABinarySaveEndsWithTheOldFileOrTheNew) {
    ScratchFolder folder;
    const auto file = folder / "a.bplist";
    {
        plist source;
        source.LoadFromMemory(
            PlistFile("<key>s</key><string>a text long enough</string>"
                      "<key>d</key><dict><key>n</key><integer>7</integer></dict>"
                      "<key>list</key><array><real>1.5</real><true/></array>"));
        ASSERT_TRUE(source.SaveAs(file, proplist::Format::binary)) << source.errorMessage;
    }
    const std::string before = ReadFile(file);
    for (long n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        plist doc(file);
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        doc.root->SetString("added", "after");
        failed = false;
        failAfter = n;
        bool thrown = false;
        try {
            doc.Save(true);
        } catch (const std::bad_alloc&) {
            thrown = true;
        }
        failAfter = 0;
        EXPECT_FALSE(thrown);
        if (ReadFile(file) == before) {
            EXPECT_TRUE(doc.error) << "a save that wrote nothing said nothing";
        } else {
            plist back(file);
            EXPECT_FALSE(back.error) << back.errorMessage;
            EXPECT_TRUE(back.root->Lookup("added").has_value());
        }
        EXPECT_EQ(Names(folder.path()).size(), 1u);
        WriteFile(file, before);
        if (!failed) {
            break;
        }
    }
}

}  // namespace
