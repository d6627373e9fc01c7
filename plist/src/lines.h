// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// The file's layout, shared by the writer and the dump: one element per line, one tab per
// level. Out takes text (append, push_back), escaped text (escaped), a whole line of an
// element (Element: indentation, markup, escaped text, markup, line end), the texts a line
// leaves out or shortens (Unwritten, which a save still looks at), a key's line by its shared
// text where it has KeyLine, and is told when an entry
// is done (EntryDone), so that a writer can flush and a counter can measure. An Out that has
// MayNest(levels) is asked before the lines go into a node with entries at levels (the first
// node's being 1), and the lines stop where it says no.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <proplist/plist.h>
#include <proplist/plistDict.h>
#include "text.h"
#include "types.h"

namespace proplist {

namespace detail {

// The part of a value that XML readers take, where the tree keeps more than the XML form
// holds: a date's whole seconds, without a fraction of a second (ending with "Z" again when
// zone is set), and "nan" or "-nan" for a not-a-number with a payload.
inline std::string_view XmlForm(std::string_view type, std::string_view value, bool& zone) {
    zone = false;
    if (type == "date") {
        // Only a fraction of the seconds: ":SS.digitsZ" at the end.
        const std::size_t point = value.find('.');
        if (point != std::string_view::npos && point >= 3 && value[point - 3] == ':' &&
            value.size() > point + 2 && value.ends_with('Z') &&
            value.substr(point + 1, value.size() - point - 2).find_first_not_of("0123456789") ==
                std::string_view::npos) {
            zone = true;
            return value.substr(0, point);
        }
    } else if (type == "real") {
        const std::size_t open = value.find("nan(");
        if (open <= 1 && value.ends_with(')')) {
            return value.substr(0, open + 3);
        }
    }
    return value;
}

// A piece of markup, held in room for the longest so that a writer may copy the room whole.
struct Markup {
    static constexpr std::size_t kRoom = 16;
    char text[kRoom];
    std::size_t size;
    std::string_view view() const { return {text, size}; }
};

// before, type and after as one piece of markup.
constexpr Markup MakeMarkup(std::string_view before, std::string_view type,
                            std::string_view after) {
    Markup markup{};
    for (const std::string_view part : {before, type, after}) {
        for (const char c : part) {
            if (markup.size < Markup::kRoom) {
                markup.text[markup.size] = c;
            }
            ++markup.size;
        }
    }
    return markup;
}

// The tags of a type: opening, closing, and standing for an empty one.
struct TypeTags {
    Markup open;
    Markup close;
    Markup empty;
};
constexpr TypeTags MakeTags(std::string_view type) {
    return {MakeMarkup("<", type, ">"), MakeMarkup("</", type, ">"), MakeMarkup("<", type, "/>")};
}
// The tags of the built-in types, by type code (kTypeNames).
inline constexpr TypeTags kTypeTags[kOtherTypes] = {
    MakeTags("string"), MakeTags("integer"), MakeTags("real"), MakeTags("boolean"),
    MakeTags("date"),   MakeTags("data"),    MakeTags("dict"), MakeTags("array")};
inline constexpr Markup kNoMarkup{};
inline constexpr TypeTags kKeyTags = MakeTags("key");
inline constexpr Markup kTrue = MakeMarkup("<", "true", "/>");
inline constexpr Markup kFalse = MakeMarkup("<", "false", "/>");
inline constexpr Markup kSearch = MakeMarkup("<", "search", "/>");
inline constexpr Markup kNoSearch = MakeMarkup("<", "nosearch", "/>");

// Counts what the file's layout of a tree takes, and how much of it is indentation, which
// grows with the depth of every line: a small file of many entries deep down comes to far more
// than it holds.
class LineMeasure {
  public:
    LineMeasure& append(std::string_view text) {
        size += text.size();
        return *this;
    }
    void append(std::size_t count, char) {
        size += count;
        indent += count;
    }
    void push_back(char) { ++size; }
    void escaped(std::string_view text) { size += text::EscapedSize(text); }
    void Element(std::int64_t depth, const Markup& open, std::string_view text, const Markup& close,
                 char) {
        if (depth > 0) {
            append(static_cast<std::size_t>(depth), '\t');
        }
        size += open.size + text::EscapedSize(text) + close.size + 1;
    }
    void Unwritten(std::string_view) {}
    void EntryDone() {}

