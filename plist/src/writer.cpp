// SPDX-License-Identifier: BSD-2-Clause
// Writing property-list files: the document's Save and the node writer.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <proplist/plist.h>
#include <proplist/values.h>
#include "arena.h"
#include "json.h"
#include "lines.h"
#include "nesting.h"
#include "streams.h"
#include "text.h"

namespace proplist {

namespace {

// Whether the lines written on this thread held a control character that XML has no form
// for, since the last look: a save of a file looks at the texts as it writes them, rather than
// in a pass of its own first, and drops the new file, not committed yet, when they held one.
// The writer's entry points are the document's, whose signatures stay as they are.
thread_local bool tOutsideXml = false;

// How deeply the tree nests is looked at by the lines of a save of XML to a file as they are
// written, rather than in a walk through the tree of its own before the file is made: while
// tDepthWatched is set, the lines stop at a node nested past the deepest a file may be, and
// set tTooDeep; the file, not committed yet, is then dropped. Elsewhere (a binary or other
// form, a save to memory, a node's lines on their own) nothing changes.
thread_local bool tDepthWatched = false;
thread_local bool tTooDeep = false;

// Watches the depth for the length of a save, when watched is set.
class DepthWatch {
  public:
    explicit DepthWatch(bool watched) : watched_(watched) {
        if (watched_) {
            tDepthWatched = true;
            tTooDeep = false;
        }
    }
    DepthWatch(const DepthWatch&) = delete;
    DepthWatch& operator=(const DepthWatch&) = delete;
    ~DepthWatch() {
        if (watched_) {
            tDepthWatched = false;
        }
    }

  private:
    bool watched_;
};

// The writer's side of the file's layout: lines are made in a block of the writer's own,
// with no call and no check of a string's room per piece, and the block goes to the stream
// whenever it fills, so that saving never takes much more memory than the block.
class StreamLines {
  public:
    // With lineFeeds, a line feed in a text is written as itself, as plistlib writes it.
    explicit StreamLines(TextOutputStream& stream, bool lineFeeds = false)
        : stream_(stream),
          block_(std::make_unique_for_overwrite<char[]>(kBlock + kSlack)),
          keyLines_(std::make_unique<KeyLineSlot[]>(kKeyLines)),
          lineFeeds_(lineFeeds),
          depthWatched_(tDepthWatched) {}
    StreamLines(const StreamLines&) = delete;
    StreamLines& operator=(const StreamLines&) = delete;

