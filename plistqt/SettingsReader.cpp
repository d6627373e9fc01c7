// SPDX-License-Identifier: BSD-2-Clause
#include "SettingsReader.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>

#include <proplist/plist.h>
#include "IniText.h"
#include "SettingsKeys.h"

namespace proplist::qt::detail {

namespace {

// Declared ahead because ReadValue and ReadArray/ReadMap call each other, one level of nesting per
// call.
bool ReadValue(const plistDict::EntryRef& entry, QVariant& out, int depth);

// The four white-space characters XML allows between tokens; Trimmed strips them from a value's
// ends and ReadData drops them anywhere inside base64.
bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool ReadInteger(std::string_view text, QVariant& out) {
    text = Trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    // A sign is taken once here, so "-0x10" reads as base 16 with digits "10" and gives -16.
    const bool negative = !text.empty() && text.front() == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    int base = 10;
    // Requiring more than two characters leaves "0x" alone in base 10, where from_chars stops at
    // the 'x' and the length check below refuses it.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    }
    // Refuses a second sign such as "+-5" or "--5", which would otherwise reach from_chars.
    if (digits.empty() || digits.front() == '-' || digits.front() == '+') {
        return false;
    }
    std::uint64_t magnitude = 0;
    const auto result =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    // Refuses values beyond 64 bits as well as anything left over after the digits, such as
    // "12abc".
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) {
        return false;
    }
    if (negative) {
        // 2^63 is the magnitude of the smallest int64, so "-9223372036854775808" is read and
        // "-9223372036854775809" is refused; negating it as a signed value would overflow, which
        // is why it takes its own branch.
        constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
        if (magnitude > kMinMagnitude) {
            return false;
        }
        const std::int64_t value = magnitude == kMinMagnitude
                                       ? std::numeric_limits<std::int64_t>::min()
                                       : -static_cast<std::int64_t>(magnitude);
        // Picks the narrowest type that holds the value, so -5 gives an int and -3000000000 gives
        // a qlonglong.
        out = value >= std::numeric_limits<int>::min() ? QVariant(int(value))
                                                       : QVariant(qlonglong(value));
        return true;
    }
    // 3000000000 gives a qlonglong, and anything from 2^63 upward gives a qulonglong.
    if (magnitude <= std::uint64_t(std::numeric_limits<int>::max())) {
        out = int(magnitude);
    } else if (magnitude <= std::uint64_t(std::numeric_limits<qlonglong>::max())) {
        out = qlonglong(magnitude);
    } else {
        out = qulonglong(magnitude);
    }
    return true;
}

bool ReadReal(std::string_view text, QVariant& out) {
    text = Trimmed(text);
    // "+infinity" is how some writers spell infinity.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0.0;
    // Floating-point from_chars takes no leading '+', so the sign is dropped above; it does take
    // "inf", "infinity" and "nan".
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ptr != text.data() + text.size() ||
        (result.ec != std::errc() && result.ec != std::errc::result_out_of_range)) {
        return false;
    }
    out = value;
    return true;
}

bool ReadDate(std::string_view text, QVariant& out) {
    QString written = FromUtf8(Trimmed(text));
    // The library writes a year before 1000 in fewer digits than four.
    const qsizetype dash = written.indexOf(u'-');
    // A dash at index 1 to 3 means a short year: "999-01-01T00:00:00Z" gets one "0" and becomes
    // "0999-01-01T00:00:00Z".
    if (dash > 0 && dash < 4) {
        written.prepend(QString(4 - dash, u'0'));
    }
    QDateTime value = QDateTime::fromString(written, Qt::ISODateWithMs);
    if (!value.isValid()) {
        // A date with no time part, such as "2001-02-03", reads as midnight.
        const QDate date = QDate::fromString(written, Qt::ISODate);
        if (!date.isValid()) {
            return false;
        }
        value = QDateTime(date, QTime(0, 0));
    }
    // A date written without a zone is taken as it stands, in UTC.
    if (value.timeSpec() == Qt::LocalTime) {
        value = QDateTime(value.date(), value.time(), Qt::UTC);
    }
    // A time written with an offset such as "+02:00" is shifted, so every date reads back in UTC.
    out = value.toUTC();
    return true;
}

bool ReadData(std::string_view text, QVariant& out) {
    QByteArray base64;
    base64.reserve(qsizetype(text.size()));
    for (const char c : text) {
        if (!IsXmlSpace(c)) {
            base64 += c;
        }
    }
    // Abort mode refuses any character outside the base64 alphabet instead of skipping it.
    auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return false;
    }
    out = *decoded;
    return true;
}

