// SPDX-License-Identifier: BSD-2-Clause
// Judging a property list against the format itself: XML 1.0's well-formedness and the
// property-list DTD's rules, every deviation with its place.
//
// The reader is tolerant by design (it keeps what it does not know and reads past what does
// not change a value); the judge is not. It scans the text once, left to right, with a stack
// of the open elements of bounded height and no recursion, and never stops at the first
// fault: after each one it takes up the scan at the next place that makes sense (the next
// "<" after a broken tag, the element an end tag names), so that a file's faults are all
// listed in one run. Places are kept as byte offsets and turned into lines and columns in
// one sweep at the end.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <proplist/check.h>
#include <proplist/plist.h>
#include "json.h"
#include "judge.h"
#include "nesting.h"
#include "text.h"

namespace proplist {

namespace {

using text::IsSpace;

// Problems listed in full; past them only their number is told.
constexpr std::size_t kListed = 100;
// Bytes of a file's text quoted in a message, at most.
constexpr std::size_t kQuoted = 40;

// A problem at a byte offset of the judged text.
struct Finding {
    std::size_t at;
    std::string message;
};

class Findings {
  public:
    void Add(std::size_t at, std::string message) {
        if (list.size() < kListed) {
            list.push_back(Finding{at, std::move(message)});
        } else {
            ++more;
        }
    }
    // Whether the list is full; then the finding it is asked for is counted.
    bool Full() {
        if (list.size() < kListed) {
            return false;
        }
        ++more;
        return true;
    }
    std::vector<Finding> list;
    std::size_t more = 0;
};

using text::AppendUtf8;

// The characters XML allows in a document.
bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsNameStart(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) {
    return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool IsAsciiNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '-' || c == '.';
}

// Whether text is an XML name.
bool IsName(std::string_view text) {
    std::size_t i = 0;
    // Element names are ASCII but for a rare file: those are judged without a decode.
    while (i < text.size() && IsAsciiNameChar(text[i]) &&
           (i > 0 || IsNameStart(static_cast<unsigned char>(text[i])))) {
        ++i;
    }
    while (i < text.size()) {
        char32_t c = 0;
        const std::size_t length = text::DecodeUtf8(text, i, c);
        if (length == 0 || !(i == 0 ? IsNameStart(c) : IsNameChar(c))) {
            return false;
        }
        i += length;
    }
    return !text.empty();
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

std::string Hex(char32_t code);

// text quoted for a message: at most kQuoted bytes, what is not printable escaped.
std::string Quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        if (i >= kQuoted) {
            out += "...";
            break;
        }
        char32_t c = 0;
        const std::size_t length = text::DecodeUtf8(text, i, c);
        if (length == 0 || c < 0x20 || c == 0x7F) {
            const auto byte = static_cast<unsigned char>(text[i]);
            out += byte == '\n'   ? "\\n"
                   : byte == '\r' ? "\\r"
                   : byte == '\t' ? "\\t"
                                  : std::string{'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
            ++i;
            continue;
        }
        if (c >= 0x80 && c < 0xA0) {
            out += "\\u00" + std::string{kHex[c >> 4], kHex[c & 15]};
        } else {
            if (c == '"' || c == '\\') {
                out.push_back('\\');
            }
            out.append(text.substr(i, length));
        }
        i += length;
    }
    out.push_back('"');
    return out;
}

std::string Hex(char32_t code) {
    char digits[16];
    const auto result =
        std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(code), 16);
    std::string text(digits, result.ptr);
    for (char& c : text) {
        c = c >= 'a' && c <= 'f' ? static_cast<char>(c - 32) : c;
    }
    return "U+" + std::string(text.size() < 4 ? 4 - text.size() : 0, '0') + text;
}

// --- Encodings -------------------------------------------------------------------------------

enum class Encoding { kUtf8, kUtf8Bom, kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be };

// The text to judge: bytes as they stand for UTF-8, else decoded to UTF-8 into own, with the
// faults of the encoding at their places in the decoded text.
struct Decoded {
    Encoding encoding = Encoding::kUtf8;
    std::string own;
    std::string_view text;
};

Encoding Detect(std::string_view bytes) {
    const auto starts = [&](std::string_view prefix) { return bytes.starts_with(prefix); };
    using namespace std::string_view_literals;
    if (starts("\xEF\xBB\xBF"sv)) {
        return Encoding::kUtf8Bom;
    }
    if (starts("\xFF\xFE\0\0"sv)) {
        return Encoding::kUtf32Le;
    }
    if (starts("\0\0\xFE\xFF"sv)) {
        return Encoding::kUtf32Be;
    }
    if (starts("\xFF\xFE"sv)) {
        return Encoding::kUtf16Le;
    }
    if (starts("\xFE\xFF"sv)) {
        return Encoding::kUtf16Be;
    }
    return Encoding::kUtf8;
}

bool IsUtf16(Encoding encoding) {
    return encoding == Encoding::kUtf16Le || encoding == Encoding::kUtf16Be;
}
bool IsUtf32(Encoding encoding) {
    return encoding == Encoding::kUtf32Le || encoding == Encoding::kUtf32Be;
}

Decoded Decode(std::string_view bytes, Findings& findings) {
    Decoded decoded;
    decoded.encoding = Detect(bytes);
    if (decoded.encoding == Encoding::kUtf8) {
        decoded.text = bytes;
        return decoded;
    }
    if (decoded.encoding == Encoding::kUtf8Bom) {
        decoded.text = bytes.substr(3);
        return decoded;
    }
    const bool wide = IsUtf32(decoded.encoding);
    const std::size_t unit = wide ? 4 : 2;
    const bool little =
        decoded.encoding == Encoding::kUtf16Le || decoded.encoding == Encoding::kUtf32Le;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto read = [&](std::size_t at) {
        char32_t value = 0;
        for (std::size_t k = 0; k < unit; ++k) {
            const unsigned char byte = data[at + (little ? unit - 1 - k : k)];
            value = (value << 8) | byte;
        }
        return value;
    };
    std::string& out = decoded.own;
    out.reserve(bytes.size() / unit * 3 / 2);
    std::size_t at = unit;  // past the byte-order mark
    for (; at + unit <= bytes.size(); at += unit) {
        char32_t code = read(at);
        if (!wide && code >= 0xD800 && code <= 0xDBFF && at + 2 * unit <= bytes.size() &&
            read(at + unit) >= 0xDC00 && read(at + unit) <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (read(at + unit) - 0xDC00);
            at += unit;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            findings.Add(out.size(),
                         (wide ? "Surrogate " : "Unpaired UTF-16 surrogate ") + Hex(code));
            code = 0xFFFD;
        } else if (code > 0x10FFFF) {
            findings.Add(out.size(), "UTF-32 value " + std::to_string(code) +
                                         " is no character (past U+10FFFF)");
            code = 0xFFFD;
        }
        AppendUtf8(out, code);
    }
    if (at != bytes.size()) {
        findings.Add(out.size(),
                     std::string(wide ? "UTF-32" : "UTF-16") + " text ends inside a character");
    }
    decoded.text = out;
    return decoded;
}

// Every character of text that is not UTF-8 or not allowed in XML, one finding for each run of
// bytes that is not UTF-8.
void JudgeCharacters(std::string_view text, Findings& findings) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    bool inBad = false;
    while (i < text.size()) {
        const unsigned char byte = bytes[i];
        if (byte >= 0x20 && byte < 0x80) {
            ++i;
            inBad = false;
            continue;
        }
        char32_t code = 0;
        const std::size_t length = text::DecodeUtf8(text, i, code);
        if (length == 0) {
            if (!inBad && !findings.Full()) {
                std::string message = "Not UTF-8 text: byte 0x";
                static constexpr char kHex[] = "0123456789ABCDEF";
                message.push_back(kHex[byte >> 4]);
                message.push_back(kHex[byte & 15]);
                findings.Add(i, std::move(message));
            }
            inBad = true;
            ++i;
            continue;
        }
        inBad = false;
        if (!IsXmlChar(code) && !findings.Full()) {
            findings.Add(i, "Character " + Hex(code) + " is not allowed in XML");
        }
        i += length;
    }
}

