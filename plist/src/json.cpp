// SPDX-License-Identifier: BSD-2-Clause
// The JSON form: JSON read as the XML text of the property list it stands for, which the XML
// reader then reads (one reader judges every tree), and a tree written as JSON.

#include "json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include <proplist/plistDict.h>
#include <proplist/values.h>
#include "nesting.h"
#include "text.h"

namespace proplist::json {

namespace {

using EntryRef = plistDict::EntryRef;

// Unwinds a reader or writer from its first fault, which it noted.
struct Stop {};

// Translates JSON into the XML text of the same property list in one pass. Each value is written
// as its XML element as soon as it is read, and at_ is the only cursor. The first fault fills
// failure_ and throws Stop, which leaves out_ partly written for the caller to discard.
class JsonReader {
  public:
    JsonReader(std::string_view text, std::string& out, Failure& failure)
        : text_(text), out_(out), failure_(failure) {}

    // Throws Stop, with the failure filled, at the first fault.
    void Document() {
        // A UTF-8 byte-order mark is skipped by starting at_ past it, so failure offsets still
        // count its three bytes.
        if (text_.starts_with("\xEF\xBB\xBF")) {
            at_ = 3;
        }
        SkipSpace();
        // The fixed XML prologue and opening plist tag. The root value follows unindented at level
        // 0, then the closing tag.
        out_ +=
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n";
        Value(0, 1);
        out_ += "\n</plist>\n";
        SkipSpace();
        // Anything but white space after the single root value is refused, so "1 2" fails at the
        // '2'.
        if (at_ != text_.size()) {
            Fail("text after the value");
        }
    }

  private:
    // Returns '\0' past the end, which no caller accepts as a valid character, so callers may look
    // one past the end without a bounds check.
    char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

    void SkipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }

    [[noreturn]] void Fail(const std::string& why) const { FailAt(at_, why); }

