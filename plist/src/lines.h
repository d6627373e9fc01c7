// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// The file's layout, shared by the writer and the dump: one element per line, one tab per
// level. Out takes text (append, push_back), escaped text (escaped), and is told when an
// entry is done (EntryDone), so that a writer can flush and a counter can measure.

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

// The line of a scalar entry of the given type after its indentation (the lines, for data),
// in the layout of plistDict::WriteLines.
template <typename Out, typename Indent>
void WriteScalar(Out& out, const Entry& entry, const std::string& type, std::int64_t depth,
                 char lineEnd, bool marks, bool wrapData, const Indent& indent) {
    if (entry.type == kBoolean) {
        out.append(entry.value() == "true" ? "<true/>" : "<false/>").push_back(lineEnd);
    } else if (entry.type == kData) {
        out.append("<data>").push_back(lineEnd);
        if (wrapData) {
            // 76 columns less the indentation, a tab counting eight: whole groups of four.
            const std::int64_t columns = std::max<std::int64_t>(16, 76 - 8 * depth);
            WrapBase64(
                out, entry.value(), static_cast<std::size_t>(columns / 4 * 4),
                [&indent, depth] { indent(depth); }, lineEnd);
        } else {
            indent(depth);
            out.escaped(entry.value());
            out.push_back(lineEnd);
        }
        indent(depth);
        out.append("</data>").push_back(lineEnd);
    } else {
        out.append("<").append(type).append(">");
        if (marks) {
            // The dump shows the value as the tree holds it.
            out.escaped(entry.value());
        } else {
            bool zone = false;
            out.escaped(entry.type == kDate || entry.type == kReal
                            ? XmlForm(type, entry.value(), zone)
                            : entry.value());
            if (zone) {
                out.push_back('Z');
            }
        }
        out.append("</").append(type).append(">").push_back(lineEnd);
    }
}

}  // namespace detail

template <typename Out>
void plistDict::WriteLines(Out& out, std::int64_t level, char lineEnd, bool marks,
                           bool wrapData) const {
    const auto indent = [&out](std::int64_t depth) {
        if (depth > 0) {
            out.append(static_cast<std::size_t>(depth), '\t');
        }
    };
    // Nesting is followed with a stack of its own, so that no depth of tree can overflow the
    // call stack.
    struct Frame {
        const plistDict* node;
        std::size_t next;
        std::int64_t level;  // wide enough for any level a caller gives, plus the nesting
    };
    std::vector<Frame> frames{{this, 0, level}};
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next == frame.node->Entries().size()) {
            frames.pop_back();
            if (!frames.empty()) {
                const Frame& outer = frames.back();
                indent(outer.level);
                out.append("</")
                    .append(outer.node->TypeNameOf(outer.node->Entries()[outer.next - 1]))
                    .append(">")
                    .push_back(lineEnd);
            }
            continue;
        }
        const detail::Entry& entry = frame.node->Entries()[frame.next++];
        const std::int64_t depth = frame.level;
        if (!frame.node->isArray) {
            indent(depth);
            out.append("<key>");
            out.escaped(entry.key());
            out.append("</key>").push_back(lineEnd);
            if (marks) {
                indent(depth);
                out.append(entry.hasMark() ? "<search/>" : "<nosearch/>").push_back(lineEnd);
            }
        }
        indent(depth);
        const std::string& type = frame.node->TypeNameOf(entry);
        if (const plistDict* child = entry.node()) {
            if (child->Entries().empty()) {
                out.append("<").append(type).append("/>").push_back(lineEnd);
            } else {
                out.append("<").append(type).append(">").push_back(lineEnd);
                frames.push_back(Frame{child, 0, depth + 1});
            }
        } else {
            detail::WriteScalar(out, entry, type, depth, lineEnd, marks, wrapData, indent);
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
