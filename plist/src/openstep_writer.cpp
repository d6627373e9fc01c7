// SPDX-License-Identifier: BSD-2-Clause
// Writing the text form: afresh, styled as Xcode writes it (a tab a level, `key = value;`,
// strings quoted only when they must be, data as `<hex>`), or over the file a document was
// read from, changing only the bytes of the entries edited since.
//
// The edit in place parses the file again, noting where each entry stands, and walks it
// beside the tree: an entry the tree no longer has takes its line with it, one the tree
// holds differently has its value rewritten where it stands, a new one is placed after its
// neighbour and indented like it. What the edits give is parsed once more and compared with
// the tree (only a value rewritten in place is checked on its own, with the byte after it);
// should it differ, the document is written afresh instead.

#include <algorithm>
#include <cstring>
#include <deque>
#include <span>
#include <type_traits>

#include <proplist/plist.h>
#include "arena.h"
#include "binary.h"
#include "openstep_parse.h"
#include "text.h"

namespace proplist {

namespace {

using openstep::Scalar;

std::string_view TypeName(Scalar type) {
    switch (type) {
        case Scalar::kData:
            return "data";
        case Scalar::kInteger:
            return "integer";
        case Scalar::kReal:
            return "real";
        case Scalar::kBoolean:
            return "boolean";
        case Scalar::kDate:
            return "date";
        default:
            return "string";
    }
}

// Writes values afresh.
class FreshWriter {
  public:
    explicit FreshWriter(bool typed) : typed_(typed) {}

    std::string why;

    bool Scalar(std::string& out, std::string_view type, std::string_view value) {
        if (type == "string") {
            return Text(out, value);
        }
        if (type == "data") {
            if (!openstep::DecodeBase64(value, bytes_)) {
                return Fail("data that is not base64");
            }
            static constexpr char kHex[] = "0123456789abcdef";
            out.push_back('<');
            for (std::size_t i = 0; i < bytes_.size(); ++i) {
                if (i != 0 && i % 4 == 0) {
                    out.push_back(' ');
                }
                const auto byte = static_cast<unsigned char>(bytes_[i]);
                out.push_back(kHex[byte >> 4]);
                out.push_back(kHex[byte & 0xF]);
            }
            out.push_back('>');
            return true;
        }
        if (type == "integer" || type == "real") {
            if (!typed_) {
                return Text(out, value);
            }
            out.append(type == "integer" ? "<*I" : "<*R").append(value).push_back('>');
            return true;
        }
        if (type == "boolean") {
            const bool yes = value == "true";
            if (typed_) {
                out.append(yes ? "<*BY>" : "<*BN>");
            } else {
                out.append(yes ? "YES" : "NO");
            }
            return true;
        }
        if (type == "date") {
            std::string date;
            if (!openstep::DateToText(value, date)) {
                return Fail("a date that is not a calendar date: " +
                            std::string(value.substr(0, 40)));
            }
            if (typed_) {
                out.append("<*D").append(date).push_back('>');
            } else {
                openstep::AppendString(out, date);
            }
            return true;
        }
        return Fail("a value of type " + std::string(type.substr(0, 40)) +
                    ", which the text form cannot hold");
    }

    // A value at a line indented by indent: a container's entries go one tab deeper.
    bool Value(std::string& out, const plistDict::EntryRef& entry, std::string_view indent) {
        if (entry.node == nullptr) {
            return Scalar(out, entry.type, entry.value);
        }
        return Node(out, *entry.node, indent);
    }

    // A container whose opening bracket stands on a line indented by indent. Nesting is
    // followed with a stack of its own, not by recursion.
    bool Node(std::string& out, const plistDict& top, std::string_view indent) {
        struct Frame {
            const plistDict* node;
            std::size_t next;
        };
        std::vector<Frame> frames{{&top, 0}};
        std::string inner(indent);
        out.push_back(top.isArray ? '(' : '{');
        out.append(newline);
        inner.push_back('\t');
        while (!frames.empty()) {
            Frame& frame = frames.back();
            const plistDict& node = *frame.node;
            if (frame.next == static_cast<std::size_t>(node.count())) {
                inner.pop_back();
                out.append(inner);
                out.push_back(node.isArray ? ')' : '}');
                frames.pop_back();
                if (!frames.empty()) {
                    out.push_back(frames.back().node->isArray ? ',' : ';');
                    out.append(newline);
                }
                continue;
            }
            const plistDict::EntryRef entry = node.EntryAt(frame.next++);
            out.append(inner);
            if (!node.isArray) {
                if (!Text(out, entry.key)) {
                    return false;
                }
                out.append(" = ");
            }
            if (entry.node != nullptr) {
                out.push_back(entry.node->isArray ? '(' : '{');
                out.append(newline);
                inner.push_back('\t');
                frames.push_back(Frame{entry.node, 0});
                continue;
            }
            if (!Scalar(out, entry.type, entry.value)) {
                return false;
            }
            out.push_back(node.isArray ? ',' : ';');
            out.append(newline);
        }
        return true;
    }

