// SPDX-License-Identifier: BSD-2-Clause
// Storing and restoring the state of window controls, colours and lists of strings. Keys are
// copied on entry: a caller's text may live in an entry of this node, which storing moves.

#include <utility>
#include <vector>

#include <proplist/plist.h>
#include "text.h"

namespace proplist {

namespace {

using detail::Entry;

std::string ColourText(const Color& colour) {
    std::string out;
    for (const std::uint8_t component : {colour.red, colour.green, colour.blue}) {
        out.push_back(HexDigit(component >> 4U));
        out.push_back(HexDigit(component));
    }
    return out;
}

// A char as the character it stands for: a byte from 0x80 up is no digit.
int HexValue(char c) {
    return HexDigitValue(static_cast<unsigned char>(c));
}

// The colour in six hexadecimal digits; black for any other text.
Color ParseColour(std::string_view text) {
    if (text.size() != 6) {
        return {};
    }
    std::uint8_t components[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return {};
        }
        components[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return Color{components[0], components[1], components[2]};
}

// A list box or pop-up menu is stored under its name, a full stop and its index.
template <typename Control>
std::string ControlKey(const Control& control) {
    return control.Name() + "." + text::FormatInt(control.Index());
}

std::string Mismatch(std::string_view key, std::string_view type) {
    return "Type Mismatch: " + std::string(key) + " is a " + std::string(type);
}

// The steps of a composite operation each clear the error before they work; this keeps the
// last failure of any step, so that the operation ends with it standing.
class Failures {
  public:
    Failures(plistDict& node, plist* document) : node_(node), document_(document) {}
    // Takes note of the failure the last step reported, if any.
    void Note() {
        if (document_ != nullptr && document_->error) {
            last_ = document_->errorMessage;
        }
    }
    void Report(std::string message) {
        node_.SetError(true, message);
        last_ = std::move(message);
    }
    // Puts the last failure back; it was shown when it was first reported.
    ~Failures() {
        if (!last_.empty() && document_ != nullptr) {
            document_->error = true;
            document_->errorMessage = last_;
        }
    }
    Failures(const Failures&) = delete;
    Failures& operator=(const Failures&) = delete;

  private:
    plistDict& node_;
    plist* document_;
    std::string last_;
};

// first and last limited to list: a first below 0 or past the end counts as 0, a last past
// the end as the end.
void Clamp(const std::vector<std::string>& list, std::int32_t firstIn, std::int32_t lastIn,
           std::int64_t& first, std::int64_t& last) {
    const std::int64_t end = static_cast<std::int64_t>(list.size()) - 1;
    first = firstIn < 0 || firstIn > end ? 0 : firstIn;
    last = std::min<std::int64_t>(lastIn, end);
}

}  // namespace

void plistDict::MarkUnsearched(std::string_view key) {
    if (Entry* entry = Find(key)) {
        entry->SetMark(true, false);
        Changed();
    }
}

plistDict* plistDict::StateNode(std::string_view key, std::string& mismatch) {
    const Entry* entry = Find(key);
    if (entry == nullptr) {
        return nullptr;
    }
    plistDict* node = entry->node();
    if (node == nullptr || node->isArray) {
        mismatch = Mismatch(key, TypeNameOf(*entry));
        return nullptr;
    }
    return node;
}

plistDict* plistDict::EnsureStateNode(std::string_view key, std::string& mismatch) {
    if (!Exists(key)) {
        AddChild(key);
    }
    return StateNode(key, mismatch);
}

// --- Colours -------------------------------------------------------------------------------------

void plistDict::SetColor(std::string_view keyText, const Color& colour) {
    const std::string key(keyText);
    if (CheckType(key, "string") == 0) {
        return;
    }
    SetString(key, ColourText(colour));
    indexOf = -1;
}

Color plistDict::GetColor(std::string_view keyText, const Color& defaultValue) {
    const std::string key(keyText);
    if (!Exists(key)) {
        SetColor(key, defaultValue);
    }
    const Entry* entry = Find(key);
    if (entry == nullptr) {
        return {};
    }
    if (const std::string& type = TypeNameOf(*entry); type != "string") {
        SetError(true, Mismatch(key, type));
        return {};
    }
    return ParseColour(GetValue(key));
}

void plistDict::AppendColor(const Color& colour) {
    AppendString(ColourText(colour));
}

// --- Windows -------------------------------------------------------------------------------------

namespace {

void StoreBounds(plistDict& position, const Window& window) {
    position.SetInteger("left", window.Left());
    position.SetInteger("top", window.Top());
    position.SetInteger("width", window.Width());
    position.SetInteger("height", window.Height());
}

}  // namespace

void plistDict::SetWindow(std::string_view keyText, const Window& window) {
    const std::string key(keyText);
    Failures failures(*this, rootClass);
    std::string mismatch;
    plistDict* node = EnsureStateNode(key, mismatch);
    if (node == nullptr) {
        failures.Report(mismatch);
        return;
    }
    MarkUnsearched(key);
    node->SetString("windowName", window.Title());
    failures.Note();
    plistDict* position = node->EnsureStateNode("WindowPos", mismatch);
    if (position == nullptr) {
        failures.Report(mismatch);
        return;
    }
    const std::int32_t bounds[4] = {window.Left(), window.Top(), window.Width(), window.Height()};
    const char* names[4] = {"left", "top", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        position->SetInteger(names[i], bounds[i]);
        failures.Note();
    }
}

void plistDict::GetWindow(std::string_view keyText, Window& window) {
    const std::string key(keyText);
    Failures failures(*this, rootClass);
    if (!Exists(key)) {
        SetWindow(key, window);
        failures.Note();
    }
    std::string mismatch;
    plistDict* node = StateNode(key, mismatch);
    if (node == nullptr) {
        failures.Report(mismatch);
        return;
    }
    if (const Entry* title = node->Find("windowName");
        title != nullptr && title->node() != nullptr) {
        failures.Report(Mismatch("windowName", node->TypeNameOf(*title)));
    } else {
        window.SetTitle(node->GetString("windowName"));
        failures.Note();
    }
    plistDict* position = node->EnsureStateNode("WindowPos", mismatch);
    if (position == nullptr) {
        failures.Report(mismatch);
        return;
    }
    // Moved before it is resized.
    using Setter = void (Window::*)(std::int32_t);
    const std::pair<const char*, Setter> bounds[4] = {{"left", &Window::SetLeft},
                                                      {"top", &Window::SetTop},
                                                      {"width", &Window::SetWidth},
                                                      {"height", &Window::SetHeight}};
    for (const auto& [bound, set] : bounds) {
        const Entry* entry = position->Find(bound);
        if (entry != nullptr &&
            (entry->node() != nullptr || position->TypeNameOf(*entry) == "date")) {
            failures.Report(Mismatch(bound, position->TypeNameOf(*entry)));
            continue;
        }
        const std::int32_t value = position->GetInteger(bound);
        failures.Note();
        (window.*set)(value);
    }
}

void plistDict::AppendWindow(const Window& window) {
    if (!CheckArray()) {
        return;
    }
    AppendDict();
    plistDict* node = index(indexOf);
    node->SetString("windowName", window.Title());
    node->AddChild("WindowPos");
    StoreBounds(*node->child("WindowPos"), window);
}

// --- List boxes and pop-up menus -----------------------------------------------------------------

template <typename Control>
void plistDict::StoreRows(const Control& control, std::int32_t columns) {
    const std::string key = ControlKey(control);
    // The old state goes whole, so that rows deleted since are gone from the document.
    RemoveKey(key);
    AddChild(key);
    plistDict* node = child(key);
    node->SetString("default", control.Text());
    if (!node->AddArray("elements")) {
        return;
    }
    plistDict* elements = node->child("elements");
    const std::int32_t rows = control.ListCount();
    for (std::int32_t row = 0; row < rows; ++row) {
        if constexpr (requires { control.Cell(row, 0); }) {
            if (columns >= 2) {
                elements->AppendArray();
                plistDict* cells = elements->index(elements->indexOf);
                for (std::int32_t column = 0; column < columns; ++column) {
                    cells->AppendString(control.Cell(row, column));
                }
                continue;
            }
        }
        elements->AppendString(control.List(row));
    }
}

// Everything is read before the control is touched: a control may store itself into the node
// of its state as it changes (from its change signals), which replaces what is read there.
struct plistDict::StoredRows {
    struct Row {
        std::string text;
        bool ofCells = false;
        std::vector<std::pair<std::int32_t, std::string>> cells;  // column, text
    };
    std::string defaultText;
    bool hasDefault = true;
    std::vector<Row> rows;

