// SPDX-License-Identifier: BSD-2-Clause
#include "text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <limits>
#include <system_error>

namespace proplist::text {

std::string FormatWhole(double value) {
    if (!std::isfinite(value)) {
        return "0";
    }
    // Adding 0.0 turns a negative zero into zero, so no "-0" is written.
    const double whole = std::round(value) + 0.0;
    // Room for any finite double in fixed form: the largest has 309 integer digits, and a sign
    // adds one more.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, whole, std::chars_format::fixed, 0);
    // to_chars cannot run out of room here, and result.ptr marks the end of the digits; 2.5 rounds
    // to "3" and -2.5 to "-3".
    return std::string(buffer, result.ptr);
}

std::string FormatReal(double value) {
    char buffer[64];
    // Without a format, to_chars picks the shorter of the fixed and scientific forms that read
    // back exactly: 0.1 gives "0.1" and 1e21 gives "1e+21". Such texts stay well under 64 bytes.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string FormatInt(std::int64_t value) {
    // Twenty characters at most: the smallest int64_t has 19 digits and a sign.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string FormatUnsigned(std::uint64_t value) {
    // The largest uint64_t has 20 digits.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

double ParseNumber(std::string_view text) {
    std::size_t i = 0;
    // Only spaces and tabs are skipped, so a text that starts with a line feed reads as 0.
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    // from_chars takes no leading "+", so one is stepped over here: "+5" reads as 5.
    if (i < text.size() && text[i] == '+') {
        ++i;
    }
    double value = 0.0;
    // The general format also reads "inf" and "nan". Anything after the number is ignored, so
    // "12px" reads as 12.
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small to hold: the nearest value a double has.
        const bool negative = text[i] == '-';
        const std::size_t exponent = text.find_first_of("eE", i);
        // The exponent's sign tells overflow from underflow: "1e400" gives infinity and "-1e-400"
        // gives negative zero.
        const bool tiny = exponent != std::string_view::npos && exponent + 1 < text.size() &&
                          text[exponent + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return negative ? -value : value;
    }
    // Any other failure, such as an empty text or "abc", gives 0.
    return result.ec == std::errc() ? value : 0.0;
}

std::int32_t ToInt32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // The bounds are tested before the cast, because converting a double whose truncation lies
    // outside int32_t is undefined. For example, 3e9 gives 2147483647.
    if (value >= 2147483647.0) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= -2147483648.0) {
        return std::numeric_limits<std::int32_t>::min();
    }
    // The cast truncates toward zero: -1.9 gives -1, and 2147483646.9 gives 2147483646.
    return static_cast<std::int32_t>(value);
}

bool ParseWhole(std::string_view text, std::int64_t& value) {
    if (text.empty() || text[0] == '+') {
        return false;
    }
    // ptr must reach the text's end, so "12x" is rejected. A value out of range, such as
    // 9223372036854775808, fails through ec.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

namespace {

// The entity that stands for c in written text, or nullptr when c stands for itself.
const char* EntityFor(char c) {
    // Carriage returns become references because XML readers turn raw ones into line feeds. Line
    // feeds written as references also survive where a reader would turn them into spaces.
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '\r':
            return "&#13;";
        case '\n':
            return "&#10;";
        default:
            return nullptr;
    }
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text, bool lineFeeds) {
    // start is the first byte not yet copied, and bytes that need no entity are copied in runs:
    // "a<b" appends "a", then "&lt;", then "b".
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* entity = EntityFor(text[i]);
        // With lineFeeds, a line feed joins the current run instead of becoming "&#10;".
        if (entity == nullptr || (lineFeeds && text[i] == '\n')) {
            continue;
        }
        out.append(text, start, i - start);
        out.append(entity);
        start = i + 1;
    }
    // This appends the run after the last entity. A text with no entities is copied in this one
    // append.
    out.append(text, start, text.size() - start);
}

