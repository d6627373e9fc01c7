// SPDX-License-Identifier: BSD-2-Clause
#include "IniText.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <string_view>
#include <utility>

#include <proplist/controls.h>

namespace proplist::qt::detail {

namespace {

// The control characters the INI format writes as a backslash and a letter, as C does.
constexpr std::pair<char16_t, char16_t> kEscapeLetters[] = {
    {u'\a', u'a'}, {u'\b', u'b'}, {u'\f', u'f'}, {u'\n', u'n'},
    {u'\r', u'r'}, {u'\t', u't'}, {u'\v', u'v'}};

// The letter c is escaped with, or 0.
char16_t EscapeLetter(char16_t c) {
    // A linear search over the seven pairs. The 0 that marks "no letter" cannot collide with an
    // entry, because NUL has no letter here; EscapeIni writes it as "\0" on its own.
    for (const auto& [control, letter] : kEscapeLetters) {
        if (c == control) {
            return letter;
        }
    }
    return 0;
}

// The control character a backslash and letter stand for, or 0.
char16_t EscapedControl(char16_t letter) {
    // The reverse lookup. A 0 result makes UnescapeIni go on to try quotes, "x" and octal digits.
    for (const auto& [control, escaped] : kEscapeLetters) {
        if (letter == escaped) {
            return control;
        }
    }
    return 0;
}

// The forms in which the INI format keeps what is not a plain string.
constexpr std::u16string_view kIniForms[] = {u"@ByteArray(", u"@String(", u"@Variant(",
                                             u"@DateTime(",  u"@Rect(",   u"@Size(",
                                             u"@Point(",     u"@Invalid("};

bool IsIniForm(const QString& text) {
    // Besides a known opening, the text must start with "@" and end with ")". So "@Rect(1 2",
    // which has no closing parenthesis, stays a plain string.
    if (!text.startsWith(u'@') || !text.endsWith(u')')) {
        return false;
    }
    for (const std::u16string_view form : kIniForms) {
        if (QStringView(text).startsWith(QStringView(form.data(), qsizetype(form.size())))) {
            return true;
        }
    }
    return false;
}

// Integers of the text between "@Form(" and ")", separated by spaces; false unless there are
// exactly count of them.
bool IniArguments(QStringView text, qsizetype count, int* out) {
    // Callers pass only text that already matched a form, so a "(" is present and the last unit is
    // ")". For "@Size(4 3)", inner is "4 3".
    const qsizetype open = text.indexOf(u'(');
    const QStringView inner = text.sliced(open + 1).chopped(1);
    // Empty parts are skipped, so runs of spaces are tolerated: "@Point(1  2)" still yields two
    // parts.
    const auto parts = inner.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != count) {
        return false;
    }
    for (qsizetype i = 0; i < count; ++i) {
        bool ok = false;
        // On a false return, out may be partly filled; callers use it only after true.
        out[i] = parts[i].toInt(&ok);
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool Unholdable(QStringView text, qsizetype i) {
    const char16_t c = text.at(i).unicode();
    // Below 0x20, only tab, line feed and carriage return are holdable.
    if (c < 0x20) {
        return c != u'\t' && c != u'\n' && c != u'\r';
    }
    if (c == 0xFFFE || c == 0xFFFF) {
        return true;
    }
    if (QChar::isHighSurrogate(c)) {
        // A high surrogate counts as holdable only when a low one follows. A high surrogate as the
        // last unit is unholdable.
        return i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate();
    }
    if (QChar::isLowSurrogate(c)) {
        return i == 0 || !text.at(i - 1).isHighSurrogate();
    }
    return false;
}

bool HoldsUnholdable(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (Unholdable(text, i)) {
            return true;
        }
    }
    return false;
}

QString EscapeIni(const QString& text, bool latin1) {
    QString out;
    // Escapes lengthen the text, so a quarter more is reserved as a guess.
    out.reserve(text.size() + text.size() / 4);
    // Stays true across a run of escaped hex digits, since the continue below skips the reset. NUL
    // followed by "12" gives "\0\x31\x32", because "\012" would read back as one octal code.
    bool escapeHexDigit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // A hex digit right after "\x1f" or "\0" would be read as part of it.
        if (escapeHexDigit && (HexDigitValue(c) >= 0)) {
            out += QStringLiteral("\\x") + QString::number(uint(c), 16);
            continue;
        }
        escapeHexDigit = false;
        if (c == u'\0') {
            out += QLatin1String("\\0");
            escapeHexDigit = true;
        } else if (const char16_t letter = EscapeLetter(c); letter != 0) {
            out += u'\\';
            out += QChar(letter);
        } else if (c == u'"' || c == u'\\') {
            out += u'\\';
            out += QChar(c);
        } else if (c < 0x20 || (c >= 0x7F && (latin1 || c <= 0x9F)) || Unholdable(text, i)) {
            out += QStringLiteral("\\x") + QString::number(uint(c), 16);
            escapeHexDigit = true;
        } else {
            out += QChar(c);
        }
    }
    return out;
}

QString UnescapeIni(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A backslash as the last unit has nothing to escape and is copied as it stands.
        if (c != u'\\' || i + 1 == text.size()) {
            out += QChar(c);
            continue;
        }
        // The pre-increment consumes the escape letter, so the loop resumes after it.
        const char16_t next = text[++i].unicode();
        if (const char16_t control = EscapedControl(next); control != 0) {
            out += QChar(control);
            continue;
        }
        switch (next) {
            case u'"':
            case u'\'':
            case u'?':
            case u'\\':
                out += QChar(next);
                break;
            case u'x': {
                char16_t code = 0;
                int digits = 0;
                // At most four hex digits are read, which fills one UTF-16 unit: "\x1f" gives
                // 0x1F. A "\x" with no digit after it is kept literally.
                while (digits < 4 && i + 1 < text.size() &&
                       HexDigitValue(text[i + 1].unicode()) >= 0) {
                    code = static_cast<char16_t>(code * 16 + HexDigitValue(text[++i].unicode()));
                    ++digits;
                }
                if (digits == 0) {
                    out += QLatin1String("\\x");
                } else {
                    out += QChar(code);
                }
                break;
            }
            default:
                // "\101" gives 1·64 + 0·8 + 1 = 65, which is "A". Three digits reach at most 0777,
                // which is 511.
                if (next >= u'0' && next <= u'7') {
                    // Octal, as in C: up to three digits.
                    char16_t code = static_cast<char16_t>(next - u'0');
                    for (int digits = 1; digits < 3 && i + 1 < text.size() && text[i + 1] >= u'0' &&
                                         text[i + 1] <= u'7';
                         ++digits) {
                        code = static_cast<char16_t>(code * 8 + (text[++i].unicode() - u'0'));
                    }
                    out += QChar(code);
                } else {
                    // An unknown escape such as "\q" keeps both its backslash and its letter.
                    out += u'\\';
                    out += QChar(next);
                }
        }
    }
    return out;
}

