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
    root->Write(out, 1);
    for (const std::string_view line : ClosingLines()) {
        out.WriteLine(line);
    }
}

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
        std::string text;
        const bool textForm = format_ == Format::openstep || format_ == Format::gnustep;
        if (textForm) {
            std::string why;
            if (!WriteOpenStep(text, format_, why)) {
                error = true;
                errorMessage = "Could not convert " + savePath.string() + ": " + why;
                return;
            }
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
        if (textForm) {
            out->Write(text);
        } else {
            WriteDocument(*out);
        }
        if (!out->Commit(reason)) {
            error = true;
            errorMessage = "Could not save " + savePath.string() + ": " + reason;
            return;
        }
        if (textForm) {
            // The next save changes only what is edited after this one.
            source_ = std::make_unique<std::string>(std::move(text));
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
        } else if (format == Format::openstep || format == Format::gnustep) {
            std::string text;
            std::string why;
            if (!WriteOpenStep(text, format, why)) {
                error = true;
                errorMessage = "Could not convert " + file.string() + ": " + why;
                return false;
            }
            out->Write(text);
        } else {
            WriteDocument(*out);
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
    return SaveToMemory(out, format());
}

bool plist::SaveToMemory(std::string& out, Format format) {
    out.clear();
    try {
        if (!MayWrite("the property list")) {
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
        } else if (format == Format::openstep || format == Format::gnustep) {
            std::string text;
            if (!WriteOpenStep(text, format, reason)) {
                out.clear();
                error = true;
                errorMessage = "Could not convert the property list: " + reason;
                return false;
            }
            stream->Write(text);
        } else {
            WriteDocument(*stream);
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
