// SPDX-License-Identifier: BSD-2-Clause
// Reading the binary form of property lists into the tree.

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

#include <proplist/events.h>
#include <proplist/plist.h>
#include "arena.h"
#include "binary.h"
#include "hash.h"
#include "probing.h"
#include "text.h"
#include "types.h"

namespace proplist {

namespace binary {

Pages::Pages(std::size_t bytes) : size_(bytes), room_(bytes) {
    if (bytes == 0) {
        return;
    }
    // A large file and its tables in huge pages: a page fault for each 2 MiB, not each 4 KiB,
    // which on some machines costs more than reading what the pages hold.
    if (bytes >= (std::size_t{1} << 20)) {
        room_ = detail::HugeRoom(bytes);
        data_ = detail::MapHuge(room_);
        if (data_ != nullptr) {
            mapped_ = true;
            return;
        }
        room_ = bytes;
    }
#ifdef MAP_POPULATE
    constexpr int kPopulate = MAP_POPULATE;
#else
    constexpr int kPopulate = 0;
#endif
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | kPopulate, -1, 0);
    if (mapped != MAP_FAILED) {
        data_ = static_cast<char*>(mapped);
        mapped_ = true;
    } else {
        data_ = static_cast<char*>(std::calloc(bytes, 1));
        if (data_ == nullptr) {
            throw std::bad_alloc();
        }
    }
}

Pages::~Pages() {
    if (mapped_) {
        ::munmap(data_, room_);
    } else {
        std::free(data_);
    }
}

std::uint64_t MaxEntries(std::size_t fileSize) {
    return std::max(kMinEntries, kEntriesPerByte * static_cast<std::uint64_t>(fileSize));
}

std::uint64_t MaxText(std::size_t fileSize) {
    return std::max(kMinText, kTextPerByte * static_cast<std::uint64_t>(fileSize));
}

namespace {

using text::IsSpace;
using text::TrimSpace;

// Writes n, below 100, as two digits at out; returns the end.
char* PutTwo(char* out, std::int64_t n) {
    out[0] = static_cast<char>('0' + n / 10);
    out[1] = static_cast<char>('0' + n % 10);
    return out + 2;
}

// 10^n - digits, n being the number of digits: the fraction that, with the one given, makes a
// whole second. Trailing zeros stay; digits that are all zeros stay so.
void Complement(std::string& digits) {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '0') {
        --i;
    }
    if (i == 0) {
        return;
    }
    digits[i - 1] = static_cast<char>('0' + 10 - (digits[i - 1] - '0'));
    while (i-- > 1) {
        digits[i - 1] = static_cast<char>('0' + 9 - (digits[i - 1] - '0'));
    }
}

constexpr std::uint64_t kQuietNan = 0x7FF8000000000000ull;
constexpr std::uint64_t kPayload = (std::uint64_t{1} << 52) - 1;

}  // namespace

void AppendDateText(std::string& out, double seconds) {
    const double whole = std::floor(seconds);
    const auto since2001 = static_cast<std::int64_t>(whole);
    const std::int64_t dayOffset = (since2001 >= 0 ? since2001 : since2001 - 86399) / 86400;
    const std::int64_t second = since2001 - dayOffset * 86400;
    const Civil day = CivilFromDays(kDays2001 + dayOffset);
    char number[400];
    // Four digits at least, as ISO 8601 writes a year and other readers require: "0999".
    char* p = number;
    for (std::int64_t place = 1000; place > 1 && day.year >= 0 && day.year < place; place /= 10) {
        *p++ = '0';
    }
    auto result = std::to_chars(p, number + sizeof number - 16, day.year);
    // The rest of the date and the time in the same room: one append rather than one a byte.
    p = result.ptr;
    *p++ = '-';
    p = PutTwo(p, day.month);
    *p++ = '-';
    p = PutTwo(p, day.day);
    *p++ = 'T';
    p = PutTwo(p, second / 3600);
    *p++ = ':';
    p = PutTwo(p, second / 60 % 60);
    *p++ = ':';
    p = PutTwo(p, second % 60);
    out.append(number, p);
    if (whole != seconds) {
        // The shortest decimals that read back to these bits, "-a.b" before 2001: the whole
        // second before is -(a + 1), and the fraction from it 1 - 0.b.
        result = std::to_chars(number, number + sizeof number, seconds, std::chars_format::fixed);
        const std::string_view text(number, static_cast<std::size_t>(result.ptr - number));
        std::string fraction(text.substr(text.find('.') + 1));
        if (seconds < 0) {
            Complement(fraction);
        }
        out.push_back('.');
        out.append(fraction);
    }
    out.push_back('Z');
}

namespace {

// The fields of a date in the form every writer gives, "2001-01-01T00:00:00Z", read without
// the general parse below; false for any other text, which that parse then reads.
bool UsualDateFields(std::string_view text, std::int64_t (&fields)[6]) {
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
        return false;
    }
    // The two digits at i; past 99 when either is not a digit.
    const auto two = [&](std::size_t i) {
        const auto tens = static_cast<unsigned char>(text[i] - '0');
        const auto ones = static_cast<unsigned char>(text[i + 1] - '0');
        return tens > 9 || ones > 9 ? 100 : tens * 10 + ones;
    };
    const int century = two(0);
    const int year = two(2);
    if (century > 99 || year > 99) {
        return false;
    }
    fields[0] = century * 100 + year;
    for (std::size_t f = 1; f < 6; ++f) {
        fields[f] = two(3 * f + 2);
        if (fields[f] > 99) {
            return false;
        }
    }
    return true;
}

// The time of a date from its fields (year to second) and the digits of its fraction of a
// second; false for a date out of range.
bool DateFromFields(const std::int64_t (&fields)[6], std::string_view fraction, double& seconds);

}  // namespace

bool ParseDateText(std::string_view text, double& seconds) {
    text = TrimSpace(text);
    std::int64_t fields[6] = {0, 0, 0, 0, 0, 0};
    if (UsualDateFields(text, fields)) {
        return DateFromFields(fields, {}, seconds);
    }
    if (text.ends_with('Z')) {
        text.remove_suffix(1);
    }
    std::string_view fraction;
    const std::size_t point = text.find('.');
    if (point != std::string_view::npos) {
        fraction = text.substr(point + 1);
        text = text.substr(0, point);
        // Only the seconds take a fraction, and it has a digit at least.
        if (fraction.empty() ||
            fraction.find_first_not_of("0123456789") != std::string_view::npos || text.size() < 3 ||
            text[text.size() - 3] != ':') {
            return false;
        }
        while (!fraction.empty() && fraction.back() == '0') {
            fraction.remove_suffix(1);
        }
    }
    std::size_t at = 0;
    int count = 0;
    while (true) {
        if (at == text.size() || text[at] < '0' || text[at] > '9') {
            return false;
        }
        const auto result =
            std::from_chars(text.data() + at, text.data() + text.size(), fields[count]);
        const auto length = static_cast<std::size_t>(result.ptr - (text.data() + at));
        if (result.ec != std::errc() || length > (count == 0 ? 4u : 2u)) {
            return false;
        }
        at += length;
        ++count;
        if (at == text.size()) {
            break;
        }
        if (count == 6 || text[at] != "--T::"[count - 1]) {
            return false;
        }
        ++at;
    }
    if (count < 3 || (point != std::string_view::npos && count != 6)) {
        return false;
    }
    return DateFromFields(fields, fraction, seconds);
}