std::size_t EscapedSize(std::string_view text) {
    std::size_t size = text.size();
    for (const char c : text) {
        if (const char* entity = EntityFor(c)) {
            // An entity replaces one byte, so each adds its length less one: "a&b" counts 7. Line
            // feeds count as "&#10;", as AppendEscaped writes them without lineFeeds.
            size += std::char_traits<char>::length(entity) - 1;
        }
    }
    return size;
}

void AppendUtf8(std::string& out, std::uint32_t code) {
    // The code point's range picks one to four bytes. For U+00E9: 0xC0|(0xE9>>6) gives 0xC3, then
    // 0x80|(0xE9&0x3F) gives 0xA9. Both callers in this file check code's range first.
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

namespace {

// Decodes the reference between "&" and ";" (name), or returns false to keep it as text.
bool Decode(std::string& out, std::string_view name) {
    if (name == "lt") {
        out.push_back('<');
    } else if (name == "gt") {
        out.push_back('>');
    } else if (name == "amp") {
        out.push_back('&');
    } else if (name == "quot") {
        out.push_back('"');
    } else if (name == "apos") {
        out.push_back('\'');
    } else if (name.size() >= 2 && name[0] == '#') {
        // Only a lowercase "x" marks hex: "#x41" and "#65" both give "A". "#X41" fails to parse
        // and stays as text.
        const bool hex = name[1] == 'x';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        std::uint32_t code = 0;
        // from_chars for an unsigned type rejects a sign, and a value too large for 32 bits fails
        // through ec.
        const auto result =
            std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        // Only characters XML allows: no NUL, no surrogate halves, nothing past Unicode.
        if (digits.empty() || result.ec != std::errc() ||
            result.ptr != digits.data() + digits.size() || code == 0 ||
            (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            return false;
        }
        AppendUtf8(out, code);
    } else {
        return false;
    }
    return true;
}

}  // namespace

void AppendUnescaped(std::string& out, std::string_view text) {
    std::size_t start = 0;
    while (true) {
        // memchr jumps straight to the next "&". Once start reaches the end, nothing is searched.
        const void* found = text.size() > start
                                ? std::memchr(text.data() + start, '&', text.size() - start)
                                : nullptr;
        if (found == nullptr) {
            break;
        }
        const auto amp = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        out.append(text, start, amp - start);
        // Entity names are short; a ";" further away ends no reference.
        const std::size_t limit = std::min(text.size(), amp + 12);
        std::size_t semicolon = amp + 1;
        // A second "&" ends the scan, so in "&&lt;" the first "&" is kept as text and decoding
        // restarts at the second.
        while (semicolon < limit && text[semicolon] != ';' && text[semicolon] != '&') {
            ++semicolon;
        }
        if (semicolon < limit && text[semicolon] == ';' &&
            Decode(out, text.substr(amp + 1, semicolon - amp - 1))) {
            // Decoded output is never scanned again, so "&amp;lt;" gives "&lt;", not "<".
            start = semicolon + 1;
        } else {
            // On failure only the "&" is written, and later appends copy the bytes after it, so
            // "&foo;" stays "&foo;".
            out.push_back('&');
            start = amp + 1;
        }
    }
    out.append(text, start, text.size() - start);
}

// Whether text is all ASCII, eight bytes at a time.
bool IsAscii(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        // memcpy reads eight bytes from any alignment. Byte order does not matter, since every
        // byte's top bit is tested.
        std::memcpy(&word, text.data() + i, 8);
        if ((word & 0x8080808080808080ull) != 0) {
            return false;
        }
    }
    // The last zero to seven bytes are tested one at a time.
    for (; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            return false;
        }
    }
    return true;
}

