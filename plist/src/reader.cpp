// SPDX-License-Identifier: BSD-2-Clause
// Reading property-list files: the document's Load and the node reader.
//
// The file is read whole into one buffer and scanned once by a small tokenizer: the text up
// to and including the root's <dict> tag is kept as header lines, the tree is read from the
// rest with a stack of its own (no recursion), up to the root's closing tag. It reads any
// well-formed XML property list, whatever its layout (comments, processing instructions and
// CDATA sections anywhere, white space inside tags, the whole file on one line), and refuses
// with the line number what it cannot read whole: a file that ends early, a closing tag that
// closes nothing open, a key without a value. Text is decoded only where it holds a
// reference or a carriage return; everywhere else the file's bytes are taken as they stand.

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <proplist/plist.h>
#include "arena.h"
#include "json.h"
#include "nesting.h"
#include "openstep.h"
#include "probing.h"
#include "streams.h"
#include "text.h"
#include "types.h"
#include "xml.h"

namespace proplist {

namespace {

using text::IsSpace;
using text::TrimSpace;

bool EndsName(char c) {
    return IsSpace(c) || c == '/' || c == '>';
}

// raw as XML reads it, every CRLF or CR a line feed: the runs between line ends go to
// append(out, run).
template <typename Append>
void AppendLines(std::string& out, std::string_view raw, Append append) {
    while (true) {
        const std::size_t cr = raw.find('\r');
        if (cr == std::string_view::npos) {
            append(out, raw);
            return;
        }
        append(out, raw.substr(0, cr));
        out.push_back('\n');
        raw.remove_prefix(cr + 1 < raw.size() && raw[cr + 1] == '\n' ? cr + 2 : cr + 1);
    }
}

// Text as XML gives it: references decoded, and every CRLF or CR a line feed.
void AppendText(std::string& out, std::string_view raw) {
    AppendLines(out, raw,
                [](std::string& to, std::string_view run) { text::AppendUnescaped(to, run); });
}

// A CDATA section's text: nothing is decoded but the line ends.
void AppendLiteral(std::string& out, std::string_view raw) {
    AppendLines(out, raw, [](std::string& to, std::string_view run) { to.append(run); });
}

// What a byte of text asks of the reader: nothing, to be decoded, or markup begins.
constexpr unsigned char kDecode = 1;
constexpr unsigned char kMarkup = 2;
constexpr auto kTextBytes = [] {
    std::array<unsigned char, 256> kinds{};
    kinds['&'] = kDecode;
    kinds['\r'] = kDecode;
    kinds['<'] = kMarkup;
    return kinds;
}();

// The bytes at p as a Word, whatever their alignment.
template <typename Word>
Word LoadWord(const char* p) {
    Word word;
    std::memcpy(&word, p, sizeof(Word));
    return word;
}

// Whether a and b hold the same bytes. The names and keys compared here are short, which a
// few words compare quicker than a call: the first and the last word of each, overlapping
// when the text is shorter than two words.
bool Same(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) {
        return false;
    }
    const char* x = a.data();
    const char* y = b.data();
    if (n >= 8) {
        if (n > 16) {
            return std::memcmp(x, y, n) == 0;
        }
        return LoadWord<std::uint64_t>(x) == LoadWord<std::uint64_t>(y) &&
               LoadWord<std::uint64_t>(x + n - 8) == LoadWord<std::uint64_t>(y + n - 8);
    }
    if (n >= 4) {
        return LoadWord<std::uint32_t>(x) == LoadWord<std::uint32_t>(y) &&
               LoadWord<std::uint32_t>(x + n - 4) == LoadWord<std::uint32_t>(y + n - 4);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) {
            return false;
        }
    }
    return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

// Where the start tag that begins at text[at] ends (just past its ">"), and its name; npos
// when it is cut short or broken. Attributes are name="value" or name='value' after white
// space; their values may hold ">" but not "<", so that no markup after a broken tag (a
// comment, another element) is taken for part of it.
std::size_t ScanStartTag(std::string_view text, std::size_t at, std::string_view& name,
                         bool& empty) {
    std::size_t i = at + 1;
    while (i < text.size() && !EndsName(text[i])) {
        if (text[i] == '<' || text[i] == '"' || text[i] == '\'' || text[i] == '=') {
            return std::string_view::npos;
        }
        ++i;
    }
    name = text.substr(at + 1, i - at - 1);
    if (name.empty()) {
        return std::string_view::npos;
    }
    const auto skipSpace = [&text](std::size_t from) {
        while (from < text.size() && IsSpace(text[from])) {
            ++from;
        }
        return from;
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == '>') {
            empty = false;
            return i + 1;
        }
        if (c == '/') {
            if (i + 1 < text.size() && text[i + 1] == '>') {
                empty = true;
                return i + 2;
            }
            return std::string_view::npos;
        }
        // White space, then an attribute or the end of the tag.
        const std::size_t spaced = skipSpace(i);
        if (spaced == i) {
            return std::string_view::npos;
        }
        i = spaced;
        if (i >= text.size() || text[i] == '>' || text[i] == '/') {
            continue;
        }
        const std::size_t nameStart = i;
        while (i < text.size() && !IsSpace(text[i]) &&
               std::string_view("=<>/\"'").find(text[i]) == std::string_view::npos) {
            ++i;
        }
        if (i == nameStart) {
            return std::string_view::npos;  // an attribute without a name
        }
        i = skipSpace(i);
        if (i >= text.size() || text[i] != '=') {
            return std::string_view::npos;
        }
        i = skipSpace(i + 1);
        if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) {
            return std::string_view::npos;
        }
        const std::size_t close = text.find(text[i], i + 1);
        if (close == std::string_view::npos ||
            text.substr(i + 1, close - i - 1).find('<') != std::string_view::npos) {
            return std::string_view::npos;
        }
        i = close + 1;
    }
    return std::string_view::npos;
}

// Where the end tag that begins at text[at] ("</") ends, and its name; npos when broken.
std::size_t ScanEndTag(std::string_view text, std::size_t at, std::string_view& name) {
    std::size_t i = at + 2;
    while (i < text.size() && !EndsName(text[i])) {
        ++i;
    }
    name = text.substr(at + 2, i - at - 2);
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    if (name.empty() || i >= text.size() || text[i] != '>') {
        return std::string_view::npos;
    }
    return i + 1;
}

// The general entities a DOCTYPE declares. The reader never expands one: a text that refers
// to one would read otherwise in every reader that does, so such a file is refused.
struct DeclaredEntities {
    std::vector<std::string> names;  // sorted once the DOCTYPE ends
    // A parameter entity may declare further entities, known only by expanding it: then any
    // reference that is no built-in one may name one of them.
    bool unknown = false;

    bool any() const { return unknown || !names.empty(); }
    bool Declares(std::string_view name) const {
        if (name == "lt" || name == "gt" || name == "amp" || name == "quot" || name == "apos") {
            return false;  // always the built-in ones, declared again or not
        }
        return unknown || std::binary_search(names.begin(), names.end(), name);
    }
};

// Where the first reference in text to an entity that entities declares begins, with its
// name; npos when there is none. Character references and bare "&" are no such reference.
std::size_t DeclaredReference(std::string_view text, const DeclaredEntities& entities,
                              std::string_view& name) {
    for (std::size_t amp = text.find('&'); amp != std::string_view::npos;
         amp = text.find('&', amp + 1)) {
        std::size_t end = amp + 1;
        while (end < text.size() && !IsSpace(text[end]) &&
               std::string_view("&;<>\"'%").find(text[end]) == std::string_view::npos) {
            ++end;
        }
        if (end < text.size() && text[end] == ';' && end > amp + 1 && text[amp + 1] != '#' &&
            entities.Declares(text.substr(amp + 1, end - amp - 1))) {
            name = text.substr(amp + 1, end - amp - 1);
            return amp;
        }
    }
    return std::string_view::npos;
}