// --- The property-list elements ----------------------------------------------------------------

enum class Kind : std::uint8_t {
    kPlist,
    kDict,
    kArray,
    kKey,
    kString,
    kInteger,
    kReal,
    kDate,
    kData,
    kTrue,
    kFalse,
    kOther
};

Kind KindOf(std::string_view name) {
    static constexpr std::pair<std::string_view, Kind> kKinds[] = {
        {"plist", Kind::kPlist}, {"dict", Kind::kDict},     {"array", Kind::kArray},
        {"key", Kind::kKey},     {"string", Kind::kString}, {"integer", Kind::kInteger},
        {"real", Kind::kReal},   {"date", Kind::kDate},     {"data", Kind::kData},
        {"true", Kind::kTrue},   {"false", Kind::kFalse},
    };
    for (const auto& [known, kind] : kKinds) {
        if (name == known) {
            return kind;
        }
    }
    return Kind::kOther;
}

bool HoldsText(Kind kind) {
    return kind == Kind::kKey || kind == Kind::kString || kind == Kind::kInteger ||
           kind == Kind::kReal || kind == Kind::kDate || kind == Kind::kData;
}
bool IsEmptyKind(Kind kind) {
    return kind == Kind::kTrue || kind == Kind::kFalse;
}

std::string_view TrimSpace(std::string_view text) {
    return text::TrimSpace(text);
}

// Why text is no <integer>: base 10 with an optional sign, or "0x" and hexadecimal digits as
// other readers take them, within 64 bits, signed or unsigned; empty when it is one.
std::string IntegerFault(std::string_view text) {
    const std::string_view value = TrimSpace(text);
    if (value.empty()) {
        return "<integer> is empty";
    }
    const bool hex = value.size() > 1 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
    std::string_view digits = value.substr(hex ? 2 : 0);
    bool negative = false;
    if (!hex && (digits[0] == '-' || digits[0] == '+')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), hex ? IsHexDigit : IsDigit)) {
        return "<integer> holds " + Quoted(text) + ", not a base-10 integer";
    }
    std::uint64_t magnitude = 0;
    const auto result =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, hex ? 16 : 10);
    if (result.ec != std::errc() || (negative && magnitude > (std::uint64_t{1} << 63))) {
        return "Integer " + Quoted(value) +
               " is beyond 64 bits (-9223372036854775808 to 18446744073709551615)";
    }
    return {};
}

// Why text is no <real>: decimal digits with an optional point and exponent, or nan, inf and
// infinity in any case, each with an optional sign; empty when it is one.
std::string RealFault(std::string_view text) {
    std::string_view value = TrimSpace(text);
    if (value.empty()) {
        return "<real> is empty";
    }
    std::string_view body = value;
    if (body[0] == '-' || body[0] == '+') {
        body.remove_prefix(1);
    }
    if (EqualsIgnoringCase(body, "nan") || EqualsIgnoringCase(body, "inf") ||
        EqualsIgnoringCase(body, "infinity")) {
        return {};
    }
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < body.size() && IsDigit(body[i])) {
        ++i;
        ++digits;
    }
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && IsDigit(body[i])) {
            ++i;
            ++digits;
        }
    }
    bool good = digits > 0;
    if (good && i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '-' || body[i] == '+')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < body.size() && IsDigit(body[i])) {
            ++i;
        }
        good = i > start;
    }
    if (!good || i != body.size()) {
        return "<real> holds " + Quoted(text) + ", not a decimal number";
    }
    return {};
}

// Why text is no <date>: YYYY-MM-DDTHH:MM:SSZ, of which the time's smaller units may be left
// out (but not the day), a real day of the years 1 to 9999, in whole seconds; empty when it
// is one.
std::string DateFault(std::string_view text) {
    std::string bad = "<date> holds " + Quoted(text) + ", not YYYY-MM-DDTHH:MM:SSZ";
    if (text.empty()) {
        return "<date> is empty";
    }
    if (!text.ends_with('Z')) {
        return bad;
    }
    const std::string_view value = text.substr(0, text.size() - 1);
    // Fields of 4, 2, 2, 2, 2, 2 digits after no separator, then "-", "-", "T", ":", ":".
    static constexpr char kBefore[] = {0, '-', '-', 'T', ':', ':'};
    int fields[6] = {0, 1, 1, 0, 0, 0};
    std::size_t at = 0;
    int count = 0;
    while (at < value.size() && count < 6) {
        if (count > 0) {
            if (value[at] != kBefore[count]) {
                return bad;
            }
            ++at;
        }
        const std::size_t width = count == 0 ? 4 : 2;
        if (at + width > value.size() ||
            !std::all_of(value.begin() + static_cast<std::ptrdiff_t>(at),
                         value.begin() + static_cast<std::ptrdiff_t>(at + width), IsDigit)) {
            return bad;
        }
        int field = 0;
        for (std::size_t d = at; d < at + width; ++d) {
            field = field * 10 + (value[d] - '0');
        }
        fields[count] = field;
        at += width;
        ++count;
    }
    if (at != value.size()) {
        return value.substr(at).starts_with('.') && count == 6
                   ? "<date> " + Quoted(text) +
                         " has a fraction of a second; XML holds whole seconds"
                   : bad;
    }
    if (count < 3) {
        return bad;
    }
    const auto [year, month, day, hour, minute, second] = fields;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1 || month < 1 || month > 12 || day < 1 ||
        day > kDays[month - 1] + (month == 2 && leap ? 1 : 0) || hour > 23 || minute > 59 ||
        second > 59) {
        return "<date> " + Quoted(text) + " is no date and time of the years 1 to 9999";
    }
    return {};
}

// The base64 text of a <data> element, judged piece by piece as it comes.
class Base64Judge {
  public:
    void Reset() { *this = Base64Judge(); }
    void Feed(std::string_view piece) {
        for (const char c : piece) {
            if (IsSpace(c)) {
                continue;
            }
            if (c == '=') {
                ++padding_;
            } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '+' ||
                       c == '/') {
                if (padding_ > 0 && bad_.empty()) {
                    bad_ = "a base64 digit after \"=\"";
                }
                ++digits_;
            } else if (bad_.empty()) {
                bad_ = Quoted(std::string_view(&c, 1)) + ", which is not base64";
            }
        }
    }
    // Why the text is no base64; empty when it is.
    std::string Fault() const {
        if (!bad_.empty()) {
            return "<data> holds " + bad_;
        }
        if (padding_ > 2 || (digits_ + padding_) % 4 != 0 || digits_ % 4 == 1) {
            return "<data> is not base64: " + std::to_string(digits_) + " digits and " +
                   std::to_string(padding_) + " \"=\" do not make groups of four";
        }
        return {};
    }

  private:
    std::size_t digits_ = 0;
    std::size_t padding_ = 0;
    std::string bad_;
};

// --- The judge ---------------------------------------------------------------------------------

// How many open elements are followed by name; past them, deeper elements are only counted.
// The reader refuses containers nested deeper than kMaxDepth, and text elements hold no
// elements, so a good file never comes near.
constexpr std::size_t kMaxOpen = kMaxDepth + 8;
// How far down the open elements an end tag that does not close the innermost one is looked
// for, to take up the scan there.
constexpr std::size_t kEndTagSearch = 16;

class Judge {
  public:
    Judge(std::string_view text, Encoding encoding, Findings& findings)
        : t_(text), encoding_(encoding), findings_(findings) {}

