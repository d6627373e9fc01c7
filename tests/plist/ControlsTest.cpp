// SPDX-License-Identifier: BSD-2-Clause
// Storing and restoring control state: colours, windows, list boxes, pop-up menus, lists of
// strings and the single-value controls, through small fake controls.

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <proplist/plist.h>
#include "Helpers.h"

namespace {

using proplist::Color;
using proplist::plist;
using proplist::plistDict;
using namespace testing_helpers;

// --- Fake controls -------------------------------------------------------------------------------

struct FakeWindow : proplist::Window {
    std::string title;
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    std::vector<std::string> calls;  // the setters, in the order they were called

    FakeWindow(std::string t, std::int32_t l, std::int32_t tp, std::int32_t w, std::int32_t h)
        : title(std::move(t)), left(l), top(tp), width(w), height(h) {}
    std::string Title() const override { return title; }
    // Each setter both stores the value and records its own name in calls, so a test can check the
    // order in which a restore sets the window's properties.
    void SetTitle(const std::string& value) override {
        title = value;
        calls.push_back("title");
    }
    std::int32_t Left() const override { return left; }
    void SetLeft(std::int32_t value) override {
        left = value;
        calls.push_back("left");
    }
    std::int32_t Top() const override { return top; }
    void SetTop(std::int32_t value) override {
        top = value;
        calls.push_back("top");
    }
    std::int32_t Width() const override { return width; }
    void SetWidth(std::int32_t value) override {
        width = value;
        calls.push_back("width");
    }
    std::int32_t Height() const override { return height; }
    void SetHeight(std::int32_t value) override {
        height = value;
        calls.push_back("height");
    }
    // Compares title and bounds only, not calls, so two windows reached through different setter
    // orders still compare equal.
    bool operator==(const FakeWindow& o) const {
        return title == o.title && left == o.left && top == o.top && width == o.width &&
               height == o.height;
    }
};

// The library stores the edit field's Text under its Name, as the round-trip test shows with
// "Total:string=12.50".
struct FakeEditField : proplist::EditField {
    std::string name, text;
    FakeEditField(std::string n, std::string t) : name(std::move(n)), text(std::move(t)) {}
    std::string Name() const override { return name; }
    std::string Text() const override { return text; }
    void SetText(const std::string& value) override { text = value; }
};

// The library stores the label's Caption under its Name, in the same way as the edit field.
struct FakeStaticText : proplist::StaticText {
    std::string name, caption;
    FakeStaticText(std::string n, std::string c) : name(std::move(n)), caption(std::move(c)) {}
    std::string Name() const override { return name; }
    std::string Caption() const override { return caption; }
    void SetCaption(const std::string& value) override { caption = value; }
};

// One fake serves both CheckBox and RadioButton, since the tests use only Name, Value and SetValue
// on them; both are stored as booleans under their name.
template <typename Base>
struct FakeToggle : Base {
    std::string name;
    bool value;
    FakeToggle(std::string n, bool v) : name(std::move(n)), value(v) {}
    std::string Name() const override { return name; }
    bool Value() const override { return value; }
    void SetValue(bool v) override { value = v; }
};
using FakeCheckBox = FakeToggle<proplist::CheckBox>;
using FakeRadioButton = FakeToggle<proplist::RadioButton>;

// Rows of cells; the first cell is the row's text. selections records every selection made.
template <typename Base>
struct FakeRows : Base {
    std::string name;
    // Appended to name to form the stored key, e.g. name "Items" with index 0 is filed as
    // "Items.0", and index -1 gives "L.-1".
    std::int32_t index;
    // Cells per row. AddRow makes every row at least one cell wide, so a box of zero columns still
    // has a first cell for the row's text.
    std::int32_t columns;
    std::vector<std::vector<std::string>> rows;
    // A value of -1 means no row is selected, and Text then returns an empty string.
    std::int32_t selected = -1;
    std::vector<std::int32_t> selections;