// Past a DOCTYPE declaration that begins at text[at], with its internal subset, noting the
// entities that it declares; npos when it does not end.
std::size_t SkipDoctype(std::string_view text, std::size_t at, DeclaredEntities& entities) {
    int depth = 0;
    for (std::size_t i = at + 2; i < text.size(); ++i) {
        const char c = text[i];
        const std::string_view rest = text.substr(i);
        if (c == '"' || c == '\'') {
            i = text.find(c, i + 1);
            if (i == std::string_view::npos) {
                return i;
            }
        } else if (rest.starts_with("<!--") || rest.starts_with("<?")) {
            const bool comment = rest[1] == '!';
            i = text.find(comment ? "-->" : "?>", i + (comment ? 4 : 2));
            if (i == std::string_view::npos) {
                return i;
            }
            i += comment ? 2 : 1;
        } else if (depth > 0 && rest.starts_with("<!ENTITY") && rest.size() > 8 &&
                   IsSpace(rest[8])) {
            std::size_t n = 9;
            while (n < rest.size() && IsSpace(rest[n])) {
                ++n;
            }
            if (n < rest.size() && rest[n] == '%') {
                entities.unknown = true;
            } else {
                const std::size_t start = n;
                while (n < rest.size() && !IsSpace(rest[n]) && rest[n] != '"' && rest[n] != '\'' &&
                       rest[n] != '>') {
                    ++n;
                }
                entities.names.emplace_back(rest.substr(start, n - start));
            }
            i += n - 1;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            --depth;
        } else if (c == '>' && depth <= 0) {
            std::sort(entities.names.begin(), entities.names.end());
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// The value of attribute name in the markup tag, or nothing.
std::string_view Attribute(std::string_view tag, std::string_view name) {
    std::size_t at = 0;
    while ((at = tag.find(name, at)) != std::string_view::npos) {
        std::size_t i = at + name.size();
        const bool starts = at > 0 && IsSpace(tag[at - 1]);
        while (i < tag.size() && IsSpace(tag[i])) {
            ++i;
        }
        if (!starts || i >= tag.size() || tag[i] != '=') {
            at += name.size();
            continue;
        }
        ++i;
        while (i < tag.size() && IsSpace(tag[i])) {
            ++i;
        }
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) {
            return {};
        }
        const std::size_t close = tag.find(tag[i], i + 1);
        return close == std::string_view::npos ? std::string_view()
                                               : tag.substr(i + 1, close - i - 1);
    }
    return {};
}

// The encodings that XML text read as UTF-8 (of which ASCII is part) may declare.
bool NamesUtf8(std::string_view encoding) {
    return EqualsIgnoringCase(encoding, "UTF-8") || EqualsIgnoringCase(encoding, "UTF8") ||
           EqualsIgnoringCase(encoding, "US-ASCII") || EqualsIgnoringCase(encoding, "ASCII");
}

// Why the XML declaration pi, which begins with "<?xml", is refused for text in actual
// ("UTF-8", "UTF-16" or "UTF-32", as its byte-order mark tells): an encoding that is not
// actual's; empty when it is not.
std::string EncodingRefusal(std::string_view pi, std::string_view actual) {
    const std::string_view encoding = Attribute(pi, "encoding");
    if (encoding.empty() || actual.empty()) {
        return {};
    }
    const std::string named = text::Printable(encoding);
    if (actual == "UTF-8") {
        if (NamesUtf8(encoding)) {
            return {};
        }
        if (EqualsIgnoringCase(encoding.substr(0, 6), "UTF-16") ||
            EqualsIgnoringCase(encoding.substr(0, 6), "UTF-32")) {
            return "Not a plist file: encoding " + named +
                   " declared, but the text has no byte-order mark (UTF-16 or UTF-32 is read "
                   "only with one)";
        }
        return "Unsupported encoding " + named;
    }
    if (EqualsIgnoringCase(encoding.substr(0, 6), actual)) {
        return {};
    }
    return "Not a plist file: encoding " + named + " declared, but the text is " +
           std::string(actual) + " by its byte-order mark";
}

// Where the root's start tag stands in a file, and what the text before it declares.
struct RootTag {
    std::size_t start = 0;  // its "<"
    std::size_t end = 0;    // just past its ">"
    bool empty = false;     // written as <dict/>
    bool inPlist = false;   // inside a <plist> element, which the file must close after it
    DeclaredEntities entities;
    // The root's element: "dict", "array", or a scalar's ("string", "true", ...).
    std::string name = "dict";
    bool scalar() const { return name != "dict" && name != "array"; }
};

// The elements a root may be: a container or a value.
bool IsValueElement(std::string_view name) {
    for (const std::string_view known :
         {"dict", "array", "string", "integer", "real", "true", "false", "date", "data"}) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

// Why text that begins with the byte c where markup was expected is no XML property list:
// the property lists that are text of other forms are named.
std::string TextFormRefusal(std::string_view text, std::size_t at) {
    const std::string_view rest = text.substr(at);
    const auto looksLikeJson = [rest] {
        if (rest.starts_with("[")) {
            return true;
        }
        // {"key": ...} is JSON; {key = value;} and {"key" = value;} the old text form.
        std::size_t i = 1;
        while (i < rest.size() && IsSpace(rest[i])) {
            ++i;
        }
        if (i >= rest.size() || rest[i] == '}') {
            return false;
        }
        if (rest[i] != '"') {
            return false;
        }
        for (++i; i < rest.size() && rest[i] != '"'; ++i) {
            i += rest[i] == '\\' ? 1U : 0U;
        }
        for (++i; i < rest.size() && IsSpace(rest[i]); ++i) {
        }
        return i < rest.size() && rest[i] == ':';
    };
    if (rest.starts_with("{") || rest.starts_with("[")) {
        if (looksLikeJson()) {
            return "Not a plist file: it looks like JSON, which is not read as a property list";
        }
    }
    if (rest.starts_with("{") || rest.starts_with("(") || rest.starts_with("\"") ||
        rest.starts_with("//") || rest.starts_with("/*")) {
        return "Not a plist file: it looks like a property list in the old text form, which is "
               "not read";
    }
    const std::size_t line = rest.find_first_of("\r\n");
    std::string_view shown = rest.substr(0, std::min<std::size_t>(line, 20));
    while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) {
        shown.remove_suffix(1);  // never half a character
    }
    if (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0xC0) {
        shown.remove_suffix(1);
    }
    return "Not a plist file: text \"" + text::Printable(shown) +
           "\" where XML markup was expected";
}

enum class Found { kRoot, kNone, kMore };

// Where the markup of text starts, past a UTF-8 byte-order mark; npos, with why, for UTF-16 or
// UTF-32 text (which this scan does not read) and for a NUL byte where markup belongs.
std::size_t MarkupStart(std::string_view text, std::string& why) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        return 3;
    }
    if (text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE") ||
        text.starts_with(std::string_view("\0\0\xFE\xFF", 4))) {
        why = "Not a plist file: UTF-16 or UTF-32 text where none was expected";
        return std::string_view::npos;
    }
    if (text.size() >= 2 && (text[0] == '\0' || text[1] == '\0')) {
        // "<" or "<?" in UTF-16 or UTF-32 without a mark to tell the byte order.
        const bool wide = text[0] == '<' || text[1] == '<' ||
                          (text.size() >= 4 && (text[2] == '<' || text[3] == '<'));
        why = wide ? "Not a plist file: UTF-16 or UTF-32 text without a byte-order "
                     "mark, which is not read (save it with one, or in UTF-8)"
                   : "Not a plist file: a NUL byte where XML markup was expected";
        return std::string_view::npos;
    }
    return 0;
}

// The scan of FindRoot: each step handles what stands at i and either moves i on (no outcome
// yet) or ends the scan.
template <typename LineAt>
struct RootScan {
    RootScan(std::string_view text_, RootTag& root_, std::string& error_, std::size_t& errorAt_,
             std::string_view actual_, const LineAt& lineAt_)
        : text(text_),
          root(root_),
          error(error_),
          errorAt(errorAt_),
          actual(actual_),
          lineAt(lineAt_) {}

    std::string_view text;
    RootTag& root;
    std::string& error;
    std::size_t& errorAt;
    std::string_view actual;
    const LineAt& lineAt;
    std::size_t i = 0;
    bool inPlist = false;
    DeclaredEntities entities;

    Found None(std::size_t at, std::string why) {
        errorAt = at;
        error = std::move(why) + " at line " + std::to_string(lineAt(at));
        return Found::kNone;
    }
    Found More() {
        root.inPlist = inPlist;
        return Found::kMore;
    }

    Found Run() {
        std::string why;
        i = MarkupStart(text, why);
        if (i == std::string_view::npos) {
            return None(0, std::move(why));
        }
        while (true) {
            while (i < text.size() && IsSpace(text[i])) {
                ++i;
            }
            if (i >= text.size()) {
                return More();
            }
            const std::optional<Found> found = text[i] != '<' ? Text() : Markup();
            if (found) {
                return *found;
            }
        }
    }

    // Text where markup was expected.
    std::optional<Found> Text() {
        if (!inPlist) {
            return None(i, TextFormRefusal(text, i));
        }
        // Text inside <plist> means nothing, unless it names an entity that other readers
        // would expand.
        const std::size_t next = text.find('<', i);
        if (next == std::string_view::npos) {
            return More();
        }
        std::string_view name;
        const std::size_t at = DeclaredReference(text.substr(i, next - i), entities, name);
        if (at != std::string_view::npos) {
            return None(i + at, "Undefined entity &" + text::Printable(name) + ";");
        }
        i = next;
        return std::nullopt;
    }

    std::optional<Found> Markup() {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<?")) {
            return Instruction();
        }
        std::size_t end = std::string_view::npos;
        if (rest.starts_with("<!--")) {
            end = text.find("-->", i + 4);
            end = end == std::string_view::npos ? end : end + 3;
        } else if (rest.starts_with("<!DOCTYPE") && !inPlist) {
            end = SkipDoctype(text, i, entities);
        } else if (rest.starts_with("</")) {
            std::string_view name;
            if (ScanEndTag(text, i, name) == std::string_view::npos &&
                text.find('>', i) == std::string_view::npos) {
                return Found::kMore;
            }
            return None(i, "Not a plist file: </" + text::Printable(name) + "> where " +
                               (inPlist ? "the root value" : "<plist> or a value") +
                               " was expected");
        } else {
            return StartTag();
        }
        if (end == std::string_view::npos) {
            return Found::kMore;
        }
        i = end;
        return std::nullopt;
    }

    // A processing instruction; the XML declaration's encoding is judged against the text's.
    std::optional<Found> Instruction() {
        const std::size_t end = text.find("?>", i + 2);
        if (end == std::string_view::npos) {
            return Found::kMore;
        }
        const std::string_view pi = text.substr(i, end - i);
        if (pi.size() > 5 && pi.starts_with("<?xml") && IsSpace(pi[5])) {
            if (std::string refusal = EncodingRefusal(pi, actual); !refusal.empty()) {
                const bool utf8Only = refusal.starts_with("Unsupported");
                errorAt = i;
                error = std::move(refusal) + " at line " + std::to_string(lineAt(i)) +
                        (utf8Only ? "; only UTF-8 is read" : "");
                return Found::kNone;
            }
        }
        i = end + 2;
        return std::nullopt;
    }

    std::optional<Found> StartTag() {
        std::string_view name;
        bool empty = false;
        const std::size_t end = ScanStartTag(text, i, name, empty);
        if (end == std::string_view::npos) {
            // A tag cut by the text's end, or one that no more text can mend.
            if (text.find('<', i + 1) == std::string_view::npos) {
                return Found::kMore;
            }
            return None(i, "Not a plist file: malformed tag");
        }
        if (name == "plist" && !inPlist && !empty) {
            inPlist = true;
            i = end;
            return std::nullopt;
        }
        if (!IsValueElement(name)) {
            return None(i, "Not a plist file: <" + text::Printable(name) + "> where " +
                               (inPlist ? "the root value" : "<plist> or a value") +
                               " was expected");
        }
        root = RootTag{i, end, empty, inPlist, std::move(entities), std::string(name)};
        return Found::kRoot;
    }
};