    // `key = value;` in a dictionary, `value,` in an array.
    bool Entry(std::string& out, const plistDict::EntryRef& entry, bool keyed,
               std::string_view indent) {
        if (keyed) {
            if (!Text(out, entry.key)) {
                return false;
            }
            out.append(" = ");
        }
        if (!Value(out, entry, indent)) {
            return false;
        }
        out.push_back(keyed ? ';' : ',');
        return true;
    }

    std::string newline = "\n";

  private:
    bool Fail(std::string reason) {
        why = std::move(reason);
        return false;
    }
    bool Text(std::string& out, std::string_view text) {
        if (text::InvalidUtf8At(text) != std::string_view::npos) {
            return Fail("text that is not UTF-8: " + std::string(text.substr(0, 40)));
        }
        openstep::AppendString(out, text);
        return true;
    }

    bool typed_;
    std::string bytes_;
};

// Where each entry of a file stands. Its key and value are views of the file's text, or of
// the sink's own copies for those whose escapes were decoded.
struct SpanItem {
    std::string_view key;
    // The key's first byte in a dictionary, the value's in an array.
    std::size_t begin = 0;
    std::size_t valueBegin = 0;
    std::size_t valueEnd = 0;
    // Just past the ';' or ',' after the entry; npos for an array's last element without one.
    std::size_t separatorEnd = std::string_view::npos;
    Scalar type = Scalar::kString;
    std::string_view value;
    // The container it holds, by number; -1 for a scalar.
    std::int32_t child = -1;
    std::size_t End() const {
        return separatorEnd != std::string_view::npos ? separatorEnd : valueEnd;
    }
};

struct SpanNode {
    bool dict = false;
    bool braceless = false;
    std::size_t begin = 0;
    std::size_t end = 0;
    // Its entries, in the sink's store.
    std::span<const SpanItem> items;
};

// Notes where each entry stands. The entries of a container are gathered in a list kept for
// its depth and moved to a store of large blocks when it closes, as a reader's tree is: a
// file of many small containers costs no allocation for each, and a large one few pages.
class SpanSink {
  public:
    explicit SpanSink(std::string_view text) : text_(text) {}

    std::string why;
    std::vector<SpanNode> nodes;

    bool OpenDict(std::size_t at, bool braceless) { return Open(at, true, braceless); }
    bool OpenArray(std::size_t at) { return Open(at, false, false); }
    bool Key(std::string_view key, std::size_t begin, std::size_t) {
        key_ = Keep(key);
        keyBegin_ = begin;
        return true;
    }
    bool Value(Scalar type, std::string_view value, std::size_t begin, std::size_t end) {
        if (stack_.empty()) {
            why = "the root is not a dictionary";
            return false;
        }
        SpanItem& item = NewItem(begin);
        item.type = type;
        item.value = Keep(value);
        item.valueEnd = end;
        return true;
    }
    void Separator(std::size_t end) { open_[stack_.size() - 1].back().separatorEnd = end; }
    void Close(std::size_t end) {
        SpanNode& node = nodes[stack_.back()];
        node.end = end;
        std::vector<SpanItem>& open = open_[stack_.size() - 1];
        if (!open.empty()) {
            static_assert(std::is_trivially_copyable_v<SpanItem>);
            auto* room = reinterpret_cast<SpanItem*>(
                store_.Allocate(open.size() * sizeof(SpanItem), alignof(SpanItem)));
            std::memcpy(static_cast<void*>(room), open.data(), open.size() * sizeof(SpanItem));
            node.items = std::span<const SpanItem>(room, open.size());
        }
        open.clear();
        stack_.pop_back();
        if (!stack_.empty()) {
            open_[stack_.size() - 1].back().valueEnd = end;
        }
    }

  private:
    bool Open(std::size_t at, bool dict, bool braceless) {
        const std::size_t number = nodes.size();
        if (!stack_.empty()) {
            NewItem(at).child = static_cast<std::int32_t>(number);
        }
        SpanNode& node = nodes.emplace_back();
        node.dict = dict;
        node.braceless = braceless;
        node.begin = at;
        stack_.push_back(number);
        if (open_.size() < stack_.size()) {
            open_.resize(stack_.size());
        }
        return true;
    }
    SpanItem& NewItem(std::size_t at) {
        const bool dict = nodes[stack_.back()].dict;
        SpanItem& item = open_[stack_.size() - 1].emplace_back();
        if (dict) {
            item.key = key_;
            item.begin = keyBegin_;
        } else {
            item.begin = at;
        }
        item.valueBegin = at;
        return item;
    }
    // A view that outlives the parse: of the text itself, or of a copy.
    std::string_view Keep(std::string_view part) {
        if (part.data() >= text_.data() &&
            part.data() + part.size() <= text_.data() + text_.size()) {
            return part;
        }
        return decoded_.emplace_back(part);
    }

