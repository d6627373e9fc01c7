// SPDX-License-Identifier: BSD-2-Clause
// Key paths of the QSettings format: a part of a path as a dictionary key, a dictionary key
// as a path, and paths spelt as QSettings spells them.

#include <QSettings>
#include <QTest>

#include "SettingsKeys.h"

using namespace proplist::qt::detail;

class SettingsKeysTest : public QObject {
    Q_OBJECT

  private slots:
    // A part as its key, and back.
    void parts_data() {
        // Each row pairs a path part with its spelling as a QSettings key: per cent becomes %25,
        // backslash %5C and a control character %01, while non-characters and unpaired surrogates
        // take the %U form with four hex digits. Tab and letters beyond Latin-1 pass through
        // unchanged.
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("key");
        QTest::newRow("plain") << QString("Window") << QString("Window");
        QTest::newRow("per cent") << QString("50%") << QString("50%25");
        QTest::newRow("backslash") << QString("a\\b") << QString("a%5Cb");
        QTest::newRow("control character") << QString(QChar(1)) << QString("%01");
        QTest::newRow("tab is held") << QString("a\tb") << QString("a\tb");
        QTest::newRow("non-character") << QString(QChar(0xFFFE)) << QString("%UFFFE");
        QTest::newRow("unpaired surrogate") << QString(QChar(0xDC00)) << QString("%UDC00");
        QTest::newRow("letters beyond Latin-1") << QString("\u65e5") << QString("\u65e5");
    }
    void parts() {
        QFETCH(QString, part);
        QFETCH(QString, key);
        // EncodePart and AppendKeyPart must spell each part alike. AppendKeyPart appends UTF-8
        // bytes to a std::string, so its output goes through FromUtf8 before it is compared.
        QCOMPARE(EncodePart(part), key);
        std::string utf8;
        AppendKeyPart(utf8, part);
        QCOMPARE(FromUtf8(utf8), key);
        // DecodeKey must undo the encoding for every row, so each part comes back exactly.
        QCOMPARE(DecodeKey(key), part);
    }

    // Dictionary keys as key paths, also those no writer of this format writes.
    void keys_data() {
        // These keys are only decoded, never produced by encoding. Lower-case hex digits are read
        // as escapes. A per cent with no two hex digits after it stays literal. %U needs an
        // upper-case U and exactly four digits, so "%U0041x" gives "Ax". A backslash and an
        // escaped slash both become a path separator.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("path");
        QTest::newRow("a group written beside a value") << QString("a\\b") << QString("a/b");
        QTest::newRow("lower-case digits") << QString("%5c%7e") << QString("\\~");
        QTest::newRow("per cent that begins no escape") << QString("%zz%") << QString("%zz%");
        QTest::newRow("%U short of four digits") << QString("%U12") << QString("%U12");
        QTest::newRow("%u is no escape") << QString("%u0041") << QString("%u0041");
        QTest::newRow("%U and four digits") << QString("%U0041x") << QString("Ax");
        QTest::newRow("an escaped slash") << QString("a%2Fb") << QString("a/b");
    }
    void keys() {
        QFETCH(QString, key);
        QFETCH(QString, path);
        QCOMPARE(DecodeKey(key), path);
    }

    void joinedPaths_data() {
        // JoinPath drops every empty part, whether it comes from a leading, doubled or trailing
        // slash. An empty path gives the prefix alone, and two empty inputs give an empty path.
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("joined");
        QTest::newRow("into a group") << QString("g") << QString("x") << QString("g/x");
        QTest::newRow("empty parts dropped") << QString() << QString("/a//b/") << QString("a/b");
        QTest::newRow("nothing") << QString() << QString() << QString();
        QTest::newRow("a group's own value") << QString("g") << QString() << QString("g");
    }
    void joinedPaths() {
        QFETCH(QString, prefix);
        QFETCH(QString, path);
        QFETCH(QString, joined);
        QCOMPARE(JoinPath(prefix, path), joined);
    }

    void normalizedMaps_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("normalized");
        QTest::newRow("one part") << QString("a") << true;
        QTest::newRow("a path") << QString("a/b/c") << true;
        QTest::newRow("leading slash") << QString("/a") << false;
        QTest::newRow("trailing slash") << QString("a/") << false;
        QTest::newRow("double slash") << QString("a//b") << false;
    }
    void normalizedMaps() {
        QFETCH(QString, key);
        QFETCH(bool, normalized);
        // The fixed key "x" is normalized, so whether the whole map counts as normalized depends
        // on the row's key alone.
        QCOMPARE(IsNormalized(QSettings::SettingsMap{{"x", 1}, {key, 2}}), normalized);
    }
};

// No QApplication is built here, so these functions are exercised without one.
QTEST_APPLESS_MAIN(SettingsKeysTest)
#include "SettingsKeysTest.moc"
