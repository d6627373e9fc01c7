// SPDX-License-Identifier: BSD-2-Clause
// Reading the text form into a document's tree, and the text conversions the reader and the
// writer share.

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include <proplist/plist.h>
#include "arena.h"
#include "binary.h"
#include "hash.h"
#include "openstep_parse.h"
#include "streams.h"
#include "text.h"
#include "types.h"
#include "xml.h"

namespace proplist {

namespace openstep {

namespace {

// Maps one character of the standard base64 alphabet to its 6-bit value: 'A' gives 0, 'a' gives
// 26, '9' gives 61, '/' gives 63. Anything else, '=' and blanks included, gives -1, so callers
// must handle padding and spacing before calling.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

// The number of digits digits of text at at, or false.
bool Digits(std::string_view text, std::size_t at, std::size_t count, std::int64_t& value) {
    // Reads exactly count ASCII digits starting at at, failing if they would run past the end or
    // if any one is not a digit. On failure value may hold a partial number, so callers must use
    // it only on success. Example: "2024-" at 0 with count 4 gives 2024.
    if (at + count > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// A date's text with its year in four digits, as GNUstep writes it.
void AppendDate(std::string& out, double seconds) {
    // Notes where the appended text starts, so the search for the first '-' and the zero padding
    // touch only the new text and not what out already held.
    const std::size_t start = out.size();
    binary::AppendDateText(out, seconds);
    const std::size_t dash = out.find('-', start);
    // dash - start is the number of year characters. A year written as "795-..." gives 3, so one
    // '0' is inserted at start to make "0795". If no '-' is found the difference is huge and
    // nothing is inserted.
    if (dash - start < 4) {
        out.insert(start, 4 - (dash - start), '0');
    }
}

}  // namespace

bool LooksLikeText(std::string_view bytes) {
    // A UTF-16 byte order mark is taken as text here; ReadOpenStep calls this again on the decoded
    // text, where the first real character decides.
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        return true;
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    std::size_t i = 0;
    while (i < bytes.size() && IsBlank(bytes[i])) {
        ++i;
    }
    // Empty or all-blank input is not taken as the text form.
    if (i >= bytes.size()) {
        return false;
    }
    const char c = bytes[i];
    if (c == '/' && i + 1 < bytes.size() && (bytes[i + 1] == '/' || bytes[i + 1] == '*')) {
        return true;
    }
    if (c == '<') {
        // Data (`<0fbd 771c>`) or a typed value; an XML tag or declaration has a name.
        if (i + 1 < bytes.size() && (bytes[i + 1] == '*' || bytes[i + 1] == '[')) {
            return true;
        }
        // After '<', only hex digits and blanks may come before '>'. The name of "<plist" or the
        // '?' of "<?xml" is not hex, so XML is refused at its second character.
        for (++i; i < bytes.size(); ++i) {
            if (bytes[i] == '>') {
                return true;
            }
            if (!IsBlank(bytes[i]) && parse::HexValue(bytes[i]) < 0) {
                return false;
            }
        }
        return false;
    }
    if (c == '{' || c == '(' || c == '"' || c == '\'') {
        return true;
    }
    // A character that can neither open a quoted value nor start an unquoted word rules the text
    // form out.
    if (!IsUnquotedChar(static_cast<unsigned char>(c))) {
        return false;
    }
    // An unquoted word opens a .strings file only as a key ("key = value;" or "key;"); a
    // word alone is more likely text that is no property list at all, which the XML reader
    // names.
    while (i < bytes.size() && IsUnquotedChar(static_cast<unsigned char>(bytes[i]))) {
        ++i;
    }
    while (i < bytes.size() && IsBlank(bytes[i])) {
        ++i;
    }
    // "key = value;" and "key;" give true. "hello world" gives false, because the word is followed
    // by 'w' rather than '=' or ';'.
    return i < bytes.size() && (bytes[i] == '=' || bytes[i] == ';');
}

// UTF-8 input is not copied: text views bytes, minus a 3-byte BOM. UTF-16 input is decoded into
// storage and text views storage, so storage must outlive text. On failure, fault is the byte
// offset in bytes of the bad unit.
bool Decode(std::string_view bytes, std::string& storage, std::string_view& text,
            Encoding& encoding, std::size_t& fault) {
    const bool little = bytes.starts_with("\xFF\xFE");
    if (!little && !bytes.starts_with("\xFE\xFF")) {
        encoding = bytes.starts_with("\xEF\xBB\xBF") ? Encoding::kUtf8Bom : Encoding::kUtf8;
        text = encoding == Encoding::kUtf8Bom ? bytes.substr(3) : bytes;
        return true;
    }
    encoding = little ? Encoding::kUtf16Le : Encoding::kUtf16Be;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // Reads one 16-bit unit at byte offset at, in the byte order the BOM gave.
    const auto unit = [&](std::size_t at) -> std::uint32_t {
        const std::uint32_t first = data[at];
        const std::uint32_t second = data[at + 1];
        return little ? first | (second << 8) : (first << 8) | second;
    };
    storage.clear();
    storage.reserve(bytes.size());
    // Starts past the 2-byte BOM. A file holding only the BOM decodes to empty text.
    std::size_t i = 2;
    for (; i + 1 < bytes.size(); i += 2) {
        std::uint32_t code = unit(i);
        if (code >= 0xD800 && code <= 0xDBFF) {
            // A high surrogate needs two more bytes forming a low surrogate. A high surrogate at
            // the end of the file, or followed by any other unit, is a fault at its own offset.
            if (i + 3 >= bytes.size() || unit(i + 2) < 0xDC00 || unit(i + 2) > 0xDFFF) {
                fault = i;
                return false;
            }
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            fault = i;
            return false;
        }
        parse::AppendUtf8(storage, code);
    }
    // An odd byte count leaves one trailing byte. The loop stops with i at that byte, which
    // becomes the fault.
    if (i != bytes.size()) {
        fault = i;
        return false;
    }
    text = storage;
    return true;
}

// Reverses Decode. UTF-8 is copied, with a BOM put first for kUtf8Bom. Both UTF-16 orders start
// with 0xFEFF written in their byte order, so the result reads back through Decode.
std::string Encode(std::string_view text, Encoding encoding) {
    std::string out;
    switch (encoding) {
        case Encoding::kUtf8:
            return std::string(text);
        case Encoding::kUtf8Bom:
            out = "\xEF\xBB\xBF";
            out.append(text);
            return out;
        default:
            break;
    }
    const bool little = encoding == Encoding::kUtf16Le;
    // Writes one 16-bit unit, its low byte first in little-endian order.
    const auto put = [&](std::uint32_t unit) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        out.push_back(little ? low : high);
        out.push_back(little ? high : low);
    };
    out.reserve(2 + text.size() * 2);
    put(0xFEFF);
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    // The lead byte alone decides the sequence length and its payload bits. The input is taken as
    // valid UTF-8, since continuation bytes are not checked.
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t code = data[i];
        std::size_t length = 1;
        if (code >= 0xF0) {
            length = 4;
            code &= 0x07;
        } else if (code >= 0xE0) {
            length = 3;
            code &= 0x0F;
        } else if (code >= 0xC0) {
            length = 2;
            code &= 0x1F;
        }
        // A sequence cut off by the end of the text is built from the bytes that remain.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            code = (code << 6) | (data[i + k] & 0x3F);
        }
        i += length;
        // U+1F600 becomes 0xF600 after the subtraction, which is written as D800 + 0x3D = D83D,
        // then DC00 + 0x200 = DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            put(0xD800 + (code >> 10));
            put(0xDC00 + (code & 0x3FF));
        } else {
            put(code);
        }
    }
    return out;
}