    void Run();
    // The XML declaration names an encoding the judge cannot read: the characters are not
    // judged.
    bool ForeignEncoding() const { return foreignEncoding_; }

  private:
    struct Open {
        std::string_view name;
        std::size_t at = 0;  // its "<"
        Kind kind = Kind::kOther;
        bool keyWaiting = false;  // a dict's key that waits for its value
        std::size_t keyAt = 0;
        std::string key;            // the waiting key's text, as far as messages show it
        std::size_t values = 0;     // a plist's values
        bool reported = false;      // a fault of its content was reported
        bool textReported = false;  // text inside a container was reported
    };

    // Builds the message only when it is listed: a file made of faults is judged in time
    // proportional to its size, with only the first ones worded.
    template <typename Words>
    void Report(std::size_t at, Words&& words) {
        if (findings_.list.size() >= kListed) {
            ++findings_.more;
            return;
        }
        findings_.Add(at, std::string(words()));
    }
    bool At(std::size_t i, std::string_view what) const {
        return t_.substr(std::min(i, t_.size())).starts_with(what);
    }
    std::size_t SkipSpace(std::size_t i) const {
        while (i < t_.size() && IsSpace(t_[i])) {
            ++i;
        }
        return i;
    }
    // The end of a name-like token at i: up to white space or a character of markup.
    std::size_t TokenEnd(std::size_t i) const {
        while (i < t_.size() && !kEndsToken[static_cast<unsigned char>(t_[i])]) {
            ++i;
        }
        return i;
    }
    // White space and the characters of markup, which end a name-like token.
    static constexpr std::array<bool, 256> kEndsToken = [] {
        std::array<bool, 256> ends{};
        for (const char c : std::string_view(" \t\n\r<>/=\"'&?;[]%")) {
            ends[static_cast<unsigned char>(c)] = true;
        }
        return ends;
    }();

    // The end of the XML name that starts at t_[i], no further than end; i when none does.
    std::size_t NameEnd(std::size_t i, std::size_t end) const {
        std::size_t k = i;
        while (k < end) {
            char32_t c = 0;
            const std::size_t length = text::DecodeUtf8(t_, k, c);
            if (length == 0 || !(k == i ? IsNameStart(c) : IsNameChar(c))) {
                break;
            }
            k += length;
        }
        return std::min(k, end);
    }

    // The text between markup, from i to end.
    void Text(std::size_t i, std::size_t end);
    // A reference at text_[i] ("&"); returns where the text goes on. Its replacement text goes
    // to out when it is one XML defines.
    std::size_t Reference(std::size_t i, std::size_t end, std::string* out);
    // Hands a run of character data to the innermost element.
    void Content(std::size_t at, std::string_view piece, bool space);
    void Markup(std::size_t i);
    std::size_t Comment(std::size_t i);
    // first: no markup came before it.
    std::size_t ProcessingInstruction(std::size_t i, bool first);
    std::size_t XmlDeclaration(std::size_t i);
    std::size_t PassDeclaration(std::size_t start, std::size_t from);
    // Judges the value of the declaration's pseudo-attribute kNames[which]; false when faulty.
    bool DeclarationValue(std::size_t which, std::string_view value, std::size_t at);
    // The encoding a declaration at start names, against the one the file is in.
    void DeclaredEncoding(std::size_t start, std::string_view encoding);
    std::size_t Cdata(std::size_t i);
    std::size_t Doctype(std::size_t i);
    std::size_t InternalSubset(std::size_t i);
    std::size_t Declaration(std::size_t i);
    std::size_t StartTag(std::size_t i);
    // How a start tag goes on after one of its attributes.
    enum class TagStep { kNextAttribute, kTagEnds, kFileEnds };
    // The attribute at t_[k] of the start tag name (before: where the space before it began);
    // where the tag goes on, and how.
    std::pair<std::size_t, TagStep> Attribute(std::size_t k, std::size_t before,
                                              std::string_view name);
    // Judges the text of an attribute's value, from to close (its end quote).
    void AttributeText(std::size_t from, std::size_t close, std::string_view attribute);
    // Reports each attribute of attributes_ that the tag name gives more than once.
    void RepeatedAttributes(std::size_t at, std::string_view name);
    std::size_t EndTag(std::size_t i);
    // A quoted literal at t_[i]; npos (reported) when it is not one or does not end.
    std::size_t Literal(std::size_t i, std::string_view what, std::string_view* value);
    // Past the next ">" at or after i that is outside quotes; npos when there is none.
    std::size_t PastGreater(std::size_t i) const;

    void OpenElement(std::size_t at, std::string_view name, bool empty);
    // Judges an element name of kind at t_[at] as a child of parent.
    void InParent(Open& parent, std::size_t at, std::string_view name, Kind kind);
    void CloseElement(bool judge);
    // The end of the text: what is still open, and a missing root.
    void Finish();

    std::string_view t_;
    Encoding encoding_;
    Findings& findings_;
    std::size_t i_ = 0;
    std::vector<Open> open_;
    // Elements opened beyond kMaxOpen, counted only.
    std::size_t deeper_ = 0;
    std::size_t containers_ = 0;  // open <dict> and <array> elements
    bool tooDeep_ = false;
    bool rootSeen_ = false;
    bool rootClosed_ = false;
    bool doctypeSeen_ = false;
    bool markupSeen_ = false;  // any markup before, for a declaration out of its place
    bool foreignEncoding_ = false;
    std::string_view doctypeName_;
    // The entities the DOCTYPE declares, found in constant time however many it declares.
    std::unordered_set<std::string_view> entities_;
    std::unordered_set<std::string_view> parameterEntities_;
    std::vector<std::string_view> attributes_;
    std::string value_;  // the text of the innermost <integer>, <real> or <date>
    Base64Judge base64_;
};

void Judge::Run() {
    if (At(0, "<?xml") && (t_.size() == 5 || IsSpace(t_[5]) || At(5, "?>"))) {
        i_ = XmlDeclaration(0);
        markupSeen_ = true;
    }
    while (i_ < t_.size()) {
        if (t_[i_] != '<') {
            const void* found = std::memchr(t_.data() + i_, '<', t_.size() - i_);
            const std::size_t end =
                found == nullptr
                    ? t_.size()
                    : static_cast<std::size_t>(static_cast<const char*>(found) - t_.data());
            Text(i_, end);
            i_ = end;
            continue;
        }
        Markup(i_);
    }
    Finish();
}

void Judge::Text(std::size_t i, std::size_t end) {
    const std::size_t start = i;
    const bool collect = !open_.empty() && deeper_ == 0 && HoldsText(open_.back().kind);
    std::size_t run = i;
    bool space = true;
    std::size_t visible = end;  // the first character that is not white space
    while (i < end) {
        const char c = t_[i];
        if (c == '&') {
            visible = std::min(visible, i);
            if (collect) {
                Content(start, t_.substr(run, i - run), space);
            }
            std::string replacement;
            i = Reference(i, end, collect ? &replacement : nullptr);
            if (collect) {
                Content(start, replacement, false);
            }
            space = false;
            run = i;
            continue;
        }
        if (c == ']' && At(i, "]]>")) {
            Report(i, [&] { return "\"]]>\" outside a CDATA section"; });
        }
        if (!IsSpace(c)) {
            space = false;
            visible = std::min(visible, i);
        }
        ++i;
    }
    if (collect) {
        Content(start, t_.substr(run, end - run), space);
        return;
    }
    if (space && open_.empty()) {
        return;
    }
    if (open_.empty() || deeper_ > 0) {
        // Text that only a misplaced XML declaration follows is told of with it.
        const bool beforeDeclaration = !markupSeen_ && At(end, "<?xml");
        if (!space && deeper_ == 0 && !beforeDeclaration) {
            Report(visible, [&] {
                return rootClosed_ ? "Text after the root element" : "Text before the root element";
            });
        }
        return;
    }
    Content(visible, t_.substr(start, end - start), space);
}

