// SPDX-License-Identifier: BSD-2-Clause
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include <proplist/plist.h>
#include "AboutWindow.h"
#include "ShellTestMain.h"
#include "Window1.h"
#include "settings.h"

// The calculator's settings, with the settings folder in a scratch folder of each test's own.
class CalculatorSettingsTest : public QObject {
    Q_OBJECT

  private:
    // A new scratch folder for each test; replacing it in the next init() deletes the previous
    // folder and its files.
    std::unique_ptr<QTemporaryDir> home_;
    Window1* window_ = nullptr;

    // The settings file the application is expected to read and write, inside the scratch folder.
    QString File() const { return home_->filePath("org.tallyback.Tallyback.plist"); }
    QLineEdit* Field(const char* name) { return window_->findChild<QLineEdit*>(name); }
    // Makes a new main window and waits until it is shown. The lambda lets QVERIFY return early
    // without leaving this function, which must return the window.
    Window1* Open() {
        window_ = Window1::instance();
        [&] { QVERIFY(QTest::qWaitForWindowExposed(window_)); }();
        return window_;
    }
    // Closes the window as its close box does, and returns the exit code it ends the loop with.
    int Close() {
        // The close is queued so it only runs once exec() below has started the loop; closing the
        // window is what should end that loop.
        QTimer::singleShot(0, window_, [this] { window_->close(); });
        QTimer guard;
        guard.setSingleShot(true);
        // If the loop has not ended after five seconds, it ends with code 3, so a window that
        // never stops the loop fails the comparison with 0 instead of hanging the test.
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(3); });
        guard.start(5000);
        const int code = QCoreApplication::exec();
        delete window_;
        delete AboutWindow::instance();
        // Cleared so that cleanup() does not delete the same window a second time.
        window_ = nullptr;
        return code;
    }
    // The body is spliced in as raw XML, so the caller must pass it already escaped (for example
    // "&amp;").
    void WriteSettings(const std::string& body) {
        QFile file(File());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" +
             body + "</dict>\n</plist>\n")
                .c_str());
    }
    // Parses the file as it is on disk at the time of the call; error and errorMessage report a
    // failed parse.
    std::unique_ptr<proplist::plist> Saved() {
        return std::make_unique<proplist::plist>(QFile::encodeName(File()).toStdString());
    }

  private slots:
    void init() {
        home_ = std::make_unique<QTemporaryDir>();
        // Set before any window opens, so every read and save in the test goes to the scratch
        // folder.
        qputenv("XDG_CONFIG_HOME", home_->path().toUtf8());
    }
    void cleanup() {
        delete window_;
        delete AboutWindow::instance();
        window_ = nullptr;
    }

    // The defaults are a top-left of (100, 100), a GST of 5 and a PST of 7. Nothing is written at
    // open; the first close writes exactly four keys: WindowX and WindowY as integers, and GST and
    // PST as strings.
    void firstRunUsesDefaultsAndSavesFourKeys() {
        QVERIFY(!QFile::exists(File()));
        Open();
        QCOMPARE(window_->geometry().topLeft(), QPoint(100, 100));
        QCOMPARE(Field("EditField2")->text(), QString("5"));
        QCOMPARE(Field("EditField3")->text(), QString("7"));
        QVERIFY2(!QFile::exists(File()), "nothing is written at open");
        QCOMPARE(Close(), 0);
        auto saved = Saved();
        QVERIFY2(!saved->error, saved->errorMessage.c_str());
        proplist::plistDict& root = *saved->root;
        QCOMPARE(root.count(), 4);
        QCOMPARE(root.GetType("WindowX"), std::string("integer"));
        QCOMPARE(root.GetType("WindowY"), std::string("integer"));
        QCOMPARE(root.GetType("GST"), std::string("string"));
        QCOMPARE(root.GetInteger("WindowX"), 100);
        QCOMPARE(root.GetString("PST"), std::string("7"));
    }

    void changedRatesAndPlaceComeBack() {
        Open();
        window_->move(230, 170);
        // Moving is asynchronous under a window manager, so the test waits until the position is
        // applied.
        QTRY_COMPARE(window_->pos(), QPoint(230, 170));
        // The client-area top-left (geometry), not pos() with its frame, is the place compared
        // after reopening.
        const QPoint placed = window_->geometry().topLeft();
        Field("EditField2")->setText("6");
        Field("EditField3")->setText("9");
        // CheckBox2 and EditField1 are changed only to show they are not kept: after reopening,
        // CheckBox1 is checked again and both amounts read "0.00".
        window_->CheckBox2()->setChecked(true);
        Field("EditField1")->setText("112");
        QCOMPARE(Close(), 0);

        Open();
        QCOMPARE(window_->geometry().topLeft(), placed);
        QCOMPARE(Field("EditField2")->text(), QString("6"));
        QCOMPARE(Field("EditField3")->text(), QString("9"));
        QVERIFY(window_->CheckBox1()->isChecked());
        QVERIFY(!window_->CheckBox2()->isChecked());
        QCOMPARE(Field("EditField1")->text(), QString("0.00"));
        QCOMPARE(window_->Label6()->text(), QString("0.00"));
        auto saved = Saved();
        // "WindowX" holds the top, "WindowY" the left.
        QCOMPARE(saved->root->GetInteger("WindowX"), placed.y());
        QCOMPARE(saved->root->GetInteger("WindowY"), placed.x());
    }

    void storedPlaceOnScreenIsAppliedUnchanged() {
        WriteSettings(
            "\t<key>WindowX</key>\n\t<integer>300</integer>\n\t<key>WindowY</key>\n\t<integer>50</"
            "integer>\n");
        Open();
        // Per the swapped keys, WindowX 300 becomes the top and WindowY 50 the left.
        QCOMPARE(window_->geometry().top(), 300);
        QCOMPARE(window_->geometry().left(), 50);
    }

    void placeOffEveryScreenIsBroughtBack() {
        WriteSettings(
            "\t<key>WindowX</key>\n\t<integer>-5000</integer>\n\t<key>WindowY</"
            "key>\n\t<integer>9000</integer>\n");
        // A top of -5000 and a left of 9000 put the window off every screen, so it must end up
        // wholly inside the available area of the screen it lands on.
        Open();
        const QRect screen = window_->screen()->availableGeometry();
        QVERIFY(screen.contains(window_->geometry()));
        // Just far enough: flush with the right edge, below the top by the title bar.
        QCOMPARE(window_->geometry().right(), screen.right());
    }

    void reachableTopLeft_data() {
        // The expected ReachableTopLeft result for each saved top-left.
        QTest::addColumn<QPoint>("saved");
        QTest::addColumn<QPoint>("placed");
        // Two screens side by side, 800 x 600 each; a 176 x 172 window with a 20-pixel title.
        QTest::newRow("on the first screen") << QPoint(100, 100) << QPoint(100, 100);
        QTest::newRow("on the second screen") << QPoint(1000, 300) << QPoint(1000, 300);
        QTest::newRow("straddling both") << QPoint(700, 300) << QPoint(700, 300);
        QTest::newRow("partly below, title bar visible") << QPoint(100, 550) << QPoint(100, 550);
        // A place above the top is moved down to y = 20, the title bar height, and x stays.
        QTest::newRow("above the top") << QPoint(100, -400) << QPoint(100, 20);
        // Past the right edge of both screens together, x becomes 1600 - 176 = 1424, flush with
        // the right edge.
        QTest::newRow("right of the second screen") << QPoint(2400, 100) << QPoint(1600 - 176, 100);
        QTest::newRow("left of the first screen") << QPoint(-900, 200) << QPoint(0, 200);
        // Far below, y becomes 600 - 172 = 428, so the whole window fits; partly below with the
        // title bar still visible, as in the row before, is left alone.
        QTest::newRow("far below") << QPoint(300, 5000) << QPoint(300, 600 - 172);
    }
    void reachableTopLeft() {
        QFETCH(QPoint, saved);
        QFETCH(QPoint, placed);
        // Screens are passed in, so the rule is checked without depending on the real monitors.
        const QVector<QRect> screens{QRect(0, 0, 800, 600), QRect(800, 0, 800, 600)};
        QCOMPARE(tallyback::settings::ReachableTopLeft(saved, QRect(0, 0, 176, 172), 20, screens),
                 placed);
    }

    void emptyRateIsSavedAndRestoredEmpty() {
        Open();
        Field("EditField3")->setText("");
        QCOMPARE(Close(), 0);
        // The fallback "x" would only come back if the key were missing, so getting "" shows PST
        // was written as an empty string; on reopening it stays empty rather than reverting to 7.
        QCOMPARE(Saved()->root->GetString("PST", "x"), std::string(""));
        Open();
        QCOMPARE(Field("EditField3")->text(), QString());
    }

    void ratesLongerThanTypingAllowsComeBackWhole() {
        // Two characters is a limit for typing; a stored 9.975 % must not come back as "9.".
        WriteSettings(
            "\t<key>GST</key>\n\t<string>4.5</string>\n"
            "\t<key>PST</key>\n\t<string>9.975</string>\n");
        Open();
        QCOMPARE(Field("EditField2")->text(), QString("4.5"));
        QCOMPARE(Field("EditField3")->text(), QString("9.975"));
        // Closing without edits must write both stored texts back unchanged.
        QCOMPARE(Close(), 0);
        QCOMPARE(Saved()->root->GetString("GST", "x"), std::string("4.5"));
        QCOMPARE(Saved()->root->GetString("PST", "x"), std::string("9.975"));
    }

    void keysItDoesNotUseAreWrittenBack() {
        // The file holds two keys the calculator does not use: a string with an escaped ampersand,
        // and an array.
        WriteSettings(
            "\t<key>Theme</key>\n\t<string>dark &amp; "
            "calm</string>\n\t<key>Recent</key>\n\t<array>\n"
            "\t\t<integer>1</integer>\n\t</array>\n\t<key>GST</key>\n\t<string>6</string>\n");
        Open();
        QCOMPARE(Field("EditField2")->text(), QString("6"));
        QCOMPARE(Close(), 0);
        auto saved = Saved();
        QCOMPARE(saved->root->GetString("Theme"), std::string("dark & calm"));
        QCOMPARE(saved->root->child("Recent")->GetInteger("0"), 1);
        // Six keys: the two unknown ones plus the calculator's own four.
        QCOMPARE(saved->root->count(), 6);
    }

    void damagedFilesAreKeptAsideEveryOneAndSettingsStartAfresh() {
        // A copy left by an earlier run, then two more damaged files in two runs: none of the
        // three is lost, and each run starts from the defaults and saves a good file.
        const auto write = [](const QString& path, const QByteArray& bytes) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        const auto read = [](const QString& path) {
            QFile file(path);
            // A missing file reads as "(missing)", so a failed comparison shows what was found.
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
        };
        // This name is already taken, so the first damaged file must go to " damaged 2" and the
        // second to " damaged 3".
        write(File() + " damaged", "an older damaged copy");
        // Two kinds of damage: text that is not a property list at all, and a property list cut
        // off in the middle.
        for (const QByteArray& damaged : {QByteArray("this is not a property list\n"),
                                          QByteArray("<plist><dict><key>GST</key>")}) {
            write(File(), damaged);
            Open();
            // The damaged GST value is ignored and the default 5 is shown.
            QCOMPARE(Field("EditField2")->text(), QString("5"));
            Field("EditField2")->setText("8");
            QCOMPARE(Close(), 0);
            auto saved = Saved();
            QVERIFY2(!saved->error, saved->errorMessage.c_str());
            QCOMPARE(saved->root->GetString("GST"), std::string("8"));
        }
        QCOMPARE(read(File() + " damaged"), QByteArray("an older damaged copy"));
        QCOMPARE(read(File() + " damaged 2"), QByteArray("this is not a property list\n"));
        QCOMPARE(read(File() + " damaged 3"), QByteArray("<plist><dict><key>GST</key>"));
    }

    void setAsideNeverReplacesAFile() {
        // A name taken by a dangling link counts as taken too: renaming over it would lose it.
        const QString path = File();
        // The link points at a file that does not exist. Its name is still taken, so SetAside has
        // to skip it.
        QFile::link(home_->filePath("nowhere"), path + " damaged");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // SetAside moves the file to the first free numbered name, returns that name, and leaves
        // the link in place.
        QCOMPARE(tallyback::settings::SetAside(path), path + " damaged 2");
        QVERIFY(QFileInfo(path + " damaged").isSymLink());
        QVERIFY(!QFile::exists(path));
        // With no file left at the path, SetAside returns an empty string.
        QCOMPARE(tallyback::settings::SetAside(path), QString());
    }

    void rateLongerThanTheFieldHoldsIsSavedBackWhole_data() {
        QTest::addColumn<bool>("edited");
        QTest::newRow("left alone") << false;
        QTest::newRow("edited") << true;
    }
    void rateLongerThanTheFieldHoldsIsSavedBackWhole() {
        QFETCH(bool, edited);
        // The value is 40002 characters long, more than the field's maxLength, so the field shows
        // a cut prefix of exactly maxLength characters.
        const std::string longRate = "7." + std::string(40000, '5');
        WriteSettings("\t<key>GST</key>\n\t<string>6</string>\n\t<key>PST</key>\n\t<string>" +
                      longRate + "</string>\n");
        Open();
        QLineEdit* pst = Field("EditField3");
        QCOMPARE(pst->text().size(), pst->maxLength());
        QVERIFY(QString::fromStdString(longRate).startsWith(pst->text()));
        if (edited) {
            pst->setText("9");
        }
        QCOMPARE(Close(), 0);
        // If left alone, the stored text is saved back whole, not the cut text the field shows; if
        // edited, the new text is saved. Either way GST is untouched.
        QCOMPARE(Saved()->root->GetString("PST"), edited ? std::string("9") : longRate);
        QCOMPARE(Saved()->root->GetString("GST"), std::string("6"));
    }

    void missingFolderIsCreated() {
        const QString nested = home_->filePath("not/yet");
        // Two folder levels that do not exist yet; saving on close must create them.
        qputenv("XDG_CONFIG_HOME", nested.toUtf8());
        Open();
        QCOMPARE(Close(), 0);
        QVERIFY(QFile::exists(nested + "/org.tallyback.Tallyback.plist"));
    }

    void failedSaveStillEndsNormally() {
        // A settings "folder" that is a file: nothing can be saved there.
        QFile blocker(home_->filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("XDG_CONFIG_HOME", home_->filePath("blocker").toUtf8());
        Open();
        // The save fails, but closing still ends the loop with code 0.
        QCOMPARE(Close(), 0);
    }

    // After ten close and reopen cycles the top-left must not have drifted, so saving and
    // restoring must measure the same point; a frame offset added on each run would move the
    // window a little every time.
    void placeDoesNotCreepOverManyRuns() {
        Open();
        window_->move(140, 120);
        QTRY_COMPARE(window_->pos(), QPoint(140, 120));
        const QPoint placed = window_->geometry().topLeft();
        for (int run = 0; run < 10; ++run) {
            QCOMPARE(Close(), 0);
            Open();
        }
        QCOMPARE(window_->geometry().topLeft(), placed);
    }
};

TALLYBACK_TEST_MAIN(CalculatorSettingsTest)
#include "CalculatorSettingsTest.moc"