namespace {

bool DateFromFields(const std::int64_t (&fields)[6], std::string_view fraction, double& seconds) {
    const auto [year, month, day, hour, minute, second] = fields;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > kDays[month - 1] + (month == 2 && leap ? 1 : 0) || hour > 23 || minute > 59 ||
        second > 59) {
        return false;
    }
    const std::int64_t whole =
        (DaysFromCivil(year, month, day) - kDays2001) * 86400 + hour * 3600 + minute * 60 + second;
    if (fraction.empty()) {
        seconds = static_cast<double>(whole);
        return true;
    }
    // The exact decimal, rounded once: whole + 0.f, or before 2001 -((-whole - 1) + (1 - 0.f)).
    std::string decimal = whole < 0 ? "-" + std::to_string(-whole - 1) : std::to_string(whole);
    std::string digits(fraction);
    if (whole < 0) {
        Complement(digits);
    }
    decimal += '.';
    decimal += digits;
    const auto result = std::from_chars(decimal.data(), decimal.data() + decimal.size(), seconds);
    return result.ec == std::errc() && result.ptr == decimal.data() + decimal.size();
}

}  // namespace

void AppendRealText(std::string& out, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    if (std::isnan(value) && (bits & ~(std::uint64_t{1} << 63)) != kQuietNan) {
        char hex[24];
        const auto result = std::to_chars(hex, hex + sizeof hex, bits & kPayload, 16);
        out.append(bits >> 63 != 0 ? "-nan(0x" : "nan(0x");
        out.append(hex, result.ptr);
        out.push_back(')');
        return;
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

bool ParseRealText(std::string_view text, double& value) {
    text = TrimSpace(text);
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    const bool negative = text[0] == '-';
    const std::string_view unsigned_ = text.substr(negative ? 1 : 0);
    if (unsigned_ == "nan") {
        value = std::bit_cast<double>(kQuietNan | (negative ? std::uint64_t{1} << 63 : 0));
        return true;
    }
    if (unsigned_.starts_with("nan(0x") && unsigned_.ends_with(')')) {
        const std::string_view hex = unsigned_.substr(6, unsigned_.size() - 7);
        std::uint64_t payload = 0;
        const auto result = std::from_chars(hex.data(), hex.data() + hex.size(), payload, 16);
        if (hex.empty() || result.ec != std::errc() || result.ptr != hex.data() + hex.size() ||
            payload == 0 || payload > kPayload) {
            return false;
        }
        value = std::bit_cast<double>((negative ? std::uint64_t{1} << 63 : 0) |
                                      (std::uint64_t{0x7FF} << 52) | payload);
        return true;
    }
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ptr != end) {
        return false;
    }
    if (result.ec == std::errc::result_out_of_range) {
        // Decimal text rounds to the nearest double: beyond the largest, infinity; below the
        // smallest, zero.
        const std::size_t exponent = text.find_first_of("eE");
        const bool tiny = exponent != std::string_view::npos
                              ? text.substr(exponent + 1).starts_with('-')
                              : text.find_first_not_of("-0.") == std::string_view::npos ||
                                    text.substr(negative ? 1 : 0).starts_with("0");
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        value = negative ? -value : value;
        return true;
    }
    return result.ec == std::errc();
}

template <typename T>
std::size_t RefMap<T>::Find(std::uint64_t ref) const {
    static const std::uint64_t seed =
        (std::uint64_t{hash::OfKey("binary object numbers")} << 32 | hash::OfKey("refs")) | 1;
    const std::size_t mask = refs_.size() - 1;
    return detail::probing::Seek(((ref + 1) * seed) >> 32, mask, [&](std::size_t at) {
        return refs_[at] == 0 || refs_[at] == ref + 1;
    });
}

// Numbers are hashed again as they move over: a multiplication, cheaper than keeping hashes.
template <typename T>
void RefMap<T>::Grow() {
    std::vector<std::uint64_t> refs(refs_.size() * 2, 0);
    std::vector<T> values(values_.size() * 2, T{});
    std::swap(refs, refs_);
    std::swap(values, values_);
    for (std::size_t k = 0; k < refs.size(); ++k) {
        if (refs[k] != 0) {
            const std::size_t at = Find(refs[k] - 1);
            refs_[at] = refs[k];
            values_[at] = values[k];
        }
    }
}

template class RefMap<std::uint64_t>;
template class RefMap<std::uint32_t>;

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void AppendBase64(std::string& out, const unsigned char* bytes, std::size_t size) {
    // Sized once and written in place: an append for every four characters cost more than
    // the encoding.
    const std::size_t at = out.size();
    out.resize(at + (size + 2) / 3 * 4);
    char* p = out.data() + at;
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t group =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        p[0] = kBase64[group >> 18];
        p[1] = kBase64[(group >> 12) & 63];
        p[2] = kBase64[(group >> 6) & 63];
        p[3] = kBase64[group & 63];
        p += 4;
    }
    if (i < size) {
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) |
                                    (i + 1 < size ? std::uint32_t{bytes[i + 1]} << 8 : 0u);
        p[0] = kBase64[group >> 18];
        p[1] = kBase64[(group >> 12) & 63];
        p[2] = i + 1 < size ? kBase64[(group >> 6) & 63] : '=';
        p[3] = '=';
    }
}

}  // namespace binary

