// SPDX-License-Identifier: BSD-2-Clause
// The QSettings format over property lists: every value QSettings stores comes back from the
// file equal, groups are dictionaries, a damaged file is reported and left alone, and
// Python's plistlib reads what the format writes.

#include <cmath>
#include <limits>
#include <numbers>

#include <QBuffer>
#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QUrl>
#include <QUuid>

#include <proplist/plist.h>
#include <proplist/qt/PlistSettings.h>

using proplist::qt::PlistSettingsFormat;

namespace {

// A file that cannot be opened reads as an empty array, so a missing file compares equal to empty
// bytes.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed check inside this void helper returns from the helper only. The calling test goes on,
// but it is already marked failed.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Comparing the count written with the size catches a short write.
    QCOMPARE(file.write(bytes), bytes.size());
}

// The settings in the file at path as a QSettings that has never seen that file: a copy
// under a new name, so that nothing comes from the settings QSettings keeps in memory.
QSettings::SettingsMap Reread(const QString& path) {
    // The counter gives every copy a new name, e.g. the first call on "x.plist" makes
    // "x.plist.copy1.plist". QFile::copy does not overwrite an existing file, so any leftover copy
    // is removed first.
    static int copies = 0;
    const QString copy = path + QStringLiteral(".copy%1.plist").arg(++copies);
    QFile::remove(copy);
    // If the copy fails, the map comes back empty and the caller's comparison with its expected
    // map fails.
    if (!QFile::copy(path, copy)) {
        return {};
    }
    QSettings settings(copy, PlistSettingsFormat());
    QSettings::SettingsMap map;
    // Every leaf key is read into one flat map, with keys as QSettings presents them, such as
    // "Window/X".
    for (const QString& key : settings.allKeys()) {
        map.insert(key, settings.value(key));
    }
    // A read error becomes an extra entry, so any comparison with an expected map fails and shows
    // the status.
    if (settings.status() != QSettings::NoError) {
        map.insert(QStringLiteral("<status>"), int(settings.status()));
    }
    return map;
}

// Builds a string of one QChar per code point from from to to, inclusive. ByteValues(0,
// 255).toLatin1() gives all 256 byte values in order. If from is greater than to, the string is
// empty.
QString ByteValues(int from, int to) {
    QString text;
    for (int c = from; c <= to; ++c) {
        text += QChar(c);
    }
    return text;
}

}  // namespace