    std::uint64_t size = 0;
    std::uint64_t indent = 0;
};

// An image of a tree (an XML copy, a dump) is made only up to max(64 MiB, 8 x what it holds
// besides indentation).
constexpr std::uint64_t kImageFloor = std::uint64_t{64} << 20;
constexpr std::uint64_t kImagePerContent = 8;
inline bool ImageTooLarge(const LineMeasure& measure) {
    return measure.size > kImageFloor &&
           measure.size / kImagePerContent > measure.size - measure.indent;
}
inline std::string ImageTooLargeWhy(const LineMeasure& measure) {
    return std::to_string(measure.size) + " bytes, " + std::to_string(measure.indent) +
           " of them indentation, more than 8 times the rest";
}

}  // namespace detail

namespace detail {

// A data value's base64 text in lines of width characters (white space left out), each at
// depth tabs; nothing for empty data.
template <typename Out, typename Indent>
void WrapBase64(Out& out, std::string_view value, std::size_t width, const Indent& indent,
                char lineEnd) {
    std::string packed;
    if (value.find_first_of(" \t\r\n") != std::string_view::npos) {
        for (const char c : value) {
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                packed.push_back(c);
            }
        }
        value = packed;
    }
    for (std::size_t at = 0; at < value.size(); at += width) {
        indent();
        out.escaped(value.substr(at, width));
        out.push_back(lineEnd);
    }
}

// The line of a tag of the type of entry, a built-in's which of kTypeTags, at depth.
template <typename Out, typename Indent>
void WriteTag(Out& out, const plistDict& node, const Entry& entry, std::int64_t depth,
              Markup TypeTags::*which, char lineEnd, const Indent& indent) {
    if (entry.type < kOtherTypes) {
        out.Element(depth, kTypeTags[entry.type].*which, {}, kNoMarkup, lineEnd);
        return;
    }
    indent(depth);
    out.append(which == &TypeTags::close ? "</" : "<")
        .append(TypeName(node, entry))
        .append(which == &TypeTags::empty ? "/>" : ">")
        .push_back(lineEnd);
}

// The lines of a data value, in the layout of plistDict::WriteLines.
template <typename Out, typename Indent>
void WriteData(Out& out, std::string_view value, std::int64_t depth, char lineEnd, bool wrapData,
               const Indent& indent) {
    out.Element(depth, kTypeTags[kData].open, {}, kNoMarkup, lineEnd);
    if (wrapData) {
        // 76 columns less the indentation, a tab counting eight: whole groups of four.
        const std::int64_t columns = std::max<std::int64_t>(16, 76 - 8 * depth);
        WrapBase64(
            out, value, static_cast<std::size_t>(columns / 4 * 4),
            [&indent, depth] { indent(depth); }, lineEnd);
    } else {
        out.Element(depth, kNoMarkup, value, kNoMarkup, lineEnd);
    }
    out.Element(depth, kTypeTags[kData].close, {}, kNoMarkup, lineEnd);
}

// The line of a scalar entry of node (the lines, for data), in the layout of
// plistDict::WriteLines.
template <typename Out, typename Indent>
void WriteScalar(Out& out, const plistDict& node, const Entry& entry, std::int64_t depth,
                 char lineEnd, bool marks, bool wrapData, const Indent& indent) {
    const std::string_view value = entry.value();
    if (entry.type == kBoolean) {
        const bool yes = value == "true";
        out.Element(depth, yes ? kTrue : kFalse, {}, kNoMarkup, lineEnd);
        if (!yes && !marks) {
            out.Unwritten(value);
        }
    } else if (entry.type == kData) {
        WriteData(out, value, depth, lineEnd, wrapData, indent);
    } else if (entry.type >= kOtherTypes) {
        const std::string& type = TypeName(node, entry);
        indent(depth);
        out.append("<").append(type).append(">");
        out.escaped(value);
        out.append("</").append(type).append(">").push_back(lineEnd);
    } else {
        // The dump shows the value as the tree holds it.
        bool zone = false;
        const std::string_view written = !marks && (entry.type == kDate || entry.type == kReal)
                                             ? XmlForm(kTypeNames[entry.type], value, zone)
                                             : value;
        const TypeTags& tags = kTypeTags[entry.type];
        if (written.size() == value.size()) {
            out.Element(depth, tags.open, value, tags.close, lineEnd);
            return;
        }
        out.Unwritten(value);
        indent(depth);
        out.append(tags.open.view());
        out.escaped(written);
        if (zone) {
            out.push_back('Z');
        }
        out.append(tags.close.view()).push_back(lineEnd);
    }
}

}  // namespace detail

