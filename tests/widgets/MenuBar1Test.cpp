// SPDX-License-Identifier: BSD-2-Clause
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include "AboutWindow.h"
#include "ShellTestMain.h"
#include "Window1.h"

class MenuBar1Test : public QObject {
    Q_OBJECT

  private:
    Window1* window_ = nullptr;

    // Looks up an action by object name anywhere under the menu bar, so it finds items inside the
    // File and Edit menus too. It returns null when no action matches. Callers use the result
    // without a check, so every name passed in must exist.
    QAction* Item(const char* name) { return window_->menuBar()->findChild<QAction*>(name); }
    // Focuses the named line edit and waits until it really holds focus. Edit shortcuts and menu
    // commands act on the focused widget, so every test that types or edits goes through here
    // first.
    QLineEdit* Focused(const char* name) {
        auto* field = window_->findChild<QLineEdit*>(name);
        field->setFocus(Qt::OtherFocusReason);
        // QTRY_VERIFY ends in a bare return on failure. That does not compile in a function
        // returning a pointer, so the check runs inside a lambda that is called at once.
        [&] { QTRY_VERIFY(field->hasFocus()); }();
        return field;
    }

  private slots:
    // Runs before each test function. Waiting for exposure and activating the window lets key
    // clicks reach it. Clearing the clipboard stops one test's copied text from satisfying another
    // test's comparison.
    void init() {
        window_ = Window1::instance();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
        window_->activateWindow();
        QApplication::clipboard()->clear();
    }
    // Runs after each test function, including the ones that quit or close the window. The next
    // init then asks Window1::instance() for its window again.
    void cleanup() {
        delete window_;
        delete AboutWindow::instance();
    }

    // Each item is compared as "objectName|text|shortcut" in menu order. Separators show up as
    // untitled entries with empty text and no shortcut, e.g. "UntitledMenu1||".
    void menusHoldTheirItemsInOrder() {
        const auto* file = window_->menuBar()->findChild<QMenu*>("FileMenu");
        const auto* edit = window_->menuBar()->findChild<QMenu*>("EditMenu");
        QVERIFY(file && edit);
        QCOMPARE(file->title(), QString("&File"));
        QCOMPARE(edit->title(), QString("&Edit"));
        const auto names = [](const QMenu* menu) {
            QStringList list;
            for (const QAction* action : menu->actions()) {
                // A missing shortcut gives an empty string, so the About entry ends in a bare "|".
                list << action->objectName() + "|" + action->text() + "|" +
                            action->shortcut().toString();
            }
            return list;
        };
        QCOMPARE(names(file), (QStringList{"FileQuit|Quit|Ctrl+Q", "AboutMenu|About Tallyback|"}));
        QCOMPARE(
            names(edit),
            (QStringList{"EditUndo|&Undo|Ctrl+Z", "UntitledMenu1||", "EditCut|Cu&t|Ctrl+X",
                         "EditCopy|&Copy|Ctrl+C", "EditPaste|&Paste|Ctrl+V", "EditClear|&Delete|",
                         "UntitledMenu0||", "EditSelectAll|Select &All|Ctrl+A", "UntitledMenu2||",
                         "EditCopyAll|Copy All|Ctrl+Shift+C"}));
        // Only UntitledMenu0 is checked to be a real separator; the other untitled entries are
        // matched by their empty fields alone.
        QVERIFY(Item("UntitledMenu0")->isSeparator());
    }

