// Writing property-list files: the document's Save and the node writer.

#include <vector>

#include <proplist/plist.h>
#include "streams.h"
#include "text.h"

namespace proplist {

namespace {

void Indent(std::string& out, std::int32_t level) {
    if (level > 0) {
        out.append(static_cast<std::size_t>(level), '\t');
    }
}

}  // namespace

std::string plistDict::BracketsToCode(std::string_view text) {
    std::string out;
    text::AppendEscaped(out, text);
    return out;
}

std::string plistDict::CodeToBrackets(std::string_view text) {
    std::string out;
    text::AppendUnescaped(out, text);
    return out;
}

void plistDict::Write(TextOutputStream& stream, std::int32_t level) const {
    // One element per line, one tab per level. Nesting is followed with a stack of its own,
    // so that no depth of tree can overflow the call stack.
    struct Frame {
        const plistDict* node;
        std::size_t next;
        std::int32_t level;
    };
    std::vector<Frame> frames{{this, 0, level}};
    std::string& out = stream.buffer();
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next == frame.node->entries_.size()) {
            frames.pop_back();
            if (!frames.empty()) {
                const Frame& outer = frames.back();
                Indent(out, outer.level);
                out.append(outer.node->entries_[outer.next - 1].type == 7 ? "</array>\n"
                                                                          : "</dict>\n");
            }
            continue;
        }
        const detail::Entry& entry = frame.node->entries_[frame.next++];
        const std::int32_t depth = frame.level;
        if (!frame.node->isArray) {
            Indent(out, depth);
            out.append("<key>");
            text::AppendEscaped(out, entry.key());
            out.append("</key>\n");
        }
        Indent(out, depth);
        const std::string& type = frame.node->TypeNameOf(entry);
        if (entry.child != detail::Entry::kNoChild) {
            const plistDict* child = frame.node->children[entry.child].get();
            if (child->entries_.empty()) {
                out.append("<").append(type).append("/>\n");
            } else {
                out.append("<").append(type).append(">\n");
                frames.push_back(Frame{child, 0, depth + 1});
            }
        } else if (type == "boolean") {
            out.append(entry.value() == "true" ? "<true/>\n" : "<false/>\n");
        } else if (type == "data") {
            out.append("<data>\n");
            Indent(out, depth);
            text::AppendEscaped(out, entry.value());
            out.push_back('\n');
            Indent(out, depth);
            out.append("</data>\n");
        } else {
            out.append("<").append(type).append(">");
            text::AppendEscaped(out, entry.value());
            out.append("</").append(type).append(">\n");
        }
        stream.FlushIfFull();
    }
}

void plist::Save() {
    Save(false);
}

void plist::Save(bool cleanUp) {
    if (!refusal_.empty()) {
        // The file this document came from could not be read; writing would destroy it.
        error = true;
        errorMessage = refusal_;
        return;
    }
    if (isBinary) {
        SaveBinary(cleanUp);
        return;
    }
    std::string reason;
    std::unique_ptr<TextOutputStream> out = TextOutputStream::Create(savePath, reason);
    if (!out) {
        error = true;
        errorMessage = "Could not open file for saving";
        return;
    }
    for (const std::string& line : headers) {
        out->WriteLine(line);
    }
    root->Write(*out, 1);
    out->WriteLine("</dict>");
    out->WriteLine("</plist>");
    if (!out->Commit(reason)) {
        error = true;
        errorMessage = "Could not save " + savePath.string() + ": " + reason;
        return;
    }
    if (cleanUp) {
        Cleanup();
    }
}

void plist::Cleanup() {
    if (isBinary && MayReplaceBinaryCopy()) {
        std::error_code ec;
        std::filesystem::remove(savePath, ec);
    }
}

}  // namespace proplist
