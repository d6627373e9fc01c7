// SPDX-License-Identifier: BSD-2-Clause
#include <proplist/qt/PlistSettings.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QDataStream>
#include <QDateTime>
#include <QFileDevice>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QMutex>
#include <QMutexLocker>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QVariant>

#include <proplist/plist.h>

namespace proplist::qt {

namespace {

// Values nest no deeper than a file may (the library's limit), so that a value QSettings
// hands over cannot run this code out of stack either.
constexpr int kMaxDepth = 512;

// --- Text in the INI format's spelling -----------------------------------------------------

bool IsHexDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

int HexValue(char16_t c) {
    if (c <= u'9') {
        return c - u'0';
    }
    return (c | 0x20) - u'a' + 10;
}

// Whether the UTF-16 unit at i of text is one an XML property list cannot hold: a control
// character other than tab, line feed and carriage return, U+FFFE, U+FFFF, or half of a
// surrogate pair without its other half.
bool Unholdable(QStringView text, qsizetype i) {
    const char16_t c = text.at(i).unicode();
    if (c < 0x20) {
        return c != u'\t' && c != u'\n' && c != u'\r';
    }
    if (c == 0xFFFE || c == 0xFFFF) {
        return true;
    }
    if (QChar::isHighSurrogate(c)) {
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

// The control characters the INI format writes as a backslash and a letter, as C does.
constexpr std::pair<char16_t, char16_t> kEscapeLetters[] = {
    {u'\a', u'a'}, {u'\b', u'b'}, {u'\f', u'f'}, {u'\n', u'n'},
    {u'\r', u'r'}, {u'\t', u't'}, {u'\v', u'v'}};

// The letter c is escaped with, or 0.
char16_t EscapeLetter(char16_t c) {
    for (const auto& [control, letter] : kEscapeLetters) {
        if (c == control) {
            return letter;
        }
    }
    return 0;
}

// The control character a backslash and letter stand for, or 0.
char16_t EscapedControl(char16_t letter) {
    for (const auto& [control, escaped] : kEscapeLetters) {
        if (letter == escaped) {
            return control;
        }
    }
    return 0;
}

// text with its control characters, backslashes and quotes escaped as the INI format escapes
// them in its files ("\0", "\n", "\x1f"...). latin1 marks text that stands for bytes (the
// "@Variant(...)" forms), whose bytes from 0x7F up are escaped too.
QString EscapeIni(const QString& text, bool latin1) {
    QString out;
    out.reserve(text.size() + text.size() / 4);
    bool escapeHexDigit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // A hex digit right after "\x1f" or "\0" would be read as part of it.
        if (escapeHexDigit && IsHexDigit(c)) {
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

// The inverse of EscapeIni; an escape it does not know stays as it stands.
QString UnescapeIni(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\\' || i + 1 == text.size()) {
            out += QChar(c);
            continue;
        }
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
                while (digits < 4 && i + 1 < text.size() && IsHexDigit(text[i + 1].unicode())) {
                    code = static_cast<char16_t>(code * 16 + HexValue(text[++i].unicode()));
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
                    out += u'\\';
                    out += QChar(next);
                }
        }
    }
    return out;
}

// The forms in which the INI format keeps what is not a plain string.
constexpr std::u16string_view kIniForms[] = {u"@ByteArray(", u"@String(", u"@Variant(",
                                             u"@DateTime(",  u"@Rect(",   u"@Size(",
                                             u"@Point(",     u"@Invalid("};

bool IsIniForm(const QString& text) {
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

// v as the INI format writes a value that is no plain string, escaped; false when v cannot
// be written (a type QDataStream cannot save).
bool IniText(const QVariant& v, QString& text) {
    switch (v.typeId()) {
        case QMetaType::UnknownType:
            text = QStringLiteral("@Invalid()");
            return true;
        case QMetaType::QRect: {
            const QRect r = v.toRect();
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
                text = keys.startsWith(u'@') ? u'@' + keys : keys;
            }
            return true;
        }
        default:
            break;
    }
    const bool dateTime = v.typeId() == QMetaType::QDateTime;
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
        stream << v;
        if (stream.status() != QDataStream::Ok) {
            return false;
        }
    }
    text = (dateTime ? QStringLiteral("@DateTime(") : QStringLiteral("@Variant(")) +
           EscapeIni(QString::fromLatin1(bytes), true) + u')';
    return true;
}

// Integers of the text between "@Form(" and ")", separated by spaces; false unless there are
// exactly count of them.
bool IniArguments(QStringView text, qsizetype count, int* out) {
    const qsizetype open = text.indexOf(u'(');
    const QStringView inner = text.sliced(open + 1).chopped(1);
    const auto parts = inner.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != count) {
        return false;
    }
    for (qsizetype i = 0; i < count; ++i) {
        bool ok = false;
        out[i] = parts[i].toInt(&ok);
        if (!ok) {
            return false;
        }
    }
    return true;
}

// The value a string of the file stands for: a string that starts with "@@" is itself less
// one "@"; one in a form of the INI format is the value of that form; any other, and a form
// that does not read as one, is itself.
QVariant ValueOfString(const QString& text) {
    if (!text.startsWith(u'@')) {
        return text;
    }
    if (text.startsWith(u"@@")) {
        return text.sliced(1);
    }
    if (!IsIniForm(text)) {
        return text;
    }
    const QString form = UnescapeIni(text);
    const QStringView view(form);
    if (view.startsWith(u"@String(")) {
        return view.sliced(8).chopped(1).toString();
    }
    if (view.startsWith(u"@ByteArray(")) {
        return view.sliced(11).chopped(1).toLatin1();
    }
    if (view == u"@Invalid()") {
        return QVariant();
    }
    if (view.startsWith(u"@Variant(") || view.startsWith(u"@DateTime(")) {
        const bool dateTime = view[1] == u'D';
        QByteArray bytes = view.sliced(dateTime ? 10 : 9).chopped(1).toLatin1();
        QDataStream stream(&bytes, QIODevice::ReadOnly);
        stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
        QVariant value;
        stream >> value;
        if (stream.status() == QDataStream::Ok && stream.atEnd()) {
            return value;
        }
        return text;
    }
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
    return text;
}

// The text a QString is written as.
QString StringText(const QString& text) {
    if (HoldsUnholdable(text)) {
        return QStringLiteral("@String(") + EscapeIni(text, false) + u')';
    }
    return text.startsWith(u'@') ? u'@' + text : text;
}

// --- Keys ------------------------------------------------------------------------------------

// One part of a key path as a dictionary key: "%", "\" and what a property list cannot hold
// as "%" and two hexadecimal digits, or "%U" and four, as the INI format spells them.
QString EncodePart(QStringView part) {
    QString out;
    for (qsizetype i = 0; i < part.size(); ++i) {
        const char16_t c = part[i].unicode();
        if (c == u'%' || c == u'\\' || Unholdable(part, i)) {
            out += c <= 0xFF
                       ? QStringLiteral("%%1").arg(uint(c), 2, 16, QLatin1Char('0')).toUpper()
                       : QStringLiteral("%U%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        } else {
            out += QChar(c);
        }
    }
    return out;
}

// The key path a dictionary key stands for: the parts between its "\" with their "%"
// escapes decoded; a "%" that begins no escape stands for itself.
QString DecodeKey(QStringView key) {
    if (!key.contains(u'\\') && !key.contains(u'%')) {
        return key.toString();
    }
    QString out;
    out.reserve(key.size());
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t c = key[i].unicode();
        if (c == u'\\') {
            out += u'/';
            continue;
        }
        if (c == u'%') {
            if (i + 2 < key.size() && IsHexDigit(key[i + 1].unicode()) &&
                IsHexDigit(key[i + 2].unicode())) {
                out += QChar(HexValue(key[i + 1].unicode()) * 16 + HexValue(key[i + 2].unicode()));
                i += 2;
                continue;
            }
            if (i + 5 < key.size() && key[i + 1] == u'U') {
                bool hex = true;
                char16_t code = 0;
                for (int d = 2; d <= 5 && hex; ++d) {
                    hex = IsHexDigit(key[i + d].unicode());
                    code = static_cast<char16_t>(code * 16 +
                                                 (hex ? HexValue(key[i + d].unicode()) : 0));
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

// prefix and path joined as QSettings spells a key: parts between single "/", none empty.
QString JoinPath(const QString& prefix, const QString& path) {
    QString joined = prefix;
    const auto parts = QStringView(path).split(u'/', Qt::SkipEmptyParts);
    for (const QStringView part : parts) {
        if (!joined.isEmpty()) {
            joined += u'/';
        }
        joined += part;
    }
    return joined;
}

// Appends text to out in UTF-8; ASCII, the usual text of settings, without a conversion.
void AppendUtf8(std::string& out, QStringView text) {
    qsizetype i = 0;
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

// Appends part to out as a dictionary key (see EncodePart).
void AppendKeyPart(std::string& out, QStringView part) {
    for (qsizetype i = 0; i < part.size(); ++i) {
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

// --- Writing ---------------------------------------------------------------------------------

// Where a value goes: under key in a dictionary, or appended to an array (key empty).
struct Place {
    plistDict* node;
    std::string_view key;
    bool append;
};

class Writer {
  public:
    explicit Writer(plist& doc) : doc_(doc) {}

    // Writes value to place; false when it cannot be written (or the library refused it).
    bool Put(const Place& place, const QVariant& value, int depth) {
        if (depth > kMaxDepth) {
            return false;
        }
        plistDict& node = *place.node;
        switch (value.typeId()) {
            case QMetaType::QString:
                PutString(place, value.toString());
                break;
            case QMetaType::Bool:
                place.append ? node.AppendBoolean(value.toBool())
                             : node.SetBoolean(place.key, value.toBool());
                break;
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::Long:
            case QMetaType::SChar:
            case QMetaType::Char:
                place.append ? node.AppendInteger64(value.toLongLong())
                             : node.SetInteger64(place.key, value.toLongLong());
                break;
            case QMetaType::UInt:
            case QMetaType::ULongLong:
            case QMetaType::UShort:
            case QMetaType::ULong:
            case QMetaType::UChar:
                place.append ? node.AppendUnsigned64(value.toULongLong())
                             : node.SetUnsigned64(place.key, value.toULongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                place.append ? node.AppendDouble(value.toDouble())
                             : node.SetReal(place.key, value.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray base64 = value.toByteArray().toBase64();
                const std::string_view text(base64.constData(), std::size_t(base64.size()));
                place.append ? node.AppendData(text) : node.SetData(place.key, text);
                break;
            }
            case QMetaType::QDateTime:
                if (!PutDate(place, value.toDateTime())) {
                    return PutIni(place, value);
                }
                break;
            case QMetaType::QStringList:
            case QMetaType::QVariantList: {
                plistDict* array = Container(place, true);
                if (array == nullptr) {
                    return false;
                }
                if (value.typeId() == QMetaType::QStringList) {
                    // Strings straight from the list, not each made a QVariant first.
                    const QStringList list = value.toStringList();
                    for (const QString& element : list) {
                        PutString(Place{array, {}, true}, element);
                    }
                    break;
                }
                const QVariantList list = value.toList();
                for (const QVariant& element : list) {
                    if (!Put(Place{array, {}, true}, element, depth + 1)) {
                        return false;
                    }
                }
                break;
            }
            case QMetaType::QVariantMap: {
                // Directly under a key, a dictionary is a group: a map there is kept as the
                // INI format keeps it; so is one with a key a property list cannot hold.
                const QVariantMap map = value.toMap();
                if (depth == 0 || std::any_of(map.keyBegin(), map.keyEnd(), HoldsUnholdable)) {
                    return PutIni(place, value);
                }
                plistDict* dict = Container(place, false);
                if (dict == nullptr) {
                    return false;
                }
                for (auto i = map.constBegin(); i != map.constEnd(); ++i) {
                    const std::string key = Utf8(i.key());
                    if (!Put(Place{dict, key, false}, i.value(), depth + 1)) {
                        return false;
                    }
                }
                break;
            }
            default:
                return PutIni(place, value);
        }
        return !doc_.error;
    }

  private:
    // Writes a QString's value: text itself, in the text buffer, unless it needs the INI
    // format's spelling.
    void PutString(const Place& place, const QString& text) {
        text_.clear();
        if (HoldsUnholdable(text) || text.startsWith(u'@')) {
            AppendUtf8(text_, StringText(text));
        } else {
            AppendUtf8(text_, text);
        }
        PutText(place);
    }

    void PutText(const Place& place) {
        place.append ? place.node->AppendString(text_) : place.node->SetString(place.key, text_);
    }

    bool PutIni(const Place& place, const QVariant& value) {
        QString text;
        if (!IniText(value, text)) {
            return false;
        }
        text_.clear();
        AppendUtf8(text_, text);
        PutText(place);
        return !doc_.error;
    }

    // A valid date and time of the years 1000 to 9999, to the second, in UTC; false for
    // another. Other readers take a date's year in four digits only.
    bool PutDate(const Place& place, const QDateTime& value) {
        if (!value.isValid()) {
            return false;
        }
        const QDateTime utc = value.toUTC();
        const QDate date = utc.date();
        const QTime time = utc.time();
        if (date.year() < 1000 || date.year() > 9999) {
            return false;
        }
        const Date stored{date.year(), date.month(),  date.day(),
                          time.hour(), time.minute(), time.second()};
        place.append ? place.node->AppendDate(stored) : place.node->SetDate(place.key, stored);
        return true;
    }

    plistDict* Container(const Place& place, bool array) {
        plistDict& node = *place.node;
        if (place.append) {
            array ? node.AppendArray() : node.AppendDict();
            return doc_.error ? nullptr : node.index(node.indexOf);
        }
        if (array) {
            node.AddArray(place.key);
        }
        plistDict* child = node.child(place.key);
        return doc_.error ? nullptr : child;
    }

    plist& doc_;
    std::string text_;
};

// Writes a settings map, its keys spelt as QSettings spells them, into a document's root. The
// keys come sorted, so the
// keys below one group follow each other: the groups of the key before are kept open on a
// stack, and each key closes those it does not share and opens the ones it adds, instead of
// first building a tree of its parts.
class TreeWriter {
  public:
    TreeWriter(plist& doc, const QSettings::SettingsMap& map) : writer_(doc), map_(map) {
        levels_.push_back(Level{doc.root.get(), {}, 0});
    }

    bool Write() {
        for (auto i = map_.constBegin(); i != map_.constEnd(); ++i) {
            if (!WriteKey(i.key(), i.value())) {
                return false;
            }
        }
        return true;
    }

  private:
    // An open group: name, the last part of its path; node, the dictionary its keys go to;
    // prefix, 0 for a group with a dictionary of its own, else (a group whose name also holds
    // a value, or one inside such a group) the length of its key in INI spelling, to which
    // "\\" and a name are added. Such keys nest, so one buffer holds them all: the key of a
    // group is the start of the keys of the groups inside it.
    struct Level {
        plistDict* node;
        QStringView name;
        std::size_t prefix;
    };

    bool WriteKey(const QString& key, const QVariant& value) {
        parts_.clear();
        for (const QStringView part : QStringView(key).tokenize(u'/', Qt::SkipEmptyParts)) {
            parts_.push_back(part);
        }
        if (parts_.empty()) {
            return true;
        }
        // Close the groups this key is not in; levels_[n] is the group of parts_[n - 1].
        std::size_t shared = 1;
        while (shared < levels_.size() && shared < parts_.size() &&
               levels_[shared].name == parts_[shared - 1]) {
            ++shared;
        }
        levels_.resize(shared);
        while (levels_.size() < parts_.size()) {
            if (!Open()) {
                return false;
            }
        }
        const Level& level = levels_.back();
        return writer_.Put(Place{level.node, Key(level, parts_.back()), false}, value, 0);
    }

    // The key path of the first count parts, as a view of the key being written.
    QStringView Path(std::size_t count) const {
        const QStringView first = parts_.front();
        const QStringView last = parts_[count - 1];
        return QStringView(first.data(), last.data() + last.size() - first.data());
    }

    // The dictionary key of part in level, in a buffer that the next call reuses.
    const std::string& Key(const Level& level, QStringView part) {
        key_.assign(prefixes_, 0, level.prefix);
        if (!key_.empty()) {
            key_ += '\\';
        }
        AppendKeyPart(key_, part);
        return key_;
    }

    // Opens the group of the next part: the keys below a group whose name also holds a value
    // (or that lies in such a group) are written beside it in its parent's dictionary.
    // Groups nest no deeper than values may, also where they are written beside a value (and
    // each level would hold a longer key): a path of 100,000 groups is refused, not spelt out.
    bool Open() {
        const std::size_t depth = levels_.size();
        if (depth > kMaxDepth) {
            return false;
        }
        const Level& parent = levels_.back();
        const QStringView name = parts_[depth - 1];
        if (parent.prefix != 0 || HasValue(Path(depth))) {
            prefixes_.resize(parent.prefix);
            if (!prefixes_.empty()) {
                prefixes_ += '\\';
            }
            AppendKeyPart(prefixes_, name);
            levels_.push_back(Level{parent.node, name, prefixes_.size()});
            return true;
        }
        plistDict* dict = parent.node->child(Key(parent, name));
        if (dict == nullptr) {
            return false;
        }
        levels_.push_back(Level{dict, name, 0});
        return true;
    }

    // Whether the group at path has a value of its own.
    bool HasValue(QStringView path) const { return map_.contains(path.toString()); }

    Writer writer_;
    const QSettings::SettingsMap& map_;
    std::vector<Level> levels_;
    std::vector<QStringView> parts_;
    std::string prefixes_;
    std::string key_;
};

// Whether every key is spelt as QSettings spells keys: parts between single "/", none empty.
bool IsNormalized(const QSettings::SettingsMap& map) {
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

// --- Reading ---------------------------------------------------------------------------------

bool ReadValue(const plistDict::EntryRef& entry, QVariant& out, int depth);

bool ReadInteger(std::string_view text, QVariant& out) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                             text.front() == '\r')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r')) {
        text.remove_suffix(1);
    }
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    const bool negative = !text.empty() && text.front() == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    }
    if (digits.empty() || digits.front() == '-' || digits.front() == '+') {
        return false;
    }
    std::uint64_t magnitude = 0;
    const auto result =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) {
        return false;
    }
    if (negative) {
        constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
        if (magnitude > kMinMagnitude) {
            return false;
        }
        const std::int64_t value = magnitude == kMinMagnitude
                                       ? std::numeric_limits<std::int64_t>::min()
                                       : -static_cast<std::int64_t>(magnitude);
        out = value >= std::numeric_limits<int>::min() ? QVariant(int(value))
                                                       : QVariant(qlonglong(value));
        return true;
    }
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
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                             text.front() == '\r')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r')) {
        text.remove_suffix(1);
    }
    // "+infinity" is how some writers spell infinity.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ptr != text.data() + text.size() ||
        (result.ec != std::errc() && result.ec != std::errc::result_out_of_range)) {
        return false;
    }
    out = value;
    return true;
}

bool ReadDate(std::string_view text, QVariant& out) {
    QString written = FromUtf8(text).trimmed();
    // The library writes a year before 1000 in fewer digits than four.
    const qsizetype dash = written.indexOf(u'-');
    if (dash > 0 && dash < 4) {
        written.prepend(QString(4 - dash, u'0'));
    }
    QDateTime value = QDateTime::fromString(written, Qt::ISODateWithMs);
    if (!value.isValid()) {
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
    out = value.toUTC();
    return true;
}

bool ReadData(std::string_view text, QVariant& out) {
    QByteArray base64;
    base64.reserve(qsizetype(text.size()));
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            base64 += c;
        }
    }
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
        map.insert(FromUtf8(entry.key), value);
    }
    out = map;
    return true;
}

// The value of a scalar, or of an array or a dictionary inside a value; false for a value
// these settings cannot hold.
bool ReadValue(const plistDict::EntryRef& entry, QVariant& out, int depth) {
    if (depth > kMaxDepth) {
        return false;
    }
    if (entry.node != nullptr) {
        return entry.node->isArray ? ReadArray(*entry.node, out, depth)
                                   : ReadMap(*entry.node, out, depth);
    }
    const std::string_view type = entry.type;
    if (type == "string") {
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
        const QString key = JoinPath(prefix, DecodeKey(FromUtf8(entry.key)));
        if (entry.node != nullptr && !entry.node->isArray) {
            if (!ReadGroup(*entry.node, key, map, depth + 1)) {
                return false;
            }
            continue;
        }
        QVariant value;
        if (!ReadValue(entry, value, depth)) {
            return false;
        }
        // A key of no name has no place in QSettings but as its group's own value.
        if (!key.isEmpty()) {
            map.insert(key, value);
        }
    }
    return true;
}

bool Read(QIODevice& device, QSettings::SettingsMap& map, bool* binary) {
    const QByteArray bytes = device.readAll();
    QSettings::SettingsMap read;
    if (!bytes.isEmpty()) {
        plist doc;
        doc.LoadFromMemory(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        // Settings are a dictionary: a file of another root is no settings file.
        if (doc.error || doc.rootType() != "dict" || !ReadGroup(*doc.root, {}, read, 0)) {
            return false;
        }
        if (binary != nullptr) {
            *binary = doc.isBinary;
        }
    }
    map.swap(read);
    return true;
}

// --- The files of this process --------------------------------------------------------------

// What the format knows of each file it read: whether it refused it, so that it is not
// written over, and whether it was a binary property list, so that it stays one.
struct FileState {
    bool refused = false;
    bool binary = false;
};

QMutex filesLock;
QHash<QString, FileState>& Files() {
    static QHash<QString, FileState> files;
    return files;
}

QString FileNameOf(QIODevice& device) {
    const auto* file = qobject_cast<QFileDevice*>(&device);
    return file != nullptr ? file->fileName() : QString();
}

bool ReadFile(QIODevice& device, QSettings::SettingsMap& map) {
    bool binary = false;
    const bool ok = Read(device, map, &binary);
    const QString name = FileNameOf(device);
    if (!name.isEmpty()) {
        const QMutexLocker lock(&filesLock);
        Files().insert(name, FileState{!ok, ok && binary});
    }
    return ok;
}

bool WriteFile(QIODevice& device, const QSettings::SettingsMap& map) {
    FileState state;
    const QString name = FileNameOf(device);
    if (!name.isEmpty()) {
        const QMutexLocker lock(&filesLock);
        state = Files().value(name);
    }
    if (state.refused) {
        // QSettings writes its own keys over a file it could not read; only a file that has
        // gone or been emptied since may be written.
        const QFileInfo file(name);
        if (file.exists() && file.size() > 0) {
            return false;
        }
        state = FileState{};
    }
    if (!WritePlistSettings(device, map, state.binary)) {
        return false;
    }
    if (!name.isEmpty()) {
        const QMutexLocker lock(&filesLock);
        Files().insert(name, state);
    }
    return true;
}

}  // namespace

QSettings::Format PlistSettingsFormat() {
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("plist"), ReadFile, WriteFile, Qt::CaseSensitive);
    return format;
}

bool ReadPlistSettings(QIODevice& device, QSettings::SettingsMap& map) {
    return Read(device, map, nullptr);
}

bool WritePlistSettings(QIODevice& device, const QSettings::SettingsMap& map, bool binary) {
    if (!IsNormalized(map)) {
        // A map made by hand: its keys respelt, a later one of two that become one kept.
        QSettings::SettingsMap normalized;
        for (auto i = map.constBegin(); i != map.constEnd(); ++i) {
            normalized.insert(JoinPath({}, i.key()), i.value());
        }
        return WritePlistSettings(device, normalized, binary);
    }
    plist doc;
    if (!TreeWriter(doc, map).Write()) {
        return false;
    }
    std::string bytes;
    if (!doc.SaveToMemory(bytes, binary ? Format::binary : Format::xml)) {
        return false;
    }
    return device.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

}  // namespace proplist::qt