    std::string_view text_;
    std::vector<std::size_t> stack_;
    std::vector<std::vector<SpanItem>> open_;
    detail::TextArena store_;
    std::deque<std::string> decoded_;
    std::string_view key_;
    std::size_t keyBegin_ = 0;
};

// Whether a scalar of the file holds what entry does, as the form holds it: the plain form
// keeps integers, reals, booleans and dates as their text, which reads back as a string, so
// that such an entry set through the API is not rewritten on every save; the typed form keeps
// them typed.
bool SameScalar(const SpanItem& item, const plistDict::EntryRef& entry, bool typed) {
    if (entry.node != nullptr || item.child >= 0) {
        return false;
    }
    const std::string_view type = entry.type;
    if (item.type == Scalar::kString && type.size() == 6 && type == "string") {
        // Most of a file: a string as a string, whose text alone tells.
        return entry.value == item.value;
    }
    if (type == TypeName(item.type) && entry.value == item.value) {
        return true;
    }
    if (type == "data" && item.type == Scalar::kData) {
        std::string one;
        std::string other;
        return openstep::DecodeBase64(entry.value, one) &&
               openstep::DecodeBase64(item.value, other) && one == other;
    }
    if (type == "date") {
        double one = 0;
        double other = 0;
        if (!binary::ParseDateText(entry.value, one)) {
            return false;
        }
        if (typed || item.type != Scalar::kString) {
            return item.type == Scalar::kDate && binary::ParseDateText(item.value, other) &&
                   one == other;
        }
        std::string text;
        return openstep::DateToText(entry.value, text) && text == item.value;
    }
    if (typed || item.type != Scalar::kString) {
        return false;
    }
    if (type == "integer" || type == "real") {
        return entry.value == item.value;
    }
    if (type == "boolean") {
        return item.value == (entry.value == "true" ? "YES" : "NO");
    }
    return false;
}

// Whether item of a file, whose containers are nodes, holds what entry does, the same keys in
// the same order. Walked with a list of its own, not by recursion.
bool SameValue(const std::vector<SpanNode>& nodes, const SpanItem& item,
               const plistDict::EntryRef& entry, bool typed) {
    std::vector<std::pair<const SpanItem*, plistDict::EntryRef>> pending{{&item, entry}};
    while (!pending.empty()) {
        const auto [one, other] = pending.back();
        pending.pop_back();
        if (one->child < 0 || other.node == nullptr) {
            if (!SameScalar(*one, other, typed)) {
                return false;
            }
            continue;
        }
        const SpanNode& node = nodes[static_cast<std::size_t>(one->child)];
        if (node.dict == other.node->isArray ||
            node.items.size() != static_cast<std::size_t>(other.node->count())) {
            return false;
        }
        for (std::size_t i = 0; i < node.items.size(); ++i) {
            const plistDict::EntryRef inner = other.node->EntryAt(i);
            if (node.dict && inner.key != node.items[i].key) {
                return false;
            }
            pending.emplace_back(&node.items[i], inner);
        }
    }
    return true;
}

// Reads one value, for a check of a value's text on its own: `{a = value;}`.
class OneValueSink {
  public:
    OneValueSink(const plistDict::EntryRef& entry, bool typed) : entry_(entry), typed_(typed) {}

    std::string why;

    bool OpenDict(std::size_t, bool) { return ++opened_ == 1; }
    bool OpenArray(std::size_t) { return false; }
    bool Key(std::string_view, std::size_t, std::size_t) { return true; }
    bool Value(Scalar type, std::string_view value, std::size_t, std::size_t) {
        SpanItem item;
        item.type = type;
        item.value = value;
        same_ = ++values_ == 1 && SameScalar(item, entry_, typed_);
        return true;
    }
    void Separator(std::size_t) {}
    void Close(std::size_t) {}
    bool Same() const { return same_ && values_ == 1; }

  private:
    const plistDict::EntryRef& entry_;
    bool typed_;
    int opened_ = 0;
    int values_ = 0;
    bool same_ = false;
};

// The edits that turn the file's text into the tree's.
class Patcher {
  public:
    Patcher(std::string_view text, const std::vector<SpanNode>& nodes, bool typed)
        : t_(text), nodes_(nodes), fresh_(typed), typed_(typed) {
        const std::size_t line = text.find('\n');
        if (line != std::string_view::npos && line > 0 && text[line - 1] == '\r') {
            fresh_.newline = "\r\n";
        }
    }