// Turns an offset in the decoded UTF-8 back into a byte offset in the file, for error reports.
std::size_t OriginalOffset(std::string_view text, std::size_t at, Encoding encoding) {
    switch (encoding) {
        case Encoding::kUtf8:
            return at;
        case Encoding::kUtf8Bom:
            return at + 3;
        default:
            break;
    }
    // For UTF-16, each lead byte (anything but 10xxxxxx) is one code unit, and a 4-byte lead is
    // two (a surrogate pair). Each unit is 2 bytes, after the 2-byte BOM. "aé" with at 3 gives 2
    // units, so offset 6.
    std::size_t units = 0;
    for (std::size_t i = 0; i < at && i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80) {
            units += c >= 0xF0 ? 2 : 1;
        }
    }
    return 2 + units * 2;
}

void LineAndColumn(std::string_view text, std::size_t at, std::int64_t& line,
                   std::int64_t& column) {
    line = 1;
    column = 1;
    for (std::size_t i = 0; i < at && i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++line;
            column = 1;
        } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++column;
        }
    }
}

// Each character adds 6 bits to group. Once 8 or more bits are pending, the top 8 of them become a
// byte. Blanks are skipped anywhere, and any character after an '=' fails.
bool DecodeBase64(std::string_view text, std::string& out) {
    out.clear();
    std::uint32_t group = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (const char c : text) {
        if (IsBlank(c)) {
            continue;
        }
        if (c == '=') {
            ++padding;
            continue;
        }
        const int value = Base64Value(c);
        if (value < 0 || padding != 0) {
            return false;
        }
        group = (group << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((group >> bits) & 0xFF));
        }
    }
    // Six bits left over cannot end a text of whole bytes.
    return bits < 6 && padding <= 2;
}