namespace {

// The length of the well-formed UTF-8 sequence that starts with the byte at i (0x80 or more),
// or 0 when none does.
std::size_t SequenceAt(const unsigned char* bytes, std::size_t size, std::size_t i) {
    // bytes[i] is read unchecked, so i must be below size.
    const unsigned char lead = bytes[i];
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 could only start overlong two-byte forms, and F5 to FF only code points past
    // U+10FFFF, so they start nothing. Continuation bytes 80 to BF cannot lead either.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 80 80 would be an overlong U+0000 and ED A0 80 the surrogate U+D800; narrowing the
        // second byte's range rejects both.
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    // The length is checked against size before any continuation byte is read.
    if (i + length > size || bytes[i + 1] < low || bytes[i + 1] > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if ((bytes[i + k] & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

using namespace escaping;

// The entity (or character reference) that stands for c, which NeedsCare and is below 0x80,
// in written text: nullptr when c stands for itself, a tab, a line feed with lineFeeds, or a
// control character that XML has no form for (which adds kOutsideXml to faults).
const char* EntityOfCare(char c, bool lineFeeds, unsigned& faults) {
    if (const char* entity = EntityFor(c)) {
        return c == '\n' && lineFeeds ? nullptr : entity;
    }
    // Tab is allowed, and carriage return and line feed were handled above. Only other control
    // characters are flagged; they are still written as they stand.
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
        faults |= kOutsideXml;
    }
    return nullptr;
}

// Writes the byte at i, which NeedsCare, as the written text holds it; returns the end of
// what was written and moves i past it.
char* EscapeOne(char* out, const unsigned char* bytes, std::size_t size, std::size_t& i,
                unsigned& faults, bool lineFeeds) {
    if (bytes[i] >= 0x80) {
        // A bad byte is flagged and passed through alone, so the next call starts at the following
        // byte.
        std::size_t length = SequenceAt(bytes, size, i);
        if (length == 0) {
            faults |= kNotUtf8;
            length = 1;
        }
        // Four bytes written (out has the room), length of them kept.
        if (i + 4 <= size) {
            // Bytes copied past length land where the next write starts and are overwritten there.
            std::memcpy(out, bytes + i, 4);
        } else {
            for (std::size_t k = 0; k < length; ++k) {
                out[k] = static_cast<char>(bytes[i + k]);
            }
        }
        i += length;
        return out + length;
    }
    const char* entity = EntityOfCare(static_cast<char>(bytes[i]), lineFeeds, faults);
    ++i;
    if (entity == nullptr) {
        *out = static_cast<char>(bytes[i - 1]);
        return out + 1;
    }
    // No entity is longer than five bytes, which is the room EscapeRoom reserves per byte.
    const std::size_t length = std::char_traits<char>::length(entity);
    std::memcpy(out, entity, length);
    return out + length;
}

// How many bytes from i on stand for themselves, up to the first that NeedsCare (or the
// end), copied to out; reads 16 bytes at a time and copies them whole (out has the room),
// never reading past the text's end.
std::size_t PlainRun(char* out, const unsigned char* bytes, std::size_t size, std::size_t i) {
    const std::size_t start = i;
#if defined(__SSE2__)
    // Each block is stored before it is tested, so bytes past the run are written too; the
    // caller's next write covers them.
    while (size - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (i - start)), v);
        if (const unsigned mask = StopsIn(v); mask != 0) {
            // ctz of the mask is the index of the first byte that NeedsCare: a mask of 0b100 means
            // two plain bytes in this block.
            return i - start + static_cast<std::size_t>(__builtin_ctz(mask));
        }
        i += 16;
    }
    if (i < size && size >= 16) {
        // The last few, as the end of the text's last 16 bytes.
        const std::size_t left = size - i;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + size - 16));
        // The shift drops the bits of bytes before i, which were already tested. With size 20 and
        // i 16, the load covers bytes 4 to 19, and a shift by 12 leaves the bits for 16 to 19.
        const unsigned mask = StopsIn(v) >> (16 - left);
        const std::size_t run = mask == 0 ? left : static_cast<std::size_t>(__builtin_ctz(mask));
        // The load began before i, so it cannot be stored at out as it is; only the run's bytes
        // are copied.
        CopyShort(out + (i - start), bytes + i, run);
        return i - start + run;
    }
    if (i < size) {
        // A text of fewer than 16 bytes: copied into 16 of bytes that stand for themselves
        // and looked at whole, then written whole (out has the room), of which run are kept.
        const std::size_t left = size - i;
        alignas(16) unsigned char padded[16];
        // Padding with "a" keeps unused lanes from stopping, and the mask below keeps only the
        // first left bits (left is below 16).
        _mm_store_si128(reinterpret_cast<__m128i*>(padded), _mm_set1_epi8('a'));
        CopyShort(reinterpret_cast<char*>(padded), bytes + i, left);
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(padded));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        const unsigned mask = StopsIn(v) & ((1u << left) - 1);
        return mask == 0 ? left : static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    // Without SSE2 the scan goes byte by byte. With SSE2, this loop is reached only when i already
    // equals size.
    while (i < size && !NeedsCare(bytes[i])) {
        out[i - start] = static_cast<char>(bytes[i]);
        ++i;
    }
    return i - start;
}

}  // namespace

