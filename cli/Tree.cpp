// SPDX-License-Identifier: BSD-2-Clause
// Keypaths, and the text, XML, search and comparison views of a tree. Every walk reads the
// tree only: nothing here stores a default or moves a node's key cursor.

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include <proplist/values.h>

#include "Tool.h"

namespace cli {

using proplist::plistDict;

std::string_view TypeWord(std::string_view type) {
    if (type == "real") {
        return "float";
    }
    if (type == "boolean") {
        return "bool";
    }
    if (type == "dict") {
        return "dictionary";
    }
    return type;
}

std::string WithArticle(std::string_view type) {
    const std::string_view word = TypeWord(type);
    // The article follows the first letter of the shown word: "integer" gives "an integer",
    // "array" gives "an array", "float" gives "a float". "data" takes no article at all.
    const bool vowel =
        !word.empty() && std::string_view("aeiou").find(word[0]) != std::string_view::npos;
    return std::string(word == "data" ? "" : vowel ? "an " : "a ") + std::string(word);
}

// --- Keypaths
// -------------------------------------------------------------------------------------

std::vector<std::string> ParseKeyPath(std::string_view text) {
    std::vector<std::string> keys;
    if (text == ":root" || text.starts_with(":root:")) {
        // Dropping ":root" leaves "" or text that starts with ':'. Each pass drops one ':' and
        // takes the key up to the next one. ":root:Window:Sizes" gives Window and Sizes,
        // ":root:a::b" gives "a", "" and "b", and ":root:" gives one empty key.
        text.remove_prefix(5);
        while (!text.empty()) {
            text.remove_prefix(1);
            const std::size_t end = std::min(text.find(':'), text.size());
            keys.emplace_back(text.substr(0, end));
            text.remove_prefix(end);
        }
        return keys;
    }
    if (text.empty()) {
        return keys;
    }
    // A backslash escapes only a following dot or backslash; any other backslash is kept as
    // itself. a\.b.c gives "a.b" and "c", and "a." gives "a" and an empty key.
    std::string key;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '.' || text[i + 1] == '\\')) {
            key += text[++i];
        } else if (c == '.') {
            keys.push_back(std::move(key));
            key.clear();
        } else {
            key += c;
        }
    }
    keys.push_back(std::move(key));
    return keys;
}

namespace {

// Joins the first count keys with dots, each one written by AppendKeyPath, for use in messages.
std::string PathText(const std::vector<std::string>& keys, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            path += '.';
        }
        proplist::AppendKeyPath(path, keys[i]);
    }
    return path;
}

// An array position as a keypath writes it: decimal digits, no sign, no leading zero.
bool Position(std::string_view key, std::size_t count, std::size_t& position) {
    // "0" passes but "01" does not. from_chars into an unsigned type also refuses any sign. A
    // position equal to count fails too, so "3" fails in a 3-element array.
    if (key.empty() || (key.size() > 1 && key.front() == '0')) {
        return false;
    }
    const auto result = std::from_chars(key.data(), key.data() + key.size(), position);
    return result.ec == std::errc() && result.ptr == key.data() + key.size() && position < count;
}

}  // namespace

Located Locate(const EntryRef& root, const std::vector<std::string>& keys, std::size_t count) {
    Located at{root, nullptr};
    // whole is always the full keypath, even when count stops short, so messages name what the
    // caller asked for. With count 0 the root itself comes back, with no parent.
    const std::string whole = PathText(keys, keys.size());
    for (std::size_t i = 0; i < count; ++i) {
        const plistDict* node = at.entry.node;
        // A scalar reached before the keys run out ends the walk. When i is 0, the root itself is
        // the scalar.
        if (node == nullptr) {
            throw Refusal{"keypath " + whole + ": " +
                          (i == 0 ? std::string("the root") : PathText(keys, i)) + " is " +
                          WithArticle(at.entry.type) + ", which holds no keys"};
        }
        std::optional<EntryRef> next;
        if (node->isArray) {
            std::size_t position = 0;
            // A key that is not a valid position, such as "-1" or "07", is reported the same way
            // as a position past the end.
            if (Position(keys[i], static_cast<std::size_t>(node->count()), position)) {
                next = node->EntryAt(position);
            }
        } else {
            next = node->Lookup(keys[i]);
        }
        if (!next) {
            throw Refusal{"keypath " + whole + ": no " + (node->isArray ? "element " : "key ") +
                          PathText(keys, i + 1)};
        }
        at.parent = node;
        at.entry = *next;
    }
    return at;
}

