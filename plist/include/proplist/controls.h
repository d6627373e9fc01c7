// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// The window controls whose state a node can store and restore, as small interfaces that a
// user-interface layer implements over its own widgets. Rows and columns count from 0.

#include <cstdint>
#include <string>

#include <proplist/export.h>

namespace proplist {

// A colour of 8-bit red, green and blue components; black by default.
struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(const Color&, const Color&) = default;
};

// The hexadecimal digits a colour is stored in ("00000F"), shared with the Qt adapters, which
// spell keys and text in them too. The value of a digit of either case, or -1 for any other
// character.
constexpr int HexDigitValue(char32_t c) {
    if (c >= U'0' && c <= U'9') {
        return static_cast<int>(c - U'0');
    }
    if (c >= U'A' && c <= U'F') {
        return static_cast<int>(c - U'A') + 10;
    }
    if (c >= U'a' && c <= U'f') {
        return static_cast<int>(c - U'a') + 10;
    }
    return -1;
}
// The upper-case digit of the low four bits of value.
constexpr char HexDigit(unsigned value) {
    return "0123456789ABCDEF"[value & 0xFU];
}

// A top-level window: its title and the bounds of its content area.
class PROPLIST_EXPORT Window {
  public:
    virtual ~Window() = default;
    virtual std::string Title() const = 0;
    virtual void SetTitle(const std::string& title) = 0;
    virtual std::int32_t Left() const = 0;
    virtual void SetLeft(std::int32_t left) = 0;
    virtual std::int32_t Top() const = 0;
    virtual void SetTop(std::int32_t top) = 0;
    virtual std::int32_t Width() const = 0;
    virtual void SetWidth(std::int32_t width) = 0;
    virtual std::int32_t Height() const = 0;
    virtual void SetHeight(std::int32_t height) = 0;
};

// A field of editable text.
class PROPLIST_EXPORT EditField {
  public:
    virtual ~EditField() = default;
    virtual std::string Name() const = 0;
    virtual std::string Text() const = 0;
    virtual void SetText(const std::string& text) = 0;
};

// A label.
class PROPLIST_EXPORT StaticText {
  public:
    virtual ~StaticText() = default;
    virtual std::string Name() const = 0;
    virtual std::string Caption() const = 0;
    virtual void SetCaption(const std::string& caption) = 0;
};

class PROPLIST_EXPORT CheckBox {
  public:
    virtual ~CheckBox() = default;
    virtual std::string Name() const = 0;
    virtual bool Value() const = 0;
    virtual void SetValue(bool value) = 0;
};

class PROPLIST_EXPORT RadioButton {
  public:
    virtual ~RadioButton() = default;
    virtual std::string Name() const = 0;
    virtual bool Value() const = 0;
    virtual void SetValue(bool value) = 0;
};

// A pop-up menu of text items, one of them selected.
class PROPLIST_EXPORT PopupMenu {
  public:
    virtual ~PopupMenu() = default;
    virtual std::string Name() const = 0;
    // The control's number among controls of the same name; -1 when it stands alone.
    virtual std::int32_t Index() const = 0;
    // Text of the selected item; "" when none is selected.
    virtual std::string Text() const = 0;
    virtual std::int32_t ListCount() const = 0;
    // Text of the item in row; "" for a row that is not there.
    virtual std::string List(std::int32_t row) const = 0;
    // Appends an item.
    virtual void AddRow(const std::string& text) = 0;
    // Selects the item in row.
    virtual void SetListIndex(std::int32_t row) = 0;
};

// A list of rows of one or more columns, one row selected.
class PROPLIST_EXPORT Listbox {
  public:
    virtual ~Listbox() = default;
    virtual std::string Name() const = 0;
    // The control's number among controls of the same name; -1 when it stands alone.
    virtual std::int32_t Index() const = 0;
    // First-column text of the selected row; "" when none is selected.
    virtual std::string Text() const = 0;
    virtual std::int32_t ListCount() const = 0;
    // First-column text of row; "" for a row that is not there.
    virtual std::string List(std::int32_t row) const = 0;
    // Appends a row whose first cell holds text.
    virtual void AddRow(const std::string& text) = 0;
    // Selects row.
    virtual void SetListIndex(std::int32_t row) = 0;
    virtual std::int32_t ColumnCount() const = 0;
    // Text of one cell; "" for a cell that is not there.
    virtual std::string Cell(std::int32_t row, std::int32_t column) const = 0;
    // Sets the text of one cell; a cell that is not there is left alone.
    virtual void SetCell(std::int32_t row, std::int32_t column, const std::string& text) = 0;
};

}  // namespace proplist
