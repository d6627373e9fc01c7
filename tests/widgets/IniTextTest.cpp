// SPDX-License-Identifier: BSD-2-Clause
// The INI format's spellings in the QSettings format: escapes, and the "@Form(...)" texts of
// values that a property list cannot hold as they are.

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTest>
#include <QVariant>

#include "IniText.h"

using namespace proplist::qt::detail;

// These tests call only pure text functions, so the test main at the end runs them without an
// application object.
class IniTextTest : public QObject {
    Q_OBJECT

  private slots:
    // What EscapeIni writes, and that UnescapeIni reads it back.
    void escapes_data() {
        QTest::addColumn<QString>("text");
        // When latin1 is true, a non-ASCII character up to 0xFF is written as a \x byte; when
        // false, it stays as text. Control characters, delete, C1 controls, lone surrogates and
        // the two non-characters are escaped either way.
        QTest::addColumn<bool>("latin1");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << QString("abc") << false << QString("abc");
        QTest::newRow("letters of C")
            << QString("\a\b\f\n\r\t\v") << false << QString("\\a\\b\\f\\n\\r\\t\\v");
        QTest::newRow("quote and backslash") << QString("\"\\") << false << QString("\\\"\\\\");
        // A hex digit after "\0" or "\x1f" would be read as part of it.
        QTest::newRow("digit after a zero")
            << QString(QChar(0)) + "1a" << false << QString("\\0\\x31\\x61");
        QTest::newRow("digit after \\x")
            << QString(QChar(0x1f)) + "f" << false << QString("\\x1f\\x66");
        // "g" is not a hex digit, so it cannot extend \x1f and stays as text.
        QTest::newRow("letter past f after \\x")
            << QString(QChar(0x1f)) + "g" << false << QString("\\x1fg");
        QTest::newRow("Latin-1 letter as text") << QString("\u00e9") << false << QString("\u00e9");
        QTest::newRow("Latin-1 letter as a byte") << QString("\u00e9") << true << QString("\\xe9");
        QTest::newRow("delete and C1 controls")
            << QString::fromUtf16(u"\u007f\u0085") << false << QString("\\x7f\\x85");
        // A lone high surrogate is written as \xd800 and reads back as that same single unit, so
        // the round trip is exact.
        QTest::newRow("unpaired surrogate")
            << QString(QChar(0xD800)) + "x" << false << QString("\\xd800x");
        // (built of QChars: fromUtf16 would take a leading U+FFFE for a byte-order mark)
        QTest::newRow("non-characters")
            << QString(QChar(0xFFFE)) + QChar(0xFFFF) << false << QString("\\xfffe\\xffff");
    }
    void escapes() {
        QFETCH(QString, text);
        QFETCH(bool, latin1);
        QFETCH(QString, escaped);
        QCOMPARE(EscapeIni(text, latin1), escaped);
        // Every row must read back to the original text.
        QCOMPARE(UnescapeIni(escaped), text);
    }

    // Escapes that files written by hand or by other programs hold.
    void readsOtherEscapes_data() {
        QTest::addColumn<QString>("escaped");
        QTest::addColumn<QString>("text");
        QTest::newRow("question mark and apostrophe") << QString("\\?\\'") << QString("?'");
        // Octal \101 is 65, the letter "A", and \0 alone gives a NUL.
        QTest::newRow("octal") << QString("\\101\\0") << QString("A") + QChar(0);
        // At most three octal digits are read: \101 then a literal "1".
        QTest::newRow("octal stops at three digits") << QString("\\1011") << QString("A1");
        // At most four hex digits are read: \x4142 then a literal "4".
        QTest::newRow("hex stops at four digits")
            << QString("\\x41424") << QString(QChar(0x4142)) + "4";
        // Escapes that cannot be read are kept as they are, backslash included.
        QTest::newRow("\\x with no digit") << QString("\\xg") << QString("\\xg");
        QTest::newRow("unknown escape") << QString("\\q") << QString("\\q");
        QTest::newRow("backslash at the end") << QString("a\\") << QString("a\\");
    }
    void readsOtherEscapes() {
        QFETCH(QString, escaped);
        QFETCH(QString, text);
        QCOMPARE(UnescapeIni(escaped), text);
    }

    // A string as written, and the value it reads back as.
    void strings_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << QString("home") << QString("home");
        // A leading "@" is doubled so the text is not taken for a form; reading it back removes
        // one.
        QTest::newRow("starts with @") << QString("@home") << QString("@@home");
        QTest::newRow("looks like a form")
            << QString("@Rect(1 2 3 4)") << QString("@@Rect(1 2 3 4)");
        // A control character cannot be held as it is, so the whole string goes into an
        // @String(...) form, with the escape written without leading zeros (\x1).
        QTest::newRow("unholdable character")
            << QString("a") + QChar(1) << QString("@String(a\\x1)");
        QTest::newRow("unholdable after @") << QString("@") + QChar(2) << QString("@String(@\\x2)");
    }
    void strings() {
        QFETCH(QString, text);
        QFETCH(QString, written);
        QCOMPARE(StringText(text), written);
        QCOMPARE(ValueOfString(written), QVariant(text));
    }

    // The forms of other values, and texts that only look like one.
    void forms_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("value");
        // Form numbers are separated by spaces. A wrong count, non-numbers, an unknown name, a
        // missing closing parenthesis or a cut-short variant all fall back to the plain string.
        QTest::newRow("rectangle") << QString("@Rect(1 2 3 4)") << QVariant(QRect(1, 2, 3, 4));
        QTest::newRow("size") << QString("@Size(3 4)") << QVariant(QSize(3, 4));
        QTest::newRow("point below zero") << QString("@Point(-1 2)") << QVariant(QPoint(-1, 2));
        QTest::newRow("invalid") << QString("@Invalid()") << QVariant();
        // The \0 inside the form gives a NUL byte, so the result is three bytes long.
        QTest::newRow("bytes") << QString("@ByteArray(a\\0b)") << QVariant(QByteArray("a\0b", 3));
        QTest::newRow("rectangle short of a number")
            << QString("@Rect(1 2 3)") << QVariant(QString("@Rect(1 2 3)"));
        QTest::newRow("point of words")
            << QString("@Point(a b)") << QVariant(QString("@Point(a b)"));
        QTest::newRow("unknown form") << QString("@Colour(1)") << QVariant(QString("@Colour(1)"));
        QTest::newRow("form not closed") << QString("@Size(3 4") << QVariant(QString("@Size(3 4"));
        QTest::newRow("variant cut short")
            << QString("@Variant(\\0\\0)") << QVariant(QString("@Variant(\\0\\0)"));
    }
    void forms() {
        QFETCH(QString, text);
        QFETCH(QVariant, value);
        QCOMPARE(ValueOfString(text), value);
    }

    void valuesWrittenInForms_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("rectangle") << QVariant(QRect(1, 2, 3, 4)) << QString("@Rect(1 2 3 4)");
        QTest::newRow("size") << QVariant(QSize(-1, 0)) << QString("@Size(-1 0)");
        QTest::newRow("point") << QVariant(QPoint(5, 6)) << QString("@Point(5 6)");
        QTest::newRow("invalid") << QVariant() << QString("@Invalid()");
    }
    void valuesWrittenInForms() {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QString written;
        // IniText returns true when the value has a form and puts the text into its output
        // argument; that text must read back as the same value.
        QVERIFY(IniText(value, written));
        QCOMPARE(written, text);
        QCOMPARE(ValueOfString(written), value);
    }
};

QTEST_APPLESS_MAIN(IniTextTest)
#include "IniTextTest.moc"
