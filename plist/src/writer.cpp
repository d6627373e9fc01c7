// SPDX-License-Identifier: BSD-2-Clause
// Writing property-list files: the document's Save and the node writer.

#include <new>
#include <string>
#include <utility>
#include <vector>

#include <proplist/plist.h>
#include "lines.h"
#include "nesting.h"
#include "streams.h"
#include "text.h"

namespace proplist {

namespace {

// Escapes text into the stream's buffer, a piece at a time for a large text, so that saving
// a value never takes much more memory than the value.
void WriteEscaped(TextOutputStream& stream, std::string_view text, bool lineFeeds) {
    constexpr std::size_t kPiece = 1 << 16;
    if (text::InvalidUtf8At(text) != std::string_view::npos) {
        // The reader refuses such a file; it must not replace one that can be read.
        stream.Fail("text that is not UTF-8: " + std::string(text.substr(0, 40)));
    }
    while (text.size() > kPiece) {
        text::AppendEscaped(stream.buffer(), text.substr(0, kPiece), lineFeeds);
        stream.FlushIfFull();
        text.remove_prefix(kPiece);
    }
    text::AppendEscaped(stream.buffer(), text, lineFeeds);
}

// The writer's side of the file's layout: text into the stream's buffer, flushed after any
// entry that filled it.
class StreamLines {
  public:
    // With lineFeeds, a line feed in a text is written as itself, as plistlib writes it.
    explicit StreamLines(TextOutputStream& stream, bool lineFeeds = false)
        : stream_(stream), lineFeeds_(lineFeeds) {}
    StreamLines& append(std::string_view text) {
        stream_.buffer().append(text);
        return *this;
    }
    void append(std::size_t count, char c) { stream_.buffer().append(count, c); }
    void push_back(char c) { stream_.buffer().push_back(c); }
    void escaped(std::string_view text) { WriteEscaped(stream_, text, lineFeeds_); }
    void EntryDone() { stream_.FlushIfFull(); }

  private:
    TextOutputStream& stream_;
    bool lineFeeds_;
};

}  // namespace

bool plistDict::NestsWithin(std::size_t levels) const {
    // Each node with its level, the root's being 1; a list of its own rather than recursion.
    std::vector<std::pair<const plistDict*, std::size_t>> pending{{this, 1}};
    while (!pending.empty()) {
        const auto [node, level] = pending.back();
        pending.pop_back();
        if (!node->entries_.empty() && level > levels) {
            return false;
        }
        for (const detail::Entry& entry : node->entries_) {
            if (entry.node() != nullptr) {
                pending.emplace_back(entry.node(), level + 1);
            }
        }
    }
    return true;
}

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
    StreamLines lines(stream);
    WriteLines(lines, level, '\n', false);
}

void plist::Save() {
    Save(false);
}

void plist::WriteDocument(TextOutputStream& out) const {
    for (const std::string& line : headers) {
        out.WriteLine(line);
    }
    StreamLines lines(out);
    WriteRootLines(lines, '\n', false);
    for (const std::string_view line : ClosingLines()) {
        out.WriteLine(line);
    }
}

void plist::WriteDocument(TextOutputStream& out, XmlLayout layout) const {
    if (layout == XmlLayout::document) {
        WriteXml(out);
        return;
    }
    out.WriteLine(R"(<?xml version="1.0" encoding="UTF-8"?>)");
    out.WriteLine(
        R"(<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)");
    out.WriteLine(R"(<plist version="1.0">)");
    StreamLines lines(out, true);
    if (scalarRoot_) {
        scalarRoot_->WriteLines(lines, 0, '\n', false, true);
    } else {
        const std::string_view tag = root->isArray ? "array" : "dict";
        if (root->count() == 0) {
            out.WriteLine("<" + std::string(tag) + "/>");
        } else {
            out.WriteLine("<" + std::string(tag) + ">");
            root->WriteLines(lines, 1, '\n', false, true);
            out.WriteLine("</" + std::string(tag) + ">");
        }
    }
    out.WriteLine("</plist>");
}

void plist::WriteXml(TextOutputStream& out) const {
    if (encoding_ == Encoding::utf8) {
        WriteDocument(out);
        return;
    }
    // Text read in UTF-16 or UTF-32 is written back in it, with its byte-order mark: made in
    // UTF-8 first, as every other save is.
    std::string text;
    std::string reason;
    std::unique_ptr<TextOutputStream> utf8 = TextOutputStream::ToMemory(text);
    WriteDocument(*utf8);
    if (!utf8->Commit(reason)) {
        out.Fail(reason);
        return;
    }
    const std::size_t unit =
        encoding_ == Encoding::utf16be || encoding_ == Encoding::utf16le ? 2 : 4;
    const bool bigEndian = encoding_ == Encoding::utf16be || encoding_ == Encoding::utf32be;
    std::string wide;
    if (!text::Utf8ToWide("\xEF\xBB\xBF", unit, bigEndian, wide) ||
        !text::Utf8ToWide(text, unit, bigEndian, wide)) {
        out.Fail("text that is not UTF-8");
        return;
    }
    out.Write(wide);
}