namespace {

using detail::Entry;

// Marker kinds: the high four bits of an object's first byte.
enum Kind : std::uint8_t {
    kSimple = 0x0,  // 0x08 false, 0x09 true
    kInt = 0x1,
    kReal = 0x2,
    kDate = 0x3,
    kData = 0x4,
    kAscii = 0x5,
    kUtf16 = 0x6,
    kUid = 0x8,
    kArray = 0xA,
    kDict = 0xD,
};

using binary::AppendBase64;
using binary::kBoolText;
using binary::kIntText;
using binary::kRealText;
using binary::kUidText;

void AppendUnsigned(std::string& out, std::uint64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// A 128-bit two's complement integer, high and low halves, in decimal.
void AppendWide(std::string& out, std::uint64_t high, std::uint64_t low) {
    const bool negative = (high >> 63) != 0;
    if (negative) {
        // Negate: invert and add one across both halves.
        high = ~high;
        low = ~low + 1;
        if (low == 0) {
            ++high;
        }
    }
    char digits[48];
    std::size_t n = 0;
    do {
        // Divide the 128-bit magnitude by ten, 32 bits at a time.
        std::uint64_t remainder = 0;
        std::uint32_t parts[4] = {
            static_cast<std::uint32_t>(high >> 32), static_cast<std::uint32_t>(high),
            static_cast<std::uint32_t>(low >> 32), static_cast<std::uint32_t>(low)};
        for (std::uint32_t& part : parts) {
            const std::uint64_t current = (remainder << 32) | part;
            part = static_cast<std::uint32_t>(current / 10);
            remainder = current % 10;
        }
        high = (std::uint64_t{parts[0]} << 32) | parts[1];
        low = (std::uint64_t{parts[2]} << 32) | parts[3];
        digits[n++] = static_cast<char>('0' + remainder);
    } while (high != 0 || low != 0);
    if (negative) {
        out.push_back('-');
    }
    while (n > 0) {
        out.push_back(digits[--n]);
    }
}

bool IsHighSurrogate(std::uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(std::uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

bool BinaryReader::ReadTrailer() {
    const std::size_t size = data_.size();
    // The signature, one object of at least one byte, one offset and the trailer.
    if (size < 8 + 1 + 1 + 32 || data_.substr(0, 8) != "bplist00") {
        return Bad("no bplist00 signature, or too short", 0);
    }
    const std::size_t trailer = size - 32;
    offsetSize_ = static_cast<unsigned char>(data_[trailer + 6]);
    refSize_ = static_cast<unsigned char>(data_[trailer + 7]);
    objectCount_ = Be(trailer + 8, 8);
    top_ = Be(trailer + 16, 8);
    const std::uint64_t table = Be(trailer + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) {
        return Bad("offset or reference size out of range", trailer + 6);
    }
    if (objectCount_ == 0 || top_ >= objectCount_) {
        return Bad("no objects, or the root object is not among them", trailer + 8);
    }
    if (table < 9 || table > trailer || objectCount_ > (trailer - table) / offsetSize_) {
        return Bad("offset table outside the file", trailer + 24);
    }
    offsetTable_ = static_cast<std::size_t>(table);
    return true;
}

bool BinaryReader::ParseFirst(std::uint64_t ref, Object& object) {
    if (!ParseAt(ref, object)) {
        return false;
    }
    // Null objects are never taken, so a known object never reads as 0.
    if (object.payload <= UINT32_MAX && object.count <= 0xFFFFFF) {
        parsed_.At(ref) =
            (std::uint64_t{object.payload} << 32) | (object.count << 8) | object.marker;
    }
    return true;
}

bool BinaryReader::ParseAt(std::uint64_t ref, Object& object) {
    std::size_t offset = 0;
    if (!LocateObject(ref, offset)) {
        return false;
    }
    std::size_t at = offset;
    object.marker = static_cast<std::uint8_t>(data_[at++]);
    std::size_t width = 0;  // of a scalar's payload
    std::size_t unit = 0;   // of each of a counted object's elements
    if (!MeasureMarker(ref, offset, object.marker, width, unit)) {
        return false;
    }
    if (unit == 0) {
        if (width > offsetTable_ - at) {
            return RunsPast(ref, offset);
        }
        object.count = width;
        object.payload = at;
        return true;
    }
    object.count = object.marker & 0xF;
    if (object.count == 0xF && !ReadCount(ref, offset, at, object.count)) {
        return false;
    }
    if (object.count > (offsetTable_ - at) / unit) {
        return Bad("object " + std::to_string(ref) + " holds " + std::to_string(object.count) +
                       " elements, more than the file",
                   offset);
    }
    object.payload = at;
    return true;
}

// Where object ref starts, from the offset table; false when that is not among the objects,
// which lie between the signature and the offset table.
inline bool BinaryReader::LocateObject(std::uint64_t ref, std::size_t& offset) {
    if (ref >= objectCount_) {
        return Bad(
            "reference to object " + std::to_string(ref) + " of " + std::to_string(objectCount_),
            refAt_);
    }
    const std::uint64_t found = OffsetOf(ref);
    if (found < 8 || found >= offsetTable_) {
        return Bad("object " + std::to_string(ref) + " at offset " + std::to_string(found) +
                       " outside the objects",
                   offsetTable_ + static_cast<std::size_t>(ref) * offsetSize_);
    }
    offset = static_cast<std::size_t>(found);
    return true;
}

// What an object's marker gives of its size: width, the bytes of a scalar's payload, or unit,
// those of each element of a counted object; false for a marker no property list uses.
inline bool BinaryReader::MeasureMarker(std::uint64_t ref, std::size_t offset, std::uint8_t marker,
                                        std::size_t& width, std::size_t& unit) {
    const std::uint8_t low = marker & 0xF;
    switch (marker >> 4) {
        case kSimple:
            if (marker != 0x08 && marker != 0x09) {
                return Bad("object " + std::to_string(ref) + " is a null or fill byte", offset);
            }
            return true;
        case kInt:
            if (low > 4) {
                return Bad("integer of 2^" + std::to_string(low) + " bytes", offset);
            }
            width = std::size_t{1} << low;
            return true;
        case kReal:
            if (low != 2 && low != 3) {
                return Bad("real of 2^" + std::to_string(low) + " bytes", offset);
            }
            width = std::size_t{1} << low;
            return true;
        case kDate:
            if (low != 3) {
                return Bad("date of unknown size", offset);
            }
            width = 8;
            return true;
        case kUid:
            width = std::size_t{low} + 1;
            return true;
        case kData:
        case kAscii:
            unit = 1;
            return true;
        case kUtf16:
            unit = 2;
            return true;
        case kArray:
            unit = refSize_;
            return true;
        case kDict:
            unit = 2 * refSize_;
            return true;
        default:
            return Bad(
                "object " + std::to_string(ref) + " has unknown marker " + std::to_string(marker),
                offset);
    }
}

// A count of 15 elements or more, which follows the marker at data_[at] as an integer object
// of 1, 2, 4 or 8 bytes; at is moved past it.
inline bool BinaryReader::ReadCount(std::uint64_t ref, std::size_t offset, std::size_t& at,
                                    std::uint64_t& count) {
    if (at >= offsetTable_) {
        return RunsPast(ref, offset);
    }
    const auto countMarker = static_cast<std::uint8_t>(data_[at++]);
    if ((countMarker >> 4) != kInt || (countMarker & 0xF) > 3) {
        return Bad("object " + std::to_string(ref) + " has a malformed count", offset);
    }
    const std::size_t countWidth = std::size_t{1} << (countMarker & 0xF);
    if (countWidth > offsetTable_ - at) {
        return RunsPast(ref, offset);
    }
    count = Be(at, countWidth);
    at += countWidth;
    return true;
}

bool BinaryReader::RunsPast(std::uint64_t ref, std::size_t offset) {
    return Bad("object " + std::to_string(ref) + " runs past the objects", offset);
}

inline bool BinaryReader::TextBound(const Object& object, std::uint64_t& bound) {
    switch (object.kind()) {
        case kSimple:
            bound = kBoolText;
            return true;
        case kInt:
            bound = kIntText;
            return true;
        case kReal:
            bound = kRealText;
            return true;
        case kDate:
            bound = binary::DateTextBound(std::bit_cast<double>(Be(object.payload, 8)));
            return true;
        case kData:
            bound = (object.count + 2) / 3 * 4;
            return true;
        case kAscii:
            bound = object.count;
            return true;
        case kUtf16:
            bound = 3 * object.count;
            return true;
        case kUid:
            bound = kUidText;
            return true;
        default:
            return false;
    }
}

// A container open in the pass: the node it is built into and, unless it is a copy of one met
// before, what it expands to so far.
struct BinaryReader::Frame {
    plistDict* node;  // nullptr once building has stopped
    Object object;
    std::uint32_t info;  // in Walk::infos; kCopy for a copy
    std::uint64_t next = 0;
    std::uint64_t entries = 0;
    std::uint64_t text = 0;
    std::uint32_t height = 0;    // the highest child
    std::uint64_t seen[4] = {};  // bits of the hashes of the keys the node holds
};

// The pass's state: what each container reached so far expands to, the containers open on
// the way down to the one being read, and what has been built.
struct BinaryReader::Walk {
    struct Info {
        std::uint64_t entries = 0;
        std::uint64_t text = 0;
        std::uint32_t height = 0;  // containers open at once inside, this one included
        bool open = true;
    };
    Walk(std::uint64_t entryBound, std::uint64_t textBound)
        : maxEntries(entryBound), maxText(textBound) {}

    std::uint64_t maxEntries;
    std::uint64_t maxText;
    // Which container each object is, when it is one that has been reached: an index into
    // infos, plus one.
    binary::RefMap<std::uint32_t> seen;
    std::vector<Info> infos;
    std::vector<Frame> frames;
    Object key;
    Object value;
    // What has been built, copies included. The frames each stay within the bounds, but not
    // their sum: beyond the bounds building stops, and the pass goes on only checking, which
    // then refuses the file.
    std::uint64_t builtEntries = 0;
    std::uint64_t builtText = 0;
    // Building stopped: a value that could not be built (why and where), or the bounds passed
    // (tooLarge). A refusal found by the checks later in the pass is the one given.
    bool stopped = false;
    bool tooLarge = false;
    std::string why;
    std::uint64_t where = 0;
};

BinaryReader::Outcome BinaryReader::TooLarge(const Walk& walk, std::uint64_t where) {
    return Fail(Outcome::TooLarge,
                "Shared objects expand beyond " + std::to_string(walk.maxEntries) + " entries or " +
                    std::to_string(walk.maxText) + " bytes of text",
                where);
}

BinaryReader::Outcome BinaryReader::TooDeep(std::uint64_t where) {
    return Fail(Outcome::TooDeep, NestingTooDeep(), where);
}

inline BinaryReader::Outcome BinaryReader::WithinBounds(const Walk& walk, const Frame& frame) {
    if (frame.entries > walk.maxEntries || frame.text > walk.maxText) {
        return TooLarge(walk, refAt_);
    }
    return Outcome::Read;
}

// Parses the root, which must be a dictionary unless a root of any type is read, into root,
// and opens it, to be built into node.
inline BinaryReader::Outcome BinaryReader::StartWalk(Walk& walk, Object& root, plistDict& node) {
    // Every object takes a byte at least: a table that claims more objects than there are
    // bytes before it claims objects the file cannot all hold, and references are looked up
    // by hashing instead of in arrays over every number it claims.
    const std::uint64_t objectBytes = offsetTable_ - 8;
    const bool dense = objectCount_ <= objectBytes;
    parsed_.Reset(objectCount_, dense);
    refAt_ = data_.size() - 16;
    if (!Parse(top_, root)) {
        return Outcome::Malformed;
    }
    if (!root.IsDict() && scalarRoot_ == nullptr) {
        return Fail(Outcome::Malformed, "the root object is not a dictionary", OffsetOf(top_));
    }
    if (root.kind() == kUid && events_ == nullptr) {
        // The tree shows a UID as a dictionary, which as a root would be written back as one.
        return Fail(Outcome::Malformed, "the root object is a UID", OffsetOf(top_));
    }
    if (!root.IsContainer()) {
        std::uint64_t bound = 0;
        if (!TextBound(root, bound)) {
            return Fail(Outcome::Malformed,
                        "object " + std::to_string(top_) + " is not a property-list value",
                        OffsetOf(top_));
        }
        topScalar_ = true;
        return Outcome::Read;
    }
    walk.seen.Reset(objectCount_, dense);
    walk.infos.resize(1);
    walk.infos.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(std::min(objectCount_, objectBytes) / 2 + 1, 1 << 20)));
    walk.seen.At(top_) = 1;
    walk.frames.push_back(Frame{&node, root, 0});
    return Outcome::Read;
}

// Closes the container read to its end: what it expands to is now known, and counted in its
// parent. A copy was counted when it was opened.
inline BinaryReader::Outcome BinaryReader::CloseContainer(Walk& walk) {
    const Frame& frame = walk.frames.back();
    if (events_ != nullptr && frame.node != nullptr && !walk.stopped && !events_->End()) {
        Declined();
        Stop(walk);
    }
    if (frame.info == kCopy) {
        walk.frames.pop_back();
        return Outcome::Read;
    }
    Walk::Info& info = walk.infos[frame.info];
    info.open = false;
    info.entries = frame.entries;
    info.text = frame.text;
    info.height = frame.height + 1;
    walk.frames.pop_back();
    if (walk.frames.empty()) {
        return Outcome::Read;
    }
    Frame& parent = walk.frames.back();
    parent.entries += info.entries;
    parent.text += info.text;
    parent.height = std::max(parent.height, info.height);
    if (parent.entries > walk.maxEntries || parent.text > walk.maxText) {
        return TooLarge(walk, parent.object.payload);
    }
    return Outcome::Read;
}

// Parses entry i of the container read: its key, which must be a string, into walk.key, with
// keyText its text's bound, and its value into walk.value.
inline BinaryReader::Outcome BinaryReader::ParseEntry(Walk& walk, const Frame& frame,
                                                      std::uint64_t i, std::uint64_t& valueRef,
                                                      std::uint64_t& keyText) {
    if (frame.object.IsDict()) {
        const std::uint64_t keyRef = Ref(frame.object, i);
        // A key whose text was made of late was checked then.
        const RecentKey& recent = recentKeys_[keyRef % recentKeys_.size()];
        if (keys_ && recent.shared != nullptr && recent.ref == keyRef) {
            keyText = recent.bound;
        } else {
            refAt_ = frame.object.payload + i * refSize_;
            if (!Parse(keyRef, walk.key)) {
                return Outcome::Malformed;
            }
            if (walk.key.kind() != kAscii && walk.key.kind() != kUtf16) {
                return Fail(Outcome::Malformed, "a dictionary key is not a string",
                            OffsetOf(keyRef));
            }
            TextBound(walk.key, keyText);
        }
        valueRef = ValueRef(frame.object, i);
        refAt_ = frame.object.payload + (frame.object.count + i) * refSize_;
    } else {
        valueRef = Ref(frame.object, i);
        refAt_ = frame.object.payload + i * refSize_;
    }
    return Parse(valueRef, walk.value) ? Outcome::Read : Outcome::Malformed;
}

// Checks the next entry of the container read, counts what it expands to, and builds it.
inline BinaryReader::Outcome BinaryReader::CheckEntry(Walk& walk, Frame& frame) {
    const std::uint64_t i = frame.next++;
    std::uint64_t valueRef = 0;
    std::uint64_t text = 0;
    if (const Outcome outcome = ParseEntry(walk, frame, i, valueRef, text);
        outcome != Outcome::Read) {
        return outcome;
    }
    const std::uint64_t entries = frame.entries;
    const std::uint64_t texts = frame.text;
    frame.entries += 1;
    frame.text += text;
    const Object& value = walk.value;
    std::uint32_t info = kCopy;  // where a container first met here keeps what it expands to
    Outcome outcome = Outcome::Read;
    if (value.IsContainer()) {
        outcome = CheckContainer(walk, frame, valueRef, info);
    } else if (value.kind() == kUid) {
        // Read as a dictionary of one entry, which opens a level of its own.
        if (walk.frames.size() >= binary::kMaxDepth) {
            return TooDeep(refAt_);
        }
        frame.entries += 1;
        frame.text += kUidText;
        frame.height = std::max<std::uint32_t>(frame.height, 1);
        outcome = WithinBounds(walk, frame);
    } else {
        if (!TextBound(value, text)) {
            return Fail(Outcome::Malformed,
                        "object " + std::to_string(valueRef) + " is not a property-list value",
                        OffsetOf(valueRef));
        }
        frame.text += text;
        outcome = WithinBounds(walk, frame);
    }
    if (outcome != Outcome::Read) {
        return outcome;
    }
    // A container first met here is counted as it is read, one met before all at once.
    walk.builtEntries += frame.entries - entries;
    walk.builtText += frame.text - texts;
    return BuildEntry(walk, frame, i, valueRef, info);
}

// Counts a container that is the value of an entry of frame's: one reached before by what it
// was found to expand to, a new one by reading it next, with info where it keeps what it
// expands to.
inline BinaryReader::Outcome BinaryReader::CheckContainer(Walk& walk, Frame& frame,
                                                          std::uint64_t valueRef,
                                                          std::uint32_t& info) {
    const std::uint32_t at = walk.seen.Get(valueRef);
    if (at != 0) {
        const Walk::Info& known = walk.infos[at - 1];
        if (known.open) {
            return Fail(Outcome::Malformed,
                        "reference cycle: object " + std::to_string(valueRef) + " contains itself",
                        refAt_);
        }
        if (walk.frames.size() + known.height > binary::kMaxDepth) {
            return TooDeep(refAt_);
        }
        frame.entries += known.entries;
        frame.text += known.text;
        frame.height = std::max(frame.height, known.height);
        return WithinBounds(walk, frame);
    }
    if (walk.value.count == 0) {
        // Empty: nothing to read, and never open.
        walk.infos.push_back(Walk::Info{0, 0, 0, false});
        walk.seen.At(valueRef) = static_cast<std::uint32_t>(walk.infos.size());
        return WithinBounds(walk, frame);
    }
    if (walk.frames.size() >= binary::kMaxDepth) {
        return TooDeep(refAt_);
    }
    if (walk.infos.size() >= UINT32_MAX) {
        return TooLarge(walk, refAt_);
    }
    walk.infos.push_back(Walk::Info{});
    walk.seen.At(valueRef) = static_cast<std::uint32_t>(walk.infos.size());
    // Its parent's bounds are checked again once it closes.
    info = static_cast<std::uint32_t>(walk.infos.size() - 1);
    return Outcome::Read;
}

// Builds entry i of frame's node, now checked, whose value walk.value is object valueRef; a
// container first met there is opened with info. Once building has stopped, only the
// containers first met are opened, to be checked.
inline BinaryReader::Outcome BinaryReader::BuildEntry(Walk& walk, Frame& frame, std::uint64_t i,
                                                      std::uint64_t valueRef, std::uint32_t info) {
    const Object value = walk.value;  // frame and walk.value may move as frames are pushed
    if (walk.builtEntries <= walk.maxEntries && walk.builtText <= walk.maxText && !walk.stopped) {
        if (MakeEntry(walk, frame, i, frame.object.IsDict() ? &walk.key : nullptr, valueRef, &value,
                      info)) {
            return Outcome::Read;
        }
        Stop(walk);
    }
    return Unbuilt(walk, value, info);
}

// An entry checked but not built: the first once the bounds are passed stops building. A
// container first met there is opened all the same, to be checked.
BinaryReader::Outcome BinaryReader::Unbuilt(Walk& walk, const Object& value, std::uint32_t info) {
    if (!walk.stopped) {
        walk.stopped = true;
        walk.tooLarge = true;
    }
    if (info != kCopy) {
        walk.frames.push_back(Frame{nullptr, value, info});
    }
    return Outcome::Read;
}

// Builds the next entry of a copy of a container met before, which was checked then.
BinaryReader::Outcome BinaryReader::CopyEntry(Walk& walk, Frame& frame) {
    const std::uint64_t i = frame.next++;
    const std::uint64_t valueRef =
        frame.object.IsDict() ? ValueRef(frame.object, i) : Ref(frame.object, i);
    if (!MakeEntry(walk, frame, i, nullptr, valueRef, nullptr, kCopy)) {
        // Not met: the container was built from the same objects when first met. Its copies
        // count for nothing in the checks.
        Stop(walk);
        while (!walk.frames.empty() && walk.frames.back().info == kCopy) {
            walk.frames.pop_back();
        }
    }
    return Outcome::Read;
}

// Keeps why building stopped, for when the checks find nothing to refuse.
void BinaryReader::Stop(Walk& walk) {
    walk.stopped = true;
    walk.why = std::move(why_);
    walk.where = where_;
    why_.clear();
    where_ = 0;
}

// The text of a string object: ASCII as it stands, UTF-16 as UTF-8.
bool BinaryReader::AppendText(std::string& out, const Object& object) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data_.data()) + object.payload;
    const auto count = static_cast<std::size_t>(object.count);
    if (object.kind() == kAscii) {
        const std::string_view text(reinterpret_cast<const char*>(bytes), count);
        if (!proplist::text::IsAscii(text)) {
            const auto high = std::find_if(text.begin(), text.end(), [](char c) {
                return static_cast<unsigned char>(c) > 127;
            });
            return Bad("an ASCII string holds a byte above 127",
                       object.payload + static_cast<std::size_t>(high - text.begin()));
        }
        out.append(text);
        return true;
    }
    // UTF-16, big-endian: measure and check first, so that the text is allocated once.
    const auto unit = [bytes](std::size_t i) -> std::uint32_t {
        return (std::uint32_t{bytes[2 * i]} << 8) | bytes[2 * i + 1];
    };
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t u = unit(i);
        if (u < 0x80) {
            length += 1;
        } else if (u < 0x800) {
            length += 2;
        } else if (IsHighSurrogate(u)) {
            if (i + 1 >= count || !IsLowSurrogate(unit(i + 1))) {
                return Bad("a UTF-16 string holds an unpaired surrogate", object.payload + 2 * i);
            }
            length += 4;
            ++i;
        } else if (IsLowSurrogate(u)) {
            return Bad("a UTF-16 string holds an unpaired surrogate", object.payload + 2 * i);
        } else {
            length += 3;
        }
    }
    const std::size_t at = out.size();
    out.resize(at + length);
    char* p = out.data() + at;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t code = unit(i);
        if (IsHighSurrogate(code)) {
            code = 0x10000 + ((code - 0xD800) << 10) + (unit(++i) - 0xDC00);
        }
        if (code < 0x80) {
            *p++ = static_cast<char>(code);
        } else if (code < 0x800) {
            *p++ = static_cast<char>(0xC0 | (code >> 6));
            *p++ = static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *p++ = static_cast<char>(0xE0 | (code >> 12));
            *p++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *p++ = static_cast<char>(0xF0 | (code >> 18));
            *p++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return true;
}