std::size_t Judge::Reference(std::size_t i, std::size_t end, std::string* out) {
    const std::size_t amp = i;
    if (At(i, "&#")) {
        const bool hex = At(i, "&#x");
        std::size_t k = i + (hex ? 3 : 2);
        const std::size_t first = k;
        while (k < end && (hex ? IsHexDigit(t_[k]) : IsDigit(t_[k]))) {
            ++k;
        }
        if (k == first || k >= end || t_[k] != ';') {
            const std::size_t stop = TokenEnd(k);
            Report(amp, [&] {
                return "Malformed character reference " +
                       Quoted(t_.substr(amp, std::min(stop, end) - amp)) +
                       (k > first && (k >= end || t_[k] != ';') ? " without its \";\"" : "");
            });
            return k;
        }
        std::uint32_t code = 0;
        const auto result = std::from_chars(t_.data() + first, t_.data() + k, code, hex ? 16 : 10);
        if (result.ec != std::errc() || !IsXmlChar(code)) {
            Report(amp, [&] {
                return "Character reference " + std::string(t_.substr(amp, k + 1 - amp)) +
                       " names no character XML allows";
            });
        } else if (out != nullptr) {
            AppendUtf8(*out, code);
        }
        return k + 1;
    }
    const std::size_t nameEnd = NameEnd(i + 1, end);
    const std::string_view name = t_.substr(i + 1, nameEnd - i - 1);
    if (name.empty()) {
        Report(amp, [&] { return "\"&\" that starts no reference (write &amp;)"; });
        return i + 1;
    }
    const std::size_t k = i + 1 + name.size();
    if (k >= end || t_[k] != ';') {
        Report(amp, [&] { return "Reference &" + std::string(name) + " without its \";\""; });
        return k;
    }
    static constexpr std::pair<std::string_view, char> kBuiltIn[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [known, c] : kBuiltIn) {
        if (name == known) {
            if (out != nullptr) {
                out->push_back(c);
            }
            return k + 1;
        }
    }
    if (!entities_.contains(name)) {
        Report(amp, [&] { return "Undefined entity &" + std::string(name) + ";"; });
    }
    return k + 1;
}

void Judge::Content(std::size_t at, std::string_view piece, bool space) {
    if (open_.empty() || deeper_ > 0) {
        return;
    }
    Open& top = open_.back();
    switch (top.kind) {
        case Kind::kInteger:
        case Kind::kReal:
        case Kind::kDate:
            value_.append(piece);
            break;
        case Kind::kData:
            base64_.Feed(piece);
            break;
        case Kind::kKey:
            if (top.key.size() <= kQuoted) {
                top.key.append(piece.substr(0, kQuoted + 1 - top.key.size()));
            }
            break;
        case Kind::kTrue:
        case Kind::kFalse:
            if (!piece.empty() && !top.reported) {
                top.reported = true;
                Report(top.at, [&] {
                    return "<" + std::string(top.name) + "/> holds text; it is always empty";
                });
            }
            break;
        case Kind::kPlist:
        case Kind::kDict:
        case Kind::kArray:
            if (!space && !top.textReported) {
                top.textReported = true;
                Report(at, [&] {
                    return "Text " + Quoted(TrimSpace(piece)) + " inside <" +
                           std::string(top.name) + ">";
                });
            }
            break;
        default:
            break;
    }
}

void Judge::Markup(std::size_t i) {
    const bool first = !markupSeen_;
    markupSeen_ = true;
    // Most markup is a tag: the byte after "<" tells it from the rest at once.
    const char next = i + 1 < t_.size() ? t_[i + 1] : '\0';
    if (next != '!' && next != '?' && next != '/' && TokenEnd(i + 1) > i + 1) {
        i_ = StartTag(i);
    } else if (At(i, "<!--")) {
        i_ = Comment(i);
    } else if (At(i, "<?")) {
        i_ = ProcessingInstruction(i, first);
    } else if (At(i, "<![CDATA[")) {
        if (open_.empty()) {
            Report(i, [&] { return "CDATA section outside the root element"; });
        }
        i_ = Cdata(i);
    } else if (At(i, "<!DOCTYPE")) {
        if (doctypeSeen_) {
            Report(i, [&] { return "A second DOCTYPE"; });
        } else if (rootSeen_) {
            Report(i, [&] { return "DOCTYPE after the root element has begun"; });
        }
        doctypeSeen_ = true;
        i_ = Doctype(i);
    } else if (At(i, "<!")) {
        Report(i, [&] {
            return "Markup " + Quoted(t_.substr(i, TokenEnd(i + 2) - i)) +
                   " is no comment, CDATA section or DOCTYPE";
        });
        i_ = std::min(PastGreater(i + 2), t_.size());
    } else if (At(i, "</")) {
        i_ = EndTag(i);
    } else {
        // A start tag was taken first: what is left starts none.
        Report(i, [&] { return "\"<\" that starts no tag (write &lt;)"; });
        i_ = i + 1;
    }
}

std::size_t Judge::Comment(std::size_t i) {
    const std::size_t end = t_.find("-->", i + 4);
    if (end == std::string_view::npos) {
        Report(i, [&] { return "Comment without its end \"-->\""; });
        return t_.size();
    }
    const std::size_t dashes = t_.find("--", i + 4);
    if (dashes < end) {
        Report(dashes, [&] { return "\"--\" inside a comment"; });
    }
    if (!open_.empty() && deeper_ == 0 && IsEmptyKind(open_.back().kind) &&
        !open_.back().reported) {
        open_.back().reported = true;
        Report(open_.back().at, [&] {
            return "<" + std::string(open_.back().name) + "/> holds a comment; it is always empty";
        });
    }
    return end + 3;
}

std::size_t Judge::ProcessingInstruction(std::size_t i, bool first) {
    const std::size_t nameEnd = TokenEnd(i + 2);
    const std::string_view target = t_.substr(i + 2, nameEnd - i - 2);
    if (EqualsIgnoringCase(target, "xml")) {
        if (target == "xml" && first) {
            // Only text came before: the file's declaration, out of its place.
            bool space = true;
            for (std::size_t k = 0; k < i; ++k) {
                space = space && IsSpace(t_[k]);
            }
            Report(0, [&] {
                return space ? "White space before the XML declaration"
                             : "Text before the XML declaration";
            });
            return XmlDeclaration(i);
        }
        Report(i, [&] {
            return target == "xml" ? "XML declaration not at the start of the file"
                                   : "Processing instruction named " + Quoted(target) +
                                         ", a name XML keeps for itself";
        });
    } else if (!IsName(target)) {
        Report(i, [&] { return "Processing instruction without a valid name: " + Quoted(target); });
    } else if (nameEnd < t_.size() && !IsSpace(t_[nameEnd]) && !At(nameEnd, "?>")) {
        Report(i, [&] {
            return "Processing instruction " + Quoted(target) + " without a space after its name";
        });
    }
    const std::size_t end = t_.find("?>", i + 2);
    if (end == std::string_view::npos) {
        Report(i, [&] { return "Processing instruction without its end \"?>\""; });
        return t_.size();
    }
    if (!open_.empty() && deeper_ == 0 && IsEmptyKind(open_.back().kind) &&
        !open_.back().reported) {
        open_.back().reported = true;
        Report(open_.back().at, [&] {
            return "<" + std::string(open_.back().name) +
                   "/> holds a processing instruction; it is always empty";
        });
    }
    return end + 2;
}

// The declaration's pseudo-attributes, each in its place: version (required), encoding,
// standalone.
constexpr std::string_view kDeclarationNames[] = {"version", "encoding", "standalone"};

