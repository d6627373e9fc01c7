// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// The old text form of property lists: `{ key = value; }` dictionaries, `( a, b )` arrays,
// quoted and unquoted strings, `<0fbd 771c>` data, `//` and `/* */` comments; a .strings file
// is a dictionary without its braces. GNUstep adds typed values: `<*I42>` integers, `<*R1.5>`
// reals, `<*BY>` booleans, `<*D2024-01-01 12:00:00 +0000>` dates and `<[base64]>` data.
//
// One parser serves two sinks: the reader, which builds a document's tree, and the writer,
// which notes where each entry of the file it saves over stands, so that a save changes only
// the bytes of the entries edited since the file was read.

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "arena.h"
#include "nesting.h"

namespace proplist::openstep {

// The encodings a text-form file comes in.
enum class Encoding { kUtf8, kUtf8Bom, kUtf16Le, kUtf16Be };

// Whether bytes hold the text form rather than XML: a UTF-16 byte-order mark, or a first
// thing (after blanks and comments) that XML does not start with. Bytes that are only
// blanks are left to the XML reader, which refuses them as before.
bool LooksLikeText(std::string_view bytes);

// The whole of a regular file, read into room of its size; nullptr when it cannot be read.
std::unique_ptr<detail::SourceBytes> ReadWhole(const std::filesystem::path& path);

// bytes as UTF-8 text without a byte-order mark (a view of bytes, or of storage for UTF-16),
// and the encoding they were in; false, with where the fault lies (a byte offset in bytes),
// for UTF-16 that ends in half a unit or holds an unpaired surrogate.
bool Decode(std::string_view bytes, std::string& storage, std::string_view& text,
            Encoding& encoding, std::size_t& fault);
// text in encoding, its byte-order mark first.
std::string Encode(std::string_view text, Encoding encoding);
// The offset in the original bytes of the UTF-8 offset at of text decoded from encoding.
std::size_t OriginalOffset(std::string_view text, std::size_t at, Encoding encoding);
// Line and column (in characters), both from 1, of the byte at offset of text.
void LineAndColumn(std::string_view text, std::size_t at, std::int64_t& line, std::int64_t& column);

// What a scalar holds, as the tree keeps it.
enum class Scalar { kString, kData, kInteger, kReal, kBoolean, kDate };

// Bytes of base64 (white space skipped, padding optional); false when text is not base64.
// (The tree's base64 is written by binary::AppendBase64, as every reader writes it.)
bool DecodeBase64(std::string_view text, std::string& out);

// A date's text as the tree keeps it ("2024-01-01T12:00:00Z") from GNUstep's
// "2024-01-01 12:00:00 +0100", and back (always in UTC, "+0000"); false for another text.
bool DateFromText(std::string_view text, std::string& out);
bool DateToText(std::string_view value, std::string& out);

// Whether a string may stand without quotes.
bool MayGoUnquoted(std::string_view text);
// text as the form writes a string: as it is when it may, else quoted and escaped.
void AppendString(std::string& out, std::string_view text);

// The kinds of byte, by a table: bit 1 a character of a string written without quotes,
// bit 2 one read without quotes (GNUstep's files hold letters beyond ASCII so too,
// "przeszłość", which have no other meaning in the form; what is written quotes them, as other
// readers want), bit 4 a blank.
inline constexpr auto kByteKinds = [] {
    std::array<unsigned char, 256> kinds{};
    for (int c = 0; c < 256; ++c) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '+' || c == '/' ||
                           c == ':' || c == '.' || c == '-';
        const bool blank =
            c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        kinds[static_cast<std::size_t>(c)] =
            static_cast<unsigned char>((plain ? 3 : 0) | (c >= 0x80 ? 2 : 0) | (blank ? 4 : 0));
    }
    return kinds;
}();

inline bool IsUnquotedChar(unsigned char c) {
    return (kByteKinds[c] & 1) != 0;
}
inline bool IsUnquotedReadChar(unsigned char c) {
    return (kByteKinds[c] & 2) != 0;
}
inline bool IsBlank(char c) {
    return (kByteKinds[static_cast<unsigned char>(c)] & 4) != 0;
}

// Reads text (UTF-8) and tells sink what it meets, in order:
//   bool OpenDict(std::size_t at, bool braceless), bool OpenArray(std::size_t at)
//   bool Key(std::string_view key, std::size_t begin, std::size_t end)
//   bool Value(Scalar type, std::string_view value, std::size_t begin, std::size_t end)
//   void Separator(std::size_t end): just past the ';' or ',' after an entry
//   void Close(std::size_t end): just past the '}' or ')' (the text's end for a dictionary
//   without braces)
// A sink refuses by returning false, with why in its member why. The parser nests with a
// stack of its own, never by recursion, and reads each byte a bounded number of times.
template <typename Sink>
class Parser {
  public:
    Parser(std::string_view text, Sink& sink) : t_(text), sink_(sink) {}

    // False with where and why.
    bool Run();
    std::size_t where() const { return where_; }
    const std::string& why() const { return why_; }
    // A GNUstep typed value was met.
    bool typed() const { return typed_; }

  private:
    enum class State { kKey, kElement, kAfterValue };
    struct Frame {
        bool dict;
        bool braceless;
        State state;
        std::size_t open;
        // The last key's token, for messages.
        std::size_t keyBegin;
        std::size_t keyEnd;
    };

    bool Fail(std::size_t at, std::string why) {
        where_ = at;
        why_ = std::move(why);
        return false;
    }
    bool SinkFailed() { return Fail(i_, sink_.why); }
    // What the text holds at at, for messages.
    std::string Found(std::size_t at) const;
    std::string KeyName(const Frame& frame) const;
    // Passes blanks and comments; false for a comment that does not end.
    bool Skip();
    bool AtString() const {
        return i_ < t_.size() && (t_[i_] == '"' || t_[i_] == '\'' ||
                                  IsUnquotedReadChar(static_cast<unsigned char>(t_[i_])));
    }
    // A quoted or unquoted string at i_, into value.
    bool ReadString(std::string_view& value);
    bool ReadQuoted(std::string_view& value);
    // What an escape in a quoted string stands for: a character, a UTF-16 unit (which may be
    // half of a pair), a byte beyond ASCII (copied as it is), or a fault, reported.
    enum class EscapeKind { kCode, kUnit, kByte, kFailed };
    // The escape whose backslash stands at escape, its letter at t_[j]: its code, with j moved
    // past it.
    EscapeKind DecodeEscape(std::size_t escape, std::size_t& j, std::uint32_t& code);
    bool ReadAngle(Scalar& type, std::string_view& value);
    bool ReadTyped(Scalar& type, std::string_view& value);
    // One value at i_: a scalar goes to the sink, a container is opened.
    bool Value();
    bool Open(bool dict, bool braceless);
    bool Close();
    bool StepDict(Frame& frame);
    bool StepArray(Frame& frame);

    std::string_view t_;
    Sink& sink_;
    std::size_t i_ = 0;
    std::vector<Frame> frames_;
    std::string scratch_;
    std::string bytes_;
    std::size_t where_ = 0;
    std::string why_;
    bool typed_ = false;
};

}  // namespace proplist::openstep