bool BinaryReader::SetValue(Entry& entry, std::string_view text) {
    if (text.size() > UINT32_MAX) {
        why_ = "a value longer than 4 GiB";
        return false;
    }
    if (arena_ != nullptr && text.size() > Entry::kInlineSize) {
        entry.ShareValue(arena_->Keep(text), static_cast<std::uint32_t>(text.size()));
    } else {
        entry.CopyValue(text);
    }
    return true;
}

bool BinaryReader::AppendScalar(plistDict& node, Entry& entry, const Object& object) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data_.data()) + object.payload;
    const auto count = static_cast<std::size_t>(object.count);
    value_.clear();
    switch (object.kind()) {
        case kSimple:
            node.BeginScalar(entry, detail::kBoolean);
            return SetValue(entry, object.marker == 0x09 ? "true" : "false");
        case kInt: {
            node.BeginScalar(entry, detail::kInteger);
            // 1, 2 and 4 bytes hold unsigned values, 8 and 16 bytes signed ones; the digits of
            // all but the last are made where they are kept, with no string between.
            char digits[24];
            std::to_chars_result result{};
            if (count < 8) {
                result = std::to_chars(digits, digits + sizeof digits, Be(object.payload, count));
            } else if (count == 8) {
                result = std::to_chars(digits, digits + sizeof digits,
                                       static_cast<std::int64_t>(Be(object.payload, 8)));
            } else {
                AppendWide(value_, Be(object.payload, 8), Be(object.payload + 8, 8));
                return SetValue(entry, value_);
            }
            return SetValue(entry, std::string_view(digits, result.ptr));
        }
        case kReal:
            node.BeginScalar(entry, detail::kReal);
            binary::AppendRealText(value_, RealOf(object));
            return SetValue(entry, value_);
        case kDate: {
            double seconds = 0;
            if (!DateOf(object, seconds)) {
                return false;
            }
            node.BeginScalar(entry, detail::kDate);
            binary::AppendDateText(value_, seconds);
            return SetValue(entry, value_);
        }
        case kData:
            node.BeginScalar(entry, detail::kData);
            value_.reserve((count + 2) / 3 * 4);
            AppendBase64(value_, bytes, count);
            return SetValue(entry, value_);
        case kAscii:
        case kUtf16: {
            node.BeginScalar(entry, detail::kString);
            // ASCII is kept as it lies in the file, with no copy between.
            const std::string_view text(reinterpret_cast<const char*>(bytes), count);
            if (object.kind() == kAscii && text::IsAscii(text)) {
                return SetValue(entry, text);
            }
            return AppendText(value_, object) && SetValue(entry, value_);
        }
        default:
            return Bad("not a property-list value", object.payload);
    }
}