    // Trace: "123" with the first two characters selected. Ctrl+C copies "12". Ctrl+X leaves "3".
    // Ctrl+Z restores "123". Ctrl+A selects it all. Ctrl+V replaces it with the clipboard's "12".
    void shortcutsActOnTheFocusedField() {
        QLineEdit* total = Focused("EditField1");
        total->setText("123");
        total->setSelection(0, 2);
        QTest::keyClick(total, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QString("12"));
        QTest::keyClick(total, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(total->text(), QString("3"));
        QTest::keyClick(total, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(total->text(), QString("123"));
        QTest::keyClick(total, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(total->selectedText(), QString("123"));
        QTest::keyClick(total, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(total->text(), QString("12"));
    }

    // The same edit commands, run from the menu on a different field. Select All then Copy puts
    // "42" on the clipboard. Delete empties the field and Undo brings "42" back. Cut empties it
    // again and Paste restores it from the clipboard.
    void menuCommandsActOnTheFocusedField() {
        QLineEdit* gst = Focused("EditField2");
        gst->setText("42");
        Item("EditSelectAll")->trigger();
        QCOMPARE(gst->selectedText(), QString("42"));
        Item("EditCopy")->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QString("42"));
        Item("EditClear")->trigger();
        QCOMPARE(gst->text(), QString());
        Item("EditUndo")->trigger();
        QCOMPARE(gst->text(), QString("42"));
        // Selects again so that Cut takes the whole text, whatever selection Undo left.
        gst->selectAll();
        Item("EditCut")->trigger();
        QCOMPARE(gst->text(), QString());
        Item("EditPaste")->trigger();
        QCOMPARE(gst->text(), QString("42"));
    }

    // Text with a sign, letters and more digits than a user could type goes in unchanged through
    // both paths: the menu command on one field and Ctrl+V on another.
    void pasteSkipsTheKeyFilterAndTheTypingLimit() {
        QApplication::clipboard()->setText("-12abc34567890");
        QLineEdit* total = Focused("EditField1");
        total->selectAll();
        Item("EditPaste")->trigger();
        QCOMPARE(total->text(), QString("-12abc34567890"));
        QLineEdit* pst = Focused("EditField3");
        pst->selectAll();
        QTest::keyClick(pst, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(pst->text(), QString("-12abc34567890"));
    }

    // Copy All starts disabled, and opening and closing the Edit menu must not enable it. Once a
    // total is typed, it is enabled and stays enabled whether the menu is open or closed.
    void copyAllFollowsTheResultsAsTheEditMenuOpensAndCloses() {
        auto* edit = window_->menuBar()->findChild<QMenu*>("EditMenu");
        // popup and hide take effect through the event loop, so each step waits for the visibility
        // change.
        const auto openAndClose = [edit] {
            edit->popup(QPoint(0, 0));
            QTRY_VERIFY(edit->isVisible());
            edit->hide();
            QTRY_VERIFY(!edit->isVisible());
        };
        QLineEdit* total = Focused("EditField1");
        QVERIFY(!Item("EditCopyAll")->isEnabled());
        openAndClose();
        QVERIFY2(!Item("EditCopyAll")->isEnabled(), "closing the menu must not enable it");
        QVERIFY(Item("EditCopy")->isEnabled());

        // Typing over the full selection leaves "112" with the caret at the end and nothing
        // selected. That is why Cut is disabled while the menu is open.
        total->selectAll();
        QTest::keyClicks(total, "112");
        QVERIFY(Item("EditCopyAll")->isEnabled());
        edit->popup(QPoint(0, 0));
        QTRY_VERIFY(edit->isVisible());
        QVERIFY(Item("EditCopyAll")->isEnabled());
        QVERIFY2(!Item("EditCut")->isEnabled(), "nothing selected in the total");
        edit->hide();
        QTRY_VERIFY(!edit->isVisible());
        QVERIFY(Item("EditCopyAll")->isEnabled());

        // Copy All writes one tab-separated label and value per line. With a total of 112 the
        // parts are 106.67 + 5.33 + 0.00 = 112.00.
        Item("EditCopyAll")->trigger();
        QCOMPARE(QApplication::clipboard()->text(),
                 QString("Sub-total\t106.67\nGST\t5.33\nPST\t0.00\nTotal\t112.00\n"));
    }

    void aboutShowsTheAboutWindow() {
        Item("AboutMenu")->trigger();
        QTRY_VERIFY(AboutWindow::instance()->isVisible());
    }

    // The key click is sent from a zero-delay timer, so it runs only after exec() has started the
    // event loop. If quitting never happens, the guard timer ends the loop with 3 after five
    // seconds, and the test fails instead of hanging.
    void quitEndsTheProgramWithExitCodeZero() {
        QTimer::singleShot(0, window_, [this] {
            QTest::keyClick(window_->findChild<QLineEdit*>("EditField1"), Qt::Key_Q,
                            Qt::ControlModifier);
        });
        QTimer guard;
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(3); });
        guard.start(5000);
        // exec() returns the code passed to exit(): 0 from the quit path, 3 if the guard fired.
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!window_->isVisible());
    }

    // The same pattern as the quit test, but the window's own close must end the event loop with
    // 0.
    void closeBoxEndsTheProgramWithExitCodeZero() {
        QTimer::singleShot(0, window_, [this] { window_->close(); });
        QTimer guard;
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(3); });
        guard.start(5000);
        QCOMPARE(QCoreApplication::exec(), 0);
    }
};

TALLYBACK_TEST_MAIN(MenuBar1Test)
#include "MenuBar1Test.moc"