template <typename Out>
void plistDict::WriteLines(Out& out, std::int64_t level, char lineEnd, bool marks,
                           bool wrapData) const {
    using detail::kNoMarkup;
    using detail::TypeTags;
    const auto indent = [&out](std::int64_t depth) {
        if (depth > 0) {
            out.append(static_cast<std::size_t>(depth), '\t');
        }
    };
    // Nesting is followed with a stack of its own, so that no depth of tree can overflow the
    // call stack. A node's entries are looked at in order from the start (Entries() settles
    // them), and stay put while the nodes below are written.
    struct Frame {
        const detail::Entry* next;
        const detail::Entry* end;
        const plistDict* node;
        std::int64_t level;  // wide enough for any level a caller gives, plus the nesting
    };
    std::vector<Frame> frames;
    const auto enter = [&frames](const plistDict& node, std::int64_t depth) {
        const detail::EntryList& entries = node.Entries();
        frames.push_back(Frame{entries.begin(), entries.end(), &node, depth});
    };
    enter(*this, level);
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next == frame.end) {
            frames.pop_back();
            if (!frames.empty()) {
                const Frame& outer = frames.back();
                detail::WriteTag(out, *outer.node, outer.next[-1], outer.level, &TypeTags::close,
                                 lineEnd, indent);
            }
            continue;
        }
        const detail::Entry& entry = *frame.next++;
        const std::int64_t depth = frame.level;
        if (!frame.node->isArray) {
            if constexpr (requires { out.KeyLine(depth, entry.keyText(), lineEnd); }) {
                out.KeyLine(depth, entry.keyText(), lineEnd);
            } else {
                out.Element(depth, detail::kKeyTags.open, entry.key(), detail::kKeyTags.close,
                            lineEnd);
            }
            if (marks) {
                out.Element(depth, entry.hasMark() ? detail::kSearch : detail::kNoSearch, {},
                            kNoMarkup, lineEnd);
            }
        }
        if (const plistDict* child = entry.node()) {
            const bool empty = child->Entries().empty();
            detail::WriteTag(out, *frame.node, entry, depth,
                             empty ? &TypeTags::empty : &TypeTags::open, lineEnd, indent);
            if (!empty) {
                if constexpr (requires { out.MayNest(frames.size()); }) {
                    if (!out.MayNest(frames.size() + 1)) {
                        return;
                    }
                }
                enter(*child, depth + 1);  // frame is not used past this
            }
        } else {
            detail::WriteScalar(out, *frame.node, entry, depth, lineEnd, marks, wrapData, indent);
        }
        out.EntryDone();
    }
}

template <typename Out>
void plist::WriteRootLines(Out& out, char lineEnd, bool marks) const {
    // A container root's entries are indented under its tag, which the header lines hold; a
    // scalar root stands on a line of its own between them and the closing lines.
    if (scalarRoot_) {
        scalarRoot_->WriteLines(out, 0, lineEnd, marks);
    } else if (root) {
        root->WriteLines(out, 1, lineEnd, marks);
    }
}

}  // namespace proplist