// Finds the root in text: the first element of the document when it is a value, or the first
// element inside <plist>. kNone when there is none (error then says why, errorAt where), kMore
// when the text ends before it is known (root.inPlist then tells whether <plist> was opened).
// actual names the text's encoding ("UTF-8", "UTF-16" or "UTF-32"; empty for lines already
// read, whose declaration is not judged again); lineAt gives the line of an offset in text,
// for the messages.
template <typename LineAt>
Found FindRoot(std::string_view text, RootTag& root, std::string& error, std::size_t& errorAt,
               std::string_view actual, const LineAt& lineAt) {
    return RootScan<LineAt>(text, root, error, errorAt, actual, lineAt).Run();
}

Found FindRoot(const TextInputStream& in, RootTag& root, std::string& error, std::size_t& errorAt,
               std::string_view actual) {
    return FindRoot(in.Text(), root, error, errorAt, actual,
                    [&in](std::size_t at) { return in.LineAt(at); });
}
// What a document's header lines leave to the rest of its file: whether they open a <plist>
// element, and the entities they declare. The header lines of a container root end with its
// tag; those of a scalar root (scalar set) end before it. Lines that are no beginning of a
// property list (set by a subclass) are taken to open <plist>, as the default ones do.
RootTag ReadHeaderLines(const std::vector<std::string>& headers, bool scalar = false) {
    std::string text;
    for (const std::string& line : headers) {
        text.append(line).push_back('\n');
    }
    RootTag root;
    std::string error;
    std::size_t errorAt = 0;
    const Found found = FindRoot(text, root, error, errorAt, {}, [](std::size_t) { return 0L; });
    if (scalar && found == Found::kMore) {
        const bool inPlist = root.inPlist;
        root = RootTag{};
        root.inPlist = inPlist;
    } else if (found != Found::kRoot || scalar) {
        root = RootTag{};
        root.inPlist = true;
    }
    return root;
}

// text cut into lines at LF, CRLF or CR; a last line is kept unless it is empty.
std::vector<std::string> SplitLines(std::string_view head, bool keepLast) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (head[i] == '\n' || head[i] == '\r') {
            lines.emplace_back(head.substr(start, i - start));
            if (head[i] == '\r' && i + 1 < head.size() && head[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (keepLast || start < head.size()) {
        lines.emplace_back(head.substr(start));
    }
    return lines;
}

bool IsBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// The header lines: the file's text up to the root's tag and the rest of its line when
// only blanks follow the tag there, with an empty root's tag written as an opening one. A
// scalar root's header lines end before its tag, without the blanks that indent it.
std::vector<std::string> HeaderLines(std::string_view text, const RootTag& root) {
    if (root.scalar()) {
        std::vector<std::string> lines = SplitLines(text.substr(0, root.start), true);
        if (!lines.empty() && IsBlank(lines.back())) {
            lines.pop_back();
        }
        return lines;
    }
    std::size_t end = root.end;
    std::size_t blank = end;
    while (blank < text.size() && (text[blank] == ' ' || text[blank] == '\t')) {
        ++blank;
    }
    if (blank == text.size() || text[blank] == '\n' || text[blank] == '\r') {
        end = blank;
    }
    std::string head(text.substr(0, root.start));
    head += root.empty ? "<" + root.name + ">" : text.substr(root.start, root.end - root.start);
    head += text.substr(root.end, end - root.end);
    return SplitLines(head, true);
}

}  // namespace

// The header lines of a root of type to, made from those of a root of type from: the
// container root's tag replaced, taken out or put in, everything around it kept.
std::vector<std::string> RetaggedHeaders(const std::vector<std::string>& headers,
                                         std::string_view from, std::string_view to) {
    const auto isContainer = [](std::string_view type) {
        return type == "dict" || type == "array";
    };
    std::string text;
    for (const std::string& line : headers) {
        text.append(line).push_back('\n');
    }
    const std::string tag = isContainer(to) ? "<" + std::string(to) + ">" : std::string();
    RootTag root;
    std::string error;
    std::size_t errorAt = 0;
    const Found found = FindRoot(text, root, error, errorAt, {}, [](std::size_t) { return 0L; });
    if (isContainer(from) && found == Found::kRoot) {
        std::string head = text.substr(0, root.start) + tag;
        std::string_view rest = std::string_view(text).substr(root.end);
        if (!rest.empty() && rest.back() == '\n') {
            rest.remove_suffix(1);
        }
        head += rest;
        std::vector<std::string> lines = SplitLines(head, true);
        if (tag.empty() && !lines.empty() && IsBlank(lines.back())) {
            lines.pop_back();
        }
        return lines;
    }
    std::vector<std::string> lines = headers;
    if (!isContainer(from) && !tag.empty()) {
        lines.push_back(tag);
    }
    return lines;
}

namespace {

// Text from which a tree is taken to fill megabytes: a file's reading window.
constexpr std::size_t kMegabytesFrom = std::size_t{1} << 18;

constexpr std::string_view kTrueText = "true";
constexpr std::string_view kFalseText = "false";

// The elements of a property list, told apart by one look at the name's length and first
// letter and one comparison, since every element of a file passes here.
enum class Element {
    kKey,
    kPlist,
    kDict,
    kArray,
    kTrue,
    kFalse,
    kData,
    kInteger,
    kReal,
    kDate,
    kString,
    kOther
};
Element Classify(std::string_view name) {
    const auto is = [name](std::string_view known, Element element) {
        return Same(name, known) ? element : Element::kOther;
    };
    switch (name.size()) {
        case 3:
            return is("key", Element::kKey);
        case 4:
            switch (name[0]) {
                case 'd':
                    return name[1] == 'i'   ? is("dict", Element::kDict)
                           : name[3] == 'a' ? is("data", Element::kData)
                                            : is("date", Element::kDate);
                case 'r':
                    return is("real", Element::kReal);
                case 't':
                    return is("true", Element::kTrue);
                default:
                    return Element::kOther;
            }
        case 5:
            return name[0] == 'a'   ? is("array", Element::kArray)
                   : name[0] == 'f' ? is("false", Element::kFalse)
                                    : is("plist", Element::kPlist);
        case 6:
            return is("string", Element::kString);
        case 7:
            return is("integer", Element::kInteger);
        default:
            return Element::kOther;
    }
}

// Whether the bytes at p begin with tag (its length known to the compiler).
template <std::size_t N>
bool BeginsWith(const char* p, const char (&tag)[N]) {
    return std::memcmp(p, tag, N - 1) == 0;
}

// The start tags that writers write bare ("<key>", "<true/>"), told apart by their first
// letter and one comparison, without a scan of the tag: the element, its name, whether it is
// empty, and where the tag ends. False for any other tag, which ScanStartTag reads.
bool BareStartTag(std::string_view text, std::size_t at, Element& element, std::string_view& name,
                  bool& empty, std::size_t& end) {
    if (text.size() - at < 10) {
        return false;
    }
    const char* p = text.data() + at + 1;
    std::size_t length = 0;  // past the "<"
    const auto take = [&](bool match, Element is, std::size_t tagLength) {
        if (match) {
            element = is;
            length = tagLength;
        }
    };
    switch (p[0]) {
        case 'k':
            take(BeginsWith(p, "key>"), Element::kKey, 4);
            break;
        case 's':
            take(BeginsWith(p, "string>"), Element::kString, 7);
            break;
        case 'i':
            take(BeginsWith(p, "integer>"), Element::kInteger, 8);
            break;
        case 'd':
            take(BeginsWith(p, "dict>"), Element::kDict, 5);
            take(BeginsWith(p, "date>"), Element::kDate, 5);
            take(BeginsWith(p, "data>"), Element::kData, 5);
            break;
        case 'r':
            take(BeginsWith(p, "real>"), Element::kReal, 5);
            break;
        case 'a':
            take(BeginsWith(p, "array>"), Element::kArray, 6);
            break;
        case 't':
            take(BeginsWith(p, "true/>"), Element::kTrue, 6);
            break;
        case 'f':
            take(BeginsWith(p, "false/>"), Element::kFalse, 7);
            break;
        default:
            break;
    }
    if (length == 0) {
        return false;
    }
    empty = p[length - 2] == '/';
    name = std::string_view(p, length - (empty ? 2 : 1));
    end = at + 1 + length;
    return true;
}

// The length of the end tag of element written bare ("</key>") at text[at]; 0 when anything
// else stands there, which ScanEndTag reads.
inline std::size_t BareEndTag(std::string_view text, std::size_t at, Element element) {
    if (text.size() - at < 10) {
        return 0;
    }
    const char* p = text.data() + at;
    switch (element) {
        case Element::kKey:
            return BeginsWith(p, "</key>") ? 6 : 0;
        case Element::kString:
            return BeginsWith(p, "</string>") ? 9 : 0;
        case Element::kInteger:
            return BeginsWith(p, "</integer>") ? 10 : 0;
        case Element::kReal:
            return BeginsWith(p, "</real>") ? 7 : 0;
        case Element::kDate:
            return BeginsWith(p, "</date>") ? 7 : 0;
        case Element::kData:
            return BeginsWith(p, "</data>") ? 7 : 0;
        default:
            return 0;
    }
}

// A word of eight bytes with 0x80 in each byte that equals c, and nothing elsewhere.
inline std::uint64_t BytesEqual(std::uint64_t word, unsigned char c) {
    constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7FULL;
    const std::uint64_t x = word ^ (0x0101010101010101ULL * c);
    return ~(((x & kLow) + kLow) | x | kLow);
}

#if defined(__SSE2__)
// Of the 16 bytes at p, a bit for each that is markup's "<".
inline unsigned MarkupIn(const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('<'))));
}