    std::string why;

    bool Root(const plistDict& root) {
        // Containers are patched one at a time from a list, not by recursion: the edits are
        // sorted by place before they are made.
        pending_.emplace_back(0, &root);
        while (!pending_.empty()) {
            const auto [number, tree] = pending_.back();
            pending_.pop_back();
            if (!PatchNode(number, *tree)) {
                return false;
            }
        }
        return true;
    }

    // Whether every edit is a scalar's value rewritten where it stands and found to read back
    // on its own: the text then reads as the file did but for those values, and need not be
    // read whole again to be trusted. An edit of entries or containers is checked whole.
    bool AllLocal() const {
        return std::all_of(edits_.begin(), edits_.end(),
                           [](const Edit& edit) { return edit.local; });
    }

    // The text with the edits made; false when they overlap.
    bool Apply(std::string& out) {
        std::stable_sort(edits_.begin(), edits_.end(), [](const Edit& a, const Edit& b) {
            return a.from != b.from ? a.from < b.from : a.to < b.to;
        });
        out.clear();
        out.reserve(t_.size());
        std::size_t cursor = 0;
        for (const Edit& edit : edits_) {
            if (edit.from < cursor) {
                return false;
            }
            out.append(t_.substr(cursor, edit.from - cursor));
            out.append(edit.text);
            cursor = edit.to;
        }
        out.append(t_.substr(cursor));
        return true;
    }

  private:
    struct Edit {
        std::size_t from;
        std::size_t to;
        std::string text;
        // A scalar's value rewritten where it stands, found to read back alone as the tree's.
        bool local = false;
    };

    bool Fail() {
        why = fresh_.why;
        return false;
    }

    static bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

    // Where each line starts and its blanks end, found once, when an edit first needs them (a
    // value rewritten where it stands needs none): a file of one long line with many edits
    // costs its length once, not once an edit.
    void FindLines() const {
        if (!lineStarts_.empty()) {
            return;
        }
        lineStarts_.push_back(0);
        const char* const data = t_.data();
        const std::size_t n = t_.size();
        for (std::size_t i = 0; i < n;) {
            const void* hit = std::memchr(data + i, '\r', n - i);
            const std::size_t cr =
                hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : n;
            for (const char* lf = static_cast<const char*>(std::memchr(data + i, '\n', cr - i));
                 lf != nullptr; lf = static_cast<const char*>(std::memchr(
                                    lf + 1, '\n', static_cast<std::size_t>(data + cr - lf - 1)))) {
                lineStarts_.push_back(static_cast<std::size_t>(lf - data) + 1);
            }
            if (cr == n) {
                break;
            }
            // A lone '\r' ends a line; "\r\n" ends one at its '\n'.
            if (cr + 1 >= n || data[cr + 1] != '\n') {
                lineStarts_.push_back(cr + 1);
            }
            i = cr + 1;
        }
        indentEnds_.reserve(lineStarts_.size());
        for (const std::size_t start : lineStarts_) {
            std::size_t end = start;
            while (end < n && IsSpaceOrTab(data[end])) {
                ++end;
            }
            indentEnds_.push_back(end);
        }
    }

    // The number of the line (from 0) that at stands on.
    std::size_t LineOf(std::size_t at) const {
        FindLines();
        return static_cast<std::size_t>(
            std::upper_bound(lineStarts_.begin(), lineStarts_.end(), at) - lineStarts_.begin() - 1);
    }
    std::size_t LineStart(std::size_t at) const { return lineStarts_[LineOf(at)]; }
    // The blanks that open the line of at.
    std::string_view LineIndent(std::size_t at) const {
        const std::size_t line = LineOf(at);
        return t_.substr(lineStarts_[line], indentEnds_[line] - lineStarts_[line]);
    }
    // Whether only blanks stand before at on its line.
    bool StartsLine(std::size_t at) const { return indentEnds_[LineOf(at)] >= at; }
    // Past the end of the line at stands on, when only blanks and comments follow at there;
    // npos otherwise. The end of the text counts as the end of a line.
    std::size_t RestOfLine(std::size_t at) const {
        const std::size_t n = t_.size();
        while (at < n) {
            const char c = t_[at];
            if (IsSpaceOrTab(c)) {
                ++at;
            } else if (c == '\n') {
                return at + 1;
            } else if (c == '\r') {
                return at + 1 < n && t_[at + 1] == '\n' ? at + 2 : at + 1;
            } else if (t_.substr(at).starts_with("//")) {
                const std::size_t end = t_.find_first_of("\r\n", at);
                at = end == std::string_view::npos ? n : end;
            } else if (t_.substr(at).starts_with("/*")) {
                const std::size_t end = t_.find("*/", at + 2);
                if (end == std::string_view::npos ||
                    t_.substr(at, end - at).find('\n') != std::string_view::npos) {
                    return std::string_view::npos;
                }
                at = end + 2;
            } else {
                return std::string_view::npos;
            }
        }
        return n;
    }
    // Whether item stands on lines of its own.
    bool OwnLines(const SpanItem& item) const {
        return StartsLine(item.begin) && RestOfLine(item.End()) != std::string_view::npos;
    }

