// SPDX-License-Identifier: BSD-2-Clause
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QTest>

#include "AboutWindow.h"
#include "ShellTestMain.h"
#include "Window1.h"

// Tests for the About window that opens from the main window's menu. Each test gets a new main
// window from init(), and cleanup() deletes it along with any About window, so no window carries
// over from one test to the next.
class AboutWindowTest : public QObject {
    Q_OBJECT

  private:
    Window1* window_ = nullptr;

    // Triggers the menu action whose object name is "AboutMenu", then takes the About window from
    // its instance accessor. The wait sits in a lambda because QVERIFY returns from its function
    // on failure, and this function must return a value; a failed wait only marks the test failed,
    // and the window is still returned.
    AboutWindow* ShowAbout() {
        window_->menuBar()->findChild<QAction*>("AboutMenu")->trigger();
        AboutWindow* about = AboutWindow::instance();
        [&] { QVERIFY(QTest::qWaitForWindowExposed(about)); }();
        return about;
    }

  private slots:
    // Runs once before all tests, so the version label can be checked against this exact text.
    void initTestCase() { QCoreApplication::setApplicationVersion("4.5.6"); }
    void init() { window_ = Window1::instance(); }
    void cleanup() {
        delete window_;
        delete AboutWindow::instance();
    }

    void showsNameAndVersionNeverTheDesignTexts() {
        AboutWindow* about = ShowAbout();
        QCOMPARE(about->windowTitle(), QString("About"));
        QCOMPARE(about->size(), QSize(300, 193));
        QCOMPARE(about->StaticTextAppName()->text(), QString("Tallyback"));
        QCOMPARE(about->StaticTextAppVer()->text(), QString("4.5.6"));
        // The test expects the labels to follow AppName and AppVer after a repaint, not only the
        // values they were created with.
        about->AppName = "Other";
        about->AppVer = "9.9";
        about->repaint();
        QCOMPARE(about->StaticTextAppName()->text(), QString("Other"));
        QCOMPARE(about->StaticTextAppVer()->text(), QString("9.9"));
    }

    void longFormFirstThenShortFormOnceClosed() {
        AboutWindow* first = ShowAbout();
        QCOMPARE(first->StaticTextMx()->text(), AboutWindow::CreditText(true));
        // The QPointer becomes null once the window is destroyed, so QTRY_VERIFY waits for closing
        // to delete the window, not merely hide it.
        QPointer<AboutWindow> gone(first);
        first->close();
        QTRY_VERIFY(gone.isNull());
        AboutWindow* second = ShowAbout();
        // A window opened after the first one is gone has MxLong at 0 and shows the short credits,
        // so the long form appears only the first time.
        QCOMPARE(second->MxLong, 0);
        QCOMPARE(second->StaticTextMx()->text(), AboutWindow::CreditText(false));
        QVERIFY(AboutWindow::CreditText(true) != AboutWindow::CreditText(false));
        QVERIFY(AboutWindow::CreditText(false).startsWith(
            "Database routines, secure updating,\ntext parsing and control graphics\n"));
    }

    void aClickAnywhereClosesIt_data() {
        // Points in the About window's coordinates: one in empty space, the rest over the name,
        // logo and credit labels.
        QTest::addColumn<QPoint>("where");
        QTest::newRow("empty space") << QPoint(150, 110);
        QTest::newRow("on the name") << QPoint(150, 30);
        QTest::newRow("on the logo") << QPoint(70, 155);
        QTest::newRow("on the credits") << QPoint(120, 160);
    }
    void aClickAnywhereClosesIt() {
        QFETCH(QPoint, where);
        QPointer<AboutWindow> about(ShowAbout());
        // A click over a child widget goes to that child, with the point mapped into the child's
        // coordinates; with no child under the point, it goes to the window itself.
        QWidget* target = about->childAt(where);
        QTest::mouseClick(target ? target : about.data(), Qt::LeftButton, Qt::NoModifier,
                          target ? target->mapFrom(about.data(), where) : where);
        QTRY_VERIFY(about.isNull());
    }

    void drawsTheLogoWithItsLightPartsTransparent() {
        AboutWindow* about = ShowAbout();
        const QImage shot = about->grab().toImage();
        // The corner pixel at (5, 5) is sampled as the window background.
        const QColor background = shot.pixelColor(5, 5);
        // The dark body of the logo covers the window; its white corners let it show through.
        QCOMPARE(shot.pixelColor(57, 141), background);
        // A point 3 right and 16 down from the transparent corner lies in the logo's dark body,
        // and must be more than 60 lightness units darker than the background.
        QVERIFY(shot.pixelColor(57 + 3, 141 + 16).lightness() < background.lightness() - 60);
    }
};

TALLYBACK_TEST_MAIN(AboutWindowTest)
#include "AboutWindowTest.moc"
