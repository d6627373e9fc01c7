// SPDX-License-Identifier: BSD-2-Clause
// Writing property-list files: the document's Save and the node writer.

#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <proplist/plist.h>
#include <proplist/values.h>
#include "json.h"
#include "lines.h"
#include "nesting.h"
#include "streams.h"
#include "text.h"

namespace proplist {

namespace {

// Escapes text into the stream's buffer, a piece at a time for a large text, so that saving
// a value never takes much more memory than the value.
void WriteEscaped(TextOutputStream& stream, std::string_view text) {
    constexpr std::size_t kPiece = 1 << 16;
    if (text::InvalidUtf8At(text) != std::string_view::npos) {
        // The reader refuses such a file; it must not replace one that can be read.
        stream.Fail("text that is not UTF-8: " + std::string(text.substr(0, 40)));
    }
    while (text.size() > kPiece) {
        text::AppendEscaped(stream.buffer(), text.substr(0, kPiece));
        stream.FlushIfFull();
        text.remove_prefix(kPiece);
    }
    text::AppendEscaped(stream.buffer(), text);
}

// The writer's side of the file's layout: text into the stream's buffer, flushed after any
// entry that filled it.
class StreamLines {
  public:
    explicit StreamLines(TextOutputStream& stream) : stream_(stream) {}
    StreamLines& append(std::string_view text) {
        stream_.buffer().append(text);
        return *this;
    }
    void append(std::size_t count, char c) { stream_.buffer().append(count, c); }
    void push_back(char c) { stream_.buffer().push_back(c); }
    void escaped(std::string_view text) { WriteEscaped(stream_, text); }
    void EntryDone() { stream_.FlushIfFull(); }

  private:
    TextOutputStream& stream_;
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

// The first key or value text of the tree under root that XML cannot hold, a control
// character other than tab, line feed and carriage return, as "keypath K: why"; "" when
// there is none. XML 1.0 has no form for them, not even a character reference.
std::string FirstOutsideXml(const plistDict::EntryRef& top) {
    const auto bad = [](std::string_view text) {
        for (const char c : text) {
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                return static_cast<int>(c);
            }
        }
        return -1;
    };
    const auto why = [](const std::string& keypath, std::string_view what, int c) {
        char code[8];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
        return (keypath.empty() ? std::string("the root") : "keypath " + keypath) + ": " +
               std::string(what) + " holding " + code + " has no XML form";
    };
    if (top.node == nullptr) {
        const int c = bad(top.value);
        return c >= 0 ? why("", "a value", c) : "";
    }
    const plistDict& root = *top.node;
    // Each node with its keypath; a list of its own rather than recursion.
    std::vector<std::pair<const plistDict*, std::string>> pending{{&root, ""}};
    while (!pending.empty()) {
        auto [node, path] = std::move(pending.back());
        pending.pop_back();
        const auto n = static_cast<std::size_t>(node->count());
        for (std::size_t i = 0; i < n; ++i) {
            const plistDict::EntryRef entry = node->EntryAt(i);
            std::string keypath = path;
            if (node != &root) {
                keypath += '.';
            }
            AppendKeyPath(keypath, entry.key);
            if (!node->isArray) {
                if (const int c = bad(entry.key); c >= 0) {
                    return why(keypath, "a key", c);
                }
            }
            if (entry.node != nullptr) {
                pending.emplace_back(entry.node, std::move(keypath));
            } else if (const int c = bad(entry.value); c >= 0) {
                return why(keypath, "a value", c);
            }
        }
    }
    return "";
}

// Why a document cannot be written in format; empty when it can.
std::string Unwritten(Format format) {
    switch (format) {
        case Format::xml:
        case Format::binary:
        case Format::json:
            return {};
        case Format::openstep:
        case Format::gnustep:
            return "writing the text form is not supported";
    }
    return "unknown form";
}

}  // namespace

bool plist::MayWrite(const std::string& target, Format format) {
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
    if (format == Format::xml) {
        if (std::string why = FirstOutsideXml(Root()); !why.empty()) {
            error = true;
            errorMessage = "Could not convert " + target + ": " + why;
            return false;
        }
    }
    return true;
}

bool plist::WriteForm(TextOutputStream& out, Format format, std::string& why) const {
    if (format == Format::binary) {
        return WriteBinary(out, why);
    }
    if (format == Format::json) {
        std::string text;
        if (!json::Write(Root(), indentJson, text, why)) {
            return false;
        }
        out.Write(text);
        return true;
    }
    WriteXml(out);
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
        if (!MayWrite((isBinary ? org : savePath).string(), format_)) {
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
        std::string why;
        if (!WriteForm(*out, format_, why)) {
            // The new file is dropped unfinished; the old one stays as it was.
            error = true;
            errorMessage = "Could not convert " + savePath.string() + ": " + why;
            return;
        }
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
        if (!MayWrite(file.string(), format)) {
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
        std::string why;
        if (!WriteForm(*out, format, why)) {
            // The new file is dropped unfinished; the old one stays as it was.
            error = true;
            errorMessage = "Could not convert " + file.string() + ": " + why;
            return false;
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
    return SaveToMemory(out, format_);
}

bool plist::SaveToMemory(std::string& out, Format format) {
    out.clear();
    try {
        if (!MayWrite("the property list", format)) {
            return false;
        }
        if (const std::string why = Unwritten(format); !why.empty()) {
            error = true;
            errorMessage = "Could not save the property list: " + why;
            return false;
        }
        std::unique_ptr<TextOutputStream> stream = TextOutputStream::ToMemory(out);
        std::string reason;
        if (!WriteForm(*stream, format, reason)) {
            out.clear();
            error = true;
            errorMessage = "Could not convert the property list: " + reason;
            return false;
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