    // Line and column are recomputed from the start of text_ only when failing, so reading keeps
    // no line count. Columns count characters, not bytes: continuation bytes (10xxxxxx) are
    // skipped, so "é" (C3 A9) moves the column by 1.
    [[noreturn]] void FailAt(std::size_t at, const std::string& why) const {
        std::size_t line = 1;
        std::size_t column = 1;
        for (std::size_t i = 0; i < at && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                column = 1;
            } else if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) {
                ++column;
            }
        }
        failure_.line = static_cast<std::int64_t>(line);
        failure_.column = static_cast<std::int64_t>(column);
        failure_.offset = static_cast<std::int64_t>(at);
        failure_.why = why;
        throw Stop{};
    }

    void Indent(int level) { out_.append(static_cast<std::size_t>(level), '\t'); }

    // Consumes word only on an exact match at the cursor. substr clamps at the end, so a shorter
    // remainder just fails to match.
    bool Literal(std::string_view word) {
        if (text_.substr(at_, word.size()) == word) {
            at_ += word.size();
            return true;
        }
        return false;
    }

    // The value at the cursor as one XML element; the caller wrote its indentation.
    void Value(int level, int depth) {
        // Counted as the XML reader counts: the containers on the way, the root's being 1.
        if (depth > static_cast<int>(kMaxDepth) && (Peek() == '{' || Peek() == '[')) {
            // Only a container opening past kMaxDepth is refused, because a scalar opens no level.
            // The check runs before the dispatch so the failure points at the bracket.
            Fail(NestingTooDeep());
        }
        const char c = Peek();
        if (c == '{') {
            Object(level, depth);
        } else if (c == '[') {
            Array(level, depth);
        } else if (c == '"') {
            out_ += "<string>";
            String();
            out_ += "</string>";
        } else if (Literal("true")) {
            out_ += "<true/>";
        } else if (Literal("false")) {
            out_ += "<false/>";
        } else if (text_.substr(at_, 4) == "null") {
            Fail("null has no property-list form");
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            Number();
        } else if (at_ >= text_.size()) {
            Fail("the text ends where a value should be");
        } else {
            Fail("not a JSON value");
        }
    }

    // Past the opening bracket of an object or array: writes its start tag and is true, or
    // writes the empty element and is false when the closing bracket follows.
    bool Open(char close, std::string_view tag) {
        // Called with the cursor on the opening bracket. An empty "{ }" becomes a self-closing
        // <dict/> with no inner lines.
        ++at_;
        SkipSpace();
        if (Peek() == close) {
            ++at_;
            out_.append("<").append(tag).append("/>");
            return false;
        }
        out_.append("<").append(tag).append(">\n");
        return true;
    }

    // After a member or element: true when a ',' brings another, false past the closing bracket.
    bool Another(char close, std::string_view inside) {
        SkipSpace();
        if (Peek() == ',') {
            ++at_;
            return true;
        }
        if (Peek() == close) {
            ++at_;
            return false;
        }
        // At the end of the text the reason names the container. Otherwise it names both expected
        // characters, e.g. "',' or '}' should be here".
        Fail(at_ >= text_.size() ? "the text ends inside an " + std::string(inside)
                                 : "',' or '" + std::string(1, close) + "' should be here");
    }

    void Object(int level, int depth) {
        if (!Open('}', "dict")) {
            return;
        }
        std::set<std::string, std::less<>> keys;
        do {
            SkipSpace();
            if (Peek() != '"') {
                Fail("a key should be here");
            }
            // The position of the opening quote, kept so that a duplicate key's failure points at
            // the key's start rather than past its end.
            const std::size_t keyAt = at_;
            Indent(level + 1);
            out_ += "<key>";
            const std::string key = String();
            if (!keys.insert(key).second) {
                FailAt(keyAt, "the key \"" + key + "\" is in this object twice");
            }
            out_ += "</key>\n";
            SkipSpace();
            if (Peek() != ':') {
                Fail("':' should follow a key");
            }
            ++at_;
            SkipSpace();
            Indent(level + 1);
            // The child goes one indentation level and one nesting depth deeper: level counts
            // tabs, depth counts containers for the limit.
            Value(level + 1, depth + 1);
            out_ += '\n';
        } while (Another('}', "object"));
        Indent(level);
        out_ += "</dict>";
    }

    void Array(int level, int depth) {
        if (!Open(']', "array")) {
            return;
        }
        do {
            SkipSpace();
            Indent(level + 1);
            Value(level + 1, depth + 1);
            out_ += '\n';
        } while (Another(']', "array"));
        Indent(level);
        out_ += "</array>";
    }

    // Encodes one code point as 1 to 4 UTF-8 bytes. Example: U+00E9 is below 0x800 and gives 0xC3
    // 0xA9.
    static void AppendCode(std::string& s, std::uint32_t code) {
        if (code < 0x80) {
            s += static_cast<char>(code);
        } else if (code < 0x800) {
            s += static_cast<char>(0xC0 | (code >> 6));
            s += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            s += static_cast<char>(0xE0 | (code >> 12));
            s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (code >> 18));
            s += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Takes exactly four hexadecimal digits, in either case. from_chars accepts no sign or "0x"
    // prefix, and requiring ptr at the fourth digit refuses "12G4", where parsing stops early.
    std::uint32_t Hex4() {
        if (at_ + 4 > text_.size()) {
            Fail("\\u needs four hexadecimal digits");
        }
        std::uint32_t code = 0;
        const auto result = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16);
        if (result.ec != std::errc() || result.ptr != text_.data() + at_ + 4) {
            Fail("\\u needs four hexadecimal digits");
        }
        at_ += 4;
        return code;
    }

    // Reads the string at the cursor, writes it escaped for XML, and returns its text.
    std::string String() {
        ++at_;
        std::string s;
        for (;;) {
            if (at_ >= text_.size()) {
                Fail("the text ends inside a string");
            }
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                break;
            }
            // Raw bytes below 0x20, tab and line feed included, are refused; they must arrive as
            // escapes.
            if (static_cast<unsigned char>(c) < 0x20) {
                Fail("a control character inside a string must be escaped");
            }
            if (c != '\\') {
                // A run of plain characters, checked as UTF-8 as a whole.
                std::size_t end = at_;
                // The run stops at a quote, a backslash or a control byte, so it is plain text and
                // is checked as UTF-8 in one call.
                while (end < text_.size() && text_[end] != '"' && text_[end] != '\\' &&
                       static_cast<unsigned char>(text_[end]) >= 0x20) {
                    ++end;
                }
                const std::string_view run = text_.substr(at_, end - at_);
                if (text::InvalidUtf8At(run) != std::string_view::npos) {
                    Fail("not UTF-8 text");
                }
                s += run;
                at_ = end;
                continue;
            }
            ++at_;
            Escape(s);
        }
        AppendXmlText(out_, s);
        return s;
    }

    // The escape after a backslash, appended to s.
    void Escape(std::string& s) {
        // The cursor moves past the escape character before the switch, so Hex4 starts on the
        // first digit. At the end of the text Peek gives '\0', which falls to the default case.
        const char e = Peek();
        ++at_;
        switch (e) {
            case '"':
            case '\\':
            case '/':
                s += e;
                break;
            case 'b':
                s += '\b';
                break;
            case 'f':
                s += '\f';
                break;
            case 'n':
                s += '\n';
                break;
            case 'r':
                s += '\r';
                break;
            case 't':
                s += '\t';
                break;
            case 'u': {
                std::uint32_t code = Hex4();
                if (code >= 0xDC00 && code <= 0xDFFF) {
                    Fail("a lone low surrogate");
                }
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (!Literal("\\u")) {
                        Fail("a high surrogate without its low one");
                    }
                    const std::uint32_t low = Hex4();
                    if (low < 0xDC00 || low > 0xDFFF) {
                        Fail("a high surrogate without its low one");
                    }
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                if (code == 0) {
                    at_ -= 6;
                    Fail("\\u0000 is not taken: no text form of a property list holds U+0000");
                }
                AppendCode(s, code);
                break;
            }
            default:
                // Steps back onto the unknown escape character, just after the backslash, so the
                // failure points at it.
                at_ -= 1;
                Fail("not a JSON escape");
        }
    }

    // Scans JSON's number grammar (optional '-', integer part, optional fraction, optional
    // exponent) before converting, so the conversions see only a well-formed slice.
    void Number() {
        const std::size_t start = at_;
        bool real = false;
        if (Peek() == '-') {
            ++at_;
        }
        auto digits = [this] {
            const std::size_t from = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
                ++at_;
            }
            return at_ - from;
        };
        // A leading 0 takes no further digits. In "012" the number ends after the 0, and the
        // caller then fails at the '1'.
        if (Peek() == '0') {
            ++at_;
        } else if (digits() == 0) {
            Fail("not a JSON number");
        }
        if (Peek() == '.') {
            real = true;
            ++at_;
            if (digits() == 0) {
                Fail("digits should follow '.'");
            }
        }
        if (Peek() == 'e' || Peek() == 'E') {
            real = true;
            ++at_;
            if (Peek() == '+' || Peek() == '-') {
                ++at_;
            }
            if (digits() == 0) {
                Fail("digits should follow the exponent");
            }
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + at_;
        // A fraction or an exponent makes a real, rewritten in to_chars' shortest round-trip form.
        // So "1E2" becomes <real>100</real>, and "1e400" is refused as out of range.
        if (real) {
            double value = 0;
            const auto result = std::from_chars(first, last, value);
            if (result.ec != std::errc() || result.ptr != last || !std::isfinite(value)) {
                FailAt(start, "the number is out of the range of a real");
            }
            char buffer[64];
            const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
            out_ += "<real>";
            out_.append(buffer, written.ptr);
            out_ += "</real>";
            return;
        }
        std::errc ec{};
        const char* end = nullptr;
        // Negative integers are parsed as int64 and others as uint64, so the accepted range is
        // -2^63 to 2^64-1. Once they parse, the digits are copied as written.
        if (*first == '-') {
            std::int64_t value = 0;
            const auto result = std::from_chars(first, last, value);
            ec = result.ec;
            end = result.ptr;
        } else {
            std::uint64_t value = 0;
            const auto result = std::from_chars(first, last, value);
            ec = result.ec;
            end = result.ptr;
        }
        if (ec != std::errc() || end != last) {
            FailAt(start, "the integer is out of the 64-bit range");
        }
        out_ += "<integer>";
        // "-0" is the integer 0.
        out_ += std::string_view(first, last) == "-0" ? std::string_view("0")
                                                      : std::string_view(first, last);
        out_ += "</integer>";
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string& out_;
    Failure& failure_;
};

