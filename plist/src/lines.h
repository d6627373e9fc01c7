// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// The file's layout, shared by the writer and the dump: one element per line, one tab per
// level. Out takes text (append, push_back), escaped text (escaped), and is told when an
// entry is done (EntryDone), so that a writer can flush and a counter can measure.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <proplist/plist.h>
#include <proplist/plistDict.h>
#include "text.h"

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

template <typename Out>
void plistDict::WriteLines(Out& out, std::int64_t level, char lineEnd, bool marks) const {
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
        if (frame.next == frame.node->entries_.size()) {
            frames.pop_back();
            if (!frames.empty()) {
                const Frame& outer = frames.back();
                indent(outer.level);
                out.append("</")
                    .append(outer.node->TypeNameOf(outer.node->entries_[outer.next - 1]))
                    .append(">")
                    .push_back(lineEnd);
            }
            continue;
        }
        const detail::Entry& entry = frame.node->entries_[frame.next++];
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
            if (child->entries_.empty()) {
                out.append("<").append(type).append("/>").push_back(lineEnd);
            } else {
                out.append("<").append(type).append(">").push_back(lineEnd);
                frames.push_back(Frame{child, 0, depth + 1});
            }
        } else if (type == "boolean") {
            out.append(entry.value() == "true" ? "<true/>" : "<false/>").push_back(lineEnd);
        } else if (type == "data") {
            out.append("<data>").push_back(lineEnd);
            indent(depth);
            out.escaped(entry.value());
            out.push_back(lineEnd);
            indent(depth);
            out.append("</data>").push_back(lineEnd);
        } else {
            out.append("<").append(type).append(">");
            if (marks) {
                // The dump shows the value as the tree holds it.
                out.escaped(entry.value());
            } else {
                bool zone = false;
                out.escaped(detail::XmlForm(type, entry.value(), zone));
                if (zone) {
                    out.push_back('Z');
                }
            }
            out.append("</").append(type).append(">").push_back(lineEnd);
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