    // Reads the state in node for a control of columns columns; false when it holds no rows
    // to add, or nothing that can be read as rows.
    bool Read(plistDict& node, std::int32_t columns, Failures& failures);
    // The row under rowKey in elements.
    static Row ReadRow(plistDict& elements, const std::string& rowKey, std::int32_t columns,
                       Failures& failures);
    // The cells of a row stored as an array, for a control of columns columns.
    static void ReadCells(const plistDict& cells, std::int32_t columns, Failures& failures,
                          Row& out);
};

bool plistDict::StoredRows::Read(plistDict& node, std::int32_t columns, Failures& failures) {
    if (const Entry* entry = node.Find("default"); entry != nullptr && entry->node() != nullptr) {
        failures.Report(Mismatch("default", node.TypeNameOf(*entry)));
        hasDefault = false;
    } else {
        defaultText = node.GetString("default");
        failures.Note();
    }
    const Entry* stored = node.Find("elements");
    if (stored == nullptr) {
        return false;
    }
    if (stored->node() == nullptr) {
        failures.Report(Mismatch("elements", node.TypeNameOf(*stored)));
        return false;
    }
    plistDict& elements = *stored->node();
    const std::int32_t count = elements.count();
    rows.reserve(static_cast<std::size_t>(count));
    for (std::int32_t row = 0; row < count; ++row) {
        rows.push_back(ReadRow(elements, text::FormatInt(row), columns, failures));
    }
    return true;
}

plistDict::StoredRows::Row plistDict::StoredRows::ReadRow(plistDict& elements,
                                                          const std::string& rowKey,
                                                          std::int32_t columns,
                                                          Failures& failures) {
    Row out;
    const Entry* element = elements.Find(rowKey);
    const bool isRowOfCells = element != nullptr && element->node() != nullptr;
    if (columns < 2) {
        if (isRowOfCells) {
            // Rows of several columns do not fit one: they are added empty, with the failure
            // of reading a container as text.
            out.text = elements.GetString(rowKey);
            failures.Note();
        } else if (element != nullptr) {
            out.text = element->value();
        }
    } else if (isRowOfCells) {
        out.ofCells = true;
        ReadCells(*element->node(), columns, failures, out);
    } else if (element != nullptr) {
        // A row stored from one column: its text fills the first cell.
        out.text = element->value();
        failures.Report(Mismatch(rowKey, elements.TypeNameOf(*element)));
    }
    return out;
}

void plistDict::StoredRows::ReadCells(const plistDict& cells, std::int32_t columns,
                                      Failures& failures, Row& out) {
    const std::int32_t storedCells = cells.count();
    for (std::int32_t column = 0; column < storedCells; ++column) {
        const Entry* cell = cells.Find(text::FormatInt(column));
        if (cell == nullptr) {
            continue;
        }
        if (cell->node() != nullptr) {
            failures.Report(Mismatch(text::FormatInt(column), cells.TypeNameOf(*cell)));
            continue;
        }
        if (column == 0) {
            out.text = cell->value();
        }
        // Cells beyond the list box's columns are skipped.
        if (column < columns) {
            out.cells.emplace_back(column, cell->value());
        }
    }
}

template <typename Control>
void plistDict::RestoreRows(Control& control, std::int32_t columns, bool selectDefault) {
    const std::string key = ControlKey(control);
    if (!Exists(key)) {
        // A first restore stores the control as it is and leaves it so.
        StoreRows(control, columns);
        return;
    }
    Failures failures(*this, rootClass);
    std::string mismatch;
    plistDict* node = StateNode(key, mismatch);
    if (node == nullptr) {
        failures.Report(mismatch);
        return;
    }
    StoredRows stored;
    if (!stored.Read(*node, columns, failures)) {
        return;
    }
    for (std::size_t i = 0; i < stored.rows.size(); ++i) {
        const StoredRows::Row& row = stored.rows[i];
        const auto position = static_cast<std::int32_t>(i);
        control.AddRow(row.ofCells ? std::string() : row.text);
        if constexpr (requires { control.SetCell(position, 0, row.text); }) {
            for (const auto& [column, text] : row.cells) {
                control.SetCell(position, column, text);
            }
        }
        if (selectDefault && stored.hasDefault && row.text == stored.defaultText) {
            control.SetListIndex(position);
        }
    }
}

void plistDict::SetListbox(const Listbox& listbox) {
    StoreRows(listbox, listbox.ColumnCount());
}

void plistDict::SetPopup(const PopupMenu& popup) {
    StoreRows(popup, 1);
}

void plistDict::GetListbox(Listbox& listbox, bool selectDefault) {
    RestoreRows(listbox, listbox.ColumnCount(), selectDefault);
}

void plistDict::GetPopup(PopupMenu& popup, bool selectDefault) {
    RestoreRows(popup, 1, selectDefault);
}

void plistDict::AppendListbox(const Listbox& listbox) {
    if (CheckArray()) {
        SetListbox(listbox);
    }
}

void plistDict::AppendPopup(const PopupMenu& popup) {
    if (CheckArray()) {
        SetPopup(popup);
    }
}

// --- Lists of strings ----------------------------------------------------------------------------

void plistDict::SetList(std::string_view keyText, const std::vector<std::string>& list,
                        std::int32_t first, std::int32_t last) {
    const std::string key(keyText);
    // Replaced by key, whatever it looks like: a key of digits names this entry, not a position.
    RemoveKey(key);
    std::int64_t from = 0;
    std::int64_t to = 0;
    Clamp(list, first, last, from, to);
    if (!AddArray(key)) {
        return;
    }
    plistDict* node = child(key);
    for (std::int64_t i = from; i <= to; ++i) {
        node->AppendString(list[static_cast<std::size_t>(i)]);
    }
}

void plistDict::GetList(std::string_view keyText, std::vector<std::string>& list,
                        std::int32_t base) {
    const std::string key(keyText);
    Failures failures(*this, rootClass);
    const Entry* entry = Find(key);
    if (entry != nullptr && entry->node() == nullptr) {
        failures.Report(Mismatch(key, TypeNameOf(*entry)));
        return;
    }
    // A missing list becomes an empty dictionary, as any missing child does.
    plistDict* node = entry != nullptr ? entry->node() : child(key);
    if (!node->isArray && node->count() > 0) {
        failures.Report(Mismatch(key, "dict"));
    }
    std::vector<std::string> result;
    if (base != 0) {
        result.emplace_back();
    }
    const std::int32_t n = node->count();
    result.reserve(result.size() + static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        const std::string elementKey = text::FormatInt(i);
        const Entry* element = node->Find(elementKey);
        if (element != nullptr && element->node() != nullptr) {
            failures.Report(Mismatch(elementKey, node->TypeNameOf(*element)));
            result.emplace_back();
        } else {
            result.emplace_back(element != nullptr ? element->value() : std::string_view());
        }
    }
    list = std::move(result);
}

void plistDict::AppendList(const std::vector<std::string>& list, std::int32_t first,
                           std::int32_t last) {
    if (!CheckArray()) {
        return;
    }
    std::int64_t from = 0;
    std::int64_t to = 0;
    Clamp(list, first, last, from, to);
    AppendArray();
    plistDict* node = index(indexOf);
    for (std::int64_t i = from; i <= to; ++i) {
        node->AppendString(list[static_cast<std::size_t>(i)]);
    }
}

// --- Single-value controls -----------------------------------------------------------------------
// A restore from an entry that cannot hold the control's value leaves the control as it is.

// Restores the text that get reads and set writes from the entry under the control's name; a
// missing entry is stored from the control first.
template <typename Control>
void plistDict::RestoreText(Control& control, std::string (Control::*get)() const,
                            void (Control::*set)(const std::string&)) {
    const std::string key = control.Name();
    const std::string text = GetString(key, (control.*get)());
    if (const Entry* entry = Find(key); entry != nullptr && entry->node() == nullptr) {
        (control.*set)(text);
    }
}

namespace {

// Restores a check box or radio button from the entry under its name; a missing entry is
// stored from the control first.
template <typename Control>
void RestoreBoolean(plistDict& node, Control& control) {
    const std::string key = control.Name();
    const bool value = node.GetBoolean(key, control.Value());
    if (node.GetType(key) == "boolean") {
        control.SetValue(value);
    }
}

}  // namespace

void plistDict::SetEditField(const EditField& field) {
    SetString(field.Name(), field.Text());
}

void plistDict::GetEditField(EditField& field) {
    RestoreText(field, &EditField::Text, &EditField::SetText);
}

void plistDict::SetStaticText(const StaticText& label) {
    SetString(label.Name(), label.Caption());
}

void plistDict::GetStaticText(StaticText& label) {
    RestoreText(label, &StaticText::Caption, &StaticText::SetCaption);
}

void plistDict::SetCheckbox(const CheckBox& box) {
    SetBoolean(box.Name(), box.Value());
}

void plistDict::GetCheckbox(CheckBox& box) {
    RestoreBoolean(*this, box);
}

void plistDict::SetRadio(const RadioButton& button) {
    SetBoolean(button.Name(), button.Value());
}

void plistDict::GetRadio(RadioButton& button) {
    RestoreBoolean(*this, button);
}

}  // namespace proplist
