// SPDX-License-Identifier: BSD-2-Clause
// TreeBuilder: a tree built in one pass is the tree the editing operations make, saved to
// the same bytes in every form, and keys given again, other types and nodes filled out of
// order are taken as the editing operations take them.

#include <gtest/gtest.h>

#include <string>

#include <proplist/builder.h>
#include <proplist/plist.h>
#include "Helpers.h"

namespace {

using proplist::Format;
using proplist::plist;
using proplist::plistDict;
using proplist::TreeBuilder;
using proplist::XmlLayout;
using namespace testing_helpers;

// The scalars of every type, with texts held in an entry and texts longer than that.
struct Value {
    const char* key;
    const char* type;
    const char* text;
};
constexpr Value kValues[] = {
    {"name", "string",
     "S\xc3\xa9"
     "ance <&> over eight bytes"},
    {"short", "string", "ab"},
    {"count", "integer", "-42"},
    {"big", "integer", "18446744073709551615"},
    {"ratio", "real", "1.1500000000000004"},
    {"yes", "boolean", "true"},
    {"when", "date", "2024-03-05T14:07:09Z"},
    {"blob", "data", "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo="},
    {"empty", "string", ""},
};

// The same tree through the editing operations: the root holds every value, a dictionary of
// them per track under "tracks", and an array of those dictionaries and of every value.
void Edited(plist& doc, int tracks) {
    plistDict& root = *doc.root;
    for (const Value& v : kValues) {
        root.SetText(v.key, v.type, v.text);
    }
    plistDict* byId = root.child("tracks");
    root.AddArray("list");
    plistDict* list = root.FindChild("list");
    for (int i = 0; i < tracks; ++i) {
        plistDict* track = byId->child(std::to_string(i));
        list->AppendDict();
        plistDict* element = list->index(list->count() - 1);
        for (const Value& v : kValues) {
            track->SetText(v.key, v.type, v.text);
            element->SetText(v.key, v.type, v.text);
            list->AppendText(v.type, v.text);
        }
    }
}

void Built(plist& doc, int tracks) {
    TreeBuilder build(doc, false);
    plistDict& root = build.root();
    for (const Value& v : kValues) {
        ASSERT_TRUE(build.Scalar(root, build.Key(v.key), v.type, v.text)) << doc.errorMessage;
    }
    plistDict* byId = build.Node(root, build.Key("tracks"), false, 0);
    plistDict* list = build.Node(root, build.Key("list"), true, 2);
    ASSERT_NE(byId, nullptr);
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < tracks; ++i) {
        plistDict* track = build.Node(*byId, build.Key(std::to_string(i)), false, 9);
        plistDict* element = build.Node(*list, nullptr, false, 0);
        for (const Value& v : kValues) {
            ASSERT_TRUE(build.Scalar(*track, build.Key(v.key), v.type, v.text));
            ASSERT_TRUE(build.Scalar(*element, build.Key(v.key), v.type, v.text));
            ASSERT_TRUE(build.Scalar(*list, nullptr, v.type, v.text));
        }
    }
}

TEST(TreeBuilder, BuildsTheTreeOfTheEditingOperationsAndSavesItsBytes) {
    for (const int tracks : {0, 1, 40, 1000}) {
        SCOPED_TRACE(tracks);
        plist edited;
        Edited(edited, tracks);
        plist built;
        Built(built, tracks);
        ASSERT_FALSE(built.error) << built.errorMessage;
        EXPECT_EQ(Describe(*built.root), Describe(*edited.root));
        const struct {
            Format form;
            XmlLayout layout;
        } saves[] = {{Format::xml, XmlLayout::plistlib},
                     {Format::xml, XmlLayout::document},
                     {Format::binary, XmlLayout::document}};
        for (const auto& save : saves) {
            std::string ours;
            std::string theirs;
            ASSERT_TRUE(built.SaveToMemory(ours, save.form, save.layout)) << built.errorMessage;
            ASSERT_TRUE(edited.SaveToMemory(theirs, save.form, save.layout));
            EXPECT_EQ(ours, theirs);
        }
    }
}

TEST(TreeBuilder, AKeyGivenAgainKeepsItsPlaceAndTakesTheLaterValue) {
    // In the root, in a node filled after another, and in one filled again later on, whose
    // keys are no longer known: scalars over containers and containers over scalars.
    plist doc;
    TreeBuilder build(doc, false);
    plistDict& root = build.root();
    const auto a = build.Key("a");
    const auto b = build.Key("b");
    ASSERT_TRUE(build.Scalar(root, a, "string", "first"));
    plistDict* first = build.Node(root, b, false, 0);
    ASSERT_TRUE(build.Scalar(*first, a, "integer", "1"));
    plistDict* array = build.Node(root, build.Key("c"), true, 0);
    plistDict* inArray = build.Node(*array, nullptr, false, 0);
    ASSERT_TRUE(build.Scalar(*inArray, a, "integer", "2"));
    plistDict* second = build.Node(*array, nullptr, false, 0);
    ASSERT_TRUE(build.Scalar(*second, a, "integer", "3"));
    ASSERT_TRUE(build.Scalar(*inArray, a, "string", "again"));
    ASSERT_TRUE(build.Scalar(*first, a, "string", "again"));
    ASSERT_TRUE(build.Scalar(root, a, "string", "second"));
    ASSERT_NE(build.Node(root, a, true, 0), nullptr);
    ASSERT_TRUE(build.Scalar(root, b, "boolean", "false"));
    EXPECT_FALSE(doc.error) << doc.errorMessage;
    EXPECT_EQ(Describe(*doc.root),
              "{a:array[], b:boolean=false, c:array[0:dict{a:string=again}, "
              "1:dict{a:integer=3}]}");
}

TEST(TreeBuilder, AnotherTypeIsRefusedAndChangesNothing) {
    for (const char* type : {"dict", "array", "uid", ""}) {
        SCOPED_TRACE(type);
        plist doc;
        TreeBuilder build(doc, true);
        EXPECT_FALSE(build.Scalar(build.root(), nullptr, type, "1"));
        EXPECT_TRUE(doc.error);
        EXPECT_EQ(doc.errorMessage, "Unknown type: " + std::string(type));
        EXPECT_EQ(build.root().count(), 0);
        EXPECT_EQ(doc.rootType(), "array");
    }
}

}  // namespace
