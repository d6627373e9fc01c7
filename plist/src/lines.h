// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// The file's layout, shared by the writer and the dump: one element per line, one tab per
// level. Out takes text (append, push_back), escaped text (escaped), and is told when an
// entry is done (EntryDone), so that a writer can flush and a counter can measure.

#include <cstdint>
#include <vector>

#include <proplist/plistDict.h>

namespace proplist {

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
            out.escaped(entry.value());
            out.append("</").append(type).append(">").push_back(lineEnd);
        }
        out.EntryDone();
    }
}

}  // namespace proplist