// Each test writes through a QSettings using PlistSettingsFormat, then checks the result through
// Reread, the raw bytes or proplist::plist. scratch_ lives as long as the test object, so all test
// functions share one directory, which is removed with it.
class PlistSettingsTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir scratch_;
    // Names in the shared directory must differ between tests, or be removed first, because files
    // persist from one test function to the next.
    QString File(const QString& name) const { return scratch_.filePath(name); }

  private slots:
    // The format must be valid and the same on a second call. A scope-based QSettings built on it
    // must get a path ending in the ".plist" extension.
    void formatIsRegisteredOnceWithItsExtension() {
        const QSettings::Format format = PlistSettingsFormat();
        QVERIFY(format != QSettings::InvalidFormat);
        QCOMPARE(PlistSettingsFormat(), format);
        const QSettings settings(format, QSettings::UserScope, QStringLiteral("Example"),
                                 QStringLiteral("App"));
        QVERIFY2(settings.fileName().endsWith(QStringLiteral("/Example/App.plist")),
                 qPrintable(settings.fileName()));
    }

    // Each value written under a key of its own, synced, and read by a QSettings that never
    // saw it, converted back to the written type, equals what was written; readType is the
    // type it reads as.
    void everyValueComesBackEqual_data() {
        // written is stored, and readType is the type id the reread value reports. The two can
        // differ: uint max reads as LongLong, and an empty string list reads as a QVariantList.
        QTest::addColumn<QVariant>("written");
        QTest::addColumn<int>("readType");
        // The type enum is stored as int because the column is compared with typeId(), which
        // returns int.
        const auto row = [](const char* name, const QVariant& value, QMetaType::Type type) {
            QTest::newRow(name) << value << int(type);
        };
        row("string", QStringLiteral("Tallyback"), QMetaType::QString);
        row("empty string", QString(""), QMetaType::QString);
        row("unicode", QStringLiteral("Gr\u00f6\u00dfe \u2713 \u65e5\u672c \U0001F600"),
            QMetaType::QString);
        row("markup", QStringLiteral("<dict>&amp; ]]> \"'"), QMetaType::QString);
        row("line breaks and tab", QStringLiteral("one\r\ntwo\nthree\rfour\tfive"),
            QMetaType::QString);
        row("leading and trailing blanks", QStringLiteral("  x  "), QMetaType::QString);
        // The plistlib test below shows "@home" stored as "@@home". These rows check that the
        // escape is undone, and that literal "@@" and "@Point(...)" text come back as text, not as
        // a decoded type.
        row("starts with @", QStringLiteral("@home"), QMetaType::QString);
        row("starts with @@", QStringLiteral("@@twice"), QMetaType::QString);
        row("looks like a point", QStringLiteral("@Point(1 2)"), QMetaType::QString);
        // Literal backslashes followed by escape-like text must not be read as escapes.
        row("backslashes", QStringLiteral("C:\\dir\\x1f\\0"), QMetaType::QString);
        row("text true", QStringLiteral("true"), QMetaType::QString);
        // Digits follow the NULs, so whatever form a NUL is written in must end before the digit
        // after it.
        row("control characters",
            QStringLiteral("a") + QChar(1) + u'b' + QChar(0) + u'c' + QChar(0x1f) + u'1' +
                QChar(0) + u'7',
            QMetaType::QString);
        // A lone high surrogate is not valid UTF-16 text, yet it must still come back QChar for
        // QChar.
        row("unpaired surrogate", QString(QChar(0xD800)) + QStringLiteral("x"), QMetaType::QString);
        // Of QChars: fromUtf16 would drop a leading U+FFFE as a byte-order mark.
        row("non-characters", QString(QChar(0xFFFE)) + QChar(0xFFFF) + QChar(0x85),
            QMetaType::QString);
        // fromUtf16 is harmless here because the text does not start with U+FFFE.
        row("control characters after @", QString::fromUtf16(u"@\u0002"), QMetaType::QString);
        row("true", true, QMetaType::Bool);
        row("false", false, QMetaType::Bool);
        row("int 0", 0, QMetaType::Int);
        row("int -1", -1, QMetaType::Int);
        row("int max", std::numeric_limits<int>::max(), QMetaType::Int);
        row("int min", std::numeric_limits<int>::min(), QMetaType::Int);
        // uint max does not fit in int, so it reads as LongLong; converting back to uint gives the
        // same value.
        row("uint max", std::numeric_limits<uint>::max(), QMetaType::LongLong);
        row("qlonglong min", std::numeric_limits<qlonglong>::min(), QMetaType::LongLong);
        row("qlonglong max", std::numeric_limits<qlonglong>::max(), QMetaType::LongLong);
        // 9007199254740993 is 2^53 + 1, the smallest positive integer a double cannot hold
        // exactly. It therefore shows whether integers pass through a double on the way.
        row("2^53 + 1", qlonglong(9007199254740993), QMetaType::LongLong);
        // qulonglong max is above qlonglong max, so it reads back as ULongLong rather than
        // LongLong.
        row("qulonglong max", std::numeric_limits<qulonglong>::max(), QMetaType::ULongLong);
        // A short has no type of its own on reading and comes back as Int.
        row("short", QVariant::fromValue<short>(-12), QMetaType::Int);
        row("double", 0.1, QMetaType::Double);
        row("double pi", std::numbers::pi, QMetaType::Double);
        // -0.0 equals 0.0 under QCOMPARE, so the signbit check in the test function is what tells
        // the two apart.
        row("double -0", -0.0, QMetaType::Double);
        row("double max", std::numeric_limits<double>::max(), QMetaType::Double);
        row("double denormal", std::numeric_limits<double>::denorm_min(), QMetaType::Double);
        row("double infinity", std::numeric_limits<double>::infinity(), QMetaType::Double);
        row("double -infinity", -std::numeric_limits<double>::infinity(), QMetaType::Double);
        row("double 1e21", 1e21, QMetaType::Double);
        // A float reads back as Double, and converting that double to float must give 0.1f again.
        row("float", 0.1f, QMetaType::Double);
        // The date rows cover UTC, local time and a fixed offset of 19800 seconds (5 h 30 min).
        // They also cover years outside 1000 to 9999, including before year 1. The year 999 and
        // year 10000 rows carry milliseconds and must still compare equal.
        row("date UTC", QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC),
            QMetaType::QDateTime);
        row("date local", QDateTime(QDate(2024, 7, 1), QTime(23, 59, 59), Qt::LocalTime),
            QMetaType::QDateTime);
        row("date offset", QDateTime(QDate(1999, 12, 31), QTime(20, 0), Qt::OffsetFromUTC, 19800),
            QMetaType::QDateTime);
        row("date before 1970", QDateTime(QDate(1901, 1, 1), QTime(0, 0, 1), Qt::UTC),
            QMetaType::QDateTime);
        row("date year 1000", QDateTime(QDate(1000, 1, 1), QTime(0, 0), Qt::UTC),
            QMetaType::QDateTime);
        row("date year 999", QDateTime(QDate(999, 12, 31), QTime(23, 59, 59, 500), Qt::UTC),
            QMetaType::QDateTime);
        row("date year 9999", QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC),
            QMetaType::QDateTime);
        row("date year 10000", QDateTime(QDate(10000, 1, 1), QTime(0, 0, 0, 5), Qt::UTC),
            QMetaType::QDateTime);
        row("date before year 1", QDateTime(QDate(-44, 3, 15), QTime(12, 0), Qt::UTC),
            QMetaType::QDateTime);
        // An invalid QDateTime must come back as an invalid QDateTime.
        row("invalid date", QDateTime(), QMetaType::QDateTime);
        // 13 bytes, including NUL, 0xff and text that starts like QSettings' "@Variant(" marker.
        row("bytes", QByteArray("\x00\x01\xff\xfe@Variant(", 13), QMetaType::QByteArray);
        row("empty bytes", QByteArray(), QMetaType::QByteArray);
        row("every byte", ByteValues(0, 255).toLatin1(), QMetaType::QByteArray);
        row("string list", QStringList{"a", "@b", "", "\u00e9"}, QMetaType::QStringList);
        // An empty string list reads as an empty QVariantList, which converts back to an empty
        // QStringList.
        row("empty string list", QStringList{}, QMetaType::QVariantList);
        // Nests lists, an empty list, a map whose key holds "/" and "\", a QPoint, qulonglong max
        // and a date. Each must come back inside the list.
        row("variant list",
            QVariantList{1, QStringLiteral("x"), true, 2.5, QByteArray("b"),
                         QVariantList{QStringLiteral("y"), QVariantList{}},
                         QVariantMap{{"k", 1}, {"l/m\\n", QStringList{"z"}}}, QPoint(3, 4),
                         qulonglong(18446744073709551615ULL),
                         QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC)},
            QMetaType::QVariantList);
        // A QVariantList holding only strings reads back as a QStringList.
        row("list of strings", QVariantList{QStringLiteral("a"), QStringLiteral("b")},
            QMetaType::QStringList);
        // Map keys include a slash and the empty string, and one value is a single NUL byte.
        row("map", QVariantMap{{"a", 1}, {"b/c", QStringLiteral("x")}, {"", QByteArray("\0", 1)}},
            QMetaType::QVariantMap);
        row("empty map", QVariantMap{}, QMetaType::QVariantMap);
        // U+0001 cannot appear in XML 1.0 text, yet the map holding it as a key must come back,
        // and so must its neighbour in the list.
        row("map in a list with a key XML cannot hold",
            QVariantList{QVariantMap{{QString(QChar(1)), 1}}, QVariantMap{{"b", 2}}},
            QMetaType::QVariantList);
        row("point", QPoint(-1, 2), QMetaType::QPoint);
        row("size", QSize(640, 480), QMetaType::QSize);
        row("rect", QRect(10, 20, 300, 400), QMetaType::QRect);
        row("colour", QColor(255, 0, 128, 64), QMetaType::QColor);
        // A key sequence reads back as a string, which converts to the same QKeySequence.
        row("key sequence", QKeySequence(QStringLiteral("Ctrl+Shift+C")), QMetaType::QString);
        row("url", QUrl(QStringLiteral("https://tallyback.org/a b")), QMetaType::QUrl);
        row("date alone", QDate(2024, 2, 29), QMetaType::QDate);
        row("time alone", QTime(1, 2, 3, 4), QMetaType::QTime);
        row("uuid", QUuid::fromString(QStringLiteral("{67c8770b-44f1-410a-ab9a-f9b5446f13ee}")),
            QMetaType::QUuid);
        row("char", QVariant::fromValue(QChar(0x263A)), QMetaType::QChar);
    }

    // Each data row gets its own file named after its tag, e.g. "values-int max.plist". The writer
    // is closed before the reread, and its status is checked after sync, where a write error would
    // show.
    void everyValueComesBackEqual() {
        QFETCH(QVariant, written);
        QFETCH(int, readType);
        const QString path = File(
            QStringLiteral("values-%1.plist").arg(QString::fromLatin1(QTest::currentDataTag())));
        {
            QSettings settings(path, PlistSettingsFormat());
            settings.setValue(QStringLiteral("value"), written);
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
        }
        const QSettings::SettingsMap map = Reread(path);
        QCOMPARE(map.keys(), QStringList{QStringLiteral("value")});
        const QVariant read = map.value(QStringLiteral("value"));
        QCOMPARE(read.typeId(), readType);
        QVariant converted = read;
        // convert() returns false when no conversion exists, which fails the test before the value
        // comparison.
        QVERIFY(converted.convert(written.metaType()));
        QCOMPARE(converted, written);
        // Only for doubles: the sign of the value read must match, which catches -0.0 read back as
        // +0.0.
        if (written.typeId() == QMetaType::Double) {
            const double value = written.toDouble();
            QCOMPARE(std::signbit(read.toDouble()), std::signbit(value));
        }
    }

    // NaN never equals itself, so instead of comparing values, the test checks that the value
    // reads as a Double and is still NaN.
    void notANumberStaysOne() {
        const QString path = File(QStringLiteral("nan.plist"));
        {
            QSettings settings(path, PlistSettingsFormat());
            // There is no explicit sync; the file is written when the settings object is destroyed
            // at the end of the block.
            settings.setValue(QStringLiteral("nan"), std::numeric_limits<double>::quiet_NaN());
        }
        const QVariant read = Reread(path).value(QStringLiteral("nan"));
        QCOMPARE(read.typeId(), int(QMetaType::Double));
        QVERIFY(std::isnan(read.toDouble()));
    }

    // The XML form holds whole seconds: a fraction is dropped, not rounded up into the next
    // second, and an invalid date is kept as the INI format keeps it.
    void dateKeepsWholeSecondsInUtc() {
        const QString path = File(QStringLiteral("date.plist"));
        // 23:59:59.999 on the last day of a year. Rounding would give 2025-01-01T00:00:00, so the
        // file must hold 23:59:59Z.
        const QDateTime moment(QDate(2024, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
        {
            QSettings settings(path, PlistSettingsFormat());
            settings.setValue(QStringLiteral("when"), moment);
        }
        QVERIFY(ReadBytes(path).contains("<date>2024-12-31T23:59:59Z</date>"));
        const QDateTime read = Reread(path).value(QStringLiteral("when")).toDateTime();
        // Dropping the 999 ms gives 23:59:59.000, still in UTC.
        QCOMPARE(read, moment.addMSecs(-999));
        QCOMPARE(read.timeSpec(), Qt::UTC);
    }

    // "Window/X" set directly and "Y" set inside beginGroup("Window") land in the same group.
    // "//Top//" comes back as "Top" with its slashes stripped.
    void groupsAreDictionaries() {
        const QString path = File(QStringLiteral("groups.plist"));
        {
            QSettings settings(path, PlistSettingsFormat());
            settings.setValue(QStringLiteral("Window/X"), 120);
            settings.beginGroup(QStringLiteral("Window"));
            settings.setValue(QStringLiteral("Y"), 80);
            settings.beginGroup(QStringLiteral("Toolbar"));
            settings.setValue(QStringLiteral("Visible"), true);
            settings.endGroup();
            settings.endGroup();
            settings.setValue(QStringLiteral("//Top//"), QStringLiteral("root"));
        }
        QSettings::SettingsMap expected{{"Window/X", 120},
                                        {"Window/Y", 80},
                                        {"Window/Toolbar/Visible", true},
                                        {"Top", QStringLiteral("root")}};
        QCOMPARE(Reread(path), expected);

        // The raw file, read with proplist, shows Window as a dictionary holding X as an integer,
        // and Toolbar as a nested dictionary holding a boolean.
        proplist::plist doc(path.toStdString());
        QVERIFY2(!doc.error, doc.errorMessage.c_str());
        QCOMPARE(doc.root->GetType("Window"), std::string("dict"));
        QCOMPARE(doc.root->child("Window")->GetInteger("X"), 120);
        QCOMPARE(doc.root->child("Window")->child("Toolbar")->GetType("Visible"),
                 std::string("boolean"));

        // As in Reread, a copy under a new name makes the group listing come from the file.
        const QString copy = path + QStringLiteral(".view.plist");
        QVERIFY(QFile::copy(path, copy));
        QSettings settings(copy, PlistSettingsFormat());
        settings.beginGroup(QStringLiteral("Window"));
        // childKeys lists the values directly in Window; childGroups lists its nested dictionary.
        QCOMPARE(settings.childKeys(), (QStringList{"X", "Y"}));
        QCOMPARE(settings.childGroups(), QStringList{"Toolbar"});
    }

    // A key with a value of its own and keys below it keeps them beside it, spelt as in an
    // INI file's section, and every such key comes back; so do keys with "%" and "\".
    void groupWithAValueOfItsOwnComesBack() {
        const QString path = File(QStringLiteral("own-value.plist"));
        // "a" holds a value and has keys below it, so those keys sit beside it at the root, spelt
        // "a\b", "a\b\c" and "a\d\e". "x" holds no value, so it becomes a dictionary. Inside it,
        // "y" holds a value, so its keys are spelt "y\z" and "y\z\w".
        const QSettings::SettingsMap written{
            {"a", 1},
            {"a/b", 2},
            {"a/b/c", 3},
            {"a/d/e", 4},
            // Sorted between "a" and "a/b": the keys of a group need not follow its own value.
            {"a-", 10},
            {"a.b/c", 11},
            {"x/y", QStringLiteral("y")},
            {"x/y/z", QStringList{"z"}},
            {"x/y/z/w", 5},
            {"50%/off", 6},
            {"back\\slash", 7},
            {"tab\tand\u0001control", 8},
            {"\u00fcber/\u65e5", 9},
        };
        {
            QSettings settings(path, PlistSettingsFormat());
            // Keys are written in map order, e.g. "a", "a-", "a.b/c", "a/b", because '-' and '.'
            // sort before '/'.
            for (auto i = written.constBegin(); i != written.constEnd(); ++i) {
                settings.setValue(i.key(), i.value());
            }
        }
        QCOMPARE(Reread(path), written);
        proplist::plist doc(path.toStdString());
        QVERIFY2(!doc.error, doc.errorMessage.c_str());
        QCOMPARE(doc.root->GetInteger("a"), 1);
        QCOMPARE(doc.root->GetInteger("a\\b"), 2);
        QCOMPARE(doc.root->GetInteger("a\\b\\c"), 3);
        QCOMPARE(doc.root->GetInteger("a\\d\\e"), 4);
        QCOMPARE(doc.root->child("x")->GetString("y"), std::string("y"));
        QCOMPARE(doc.root->child("x")->GetType("y\\z"), std::string("array"));
        QCOMPARE(doc.root->child("x")->GetInteger("y\\z\\w"), 5);
        // In the file, "%" in a key is spelt "%25", a backslash "%5C" and U+0001 "%01", while a
        // tab stays as it is.
        QCOMPARE(doc.root->child("50%25")->GetInteger("off"), 6);
        QCOMPARE(doc.root->GetInteger("back%5Cslash"), 7);
        QCOMPARE(doc.root->GetInteger("tab\tand%01control"), 8);
    }

    // Files written elsewhere: keys holding "/" or "\", a key of no name (its group's own
    // value), and values in the spellings other writers use.
    void readsWhatOtherWritersWrite() {
        // Spellings other writers use: a "+" sign, a hex integer, "+infinity", a date without a
        // time, a three-digit year, base64 data wrapped in whitespace, a key holding "/" and a key
        // holding "\".
        const QByteArray xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<plist version=\"1.0\">\n<dict>\n"
            "\t<key>Window/X</key><integer>+7</integer>\n"
            "\t<key>Win\\Y</key><integer>0x10</integer>\n"
            "\t<key>G</key><dict><key></key><string>own</string>"
            "<key>k</key><real>+infinity</real></dict>\n"
            "\t<key>d</key><date>2001-01-01</date>\n"
            "\t<key>old</key><date>999-12-31T23:59:59Z</date>\n"
            "\t<key>b</key><data>\n\tAAE=\n</data>\n"
            "\t<key>s</key><string>@Variant(garbage)</string>\n"
            "\t<key>n</key><array><dict><key>a/b</key><false/></dict></array>\n"
            "</dict>\n</plist>\n";
        // ReadPlistSettings reads straight from a QIODevice into a map, with no QSettings
        // involved.
        QBuffer buffer;
        buffer.setData(xml);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QSettings::SettingsMap map;
        // What "@Variant(garbage)" would be read as is no type at all.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression("Trying to construct an instance of an invalid type"));
        QVERIFY(proplist::qt::ReadPlistSettings(buffer, map));
        // "Win\Y" reads as "Win/Y", and G's key of no name becomes G's own value. The date without
        // a time reads as midnight UTC. "@Variant(garbage)" stays text. A "/" inside a dictionary
        // key within an array is kept as written.
        const QSettings::SettingsMap expected{
            {"Window/X", 7},
            {"Win/Y", 16},
            {"G", QStringLiteral("own")},
            {"G/k", std::numeric_limits<double>::infinity()},
            {"d", QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)},
            {"old", QDateTime(QDate(999, 12, 31), QTime(23, 59, 59), Qt::UTC)},
            {"b", QByteArray("\0\1", 2)},
            {"s", QStringLiteral("@Variant(garbage)")},
            {"n", QVariantList{QVariantMap{{"a/b", false}}}},
        };
        QCOMPARE(map, expected);
    }

    // beginWriteArray stores each entry under an index path below "logins", together with a size
    // value. Reading back must give the same count and values.
    void arraysComeBack() {
        const QString path = File(QStringLiteral("array.plist"));
        const QStringList users{"ann", "bob", "@cy"};
        {
            QSettings settings(path, PlistSettingsFormat());
            settings.beginWriteArray(QStringLiteral("logins"));
            for (int i = 0; i < users.size(); ++i) {
                settings.setArrayIndex(i);
                settings.setValue(QStringLiteral("user"), users[i]);
                settings.setValue(QStringLiteral("id"), i * 10);
            }
            settings.endArray();
        }
        const QString copy = path + QStringLiteral(".again.plist");
        QVERIFY(QFile::copy(path, copy));
        QSettings settings(copy, PlistSettingsFormat());
        // beginReadArray returns the size stored in the file, here 3.
        QCOMPARE(settings.beginReadArray(QStringLiteral("logins")), 3);
        for (int i = 0; i < users.size(); ++i) {
            settings.setArrayIndex(i);
            QCOMPARE(settings.value(QStringLiteral("user")).toString(), users[i]);
            QCOMPARE(settings.value(QStringLiteral("id")).toInt(), i * 10);
        }
        settings.endArray();
        QCOMPARE(settings.status(), QSettings::NoError);
    }

    // Removing "group" also removes its nested "group/b/c". Removing "other/x" leaves "other"
    // empty, and the byte checks show that neither group name stays in the file as an empty
    // dictionary. clear() then leaves no keys at all.
    void removedKeysAndGroupsLeaveTheFile() {
        const QString path = File(QStringLiteral("remove.plist"));
        {
            QSettings settings(path, PlistSettingsFormat());
            settings.setValue(QStringLiteral("keep"), 1);
            settings.setValue(QStringLiteral("drop"), 2);
            settings.setValue(QStringLiteral("group/a"), 3);
            settings.setValue(QStringLiteral("group/b/c"), 4);
            settings.setValue(QStringLiteral("other/x"), 5);
        }
        {
            QSettings settings(path, PlistSettingsFormat());
            settings.remove(QStringLiteral("drop"));
            settings.remove(QStringLiteral("group"));
            settings.remove(QStringLiteral("other/x"));
        }
        QCOMPARE(Reread(path), (QSettings::SettingsMap{{"keep", 1}}));
        QVERIFY(!ReadBytes(path).contains("group"));
        QVERIFY(!ReadBytes(path).contains("other"));
        {
            QSettings settings(path, PlistSettingsFormat());
            settings.clear();
        }
        QCOMPARE(Reread(path), QSettings::SettingsMap{});
    }

    // Each sync merges the file on disk with the instance's own changes. Both values are seen by
    // both instances. When "second" removes "first" and syncs, the next sync of "first" loses the
    // key as well.
    void twoSettingsOnOneFile() {
        const QString path = File(QStringLiteral("shared.plist"));
        QSettings first(path, PlistSettingsFormat());
        QSettings second(path, PlistSettingsFormat());
        first.setValue(QStringLiteral("first"), 1);
        second.setValue(QStringLiteral("second"), QStringLiteral("two"));
        first.sync();
        second.sync();
        QCOMPARE(first.value(QStringLiteral("second")).toString(), QStringLiteral("two"));
        QCOMPARE(second.value(QStringLiteral("first")).toInt(), 1);
        second.remove(QStringLiteral("first"));
        second.sync();
        first.sync();
        QVERIFY(!first.contains(QStringLiteral("first")));
        QCOMPARE(Reread(path), (QSettings::SettingsMap{{"second", QStringLiteral("two")}}));
    }

    // A file QSettings cannot read whole is reported, its settings read as none, and
    // neither a change nor a sync writes over it or leaves anything beside it.
    void damagedFileIsReportedAndKept_data() {
        // Each row is written as the whole file. head opens the root dictionary, and most rows go
        // wrong inside it.
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray head =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
        QTest::newRow("ends early") << head + "\t<key>a</key>\n\t<string>x";
        QTest::newRow("tags do not match") << head + "\t<key>a</key><string>x</dict>\n</plist>\n";
        QTest::newRow("not a property list") << QByteArray("[General]\nkey=value\n");
        // Eleven bytes: the binary header and an object table that ends early.
        QTest::newRow("binary cut short") << QByteArray("bplist00\xd1\x01\x02", 11);
        // 18446744073709551616 is 2^64, one past qulonglong max.
        QTest::newRow("integer beyond 64 bits")
            << head + "<key>a</key><integer>18446744073709551616</integer></dict></plist>";
        QTest::newRow("integer that is none")
            << head + "<key>a</key><integer>12abc</integer></dict></plist>";
        QTest::newRow("real that is none") << head + "<key>a</key><real>1,5</real></dict></plist>";
        QTest::newRow("data that is not base64")
            << head + "<key>a</key><data>!!!!</data></dict></plist>";
        QTest::newRow("date that is none")
            << head + "<key>a</key><date>yesterday</date></dict></plist>";
        // Keys that QSettings cannot hold apart: a change would write one and drop the other.
        QTest::newRow("nameless key at the root")
            << head + "<key></key><string>x</string><key>b</key><string>y</string></dict></plist>";
        QTest::newRow("key that is only a separator")
            << head + "<key>\\</key><string>x</string></dict></plist>";
        QTest::newRow("key a\\b beside a dictionary a holding b")
            << head +
                   "<key>a\\b</key><string>x</string><key>a</key><dict><key>b</key>"
                   "<string>y</string></dict></dict></plist>";
        // A doubled separator collapses, so both keys name the path "a/b".
        QTest::newRow("two spellings of one path")
            << head +
                   "<key>a\\\\b</key><integer>1</integer><key>a\\b</key><integer>2</integer>"
                   "</dict></plist>";
        QTest::newRow("an escaped separator")
            << head +
                   "<key>a%2Fb</key><integer>1</integer><key>a\\b</key><integer>2</integer>"
                   "</dict></plist>";
        // "%41" is the escaped spelling of "A", so both keys name "A".
        QTest::newRow("an escape and its letter")
            << head +
                   "<key>%41</key><integer>1</integer><key>A</key><integer>2</integer>"
                   "</dict></plist>";
    }

    // The file must open with FormatError and no keys. A change plus sync must fail, and a second
    // instance's change must also leave it alone. After all that, the bytes are unchanged and no
    // other file, hidden or not, appears in the folder.
    void damagedFileIsReportedAndKept() {
        QFETCH(QByteArray, bytes);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("damaged.plist"));
        WriteBytes(path, bytes);
        {
            QSettings settings(path, PlistSettingsFormat());
            QCOMPARE(settings.status(), QSettings::FormatError);
            QVERIFY(settings.allKeys().isEmpty());
            settings.setValue(QStringLiteral("new"), 1);
            settings.sync();
            // Only "some error" is required here; the exact status is not fixed.
            QVERIFY(settings.status() != QSettings::NoError);
            QSettings again(path, PlistSettingsFormat());
            again.setValue(QStringLiteral("other"), 2);
            again.sync();
        }
        QCOMPARE(ReadBytes(path), bytes);
        QCOMPARE(
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{"damaged.plist"});

        // Gone, the file is written again, with the changes that waited.
        QFile::remove(path);
        {
            // The expected map holds "other" = 2, set through again before the file was removed,
            // beside "new" with its later value 3.
            QSettings settings(path, PlistSettingsFormat());
            settings.setValue(QStringLiteral("new"), 3);
        }
        QCOMPARE(Reread(path), (QSettings::SettingsMap{{"new", 3}, {"other", 2}}));
    }

    // A value nested past what a file may hold is not written, and the file keeps what it had.
    // Nesting past what a file may hold, in a value or in a key's path (also the path of a
    // group written beside a value of its own), fails the sync and leaves the file as it was.
    void tooDeepAValueIsNotWritten_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        // A list holding 1 is wrapped 2000 more times, giving 2001 levels of nesting.
        QVariant deep = QVariantList{1};
        for (int i = 0; i < 2000; ++i) {
            deep = QVariantList{deep};
        }
        QTest::newRow("value") << QStringLiteral("deep") << deep;
        // A key path 100000 groups deep, ending in "v".
        QTest::newRow("groups") << QStringLiteral("g/").repeated(100000) + u'v' << QVariant(1);
        // "kept" already holds a value, so this deep path starts at a group that has a value of
        // its own.
        QTest::newRow("groups beside a value")
            << QStringLiteral("kept/").repeated(100000) + u'v' << QVariant(1);
    }

    void tooDeepAValueIsNotWritten() {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        // Every row uses the same file name, so the file is removed and rewritten with "kept" = 1
        // before each row.
        const QString path = File(QStringLiteral("deep.plist"));
        QFile::remove(path);
        {
            QSettings settings(path, PlistSettingsFormat());
            settings.setValue(QStringLiteral("kept"), 1);
        }
        const QByteArray before = ReadBytes(path);
        {
            QSettings settings(path, PlistSettingsFormat());
            settings.setValue(key, value);
            settings.sync();
            // The failed write must report AccessError specifically.
            QCOMPARE(settings.status(), QSettings::AccessError);
        }
        // The bytes must match those saved before the failed write.
        QCOMPARE(ReadBytes(path), before);
    }

    // A binary property list (as macOS writes settings) is read, and stays binary.
    void binaryFileStaysBinary() {
        const QString path = File(QStringLiteral("binary.plist"));
        {
            // Builds a binary property list in memory: a root string, and an integer that
            // QSettings sees as "Window/X".
            proplist::plist doc;
            doc.root->SetString("Name", "mac");
            doc.root->child("Window")->SetInteger("X", 5);
            std::string bytes;
            QVERIFY(doc.SaveToMemory(bytes, proplist::Format::binary));
            WriteBytes(path, QByteArray(bytes.data(), qsizetype(bytes.size())));
        }
        {
            QSettings settings(path, PlistSettingsFormat());
            QCOMPARE(settings.status(), QSettings::NoError);
            QCOMPARE(settings.value(QStringLiteral("Window/X")).toInt(), 5);
            settings.setValue(QStringLiteral("Linux"), true);
        }
        // After a change made through QSettings, the file still begins with the binary header
        // "bplist00".
        QVERIFY(ReadBytes(path).startsWith("bplist00"));
        QCOMPARE(Reread(path),
                 (QSettings::SettingsMap{
                     {"Name", QStringLiteral("mac")}, {"Window/X", 5}, {"Linux", true}}));
    }

    // The third argument of WritePlistSettings chooses binary, which starts with "bplist00", or
    // XML. A successful read replaces the whole map, so "stale" is dropped. A failed read leaves
    // the map exactly as given.
    void bufferRoundTrip() {
        const QSettings::SettingsMap written{{"a/b", 1}, {"c", QStringList{"x"}}};
        for (const bool binary : {false, true}) {
            QBuffer buffer;
            QVERIFY(buffer.open(QIODevice::ReadWrite));
            QVERIFY(proplist::qt::WritePlistSettings(buffer, written, binary));
            QCOMPARE(buffer.data().startsWith("bplist00"), binary);
            buffer.seek(0);
            QSettings::SettingsMap read{{"stale", 1}};
            QVERIFY(proplist::qt::ReadPlistSettings(buffer, read));
            QCOMPARE(read, written);
        }
        QBuffer damaged;
        // The XML ends inside the dictionary, so the read must fail.
        damaged.setData("<plist><dict><key>a</key>");
        QVERIFY(damaged.open(QIODevice::ReadOnly));
        QSettings::SettingsMap untouched{{"stale", 1}};
        QVERIFY(!proplist::qt::ReadPlistSettings(damaged, untouched));
        QCOMPARE(untouched, (QSettings::SettingsMap{{"stale", 1}}));

        // A map made by hand may spell its keys as QSettings never does.
        QBuffer respelt;
        QVERIFY(respelt.open(QIODevice::ReadWrite));
        // Leading, trailing and doubled slashes collapse: "//a//b/" becomes "a/b", "a/" becomes
        // "a" and "/d" becomes "d". "a" then holds a value beside its keys "a/b" and "a/c".
        QVERIFY(proplist::qt::WritePlistSettings(
            respelt, {{"//a//b/", 1}, {"a/c", 2}, {"a/", 3}, {"/d", 4}}));
        respelt.seek(0);
        QSettings::SettingsMap read;
        QVERIFY(proplist::qt::ReadPlistSettings(respelt, read));
        QCOMPARE(read, (QSettings::SettingsMap{{"a/b", 1}, {"a/c", 2}, {"a", 3}, {"d", 4}}));
    }

    // Python's plistlib, an independent reader, finds what was written, typed as expected.
    void plistlibReadsTheFile() {
        // The test is skipped rather than failed when python3 is not on the path.
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty()) {
            QSKIP("python3 is not installed");
        }
        const QString path = File(QStringLiteral("plistlib.plist"));
        {
            QSettings settings(path, PlistSettingsFormat());
            settings.setValue(QStringLiteral("Name"), QStringLiteral("Gr\u00f6\u00dfe <&>"));
            settings.setValue(QStringLiteral("At"), QStringLiteral("@home"));
            settings.setValue(QStringLiteral("Flag"), true);
            settings.setValue(QStringLiteral("Window/X"), 120);
            settings.setValue(QStringLiteral("Window/Big"), std::numeric_limits<qulonglong>::max());
            settings.setValue(QStringLiteral("Window/Min"), std::numeric_limits<qlonglong>::min());
            settings.setValue(QStringLiteral("Rate"), 0.1);
            settings.setValue(QStringLiteral("When"),
                              QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC));
            settings.setValue(QStringLiteral("Bytes"), QByteArray("\0\xff", 2));
            settings.setValue(QStringLiteral("List"),
                              QVariantList{1, QStringLiteral("two"), QVariantMap{{"k", false}}});
            settings.setValue(QStringLiteral("Point"), QPoint(1, 2));
            settings.setValue(QStringLiteral("Own"), 1);
            settings.setValue(QStringLiteral("Own/Below"), 2);
            settings.setValue(QStringLiteral("Lines"), QStringLiteral("a\r\nb"));
        }
        // Converts the file to JSON, wrapping bytes, dates, reals and integers in tagged objects
        // so their types survive JSON. bool is tested before int because a Python bool is also an
        // int.
        const char* script = R"(