// Writes text as a JSON string literal, copying runs of unescaped bytes whole. Only bytes below
// 0x20, the quote and the backslash are escaped; bytes from 0x80 up pass through unchanged, so
// Text checks UTF-8 before calling this.
void AppendQuoted(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(text, start, i - start);
        start = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
        }
    }
    out.append(text, start, text.size() - start);
    out += '"';
}

// Writes a tree as JSON by recursion between Write and Container, appending to out_. The first
// value with no JSON form sets why_ with its keypath and throws Stop, which leaves out_ partly
// written for Write below to clear.
class JsonWriter {
  public:
    JsonWriter(bool pretty, std::string& out) : pretty_(pretty), out_(out) {}

    // Throws Stop, with why filled, at the first value JSON cannot hold.
    void Write(const EntryRef& entry, std::string& keypath, int level) {
        // An entry with a node is a dictionary or an array; any other entry is a scalar named by
        // its type text.
        if (entry.node != nullptr) {
            Container(*entry.node, keypath, level);
            return;
        }
        const std::string_view type = entry.type;
        const std::string_view value = entry.value;
        if (type == "string") {
            Text(value, keypath, "a string");
        } else if (type == "integer") {
            Integer(value, keypath);
        } else if (type == "real") {
            Real(value, keypath);
        } else if (type == "boolean") {
            // Any boolean text other than "true" is written as false.
            out_ += value == "true" ? "true" : "false";
        } else if (type == "date" || type == "data") {
            Refuse(keypath,
                   std::string(type == "date" ? "a date" : "data") + " cannot be written as JSON");
        } else {
            Refuse(keypath, "a value of type " + std::string(type) + " has no JSON form");
        }
    }

