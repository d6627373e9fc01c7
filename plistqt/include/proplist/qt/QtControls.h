// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// The library's control interfaces over Qt widgets, so that a node can store and restore a
// window's bounds and the state of its controls. Each adapter refers to a widget that must
// outlive it. A control's name is its objectName; its index is the integer "index" property
// when the widget carries one, and -1 otherwise.

#include <proplist/controls.h>
#include <proplist/qt/Export.h>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QObject;
class QRadioButton;
class QTableWidget;
class QWidget;

namespace proplist::qt {

// A top-level widget. Left, Top, Width and Height are its content area (geometry()), not its
// frame, so that a window put back where it was stored does not creep by its title bar.
class PROPLIST_QT_EXPORT QtWindow : public Window {
  public:
    explicit QtWindow(QWidget& widget) : widget_(widget) {}
    std::string Title() const override;
    void SetTitle(const std::string& title) override;
    std::int32_t Left() const override;
    void SetLeft(std::int32_t left) override;
    std::int32_t Top() const override;
    void SetTop(std::int32_t top) override;
    std::int32_t Width() const override;
    void SetWidth(std::int32_t width) override;
    std::int32_t Height() const override;
    void SetHeight(std::int32_t height) override;

  private:
    QWidget& widget_;
};

class PROPLIST_QT_EXPORT QtEditField : public EditField {
  public:
    explicit QtEditField(QLineEdit& field) : field_(field) {}
    std::string Name() const override;
    std::string Text() const override;
    void SetText(const std::string& text) override;

  private:
    QLineEdit& field_;
};

class PROPLIST_QT_EXPORT QtStaticText : public StaticText {
  public:
    explicit QtStaticText(QLabel& label) : label_(label) {}
    std::string Name() const override;
    std::string Caption() const override;
    void SetCaption(const std::string& caption) override;

  private:
    QLabel& label_;
};

// Checked is true; unchecked and partly checked are false.
class PROPLIST_QT_EXPORT QtCheckBox : public CheckBox {
  public:
    explicit QtCheckBox(QCheckBox& box) : box_(box) {}
    std::string Name() const override;
    bool Value() const override;
    void SetValue(bool value) override;

  private:
    QCheckBox& box_;
};

// Setting false clears the button even when it is the checked one of its group.
class PROPLIST_QT_EXPORT QtRadioButton : public RadioButton {
  public:
    explicit QtRadioButton(QRadioButton& button) : button_(button) {}
    std::string Name() const override;
    bool Value() const override;
    void SetValue(bool value) override;

  private:
    QRadioButton& button_;
};

class PROPLIST_QT_EXPORT QtPopupMenu : public PopupMenu {
  public:
    explicit QtPopupMenu(QComboBox& menu) : menu_(menu) {}
    std::string Name() const override;
    std::int32_t Index() const override;
    std::string Text() const override;
    std::int32_t ListCount() const override;
    std::string List(std::int32_t row) const override;
    void AddRow(const std::string& text) override;
    // A row that is not there selects nothing.
    void SetListIndex(std::int32_t row) override;

  private:
    QComboBox& menu_;
};

// A table as a list box: the selected row is the current one. A row added to a table without
// columns gives it one.
class PROPLIST_QT_EXPORT QtListbox : public Listbox {
  public:
    explicit QtListbox(QTableWidget& table) : table_(table) {}
    std::string Name() const override;
    std::int32_t Index() const override;
    std::string Text() const override;
    std::int32_t ListCount() const override;
    std::string List(std::int32_t row) const override;
    void AddRow(const std::string& text) override;
    // A row that is not there selects nothing.
    void SetListIndex(std::int32_t row) override;
    std::int32_t ColumnCount() const override;
    std::string Cell(std::int32_t row, std::int32_t column) const override;
    void SetCell(std::int32_t row, std::int32_t column, const std::string& text) override;

  private:
    QTableWidget& table_;
};

}  // namespace proplist::qt