    bool Same(const SpanItem& item, const plistDict::EntryRef& entry) const {
        return SameValue(nodes_, item, entry, typed_);
    }

    void Remove(const SpanItem& item) {
        if (OwnLines(item)) {
            edits_.push_back({LineStart(item.begin), RestOfLine(item.End()), {}});
            return;
        }
        std::size_t end = item.End();
        while (end < t_.size() && IsSpaceOrTab(t_[end])) {
            ++end;
        }
        edits_.push_back({item.begin, end, {}});
    }

    // The text of an entry as it is inserted at a line indented by indent.
    bool EntryText(std::string& out, const plistDict::EntryRef& entry, bool keyed,
                   std::string_view indent, bool separator) {
        if (!fresh_.Entry(out, entry, keyed, indent)) {
            return false;
        }
        if (!separator) {
            out.pop_back();
        }
        return true;
    }

    // Inserts the entries [first, last) of tree after the item numbered after (none when
    // after is npos) of node.
    bool Insert(const SpanNode& node, std::size_t after, const plistDict& tree, std::size_t first,
                std::size_t last) {
        if (first == last) {
            return true;
        }
        const bool keyed = node.dict;
        std::string text;
        if (after == std::string_view::npos) {
            const SpanItem& next = node.items.front();
            if (StartsLine(next.begin)) {
                const std::string_view indent = LineIndent(next.begin);
                for (std::size_t i = first; i < last; ++i) {
                    text.append(indent);
                    if (!EntryText(text, tree.EntryAt(i), keyed, indent, true)) {
                        return Fail();
                    }
                    text.append(fresh_.newline);
                }
                edits_.push_back({LineStart(next.begin), LineStart(next.begin), std::move(text)});
            } else {
                const std::string_view indent = LineIndent(next.begin);
                for (std::size_t i = first; i < last; ++i) {
                    if (!EntryText(text, tree.EntryAt(i), keyed, indent, true)) {
                        return Fail();
                    }
                    text.push_back(' ');
                }
                edits_.push_back({next.begin, next.begin, std::move(text)});
            }
            return true;
        }
        const SpanItem& previous = node.items[after];
        const bool separated = previous.separatorEnd != std::string_view::npos;
        const std::string_view indent = LineIndent(previous.begin);
        if (!separated) {
            // An array's last element without a comma: the new ones follow it as it did.
            edits_.push_back({previous.valueEnd, previous.valueEnd, ","});
        }
        if (OwnLines(previous)) {
            const std::size_t at = RestOfLine(previous.End());
            if (at == t_.size() && at > 0 && t_[at - 1] != '\n' && t_[at - 1] != '\r') {
                text.append(fresh_.newline);
            }
            for (std::size_t i = first; i < last; ++i) {
                text.append(indent);
                if (!EntryText(text, tree.EntryAt(i), keyed, indent, separated || i + 1 < last)) {
                    return Fail();
                }
                if (separated || i + 1 < last || at < t_.size()) {
                    text.append(fresh_.newline);
                }
            }
            if (!separated && at < t_.size()) {
                // The line break after the old last element now ends the new last one.
                text.erase(text.size() - fresh_.newline.size());
                edits_.push_back({previous.valueEnd, previous.valueEnd, fresh_.newline + text});
                return true;
            }
            edits_.push_back({at, at, std::move(text)});
            return true;
        }
        for (std::size_t i = first; i < last; ++i) {
            text.push_back(' ');
            if (!EntryText(text, tree.EntryAt(i), keyed, indent, separated || i + 1 < last)) {
                return Fail();
            }
        }
        const std::size_t at = separated ? previous.separatorEnd : previous.valueEnd;
        edits_.push_back({at, at, std::move(text)});
        return true;
    }