std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& code) {
    if (i >= text.size()) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char lead = bytes[i];
    // ASCII is handled here, since SequenceAt only takes bytes of 0x80 or more.
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    const std::size_t length = SequenceAt(bytes, text.size(), i);
    if (length == 0) {
        return 0;
    }
    // The lead byte's bits of the code point, by the sequence's length.
    static constexpr unsigned char kLeadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
    // Each continuation byte adds six bits: E2 82 AC gives 0x02, then 0x82, then 0x20AC.
    char32_t c = lead & kLeadBits[length];
    for (std::size_t k = 1; k < length; ++k) {
        c = (c << 6) | (bytes[i + k] & 0x3Fu);
    }
    code = c;
    return length;
}

char* EscapeAny(char* out, std::string_view text, unsigned& faults, bool lineFeeds) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        // Each pass advances i: if PlainRun stops at once, EscapeOne still moves past at least one
        // byte.
        const std::size_t run = PlainRun(out, bytes, size, i);
        i += run;
        out += run;
        if (i < size) {
            out = EscapeOne(out, bytes, size, i, faults, lineFeeds);
        }
    }
    // Whole-block stores may have written beyond this point; only the bytes before it count.
    return out;
}

std::size_t InvalidUtf8At(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    // After each multibyte sequence, the fast ASCII loops are tried again.
    while (i < size) {
        // Plain ASCII, 64 bytes at a time where the processor tests sixteen at once (the
        // high bits of four blocks joined, then gathered into one mask), else 32; then eight.
#if defined(__SSE2__)
        while (i + 64 <= size) {
            const auto* block = reinterpret_cast<const __m128i*>(bytes + i);
            const __m128i joined =
                _mm_or_si128(_mm_or_si128(_mm_loadu_si128(block), _mm_loadu_si128(block + 1)),
                             _mm_or_si128(_mm_loadu_si128(block + 2), _mm_loadu_si128(block + 3)));
            // movemask gathers the top bit of all 16 bytes. Any set bit means one of the 64 bytes
            // is 0x80 or more, and the slower loops find which.
            if (_mm_movemask_epi8(joined) != 0) {
                break;
            }
            i += 64;
        }
#endif
        while (i + 32 <= size) {
            std::uint64_t words[4];
            std::memcpy(words, bytes + i, 32);
            if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) != 0) {
                break;
            }
            i += 32;
        }
        while (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            if ((word & 0x8080808080808080ULL) != 0) {
                break;
            }
            i += 8;
        }
        if (i >= size) {
            break;
        }
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = SequenceAt(bytes, size, i);
        if (length == 0) {
            // The lead byte's offset is returned, not that of the byte that broke the sequence:
            // "ab\xC3(" gives 2.
            return i;
        }
        i += length;
    }
    return std::string_view::npos;
}

}  // namespace proplist::text