// Of the 16 bytes at p, a bit for each that ends a plain text: "<", "&" or a carriage return.
inline unsigned TextStopsIn(const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))),
        _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    return static_cast<unsigned>(_mm_movemask_epi8(stops));
}
#endif

}  // namespace

std::span<const std::string_view> plist::ClosingLines() const {
    static constexpr std::string_view kDict[] = {"</dict>", "</plist>"};
    static constexpr std::string_view kArray[] = {"</array>", "</plist>"};
    static constexpr std::string_view kScalar[] = {"</plist>"};
    if (scalarRoot_) {
        return {kScalar, ReadHeaderLines(headers, true).inPlist ? std::size_t{1} : 0};
    }
    const std::span<const std::string_view> lines = root->isArray ? kArray : kDict;
    return lines.first(ReadHeaderLines(headers).inPlist ? 2 : 1);
}

// Reads the entries of one node, and of every node nested in it, up to the node's closing
// tag. Nesting is followed with a stack of its own, not by recursion.
class Reader {
  public:
    // Texts and keys go to store's when there is one (the document whose tree is read),
    // else each entry owns its own. For a document's root, document tells what its header
    // lines left open and declared, and the reader goes on to the end of the file; a root
    // written as <dict/> (baseOpen false) has no entries to read.
    Reader(TextInputStream& in, plistDict& base, plist* store, const RootTag* document,
           bool baseOpen)
        : in_(in),
          text_(in.Text()),
          i_(in.Position()),
          base_(base),
          store_(store),
          arena_(store != nullptr ? &store->texts() : nullptr),
          document_(document != nullptr),
          plistOpen_(document != nullptr && document->inPlist),
          entities_(document != nullptr && document->entities.any() ? &document->entities
                                                                    : nullptr) {
        if (arena_ != nullptr) {
            keys_.emplace(*arena_, true);
            if (!in_.AtEnd() || in_.Text().size() - i_ >= kMegabytesFrom) {
                // More than a window of a file, or as much text in memory: the tree's texts
                // will fill megabytes.
                arena_->ExpectMegabytes();
            }
        }
        if (baseOpen) {
            Push(base);
        } else {
            rootEndLine_ = in_.LineAt(i_);
        }
    }
    ~Reader() {
        // Unwinding after a failure: hand every open node its entries back, allocating nothing.
        while (!frames_.empty()) {
            frames_.back().node->entries_.swap(spares_[frames_.size() - 1]);
            frames_.pop_back();
        }
    }

    // Reads up to the base node's closing tag, and for a document's root on to the end of
    // the file; false with why in error().
    bool Run();
    // Reads one value into the base node, an array, instead of its entries up to its closing
    // tag: a scalar root, whose start tag is next.
    void ReadOneValue() { single_ = true; }
    // What a step leaves to do: more steps, nothing (the reading is done), or nothing more
    // because it failed, with why in error().
    enum class Progress { kMore, kDone, kFailed };
    // Reads one element, comment or closing tag. A failed step has changed nothing but the
    // waiting key.
    Progress Step();
    // Step, after the document's root has closed: only white space, comments, processing
    // instructions and the </plist> that closes what the header lines opened may follow.
    Progress StepAfterRoot();
    // Slides the window to start at keep and reads on; false when reading fails.
    bool Refill(std::size_t keep);
    // Where reading stands: past the base node's closing tag after a successful Run, or at
    // the end of the file for a document's root.
    std::size_t Position() const { return i_; }
    const std::string& error() const { return error_; }
    // Where the refusal in error() was found: line and column from 1 (0 when not known), and
    // the offset in the file.
    long errorLine() const { return errorLine_; }
    long errorColumn() const { return errorColumn_; }
    std::int64_t errorOffset() const { return errorOffset_; }
    // Records that memory ran out where reading stands.
    void OutOfMemory() { Fail(i_, "Out of memory at line "); }

  private:
    struct Frame {
        plistDict* node;
        // A dictionary's key that waits for its value: its shared text when the reader has
        // an arena, else a copy.
        const detail::KeyText* shared = nullptr;
        std::string key;
        bool hasKey = false;
        // The node's number in the order nodes were opened, from 1, which marks the shared
        // keys it takes (see ValueEntry).
        std::uint32_t number = 0;
        std::string_view Key() const { return shared != nullptr ? shared->view() : key; }
    };