// The place in kDeclarationNames of a pseudo-attribute's name, looked for from next on (each
// comes at most once, in order); the size of kDeclarationNames when it is none of them there.
std::size_t PseudoAttribute(std::string_view name, std::size_t next) {
    std::size_t which = next;
    while (which < std::size(kDeclarationNames) && name != kDeclarationNames[which]) {
        ++which;
    }
    return which;
}

// After a fault in an XML declaration the rest is passed over to its "?>", or to the next tag
// when that comes first: one fault, one problem.
std::size_t Judge::PassDeclaration(std::size_t start, std::size_t from) {
    const std::size_t end = t_.find("?>", from);
    const std::size_t lt = t_.find('<', from);
    if (end == std::string_view::npos || lt < end) {
        Report(start, [&] { return "XML declaration without its end \"?>\""; });
        return std::min(lt, t_.size());
    }
    return end + 2;
}

std::size_t Judge::XmlDeclaration(std::size_t i) {
    const std::size_t start = i;
    std::size_t k = i + 5;
    std::size_t next = 0;
    std::string_view encoding;
    while (true) {
        const std::size_t before = k;
        k = SkipSpace(k);
        if (k >= t_.size() || t_[k] == '<') {
            Report(start, [&] { return "XML declaration without its end \"?>\""; });
            return k;
        }
        if (At(k, "?>")) {
            k += 2;
            break;
        }
        const std::size_t nameEnd = TokenEnd(k);
        const std::string_view name = t_.substr(k, nameEnd - k);
        const std::size_t which = PseudoAttribute(name, next);
        if (which == std::size(kDeclarationNames) || (next == 0 && which != 0)) {
            Report(k, [&] {
                return next == 0 && which != std::size(kDeclarationNames)
                           ? "XML declaration without a version before " + Quoted(name)
                           : "Unexpected " + Quoted(name.empty() ? t_.substr(k, 1) : name) +
                                 " in the XML declaration";
            });
            return PassDeclaration(start, k);
        }
        if (k == before) {
            Report(k, [&] {
                return "No space before " + std::string(name) + " in the XML declaration";
            });
        }
        k = SkipSpace(nameEnd);
        if (k >= t_.size() || t_[k] != '=') {
            Report(k, [&] { return std::string(name) + " without \"=\" in the XML declaration"; });
            return PassDeclaration(start, k);
        }
        k = SkipSpace(k + 1);
        std::string_view value;
        if (k >= t_.size() || (t_[k] != '"' && t_[k] != '\'')) {
            Report(k, [&] {
                return "The value of " + std::string(name) +
                       " in the XML declaration is not in quotes";
            });
            return PassDeclaration(start, k);
        }
        const std::size_t close = t_.find(t_[k], k + 1);
        const std::size_t lt = t_.find('<', k + 1);
        if (close == std::string_view::npos || lt < close) {
            Report(k, [&] {
                return "The value of " + std::string(name) +
                       " in the XML declaration has no end quote";
            });
            return std::min(lt, t_.size());
        }
        value = t_.substr(k + 1, close - k - 1);
        const std::size_t valueAt = k;
        k = close + 1;
        next = which + 1;
        if (DeclarationValue(which, value, valueAt) && which == 1) {
            encoding = value;
        }
    }
    if (next == 0) {
        Report(start, [&] { return "XML declaration without a version"; });
    }
    // The encoding it names against the one the file is in.
    if (!encoding.empty()) {
        DeclaredEncoding(start, encoding);
    }
    return k;
}

bool Judge::DeclarationValue(std::size_t which, std::string_view value, std::size_t at) {
    if (which == 0) {
        if (value.size() < 3 || !value.starts_with("1.") ||
            !std::all_of(value.begin() + 2, value.end(), IsDigit)) {
            Report(at, [&] { return "XML version " + Quoted(value) + " is not 1.x"; });
            return false;
        }
    } else if (which == 1) {
        const bool valid =
            !value.empty() &&
            ((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z')) &&
            std::all_of(value.begin(), value.end(), [](char c) {
                return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '.' ||
                       c == '_' || c == '-';
            });
        if (!valid) {
            Report(at, [&] { return "Encoding name " + Quoted(value) + " is not valid"; });
            return false;
        }
    } else if (value != "yes" && value != "no") {
        Report(at,
               [&] { return "standalone " + Quoted(value) + " is neither \"yes\" nor \"no\""; });
        return false;
    }
    return true;
}

void Judge::DeclaredEncoding(std::size_t start, std::string_view encoding) {
    const auto any = [&](std::initializer_list<std::string_view> names) {
        return std::any_of(names.begin(), names.end(),
                           [&](std::string_view n) { return EqualsIgnoringCase(encoding, n); });
    };
    const bool utf8 = any({"UTF-8", "UTF8", "US-ASCII", "ASCII"});
    const bool utf16 = any({"UTF-16", "UTF16", "UCS-2", "ISO-10646-UCS-2"}) ||
                       (encoding_ == Encoding::kUtf16Le && any({"UTF-16LE"})) ||
                       (encoding_ == Encoding::kUtf16Be && any({"UTF-16BE"}));
    const bool utf32 = any({"UTF-32", "UTF32", "UCS-4", "ISO-10646-UCS-4"}) ||
                       (encoding_ == Encoding::kUtf32Le && any({"UTF-32LE"})) ||
                       (encoding_ == Encoding::kUtf32Be && any({"UTF-32BE"}));
    const bool match = IsUtf16(encoding_) ? utf16 : IsUtf32(encoding_) ? utf32 : utf8;
    if (!match) {
        if (!utf8 && !utf16 && !utf32 && !any({"UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"})) {
            Report(start, [&] {
                return "Encoding " + Quoted(encoding) +
                       " is not read: only UTF-8, and UTF-16 and UTF-32 with a "
                       "byte-order mark";
            });
            foreignEncoding_ = true;
        } else {
            const std::string_view in = IsUtf16(encoding_)   ? "UTF-16"
                                        : IsUtf32(encoding_) ? "UTF-32"
                                                             : "UTF-8 (no byte-order mark)";
            Report(start, [&] {
                return "The XML declaration names " + Quoted(encoding) + " but the file is " +
                       std::string(in);
            });
        }
    }
}

std::size_t Judge::Cdata(std::size_t i) {
    const std::size_t end = t_.find("]]>", i + 9);
    if (end == std::string_view::npos) {
        Report(i, [&] { return "CDATA section without its end \"]]>\""; });
        return t_.size();
    }
    const std::string_view body = t_.substr(i + 9, end - i - 9);
    if (!open_.empty()) {
        Content(i, body, TrimSpace(body).empty());
    }
    return end + 3;
}

std::size_t Judge::PastGreater(std::size_t i) const {
    while (i < t_.size()) {
        const char c = t_[i];
        if (c == '"' || c == '\'') {
            const std::size_t close = t_.find(c, i + 1);
            if (close == std::string_view::npos) {
                return close;
            }
            i = close + 1;
            continue;
        }
        if (c == '>') {
            return i + 1;
        }
        ++i;
    }
    return std::string_view::npos;
}

std::size_t Judge::Literal(std::size_t i, std::string_view what, std::string_view* value) {
    if (i >= t_.size() || (t_[i] != '"' && t_[i] != '\'')) {
        Report(i, [&] { return std::string(what) + " is not in quotes"; });
        return std::string_view::npos;
    }
    const std::size_t close = t_.find(t_[i], i + 1);
    if (close == std::string_view::npos) {
        Report(i, [&] { return std::string(what) + " has no end quote"; });
        return std::string_view::npos;
    }
    if (value != nullptr) {
        *value = t_.substr(i + 1, close - i - 1);
    }
    return close + 1;
}

std::size_t Judge::Doctype(std::size_t i) {
    const std::size_t start = i;
    std::size_t k = i + 9;
    const auto broken = [&](std::size_t at, const std::string& why) {
        Report(at, [&] { return "Malformed DOCTYPE: " + why; });
        return std::min(PastGreater(at), t_.size());
    };
    if (k >= t_.size() || !IsSpace(t_[k])) {
        return broken(k, "no space after <!DOCTYPE");
    }
    k = SkipSpace(k);
    const std::size_t nameEnd = TokenEnd(k);
    doctypeName_ = t_.substr(k, nameEnd - k);
    if (!IsName(doctypeName_)) {
        return broken(k, "the root element's name is missing or not valid");
    }
    k = nameEnd;
    std::size_t spaced = SkipSpace(k);
    if (At(spaced, "SYSTEM") || At(spaced, "PUBLIC")) {
        const bool isPublic = At(spaced, "PUBLIC");
        if (spaced == k) {
            return broken(spaced, "no space before " + std::string(t_.substr(spaced, 6)));
        }
        k = spaced + 6;
        if (k >= t_.size() || !IsSpace(t_[k])) {
            return broken(k, "no space after " + std::string(isPublic ? "PUBLIC" : "SYSTEM"));
        }
        k = SkipSpace(k);
        if (isPublic) {
            std::string_view id;
            const std::size_t after = Literal(k, "The DOCTYPE's public identifier", &id);
            if (after == std::string_view::npos) {
                return std::min(PastGreater(k), t_.size());
            }
            static constexpr std::string_view kPubid = " \r\n-'()+,./:=?;!*#@$_%";
            for (const char c : id) {
                if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) ||
                      kPubid.find(c) != std::string_view::npos)) {
                    Report(k, [&] {
                        return "The DOCTYPE's public identifier holds " +
                               Quoted(std::string_view(&c, 1)) + ", which it may not";
                    });
                    break;
                }
            }
            k = after;
            if (k >= t_.size() || !IsSpace(t_[k])) {
                return broken(k, "no system identifier after the public one");
            }
            k = SkipSpace(k);
        }
        const std::size_t after = Literal(k, "The DOCTYPE's system identifier", nullptr);
        if (after == std::string_view::npos) {
            return std::min(PastGreater(k), t_.size());
        }
        k = after;
        spaced = SkipSpace(k);
    }
    k = spaced;
    if (At(k, "[")) {
        k = SkipSpace(InternalSubset(k + 1));
    }
    if (k >= t_.size()) {
        Report(start, [&] { return "DOCTYPE without its end \">\""; });
        return k;
    }
    if (t_[k] != '>') {
        return broken(k, "unexpected " + Quoted(t_.substr(k, 1)));
    }
    return k + 1;
}