// --- Text
// -----------------------------------------------------------------------------------------

void AppendOneLine(std::string& out, std::string_view text, bool backslashes) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' && backslashes) {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
}

namespace {

// The bytes that base64 text stands for; "" when it is not base64.
std::string DecodeBase64(std::string_view text) {
    // Text that is not base64 and empty data both give "". Such a value therefore shows as <> and
    // compares equal to empty data.
    return proplist::DecodeBase64(text).value_or(std::string());
}

void AppendQuotedText(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '"') {
            out += "\\\"";
        } else {
            AppendOneLine(out, std::string_view(&c, 1));
        }
    }
    out += '"';
}

}  // namespace

void AppendShownValue(std::string& out, std::string_view type, std::string_view value) {
    if (type == "string") {
        AppendQuotedText(out, value);
    } else if (type == "data") {
        static constexpr char kHex[] = "0123456789abcdef";
        const std::string bytes = DecodeBase64(value);
        out += '<';
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // A space goes after every four bytes: bytes 01 02 03 04 05 show as <01020304 05>.
            if (i > 0 && i % 4 == 0) {
                out += ' ';
            }
            const auto byte = static_cast<unsigned char>(bytes[i]);
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
        out += '>';
    } else {
        AppendOneLine(out, value);
    }
}

namespace {

void AppendContainerNote(std::string& out, const plistDict& node) {
    const std::int32_t n = node.count();
    out += node.isArray ? " (array, " : " (dictionary, ";
    out += std::to_string(n);
    // The note gives the count, singular or plural: " (array, 1 element)" or " (dictionary, 3
    // entries)".
    out +=
        node.isArray ? (n == 1 ? " element)" : " elements)") : (n == 1 ? " entry)" : " entries)");
}

// Depth-first, with two spaces of indent per level. Array keys are shown in brackets and
// dictionary keys quoted. A container's line carries only its note, and its children follow one
// level deeper.
void PrintEntries(const plistDict& node, std::string& out, std::size_t level) {
    const auto n = static_cast<std::size_t>(node.count());
    for (std::size_t i = 0; i < n; ++i) {
        const EntryRef entry = node.EntryAt(i);
        out.append(level * 2, ' ');
        if (node.isArray) {
            out += '[';
            out += entry.key;
            out += ']';
        } else {
            AppendQuotedText(out, entry.key);
        }
        if (entry.node != nullptr) {
            AppendContainerNote(out, *entry.node);
            out += '\n';
            PrintEntries(*entry.node, out, level + 1);
            continue;
        }
        out += " (";
        out += TypeWord(entry.type);
        out += ") = ";
        AppendShownValue(out, entry.type, entry.value);
        out += '\n';
    }
}

}  // namespace

void PrintTree(const EntryRef& root, std::string& out) {
    if (root.node != nullptr) {
        // A container root gets no line of its own: its entries start at indent zero.
        PrintEntries(*root.node, out, 0);
        return;
    }
    // A single value: its line without a key.
    out += '(';
    out += TypeWord(root.type);
    out += ") = ";
    AppendShownValue(out, root.type, root.value);
    out += '\n';
}

// --- Search
// ---------------------------------------------------------------------------------------

namespace {

// The walk builds every keypath in one shared string. Each child appends its key, and the string
// is cut back to base afterwards, so no path is copied per entry.
class Finder {
  public:
    Finder(std::string_view text, std::string& out)
        : text_(text), searcher_(text.begin(), text.end()), out_(out) {}

