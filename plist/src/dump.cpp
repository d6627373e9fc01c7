// SPDX-License-Identifier: BSD-2-Clause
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
#include "lines.h"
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
    void escaped(std::string_view text) { size += text::EscapedSize(text); }
    void EntryDone() {}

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
    void EntryDone() {}

  private:
    std::string& out_;
};

}  // namespace

void plistDict::DumpTo(std::string& out, std::int32_t level) const {
    Measure measure;
    WriteLines(measure, level, '\r', true);
    [[maybe_unused]] const std::size_t expected = out.size() + measure.size;
    out.reserve(expected);
    Image image(out);
    WriteLines(image, level, '\r', true);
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
        root->WriteLines(measure, 1, '\r', true);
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
        root->WriteLines(image, 1, '\r', true);
    }
    image.append(kClosing);
    assert(text.size() == measure.size && "the measure and the image disagree");
    Clipboard& clipboard = GetClipboard();
    clipboard.SetText(text);
    clipboard.Close();
}

}  // namespace proplist