std::size_t Judge::InternalSubset(std::size_t i) {
    while (true) {
        i = SkipSpace(i);
        if (i >= t_.size()) {
            Report(i, [&] { return "The DOCTYPE's internal subset has no end \"]\""; });
            return i;
        }
        if (t_[i] == ']') {
            return i + 1;
        }
        if (t_[i] == '%') {
            const std::size_t nameEnd = TokenEnd(i + 1);
            const std::string_view name = t_.substr(i + 1, nameEnd - i - 1);
            if (!IsName(name) || !At(nameEnd, ";")) {
                Report(i, [&] { return "Malformed parameter-entity reference"; });
                i = nameEnd;
                continue;
            }
            if (!parameterEntities_.contains(name)) {
                Report(i, [&] { return "Undefined parameter entity %" + std::string(name) + ";"; });
            }
            i = nameEnd + 1;
        } else if (At(i, "<!--")) {
            i = Comment(i);
        } else if (At(i, "<?")) {
            i = ProcessingInstruction(i, false);
        } else if (At(i, "<!")) {
            i = Declaration(i);
        } else {
            Report(i, [&] {
                return "Unexpected " + Quoted(t_.substr(i, 1)) +
                       " in the DOCTYPE's internal subset";
            });
            while (i < t_.size() && t_[i] != '<' && t_[i] != ']' && t_[i] != '>') {
                ++i;
            }
            if (At(i, ">")) {
                return i;  // the DOCTYPE's end: its "]" is missing
            }
        }
    }
}

std::size_t Judge::Declaration(std::size_t i) {
    const std::size_t keywordEnd = TokenEnd(i + 2);
    const std::string_view keyword = t_.substr(i + 2, keywordEnd - i - 2);
    if (keyword != "ELEMENT" && keyword != "ATTLIST" && keyword != "ENTITY" &&
        keyword != "NOTATION") {
        Report(i, [&] { return "Unknown declaration <!" + std::string(keyword); });
        return std::min(PastGreater(keywordEnd), t_.size());
    }
    if (keywordEnd >= t_.size() || !IsSpace(t_[keywordEnd])) {
        Report(i, [&] { return "No space after <!" + std::string(keyword); });
        return std::min(PastGreater(keywordEnd), t_.size());
    }
    std::size_t k = SkipSpace(keywordEnd);
    bool parameter = false;
    if (keyword == "ENTITY" && At(k, "%")) {
        parameter = true;
        k = SkipSpace(k + 1);
    }
    const std::size_t nameEnd = TokenEnd(k);
    const std::string_view name = t_.substr(k, nameEnd - k);
    if (!IsName(name)) {
        Report(k, [&] { return "<!" + std::string(keyword) + " without a valid name"; });
    } else if (keyword == "ENTITY") {
        Report(i, [&] {
            return "Entity declaration <!ENTITY " + std::string(parameter ? "% " : "") +
                   std::string(name) +
                   ">: property lists use no entities, and none is "
                   "expanded";
        });
        (parameter ? parameterEntities_ : entities_).insert(name);
    }
    const std::size_t end = PastGreater(nameEnd);
    if (end == std::string_view::npos) {
        Report(i, [&] { return "<!" + std::string(keyword) + " without its end \">\""; });
        return t_.size();
    }
    return end;
}

std::size_t Judge::StartTag(std::size_t i) {
    const std::size_t at = i;
    const std::size_t nameEnd = TokenEnd(i + 1);
    const std::string_view name = t_.substr(i + 1, nameEnd - i - 1);
    if (!IsName(name)) {
        Report(at, [&] { return "Element name " + Quoted(name) + " is not valid"; });
    }
    attributes_.clear();
    std::size_t k = nameEnd;
    bool empty = false;
    while (true) {
        const std::size_t before = k;
        k = SkipSpace(k);
        if (k >= t_.size()) {
            Report(at,
                   [&] { return "Unexpected end of file inside the tag <" + std::string(name); });
            return k;
        }
        const char c = t_[k];
        if (c == '>') {
            ++k;
            break;
        }
        if (c == '/') {
            if (At(k, "/>")) {
                k += 2;
                empty = true;
                break;
            }
            Report(k, [&] { return "\"/\" inside the tag <" + std::string(name) + ">"; });
            ++k;
            continue;
        }
        if (c == '<') {
            Report(at, [&] { return "The tag <" + std::string(name) + " has no end \">\""; });
            break;  // taken as a start tag; the scan goes on at the next one
        }
        const auto [next, step] = Attribute(k, before, name);
        k = next;
        if (step == TagStep::kFileEnds) {
            return k;
        }
        if (step == TagStep::kTagEnds) {
            break;
        }
    }
    RepeatedAttributes(at, name);
    OpenElement(at, name, empty);
    return k;
}