import base64, datetime, json, plistlib, sys
def plain(v):
    if isinstance(v, bytes): return {"data": base64.b64encode(v).decode()}
    if isinstance(v, datetime.datetime): return {"date": v.isoformat()}
    if isinstance(v, float): return {"real": repr(v)}
    if isinstance(v, bool): return v
    if isinstance(v, int): return {"integer": str(v)}
    if isinstance(v, dict): return {k: plain(x) for k, x in v.items()}
    if isinstance(v, list): return [plain(x) for x in v]
    return v
with open(sys.argv[1], "rb") as f:
    print(json.dumps(plain(plistlib.load(f)), sort_keys=True))
)";
        QProcess process;
        // With -c, the path after the script arrives as sys.argv[1].
        process.start(python, {QStringLiteral("-c"), QString::fromUtf8(script), path});
        QVERIFY(process.waitForFinished(60000));
        // Any text on stderr, such as a Python traceback, fails the test before the JSON
        // comparison.
        QCOMPARE(process.readAllStandardError(), QByteArray());
        QCOMPARE(process.exitCode(), 0);
        const QJsonObject read = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
        // In the file, "@home" is spelt "@@home" and the QPoint is the text "@Point(1 2)". "Own"
        // keeps its value, with "Own/Below" beside it as "Own\Below". plistlib returns the date
        // without a zone, so isoformat adds no suffix.
        const QJsonObject expected = QJsonDocument::fromJson(R"json({
                "Name": "Gr\u00f6\u00dfe <&>",
                "At": "@@home",
                "Flag": true,
                "Window": {"X": {"integer": "120"},
                           "Big": {"integer": "18446744073709551615"},
                           "Min": {"integer": "-9223372036854775808"}},
                "Rate": {"real": "0.1"},
                "When": {"date": "2024-03-05T14:07:09"},
                "Bytes": {"data": "AP8="},
                "List": [{"integer": "1"}, "two", {"k": false}],
                "Point": "@Point(1 2)",
                "Own": {"integer": "1"},
                "Own\\Below": {"integer": "2"},
                "Lines": "a\r\nb"
            })json")
                                         .object();
        QCOMPARE(read, expected);
    }
};

int main(int argc, char** argv) {
    // Builds the application object before Qt Test runs. It is a QGuiApplication because the rows
    // use Qt GUI types such as QColor and QKeySequence.
    QGuiApplication app(argc, argv);
    PlistSettingsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PlistSettingsTest.moc"