bool DateFromText(std::string_view text, std::string& out) {
    // "YYYY-MM-DD HH:MM:SS", a fraction of a second, then " +HHMM" (or none: UTC).
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    // Every position is fixed. The size test comes before any direct index, and Digits checks its
    // own bounds.
    if (!Digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' ||
        !Digits(text, 5, 2, month) || text[7] != '-' || !Digits(text, 8, 2, day) ||
        text[10] != ' ' || !Digits(text, 11, 2, hour) || text[13] != ':' ||
        !Digits(text, 14, 2, minute) || text[16] != ':' || !Digits(text, 17, 2, second)) {
        return false;
    }
    std::size_t i = 19;
    double fraction = 0;
    // from_chars reads from the '.', so ".25" gives 0.25. A '.' with no digits after it is
    // refused.
    if (i < text.size() && text[i] == '.') {
        const std::size_t start = i;
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        if (i == start + 1) {
            return false;
        }
        std::from_chars(text.data() + start, text.data() + i, fraction);
    }
    std::int64_t zone = 0;
    if (i < text.size()) {
        std::int64_t zoneHours = 0;
        std::int64_t zoneMinutes = 0;
        // A zone must be exactly " +HHMM" or " -HHMM", ending the text, with minutes under 60. The
        // hours are not bounded here.
        if (text[i] != ' ' || i + 6 != text.size() || (text[i + 1] != '+' && text[i + 1] != '-') ||
            !Digits(text, i + 2, 2, zoneHours) || !Digits(text, i + 4, 2, zoneMinutes) ||
            zoneMinutes >= 60) {
            return false;
        }
        // " -0130" gives -5400 seconds. Subtracting it turns a local 10:00 into 11:30 UTC.
        zone = (zoneHours * 60 + zoneMinutes) * 60 * (text[i + 1] == '-' ? -1 : 1);
    }
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59 || year < 1) {
        return false;
    }
    // The date is turned into a day count and back. Only a date that returns with the same month
    // and day is accepted, which refuses a day past its month's end.
    const std::int64_t days = binary::DaysFromCivil(year, month, day);
    const binary::Civil check = binary::CivilFromDays(days);
    if (check.month != month || check.day != day) {
        return false;
    }
    // whole counts seconds from the day binary::kDays2001.
    const std::int64_t whole =
        (days - binary::kDays2001) * 86400 + hour * 3600 + minute * 60 + second - zone;
    const auto seconds = static_cast<double>(whole) + fraction;
    // Both bounds test the whole second, so a fraction cannot push a date past them.
    if (!(std::floor(seconds) >= binary::kFirstDate && std::floor(seconds) <= binary::kLastDate)) {
        return false;
    }
    out.clear();
    // The tree keeps it as the binary reader does.
    binary::AppendDateText(out, seconds);
    return true;
}

bool DateToText(std::string_view value, std::string& out) {
    double seconds = 0;
    // The tree's date text is read back to seconds. AppendDate then pads the year to four digits,
    // which the fixed index 10 of the 'T' relies on. Output is always given at zone +0000.
    if (!binary::ParseDateText(value, seconds)) {
        return false;
    }
    std::string iso;
    AppendDate(iso, seconds);
    // "2024-03-05T14:07:09.25Z" as "2024-03-05 14:07:09.25 +0000".
    iso[10] = ' ';
    iso.pop_back();
    out.append(iso).append(" +0000");
    return true;
}