    // The entry at keypath, and every value below it.
    void Walk(const EntryRef& entry, std::string& keypath) {
        if (entry.node == nullptr) {
            // Values shorter than text are skipped before searching. For data, the text searched
            // is the stored base64, not the bytes that AppendShownValue shows.
            if (entry.value.size() >= text_.size() &&
                std::search(entry.value.begin(), entry.value.end(), searcher_) !=
                    entry.value.end()) {
                // The keypath as extract takes it; its backslashes are its own escapes.
                AppendOneLine(out_, keypath, false);
                out_ += '\t';
                out_ += TypeWord(entry.type);
                out_ += '\t';
                AppendOneLine(out_, entry.value);
                out_ += '\n';
            }
            return;
        }
        const plistDict& node = *entry.node;
        const auto n = static_cast<std::size_t>(node.count());
        const std::size_t base = keypath.size();
        for (std::size_t i = 0; i < n; ++i) {
            const EntryRef child = node.EntryAt(i);
            // depth_ is 0 only while the root's own children are being added, so the first key
            // gets no leading dot.
            if (depth_ > 0) {
                keypath += '.';
            }
            proplist::AppendKeyPath(keypath, child.key);
            ++depth_;
            Walk(child, keypath);
            --depth_;
            keypath.resize(base);
        }
    }

  private:
    std::size_t depth_ = 0;
    std::string_view text_;
    // Linear in the text searched whatever the values hold: no value made to be slow can
    // make the search quadratic.
    std::boyer_moore_searcher<std::string_view::const_iterator> searcher_;
    std::string& out_;
};

}  // namespace

void FindValues(const EntryRef& root, std::string_view text, std::string& out) {
    // Empty text would match every value, so it finds nothing instead. A scalar root can match
    // with an empty keypath, and its line then begins with the tab.
    if (text.empty()) {
        return;
    }
    std::string keypath;
    Finder(text, out).Walk(root, keypath);
}

// --- Comparison
// -----------------------------------------------------------------------------------

namespace {

bool SameNumber(std::string_view a, std::string_view b, bool real) {
    if (real) {
        // The XML form allows a sign before a number, which from_chars does not.
        a = a.starts_with('+') ? a.substr(1) : a;
        b = b.starts_with('+') ? b.substr(1) : b;
        double x = 0;
        double y = 0;
        const auto rx = std::from_chars(a.data(), a.data() + a.size(), x);
        const auto ry = std::from_chars(b.data(), b.data() + b.size(), y);
        if (rx.ec == std::errc() && rx.ptr == a.data() + a.size() && ry.ec == std::errc() &&
            ry.ptr == b.data() + b.size()) {
            // Bit for bit: 0.0 and -0.0 differ, and a NaN equals its own bits.
            return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
        }
        // Text that does not parse whole is unequal here. SameScalar has already treated identical
        // text as equal before calling this.
        return false;
    }
    // strip drops one sign and any leading zeros and remembers whether the number was negative,
    // counting "-0" as not negative. "+007" matches "7" and "-0" matches "0", but "-7" does not
    // match "7".
    const auto strip = [](std::string_view t) {
        const bool negative = !t.empty() && t.front() == '-';
        if (negative || (!t.empty() && t.front() == '+')) {
            t.remove_prefix(1);
        }
        while (t.size() > 1 && t.front() == '0') {
            t.remove_prefix(1);
        }
        return std::pair<bool, std::string_view>(negative && t != "0", t);
    };
    return strip(a) == strip(b);
}

// Whether two scalars hold the same value, however each form wrote it.
bool SameScalar(const EntryRef& a, const EntryRef& b) {
    // The types must match first, and identical text is equal for any type. Beyond that, integers
    // and reals compare by number and data by decoded bytes. Strings, dates and booleans match
    // only by exact text.
    if (a.type != b.type) {
        return false;
    }
    if (a.value == b.value) {
        return true;
    }
    if (a.type == "integer" || a.type == "real") {
        return SameNumber(a.value, b.value, a.type == "real");
    }
    if (a.type == "data") {
        return DecodeBase64(a.value) == DecodeBase64(b.value);
    }
    return false;
}

// Compares two trees depth-first with one shared keypath string, cut back to base after each
// child. Every difference goes out through Line, which also sets differ.
class Differ {
  public:
    explicit Differ(std::string& out) : out_(out) {}