    FakeRows(std::string n, std::int32_t i, std::int32_t c)
        : name(std::move(n)), index(i), columns(c) {}
    std::string Name() const override { return name; }
    std::int32_t Index() const override { return index; }
    // The library stores this text as the "default" entry. With rows {a,b,c},{d,e,f} and selected
    // 1, the default is "d".
    std::string Text() const override { return selected >= 0 ? List(selected) : ""; }
    std::int32_t ListCount() const override { return static_cast<std::int32_t>(rows.size()); }
    std::string List(std::int32_t row) const override { return Cell(row, 0); }
    // The new row has max(columns, 1) cells and only the first is filled. A three-column box given
    // "p" holds {"p","",""}.
    void AddRow(const std::string& text) override {
        rows.emplace_back(static_cast<std::size_t>(std::max(columns, 1)));
        rows.back()[0] = text;
    }
    // Keeps every call, not just the last, so a restore that selects more than one row can be seen
    // as {0, 2} rather than just 2.
    void SetListIndex(std::int32_t row) override {
        selected = row;
        selections.push_back(row);
    }
    // Any row or column outside the rows, including negative ones, reads as an empty string
    // instead of indexing out of range. The column bound is the row's own size, so a row assigned
    // with fewer cells reads empty past its end.
    std::string Cell(std::int32_t row, std::int32_t column) const {
        if (row < 0 || row >= ListCount() || column < 0 ||
            column >= static_cast<std::int32_t>(rows[static_cast<std::size_t>(row)].size())) {
            return "";
        }
        return rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    }
};

struct FakePopup : FakeRows<proplist::PopupMenu> {
    // A pop-up menu is a single column of rows, so its text and its first cell are the same.
    FakePopup(std::string n, std::int32_t i) : FakeRows(std::move(n), i, 1) {}
};

struct FakeListbox : FakeRows<proplist::Listbox> {
    FakeListbox(std::string n, std::int32_t i, std::int32_t c) : FakeRows(std::move(n), i, c) {}
    std::int32_t ColumnCount() const override { return columns; }
    std::string Cell(std::int32_t row, std::int32_t column) const override {
        return FakeRows::Cell(row, column);
    }
    // Writes to a row or column outside the box are dropped silently.
    void SetCell(std::int32_t row, std::int32_t column, const std::string& text) override {
        if (row >= 0 && row < ListCount() && column >= 0 && column < columns) {
            rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
        }
    }
};

// Uses the root node, the document doc and the error checks of DocumentTest; Array is the one
// helper this file adds.
class ControlsTest : public DocumentTest {
  protected:
    // Returns the node stored under key after AddArray, so a test can append to the new array
    // directly.
    plistDict& Array(const std::string& key) {
        root.AddArray(key);
        return *root.child(key);
    }
};

// --- Colours -------------------------------------------------------------------------------------

TEST_F(ControlsTest, ColoursStoreAsSixUpperCaseHexDigitsAndReadBack) {
    // Each channel becomes two upper-case hex digits in red, green, blue order, e.g. {0x12, 0xAB,
    // 0x0C} becomes "12AB0C". The colour is stored as a plain string.
    const std::pair<Color, const char*> cases[] = {
        {{0, 0, 15}, "00000F"},
        {{255, 255, 255}, "FFFFFF"},
        {{0x12, 0xAB, 0x0C}, "12AB0C"},
        {{0, 0, 0}, "000000"},
    };
    for (const auto& [colour, text] : cases) {
        SCOPED_TRACE(text);
        // Every case writes the same key "c", so each later case also checks that a colour string
        // is overwritten in place.
        root.SetColor("c", colour);
        ExpectNoError();
        EXPECT_EQ(root.GetType("c"), "string");
        EXPECT_EQ(root.GetString("c"), text);
        EXPECT_EQ(root.GetColor("c"), colour);
        // Storing a colour in a dictionary leaves indexOf at -1.
        EXPECT_EQ(root.indexOf, -1);
    }
}

TEST_F(ControlsTest, ColourTextThatIsNotSixHexDigitsReadsAsBlack) {
    // Lower and mixed case are read, e.g. "abcdeF" gives {0xAB, 0xCD, 0xEF}. Any text that is not
    // exactly six hex digits, such as a sign, a space, a 0x prefix or the wrong length, reads as
    // black, not as the {1,2,3} default passed in.
    const std::pair<const char*, Color> cases[] = {
        {"00ff0a", {0, 255, 10}},
        {"", {}},
        {"12345", {}},
        {"1234567", {}},
        {"GG0000", {}},
        {"00 000", {}},
        {" 00000", {}},
        {"-10000", {}},
        {"0x1234", {}},
        {"abcdeF", {0xAB, 0xCD, 0xEF}},
    };
    for (const auto& [text, colour] : cases) {
        SCOPED_TRACE(text);
        root.SetString("c", text);
        EXPECT_EQ(root.GetColor("c", Color{1, 2, 3}), colour);
    }
}

// The default is returned and also written back as its hex text. Without a default the colour is
// black and "000000" is stored.
TEST_F(ControlsTest, GetColorOfAMissingKeyStoresTheDefault) {
    EXPECT_EQ(root.GetColor("tint", Color{1, 2, 3}), (Color{1, 2, 3}));
    EXPECT_EQ(root.GetString("tint"), "010203");
    EXPECT_EQ(root.GetColor("plain"), Color{});
    EXPECT_EQ(root.GetString("plain"), "000000");
}

// A boolean entry yields black instead of the default and sets a type-mismatch error.
TEST_F(ControlsTest, ColoursRefuseEntriesOfAnotherType) {
    root.SetBoolean("c", true);
    EXPECT_EQ(root.GetColor("c", Color{9, 9, 9}), Color{});
    ExpectError("Type Mismatch: c is a boolean");
    // indexOf is set beforehand to show that the refused SetColor leaves both the boolean and
    // indexOf as they were.
    root.indexOf = 5;
    root.SetColor("c", Color{1, 1, 1});
    ExpectError("Type Mismatch: c is a boolean");
    EXPECT_EQ(root.GetType("c"), "boolean");
    EXPECT_EQ(root.indexOf, 5);
    // A child dictionary is refused in the same way, and its type is named in the message.
    root.AddChild("node");
    EXPECT_EQ(root.GetColor("node"), Color{});
    ExpectError("Type Mismatch: node is a dict");
}

TEST_F(ControlsTest, AppendColorWorksOnArraysOnly) {
    plistDict& list = Array("L");
    // Each colour becomes one string element, appended in order.
    list.AppendColor(Color{0, 0, 15});
    list.AppendColor(Color{255, 0, 0});
    EXPECT_EQ(Describe(list), "[0:string=00000F, 1:string=FF0000]");
    // On a dictionary the append fails with "root is not an array", and no element "0" is created.
    root.AppendColor(Color{});
    ExpectError("root is not an array");
    EXPECT_FALSE(root.Exists("0"));
}

// --- Windows -------------------------------------------------------------------------------------

TEST_F(ControlsTest, WindowsStoreTitleAndBoundsAndRestoreThem) {
    FakeWindow window("Main", 10, -20, 300, 200);
    // The window is stored as a dictionary holding windowName and a WindowPos dictionary of left,
    // top, width and height, each an integer.
    root.SetWindow("W", window);
    ExpectNoError();
    EXPECT_EQ(Describe(*root.child("W")),
              "{windowName:string=Main, WindowPos:dict{left:integer=10, top:integer=-20, "
              "width:integer=300, height:integer=200}}");

    // Starts from different values so that equality after GetWindow proves every field was
    // restored.
    FakeWindow other("", 0, 0, 1, 1);
    root.GetWindow("W", other);
    ExpectNoError();
    EXPECT_EQ(other, window);
    // Moved before it is resized.
    EXPECT_EQ(other.calls, (std::vector<std::string>{"title", "left", "top", "width", "height"}));
}

// The window's node and its WindowPos already exist with their own entries. SetWindow keeps those
// entries and their places, and appends new keys after them, which is why windowName ends up last.
TEST_F(ControlsTest, SetWindowUpdatesInPlaceKeepingOtherEntries) {
    root.child("W")->SetString("note", "mine");
    root.child("W")->child("WindowPos")->SetString("zoom", "2");
    root.SetWindow("W", FakeWindow("T", 1, 2, 3, 4));
    EXPECT_EQ(Describe(*root.child("W")),
              "{note:string=mine, WindowPos:dict{zoom:string=2, left:integer=1, top:integer=2, "
              "width:integer=3, height:integer=4}, windowName:string=T}");
}

// With nothing stored, the window's current state is written under W and the window itself keeps
// its values.
TEST_F(ControlsTest, GetWindowOfAMissingKeyStoresTheWindowAndLeavesIt) {
    FakeWindow window("Here", 5, 6, 7, 8);
    const FakeWindow before = window;
    root.GetWindow("W", window);
    ExpectNoError();
    EXPECT_EQ(window, before);
    EXPECT_EQ(root.child("W")->GetString("windowName"), "Here");
    EXPECT_EQ(root.child("W")->child("WindowPos")->GetInteger("height"), 8);
}

// Each case shapes W differently before GetWindow. The expected window shows which fields were
// restored and which kept their start values, and error is the message left on the document.
TEST_F(ControlsTest, WindowsOfAnotherShapeRestoreWhatTheyCan) {
    struct Case {
        const char* name;
        void (*shape)(plistDict& root);
        FakeWindow expected;
        const char* error;
    };
    const FakeWindow start("Start", 1, 2, 3, 4);
    const Case cases[] = {
        {"key holds a string", [](plistDict& r) { r.SetString("W", "x"); }, start,
         "Type Mismatch: W is a string"},
        {"key holds an array", [](plistDict& r) { r.AddArray("W"); }, start,
         "Type Mismatch: W is a array"},
        {"position is a string",
         [](plistDict& r) {
             r.child("W")->SetString("windowName", "T");
             r.child("W")->SetString("WindowPos", "1,2");
         },
         FakeWindow("T", 1, 2, 3, 4), "Type Mismatch: WindowPos is a string"},
        {"title is a node",
         [](plistDict& r) {
             r.child("W")->AddChild("windowName");
             r.child("W")->child("WindowPos")->SetInteger("left", 9);
         },
         FakeWindow("Start", 9, 0, 0, 0), "Type Mismatch: windowName is a dict"},
        {"left is a date",
         [](plistDict& r) {
             r.child("W")->SetString("windowName", "T");
             plistDict* position = r.child("W")->child("WindowPos");
             position->SetDate("left", proplist::Date{2024, 1, 1, 0, 0, 0});
             position->SetString("top", "12");
             position->SetInteger("width", 30);
             position->AddArray("height");
         },
         FakeWindow("T", 1, 12, 30, 4), "Type Mismatch: height is a array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own document, so an error from one case cannot carry over into the
        // next.
        plist fresh;
        c.shape(*fresh.root);
        FakeWindow window = start;
        fresh.root->GetWindow("W", window);
        EXPECT_EQ(window, c.expected);
        EXPECT_TRUE(fresh.error);
        EXPECT_EQ(fresh.errorMessage, c.error);
    }
}

TEST_F(ControlsTest, AppendWindowAddsOneShapedElement) {
    plistDict& list = Array("L");
    list.AppendString("first");
    // The window becomes one dictionary element of the array, shaped as SetWindow shapes it.
    list.AppendWindow(FakeWindow("T", 1, 2, 3, 4));
    ExpectNoError();
    EXPECT_EQ(Describe(list),
              "[0:string=first, 1:dict{windowName:string=T, WindowPos:dict{left:integer=1, "
              "top:integer=2, width:integer=3, height:integer=4}}]");
    FakeWindow restored("", 0, 0, 0, 0);
    // An array element is read back by its index text, here "1".
    list.GetWindow("1", restored);
    EXPECT_EQ(restored, FakeWindow("T", 1, 2, 3, 4));
    root.AppendWindow(restored);
    ExpectError("root is not an array");
}

TEST_F(ControlsTest, CompositeOperationsEndWithTheirLastFailureShownOnce) {
    std::vector<std::string> shown;
    // Captures every message shown while doc.debug is on. Each one is pushed into the local vector
    // shown.
    proplist::SetMessageBox([&shown](const std::string& message) { shown.push_back(message); });
    doc.debug = true;
    root.child("W")->AddChild("windowName");
    root.SetWindow("W", FakeWindow("T", 1, 2, 3, 4));
    // The hook is cleared before the test ends, since the lambda holds a reference to shown.
    proplist::SetMessageBox(nullptr);
    // The bounds were stored after the failure, and it still stands.
    ExpectError("Type Mismatch: windowName is a dict");
    // The failure on windowName did not stop SetWindow, because the bounds were still stored after
    // it.
    EXPECT_EQ(root.child("W")->child("WindowPos")->GetInteger("height"), 4);
    EXPECT_EQ(shown, std::vector<std::string>{"Type Mismatch: windowName is a dict"});
}

// --- List boxes and pop-up menus -----------------------------------------------------------------

FakeListbox ThreeColumns() {
    // Two rows of three cells with the second row selected, so "d" is stored as the default. Each
    // call builds a fresh copy for use as an expected value.
    FakeListbox box("Items", 0, 3);
    box.rows = {{"a", "b", "c"}, {"d", "e", "f"}};
    box.selected = 1;
    return box;
}

TEST_F(ControlsTest, ListboxOfThreeColumnsSurvivesASaveAndLoad) {
    // The first document lives only inside the inner scope, so the file is saved and that document
    // is gone before the second one is opened on the same path.
    ScratchFolder folder;
    {
        plist file(folder / "l.plist");
        file.root->SetListbox(ThreeColumns());
        EXPECT_FALSE(file.error) << file.errorMessage;
        EXPECT_EQ(Describe(*file.root),
                  "{Items.0:dict{default:string=d, elements:array[0:array[0:string=a, "
                  "1:string=b, 2:string=c], 1:array[0:string=d, 1:string=e, 2:string=f]]}}");
        file.Save();
        ASSERT_FALSE(file.error) << file.errorMessage;
    }
    plist file(folder / "l.plist");
    ASSERT_FALSE(file.error) << file.errorMessage;
    FakeListbox empty("Items", 0, 3);
    // Passing true also selects the stored default row, which is why selected comes back as 1.
    file.root->GetListbox(empty, true);
    EXPECT_FALSE(file.error) << file.errorMessage;
    EXPECT_EQ(empty.rows, ThreeColumns().rows);
    EXPECT_EQ(empty.selected, 1);
}

TEST_F(ControlsTest, SetListboxTwiceStoresOnlyTheSecondState) {
    // One column and index 2, so the control is filed as "Items.2". Each element is a plain string
    // rather than an array of cells.
    FakeListbox box("Items", 2, 1);
    box.rows = {{"a"}, {"b"}, {"c"}};
    root.SetString("before", "x");
    root.SetListbox(box);
    box.rows.erase(box.rows.begin());
    box.selected = 0;
    // The second store replaces the whole "Items.2" entry where it stands, after "before". Its
    // elements drop "a", and its default becomes "b", the new row 0.
    root.SetListbox(box);
    ExpectNoError();
    EXPECT_EQ(Describe(root),
              "{before:string=x, Items.2:dict{default:string=b, "
              "elements:array[0:string=b, 1:string=c]}}");
}

TEST_F(ControlsTest, GetListboxSelectsTheLastRowMatchingTheDefaultWhenAsked) {
    // Rows "x", "y", "x" with row 0 selected store "x" as the default, under the key "L.-1"
    // because the index is -1.
    FakeListbox box("L", -1, 1);
    box.rows = {{"x"}, {"y"}, {"x"}};
    box.selected = 0;
    root.SetListbox(box);
    ASSERT_TRUE(root.Exists("L.-1"));

    FakeListbox quiet("L", -1, 1);
    // With false the rows are added but no row is selected at all.
    root.GetListbox(quiet, false);
    EXPECT_EQ(quiet.rows, box.rows);
    EXPECT_TRUE(quiet.selections.empty());

    FakeListbox chosen("L", -1, 1);
    // With true every row whose text equals the default is selected in turn, so the last match,
    // row 2, stays selected.
    root.GetListbox(chosen, true);
    EXPECT_EQ(chosen.selections, (std::vector<std::int32_t>{0, 2}));
    EXPECT_EQ(chosen.selected, 2);
}

TEST_F(ControlsTest, GetListboxOfAMissingKeyStoresTheBoxAndLeavesIt) {
    FakeListbox box = ThreeColumns();
    // Nothing is stored under "Items.0" yet, so the box is stored as it is. Its rows are not added
    // again, and it makes no selection.
    root.GetListbox(box, true);
    ExpectNoError();
    EXPECT_EQ(box.rows, ThreeColumns().rows) << "the rows are not added a second time";
    EXPECT_TRUE(box.selections.empty());
    EXPECT_EQ(root.child("Items.0")->child("elements")->count(), 2);
}

TEST_F(ControlsTest, ListboxesRestoreAcrossColumnCounts) {
    root.SetListbox(ThreeColumns());

    // Stored cells beyond the box's columns are skipped.
    FakeListbox two("Items", 0, 2);
    // With the box's two columns, each stored row of three cells fills only its first two cells.
    root.GetListbox(two, true);
    ExpectNoError();
    EXPECT_EQ(two.rows, (std::vector<std::vector<std::string>>{{"a", "b"}, {"d", "e"}}));

    // Rows of cells do not fit one column: they are added empty.
    FakeListbox one("Items", 0, 1);
    // A one-column box gets one empty row per stored row of cells. The error names element 1, the
    // last row read.
    root.GetListbox(one, false);
    ExpectError("Key 1 does not exist");
    EXPECT_EQ(one.rows, (std::vector<std::vector<std::string>>{{""}, {""}}));

    // Rows of one column fill the first cell of a wider box.
    FakeListbox single("Items", 1, 1);
    single.rows = {{"p"}, {"q"}};
    // Storing the one-column box replaces "Items.1" with plain string elements.
    root.SetListbox(single);
    FakeListbox wide("Items", 1, 3);
    root.GetListbox(wide, false);
    ExpectError("Type Mismatch: 1 is a string");
    EXPECT_EQ(wide.rows, (std::vector<std::vector<std::string>>{{"p", "", ""}, {"q", "", ""}}));
}

// In each block below, part of the stored control has the wrong type. The box keeps whatever rows
// were read before the failure.
TEST_F(ControlsTest, ListboxesOfAnotherShapeRestoreWhatTheyCan) {
    root.SetString("A.0", "text");
    FakeListbox a("A", 0, 1);
    root.GetListbox(a, true);
    ExpectError("Type Mismatch: A.0 is a string");
    EXPECT_TRUE(a.rows.empty());

    root.child("B.0")->SetString("elements", "x");
    FakeListbox b("B", 0, 1);
    root.GetListbox(b, true);
    ExpectError("Type Mismatch: elements is a string");
    EXPECT_TRUE(b.rows.empty());

    // A dictionary of elements is read by position; a missing position is an empty row.
    plistDict* elements = root.child("C.0")->child("elements");
    elements->SetString("1", "one");
    elements->SetString("0", "zero");
    // The default is a dictionary, so it cannot be matched against any row and no selection is
    // made.
    root.child("C.0")->AddChild("default");
    FakeListbox c("C", 0, 1);
    root.GetListbox(c, true);
    ExpectError("Type Mismatch: default is a dict");
    EXPECT_EQ(c.rows, (std::vector<std::vector<std::string>>{{"zero"}, {"one"}}));
    EXPECT_TRUE(c.selections.empty());

    // A two-column box whose single stored row holds a string cell and a dictionary cell. The
    // dictionary cell stays empty and is named by its index 1 in the error.
    FakeListbox d("D", 0, 2);
    root.child("D.0")->AddArray("elements");
    root.child("D.0")->child("elements")->AppendArray();
    root.child("D.0")->child("elements")->index(0)->AppendString("x");
    root.child("D.0")->child("elements")->index(0)->AppendDict();
    root.GetListbox(d, true);
    ExpectError("Type Mismatch: 1 is a dict");
    EXPECT_EQ(d.rows, (std::vector<std::vector<std::string>>{{"x", ""}}));
}

TEST_F(ControlsTest, PopupMenusStoreAndRestore) {
    FakePopup menu("Size", 3);
    menu.rows = {{"Small"}, {"Large"}};
    menu.selected = 1;
    // A pop-up menu is stored like a one-column list box: "Size.3" holding a default and string
    // elements.
    root.SetPopup(menu);
    ExpectNoError();
    EXPECT_EQ(Describe(root),
              "{Size.3:dict{default:string=Large, elements:array[0:string=Small, "
              "1:string=Large]}}");
    FakePopup empty("Size", 3);
    root.GetPopup(empty, true);
    ExpectNoError();
    EXPECT_EQ(empty.rows, menu.rows);
    EXPECT_EQ(empty.selected, 1);
}

// A control that stores itself into a node whenever it changes, as an application may do from
// a table's or a combo box's change signals. Restoring it into that node replaces the very
// entry that the restore reads.
template <typename Rows>
struct SavingControl : Rows {
    using Rows::Rows;
    // The node the control writes itself into. It must be set before any row is added or selected,
    // since Save dereferences it.
    plistDict* node = nullptr;
    void Save() {
        // The choice is made at compile time, so one template covers both list boxes and pop-up
        // menus.
        if constexpr (std::is_base_of_v<proplist::Listbox, Rows>) {
            node->SetListbox(*this);
        } else {
            node->SetPopup(*this);
        }
    }
    // Every row added, and every selection made, during a restore stores the partly filled control
    // over the very entry being read.
    void AddRow(const std::string& text) override {
        Rows::AddRow(text);
        Save();
    }
    void SetListIndex(std::int32_t row) override {
        Rows::SetListIndex(row);
        Save();
    }
};

struct SavingListbox : SavingControl<FakeListbox> {
    using SavingControl::SavingControl;
    // Each cell written by a restore also stores the control again.
    void SetCell(std::int32_t row, std::int32_t column, const std::string& text) override {
        FakeListbox::SetCell(row, column, text);
        Save();
    }
};

TEST_F(ControlsTest, ControlsThatStoreThemselvesWhileTheyAreRestored) {
    root.SetListbox(ThreeColumns());
    SavingListbox box("Items", 0, 3);
    box.node = &root;
    // Even though each step of this restore rewrites "Items.0", the box ends up with every stored
    // row and the stored selection.
    root.GetListbox(box, true);
    EXPECT_EQ(box.rows, ThreeColumns().rows);
    EXPECT_EQ(box.selected, 1);
    // Reading into a plain box afterwards shows what the last store from inside the restore left
    // behind.
    FakeListbox again("Items", 0, 3);
    root.GetListbox(again, true);
    EXPECT_EQ(again.rows, ThreeColumns().rows) << "the last store held the whole box";

    FakePopup menu("Size", 3);
    menu.rows = {{"Small"}, {"Large"}};
    menu.selected = 1;
    root.SetPopup(menu);
    SavingControl<FakePopup> saving("Size", 3);
    saving.node = &root;
    // Same check for a pop-up menu rewriting "Size.3" while it is read.
    root.GetPopup(saving, true);
    EXPECT_EQ(saving.rows, menu.rows);
    EXPECT_EQ(saving.selected, 1);
    ExpectNoError();
}

TEST_F(ControlsTest, AppendListboxAndPopupFileUnderTheControlKey) {
    plistDict& list = Array("L");
    list.AppendString("first");
    // Each control adds one element to the array, yet Exists still finds it by its control key.
    list.AppendListbox(ThreeColumns());
    FakePopup menu("Menu", 0);
    list.AppendPopup(menu);
    ExpectNoError();
    EXPECT_TRUE(list.Exists("Items.0"));
    EXPECT_TRUE(list.Exists("Menu.0"));
    // The string plus the two controls make three elements, so no control added more than one.
    EXPECT_EQ(list.count(), 3);
    // On a dictionary both appends fail with "root is not an array", and nothing is filed under
    // the control key.
    root.AppendListbox(ThreeColumns());
    ExpectError("root is not an array");
    root.AppendPopup(menu);
    ExpectError("root is not an array");
    EXPECT_FALSE(root.Exists("Items.0"));
}

// --- Lists of strings ----------------------------------------------------------------------------

TEST_F(ControlsTest, SetListStoresTheClampedRange) {
    const std::vector<std::string> abc = {"a", "b", "c", "d"};
    struct Case {
        std::int32_t first, last;
        const char* stored;
    };
    // The cases show that a last index past the end stops at 3 and that a first index outside the
    // list starts from 0. For example, {4, 1} stores a and b, while {2, 1} is in range and stores
    // nothing.
    const Case cases[] = {
        {1, 2, "[0:string=b, 1:string=c]"},
        {0, 99, "[0:string=a, 1:string=b, 2:string=c, 3:string=d]"},
        {4, 1, "[0:string=a, 1:string=b]"},
        {2, 1, "[]"},
        {-5, 1, "[0:string=a, 1:string=b]"},
        {0, -1, "[]"},
        {INT32_MIN, INT32_MAX, "[0:string=a, 1:string=b, 2:string=c, 3:string=d]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        root.SetList("list", abc, c.first, c.last);
        ExpectNoError();
        EXPECT_EQ(Describe(*root.child("list")), c.stored);
    }
    // An empty list still stores an empty array.
    root.SetList("none", {}, 0, 5);
    EXPECT_EQ(Describe(*root.child("none")), "[]");
}

TEST_F(ControlsTest, SetListReplacesWhateverTheKeyHeld) {
    root.SetString("7", "scalar");
    // A scalar under the key is replaced by the array.
    root.SetList("7", {"x"}, 0, 0);
    ExpectNoError();
    EXPECT_EQ(Describe(root), "{7:array[0:string=x]}");
    root.child("d")->SetString("k", "v");
    // A dictionary with entries is replaced by the array as well.
    root.SetList("d", {"y"}, 0, 0);
    EXPECT_EQ(Describe(*root.child("d")), "[0:string=y]");
}

TEST_F(ControlsTest, GetListReplacesTheCallersList) {
    root.SetList("list", {"a", "b", "c"}, 0, 2);
    std::vector<std::string> list = {"old"};
    // The caller's vector is replaced, not appended to, so "old" is gone.
    root.GetList("list", list, 0);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b", "c"}));
    // With 1 the list gets one empty string before the stored elements.
    root.GetList("list", list, 1);
    EXPECT_EQ(list, (std::vector<std::string>{"", "a", "b", "c"}));
    ExpectNoError();

    // A missing key empties the list and leaves a dictionary stored under that key.
    root.GetList("missing", list, 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(root.GetType("missing"), "dict");
    root.GetList("missing", list, 1);
    EXPECT_EQ(list, std::vector<std::string>{""});
    ExpectNoError();
}

TEST_F(ControlsTest, ListsOfAnotherShapeRestoreWhatTheyCan) {
    root.SetString("s", "text");
    std::vector<std::string> list = {"kept"};
    // A string entry cannot be read as a list, so the caller's list is left as it was.
    root.GetList("s", list, 0);
    ExpectError("Type Mismatch: s is a string");
    EXPECT_EQ(list, std::vector<std::string>{"kept"});

    plistDict& mixed = Array("mixed");
    mixed.AppendString("a");
    mixed.AppendDict();
    mixed.AppendInteger(3);
    // The dictionary element reads as an empty string and is named by index in the error, while
    // the integer reads as its text "3".
    root.GetList("mixed", list, 0);
    ExpectError("Type Mismatch: 1 is a dict");
    EXPECT_EQ(list, (std::vector<std::string>{"a", "", "3"}));
    EXPECT_EQ(mixed.count(), 3) << "reading adds nothing";
}

TEST_F(ControlsTest, AppendListAddsExactlyOneArray) {
    plistDict& list = Array("L");
    // The range 1..5 stops at the last index, giving b and c as one nested array.
    list.AppendList({"a", "b", "c"}, 1, 5);
    ExpectNoError();
    EXPECT_EQ(Describe(list), "[0:array[0:string=b, 1:string=c]]");
    // A first index of -1 starts from 0, so "z" is stored.
    list.AppendList({"z"}, -1, 0);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(Describe(*list.index(1)), "[0:string=z]");
    root.AppendList({"a"}, 0, 0);
    ExpectError("root is not an array");
}

// Keys handed in may be texts held by the node itself, which storing moves in memory.
TEST_F(ControlsTest, KeysMayLiveInTheEditedNode) {
    // Eight entries whose values are the texts key0 to key7. Each call below is handed a reference
    // into root.values, so the key lives in the very node the call edits.
    for (int i = 0; i < 8; ++i) {
        root.SetString("name" + std::to_string(i), "key" + std::to_string(i));
    }
    root.SetList(root.values.at("name0"), {"a"}, 0, 0);
    root.SetWindow(root.values.at("name1"), FakeWindow("T", 1, 2, 3, 4));
    root.SetColor(root.values.at("name2"), Color{1, 2, 3});
    FakeWindow window("", 0, 0, 0, 0);
    root.GetWindow(root.values.at("name3"), window);
    std::vector<std::string> list;
    root.GetList(root.values.at("name4"), list, 0);
    EXPECT_EQ(root.GetColor(root.values.at("name5"), Color{4, 5, 6}), (Color{4, 5, 6}));
    ExpectNoError();
    // Each call stored under the text it was handed, even though the call itself added entries to
    // that node.
    for (const char* key : {"key0", "key1", "key2", "key3", "key4", "key5"}) {
        EXPECT_TRUE(root.Exists(key)) << key;
    }
}

// --- Single-value controls -----------------------------------------------------------------------

TEST_F(ControlsTest, SingleValueControlsRoundTrip) {
    // Each control is stored under its name: text fields as strings and toggles as booleans, in
    // call order.
    root.SetEditField(FakeEditField("Total", "12.50"));
    root.SetStaticText(FakeStaticText("Caption", "Sub-total"));
    root.SetCheckbox(FakeCheckBox("GSTBox", true));
    root.SetRadio(FakeRadioButton("Option", false));
    ExpectNoError();
    EXPECT_EQ(Describe(root),
              "{Total:string=12.50, Caption:string=Sub-total, GSTBox:boolean=true, "
              "Option:boolean=false}");

    // Every control starts from a value different from the stored one, so the checks prove each
    // getter restored it.
    FakeEditField field("Total", "");
    FakeStaticText label("Caption", "");
    FakeCheckBox box("GSTBox", false);
    FakeRadioButton radio("Option", true);
    root.GetEditField(field);
    root.GetStaticText(label);
    root.GetCheckbox(box);
    root.GetRadio(radio);
    ExpectNoError();
    EXPECT_EQ(field.text, "12.50");
    EXPECT_EQ(label.caption, "Sub-total");
    EXPECT_TRUE(box.value);
    EXPECT_FALSE(radio.value);
}

TEST_F(ControlsTest, SingleValueGettersOnAMissingKeyStoreTheControlAndLeaveIt) {
    FakeEditField field("F", "typed");
    FakeStaticText label("L", "shown");
    FakeCheckBox box("C", false);
    FakeRadioButton radio("R", true);
    // Nothing is stored under these names yet, so each getter writes the control's current value
    // and leaves the control as it is.
    root.GetEditField(field);
    root.GetStaticText(label);
    root.GetCheckbox(box);
    root.GetRadio(radio);
    ExpectNoError();
    EXPECT_EQ(field.text, "typed");
    EXPECT_EQ(label.caption, "shown");
    EXPECT_FALSE(box.value);
    EXPECT_TRUE(radio.value);
    EXPECT_EQ(Describe(root), "{F:string=typed, L:string=shown, C:boolean=false, R:boolean=true}");
}

TEST_F(ControlsTest, SingleValueGettersLeaveTheControlWhenTheEntryCannotHoldIt) {
    // A dictionary and an array under text-field names are reported as missing keys, and the
    // fields keep their text.
    root.AddChild("F");
    root.AddArray("L");
    // A string for a check box and an integer for a radio button are type mismatches, and the
    // controls keep their values.
    root.SetString("C", "yes");
    root.SetInteger("R", 1);
    FakeEditField field("F", "typed");
    root.GetEditField(field);
    ExpectError("Key F does not exist");
    EXPECT_EQ(field.text, "typed");
    FakeStaticText label("L", "shown");
    root.GetStaticText(label);
    ExpectError("Key L does not exist");
    EXPECT_EQ(label.caption, "shown");
    FakeCheckBox box("C", true);
    root.GetCheckbox(box);
    ExpectError("Type Mismatch: C is a string");
    EXPECT_TRUE(box.value);
    FakeRadioButton radio("R", true);
    root.GetRadio(radio);
    ExpectError("Type Mismatch: R is a integer");
    EXPECT_TRUE(radio.value);

    // A number stored for a text field still reads as its text.
    FakeEditField number("R", "");
    root.GetEditField(number);
    EXPECT_EQ(number.text, "1");
}

}  // namespace