    bool Fail(std::size_t at, const std::string& message) {
        errorLine_ = in_.LineAt(at);
        errorColumn_ = in_.ColumnAt(at);
        errorOffset_ = static_cast<std::int64_t>(in_.FileOffset(at));
        error_ = text::Printable(message) + std::to_string(errorLine_);
        return false;
    }
    bool EndOfFile(std::string_view inside) {
        return Fail(text_.size(),
                    "Unexpected end of file inside <" + std::string(inside) + "> at line ");
    }
    // EndOfFile inside the node being read.
    bool EndOfNode() { return EndOfFile(Top().isArray ? "array" : "dict"); }
    bool KeyWithoutValue(std::size_t at) {
        return Fail(at, "Key " + std::string(frames_.back().Key()) + " has no value at line ");
    }
    bool AfterRoot(std::size_t at, std::string_view what) {
        return Fail(at, "Unexpected " + std::string(what) + " after the end of the root " +
                            (single_         ? "value"
                             : base_.isArray ? "array"
                                             : "dictionary") +
                            " (line " + std::to_string(rootEndLine_) + ") at line ");
    }
    // False, with the refusal, when text_[from, to) refers to an entity the document declares.
    bool NoDeclaredReference(std::size_t from, std::size_t to) {
        std::string_view name;
        const std::size_t at = DeclaredReference(text_.substr(from, to - from), *entities_, name);
        return at == std::string_view::npos ||
               Fail(from + at, "Undefined entity &" + std::string(name) + "; at line ");
    }
    // The position of the next "<" at or after i_, or npos. What lies between elements is
    // mostly a few blanks, which a plain loop passes quicker than a call.
    std::size_t NextMarkup() const {
        const char* data = text_.data();
        const std::size_t size = text_.size();
        std::size_t i = i_;
#if defined(__SSE2__)
        if (i + 16 <= size) {
            if (const unsigned markup = MarkupIn(data + i); markup != 0) {
                return i + static_cast<std::size_t>(std::countr_zero(markup));
            }
            i += 16;
        }
#else
        if constexpr (std::endian::native == std::endian::little) {
            for (const std::size_t stop = std::min(size, i + 32); i + 8 <= stop; i += 8) {
                const std::uint64_t markup = BytesEqual(LoadWord<std::uint64_t>(data + i), '<');
                if (markup != 0) {
                    return i + static_cast<std::size_t>(std::countr_zero(markup)) / 8;
                }
            }
        }
#endif
        const void* found = i < size ? std::memchr(data + i, '<', size - i) : nullptr;
        return found == nullptr ? std::string_view::npos
                                : static_cast<std::size_t>(static_cast<const char*>(found) - data);
    }
    // Like NextMarkup, over a text, noting whether the text holds "&" or a carriage return.
    // A text seldom holds one to decode: the first byte that stops a plain text is mostly
    // its end.
    std::size_t NextMarkupInText(bool& decode) const {
        const std::size_t stop = PlainTextEnd();
        if (stop < text_.size() && text_[stop] == '<') {
            decode = false;
            return stop;
        }
        return NextMarkupInTail(stop, false, decode);
    }
    // The position of the first "<", "&" or carriage return at or after i_; the window's size
    // when there is none. Sixteen bytes at a time where the processor compares that many at
    // once, else eight where bytes are stored little-end first: a text is mostly a few words.
    std::size_t PlainTextEnd() const {
        const char* data = text_.data();
        const std::size_t size = text_.size();
        std::size_t i = i_;
#if defined(__SSE2__)
        for (; i + 16 <= size; i += 16) {
            if (const unsigned stops = TextStopsIn(data + i); stops != 0) {
                return i + static_cast<std::size_t>(std::countr_zero(stops));
            }
        }
#endif
        if constexpr (std::endian::native == std::endian::little) {
            for (; i + 8 <= size; i += 8) {
                const auto word = LoadWord<std::uint64_t>(data + i);
                const std::uint64_t stops =
                    BytesEqual(word, '<') | BytesEqual(word, '&') | BytesEqual(word, '\r');
                if (stops != 0) {
                    return i + static_cast<std::size_t>(std::countr_zero(stops)) / 8;
                }
            }
        }
        while (i < size && kTextBytes[static_cast<unsigned char>(data[i])] == 0) {
            ++i;
        }
        return i;
    }
    // NextMarkupInText from i on, a byte at a time, seenBefore telling whether the text
    // before i holds a byte to decode.
    std::size_t NextMarkupInTail(std::size_t i, bool seenBefore, bool& decode) const {
        const auto* data = reinterpret_cast<const unsigned char*>(text_.data());
        const std::size_t size = text_.size();
        unsigned char seen = seenBefore ? kDecode : 0;
        for (; i < size; ++i) {
            const unsigned char kind = kTextBytes[data[i]];
            if (kind == kMarkup) {
                decode = (seen & kDecode) != 0;
                return i;
            }
            seen |= kind;
        }
        decode = (seen & kDecode) != 0;
        return std::string_view::npos;
    }
    // Skips a comment, processing instruction or CDATA section at text_[at]; false when it
    // does not end. A CDATA section's text goes to out when it is given.
    bool SkipSpecial(std::size_t at, std::string* out);
    bool IsSpecial(std::size_t at) const {
        return at + 1 < text_.size() && (text_[at + 1] == '!' || text_[at + 1] == '?');
    }
    // Whether the special markup at text_[at] is one that SkipSpecial passes, rather than a
    // declaration, which has no place in the tree.
    bool IsSkippable(std::size_t at) const {
        const std::string_view rest = text_.substr(at);
        return rest.starts_with("<?") || rest.starts_with("<!--") || rest.starts_with("<![CDATA[");
    }
    // Reads the text of element name, whose start tag ends at i_, up to its end tag, into
    // text: a view of the file when it needs no decoding, else of out, where it is decoded.
    // The view of the file lasts until the step ends.
    bool ReadText(Element element, std::string_view name, std::string& out,
                  std::string_view& text) {
        // Most texts are plain and end with their own end tag, written bare: taken as they
        // stand, here, where the compiler can put it in line.
        const std::size_t at = PlainTextEnd();
        if (at < text_.size() && text_[at] == '<') {
            if (const std::size_t bare = BareEndTag(text_, at, element); bare != 0) {
                text = std::string_view(text_.data() + i_, at - i_);
                i_ = at + bare;
                return true;
            }
        }
        return ReadOtherText(element, name, out, text);
    }
    // ReadText for every other text: one to decode, or ended otherwise.
    bool ReadOtherText(Element element, std::string_view name, std::string& out,
                       std::string_view& text);
    // ReadText for a text that the markup at text_[at] interrupts before its end tag.
    bool ReadMixedText(std::string_view name, std::string& out, std::size_t at,
                       std::string_view& text);
    // Reads the element whose start tag begins at text_[at], and its text up to its end tag
    // when it is a key or a scalar.
    bool StartElement(std::size_t at);
    // The phases of StartElement, past the start tag name (empty when it is written <name/>).
    bool ReadKey(std::size_t at, std::string_view name, bool empty);
    bool OpenContainer(std::size_t at, bool array, bool empty);
    bool ReadScalar(std::size_t at, Element element, std::string_view name, bool empty);
    // The value of a scalar as the tree keeps it, from the text of its element.
    std::string_view Base64Text(std::string_view text);
    std::string_view NumberText(Element element, std::string_view text);
    // Stores the value of a scalar element into the node being read.
    bool StoreScalar(std::size_t at, Element element, std::string_view name, std::string_view value,
                     bool constant);
    static std::uint16_t TypeOf(Element element, plistDict& node, std::string_view name);
    bool EndElement(std::size_t at);
    // The entry that the next value fills: under the waiting key of a dictionary, which has
    // one, or the next position of an array. fresh tells whether the entry is new, its node
    // already told of the change: not one the key held before.
    detail::Entry* ValueEntry(bool& fresh);
    // The shared text of key.
    const detail::KeyText* SharedKey(std::string_view key);
    // A new entry under a shared key at the end of node, one that this reader made or that
    // was emptied for it, and that it fills alone: InsertShared without what only an edit
    // needs. The document was told of the change when the node was emptied or attached, and
    // nothing looks at the tree before the reading ends. A node is looked up by key while it
    // is read only when a key may be given twice (ValueEntry), so a large node's index is
    // built once, at its final size, when it closes (Pop), unless a look-up built it before.
    detail::Entry& Append(plistDict& node, const detail::KeyText* key);
    // The entry of the node being read under key, or nullptr.
    detail::Entry* FindShared(plistDict& node, const detail::KeyText* key);

    plistDict& Top() {
        return *frames_.back().node;
    }
    // A node being read fills a spare table of its depth, which has room from earlier nodes,
    // and gets a table of its exact size when it closes: one allocation per node instead of
    // one per doubling, and no slack left behind.
    void Push(plistDict& node) {
        if (spares_.size() <= frames_.size()) {
            spares_.resize(frames_.size() + 1);
        }
        node.entries_.swap(spares_[frames_.size()]);
        // Made in place: the frames' room is kept from node to node.
        Frame& frame = frames_.emplace_back();
        frame.node = &node;
        // Past the last number, every node has it: a key marked so is looked up (ValueEntry).
        opened_ += opened_ != UINT32_MAX ? 1 : 0;
        frame.number = opened_;
    }
    void Pop() {
        plistDict& node = Top();
        detail::EntryList& spare = spares_[frames_.size() - 1];
        spare.swap(node.entries_);
        const auto count = static_cast<std::uint32_t>(spare.size());
        if (arena_ != nullptr && count != 0) {
            node.entries_.MoveInto(arena_->EntryRoom(count), count, spare);
            if (count > detail::kLinearLimit && node.SlotCount() == 0) {
                node.ReindexAll();  // see Append
            }
        } else {
            node.entries_.reserve(count);
            for (detail::Entry& entry : spare) {
                node.entries_.push_back(std::move(entry));
            }
            spare.clear();
        }
        frames_.pop_back();
    }

    TextInputStream& in_;
    std::string_view text_;
    std::size_t i_;
    plistDict& base_;
    std::vector<Frame> frames_;
    std::vector<detail::EntryList> spares_;
    // The number of the node opened last (Frame::number).
    std::uint32_t opened_ = 0;
    plist* store_;
    detail::TextArena* arena_;
    std::optional<detail::KeyInterner> keys_;
    // The key texts met last, by a quick hash of their first and last bytes: the dictionaries
    // of a file mostly repeat a few keys, which are then found by one comparison rather than
    // by their full hash. Keys that fall on one place only cost the full hash.
    std::array<const detail::KeyText*, 512> recentKeys_{};
    std::string arrayKey_;
    std::string scratch_;
    std::string number_;
    std::string error_;
    long errorLine_ = 0;
    long errorColumn_ = 0;
    std::int64_t errorOffset_ = -1;
    // The base node holds one value, read from its start tag, and no closing tag follows.
    bool single_ = false;
    // Reading a document's root: what follows it is read too.
    bool document_;
    // The header lines opened <plist>, whose end tag is still to come.
    bool plistOpen_;
    // A </plist> was met after the root.
    bool plistClosed_ = false;
    long rootEndLine_ = 0;
    // The entities the document declares, when it declares any.
    const DeclaredEntities* entities_;
};

// Room left in the window below which the reader slides it on before the next step, so that
// a step seldom runs into the window's end. What is left is copied to the window's start as it
// slides: the more left, the more copied, for a step that is mostly a few dozen bytes.
constexpr std::size_t kLookahead = 16 << 10;
// The largest room for decoded text that the reader keeps from one value to the next.
constexpr std::size_t kScratchKept = 64 << 10;

bool Reader::Refill(std::size_t keep) {
    // The start of the line being read stays in the window, when it is near, so that a
    // refusal can tell its column.
    constexpr std::size_t kLineRoom = 4096;
    for (std::size_t at = keep; at > 0 && keep - at < kLineRoom; --at) {
        if (text_[at - 1] == '\n' || text_[at - 1] == '\r') {
            keep = at;
            break;
        }
    }
    i_ -= in_.Advance(keep);
    text_ = in_.Text();
    if (!in_.ok()) {
        return Fail(i_, "Read error at line ");
    }
    return true;
}

bool Reader::Run() {
    // Where reading must stand for the window to slide on: kLookahead before its end, or
    // nowhere once it holds the rest of the file. Kept at hand, as it changes only when the
    // window moves, rather than worked out at every step.
    const auto refillFrom = [this] {
        return in_.AtEnd() ? std::string_view::npos
                           : text_.size() - std::min(text_.size(), kLookahead - 1);
    };
    std::size_t slideAt = refillFrom();
    while (true) {
        if (i_ >= slideAt) {
            if (!Refill(i_)) {
                return false;
            }
            slideAt = refillFrom();
        }
        const std::size_t start = i_;
        const Progress step = Step();
        if (step == Progress::kMore) {
            continue;
        }
        if (step == Progress::kDone) {
            return true;
        }
        if (in_.AtEnd() || !in_.ok()) {
            return false;
        }
        // The step may have met the window's end rather than a fault: the same step again
        // over more of the file decides.
        i_ = start;
        error_.clear();
        if (!Refill(start)) {
            return false;
        }
        slideAt = refillFrom();
    }
}