    // A piece of markup, whose length the compiler knows.
    template <std::size_t N>
    StreamLines& append(const char (&text)[N]) {
        static_assert(N - 1 <= kSlack);
        Room(N - 1);
        std::memcpy(block_.get() + used_, text, N - 1);
        used_ += N - 1;
        return *this;
    }
    StreamLines& append(std::string_view text) {
        if (text.size() <= kShort) {
            // A type name, mostly: copied inline rather than by a call.
            Room(text.size());
            CopyShort(block_.get() + used_, text.data(), text.size());
            used_ += text.size();
            return *this;
        }
        // used_ may stand past the block, in its slack, after a piece written whole.
        if (used_ + text.size() > kBlock) {
            Spill();
            if (text.size() > kBlock) {
                stream_.Write(text);
                return *this;
            }
        }
        std::memcpy(block_.get() + used_, text.data(), text.size());
        used_ += text.size();
        return *this;
    }
    // Indentation: count tabs.
    void append(std::size_t count, char c) {
        if (count <= kSlack && c == '\t') {
            // A row of tabs written whole, of which count are kept.
            Room(kSlack);
            std::memcpy(block_.get() + used_, kTabs, kSlack);
            used_ += count;
            return;
        }
        while (count > 0) {
            if (used_ >= kBlock) {
                Spill();
            }
            const std::size_t piece = std::min(count, kBlock - used_);
            std::memset(block_.get() + used_, c, piece);
            used_ += piece;
            count -= piece;
        }
    }
    void push_back(char c) {
        Room(1);
        block_[used_++] = c;
    }
    // Text with the characters that stand for markup escaped, a piece at a time; text that
    // is not UTF-8 fails the stream, as the reader refuses such a file and it must not
    // replace one that can be read.
    void escaped(std::string_view text) {
        unsigned faults = 0;
        if (text.size() <= kPiece) {
            Room(text::EscapeRoom(text.size()));
            used_ = static_cast<std::size_t>(
                text::EscapeInto(block_.get() + used_, text, faults, lineFeeds_) - block_.get());
            Faulted(text, faults);
            return;
        }
        const std::string_view whole = text;
        while (!text.empty()) {
            std::size_t piece = std::min(text.size(), kPiece);
            // A piece ends between characters: a character cut in two would read as bad.
            for (int back = 0; back < 3 && piece < text.size() && piece > 1 &&
                               (static_cast<unsigned char>(text[piece]) & 0xC0) == 0x80;
                 ++back) {
                --piece;
            }
            Room(text::EscapeRoom(piece));
            char* end =
                text::EscapeInto(block_.get() + used_, text.substr(0, piece), faults, lineFeeds_);
            used_ = static_cast<std::size_t>(end - block_.get());
            text.remove_prefix(piece);
        }
        Faulted(whole, faults);
    }
    // A line of an element, written whole when its text is short: one look for room, and
    // markup and indentation copied in fixed-size moves.
    [[gnu::always_inline]] void Element(std::int64_t depth, const detail::Markup& open,
                                        std::string_view text, const detail::Markup& close,
                                        char lineEnd) {
        if (depth > static_cast<std::int64_t>(kSlack) || text.size() > kShortText) {
            ElementInPieces(depth, open, text, close, lineEnd);
            return;
        }
        Room(kSlack + 3 * detail::Markup::kRoom + text::EscapeRoom(text.size()));
        char* at = block_.get() + used_;
        std::memcpy(at, kTabs, kSlack);
        at += std::max<std::int64_t>(depth, 0);
        std::memcpy(at, open.text, detail::Markup::kRoom);
        at += open.size;
        unsigned faults = 0;
        if (!text.empty()) {
            at = text::EscapeInto(at, text, faults, lineFeeds_);
        }
        std::memcpy(at, close.text, detail::Markup::kRoom);
        at += close.size;
        *at++ = lineEnd;
        used_ = static_cast<std::size_t>(at - block_.get());
        Faulted(text, faults);
    }
    // The line of a key. The keys of a tree read from a file are a few texts that its entries
    // share: the line of each of the first met is made once, kept, and copied whole after that.
    // A slot, once taken, stays with its key, so that keys met once (a dictionary's by their
    // number, say) do not put out those met on every entry.
    void KeyLine(std::int64_t depth, const detail::KeyText* key, char lineEnd) {
        KeyLineSlot& slot =
            keyLines_[(reinterpret_cast<std::uintptr_t>(key) / alignof(detail::KeyText)) %
                      kKeyLines];
        if (slot.key == nullptr) {
            Keep(slot, key, lineEnd);
        }
        if (slot.key != key || slot.size == 0 || slot.lineEnd != lineEnd ||
            depth > static_cast<std::int64_t>(kSlack)) {
            Element(depth, detail::kKeyTags.open, key->view(), detail::kKeyTags.close, lineEnd);
            return;
        }
        Room(kSlack + kKeyLineRoom);
        char* at = block_.get() + used_;
        std::memcpy(at, kTabs, kSlack);
        at += std::max<std::int64_t>(depth, 0);
        std::memcpy(at, slot.line, kKeyLineRoom);
        used_ = static_cast<std::size_t>(at + slot.size - block_.get());
    }
    // A line of an element, a piece at a time: deep down, or with a long text.
    [[gnu::noinline]] void ElementInPieces(std::int64_t depth, const detail::Markup& open,
                                           std::string_view text, const detail::Markup& close,
                                           char lineEnd) {
        if (depth > 0) {
            append(static_cast<std::size_t>(depth), '\t');
        }
        append(open.view());
        escaped(text);
        append(close.view()).push_back(lineEnd);
    }
    // A text the lines leave out or shorten: only looked at for what XML cannot hold.
    void Unwritten(std::string_view text) {
        for (const char c : text) {
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                tOutsideXml = true;
            }
        }
    }
    void EntryDone() {}
    // Whether the lines go on into a node with entries at levels, the root's being 1: not,
    // in a save, past the deepest a file may nest, which the reader would refuse.
    bool MayNest(std::size_t levels) {
        if (levels <= kMaxDepth || !depthWatched_) {
            return true;
        }
        tTooDeep = true;
        return false;
    }
    // Hands what the block holds to the stream.
    void Spill() {
        stream_.WriteThrough(std::string_view(block_.get(), used_));
        used_ = 0;
    }

