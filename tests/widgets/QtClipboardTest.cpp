// SPDX-License-Identifier: BSD-2-Clause
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <proplist/clipboard.h>
#include <proplist/plist.h>

#include <proplist/qt/QtClipboard.h>
#include "App.h"

// The library's clipboard over QClipboard, as the application installs it.
class QtClipboardTest : public QObject {
    Q_OBJECT

  private slots:
    void applicationInstallsTheSystemClipboard() {
        // GetClipboard returns the clipboard the application installed. The cast succeeds only if
        // App, built in main before the tests run, put the Qt adapter there.
        QVERIFY(dynamic_cast<proplist::qt::QtClipboard*>(&proplist::GetClipboard()) != nullptr);
    }

    void textTravelsBothWaysAsUtf8() {
        proplist::qt::QtClipboard adapter;
        // Mixes two-, three- and four-byte UTF-8 characters (the last is a surrogate pair in
        // QString) with carriage return, tab and newline, so any re-encoding or line-ending change
        // would show in either direction.
        const std::string text = "Caf\u00e9 \u65e5\u672c\r\ttab\nline \U0001F600";
        adapter.SetText(text);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8(text.c_str()));
        QCOMPARE(adapter.Text(), text);
        // Text placed on the system clipboard by another writer is read back through the adapter
        // too.
        QGuiApplication::clipboard()->setText(QStringLiteral("from elsewhere \u00fc"));
        QCOMPARE(adapter.Text(), std::string("from elsewhere \u00fc"));
        // An empty string round-trips as empty.
        adapter.SetText("");
        QCOMPARE(adapter.Text(), std::string());
        adapter.Close();
    }

    void dumpReplacesTheSystemClipboardText() {
        QGuiApplication::clipboard()->setText(QStringLiteral("old content"));
        proplist::plist doc;
        doc.root->SetString("GST", "5 <\u00e9>");
        doc.root->child("Prefs")->SetBoolean("Flag", true);
        doc.Dump();
        const QString image = QGuiApplication::clipboard()->text();
        QVERIFY(!image.contains(QStringLiteral("old content")));
        // Dump writes the XML image with a bare carriage return ending each line, and the last
        // check confirms no newline appears anywhere. The string's angle brackets come back
        // escaped, é stays as it is, and each key is followed by an empty search element.
        QVERIFY(image.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r")));
        QVERIFY(image.contains(QStringLiteral(
            "\t<key>GST</key>\r\t<search/>\r\t<string>5 &lt;\u00e9&gt;</string>\r")));
        QVERIFY(
            image.contains(QStringLiteral("\t\t<key>Flag</key>\r\t\t<search/>\r\t\t<true/>\r")));
        QVERIFY(image.endsWith(QStringLiteral("</dict>\r</plist>\r")));
        QCOMPARE(image.count(QLatin1Char('\n')), 0);
    }
};

int main(int argc, char** argv) {
    App app(argc, argv);
    QtClipboardTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "QtClipboardTest.moc"
