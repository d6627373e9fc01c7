// SPDX-License-Identifier: BSD-2-Clause
#include "SettingsKeys.h"

#include <QByteArray>
#include <algorithm>

#include <proplist/controls.h>
#include "IniText.h"

namespace proplist::qt::detail {

// Escapes each '%', each '\\' and each unit Unholdable flags as '%' and two hex digits, or '%U'
// and four for units above 0xFF; other units pass unchanged, and DecodeKey reads both forms back.
QString EncodePart(QStringView part) {
    QString out;
    for (qsizetype i = 0; i < part.size(); ++i) {
        const char16_t c = part[i].unicode();
        if (c == u'%' || c == u'\\' || Unholdable(part, i)) {
            const unsigned code = c;
            out += u'%';
            // Codes up to 0xFF fit in two digits, so only larger ones take the U marker and the
            // two higher nibbles.
            if (code > 0xFF) {
                out += u'U';
                out += QLatin1Char(HexDigit(code >> 12U));
                out += QLatin1Char(HexDigit(code >> 8U));
            }
            out += QLatin1Char(HexDigit(code >> 4U));
            out += QLatin1Char(HexDigit(code));
        } else {
            out += QChar(c);
        }
    }
    return out;
}

QString DecodeKey(QStringView key) {
    // Keys with neither escape character are returned as they are, without running the loop.
    if (!key.contains(u'\\') && !key.contains(u'%')) {
        return key.toString();
    }
    QString out;
    out.reserve(key.size());
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t c = key[i].unicode();
        // A backslash always decodes to '/'.
        if (c == u'\\') {
            out += u'/';
            continue;
        }
        if (c == u'%') {
            // The two-digit form is tried first; each test needs both digits to lie inside the
            // key.
            const int high = i + 2 < key.size() ? HexDigitValue(key[i + 1].unicode()) : -1;
            const int low = i + 2 < key.size() ? HexDigitValue(key[i + 2].unicode()) : -1;
            if (high >= 0 && low >= 0) {
                out += QChar(high * 16 + low);
                i += 2;
                continue;
            }
            // Then 'U' and four hex digits are tried; if neither form matches, the '%' falls
            // through and is kept as an ordinary character.
            if (i + 5 < key.size() && key[i + 1] == u'U') {
                bool hex = true;
                char16_t code = 0;
                for (int d = 2; d <= 5 && hex; ++d) {
                    const int digit = HexDigitValue(key[i + d].unicode());
                    hex = digit >= 0;
                    code = static_cast<char16_t>(code * 16 + (hex ? digit : 0));
                }
                if (hex) {
                    out += QChar(code);
                    i += 5;
                    continue;
                }
            }
        }
        out += QChar(c);
    }
    return out;
}

QString JoinPath(const QString& prefix, const QString& path) {
    QString joined = prefix;
    // Empty parts are dropped, so prefix "g" with path "/a//b/" gives "g/a/b", and an empty prefix
    // adds no leading slash.
    const auto parts = QStringView(path).split(u'/', Qt::SkipEmptyParts);
    for (const QStringView part : parts) {
        if (!joined.isEmpty()) {
            joined += u'/';
        }
        joined += part;
    }
    return joined;
}

void AppendUtf8(std::string& out, QStringView text) {
    qsizetype i = 0;
    // ASCII units are copied one by one; from the first non-ASCII unit on, the rest is converted
    // in one go, which keeps a surrogate pair together.
    for (; i < text.size() && text[i].unicode() < 0x80; ++i) {
        out += static_cast<char>(text[i].unicode());
    }
    if (i < text.size()) {
        const QByteArray rest = text.sliced(i).toUtf8();
        out.append(rest.constData(), std::size_t(rest.size()));
    }
}

std::string Utf8(QStringView text) {
    std::string out;
    AppendUtf8(out, text);
    return out;
}

void AppendKeyPart(std::string& out, QStringView part) {
    for (qsizetype i = 0; i < part.size(); ++i) {
        // The part is escaped as a whole only if some unit needs it; otherwise it is appended
        // unchanged.
        if (part[i] == u'%' || part[i] == u'\\' || Unholdable(part, i)) {
            AppendUtf8(out, EncodePart(part));
            return;
        }
    }
    AppendUtf8(out, part);
}

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool IsNormalized(const QSettings::SettingsMap& map) {
    // A key passes when it has no leading, trailing or doubled '/'; "a/b" and the empty key pass,
    // while "/a", "a/" and "a//b" fail.
    return std::all_of(map.keyBegin(), map.keyEnd(), [](const QString& key) {
        bool slash = true;  // as if one came before the key: it may not start with one
        for (const QChar c : key) {
            if (c == u'/' && slash) {
                return false;
            }
            slash = c == u'/';
        }
        return !slash || key.isEmpty();
    });
}

}  // namespace proplist::qt::detail