std::pair<std::size_t, Judge::TagStep> Judge::Attribute(std::size_t k, std::size_t before,
                                                        std::string_view name) {
    std::string_view attribute;
    const char c = t_[k];
    if (c == '=' || c == '"' || c == '\'') {
        Report(k, [&] { return "Attribute without a name in <" + std::string(name) + ">"; });
    } else {
        const std::size_t attributeEnd = std::max(TokenEnd(k), k + 1);
        attribute = t_.substr(k, attributeEnd - k);
        if (!IsName(attribute)) {
            Report(k, [&] { return "Attribute name " + Quoted(attribute) + " is not valid"; });
        } else if (k == before) {
            Report(k, [&] { return "No space before the attribute " + std::string(attribute); });
        }
        attributes_.push_back(attribute);
        k = SkipSpace(attributeEnd);
        if (k >= t_.size() || t_[k] != '=') {
            Report(k, [&] { return "Attribute " + std::string(attribute) + " without a value"; });
            return {k, TagStep::kNextAttribute};
        }
    }
    if (t_[k] == '=') {
        k = SkipSpace(k + 1);
    }
    if (k >= t_.size() || (t_[k] != '"' && t_[k] != '\'')) {
        Report(k, [&] {
            return "The value of the attribute " + std::string(attribute) + " is not in quotes";
        });
        return {TokenEnd(k), TagStep::kNextAttribute};
    }
    // A value never holds "<": a quote missing before one is taken to end the tag there,
    // so that a stray quote costs one problem, not the rest of the file.
    const std::size_t close = t_.find(t_[k], k + 1);
    const std::size_t lt = t_.find('<', k + 1);
    if (close == std::string_view::npos || lt < close) {
        Report(k, [&] {
            return "The value of " +
                   (attribute.empty() ? std::string("an attribute")
                                      : "the attribute " + std::string(attribute)) +
                   " has no end quote before \"<\"";
        });
        if (lt == std::string_view::npos) {
            return {t_.size(), TagStep::kFileEnds};
        }
        return {lt, TagStep::kTagEnds};
    }
    AttributeText(k + 1, close, attribute);
    return {close + 1, TagStep::kNextAttribute};
}

void Judge::AttributeText(std::size_t from, std::size_t close, std::string_view attribute) {
    bool lessThan = false;
    for (std::size_t v = from; v < close;) {
        if (t_[v] == '<') {
            if (!lessThan) {
                Report(v, [&] {
                    return "\"<\" inside the value of " +
                           (attribute.empty() ? std::string("an attribute")
                                              : "the attribute " + std::string(attribute));
                });
            }
            lessThan = true;
            ++v;
        } else if (t_[v] == '&') {
            v = Reference(v, close, nullptr);
        } else {
            ++v;
        }
    }
}

void Judge::RepeatedAttributes(std::size_t at, std::string_view name) {
    if (attributes_.size() <= 1) {
        return;
    }
    std::sort(attributes_.begin(), attributes_.end());
    for (std::size_t a = 1; a < attributes_.size(); ++a) {
        if (attributes_[a] == attributes_[a - 1] &&
            (a == 1 || attributes_[a - 1] != attributes_[a - 2])) {
            Report(at, [&] {
                return "Attribute " + std::string(attributes_[a]) + " given twice in <" +
                       std::string(name) + ">";
            });
        }
    }
}

void Judge::OpenElement(std::size_t at, std::string_view name, bool empty) {
    const Kind kind = KindOf(name);
    if (open_.empty() && deeper_ == 0) {
        if (rootClosed_) {
            Report(at,
                   [&] { return "Element <" + std::string(name) + "> after the root element"; });
        } else if (!doctypeName_.empty() && name != doctypeName_) {
            Report(at, [&] {
                return "The root element <" + std::string(name) + "> is not the <" +
                       std::string(doctypeName_) + "> the DOCTYPE names";
            });
        }
        rootSeen_ = true;
    }
    if (kind == Kind::kOther && IsName(name)) {
        Report(at, [&] { return "Unknown element <" + std::string(name) + ">"; });
    }
    if (deeper_ > 0 || open_.size() >= kMaxOpen) {
        if (!tooDeep_) {
            tooDeep_ = true;
            Report(at, [&] { return NestingTooDeep(); });
        }
        deeper_ += empty ? 0 : 1;
        return;
    }
    if (!open_.empty()) {
        InParent(open_.back(), at, name, kind);
    } else if (kind == Kind::kKey) {
        Report(at, [&] { return "<key> outside a dictionary"; });
    }
    if ((kind == Kind::kDict || kind == Kind::kArray) && !empty) {
        // As the reader counts: the containers open around the entries it reads.
        if (containers_ >= kMaxDepth && !tooDeep_) {
            tooDeep_ = true;
            Report(at, [&] { return NestingTooDeep(); });
        }
        ++containers_;
    }
    Open& opened = open_.emplace_back();
    opened.name = name;
    opened.at = at;
    opened.kind = kind;
    if (kind == Kind::kInteger || kind == Kind::kReal || kind == Kind::kDate) {
        value_.clear();
    } else if (kind == Kind::kData) {
        base64_.Reset();
    }
    if (empty) {
        CloseElement(true);
    }
}

void Judge::InParent(Open& parent, std::size_t at, std::string_view name, Kind kind) {
    // Made only for a message that is worded.
    const auto what = [name] { return "<" + std::string(name) + ">"; };
    switch (parent.kind) {
        case Kind::kPlist:
            if (kind == Kind::kKey) {
                Report(at, [&] { return "<key> outside a dictionary"; });
            } else if (kind == Kind::kPlist) {
                Report(at, [&] { return "<plist> inside <plist>"; });
            } else if (++parent.values == 2) {
                Report(at, [&] { return "<plist> holds more than one value: " + what(); });
            }
            break;
        case Kind::kDict:
            if (kind == Kind::kKey) {
                if (parent.keyWaiting) {
                    Report(parent.keyAt,
                           [&] { return "Key " + Quoted(parent.key) + " has no value"; });
                    parent.keyWaiting = false;
                }
            } else if (kind == Kind::kPlist) {
                Report(at, [&] { return "<plist> inside <dict>"; });
            } else if (!parent.keyWaiting) {
                Report(at, [&] { return "Value " + what() + " without a key"; });
            } else {
                parent.keyWaiting = false;
            }
            break;
        case Kind::kArray:
            if (kind == Kind::kKey) {
                Report(at, [&] { return "<key> inside an array"; });
            } else if (kind == Kind::kPlist) {
                Report(at, [&] { return "<plist> inside <array>"; });
            }
            break;
        case Kind::kTrue:
        case Kind::kFalse:
            if (!parent.reported) {
                parent.reported = true;
                Report(parent.at, [&] {
                    return "<" + std::string(parent.name) + "/> holds " + what() +
                           "; it is always empty";
                });
            }
            break;
        case Kind::kOther:
            break;
        default:
            if (!parent.reported) {
                parent.reported = true;
                Report(at, [&] {
                    return "Element " + what() + " inside <" + std::string(parent.name) +
                           ">, which holds text only";
                });
            }
            break;
    }
}

void Judge::CloseElement(bool judge) {
    Open top = std::move(open_.back());
    open_.pop_back();
    if (judge) {
        std::string fault;
        switch (top.kind) {
            case Kind::kDict:
                if (top.keyWaiting) {
                    Report(top.keyAt, [&] { return "Key " + Quoted(top.key) + " has no value"; });
                }
                break;
            case Kind::kPlist:
                if (top.values == 0) {
                    Report(top.at, [&] { return "<plist> holds no value"; });
                }
                break;
            case Kind::kInteger:
                fault = IntegerFault(value_);
                break;
            case Kind::kReal:
                fault = RealFault(value_);
                break;
            case Kind::kDate:
                fault = DateFault(value_);
                break;
            case Kind::kData:
                fault = base64_.Fault();
                break;
            case Kind::kKey:
                if (!open_.empty() && open_.back().kind == Kind::kDict) {
                    Open& dict = open_.back();
                    dict.keyWaiting = true;
                    dict.keyAt = top.at;
                    dict.key = std::move(top.key);
                }
                break;
            default:
                break;
        }
        if (!fault.empty()) {
            Report(top.at, [&] { return std::move(fault); });
        }
    }
    if (open_.empty()) {
        rootClosed_ = true;
    }
}