    // Rewrites the value of item, which the tree holds as entry.
    bool Replace(const SpanNode& node, const SpanItem& item, const plistDict::EntryRef& entry) {
        std::string text;
        const bool alone = node.dict && item.valueBegin == item.begin;
        if (alone) {
            // A .strings key standing for itself gains a value of its own after it.
            text.append(" = ");
        }
        // Only a container's lines are indented.
        const std::string_view indent =
            entry.node != nullptr ? LineIndent(item.valueBegin) : std::string_view();
        if (!fresh_.Value(text, entry, indent)) {
            return Fail();
        }
        if (!alone && RunsOn(text, item.valueEnd)) {
            // An unquoted word would take in what follows it (`"x"/* note */` made `y/*`):
            // quoted, it reads as it did.
            text.insert(text.begin(), '"');
            text.push_back('"');
        }
        const bool local =
            !alone && item.child < 0 && entry.node == nullptr && ReadsAlone(text, entry);
        edits_.push_back(
            {alone ? item.valueEnd : item.valueBegin, item.valueEnd, std::move(text), local});
        return true;
    }

    // Whether a value text that ends in a character of an unquoted string would run on into
    // the file's next byte, at.
    bool RunsOn(std::string_view text, std::size_t at) const {
        return !text.empty() &&
               openstep::IsUnquotedReadChar(static_cast<unsigned char>(text.back())) &&
               at < t_.size() && openstep::IsUnquotedReadChar(static_cast<unsigned char>(t_[at]));
    }

    // Whether text, a single value, reads as entry.
    bool ReadsAlone(std::string_view text, const plistDict::EntryRef& entry) {
        std::string wrapped = "{a = ";
        wrapped.append(text).append(";}");
        OneValueSink sink(entry, typed_);
        openstep::Parser<OneValueSink> parser(wrapped, sink);
        return parser.Run() && sink.Same();
    }

    // Rewrites a whole container where it stands.
    bool Rewrite(std::size_t number, const plistDict& tree) {
        const SpanNode& node = nodes_[number];
        std::string text;
        if (node.braceless) {
            const auto count = static_cast<std::size_t>(tree.count());
            for (std::size_t i = 0; i < count; ++i) {
                if (!fresh_.Entry(text, tree.EntryAt(i), true, "")) {
                    return Fail();
                }
                text.append(fresh_.newline);
            }
            edits_.push_back({0, t_.size(), std::move(text)});
            return true;
        }
        if (!fresh_.Node(text, tree, LineIndent(node.begin))) {
            return Fail();
        }
        edits_.push_back({node.begin, node.end, std::move(text)});
        return true;
    }

    bool PatchValue(const SpanNode& node, const SpanItem& item, const plistDict::EntryRef& entry) {
        if (item.child >= 0 && entry.node != nullptr &&
            nodes_[static_cast<std::size_t>(item.child)].dict != entry.node->isArray) {
            pending_.emplace_back(static_cast<std::size_t>(item.child), entry.node);
            return true;
        }
        if (SameScalar(item, entry, typed_)) {
            return true;
        }
        return Replace(node, item, entry);
    }

    static bool SameKeys(const SpanNode& node, const plistDict& tree) {
        if (node.items.size() != static_cast<std::size_t>(tree.count())) {
            return false;
        }
        for (std::size_t i = 0; i < node.items.size(); ++i) {
            if (node.items[i].key != tree.EntryAt(i).key) {
                return false;
            }
        }
        return true;
    }

    bool PatchNode(std::size_t number, const plistDict& tree) {
        const SpanNode& node = nodes_[number];
        if (node.items.empty()) {
            if (tree.count() == 0) {
                return true;
            }
            if (node.braceless) {
                // Entries added to a .strings file that had none: after what it holds.
                std::string text;
                if (!t_.empty() && t_.back() != '\n' && t_.back() != '\r') {
                    text.append(fresh_.newline);
                }
                const auto count = static_cast<std::size_t>(tree.count());
                for (std::size_t i = 0; i < count; ++i) {
                    if (!fresh_.Entry(text, tree.EntryAt(i), true, "")) {
                        return Fail();
                    }
                    text.append(fresh_.newline);
                }
                edits_.push_back({t_.size(), t_.size(), std::move(text)});
                return true;
            }
            return Rewrite(number, tree);
        }
        return node.dict ? PatchDict(number, tree) : PatchArray(number, tree);
    }

    // Entries the tree holds in another order than the file: the longest run of them in the
    // file's order stays where it is (kept[i], the file's place of the tree's entry i, or
    // npos), and the others move, each taken from its place (stays) and written where the
    // tree has it.
    static void KeepInOrder(std::vector<std::size_t>& kept, std::vector<bool>& stays) {
        const std::size_t count = kept.size();
        std::vector<std::size_t> tails;
        std::vector<std::size_t> previous(count, std::string_view::npos);
        for (std::size_t i = 0; i < count; ++i) {
            if (kept[i] == std::string_view::npos) {
                continue;
            }
            const auto at = std::lower_bound(
                tails.begin(), tails.end(), kept[i],
                [&kept](std::size_t tail, std::size_t place) { return kept[tail] < place; });
            if (at != tails.begin()) {
                previous[i] = *(at - 1);
            }
            if (at == tails.end()) {
                tails.push_back(i);
            } else {
                *at = i;
            }
        }
        std::vector<bool> inOrder(count, false);
        for (std::size_t i = tails.empty() ? std::string_view::npos : tails.back();
             i != std::string_view::npos; i = previous[i]) {
            inOrder[i] = true;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (kept[i] != std::string_view::npos && !inOrder[i]) {
                stays[kept[i]] = false;
                kept[i] = std::string_view::npos;
            }
        }
    }