bool IniText(const QVariant& v, QString& text) {
    switch (v.typeId()) {
        case QMetaType::UnknownType:
            // ValueOfString turns this back into an invalid QVariant.
            text = QStringLiteral("@Invalid()");
            return true;
        case QMetaType::QRect: {
            const QRect r = v.toRect();
            // The order is x, y, width, height, matching what IniArguments reads back with count
            // 4: QRect(0, 0, 4, 3) gives "@Rect(0 0 4 3)".
            text = QStringLiteral("@Rect(%1 %2 %3 %4)")
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height());
            return true;
        }
        case QMetaType::QSize: {
            const QSize s = v.toSize();
            text = QStringLiteral("@Size(%1 %2)").arg(s.width()).arg(s.height());
            return true;
        }
        case QMetaType::QPoint: {
            const QPoint p = v.toPoint();
            text = QStringLiteral("@Point(%1 %2)").arg(p.x()).arg(p.y());
            return true;
        }
        case QMetaType::QKeySequence: {
            // A key sequence is kept as its text, which reads back as one.
            const QString keys = v.toString();
            if (HoldsUnholdable(keys)) {
                text = QStringLiteral("@String(") + EscapeIni(keys, false) + u')';
            } else {
                // A leading "@" is doubled so that ValueOfString's "@@" rule strips it instead of
                // reading a form.
                text = keys.startsWith(u'@') ? u'@' + keys : keys;
            }
            return true;
        }
        default:
            break;
    }
    // Every other type goes through QDataStream. ValueOfString sets the same versions, Qt_5_6 for
    // dates and Qt_4_0 otherwise, so the two must be changed together.
    const bool dateTime = v.typeId() == QMetaType::QDateTime;
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
        stream << v;
        // On failure, text is left untouched and the caller writes nothing.
        if (stream.status() != QDataStream::Ok) {
            return false;
        }
    }
    // Latin-1 maps each byte to one unit from 0 to 0xFF, and the latin1 escaping then writes every
    // control byte and every byte from 0x7F up as an escape.
    text = (dateTime ? QStringLiteral("@DateTime(") : QStringLiteral("@Variant(")) +
           EscapeIni(QString::fromLatin1(bytes), true) + u')';
    return true;
}