bool MayGoUnquoted(std::string_view text) {
    // An empty string must be quoted; unquoted it would read back as nothing.
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (!IsUnquotedChar(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    // Read back, these would open a comment.
    return text.find("//") == std::string_view::npos && text.find("/*") == std::string_view::npos;
}

// Writes text bare when MayGoUnquoted allows it, quoted otherwise. Bytes of 0x80 and above pass
// through unchanged, so UTF-8 stays as it is.
void AppendString(std::string& out, std::string_view text) {
    if (MayGoUnquoted(text)) {
        out.append(text);
        return;
    }
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\t':
                out.append("\\t");
                break;
            case '\r':
                out.append("\\r");
                break;
            default:
                // Any other control character, and DEL, becomes \U00 with two hex digits, so byte
                // 0x01 is written as \U0001.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    out.append("\\U00");
                    out.push_back(kHex[(c >> 4) & 0xF]);
                    out.push_back(kHex[c & 0xF]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

// Returns nullptr when the file cannot be opened or a read fails. The reason OpenRegularFile gives
// is dropped.
std::unique_ptr<detail::SourceBytes> ReadWhole(const std::filesystem::path& path) {
    struct stat status {};
    std::string reason;
    const int fd = OpenRegularFile(path, status, reason);
    if (fd < 0) {
        return nullptr;
    }
    // Read at once into room of the file's size. Only a file that grew meanwhile makes the
    // room grow, which may move the bytes read so far, so the end is first confirmed by a
    // read into a small buffer.
    std::unique_ptr<detail::SourceBytes> bytes;
    try {
        // If allocation fails, the descriptor is closed before the exception goes on, so it is
        // never leaked.
        bytes = std::make_unique<detail::SourceBytes>(
            status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        throw;
    }
    std::size_t size = 0;
    bool ok = true;
    for (;;) {
        char probe[4096];
        // Once the buffer holds the stat size, further reads go to probe. A zero-byte read there
        // confirms the end without growing anything.
        const bool full = size == bytes->size();
        const ::ssize_t got = full ? ::read(fd, probe, sizeof probe)
                                   : ::read(fd, bytes->data() + size, bytes->size() - size);
        // A read cut short by a signal is retried.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero means end of file and succeeds; a negative count is a read error.
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (full) {
            // Grows only by what the probe got. For a 10000-byte file that is unchanged, the first
            // read fills the buffer, the probe returns 0, and no growth happens.
            bytes->Resize(size + static_cast<std::size_t>(got));
            std::memcpy(bytes->data() + size, probe, static_cast<std::size_t>(got));
        }
        size += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (!ok) {
        return nullptr;
    }
    // Trims the buffer when the file shrank after stat.
    bytes->Resize(size);
    return bytes;
}

}  // namespace openstep

namespace {

// Matched by ReadOpenStep, which then adds which root kinds the text form accepts.
constexpr std::string_view kNotADictionary = "the root is not a dictionary";

}  // namespace

// Builds a document's tree from what the parser meets, into the document's store, as the XML
// reader does: keys shared, a node's entries gathered in a spare table of its depth and given
// a table of their exact size when it closes.
class OpenStepReader {
  public:
    // Keys are interned and long values kept in the document's own text store, so they share its
    // lifetime.
    explicit OpenStepReader(plist& document)
        : doc_(document), arena_(document.texts()), keys_(arena_) {}
    ~OpenStepReader() {
        // Unwinding after a failure: hand every open node its entries back.
        while (!frames_.empty()) {
            frames_.back().node->entries_.swap(spares_[frames_.size() - 1]);
            frames_.pop_back();
        }
    }

    std::string why;

    // The offsets the parser gives are ignored: the tree keeps no positions.
    bool OpenDict(std::size_t, bool) { return OpenNode(false); }
    bool OpenArray(std::size_t) { return OpenNode(true); }
    bool Key(std::string_view key, std::size_t, std::size_t) {
        // Lengths are held in 32 bits.
        if (key.size() > UINT32_MAX) {
            why = "key longer than 4 GiB";
            return false;
        }
        // The key waits in its frame until the value, or the container, that fills it.
        frames_.back().key = SharedKey(key);
        return true;
    }
    bool Value(openstep::Scalar type, std::string_view value, std::size_t, std::size_t) {
        // A scalar with no container open is a root that is not a dictionary.
        if (frames_.empty()) {
            why = kNotADictionary;
            return false;
        }
        if (value.size() > UINT32_MAX) {
            why = "value longer than 4 GiB";
            return false;
        }
        plistDict& node = *frames_.back().node;
        detail::Entry* entry = ValueEntry();
        node.BeginScalar(*entry, Code(type));
        // Values longer than the inline size are stored once in the arena and shared; shorter ones
        // are copied into the entry itself.
        if (value.size() > detail::Entry::kInlineSize) {
            entry->ShareValue(arena_.Keep(value), static_cast<std::uint32_t>(value.size()));
        } else {
            entry->CopyValue(value);
        }
        return true;
    }
    void Separator(std::size_t) {}
    // The entries gathered at this depth are swapped out and copied into arena room of their exact
    // count. The spare list stays at this depth for the next container there.
    void Close(std::size_t) {
        plistDict& node = *frames_.back().node;
        detail::EntryList& spare = spares_[frames_.size() - 1];
        spare.swap(node.entries_);
        const auto count = static_cast<std::uint32_t>(spare.size());
        if (count != 0) {
            node.entries_.MoveInto(arena_.EntryRoom(count), count, spare);
        }
        // Three entries give 2; an empty node gives -1.
        node.indexOf = static_cast<std::int32_t>(count) - 1;
        frames_.pop_back();
    }

  private:
    struct Frame {
        plistDict* node;
        const detail::KeyText* key = nullptr;
        // Bits of the hashes of the keys the node holds, so that a new key is known new.
        std::uint64_t seen[4] = {};
    };

    // Scalar kinds not listed here, including quoted and unquoted strings, become strings.
    static std::uint16_t Code(openstep::Scalar type) {
        switch (type) {
            case openstep::Scalar::kData:
                return detail::kData;
            case openstep::Scalar::kInteger:
                return detail::kInteger;
            case openstep::Scalar::kReal:
                return detail::kReal;
            case openstep::Scalar::kBoolean:
                return detail::kBoolean;
            case openstep::Scalar::kDate:
                return detail::kDate;
            default:
                return detail::kString;
        }
    }

    // The root reuses the document's existing node, taking its kind from the text. A nested
    // container is attached to the entry ValueEntry picks, under the waiting key or at the next
    // position.
    bool OpenNode(bool array) {
        plistDict* node = nullptr;
        if (frames_.empty()) {
            // Load takes only a dictionary at the root, as it does in every form.
            if (array && !doc_.anyRoot_) {
                why = kNotADictionary;
                return false;
            }
            node = doc_.root.get();
            node->isArray = array;
        } else {
            node = frames_.back().node->Attach(*ValueEntry(), array, &arena_);
        }
        // One spare list per depth, reused by later containers at that depth, so lists are
        // allocated only up to the deepest nesting.
        if (spares_.size() <= frames_.size()) {
            spares_.resize(frames_.size() + 1);
        }
        node->entries_.swap(spares_[frames_.size()]);
        frames_.push_back(Frame{node});
        return true;
    }

    const detail::KeyText* SharedKey(std::string_view key) {
        std::uint64_t head = 0;
        if (!key.empty()) {
            // memcpy avoids unaligned reads; a key shorter than 8 bytes leaves the upper bytes
            // zero.
            std::memcpy(&head, key.data(), std::min<std::size_t>(key.size(), 8));
        }
        head ^= key.size() |
                (key.empty() ? 0 : std::uint64_t{static_cast<unsigned char>(key.back())} << 32);
        // Multiplying by the 64-bit golden-ratio constant and keeping the top 9 bits gives a slot
        // from 0 to 511.
        const auto slot = static_cast<std::size_t>((head * 0x9E3779B97F4A7C15ULL) >> 55);
        const detail::KeyText*& recent = recent_[slot % recent_.size()];
        // A hit compares the full text, so a slot shared by two keys costs only an Intern, never a
        // wrong key.
        if (recent != nullptr && recent->view() == key) {
            return recent;
        }
        recent = keys_.Intern(key);
        return recent;
    }

    // The entry the next value fills: under the waiting key of a dictionary, where a key given
    // twice keeps its first place and takes the later value, or the next position of an array.
    detail::Entry* ValueEntry() {
        Frame& frame = frames_.back();
        plistDict& node = *frame.node;
        if (node.isArray) {
            return &node.InsertShared(doc_.PositionKey(node.entries_.size()));
        }
        // 256 bits of hashes seen in this node. A clear bit proves the key is new, so it is
        // inserted without a search. Hash 0x1C5 uses word 3 and bit 5.
        const std::uint32_t hash = frame.key->hash;
        std::uint64_t& seen = frame.seen[(hash >> 6) % std::size(frame.seen)];
        const std::uint64_t bit = std::uint64_t{1} << (hash & 63);
        if ((seen & bit) == 0) {
            seen |= bit;
            return &node.InsertShared(frame.key);
        }
        detail::Entry* entry = node.FindShared(frame.key);
        // A set bit may be a false match, so a key not found after all is inserted.
        return entry != nullptr ? entry : &node.InsertShared(frame.key);
    }

    plist& doc_;
    detail::TextArena& arena_;
    detail::KeyInterner keys_;
    std::vector<Frame> frames_;
    std::vector<detail::EntryList> spares_;
    std::array<const detail::KeyText*, 512> recent_{};
};

// errorMessage is assigned after Refuse, so the detailed text is the one left in it.
void plist::RefuseAt(std::string message, std::int64_t line, std::int64_t column,
                     std::int64_t offset) {
    // As for XML: a save reports that the file is no property list, the load says why.
    Refuse("Not a plist file");
    errorMessage = std::move(message);
    errorLine = line;
    errorColumn = column;
    errorOffset = offset;
}

// Returns false only to let the XML reader try the bytes. True means the text form handled them:
// the tree was either loaded, or refused with a line and column.
bool plist::ReadOpenStep(std::unique_ptr<detail::SourceBytes> source) {
    std::string storage;
    std::string_view text;
    openstep::Encoding encoding = openstep::Encoding::kUtf8;
    std::size_t fault = 0;
    if (!openstep::Decode(source->view(), storage, text, encoding, fault)) {
        // Not UTF-16 text at all: the XML reader, which reads UTF-16 too, says where.
        return false;
    }
    if (encoding == openstep::Encoding::kUtf16Le || encoding == openstep::Encoding::kUtf16Be) {
        // A UTF-16 BOM alone passed LooksLikeText before; the decoded text is now judged by its
        // first real character.
        if (!openstep::LooksLikeText(text)) {
            // XML in UTF-16: the XML reader says what it reads.
            return false;
        }
    }
    const auto refuse = [&](std::size_t at, const std::string& why) {
        std::int64_t line = 0;
        std::int64_t column = 0;
        openstep::LineAndColumn(text, at, line, column);
        RefuseAt("line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + why,
                 line, column,
                 static_cast<std::int64_t>(openstep::OriginalOffset(text, at, encoding)));
    };
    if (const std::size_t bad = text::InvalidUtf8At(text); bad != std::string_view::npos) {
        refuse(bad, "not UTF-8 text");
        return true;
    }
    bool typed = false;
    bool read = false;
    std::size_t at = 0;
    std::string why;
    {
        // 1 << 18 is 262144 bytes.
        if (text.size() >= (std::size_t{1} << 18)) {
            // A text this large fills megabytes of the tree's store: huge pages from the start,
            // as for XML.
            texts().ExpectMegabytes();
        }
        // The block ends the reader before DropTree, so its destructor first hands open nodes
        // their entries back.
        OpenStepReader reader(*this);
        openstep::Parser<OpenStepReader> parser(text, reader);
        read = parser.Run();
        typed = parser.typed();
        at = parser.where();
        why = parser.why();
    }
    if (!read) {
        // Nothing of a file that could not be read in full is kept.
        DropTree();
        if (why == kNotADictionary) {
            refuse(at, std::string(kNotADictionary) +
                           (anyRoot_ ? ", and the text form is read only with a dictionary or an "
                                       "array at its root"
                                     : ", and the text form is read only with a dictionary at "
                                       "its root"));
        } else {
            refuse(at, why);
        }
        return true;
    }
    // The root is set the same way Close sets every node.
    root->indexOf = root->count() - 1;
    SetDefaultHeaders();
    // The header lines open the root's element, should the tree be saved as XML.
    headers = RetaggedHeaders(headers, "dict", rootType());
    // A text that used typed values such as <*I...> is kept as the gnustep format, so a later save
    // writes them typed again.
    format_ = typed ? Format::gnustep : Format::openstep;
    // The bytes are kept for the writer, which edits the file in place when saving.
    source_ = std::move(source);
    return true;
}

}  // namespace proplist