  private:
    static constexpr std::size_t kBlock = 1 << 16;
    // Room past the block's end, for a piece written whole when less of it is kept.
    static constexpr std::size_t kSlack = 32;
    static constexpr char kTabs[kSlack + 1] =
        "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
        "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    // Texts up to this size are copied by CopyShort.
    static constexpr std::size_t kShort = 16;
    static_assert(kShort <= kSlack);
    // Copies size bytes, at most kShort, in a few moves.
    static void CopyShort(char* to, const char* from, std::size_t size) {
        text::escaping::CopyShort(to, reinterpret_cast<const unsigned char*>(from), size);
    }
    // Escaped, a piece takes at most the whole block.
    static constexpr std::size_t kPiece = (kBlock - 16) / 5;
    static_assert(text::EscapeRoom(kPiece) <= kBlock);

    // Texts up to this size have their element's line written whole.
    static constexpr std::size_t kShortText = 1024;
    static_assert(kSlack + 3 * detail::Markup::kRoom + text::EscapeRoom(kShortText) <= kBlock);

    // A key's line as KeyLine copies it: the line without its indentation, in room for the
    // longest kept.
    static constexpr std::size_t kKeyLineRoom = 48;
    static constexpr std::size_t kKeyLines = 256;
    struct KeyLineSlot {
        const detail::KeyText* key;
        std::size_t size;
        char lineEnd;
        char line[kKeyLineRoom];
    };
    // Takes slot for key, with its line when it fits and holds nothing that the writer must
    // report (which Element then does, each time); else with a size of 0.
    [[gnu::noinline]] void Keep(KeyLineSlot& slot, const detail::KeyText* key, char lineEnd) {
        slot.key = key;
        slot.size = 0;
        slot.lineEnd = lineEnd;
        const std::string_view text = key->view();
        constexpr std::size_t kLongest = 24;
        if (text.size() > kLongest) {
            return;
        }
        char made[text::EscapeRoom(kLongest) + 3 * detail::Markup::kRoom];
        char* at = made;
        std::memcpy(at, detail::kKeyTags.open.text, detail::Markup::kRoom);
        at += detail::kKeyTags.open.size;
        unsigned faults = 0;
        at = text::EscapeInto(at, text, faults, lineFeeds_);
        std::memcpy(at, detail::kKeyTags.close.text, detail::Markup::kRoom);
        at += detail::kKeyTags.close.size;
        *at++ = lineEnd;
        const auto size = static_cast<std::size_t>(at - made);
        if (faults == 0 && size <= kKeyLineRoom) {
            slot.size = size;
            std::memcpy(slot.line, made, kKeyLineRoom);
        }
    }

    void Faulted(std::string_view text, unsigned faults) {
        if (faults != 0) {
            Faults(text, faults);
        }
    }
    [[gnu::noinline]] void Faults(std::string_view text, unsigned faults) {
        if ((faults & text::kNotUtf8) != 0) {
            stream_.Fail("text that is not UTF-8: " + std::string(text.substr(0, 40)));
        }
        if ((faults & text::kOutsideXml) != 0) {
            tOutsideXml = true;
        }
    }
    // Makes room for size bytes, which is at most the block and its slack.
    void Room(std::size_t size) {
        if (size > kBlock + kSlack - used_) {
            Spill();
        }
    }