QVariant ValueOfString(const QString& text) {
    // The checks run from cheapest to dearest, and only a recognised form is unescaped.
    if (!text.startsWith(u'@')) {
        return text;
    }
    if (text.startsWith(u"@@")) {
        // This is the inverse of the doubling in StringText: "@@x" gives "@x".
        return text.sliced(1);
    }
    if (!IsIniForm(text)) {
        return text;
    }
    const QString form = UnescapeIni(text);
    const QStringView view(form);
    if (view.startsWith(u"@String(")) {
        // 8 is the length of "@String(", and chopped(1) drops the ")".
        return view.sliced(8).chopped(1).toString();
    }
    if (view.startsWith(u"@ByteArray(")) {
        return view.sliced(11).chopped(1).toLatin1();
    }
    if (view == u"@Invalid()") {
        return QVariant();
    }
    if (view.startsWith(u"@Variant(") || view.startsWith(u"@DateTime(")) {
        // The second unit tells "@DateTime(" (prefix length 10) from "@Variant(" (prefix length
        // 9).
        const bool dateTime = view[1] == u'D';
        QByteArray bytes = view.sliced(dateTime ? 10 : 9).chopped(1).toLatin1();
        QDataStream stream(&bytes, QIODevice::ReadOnly);
        stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
        QVariant value;
        stream >> value;
        // The value is accepted only when the stream read cleanly and consumed every byte.
        // Otherwise the original text, escapes and all, is returned as a string.
        if (stream.status() == QDataStream::Ok && stream.atEnd()) {
            return value;
        }
        return text;
    }
    // Sized for the largest form, Rect's four integers.
    int numbers[4];
    if (view.startsWith(u"@Rect(") && IniArguments(view, 4, numbers)) {
        return QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
    }
    if (view.startsWith(u"@Size(") && IniArguments(view, 2, numbers)) {
        return QSize(numbers[0], numbers[1]);
    }
    if (view.startsWith(u"@Point(") && IniArguments(view, 2, numbers)) {
        return QPoint(numbers[0], numbers[1]);
    }
    // A known form with the wrong count, such as "@Size(1)", stays a string.
    return text;
}

QString StringText(const QString& text) {
    // A string holding a NUL becomes "@String(\0)"; "@x" becomes "@@x".
    if (HoldsUnholdable(text)) {
        return QStringLiteral("@String(") + EscapeIni(text, false) + u')';
    }
    return text.startsWith(u'@') ? u'@' + text : text;
}

}  // namespace proplist::qt::detail