double BinaryReader::RealOf(const Object& object) const {
    if (object.count != 4) {
        return std::bit_cast<double>(Be(object.payload, 8));
    }
    const auto bits = static_cast<std::uint32_t>(Be(object.payload, 4));
    const float single = std::bit_cast<float>(bits);
    if (!std::isnan(single)) {
        return static_cast<double>(single);
    }
    // Widened by hand: a conversion would make a signalling one quiet.
    return std::bit_cast<double>((std::uint64_t{bits >> 31} << 63) | (std::uint64_t{0x7FF} << 52) |
                                 (std::uint64_t{bits & 0x7FFFFF} << 29));
}

bool BinaryReader::DateOf(const Object& object, double& seconds) {
    seconds = std::bit_cast<double>(Be(object.payload, 8));
    const double whole = std::floor(seconds);
    if (!(whole >= binary::kFirstDate && whole <= binary::kLastDate)) {
        return Bad("a date outside the years 1 to 9999", object.payload - 1);
    }
    return true;
}

void BinaryReader::Room(plistDict& node, std::uint64_t count) {
    if (arena_ != nullptr && count != 0 && count < UINT32_MAX / 2) {
        detail::EntryList none;
        node.entries_.MoveInto(arena_->EntryRoom(static_cast<std::size_t>(count)),
                               static_cast<std::uint32_t>(count), none);
    } else {
        node.entries_.reserve(static_cast<std::size_t>(count));
    }
}

