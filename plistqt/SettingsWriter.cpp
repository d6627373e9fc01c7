// SPDX-License-Identifier: BSD-2-Clause
#include "SettingsWriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "IniText.h"
#include "SettingsKeys.h"

namespace proplist::qt::detail {

namespace {

// Where a value goes: under key in a dictionary, or appended to an array (key empty).
struct Place {
    plistDict* node;
    std::string_view key;
    bool append;

    // Stores value with the node's pair of operations for its type: append for an array,
    // set under the key for a dictionary.
    template <typename Value>
    void Store(void (plistDict::*appendTo)(Value),
               void (plistDict::*setAt)(std::string_view, Value), Value value) const {
        append ? (node->*appendTo)(value) : (node->*setAt)(key, value);
    }
};

class Writer {
  public:
    explicit Writer(plist& doc) : doc_(doc) {}

    // Writes value to place; false when it cannot be written (or the library refused it).
    bool Put(const Place& place, const QVariant& value, int depth) {
        if (depth > kMaxDepth) {
            return false;
        }
        switch (value.typeId()) {
            case QMetaType::QString:
                PutString(place, value.toString());
                break;
            case QMetaType::Bool:
                place.Store(&plistDict::AppendBoolean, &plistDict::SetBoolean, value.toBool());
                break;
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::Long:
            case QMetaType::SChar:
            case QMetaType::Char:
                place.Store(&plistDict::AppendInteger64, &plistDict::SetInteger64,
                            std::int64_t{value.toLongLong()});
                break;
            case QMetaType::UInt:
            case QMetaType::ULongLong:
            case QMetaType::UShort:
            case QMetaType::ULong:
            case QMetaType::UChar:
                place.Store(&plistDict::AppendUnsigned64, &plistDict::SetUnsigned64,
                            std::uint64_t{value.toULongLong()});
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                place.Store(&plistDict::AppendDouble, &plistDict::SetReal, value.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray base64 = value.toByteArray().toBase64();
                const std::string_view text(base64.constData(), std::size_t(base64.size()));
                place.Store(&plistDict::AppendData, &plistDict::SetData, text);
                break;
            }
            case QMetaType::QDateTime:
                if (!PutDate(place, value.toDateTime())) {
                    return PutIni(place, value);
                }
                break;
            case QMetaType::QStringList:
            case QMetaType::QVariantList:
                if (!PutList(place, value, depth)) {
                    return false;
                }
                break;
            case QMetaType::QVariantMap:
                if (!PutMap(place, value, depth)) {
                    return false;
                }
                break;
            default:
                return PutIni(place, value);
        }
        return !doc_.error;
    }

  private:
    bool PutList(const Place& place, const QVariant& value, int depth) {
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
            return true;
        }
        const QVariantList list = value.toList();
        return std::all_of(list.cbegin(), list.cend(), [&](const QVariant& element) {
            return Put(Place{array, {}, true}, element, depth + 1);
        });
    }

    bool PutMap(const Place& place, const QVariant& value, int depth) {
        // Directly under a key, a dictionary is a group: a map there is kept as the INI
        // format keeps it; so is one with a key a property list cannot hold.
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
        return true;
    }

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
        place.Store(&plistDict::AppendString, &plistDict::SetString, std::string_view(text_));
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
        place.Store<const Date&>(&plistDict::AppendDate, &plistDict::SetDate, stored);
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

}  // namespace

bool WriteSettingsTree(plist& doc, const QSettings::SettingsMap& map) {
    if (!IsNormalized(map)) {
        // A map made by hand: its keys respelt, a later one of two that become one kept.
        QSettings::SettingsMap normalized;
        for (auto i = map.constBegin(); i != map.constEnd(); ++i) {
            normalized.insert(JoinPath({}, i.key()), i.value());
        }
        return TreeWriter(doc, normalized).Write();
    }
    return TreeWriter(doc, map).Write();
}

}  // namespace proplist::qt::detail