  private:
    [[noreturn]] void Refuse(const std::string& keypath, const std::string& why) {
        // An empty keypath means the root itself, because only Container extends the keypath.
        why_ = (keypath.empty() ? std::string("the root") : "keypath " + keypath) + ": " + why;
        throw Stop{};
    }

    void Text(std::string_view text, const std::string& keypath, std::string_view what) {
        if (text::InvalidUtf8At(text) != std::string_view::npos) {
            Refuse(keypath, std::string(what) + " that is not UTF-8 has no JSON form");
        }
        if (text.find('\0') != std::string_view::npos) {
            Refuse(keypath, std::string(what) + " holding U+0000 has no JSON form here");
        }
        AppendQuoted(out_, text);
    }

    // In compact mode nothing is written, not even a space. In pretty mode it writes a line feed
    // and two spaces per level.
    void Newline(int level) {
        if (pretty_) {
            out_ += '\n';
            out_.append(static_cast<std::size_t>(level) * 2, ' ');
        }
    }

    void Container(const plistDict& node, std::string& keypath, int level) {
        const auto n = static_cast<std::size_t>(node.count());
        out_ += node.isArray ? '[' : '{';
        // One keypath string is shared by the whole walk. Each child extends it, with '.' between
        // parts below the root, and it is cut back to base afterwards; root key "a" holding key
        // "b" gives "a.b".
        const std::size_t base = keypath.size();
        for (std::size_t i = 0; i < n; ++i) {
            const EntryRef child = node.EntryAt(i);
            if (i > 0) {
                out_ += ',';
            }
            Newline(level + 1);
            if (!node.isArray) {
                Text(child.key, keypath, "a key");
                out_ += pretty_ ? ": " : ":";
            }
            if (level > 0) {
                keypath += '.';
            }
            AppendKeyPath(keypath, child.key);
            Write(child, keypath, level + 1);
            keypath.resize(base);
        }
        // An empty container stays on one line as [] or {}.
        if (n > 0) {
            Newline(level);
        }
        out_ += node.isArray ? ']' : '}';
    }

    void Integer(std::string_view value, const std::string& keypath) {
        // A sign the XML form allows, which JSON does not.
        if (value.starts_with('+')) {
            value.remove_prefix(1);
        }
        const char* first = value.data();
        const char* last = value.data() + value.size();
        bool ok = false;
        char buffer[32];
        char* end = buffer;
        if (!value.empty() && value.front() == '-') {
            std::int64_t n = 0;
            const auto result = std::from_chars(first, last, n);
            ok = result.ec == std::errc() && result.ptr == last;
            end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
        } else {
            std::uint64_t n = 0;
            const auto result = std::from_chars(first, last, n);
            ok = result.ec == std::errc() && result.ptr == last;
            end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
        }
        if (!ok) {
            Refuse(keypath, "the integer " + std::string(value) + " has no JSON form here");
        }
        out_.append(buffer, end);
    }