namespace {

// Why a document cannot be written in format; empty when it can.
std::string Unwritten(Format format) {
    switch (format) {
        case Format::xml:
        case Format::binary:
            return {};
        case Format::json:
            return "writing JSON is not supported";
        case Format::openstep:
        case Format::gnustep:
            return "writing the text form is not supported";
    }
    return "unknown form";
}

}  // namespace

bool plist::MayWrite(const std::string& target) {
    if (!refusal_.empty()) {
        // The file this document came from could not be read; writing would destroy it.
        error = true;
        errorMessage = refusal_;
        return false;
    }
    if (!root->NestsWithin(kMaxDepth)) {
        // What is saved must read back; the file is not touched.
        error = true;
        std::string why = NestingTooDeep();
        why.front() = 'n';
        errorMessage = "Could not save " + target + ": " + why;
        return false;
    }
    return true;
}

namespace {

// Reports that memory ran out while saving file: first in a text that needs no memory (it fits
// in the string's own room), then, where memory allows, naming the file.
void SavingOutOfMemory(bool& error, std::string& message, const std::filesystem::path& file) {
    error = true;
    message = "Out of memory";
    try {
        message += " saving " + file.string();
    } catch (const std::bad_alloc&) {
        // The shorter text stands.
    }
}

}  // namespace

void plist::Save(bool cleanUp) {
    // Memory may run out at any step, the checks included: it is reported, never thrown, and
    // the new file is then dropped unnamed on the way out, so the old one stays.
    try {
        if (!MayWrite(savePath.string())) {
            return;
        }
        if (isBinary) {
            SaveBinary(cleanUp);
            return;
        }
        // The new file takes the place of the old in one step, with its permissions and
        // owner; a link is written through to the file it names.
        std::string reason;
        std::unique_ptr<TextOutputStream> out = TextOutputStream::Create(savePath, reason);
        if (!out) {
            error = true;
            errorMessage = "Could not open file for saving";
            return;
        }
        WriteXml(*out);
        if (!out->Commit(reason)) {
            error = true;
            errorMessage = "Could not save " + savePath.string() + ": " + reason;
            return;
        }
        if (cleanUp) {
            Cleanup();
        }
    } catch (const std::bad_alloc&) {
        SavingOutOfMemory(error, errorMessage, isBinary ? org : savePath);
    }
}

bool plist::SaveAs(const std::filesystem::path& file, Format format) {
    try {
        if (!MayWrite(file.string())) {
            return false;
        }
        if (const std::string why = Unwritten(format); !why.empty()) {
            error = true;
            errorMessage = "Could not save " + file.string() + ": " + why;
            return false;
        }
        std::string reason;
        std::unique_ptr<TextOutputStream> out = TextOutputStream::Create(file, reason);
        if (!out) {
            error = true;
            errorMessage = "Could not save " + file.string() + ": " + reason;
            return false;
        }
        if (format == Format::binary) {
            std::string why;
            if (!WriteBinary(*out, why)) {
                // The new file is dropped unfinished; the old one stays as it was.
                error = true;
                errorMessage = "Could not convert " + file.string() + ": " + why;
                return false;
            }
        } else {
            WriteXml(*out);
        }
        if (!out->Commit(reason)) {
            error = true;
            errorMessage = "Could not save " + file.string() + ": " + reason;
            return false;
        }
    } catch (const std::bad_alloc&) {
        SavingOutOfMemory(error, errorMessage, file);
        return false;
    }
    return true;
}

bool plist::SaveToMemory(std::string& out) {
    return SaveToMemory(out, isBinary ? Format::binary : Format::xml);
}

bool plist::SaveToMemory(std::string& out, Format format) {
    return SaveToMemory(out, format, XmlLayout::document);
}

bool plist::SaveToMemory(std::string& out, Format format, XmlLayout layout) {
    out.clear();
    try {
        if (!MayWrite("the property list")) {
            return false;
        }
        if (const std::string why = Unwritten(format); !why.empty()) {
            error = true;
            errorMessage = "Could not save the property list: " + why;
            return false;
        }
        std::unique_ptr<TextOutputStream> stream = TextOutputStream::ToMemory(out);
        std::string reason;
        if (format == Format::binary) {
            if (!WriteBinary(*stream, reason)) {
                out.clear();
                error = true;
                errorMessage = "Could not convert the property list: " + reason;
                return false;
            }
        } else {
            WriteDocument(*stream, layout);
        }
        if (!stream->Commit(reason)) {
            error = true;
            errorMessage = "Could not save the property list: " + reason;
            return false;
        }
    } catch (const std::bad_alloc&) {
        out.clear();
        SavingOutOfMemory(error, errorMessage, "the property list");
        return false;
    }
    return true;
}

void plist::Cleanup() {
    if (isBinary && MayReplaceBinaryCopy()) {
        std::error_code ec;
        std::filesystem::remove(savePath, ec);
    }
}

}  // namespace proplist