inline Reader::Progress Reader::Step() {
    if (frames_.empty()) {
        return StepAfterRoot();
    }
    const std::size_t at = NextMarkup();
    if (at == std::string_view::npos || at + 1 >= text_.size()) {
        EndOfNode();
        return Progress::kFailed;
    }
    // What another reader would expand there could be elements.
    if (entities_ != nullptr && !NoDeclaredReference(i_, at)) {
        return Progress::kFailed;
    }
    // Text between the elements of a container means nothing. The byte after "<" tells the
    // markup apart, a start tag's most often.
    bool read = false;
    const char next = text_[at + 1];
    if (next == '!' || next == '?') {
        read = IsSkippable(at) ? SkipSpecial(at, nullptr) : Fail(at, "Unexpected markup at line ");
    } else if (next == '/') {
        if (!EndElement(at)) {
            return Progress::kFailed;
        }
        if (frames_.empty()) {
            if (!document_) {
                return Progress::kDone;
            }
            rootEndLine_ = in_.LineAt(at);
        }
        read = true;
    } else {
        read = StartElement(at);
        if (read && single_ && frames_.size() == 1 && !Top().entries_.empty()) {
            // The root value is read: nothing but what may follow a root comes after it.
            Pop();
            rootEndLine_ = in_.LineAt(at);
        }
    }
    return read ? Progress::kMore : Progress::kFailed;
}

Reader::Progress Reader::StepAfterRoot() {
    std::size_t at = i_;
    while (at < text_.size() && IsSpace(text_[at])) {
        ++at;
    }
    i_ = at;
    if (at == text_.size()) {
        if (!in_.AtEnd()) {
            return Progress::kMore;  // the window slides on
        }
        if (plistOpen_) {
            EndOfFile("plist");
            return Progress::kFailed;
        }
        return Progress::kDone;
    }
    const std::string_view rest = text_.substr(at);
    if (rest.starts_with("<!--") || rest.starts_with("<?")) {
        return SkipSpecial(at, nullptr) ? Progress::kMore : Progress::kFailed;
    }
    std::string what = "markup";
    std::string_view name;
    bool empty = false;
    if (text_[at] != '<') {
        what = "text";
    } else if (rest.starts_with("</")) {
        const std::size_t end = ScanEndTag(text_, at, name);
        // One </plist> where the header lines opened none is what earlier saves of such a
        // file wrote: tolerated, and left out of the next save.
        if (end != std::string_view::npos && name == "plist" && !plistClosed_) {
            plistOpen_ = false;
            plistClosed_ = true;
            i_ = end;
            return Progress::kMore;
        }
        if (end != std::string_view::npos) {
            what = "</" + std::string(name) + ">";
        }
    } else if (!IsSpecial(at) && ScanStartTag(text_, at, name, empty) != std::string_view::npos) {
        what = "<" + std::string(name) + ">";
    }
    AfterRoot(at, what);
    return Progress::kFailed;
}

bool Reader::SkipSpecial(std::size_t at, std::string* out) {
    const std::string_view rest = text_.substr(at);
    std::string_view close = ">";
    std::size_t from = at + 2;
    const char* what = "markup";
    if (rest.starts_with("<!--")) {
        close = "-->";
        from = at + 4;
        what = "comment";
    } else if (rest.starts_with("<![CDATA[")) {
        close = "]]>";
        from = at + 9;
        what = "CDATA section";
    } else if (rest.starts_with("<?")) {
        close = "?>";
        what = "processing instruction";
    }
    const std::size_t end = text_.find(close, from);
    if (end == std::string_view::npos) {
        return Fail(at, std::string("Unterminated ") + what + " at line ");
    }
    if (out != nullptr && close == "]]>") {
        AppendLiteral(*out, text_.substr(from, end - from));
    }
    i_ = end + close.size();
    return true;
}

bool Reader::ReadOtherText(Element element, std::string_view name, std::string& out,
                           std::string_view& text) {
    out.clear();
    bool decode = false;
    std::size_t at = NextMarkupInText(decode);
    if (at == std::string_view::npos) {
        return EndOfFile(name);
    }
    std::size_t end = std::string_view::npos;
    if (const std::size_t bare = BareEndTag(text_, at, element); bare != 0) {
        end = at + bare;
    } else if (text_[at + 1 < text_.size() ? at + 1 : at] == '/') {
        std::string_view endName;
        end = ScanEndTag(text_, at, endName);
        end = end != std::string_view::npos && Same(endName, name) ? end : std::string_view::npos;
    }
    if (end != std::string_view::npos) {
        const std::string_view raw(text_.data() + i_, at - i_);
        if (decode && entities_ != nullptr && !NoDeclaredReference(i_, at)) {
            return false;
        }
        if (decode) {
            AppendText(out, raw);
            text = out;
        } else {
            text = raw;
        }
        i_ = end;
        return true;
    }
    return ReadMixedText(name, out, at, text);
}

bool Reader::ReadMixedText(std::string_view name, std::string& out, std::size_t at,
                           std::string_view& text) {
    // Mixed with comments, processing instructions or CDATA sections.
    while (true) {
        if (entities_ != nullptr && !NoDeclaredReference(i_, at)) {
            return false;
        }
        AppendText(out, text_.substr(i_, at - i_));
        if (at + 1 >= text_.size()) {
            return EndOfFile(name);
        }
        if (IsSpecial(at)) {
            if (!IsSkippable(at)) {
                return Fail(at, "Unexpected markup inside <" + std::string(name) + "> at line ");
            }
            if (!SkipSpecial(at, &out)) {
                return false;
            }
        } else if (text_[at + 1] == '/') {
            std::string_view endName;
            const std::size_t end = ScanEndTag(text_, at, endName);
            if (end == std::string_view::npos) {
                return Fail(at, "Malformed end tag at line ");
            }
            if (endName != name) {
                return Fail(at, "End tag </" + std::string(endName) + "> does not close <" +
                                    std::string(name) + "> at line ");
            }
            i_ = end;
            text = out;
            return true;
        } else {
            return Fail(at, "Unexpected element inside <" + std::string(name) + "> at line ");
        }
        at = NextMarkup();
        if (at == std::string_view::npos) {
            return EndOfFile(name);
        }
    }
}

inline const detail::KeyText* Reader::SharedKey(std::string_view key) {
    // The key's first eight bytes (all of a shorter key's, in a word otherwise zero) and its
    // size and last byte. A shorter key is read by loads of a fixed size, which overlap, where
    // a copy of fewer bytes than a word would be a call.
    const std::size_t n = key.size();
    std::uint64_t head = 0;
    if (n >= 8) {
        head = LoadWord<std::uint64_t>(key.data());
    } else if (n >= 4) {
        head = LoadWord<std::uint32_t>(key.data()) |
               std::uint64_t{LoadWord<std::uint32_t>(key.data() + n - 4)} << (8 * (n - 4));
    } else if (n != 0) {
        const auto byte = [key](std::size_t i) {
            return std::uint64_t{static_cast<unsigned char>(key[i])} << (8 * i);
        };
        head = byte(0) | byte(n / 2) | byte(n - 1);
    }
    head ^= n | (n == 0 ? 0 : std::uint64_t{static_cast<unsigned char>(key.back())} << 32);
    const auto slot = static_cast<std::size_t>((head * 0x9E3779B97F4A7C15ULL) >> 55);
    const detail::KeyText*& recent = recentKeys_[slot % recentKeys_.size()];
    if (recent != nullptr && Same(recent->view(), key)) {
        return recent;
    }
    recent = keys_->Intern(key);
    return recent;
}

inline detail::Entry& Reader::Append(plistDict& node, const detail::KeyText* key) {
    if ((node.arrayState_ & (plistDict::kPlaces | plistDict::kRenumber)) != 0) {
        return node.InsertShared(key);
    }
    detail::Entry& entry = node.entries_.emplace_back();
    entry.ShareKey(key);
    if (node.SlotCount() != 0) {
        node.Indexed();
    }
    return entry;
}

detail::Entry* Reader::FindShared(plistDict& node, const detail::KeyText* key) {
    if (node.SlotCount() == 0 && node.entries_.size() > detail::kLinearLimit) {
        // Indexed from now on (Append), so that a large node is not searched entry by entry
        // again and again.
        node.ReindexAll();
    }
    return node.FindShared(key);
}

inline detail::Entry* Reader::ValueEntry(bool& fresh) {
    Frame& frame = frames_.back();
    plistDict& node = *frame.node;
    fresh = true;
    if (node.isArray) {
        // Elements are numbered from 0 as they come, so the next number is never taken.
        if (store_ != nullptr) {
            return &Append(node, store_->PositionKey(node.entries_.size()));
        }
        arrayKey_ = text::FormatInt(node.count());
        return &node.Insert(arrayKey_);
    }
    frame.hasKey = false;
    if (keys_) {
        // Every key of the node is one of the file's shared texts: the same key is the same
        // address, which carries the number of the node that took it last. Nodes are numbered
        // as they open, and only those opened inside this one since can have taken a key after
        // it: a key marked with an earlier number is new to the node without a search. Keys
        // are seldom given twice, nor taken by a node inside the one that takes them next.
        std::uint32_t& mark = detail::KeyInterner::Mark(frame.shared);
        if (mark < frame.number) {
            mark = frame.number;
            return &Append(node, frame.shared);
        }
        mark = frame.number;
        detail::Entry* entry = FindShared(node, frame.shared);
        fresh = entry == nullptr;
        return entry != nullptr ? entry : &Append(node, frame.shared);
    }
    fresh = false;
    return &node.Claim(frame.key);
}

namespace {

bool HasSpace(std::string_view text) {
    return std::any_of(text.begin(), text.end(), IsSpace);
}

}  // namespace

