// SPDX-License-Identifier: BSD-2-Clause
#include <proplist/qt/QtControls.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QVariant>

namespace proplist::qt {

namespace {

std::string ToStd(const QString& text) {
    return text.toStdString();
}

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

std::string NameOf(const QObject& object) {
    return ToStd(object.objectName());
}

// Reads the dynamic "index" property and accepts only integer types; a missing property, a string
// or a double gives -1.
std::int32_t IndexOf(const QObject& object) {
    const QVariant index = object.property("index");
    switch (index.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort: {
            bool ok = false;
            const qlonglong value = index.toLongLong(&ok);
            // The range test keeps the cast from truncating: 2147483647 passes, while 2147483648
            // gives -1.
            return ok && value >= INT32_MIN && value <= INT32_MAX ? static_cast<std::int32_t>(value)
                                                                  : -1;
        }
        default:
            return -1;
    }
}

}  // namespace

// --- Window --------------------------------------------------------------------------------------

std::string QtWindow::Title() const {
    return ToStd(widget_.windowTitle());
}

void QtWindow::SetTitle(const std::string& title) {
    widget_.setWindowTitle(FromStd(title));
}

std::int32_t QtWindow::Left() const {
    // geometry() is the client area without the window frame, so these four getters match what the
    // setters below write back.
    return widget_.geometry().left();
}

std::int32_t QtWindow::Top() const {
    return widget_.geometry().top();
}

std::int32_t QtWindow::Width() const {
    return widget_.geometry().width();
}

std::int32_t QtWindow::Height() const {
    return widget_.geometry().height();
}

// Through setGeometry, as the bounds were read: move() would place the frame instead.
void QtWindow::SetLeft(std::int32_t left) {
    QRect box = widget_.geometry();
    box.moveLeft(left);
    widget_.setGeometry(box);
}

void QtWindow::SetTop(std::int32_t top) {
    QRect box = widget_.geometry();
    box.moveTop(top);
    widget_.setGeometry(box);
}

// setWidth keeps the left edge and moves the right one; SetHeight likewise keeps the top edge.
void QtWindow::SetWidth(std::int32_t width) {
    QRect box = widget_.geometry();
    box.setWidth(width);
    widget_.setGeometry(box);
}

void QtWindow::SetHeight(std::int32_t height) {
    QRect box = widget_.geometry();
    box.setHeight(height);
    widget_.setGeometry(box);
}

// --- Single-value controls -----------------------------------------------------------------------

std::string QtEditField::Name() const {
    return NameOf(field_);
}

std::string QtEditField::Text() const {
    return ToStd(field_.text());
}

void QtEditField::SetText(const std::string& text) {
    field_.setText(FromStd(text));
}

std::string QtStaticText::Name() const {
    return NameOf(label_);
}

std::string QtStaticText::Caption() const {
    return ToStd(label_.text());
}

void QtStaticText::SetCaption(const std::string& caption) {
    label_.setText(FromStd(caption));
}

std::string QtCheckBox::Name() const {
    return NameOf(box_);
}

// A partially checked box reads as false; SetValue only ever writes Checked or Unchecked.
bool QtCheckBox::Value() const {
    return box_.checkState() == Qt::Checked;
}

void QtCheckBox::SetValue(bool value) {
    box_.setCheckState(value ? Qt::Checked : Qt::Unchecked);
}

std::string QtRadioButton::Name() const {
    return NameOf(button_);
}

bool QtRadioButton::Value() const {
    return button_.isChecked();
}

void QtRadioButton::SetValue(bool value) {
    // Checking a button, or clearing one that is already clear, needs no help; only clearing the
    // checked button takes the path below.
    if (value || !button_.isChecked()) {
        button_.setChecked(value);
        return;
    }
    // The checked button of an exclusive group refuses to be cleared on its own.
    QButtonGroup* group = button_.group();
    // Both exclusivity flags are saved so that each is turned back on only if it was on before the
    // clear.
    const bool groupExclusive = group != nullptr && group->exclusive();
    const bool autoExclusive = button_.autoExclusive();
    if (groupExclusive) {
        group->setExclusive(false);
    }
    button_.setAutoExclusive(false);
    button_.setChecked(false);
    button_.setAutoExclusive(autoExclusive);
    if (groupExclusive) {
        group->setExclusive(true);
    }
}

// --- Pop-up menu ---------------------------------------------------------------------------------

std::string QtPopupMenu::Name() const {
    return NameOf(menu_);
}

// Index comes from the control's "index" property, not from its selection; the selected row is
// what SetListIndex sets.
std::int32_t QtPopupMenu::Index() const {
    return IndexOf(menu_);
}

std::string QtPopupMenu::Text() const {
    // With nothing selected currentIndex is -1, and the text is empty.
    return menu_.currentIndex() >= 0 ? ToStd(menu_.currentText()) : std::string();
}

std::int32_t QtPopupMenu::ListCount() const {
    return menu_.count();
}

std::string QtPopupMenu::List(std::int32_t row) const {
    return row >= 0 && row < menu_.count() ? ToStd(menu_.itemText(row)) : std::string();
}

void QtPopupMenu::AddRow(const std::string& text) {
    menu_.addItem(FromStd(text));
}

void QtPopupMenu::SetListIndex(std::int32_t row) {
    // Any row outside 0..count-1 clears the selection rather than being clamped; with 3 items, row
    // 3 gives -1.
    menu_.setCurrentIndex(row >= 0 && row < menu_.count() ? row : -1);
}

// --- List box ------------------------------------------------------------------------------------

std::string QtListbox::Name() const {
    return NameOf(table_);
}

std::int32_t QtListbox::Index() const {
    return IndexOf(table_);
}

std::string QtListbox::Text() const {
    // When no row is current, currentRow is -1, Cell finds no item there and the text is empty.
    return List(table_.currentRow());
}

std::int32_t QtListbox::ListCount() const {
    return table_.rowCount();
}

std::string QtListbox::List(std::int32_t row) const {
    return Cell(row, 0);
}

void QtListbox::AddRow(const std::string& text) {
    // New rows are written in column 0, so a table with no columns gets one first; existing
    // columns are kept.
    if (table_.columnCount() == 0) {
        table_.setColumnCount(1);
    }
    const int row = table_.rowCount();
    table_.insertRow(row);
    // The table takes ownership of the new item.
    table_.setItem(row, 0, new QTableWidgetItem(FromStd(text)));
}

void QtListbox::SetListIndex(std::int32_t row) {
    if (row >= 0 && row < table_.rowCount()) {
        table_.setCurrentCell(row, 0);
    } else {
        // Out-of-range rows clear the current cell instead of keeping the old one.
        table_.setCurrentCell(-1, -1);
    }
}

std::int32_t QtListbox::ColumnCount() const {
    return table_.columnCount();
}

std::string QtListbox::Cell(std::int32_t row, std::int32_t column) const {
    const QTableWidgetItem* item = table_.item(row, column);
    // Cells in range that were never set have no item and read as empty, as do out-of-range cells.
    return item != nullptr ? ToStd(item->text()) : std::string();
}

void QtListbox::SetCell(std::int32_t row, std::int32_t column, const std::string& text) {
    // Writes never grow the table; a cell outside the current rows and columns is dropped
    // silently.
    if (row < 0 || row >= table_.rowCount() || column < 0 || column >= table_.columnCount()) {
        return;
    }
    // An existing item is reused so its other settings stay; only an empty cell gets a new item.
    if (QTableWidgetItem* item = table_.item(row, column)) {
        item->setText(FromStd(text));
    } else {
        table_.setItem(row, column, new QTableWidgetItem(FromStd(text)));
    }
}

}  // namespace proplist::qt
