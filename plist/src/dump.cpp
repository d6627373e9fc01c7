// The diagnostic dump: an image of the tree in the file's form, with the search marks, put
// on the clipboard.
//
// The image is built whole and handed to the clipboard in one write: appending line by line
// to a clipboard that copies its text on every write would cost the square of its size.

#include <cassert>
#include <new>
#include <stdexcept>
#include <vector>

#include <proplist/clipboard.h>
#include <proplist/plist.h>
#include "text.h"

namespace proplist {

namespace {

// Counts what the image will take, so that it is written into memory taken once: a text
// grown by doubling would copy itself over and over, into fresh pages every time.
class Measure {
  public:
    Measure& append(std::string_view text) {
        size += text.size();
        return *this;
    }
    void append(std::size_t count, char) { size += count; }
    void push_back(char) { ++size; }
    // The length of text as text::AppendEscaped writes it.
    void escaped(std::string_view text) {
        size += text.size();
        for (char c : text) {
            switch (c) {
                case '&':
                case '\r':
                case '\n':
                    size += 4;
                    break;
                case '<':
                case '>':
                    size += 3;
                    break;
                default:
                    break;
            }
        }
    }

    std::size_t size = 0;
};

class Image {
  public:
    explicit Image(std::string& out) : out_(out) {}
    Image& append(std::string_view text) {
        out_.append(text);
        return *this;
    }
    void append(std::size_t count, char c) { out_.append(count, c); }
    void push_back(char c) { out_.push_back(c); }
    void escaped(std::string_view text) { text::AppendEscaped(out_, text); }

  private:
    std::string& out_;
};

template <typename Out>
void Indent(Out& out, std::int64_t level) {
    if (level > 0) {
        out.append(static_cast<std::size_t>(level), '\t');
    }
}

}  // namespace

template <typename Out>
void plistDict::DumpLines(Out& out, std::int32_t level) const {
    // The writer's layout, with lines ended by carriage returns and a marker line after every
    // key. Nesting is followed with a stack of its own, not by recursion.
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
                const detail::Entry& opened = outer.node->entries_[outer.next - 1];
                Indent(out, outer.level);
                out.append("</").append(outer.node->TypeNameOf(opened)).append(">\r");
            }
            continue;
        }
        const detail::Entry& entry = frame.node->entries_[frame.next++];
        const std::int64_t depth = frame.level;
        if (!frame.node->isArray) {
            Indent(out, depth);
            out.append("<key>");
            out.escaped(entry.key());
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
            out.escaped(entry.value());
            out.push_back('\r');
            Indent(out, depth);
            out.append("</data>\r");
        } else {
            out.append("<").append(type).append(">");
            out.escaped(entry.value());
            out.append("</").append(type).append(">\r");
        }
    }
}

void plistDict::DumpTo(std::string& out, std::int32_t level) const {
    Measure measure;
    DumpLines(measure, level);
    [[maybe_unused]] const std::size_t expected = out.size() + measure.size;
    out.reserve(expected);
    Image image(out);
    DumpLines(image, level);
    assert(out.size() == expected && "the measure and the image disagree");
}

void plistDict::Dump(std::int32_t level) {
    Clipboard& clipboard = GetClipboard();
    std::string text = clipboard.Text();
    try {
        DumpTo(text, level);
    } catch (const std::bad_alloc&) {
        return;  // An image too large for memory leaves the clipboard as it was.
    } catch (const std::length_error&) {
        return;
    }
    clipboard.SetText(text);
    clipboard.Close();
}

void plist::Dump() {
    static constexpr std::string_view kClosing = "</dict>\r</plist>\r";
    Measure measure;
    for (const std::string& header : headers) {
        measure.append(header).push_back('\r');
    }
    if (root) {
        root->DumpLines(measure, 1);
    }
    measure.append(kClosing);

    std::string text;
    try {
        text.reserve(measure.size);
    } catch (const std::bad_alloc&) {
        return;  // An image too large for memory leaves the clipboard as it was.
    } catch (const std::length_error&) {
        return;
    }
    Image image(text);
    for (const std::string& header : headers) {
        image.append(header).push_back('\r');
    }
    if (root) {
        root->DumpLines(image, 1);
    }
    image.append(kClosing);
    assert(text.size() == measure.size && "the measure and the image disagree");
    Clipboard& clipboard = GetClipboard();
    clipboard.SetText(text);
    clipboard.Close();
}

}  // namespace proplist