    TextOutputStream& stream_;
    std::unique_ptr<char[]> block_;
    std::unique_ptr<KeyLineSlot[]> keyLines_;
    std::size_t used_ = 0;
    bool lineFeeds_;
    bool depthWatched_;
};

}  // namespace

bool plistDict::NestsWithin(std::size_t levels) const {
    // Each node with its level, the root's being 1; a list of its own rather than recursion.
    std::vector<std::pair<const plistDict*, std::size_t>> pending{{this, 1}};
    while (!pending.empty()) {
        const auto [node, level] = pending.back();
        pending.pop_back();
        if (!node->Entries().empty() && level > levels) {
            return false;
        }
        for (const detail::Entry& entry : node->Entries()) {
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
    lines.Spill();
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
    lines.Spill();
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
    // The lines' block goes to the stream before anything is written past it.
    if (scalarRoot_) {
        scalarRoot_->WriteLines(lines, 0, '\n', false, true);
        lines.Spill();
    } else {
        const std::string_view tag = root->isArray ? "array" : "dict";
        if (root->count() == 0) {
            out.WriteLine("<" + std::string(tag) + "/>");
        } else {
            out.WriteLine("<" + std::string(tag) + ">");
            root->WriteLines(lines, 1, '\n', false, true);
            lines.Spill();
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

// Whether a byte of word (eight bytes of text) is a control character other than tab, line
// feed and carriage return.
bool OutsideXmlIn(std::uint64_t word) {
    // 0x80 in each byte below 0x20, exactly: adding 0x60 to its low seven bits carries into
    // the top bit for every other byte, as does the top bit of a byte of 0x80 up.
    constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7FULL;
    if ((~(((word & kLow) + 0x6060606060606060ULL) | word) & 0x8080808080808080ULL) == 0) {
        return false;
    }
    for (int shift = 0; shift < 64; shift += 8) {
        const auto c = static_cast<unsigned char>(word >> shift);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            return true;
        }
    }
    return false;
}

// Whether text holds a control character other than tab, line feed and carriage return.
// Eight bytes at a time, the last eight (or four) read again rather than one at a time: every
// save looks at every text of the tree, and they are short and seldom hold one.
bool HasOutsideXml(std::string_view text) {
    const char* p = text.data();
    const std::size_t size = text.size();
    std::uint64_t word = 0;
    if (size >= 8) {
        for (std::size_t i = 0; i + 8 <= size; i += 8) {
            std::memcpy(&word, p + i, 8);
            if (OutsideXmlIn(word)) {
                return true;
            }
        }
        std::memcpy(&word, p + size - 8, 8);
        return OutsideXmlIn(word);
    }
    if (size >= 4) {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + size - 4, 4);
        return OutsideXmlIn(first | (std::uint64_t{last} << 32));
    }
    // One to three bytes, and spaces, which stand for themselves, for the rest of the word.
    word = 0x2020202020202020ULL;
    for (std::size_t i = 0; i < size; ++i) {
        word = (word << 8) | static_cast<unsigned char>(p[i]);
    }
    return OutsideXmlIn(word);
}

// Whether any key or value text of the tree under node holds what HasOutsideXml finds: the
// quick look that spares a save the keypaths FirstOutsideXml makes.
bool AnyOutsideXml(const plistDict& top) {
    // The keys of a tree read from a file are a few texts that its entries share: each is
    // looked at once, as long as it stays in the short list of those looked at last.
    std::array<const detail::KeyText*, 64> looked{};
    std::vector<const plistDict*> pending{&top};
    while (!pending.empty()) {
        const plistDict* node = pending.back();
        pending.pop_back();
        for (const detail::Entry& entry : detail::EntriesOf(*node)) {
            const detail::KeyText* key = entry.keyText();
            const auto slot = (reinterpret_cast<std::uintptr_t>(key) >> 3) % looked.size();
            if (!node->isArray && looked[slot] != key) {
                if (HasOutsideXml(key->view())) {
                    return true;
                }
                looked[slot] = key;
            }
            if (entry.node() != nullptr) {
                pending.push_back(entry.node());
            } else if (HasOutsideXml(entry.value())) {
                return true;
            }
        }
    }
    return false;
}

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
    if (!AnyOutsideXml(root)) {
        return "";
    }
    // Each node with its keypath; a list of its own rather than recursion.
    std::vector<std::pair<const plistDict*, std::string>> pending{{&root, ""}};
    while (!pending.empty()) {
        const plistDict* node = pending.back().first;
        const std::string path = std::move(pending.back().second);
        pending.pop_back();
        const auto n = static_cast<std::size_t>(node->count());
        for (std::size_t i = 0; i < n; ++i) {
            const plistDict::EntryRef entry = node->EntryAt(i);
            // The keypath is made only for a container or a fault: a save of a large tree
            // must not pay for a string per entry.
            const auto keypath = [&] {
                std::string made = path;
                if (node != &root) {
                    made += '.';
                }
                AppendKeyPath(made, entry.key);
                return made;
            };
            if (!node->isArray) {
                if (const int c = bad(entry.key); c >= 0) {
                    return why(keypath(), "a key", c);
                }
            }
            if (entry.node != nullptr) {
                pending.emplace_back(entry.node, keypath());
            } else if (const int c = bad(entry.value); c >= 0) {
                return why(keypath(), "a value", c);
            }
        }
    }
    return "";
}

// Refuses to write target, with why, when a key or value of doc holds a control character
// that XML has no form for: before anything is written, or when the lines met one (or a
// save failed on the way, which the refusal comes before), in place of the new file.
bool RefusedOutsideXml(plist& doc, const std::string& target) {
    std::string why = FirstOutsideXml(doc.Root());
    if (why.empty()) {
        return false;
    }
    doc.error = true;
    doc.errorMessage = "Could not convert " + target + ": " + why;
    return true;
}

// Refuses to write target, with why, when doc's tree nests deeper than a file may (tooDeep):
// what is saved must read back. The file is not touched.
bool RefusedNesting(plist& doc, const std::string& target, bool tooDeep) {
    if (!tooDeep) {
        return false;
    }
    doc.error = true;
    std::string why = NestingTooDeep();
    why.front() = 'n';
    doc.errorMessage = "Could not save " + target + ": " + why;
    return true;
}

// Why a document cannot be written in format; empty when it can.
std::string Unwritten(Format format) {
    switch (format) {
        case Format::xml:
        case Format::binary:
        case Format::json:
        case Format::openstep:
        case Format::gnustep:
            return {};
    }
    return "unknown form";
}

}  // namespace

bool plist::MayWrite(const std::string& target, Format /*every form*/) {
    if (!refusal_.empty()) {
        // The file this document came from could not be read; writing would destroy it.
        error = true;
        errorMessage = refusal_;
        return false;
    }
    if (scalarRoot_ && root->count() != 0) {
        // The root is the scalar; what was stored in the empty dictionary beside it has no
        // place in the file, and would be lost without a word.
        error = true;
        errorMessage = "Could not save " + target + ": the root is " + std::string(rootType()) +
                       ", and entries were stored in the root dictionary; make the root a "
                       "dictionary first (SetRoot)";
        return false;
    }
    if (!tDepthWatched && RefusedNesting(*this, target, !root->NestsWithin(kMaxDepth))) {
        return false;
    }
    // What XML cannot hold is looked for by the save (RefusedOutsideXml), and, in a save of
    // XML to a file, how deeply the tree nests (DepthWatch).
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
    if (format == Format::openstep || format == Format::gnustep) {
        std::string text;
        if (!WriteOpenStep(text, format, why)) {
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
        const bool xml = format_ == Format::xml;
        const DepthWatch watch(xml && !isBinary);
        if (!MayWrite((isBinary ? org : savePath).string(), format_)) {
            return;
        }
        if (isBinary) {
            if (!(xml && RefusedOutsideXml(*this, org.string()))) {
                SaveBinary(cleanUp);
            }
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
            if (!(xml && (RefusedNesting(*this, savePath.string(), !root->NestsWithin(kMaxDepth)) ||
                          RefusedOutsideXml(*this, savePath.string())))) {
                error = true;
                errorMessage = "Could not open file for saving";
            }
            return;
        }
        std::string why;
        tOutsideXml = false;
        if (textForm) {
            out->Write(text);
        } else if (!WriteForm(*out, format_, why)) {
            // The new file is dropped unfinished; the old one stays as it was.
            error = true;
            errorMessage = "Could not convert " + savePath.string() + ": " + why;
            return;
        }
        if (xml &&
            (RefusedNesting(*this, savePath.string(), std::exchange(tTooDeep, false)) ||
             (std::exchange(tOutsideXml, false) && RefusedOutsideXml(*this, savePath.string())))) {
            return;  // the new file is dropped; the old one stays as it was
        }
        if (!out->Commit(reason)) {
            error = true;
            errorMessage = "Could not save " + savePath.string() + ": " + reason;
            return;
        }
        if (textForm) {
            // The next save changes only what is edited after this one.
            source_ = std::make_unique<detail::SourceBytes>(std::move(text));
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
        const bool xml = format == Format::xml;
        const DepthWatch watch(xml);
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
            if (!(xml && (RefusedNesting(*this, file.string(), !root->NestsWithin(kMaxDepth)) ||
                          RefusedOutsideXml(*this, file.string())))) {
                error = true;
                errorMessage = "Could not save " + file.string() + ": " + reason;
            }
            return false;
        }
        std::string why;
        tOutsideXml = false;
        if (!WriteForm(*out, format, why)) {
            // The new file is dropped unfinished; the old one stays as it was.
            error = true;
            errorMessage = "Could not convert " + file.string() + ": " + why;
            return false;
        }
        if (xml &&
            (RefusedNesting(*this, file.string(), std::exchange(tTooDeep, false)) ||
             (std::exchange(tOutsideXml, false) && RefusedOutsideXml(*this, file.string())))) {
            return false;  // the new file is dropped; the old one stays as it was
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
    return SaveToMemory(out, format, XmlLayout::document);
}

bool plist::SaveToMemory(std::string& out, Format format, XmlLayout layout) {
    out.clear();
    if (!SaveThrough([&out] { return TextOutputStream::ToMemory(out); }, format, layout)) {
        out.clear();
        return false;
    }
    return true;
}

bool plist::SaveToSink(const ByteSink& sink, Format format, XmlLayout layout) {
    return SaveThrough([&sink] { return TextOutputStream::ToSink(sink); }, format, layout);
}

bool plist::SaveThrough(const std::function<std::unique_ptr<TextOutputStream>()>& open,
                        Format format, XmlLayout layout) {
    try {
        if (!MayWrite("the property list", format)) {
            return false;
        }
        if (const std::string why = Unwritten(format); !why.empty()) {
            error = true;
            errorMessage = "Could not save the property list: " + why;
            return false;
        }
        std::unique_ptr<TextOutputStream> stream = open();
        std::string reason;
        // What XML cannot hold is found as the lines are written, as a file's save finds it:
        // the bytes made are then dropped (a string emptied; a sink told it no property list).
        tOutsideXml = false;
        if (format == Format::xml && layout != XmlLayout::document) {
            WriteDocument(*stream, layout);
        } else if (!WriteForm(*stream, format, reason)) {
            error = true;
            errorMessage = "Could not convert the property list: " + reason;
            return false;
        }
        if (format == Format::xml && std::exchange(tOutsideXml, false) &&
            RefusedOutsideXml(*this, "the property list")) {
            return false;
        }
        if (!stream->Commit(reason)) {
            error = true;
            errorMessage = "Could not save the property list: " + reason;
            return false;
        }
    } catch (const std::bad_alloc&) {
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