    void Compare(const plistDict& a, const plistDict& b, std::string& keypath) {
        const auto na = static_cast<std::size_t>(a.count());
        const auto nb = static_cast<std::size_t>(b.count());
        const std::size_t base = keypath.size();
        const auto extend = [&](std::string_view key) {
            if (base > 0) {
                keypath += '.';
            }
            proplist::AppendKeyPath(keypath, key);
        };
        if (a.isArray) {
            // Array elements are paired by position, and extra elements on either side are whole
            // removals or additions. An element inserted near the start therefore shows every
            // later position as changed.
            for (std::size_t i = 0; i < std::max(na, nb); ++i) {
                extend(std::to_string(i));
                if (i >= nb) {
                    Line('-', keypath, a.EntryAt(i));
                } else if (i >= na) {
                    Line('+', keypath, b.EntryAt(i));
                } else {
                    Entries(a.EntryAt(i), b.EntryAt(i), keypath);
                }
                keypath.resize(base);
            }
            return;
        }
        // Keys of a come first, in a's order, as changed or removed. Keys found only in b follow
        // as additions, in b's order.
        for (std::size_t i = 0; i < na; ++i) {
            const EntryRef ea = a.EntryAt(i);
            extend(ea.key);
            if (const std::optional<EntryRef> eb = b.Lookup(ea.key)) {
                Entries(ea, *eb, keypath);
            } else {
                Line('-', keypath, ea);
            }
            keypath.resize(base);
        }
        for (std::size_t i = 0; i < nb; ++i) {
            const EntryRef eb = b.EntryAt(i);
            if (!a.Lookup(eb.key)) {
                extend(eb.key);
                Line('+', keypath, eb);
                keypath.resize(base);
            }
        }
    }

    void Entries(const EntryRef& a, const EntryRef& b, std::string& keypath) {
        // Two containers of the same kind are compared entry by entry. A container against a
        // scalar, an array against a dictionary, or two scalars that differ show as the old entry
        // removed and the new one added.
        if (a.node != nullptr && b.node != nullptr && a.node->isArray == b.node->isArray) {
            Compare(*a.node, *b.node, keypath);
        } else if (a.node != nullptr || b.node != nullptr || !SameScalar(a, b)) {
            Line('-', keypath, a);
            Line('+', keypath, b);
        }
    }

    bool differ = false;

  private:
    void Line(char sign, const std::string& keypath, const EntryRef& entry) {
        differ = true;
        out_ += sign;
        // The root has no keypath: its type follows the sign.
        if (!keypath.empty()) {
            out_ += ' ';
            AppendOneLine(out_, keypath, false);
        }
        // A container shows only its note, not its contents.
        if (entry.node != nullptr) {
            AppendContainerNote(out_, *entry.node);
        } else {
            out_ += " (";
            out_ += TypeWord(entry.type);
            out_ += ") = ";
            AppendShownValue(out_, entry.type, entry.value);
        }
        out_ += '\n';
    }

    std::string& out_;
};

}  // namespace

bool DiffTrees(const EntryRef& a, const EntryRef& b, std::string& out) {
    Differ differ(out);
    std::string keypath;
    // Starting at Entries rather than Compare lets a scalar root be compared with a scalar or a
    // container root, under the empty keypath.
    differ.Entries(a, b, keypath);
    return differ.differ;
}

}  // namespace cli
