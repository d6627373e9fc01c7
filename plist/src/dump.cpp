// The diagnostic dump: an image of the tree in the file's form, with the search marks, put
// on the clipboard.
//
// The image is built whole and handed to the clipboard in one write: appending line by line
// to a clipboard that copies its text on every write would cost the square of its size.

#include <vector>

#include <proplist/clipboard.h>
#include <proplist/plist.h>
#include "text.h"

namespace proplist {

namespace {

void Indent(std::string& out, std::int32_t level) {
    if (level > 0) {
        out.append(static_cast<std::size_t>(level), '\t');
    }
}

}  // namespace

void plistDict::DumpTo(std::string& out, std::int32_t level) const {
    // The writer's layout, with lines ended by carriage returns and a marker line after every
    // key. Nesting is followed with a stack of its own, not by recursion.
    struct Frame {
        const plistDict* node;
        std::size_t next;
        std::int32_t level;
    };
    std::vector<Frame> frames{{this, 0, level}};
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next == frame.node->entries_.size()) {
            frames.pop_back();
            if (!frames.empty()) {
                const Frame& outer = frames.back();
                const detail::Entry& opened = outer.node->entries_[outer.next - 1];
                Indent(out, outer.level);
                out.append("</").append(outer.node->TypeNameOf(opened)).append(">\r");
            }
            continue;
        }
        const detail::Entry& entry = frame.node->entries_[frame.next++];
        const std::int32_t depth = frame.level;
        if (!frame.node->isArray) {
            Indent(out, depth);
            out.append("<key>");
            text::AppendEscaped(out, entry.key());
            out.append("</key>\r");
            Indent(out, depth);
            out.append(entry.hasMark ? "<search/>\r" : "<nosearch/>\r");
        }
        Indent(out, depth);
        const std::string& type = frame.node->TypeNameOf(entry);
        if (entry.child != detail::Entry::kNoChild) {
            const plistDict* child = frame.node->children[entry.child].get();
            if (child->entries_.empty()) {
                out.append("<").append(type).append("/>\r");
            } else {
                out.append("<").append(type).append(">\r");
                frames.push_back(Frame{child, 0, depth + 1});
            }
        } else if (type == "boolean") {
            out.append(entry.value() == "true" ? "<true/>\r" : "<false/>\r");
        } else if (type == "data") {
            out.append("<data>\r");
            Indent(out, depth);
            text::AppendEscaped(out, entry.value());
            out.push_back('\r');
            Indent(out, depth);
            out.append("</data>\r");
        } else {
            out.append("<").append(type).append(">");
            text::AppendEscaped(out, entry.value());
            out.append("</").append(type).append(">\r");
        }
    }
}

void plistDict::Dump(std::int32_t level) {
    std::string lines;
    DumpTo(lines, level);
    Clipboard& clipboard = GetClipboard();
    clipboard.SetText(clipboard.Text() + lines);
    clipboard.Close();
}

void plist::Dump() {
    std::string image;
    for (const std::string& header : headers) {
        image.append(header).push_back('\r');
    }
    if (root) {
        root->DumpTo(image, 1);
    }
    image.append("</dict>\r</plist>\r");
    Clipboard& clipboard = GetClipboard();
    clipboard.SetText(image);
    clipboard.Close();
}

}  // namespace proplist