    // Infinities, NaN and out-of-range text fail the parse or the isfinite test and are refused.
    void Real(std::string_view value, const std::string& keypath) {
        if (value.starts_with('+')) {
            value.remove_prefix(1);
        }
        double n = 0;
        const auto result = std::from_chars(value.data(), value.data() + value.size(), n);
        if (result.ec != std::errc() || result.ptr != value.data() + value.size() ||
            !std::isfinite(n)) {
            Refuse(keypath, "the real " + std::string(value) + " has no JSON form");
        }
        char buffer[64];
        char* end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
        const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
        // For example, "1e2" comes back from to_chars as 100 and is written 100.0, and "2.50" is
        // written 2.5.
        out_ += text;
        // Without a point or an exponent it would read back as an integer.
        if (text.find_first_of(".eE") == std::string_view::npos) {
            out_ += ".0";
        }
    }

    bool pretty_;
    std::string& out_;

  public:
    // Set only by Refuse, just before the Stop that ends the walk; Write reads it after catching
    // that Stop.
    std::string why_;
};

}  // namespace

namespace {

// Where the JSON string that opens text (at its quote) ends, past its closing quote; npos when
// it does not end.
std::size_t StringEnd(std::string_view text) {
    // Starts after the opening quote. A backslash skips the next byte, so an escaped quote does
    // not end the string; escapes are not otherwise checked.
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

}  // namespace

// Decides from the first value's start and what follows it, without a full parse.
bool LooksLikeJson(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    constexpr std::string_view kBlank = " \t\r\n";
    const std::size_t at = bytes.find_first_not_of(kBlank);
    if (at == std::string_view::npos) {
        return false;
    }
    const std::string_view rest = bytes.substr(at);
    const char c = rest[0];
    if (c == '[') {
        // The text form's arrays open with "(".
        return true;
    }
    if (c == '{') {
        // The text form opens a dictionary with "{" too: JSON's first key is quoted and
        // followed by ':', the text form's by '='.
        const std::size_t key = rest.find_first_not_of(kBlank, 1);
        // "{}" with any white space inside counts as JSON, while a '{' followed by nothing does
        // not.
        if (key == std::string_view::npos || rest[key] == '}') {
            return key != std::string_view::npos;
        }
        if (rest[key] != '"') {
            return false;
        }
        const std::size_t end = StringEnd(rest.substr(key));
        if (end == std::string_view::npos) {
            return false;
        }
        const std::size_t colon = rest.find_first_not_of(kBlank, key + end);
        return colon != std::string_view::npos && rest[colon] == ':';
    }
    // A single value at the root is JSON, unless '=' or ';' follows it: then it is the first
    // key of a .strings file.
    std::size_t end = 0;
    if (c == '"') {
        end = StringEnd(rest);
        if (end == std::string_view::npos) {
            return false;
        }
    } else if (c == '-' || (c >= '0' && c <= '9') || rest.starts_with("true") ||
               rest.starts_with("false") || rest.starts_with("null")) {
        // A bare number or literal ends at the first blank, '=' or ';'. So "1 = 2;" reads as a
        // .strings key, and "42" reads as JSON.
        end = std::min(rest.find_first_of(" \t\r\n=;"), rest.size());
    } else {
        return false;
    }
    const std::size_t next = rest.find_first_not_of(kBlank, end);
    // Nothing after the value also counts as JSON.
    return next == std::string_view::npos || (rest[next] != '=' && rest[next] != ';');
}

bool ToXml(std::string_view text, std::string& xml, Failure& failure) {
    xml.clear();
    xml.reserve(text.size() + text.size() / 2);
    try {
        JsonReader(text, xml, failure).Document();
    } catch (const Stop&) {
        // A failed read leaves xml empty rather than holding a partial document.
        xml.clear();
        return false;
    }
    return true;
}

bool Write(const EntryRef& root, bool indent, std::string& out, std::string& why) {
    JsonWriter writer(indent, out);
    // Starts empty, which Refuse reports as "the root".
    std::string keypath;
    try {
        writer.Write(root, keypath, 0);
    } catch (const Stop&) {
        why = writer.why_;
        // On failure out is cleared entirely, including anything it held before the call; on
        // success the JSON and a line feed are appended to its previous contents.
        out.clear();
        return false;
    }
    out += '\n';
    return true;
}

}  // namespace proplist::json