    bool PatchDict(std::size_t number, const plistDict& tree) {
        const SpanNode& node = nodes_[number];
        if (SameKeys(node, tree)) {
            // The keys the file has, in its order (and so each once, as the tree's are): only
            // values may differ, and nothing needs finding.
            for (std::size_t i = 0; i < node.items.size(); ++i) {
                if (!PatchValue(node, node.items[i], tree.EntryAt(i))) {
                    return false;
                }
            }
            return true;
        }
        // The file's keys in order of their text, to be found by a binary search: no hash
        // that a file's keys could be made to collide in.
        std::vector<std::pair<std::string_view, std::size_t>> where;
        where.reserve(node.items.size());
        for (std::size_t i = 0; i < node.items.size(); ++i) {
            where.emplace_back(node.items[i].key, i);
        }
        std::sort(where.begin(), where.end());
        for (std::size_t i = 1; i < where.size(); ++i) {
            if (where[i].first == where[i - 1].first) {
                // A key given twice: which of its places the tree's entry stands for is
                // not known, and the file is written as the tree holds it.
                return Rewrite(number, tree);
            }
        }
        const auto count = static_cast<std::size_t>(tree.count());
        std::vector<std::size_t> kept(count, std::string_view::npos);
        std::vector<bool> stays(node.items.size(), false);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view key = tree.EntryAt(i).key;
            const auto found =
                std::lower_bound(where.begin(), where.end(), key,
                                 [](const std::pair<std::string_view, std::size_t>& one,
                                    std::string_view text) { return one.first < text; });
            if (found == where.end() || found->first != key) {
                continue;
            }
            kept[i] = found->second;
            stays[found->second] = true;
        }
        KeepInOrder(kept, stays);
        for (std::size_t i = 0; i < node.items.size(); ++i) {
            if (!stays[i]) {
                Remove(node.items[i]);
            }
        }
        std::size_t anchor = std::string_view::npos;
        std::size_t pending = 0;
        for (std::size_t i = 0; i <= count; ++i) {
            if (i < count && kept[i] == std::string_view::npos) {
                continue;
            }
            if (!Insert(node, anchor, tree, pending, i)) {
                return false;
            }
            if (i == count) {
                break;
            }
            anchor = kept[i];
            pending = i + 1;
            if (!PatchValue(node, node.items[anchor], tree.EntryAt(i))) {
                return false;
            }
        }
        return true;
    }

    bool PatchArray(std::size_t number, const plistDict& tree) {
        const SpanNode& node = nodes_[number];
        const std::size_t old = node.items.size();
        const auto now = static_cast<std::size_t>(tree.count());
        std::size_t head = 0;
        if (old != now) {
            while (head < old && head < now && Same(node.items[head], tree.EntryAt(head))) {
                ++head;
            }
        }
        std::size_t tail = 0;
        if (old != now) {
            while (tail < old - head && tail < now - head &&
                   Same(node.items[old - 1 - tail], tree.EntryAt(now - 1 - tail))) {
                ++tail;
            }
        }
        const std::size_t oldMiddle = old - head - tail;
        const std::size_t newMiddle = now - head - tail;
        if (oldMiddle == newMiddle) {
            for (std::size_t i = head; i < head + oldMiddle; ++i) {
                if (!PatchValue(node, node.items[i], tree.EntryAt(i))) {
                    return false;
                }
            }
            return true;
        }
        if (head == 0 && tail == 0) {
            // Nothing kept at either end: the elements are written where the old ones stood.
            return Rewrite(number, tree);
        }
        for (std::size_t i = head; i < head + oldMiddle; ++i) {
            Remove(node.items[i]);
        }
        if (head == 0) {
            // What is new goes before the first element.
            return Insert(node, std::string_view::npos, tree, 0, newMiddle);
        }
        return Insert(node, head - 1, tree, head, head + newMiddle);
    }

    std::string_view t_;
    const std::vector<SpanNode>& nodes_;
    FreshWriter fresh_;
    bool typed_;
    std::vector<Edit> edits_;
    std::vector<std::pair<std::size_t, const plistDict*>> pending_;
    mutable std::vector<std::size_t> lineStarts_;
    mutable std::vector<std::size_t> indentEnds_;
};

// Compares what the parser meets with a tree as it goes, and refuses at the first difference:
// a check of a whole file that keeps nothing of it.
class TreeSink {
  public:
    TreeSink(std::string_view text, const plistDict& root, bool typed)
        : text_(text), root_(root), typed_(typed) {}