// The type code of a scalar element: the built-in ones without a search.
std::uint16_t Reader::TypeOf(Element element, plistDict& node, std::string_view name) {
    switch (element) {
        case Element::kTrue:
        case Element::kFalse:
            return detail::kBoolean;
        case Element::kData:
            return detail::kData;
        case Element::kInteger:
            return detail::kInteger;
        case Element::kReal:
            return detail::kReal;
        case Element::kDate:
            return detail::kDate;
        case Element::kString:
            return detail::kString;
        default:
            return node.TypeCode(name);
    }
}

bool Reader::StartElement(std::size_t at) {
    std::string_view name;
    bool empty = false;
    Element element = Element::kOther;
    std::size_t end = 0;
    if (!BareStartTag(text_, at, element, name, empty, end)) {
        end = ScanStartTag(text_, at, name, empty);
        if (end == std::string_view::npos) {
            return at + 1 >= text_.size() || text_.find('>', at) == std::string_view::npos
                       ? EndOfNode()
                       : Fail(at, "Malformed tag at line ");
        }
        element = Classify(name);
    }
    i_ = end;
    if (element == Element::kKey) {
        return ReadKey(at, name, empty);
    }
    if (element == Element::kPlist) {
        return Fail(at, "Unexpected <plist> at line ");
    }
    // Everything that can fail comes before the node changes, so that a step cut short by
    // the window's end can be taken again.
    if (!Top().isArray && !frames_.back().hasKey) {
        return Fail(at, "Value without a key at line ");
    }
    if (element == Element::kDict || element == Element::kArray) {
        return OpenContainer(at, element == Element::kArray, empty);
    }
    return ReadScalar(at, element, name, empty);
}

inline bool Reader::ReadKey(std::size_t at, std::string_view name, bool empty) {
    Frame& frame = frames_.back();
    if (frame.node->isArray) {
        return Fail(at, "Key inside an array at line ");
    }
    if (frame.hasKey) {
        return KeyWithoutValue(at);
    }
    std::string_view key;
    if (!empty && !ReadText(Element::kKey, name, scratch_, key)) {
        return false;
    }
    if (key.size() > UINT32_MAX) {
        return Fail(at, "Key longer than 4 GiB at line ");
    }
    if (keys_) {
        frame.shared = SharedKey(key);
    } else {
        frame.key.assign(key);
    }
    frame.hasKey = true;
    return true;
}

inline bool Reader::OpenContainer(std::size_t at, bool array, bool empty) {
    if (!empty && frames_.size() >= kMaxDepth) {
        return Fail(at, NestingTooDeep() + " at line ");
    }
    plistDict& node = Top();
    bool fresh = false;
    plistDict* child = node.Attach(*ValueEntry(fresh), array, arena_);
    if (!empty) {
        Push(*child);
    }
    return true;
}

bool Reader::ReadScalar(std::size_t at, Element element, std::string_view name, bool empty) {
    std::string_view value;
    if (!empty && !ReadText(element, name, scratch_, value)) {
        return false;
    }
    bool constant = false;
    if (element == Element::kTrue || element == Element::kFalse) {
        if (!TrimSpace(value).empty()) {
            return Fail(at, "Text inside <" + std::string(name) + "> at line ");
        }
        value = element == Element::kTrue ? kTrueText : kFalseText;
        constant = true;
    } else if (element == Element::kData) {
        value = Base64Text(value);
    } else if (element == Element::kInteger || element == Element::kReal ||
               element == Element::kDate) {
        value = NumberText(element, value);
    }
    return StoreScalar(at, element, name, value, constant);
}

// Base64 text: the white space that lays it out over lines is not part of it.
inline std::string_view Reader::Base64Text(std::string_view text) {
    // Mostly one line between the blanks that lay it out: that line, as it stands.
    if (const std::string_view line = TrimSpace(text); !HasSpace(line)) {
        return line;
    }
    if (text.data() != scratch_.data()) {
        scratch_.assign(text);
    }
    scratch_.erase(std::remove_if(scratch_.begin(), scratch_.end(), IsSpace), scratch_.end());
    return scratch_;
}

// Numbers and dates may stand between blanks.
std::string_view Reader::NumberText(Element element, std::string_view text) {
    // Mostly written without: two looks, where trimming is a call.
    const bool bare = !text.empty() && !IsSpace(text.front()) && !IsSpace(text.back());
    const std::string_view value = bare ? text : TrimSpace(text);
    // Other readers take "0x1F" for 31: kept in decimal, as the typed getters read it.
    if (element == Element::kInteger && value.size() > 2 && value[0] == '0' &&
        (value[1] == 'x' || value[1] == 'X')) {
        std::uint64_t hex = 0;
        const auto [last, failed] =
            std::from_chars(value.data() + 2, value.data() + value.size(), hex, 16);
        if (failed == std::errc() && last == value.data() + value.size()) {
            number_ = std::to_string(hex);
            return number_;
        }
    }
    return value;
}

bool Reader::StoreScalar(std::size_t at, Element element, std::string_view name,
                         std::string_view value, bool constant) {
    if (value.size() > UINT32_MAX) {
        return Fail(at, "Value longer than 4 GiB at line ");
    }
    plistDict& node = Top();
    const std::uint16_t type = TypeOf(element, node, name);
    if (type == plistDict::kNoType) {
        // Never read as another type, which its next save would write.
        return Fail(at, "More than " + std::to_string(plistDict::kOwnTypes) +
                            " kinds of element in one " + (node.isArray ? "array" : "dictionary") +
                            " at line ");
    }
    bool fresh = false;
    detail::Entry* entry = ValueEntry(fresh);
    if (fresh) {
        entry->type = type;
    } else {
        node.BeginScalar(*entry, type);
    }
    const auto length = static_cast<std::uint32_t>(value.size());
    if (constant) {
        entry->ShareValue(value.data(), length);
    } else if (arena_ != nullptr && value.size() > detail::Entry::kInlineSize) {
        entry->ShareValue(arena_->Keep(value), length);
    } else {
        entry->CopyValue(value);
    }
    if (scratch_.capacity() > kScratchKept) {
        std::string().swap(scratch_);  // a huge value's room is not kept for the small ones
    }
    return true;
}

bool Reader::EndElement(std::size_t at) {
    Frame& frame = frames_.back();
    const bool array = frame.node->isArray;
    // Mostly the node's own end tag, written bare.
    std::size_t end = std::string_view::npos;
    if (text_.size() - at >= 8 && (array ? BeginsWith(text_.data() + at, "</array>")
                                         : BeginsWith(text_.data() + at, "</dict>"))) {
        end = at + (array ? 8 : 7);
    } else {
        std::string_view name;
        end = ScanEndTag(text_, at, name);
        if (end == std::string_view::npos) {
            return text_.find('>', at) == std::string_view::npos
                       ? EndOfNode()
                       : Fail(at, "Malformed end tag at line ");
        }
        const std::string_view open = array ? "array" : "dict";
        if (name != open) {
            return Fail(at, "End tag </" + std::string(name) + "> does not close <" +
                                std::string(open) + "> at line ");
        }
    }
    if (frame.hasKey) {
        return KeyWithoutValue(at);
    }
    i_ = end;
    Pop();
    return true;
}

namespace {

// What reading a node came to: whether it was read whole, and else why and where not.
struct ReadOutcome {
    bool read = false;
    std::string error;
    long line = 0;
    long column = 0;
    std::int64_t offset = -1;
};

// Reads into base from where stream stands, as Reader does (see there); one value only when
// single is set.
ReadOutcome RunReader(TextInputStream& stream, plistDict& base, plist* store,
                      const RootTag* document, bool baseOpen, bool single) {
    ReadOutcome outcome;
    Reader reader(stream, base, store, document, baseOpen);
    if (single) {
        reader.ReadOneValue();
    }
    try {
        outcome.read = reader.Run();
    } catch (const std::bad_alloc&) {
        reader.OutOfMemory();
    }
    stream.Seek(reader.Position());
    if (!outcome.read) {
        outcome.error = reader.error();
        outcome.line = reader.errorLine();
        outcome.column = reader.errorColumn();
        outcome.offset = reader.errorOffset();
    }
    return outcome;
}

}  // namespace

void plistDict::Load(TextInputStream* stream, std::string nodeName, bool array,
                     plistDict* parentNode, plist* owner, bool readContent) {
    Clear();
    name = std::move(nodeName);
    isArray = array;
    parent = parentNode;
    // The owner's texts are shared only within its root's tree, which they outlive; a node of
    // another tree given this owner (whatever parentNode says) keeps texts of its own.
    sharesTexts_ =
        owner != nullptr && (owner->root.get() == this || (owner == rootClass && sharesTexts_));
    rootClass = owner;
    Changed();
    indexOf = -1;
    // A document's root is read to the end of the file, even when it has no entries to read:
    // what follows it must close what the header lines opened, and nothing more.
    const bool documentRoot = owner != nullptr && owner->root.get() == this;
    if (stream == nullptr || (!readContent && !documentRoot)) {
        return;
    }
    ReadOutcome outcome;
    {
        std::optional<RootTag> document;
        if (documentRoot) {
            document = ReadHeaderLines(owner->headers);
        }
        outcome = RunReader(*stream, *this, sharesTexts_ ? owner : nullptr,
                            document ? &*document : nullptr, readContent, false);
    }
    if (!outcome.read) {
        Clear();
        if (owner != nullptr) {
            // Such a file is treated like one that is no property list: never saved over.
            owner->error = true;
            owner->errorMessage = std::move(outcome.error);
            owner->refusal_ = "Not a plist file";
            owner->SetPlace(outcome.line, outcome.column, outcome.offset);
        }
    }
    indexOf = count() - 1;
}

