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

// What the image will take is counted first, so that it is written into memory taken once: a
// text grown by doubling would copy itself over and over, into fresh pages every time. An
// image mostly of indentation beyond the bound is not made at all.
using Measure = detail::LineMeasure;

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
    void Element(std::int64_t depth, const detail::Markup& open, std::string_view text,
                 const detail::Markup& close, char lineEnd) {
        if (depth > 0) {
            out_.append(static_cast<std::size_t>(depth), '\t');
        }
        out_.append(open.view());
        text::AppendEscaped(out_, text);
        out_.append(close.view()).push_back(lineEnd);
    }
    void Unwritten(std::string_view) {}
    void EntryDone() {}

  private:
    std::string& out_;
};

}  // namespace

void plistDict::DumpTo(std::string& out, std::int32_t level) const {
    Measure measure;
    WriteLines(measure, level, '\r', true);
    if (detail::ImageTooLarge(measure)) {
        throw std::length_error("Dump too large: " + detail::ImageTooLargeWhy(measure));
    }
    [[maybe_unused]] const std::size_t expected =
        out.size() + static_cast<std::size_t>(measure.size);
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
        SetError(true, "Dump too large: out of memory");
        return;  // An image too large leaves the clipboard as it was.
    } catch (const std::length_error& tooLarge) {
        SetError(true, tooLarge.what());
        return;
    }
    clipboard.SetText(text);
    clipboard.Close();
}

void plist::Dump() {
    // Closed as the file is: only what its header lines opened.
    const auto closing = ClosingLines();
    Measure measure;
    for (const std::string& header : headers) {
        measure.append(header).push_back('\r');
    }
    WriteRootLines(measure, '\r', true);
    for (const std::string_view line : closing) {
        measure.append(line).push_back('\r');
    }

    // An image too large leaves the clipboard as it was.
    if (detail::ImageTooLarge(measure)) {
        error = true;
        errorMessage = "Dump too large: " + detail::ImageTooLargeWhy(measure);
        return;
    }
    std::string text;
    try {
        text.reserve(static_cast<std::size_t>(measure.size));
    } catch (const std::bad_alloc&) {
        error = true;
        errorMessage = "Dump too large: out of memory";
        return;
    } catch (const std::length_error&) {
        error = true;
        errorMessage = "Dump too large: out of memory";
        return;
    }
    Image image(text);
    for (const std::string& header : headers) {
        image.append(header).push_back('\r');
    }
    WriteRootLines(image, '\r', true);
    for (const std::string_view line : closing) {
        image.append(line).push_back('\r');
    }
    assert(text.size() == measure.size && "the measure and the image disagree");
    Clipboard& clipboard = GetClipboard();
    clipboard.SetText(text);
    clipboard.Close();
}

}  // namespace proplist