namespace proplist::text {

namespace {

// The length of the well-formed UTF-8 character at text[i]; 0 when there is none.
std::size_t CharLength(std::string_view text, std::size_t i) {
    // When i equals the size, rest is 0 and the result is 0.
    const std::size_t rest = std::min<std::size_t>(text.size() - i, 4);
    // The first prefix that is valid as a whole is the character. A lone byte of 0x80 or more
    // never is, so the loop goes on to the sequence's full length.
    for (std::size_t length = 1; length <= rest; ++length) {
        if (InvalidUtf8At(text.substr(i, length)) == std::string_view::npos) {
            return length;
        }
    }
    return 0;
}

void PutUnit(std::string& out, std::uint32_t value, std::size_t unit, bool bigEndian) {
    for (std::size_t b = 0; b < unit; ++b) {
        // Big-endian writes the top byte first: 0x20AC in two bytes gives 20 AC, and little-endian
        // gives AC 20.
        const std::size_t shift = 8 * (bigEndian ? unit - 1 - b : b);
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

}  // namespace

std::string Printable(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // ASCII bytes need no check. Other bytes get their character's whole length, or 0 when
        // malformed.
        const std::size_t length = byte < 0x80 ? 1 : CharLength(text, i);
        // Each bad byte is shown alone and the scan resumes at the next one, so "\xC3(" stays
        // readable as \xC3( and a tab becomes \x09.
        if (byte < 0x20 || byte == 0x7F || length == 0) {
            out += "\\x";
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
            ++i;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

std::size_t WideMark(std::string_view bytes) {
    // UTF-32's marks are tested first, because FF FE 00 00 also begins with FF FE, UTF-16's
    // little-endian mark. The explicit length keeps the NUL bytes, which a bare literal would stop
    // at.
    if (bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4)) ||
        bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4))) {
        return 4;
    }
    if (bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE")) {
        return 2;
    }
    return 0;
}

bool WideToUtf8(std::string_view text, std::size_t unit, bool bigEndian, std::string& out,
                std::size_t& bad) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    // read joins unit bytes into one value, in the byte order given.
    const auto read = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t b = 0; b < unit; ++b) {
            const std::size_t shift = 8 * (bigEndian ? unit - 1 - b : b);
            value |= std::uint32_t{bytes[at + b]} << shift;
        }
        return value;
    };
    out.reserve(out.size() + text.size() / unit);
    for (std::size_t at = 0; at < text.size();) {
        // bad is set before each character, so on failure it holds where that character began. For
        // a high surrogate without a low one, that is the high surrogate's offset.
        bad = at;
        if (text.size() - at < unit) {
            return false;
        }
        std::uint32_t code = read(at);
        at += unit;
        // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (unit == 2 && code >= 0xD800 && code <= 0xDBFF) {
            if (text.size() - at < 2) {
                return false;
            }
            const std::uint32_t low = read(at);
            if (low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            at += 2;
        } else if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            return false;
        }
        AppendUtf8(out, code);
    }
    return true;
}

bool Utf8ToWide(std::string_view text, std::size_t unit, bool bigEndian, std::string& out) {
    // Checking the whole text first lets the loop below decode without checks, and leaves out
    // untouched on false.
    if (InvalidUtf8At(text) != std::string_view::npos) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    // Each UTF-8 byte yields at most unit output bytes, so this bounds the growth.
    out.reserve(out.size() + text.size() * unit);
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t code = bytes[i];
        std::size_t length = 1;
        // After the check, every lead byte is ASCII or C2 to F4, so these bounds are enough;
        // continuation bytes are consumed by the inner loop.
        if (code >= 0xF0) {
            code &= 0x07;
            length = 4;
        } else if (code >= 0xE0) {
            code &= 0x0F;
            length = 3;
        } else if (code >= 0xC0) {
            code &= 0x1F;
            length = 2;
        }
        for (std::size_t k = 1; k < length; ++k) {
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        i += length;
        // For 0x1F600, subtracting 0x10000 leaves 0xF600. Its top ten bits 0x3D and low ten bits
        // 0x200 give D83D DE00.
        if (unit == 2 && code >= 0x10000) {
            code -= 0x10000;
            PutUnit(out, 0xD800 + (code >> 10), 2, bigEndian);
            PutUnit(out, 0xDC00 + (code & 0x3FF), 2, bigEndian);
        } else {
            PutUnit(out, code, unit, bigEndian);
        }
    }
    return true;
}

}  // namespace proplist::text