inline bool BinaryReader::ReuseValue(plistDict& node, Entry& entry, std::uint64_t ref) {
    if (recentValues_.empty()) {
        return false;
    }
    const RecentValue& recent = recentValues_[ref % kRecentValues];
    if (recent.ref != ref) {
        return false;
    }
    node.BeginScalar(entry, recent.type);
    if (recent.length > Entry::kInlineSize) {
        entry.ShareValue(recent.text, recent.length);
    } else {
        entry.CopyValue(std::string_view(recent.chars, recent.length));
    }
    return true;
}

inline void BinaryReader::RememberValue(const Entry& entry, std::uint64_t ref) {
    if (recentValues_.empty()) {
        return;
    }
    RecentValue& recent = recentValues_[ref % kRecentValues];
    const std::string_view value = entry.value();
    recent.ref = ref;
    recent.type = entry.type;
    recent.length = static_cast<std::uint32_t>(value.size());
    if (value.size() > Entry::kInlineSize) {
        recent.text = value.data();  // shared from the store by SetValue
    } else {
        std::copy(value.begin(), value.end(), recent.chars);
    }
}

// The text of key, a string object; false, with why, when it cannot be read.
bool BinaryReader::KeyTextOf(const Object& key, std::string_view& keyText) {
    // An ASCII key is used where it lies; one in UTF-16 is converted first.
    keyText = std::string_view(data_.data() + key.payload, static_cast<std::size_t>(key.count));
    if (key.kind() != kAscii || !text::IsAscii(keyText)) {
        key_.clear();
        if (!AppendText(key_, key)) {
            return false;
        }
        keyText = key_;
    }
    return true;
}