void plist::Load(const std::filesystem::path& file, const std::filesystem::path& fallback) {
    LoadFile(file, fallback, false);
}

void plist::Open(const std::filesystem::path& file) {
    LoadFile(file, {}, true);
}

bool plist::ReadOpened(TextInputStream& in, const std::filesystem::path& source,
                       const std::filesystem::path& file) {
    // A binary property list is recognised by its signature.
    std::string_view line;
    const bool hasLine = in.ReadLine(line);
    if (hasLine && line.starts_with("bplist")) {
        in.Close();
        LoadBinary(source, file);
        return true;
    } else if (!hasLine) {
        Refuse("Not a plist file: the file is empty");
        return true;
    }
    if (json::LooksLikeJson(in.Text())) {
        // JSON is read whole: its reader makes XML text of it, which the XML reader reads.
        in.Close();
        std::string bytes;
        if (!ReadFile(source, bytes)) {
            Refuse("Could not read " + Absolute(source));
        } else {
            ReadJson(bytes);
        }
    } else if (openstep::LooksLikeText(in.Text()) && [&] {
                   // The text form is read whole: its bytes are kept for the saves that
                   // edit it. XML in UTF-16 is left to the XML reader.
                   std::unique_ptr<detail::SourceBytes> bytes = openstep::ReadWhole(source);
                   if (!bytes) {
                       Refuse("Could not read " + Absolute(source));
                       return true;
                   }
                   return ReadOpenStep(std::move(bytes));
               }()) {
        // Read, or refused, as the text form.
    } else if (text::WideMark(in.Text()) != 0) {
        // Text in UTF-16 or UTF-32 is read whole, as UTF-8.
        in.Close();
        std::string bytes;
        if (!ReadFile(source, bytes)) {
            Refuse("Could not read " + Absolute(source));
            return true;
        }
        ReadWideXml(bytes, Absolute(source));
    } else {
        in.Rewind();
        ReadXml(in, Absolute(source));
    }
    return false;
}

void plist::LoadFile(const std::filesystem::path& file, const std::filesystem::path& fallback,
                     bool anyRoot) {
    Reset();
    anyRoot_ = anyRoot;
    std::filesystem::path source;
    // Everything from here on is in the try: once savePath names the file, memory running
    // out must leave the document refused, or a save would write the unread file over.
    try {
        savePath = file;
        std::error_code ec;
        source = file;
        if (!std::filesystem::exists(file, ec) && !fallback.empty()) {
            source = fallback;
        }
        if (!std::filesystem::exists(source, ec)) {
            error = true;
            errorMessage = Absolute(source) + " does not exist";
            SetDefaultHeaders();
            return;
        }
        std::string unopened;
        std::unique_ptr<TextInputStream> in = TextInputStream::Open(source, &unopened);
        if (!in) {
            Refuse(unopened);
            return;
        }
        if (!in->ok()) {
            Refuse("Could not read " + Absolute(source));
            return;
        }

        if (ReadOpened(*in, source, file)) {
            return;
        }
    } catch (const std::bad_alloc&) {
        // Refused first with a text that needs no memory, should saying where need too much.
        refusal_ = "Out of memory";
        headers.clear();
        Refuse("Out of memory reading " + Absolute(source));
    }
    if (!refusal_.empty()) {
        // Nothing of a file that could not be read in full is kept, its texts included.
        DropTree();
    }
}

void plist::LoadFromMemory(std::string_view bytes) {
    Reset();
    anyRoot_ = true;
    savePath.clear();
    try {
        if (bytes.starts_with("bplist")) {
            isBinary = true;
            ReadBinary(bytes);
        } else if (json::LooksLikeJson(bytes)) {
            ReadJson(bytes);
        } else if (bytes.empty()) {
            Refuse("Not a plist file: there is nothing to read");
        } else if (openstep::LooksLikeText(bytes) &&
                   ReadOpenStep(std::make_unique<detail::SourceBytes>(bytes))) {
            // Read, or refused, as the text form.
        } else if (!ReadWideXml(bytes, "the property list")) {
            std::unique_ptr<TextInputStream> in = TextInputStream::FromMemory(bytes);
            ReadXml(*in, "the property list");
        }
    } catch (const std::bad_alloc&) {
        refusal_ = "Out of memory";
        headers.clear();
        Refuse("Out of memory reading the property list");
    }
    if (!refusal_.empty()) {
        DropTree();
    }
}

void plist::ReadJson(std::string_view bytes) {
    format_ = Format::json;
    std::string xml;
    json::Failure failure;
    if (!json::ToXml(bytes, xml, failure)) {
        Refuse("line " + std::to_string(failure.line) + ", column " +
               std::to_string(failure.column) + ": " + failure.why);
        SetPlace(failure.line, failure.column, failure.offset);
        return;
    }
    std::unique_ptr<TextInputStream> in = TextInputStream::FromMemory(xml);
    ReadXml(*in, "the JSON text");
    // Places in the XML text made of it are no places in the JSON.
    errorLine = 0;
    errorColumn = 0;
    errorOffset = -1;
    const std::size_t last = bytes.find_last_not_of(" \t\r\n");
    indentJson = last != std::string_view::npos &&
                 bytes.substr(0, last).find('\n') != std::string_view::npos;
}

bool plist::ReadWideXml(std::string_view bytes, const std::string& source) {
    const std::size_t mark = text::WideMark(bytes);
    if (mark == 0) {
        return false;
    }
    // The mark is as long as a unit: FE FF or FF FE, 00 00 FE FF or FF FE 00 00.
    const std::size_t unit = mark;
    const bool bigEndian = static_cast<unsigned char>(bytes[0]) != 0xFF;
    encoding_ = unit == 2 ? (bigEndian ? Encoding::utf16be : Encoding::utf16le)
                          : (bigEndian ? Encoding::utf32be : Encoding::utf32le);
    std::string utf8;
    std::size_t bad = 0;
    if (!text::WideToUtf8(bytes.substr(mark), unit, bigEndian, utf8, bad)) {
        // The line of the bad unit: the line ends read before it.
        const std::string_view before = std::string_view(utf8);
        const long line = 1 + static_cast<long>(std::count(before.begin(), before.end(), '\n'));
        Refuse(std::string("Not a plist file: not ") + (unit == 2 ? "UTF-16" : "UTF-32") +
               " text at line " + std::to_string(line) + " (offset " + std::to_string(mark + bad) +
               ")");
        SetPlace(line, 0, static_cast<std::int64_t>(mark + bad));
        return true;
    }
    std::unique_ptr<TextInputStream> in = TextInputStream::FromMemory(utf8);
    ReadXml(*in, source);
    // Offsets into the text as read, which is not the file's.
    errorOffset = -1;
    return true;
}

void plist::ReadXml(TextInputStream& in, const std::string& source) {
    // The XML text, from its start. Whatever comes before the root stays in the window.
    RootTag rootTag;
    std::string why;
    std::size_t whyAt = 0;
    const std::string_view actual = encoding_ == Encoding::utf8      ? "UTF-8"
                                    : encoding_ == Encoding::utf16be ? "UTF-16"
                                    : encoding_ == Encoding::utf16le ? "UTF-16"
                                                                     : "UTF-32";
    Found found;
    while ((found = FindRoot(in, rootTag, why, whyAt, actual)) == Found::kMore && !in.AtEnd() &&
           in.ok()) {
        in.Advance(0);
    }
    if (!in.ok()) {
        Refuse("Could not read " + source);
        return;
    }
    const auto refuseAt = [&](std::size_t at, const std::string& message) {
        Refuse(text::Printable(message));
        SetPlace(in.LineAt(at), in.ColumnAt(at), static_cast<std::int64_t>(in.FileOffset(at)));
    };
    if (found == Found::kMore) {
        whyAt = in.Text().size();
        return refuseAt(whyAt, std::string("Not a plist file: the text ends") +
                                   (rootTag.inPlist ? " inside <plist>" : "") +
                                   " before a root value, at line " +
                                   std::to_string(in.LineAt(whyAt)));
    }
    if (found != Found::kRoot) {
        return refuseAt(whyAt, why);
    }
    if (!anyRoot_ && rootTag.name != "dict") {
        return refuseAt(rootTag.start, "Not a plist file: the root is <" + rootTag.name +
                                           "> at line " + std::to_string(in.LineAt(rootTag.start)) +
                                           ", not a dictionary");
    }
    headers = HeaderLines(in.Text(), rootTag);
    if (rootTag.scalar()) {
        auto holder = std::make_unique<plistDict>();
        holder->Load(nullptr, "root", true, nullptr, this, false);
        in.Seek(rootTag.start);
        // The value owns its text: it is not in the root's tree.
        ReadOutcome outcome = RunReader(in, *holder, nullptr, &rootTag, true, true);
        if (!outcome.read) {
            error = true;
            errorMessage = std::move(outcome.error);
            refusal_ = "Not a plist file";
            SetPlace(outcome.line, outcome.column, outcome.offset);
        } else {
            scalarRoot_ = std::move(holder);
        }
    } else {
        in.Seek(rootTag.end);
        root->Load(&in, "root", rootTag.name == "array", nullptr, this, !rootTag.empty);
    }
    if (refusal_.empty() && !in.ok()) {
        Refuse("Could not read " + source);
    }
    if (refusal_.empty()) {
        long line = 0;
        long column = 0;
        std::int64_t offset = -1;
        in.InvalidUtf8Place(in.Position(), line, column, offset);
        if (line != 0) {
            Refuse("Not UTF-8 text at line " + std::to_string(line));
            SetPlace(line, column, offset);
        }
    }
}

}  // namespace proplist