    std::string why;

    bool OpenDict(std::size_t, bool) { return Open(false); }
    bool OpenArray(std::size_t) { return Open(true); }
    bool Key(std::string_view key, std::size_t, std::size_t) {
        // A key of decoded escapes lives in the parser's room, which the value reuses.
        const bool inText = key.data() >= text_.data() && key.data() <= text_.data() + text_.size();
        key_ = inText ? key : keyCopy_.assign(key);
        return true;
    }
    bool Value(Scalar type, std::string_view value, std::size_t, std::size_t) {
        plistDict::EntryRef entry;
        if (!Next(entry)) {
            return false;
        }
        SpanItem item;
        item.type = type;
        item.value = value;
        return SameScalar(item, entry, typed_) || Differ();
    }
    void Separator(std::size_t) {}
    void Close(std::size_t) {
        if (!stack_.empty() &&
            stack_.back().next != static_cast<std::size_t>(stack_.back().node->count())) {
            same_ = false;
        }
        if (!stack_.empty()) {
            stack_.pop_back();
        }
    }
    // Whether the whole text held the tree.
    bool Same() const { return same_ && opened_ && stack_.empty(); }

  private:
    struct Frame {
        const plistDict* node;
        std::size_t next;
    };
    bool Differ() {
        same_ = false;
        why = "differs from the tree";
        return false;
    }
    bool Next(plistDict::EntryRef& entry) {
        if (stack_.empty()) {
            return Differ();
        }
        Frame& frame = stack_.back();
        if (frame.next >= static_cast<std::size_t>(frame.node->count())) {
            return Differ();
        }
        entry = frame.node->EntryAt(frame.next++);
        return frame.node->isArray || entry.key == key_ || Differ();
    }
    bool Open(bool array) {
        const plistDict* node = &root_;
        if (stack_.empty()) {
            if (opened_ || array || root_.isArray) {
                return Differ();
            }
            opened_ = true;
        } else {
            plistDict::EntryRef entry;
            if (!Next(entry)) {
                return false;
            }
            if (entry.node == nullptr || entry.node->isArray != array) {
                return Differ();
            }
            node = entry.node;
        }
        stack_.push_back(Frame{node, 0});
        return true;
    }

    std::string_view text_;
    const plistDict& root_;
    bool typed_;
    std::vector<Frame> stack_;
    std::string_view key_;
    std::string keyCopy_;
    bool opened_ = false;
    bool same_ = true;
};

// Whether text reads back as the tree (the root a dictionary).
bool ReadsAs(std::string_view text, const plistDict& root, bool typed) {
    TreeSink sink(text, root, typed);
    openstep::Parser<TreeSink> parser(text, sink);
    return parser.Run() && sink.Same();
}

}  // namespace

bool plist::WriteOpenStep(std::string& out, Format format, std::string& why) const {
    const bool typed = format == Format::gnustep;
    // A file read in the text form keeps its encoding, whether edited in place or written afresh.
    openstep::Encoding encoding = openstep::Encoding::kUtf8;
    if (source_ && format == format_) {
        std::string storage;
        std::string_view text;
        std::size_t fault = 0;
        if (openstep::Decode(source_->view(), storage, text, encoding, fault)) {
            SpanSink sink(text);
            openstep::Parser<SpanSink> parser(text, sink);
            if (parser.Run() && !sink.nodes.empty() && sink.nodes.front().dict) {
                Patcher patcher(text, sink.nodes, typed);
                std::string patched;
                if (!patcher.Root(*root)) {
                    why = patcher.why;
                    return false;
                }
                if (patcher.Apply(patched) &&
                    (patcher.AllLocal() || ReadsAs(patched, *root, typed))) {
                    // UTF-8 as it was read is moved, not copied: a copy of a large file is
                    // as dear as writing it.
                    out = encoding == openstep::Encoding::kUtf8
                              ? std::move(patched)
                              : openstep::Encode(patched, encoding);
                    return true;
                }
            }
        }
        // The file's text could not be kept: written afresh below.
    }
    FreshWriter fresh(typed);
    out.clear();
    if (!typed && encoding == openstep::Encoding::kUtf8) {
        // Tells Xcode, which would take the file for ASCII otherwise, that it is UTF-8.
        out.append("// !$*UTF8*$!\n");
    }
    if (!fresh.Node(out, *root, "")) {
        why = fresh.why;
        return false;
    }
    out.push_back('\n');
    if (encoding != openstep::Encoding::kUtf8) {
        out = openstep::Encode(out, encoding);
    }
    return true;
}

}  // namespace proplist