const detail::KeyText* BinaryReader::NewKey(std::uint64_t keyRef, const Object* parsed) {
    const Object key = ObjectOf(keyRef, parsed);
    std::string_view keyText;
    std::uint64_t bound = 0;
    if (!KeyTextOf(key, keyText)) {
        return nullptr;
    }
    TextBound(key, bound);
    RecentKey& recent = recentKeys_[keyRef % recentKeys_.size()];
    recent = RecentKey{keyRef, keys_->Intern(keyText), bound};
    return recent.shared;
}

// The entry of node, a dictionary of object, that the key of its element i names; nullptr
// (with why) when the key cannot be read. The key object is parsed here unless given. seen
// holds bits of the hashes of the keys the node holds, so that a new key is known new.
inline Entry* BinaryReader::KeyedEntry(plistDict& node, const Object& object, std::uint64_t i,
                                       const Object* parsed, std::uint64_t (&seen)[4]) {
    const std::uint64_t keyRef = Ref(object, i);
    if (!keys_) {
        std::string_view keyText;
        return KeyTextOf(ObjectOf(keyRef, parsed), keyText) ? &node.Claim(keyText) : nullptr;
    }
    // A file holds each key once, which its dictionaries all reference: the key text made
    // for an object last time is taken again.
    const RecentKey& recent = recentKeys_[keyRef % recentKeys_.size()];
    const detail::KeyText* shared =
        recent.shared != nullptr && recent.ref == keyRef ? recent.shared : NewKey(keyRef, parsed);
    if (shared == nullptr) {
        return nullptr;
    }
    // A key given twice keeps its first place and takes the later value.
    std::uint64_t& bits = seen[(shared->hash >> 6) % std::size(seen)];
    const std::uint64_t bit = std::uint64_t{1} << (shared->hash & 63);
    Entry* entry = (bits & bit) != 0 ? node.FindShared(shared) : nullptr;
    bits |= bit;
    return entry != nullptr ? entry : &node.InsertShared(shared);
}

// Stores a UID object in entry as other tools show one in XML: a dictionary holding "CF$UID".
bool BinaryReader::UidOf(const Object& value, std::uint64_t& uid) {
    uid = 0;
    for (std::size_t b = 0; b < value.count; ++b) {
        if (uid >> 56 != 0) {
            return Bad("a UID beyond 64 bits", value.payload - 1);
        }
        uid = (uid << 8) | static_cast<unsigned char>(data_[value.payload + b]);
    }
    return true;
}

bool BinaryReader::AppendUid(plistDict& node, Entry& entry, const Object& value) {
    std::uint64_t uid = 0;
    if (!UidOf(value, uid)) {
        return false;
    }
    plistDict* child = node.Attach(entry, false, arena_);
    Room(*child, 1);
    Entry& inner = child->Insert("CF$UID");
    child->BeginScalar(inner, detail::kInteger);
    value_.clear();
    AppendUnsigned(value_, uid);
    SetValue(inner, value_);
    return true;
}

// Builds entry i of frame's node, whose value is object valueRef; its key and value are
// parsed here unless given. A container is opened with info (kCopy for a copy); false, with
// why, for a value that cannot be built.
inline bool BinaryReader::MakeEntry(Walk& walk, Frame& frame, std::uint64_t i, const Object* key,
                                    std::uint64_t valueRef, const Object* parsed,
                                    std::uint32_t info) {
    if (events_ != nullptr) {
        return HandEntry(walk, frame, i, key, valueRef, parsed, info);
    }
    plistDict& node = *frame.node;
    Entry* entry = nullptr;
    if (frame.object.IsDict()) {
        entry = KeyedEntry(node, frame.object, i, key, frame.seen);
        if (entry == nullptr) {
            return false;
        }
    } else if (keys_) {
        entry = &node.InsertShared(node.rootClass->PositionKey(static_cast<std::size_t>(i)));
    } else {
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, i);
        entry = &node.Insert(std::string_view(digits, result.ptr));
    }
    if (ReuseValue(node, *entry, valueRef)) {
        return true;
    }
    const Object value = ObjectOf(valueRef, parsed);
    if (value.IsContainer()) {
        plistDict* child = node.Attach(*entry, !value.IsDict(), arena_);
        if (value.count > 0) {
            Room(*child, value.count);
            walk.frames.push_back(Frame{child, value, info});
        }
        return true;
    }
    if (value.kind() == kUid) {
        return AppendUid(node, *entry, value);
    }
    if (!AppendScalar(node, *entry, value)) {
        return false;
    }
    RememberValue(*entry, valueRef);
    return true;
}

// Hands entry i of frame's container to events_ as MakeEntry builds it: its key, then its
// value, a container opened with info to be read next.
bool BinaryReader::HandEntry(Walk& walk, Frame& frame, std::uint64_t i, const Object* key,
                             std::uint64_t valueRef, const Object* parsed, std::uint32_t info) {
    if (frame.object.IsDict()) {
        std::string_view keyText;
        if (!KeyTextOf(ObjectOf(Ref(frame.object, i), key), keyText)) {
            return false;
        }
        if (!events_->Key(keyText)) {
            return Declined();
        }
    }
    const Object value = ObjectOf(valueRef, parsed);
    if (value.IsContainer()) {
        return HandContainer(walk, frame, value, info);
    }
    return HandScalar(value);
}