bool ReadArray(const plistDict& node, QVariant& out, int depth) {
    QVariantList list;
    const std::int32_t count = node.count();
    list.reserve(count);
    bool strings = true;
    for (std::int32_t i = 0; i < count; ++i) {
        QVariant element;
        if (!ReadValue(node.EntryAt(std::size_t(i)), element, depth + 1)) {
            return false;
        }
        // One element that is not a QString turns off the QStringList reading for the whole array.
        strings = strings && element.typeId() == QMetaType::QString;
        list.append(std::move(element));
    }
    // An array of strings alone reads as a QStringList; an empty one is just a list.
    if (strings && !list.isEmpty()) {
        QStringList texts;
        texts.reserve(list.size());
        for (const QVariant& element : list) {
            texts.append(element.toString());
        }
        out = texts;
    } else {
        out = list;
    }
    return true;
}

bool ReadMap(const plistDict& node, QVariant& out, int depth) {
    QVariantMap map;
    const std::int32_t count = node.count();
    for (std::int32_t i = 0; i < count; ++i) {
        const plistDict::EntryRef entry = node.EntryAt(std::size_t(i));
        QVariant value;
        if (!ReadValue(entry, value, depth + 1)) {
            return false;
        }
        // The keys of a dictionary inside a value are taken as they stand, without the "%"
        // decoding group keys get; of two equal keys, QMap::insert keeps the later.
        map.insert(FromUtf8(entry.key), value);
    }
    out = map;
    return true;
}

// The value of a scalar, or of an array or a dictionary inside a value; false for a value
// these settings cannot hold.
bool ReadValue(const plistDict::EntryRef& entry, QVariant& out, int depth) {
    // Both nested values and groups count toward kMaxDepth, so a deep file is refused instead of
    // recursing without bound.
    if (depth > kMaxDepth) {
        return false;
    }
    // Only arrays and dictionaries carry a node; scalars carry a type name and their text.
    if (entry.node != nullptr) {
        return entry.node->isArray ? ReadArray(*entry.node, out, depth)
                                   : ReadMap(*entry.node, out, depth);
    }
    const std::string_view type = entry.type;
    if (type == "string") {
        // Strings go through ValueOfString, which comes from the same IniText helpers the writer
        // uses for its INI spellings.
        out = ValueOfString(FromUtf8(entry.value));
        return true;
    }
    if (type == "integer") {
        return ReadInteger(entry.value, out);
    }
    if (type == "real") {
        return ReadReal(entry.value, out);
    }
    if (type == "boolean") {
        // Only the exact texts "true" and "false" are accepted; anything else fails the whole
        // read.
        if (entry.value != "true" && entry.value != "false") {
            return false;
        }
        out = entry.value == "true";
        return true;
    }
    if (type == "date") {
        return ReadDate(entry.value, out);
    }
    if (type == "data") {
        return ReadData(entry.value, out);
    }
    // Any other type name makes the file unreadable as settings.
    return false;
}

// Reads the entries of a group's dictionary into map, under prefix.
bool ReadGroup(const plistDict& node, const QString& prefix, QSettings::SettingsMap& map,
               int depth) {
    if (depth > kMaxDepth) {
        return false;
    }
    const std::int32_t count = node.count();
    for (std::int32_t i = 0; i < count; ++i) {
        const plistDict::EntryRef entry = node.EntryAt(std::size_t(i));
        // The group prefix is joined with the decoded key, so prefix "Window" and entry "Pos\\X"
        // give "Window/Pos/X", which is the same key a nested dictionary "Pos" holding "X" gives.
        const QString key = JoinPath(prefix, DecodeKey(FromUtf8(entry.key)));
        // A dictionary is a group and is read with one more level of depth; an array is a value.
        if (entry.node != nullptr && !entry.node->isArray) {
            if (!ReadGroup(*entry.node, key, map, depth + 1)) {
                return false;
            }
            continue;
        }
        QVariant value;
        // A key of no name is a group's own value; at the root it has no place in QSettings.
        // Nor have two keys QSettings spells alike ("a\\b" beside a dictionary "a" holding "b",
        // "a%2Fb", "a\\\\b"): a QSettings that kept one of them would write the other away.
        if (key.isEmpty() || map.contains(key) || !ReadValue(entry, value, depth)) {
            return false;
        }
        map.insert(key, value);
    }
    return true;
}

}  // namespace

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsXmlSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsXmlSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool ReadSettingsTree(std::string_view bytes, QSettings::SettingsMap& map, bool* binary) {
    QSettings::SettingsMap read;
    // No bytes give an empty map and success, and *binary is left untouched.
    if (!bytes.empty()) {
        plist doc;
        doc.LoadFromMemory(bytes);
        // Settings are a dictionary: a file of another root is no settings file.
        if (doc.error || doc.rootType() != "dict" || !ReadGroup(*doc.root, {}, read, 0)) {
            return false;
        }
        if (binary != nullptr) {
            *binary = doc.isBinary;
        }
    }
    // The map is filled into a local copy and swapped in only after the whole file has read, so a
    // failure leaves the caller's map unchanged.
    map.swap(read);
    return true;
}

}  // namespace proplist::qt::detail