std::size_t Judge::EndTag(std::size_t i) {
    const std::size_t at = i;
    const std::size_t nameEnd = TokenEnd(i + 2);
    const std::string_view name = t_.substr(i + 2, nameEnd - i - 2);
    std::size_t k = SkipSpace(nameEnd);
    if (!IsName(name) || k >= t_.size() || t_[k] != '>') {
        Report(at, [&] {
            return k >= t_.size()
                       ? "Unexpected end of file inside the end tag </" + std::string(name)
                       : "Malformed end tag </" + std::string(name);
        });
        if (k >= t_.size()) {
            return k;
        }
        k = t_[k] == '<' ? k : std::min(PastGreater(k), t_.size());
    } else {
        ++k;
    }
    if (deeper_ > 0) {
        --deeper_;
        return k;
    }
    if (open_.empty()) {
        Report(at, [&] {
            return "End tag </" + std::string(name) + "> " +
                   (rootClosed_ ? "after the root element" : "before the root element");
        });
        return k;
    }
    if (open_.back().name == name) {
        const Kind kind = open_.back().kind;
        if ((kind == Kind::kDict || kind == Kind::kArray) && containers_ > 0) {
            --containers_;
        }
        CloseElement(true);
        return k;
    }
    Report(at, [&] {
        return "End tag </" + std::string(name) + "> does not close <" +
               std::string(open_.back().name) + ">";
    });
    // Taken up at the element it names, when that is open near by; else the end tag is
    // passed over.
    const std::size_t reach = std::min(open_.size(), kEndTagSearch);
    for (std::size_t d = 1; d <= reach; ++d) {
        if (open_[open_.size() - d].name == name) {
            for (std::size_t n = 0; n < d; ++n) {
                const Kind kind = open_.back().kind;
                if ((kind == Kind::kDict || kind == Kind::kArray) && containers_ > 0) {
                    --containers_;
                }
                CloseElement(n + 1 == d);
            }
            break;
        }
    }
    return k;
}

void Judge::Finish() {
    if (deeper_ > 0 || !open_.empty()) {
        const std::string_view inside = open_.empty() ? std::string_view() : open_.back().name;
        Report(t_.size(),
               [&] { return "Unexpected end of file inside <" + std::string(inside) + ">"; });
    } else if (!rootSeen_) {
        Report(t_.size(), [&] { return "No root element"; });
    }
}

// Where each finding stands, by line and column, in one sweep over text.
std::vector<Problem> Place(std::string_view text, Findings& findings) {
    std::stable_sort(findings.list.begin(), findings.list.end(),
                     [](const Finding& a, const Finding& b) { return a.at < b.at; });
    std::vector<Problem> problems;
    problems.reserve(findings.list.size() + 1);
    std::int64_t line = 1;
    std::int64_t column = 1;
    std::size_t i = 0;
    for (Finding& finding : findings.list) {
        const std::size_t to = std::min(finding.at, text.size());
        for (; i < to; ++i) {
            const char c = text[i];
            if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
                ++line;
                column = 1;
            } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                ++column;
            }
        }
        problems.push_back(Problem{line, column, std::move(finding.message)});
    }
    if (findings.more > 0) {
        problems.push_back(Problem{0, 0,
                                   "... and " + std::to_string(findings.more) + " more problem" +
                                       (findings.more == 1 ? "" : "s")});
    }
    return problems;
}

// Whether bytes begin as UTF-16 or UTF-32 markup does, but without a byte-order mark.
bool WideWithoutMark(std::string_view bytes) {
    if (bytes.size() < 4 || Detect(bytes) != Encoding::kUtf8 || (bytes[0] != 0 && bytes[1] != 0)) {
        return false;
    }
    const std::size_t first = bytes.find_first_not_of('\0');
    return first < 4 && bytes[first] == '<';
}

// Whether bytes are XML to judge: after a byte-order mark and white space, markup; or a file
// that is nothing else the library reads and holds an XML declaration or a <plist> further on.
bool LooksLikeXml(std::string_view bytes) {
    const Encoding encoding = Detect(bytes);
    if (WideWithoutMark(bytes)) {
        return true;
    }
    if (encoding != Encoding::kUtf8 && encoding != Encoding::kUtf8Bom) {
        // Text with a byte-order mark: XML when its first character past white space is "<"
        // (a .strings file in UTF-16 is the old text form, which its reader judges).
        const bool wide32 = encoding == Encoding::kUtf32Le || encoding == Encoding::kUtf32Be;
        const bool little = encoding == Encoding::kUtf16Le || encoding == Encoding::kUtf32Le;
        const std::size_t unit = wide32 ? 4 : 2;
        for (std::size_t at = unit; at + unit <= bytes.size(); at += unit) {
            std::uint32_t code = 0;
            for (std::size_t k = 0; k < unit; ++k) {
                const auto byte =
                    static_cast<unsigned char>(bytes[at + (little ? unit - 1 - k : k)]);
                code = (code << 8) | byte;
            }
            if (code == ' ' || code == '\t' || code == '\r' || code == '\n') {
                continue;
            }
            return code == '<';
        }
        return true;
    }
    const std::size_t start = encoding == Encoding::kUtf8Bom ? 3 : 0;
    std::size_t i = start;
    while (i < bytes.size() && IsSpace(bytes[i])) {
        ++i;
    }
    if (i + 1 < bytes.size() && bytes[i] == '<') {
        const char next = bytes[i + 1];
        return next == '?' || next == '!' || (next >= 'a' && next <= 'z') ||
               (next >= 'A' && next <= 'Z') || next == '_' || next == ':' ||
               static_cast<unsigned char>(next) >= 0x80;
    }
    return false;
}

}  // namespace

namespace detail {

std::vector<Problem> JudgeXml(std::string_view bytes) {
    Findings encodingFindings;
    Findings findings;
    if (WideWithoutMark(bytes)) {
        findings.Add(0, "UTF-16 or UTF-32 text without a byte-order mark: not read");
        return Place({}, findings);
    }
    const Decoded decoded = Decode(bytes, encodingFindings);
    Judge judge(decoded.text, decoded.encoding, findings);
    judge.Run();
    if (!judge.ForeignEncoding()) {
        JudgeCharacters(decoded.text, encodingFindings);
    }
    // The first kListed of both, in the order of the file.
    Findings all;
    all.list = std::move(encodingFindings.list);
    all.list.insert(all.list.end(), std::make_move_iterator(findings.list.begin()),
                    std::make_move_iterator(findings.list.end()));
    std::stable_sort(all.list.begin(), all.list.end(),
                     [](const Finding& a, const Finding& b) { return a.at < b.at; });
    all.more = encodingFindings.more + findings.more;
    if (all.list.size() > kListed) {
        all.more += all.list.size() - kListed;
        all.list.resize(kListed);
    }
    return Place(decoded.text, all);
}

}  // namespace detail

std::vector<Problem> Check(std::string_view bytes) {
    if (LooksLikeXml(bytes)) {
        std::vector<Problem> problems = detail::JudgeXml(bytes);
        if (!problems.empty()) {
            return problems;
        }
    }
    // What the judge passes, and every other form, the reader has the last word on.
    plist document;
    document.LoadFromMemory(bytes);
    if (!document.error) {
        return {};
    }
    // A refused file that holds XML behind something else ("#!", text before the
    // declaration) is judged as XML, which tells where it goes wrong.
    if (!LooksLikeXml(bytes) && !bytes.starts_with("bplist") &&
        (bytes.find("<?xml") != std::string_view::npos ||
         bytes.find("<plist") != std::string_view::npos)) {
        std::vector<Problem> problems = detail::JudgeXml(bytes);
        if (!problems.empty()) {
            return problems;
        }
    }
    return {Problem{0, 0, document.errorMessage}};
}

}  // namespace proplist