bool BinaryReader::HandContainer(Walk& walk, const Frame& frame, const Object& value,
                                 std::uint32_t info) {
    const auto count = static_cast<std::size_t>(value.count);
    if (!(value.IsDict() ? events_->BeginDictionary(count) : events_->BeginArray(count))) {
        return Declined();
    }
    if (value.count == 0) {
        return events_->End() || Declined();
    }
    // The frame stands for the container handed over: no node is built.
    walk.frames.push_back(Frame{frame.node, value, info});
    return true;
}

// Hands a scalar object or a UID over, with the checks AppendScalar and AppendUid make.
bool BinaryReader::HandScalar(const Object& object) {
    const std::string_view bytes(
        data_.data() + object.payload,
        object.kind() == kUtf16 ? 0 : static_cast<std::size_t>(object.count));
    bool taken = true;
    switch (object.kind()) {
        case kSimple:
            taken = events_->Boolean(object.marker == 0x09);
            break;
        case kInt:
            return HandInteger(object);
        case kUid: {
            std::uint64_t uid = 0;
            if (!UidOf(object, uid)) {
                return false;
            }
            taken = events_->Uid(uid);
            break;
        }
        case kReal:
            taken = events_->Real(RealOf(object));
            break;
        case kDate: {
            double seconds = 0;
            if (!DateOf(object, seconds)) {
                return false;
            }
            taken = events_->Date(seconds);
            break;
        }
        case kData:
            taken = events_->Data(bytes);
            break;
        case kAscii:
        case kUtf16:
            if (object.kind() == kAscii && text::IsAscii(bytes)) {
                taken = events_->String(bytes);
                break;
            }
            value_.clear();
            if (!AppendText(value_, object)) {
                return false;
            }
            taken = events_->String(value_);
            break;
        default:
            return Bad("not a property-list value", object.payload);
    }
    return taken || Declined();
}

// 1, 2 and 4 bytes hold unsigned values, 8 and 16 bytes signed ones.
bool BinaryReader::HandInteger(const Object& object) {
    const auto count = static_cast<std::size_t>(object.count);
    bool taken = true;
    if (count < 8) {
        taken = events_->Integer(static_cast<std::int64_t>(Be(object.payload, count)));
    } else if (count == 8) {
        taken = events_->Integer(static_cast<std::int64_t>(Be(object.payload, 8)));
    } else {
        const std::uint64_t high = Be(object.payload, 8);
        const std::uint64_t low = Be(object.payload + 8, 8);
        if (high == 0) {
            taken = low >> 63 == 0 ? events_->Integer(static_cast<std::int64_t>(low))
                                   : events_->Unsigned(low);
        } else if (high == ~std::uint64_t{0} && low >> 63 != 0) {
            taken = events_->Integer(static_cast<std::int64_t>(low));
        } else {
            value_.clear();
            AppendWide(value_, high, low);
            taken = events_->WideInteger(value_);
        }
    }
    return taken || Declined();
}

// The one pass: reads each container where it is first met, checking every entry, as nothing
// in the file is trusted, and builds it; a container met again was checked then, and is copied
// out unchecked once what it expands to is known to lie within the bounds. A file is refused
// for the first fault the checks find, before any value that could not be built, so that
// what is refused and why does not hang on the order the tree is built in.
BinaryReader::Outcome BinaryReader::Build(plistDict& root) {
    Walk walk(binary::MaxEntries(data_.size()), binary::MaxText(data_.size()));
    Object top;
    Outcome outcome = StartWalk(walk, top, root);
    if (outcome != Outcome::Read) {
        return outcome;
    }
    if (events_ != nullptr) {
        const bool taken = topScalar_     ? HandScalar(top)
                           : top.IsDict() ? events_->BeginDictionary(top.count)
                                          : events_->BeginArray(top.count);
        if (!taken) {
            return why_.empty() ? Fail(Outcome::Malformed, "the values were not taken", 0)
                                : Outcome::Malformed;
        }
        if (topScalar_) {
            return Outcome::Read;
        }
    } else if (topScalar_) {
        // The root value owns its text, as it is in no tree of the document's store.
        arena_ = nullptr;
        return AppendScalar(*scalarRoot_, scalarRoot_->Insert("0"), top) ? Outcome::Read
                                                                         : Outcome::Malformed;
    } else {
        root.isArray = !top.IsDict();
        Room(root, top.count);
    }
    if (arena_ != nullptr) {
        recentValues_.resize(kRecentValues);
    }
    while (outcome == Outcome::Read && !walk.frames.empty()) {
        Frame& frame = walk.frames.back();
        if (frame.next == frame.object.count) {
            outcome = CloseContainer(walk);
        } else if (frame.info == kCopy) {
            outcome = CopyEntry(walk, frame);
        } else {
            outcome = CheckEntry(walk, frame);
        }
    }
    if (outcome != Outcome::Read || !walk.stopped) {
        return outcome;
    }
    if (walk.tooLarge) {
        return TooLarge(walk, refAt_);  // not met: the checks refuse such a file first
    }
    why_ = std::move(walk.why);
    where_ = walk.where;
    return Outcome::Malformed;
}

BinaryReader::Outcome BinaryReader::Read(std::string_view bytes, plistDict& root,
                                         std::string& why) {
    std::uint64_t where = 0;
    return Read(bytes, root, why, where);
}

BinaryReader::Outcome BinaryReader::Read(std::string_view bytes, plistDict& root, std::string& why,
                                         std::uint64_t& where) {
    return Read(bytes, root, nullptr, why, where);
}

BinaryReader::Outcome BinaryReader::Read(std::string_view bytes, ValueEvents& events,
                                         std::string& why, std::uint64_t& where) {
    BinaryReader reader(bytes);
    // Stands for every container handed over, and takes a root of any type: nothing is built
    // into it.
    plistDict stand;
    reader.scalarRoot_ = &stand;
    reader.events_ = &events;
    const Outcome outcome = reader.ReadTrailer() ? reader.Build(stand) : Outcome::Malformed;
    why = std::move(reader.why_);
    where = reader.where_;
    return outcome;
}

BinaryReader::Outcome BinaryReader::Read(std::string_view bytes, plistDict& root,
                                         plistDict* scalarRoot, std::string& why,
                                         std::uint64_t& where) {
    BinaryReader reader(bytes);
    reader.scalarRoot_ = scalarRoot;
    if (root.rootClass != nullptr && root.sharesTexts_) {
        reader.arena_ = &root.rootClass->texts();
        reader.keys_.emplace(*reader.arena_);
        if (bytes.size() >= (std::size_t{1} << 18)) {
            // A binary file holds its tree in a third of the bytes XML takes: a quarter of a
            // megabyte of it fills megabytes of texts, best kept in huge pages from the start.
            reader.arena_->ExpectMegabytes();
        }
    }
    const Outcome outcome = reader.ReadTrailer() ? reader.Build(root) : Outcome::Malformed;
    why = std::move(reader.why_);
    where = reader.where_;
    return outcome;
}

}  // namespace proplist
