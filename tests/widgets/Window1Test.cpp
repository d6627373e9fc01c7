// SPDX-License-Identifier: BSD-2-Clause
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolTip>

#include "AboutWindow.h"
#include "Shell.h"
#include "ShellTestMain.h"
#include "Window1.h"

namespace {

// 9e307 to the cent: the double's exact value, as Python's int(9e307) gives it.
const char* const k9e307 =
    "90000000000000004979796345719080610879188504783257793838032135483756909869514827"
    "25787077981857335157907105568802045744273532494375381656744035228506551876290648"
    "80946223025651071390866318010561740799889082744754258909213526794986465269029864"
    "49777490088216110050694288609004436355399169230394387604575220662272.00";

}  // namespace

// Tests Window1 as a person would use it: focus, keys, mouse clicks, menus and the clipboard,
// checking fields, captions, tooltips and actions.
class Window1Test : public QObject {
    Q_OBJECT

  private:
    // Built afresh by init and deleted by cleanup for every test.
    Window1* window_ = nullptr;

    // findChild gives nullptr for a name that does not exist.
    QLineEdit* Field(const char* name) { return window_->findChild<QLineEdit*>(name); }
    QString Caption(const char* name) { return window_->findChild<QLabel*>(name)->text(); }
    QStringList Results() { return {Caption("Label6"), Caption("Label7"), Caption("Label8")}; }
    // Focus moves through the event loop, so QTRY_VERIFY waits for it. A failure is recorded, but
    // it returns only from this helper.
    void Focus(QLineEdit* field) {
        field->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(field->hasFocus());
    }
    // Replaces a field's text as a person would: select it all, then type or paste.
    void Enter(QLineEdit* field, const QString& text, bool paste = false) {
        // Select-all followed by Backspace clears the field. Pasting with Ctrl+V goes round the
        // per-key filter, so pasted text can hold what typing cannot, such as "-5", "9e307" or
        // twenty digits.
        Focus(field);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        if (paste) {
            QApplication::clipboard()->setText(text);
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(field, text);
        }
    }
    void Tick(bool gst, bool pst) {
        window_->CheckBox1()->setChecked(gst);
        window_->CheckBox2()->setChecked(pst);
    }
    QAction* Action(const char* name) { return window_->findChild<QAction*>(name); }
    QMenu* ResultsMenu() { return window_->findChild<QMenu*>("ResultsMenu"); }
    // Right-clicks a widget of the result area and waits for its menu.
    QMenu* OpenResultsMenu(QWidget* where) {
        // The click lands two pixels in from the left, halfway down.
        const QPoint at(2, where->height() / 2);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, where->mapToGlobal(at));
        QApplication::sendEvent(where, &click);
        // QTRY_VERIFY returns nothing when it fails, and this function returns a pointer, so the
        // check sits in a void lambda.
        [&] { QTRY_VERIFY(ResultsMenu()->isVisible()); }();
        return ResultsMenu();
    }

  private slots:
    // The window is activated so that focus and key clicks reach its fields.
    void init() {
        window_ = Window1::instance();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
        window_->activateWindow();
    }
    void cleanup() {
        delete window_;
        delete AboutWindow::instance();
    }

    void opensWithItsControlsAndDefaults() {
        QCOMPARE(window_->windowTitle(), QString("Tallyback"));
        for (const char* name :
             {"GroupBox1", "EditField1", "EditField2", "EditField3", "CheckBox1", "CheckBox2",
              "StaticText4", "StaticText5", "StaticText6", "GroupBox2", "StaticText1",
              "StaticText2", "StaticText3", "Label6", "Label7", "Label8"}) {
            QVERIFY2(window_->findChild<QWidget*>(name) != nullptr, name);
        }
        // At start the total reads "0.00" with all of it selected, the rates are 5 and 7, GST is
        // ticked and PST is not.
        QCOMPARE(Field("EditField1")->text(), QString("0.00"));
        QCOMPARE(Field("EditField2")->text(), QString("5"));
        QCOMPARE(Field("EditField3")->text(), QString("7"));
        QCOMPARE(Field("EditField1")->toolTip(), QString("Enter amount including taxes"));
        QCOMPARE(Field("EditField1")->selectedText(), QString("0.00"));
        QVERIFY(window_->CheckBox1()->isChecked());
        QVERIFY(!window_->CheckBox2()->isChecked());
        QCOMPARE(Results(), (QStringList{"0.00", "0.00", "0.00"}));
        QCOMPARE(window_->centralWidget()->size(), QSize(176, 153));
        QCOMPARE(AboutWindow::instance()->MxLong, 1);
        QVERIFY(!AboutWindow::instance()->isVisible());
        QCOMPARE(Field("EditField2")->accessibleName(), QString("GST rate"));
        QCOMPARE(window_->Label7()->accessibleName(), QString("GST amount"));
    }

    void keyFilter_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");
        // Each of the three fields gets the same eight rows, each starting from "1" with the
        // cursor at the end.
        for (const char* field : {"EditField1", "EditField2", "EditField3"}) {
            const QString f(field);
            // Row names take the form "EditField1: letter swallowed", so each field's rows are
            // told apart.
            auto row = [&](const char* what, int key, const char* expected) {
                QTest::newRow(qPrintable(f + ": " + what))
                    << f << QString("1") << key << QString(expected);
            };
            row("letter swallowed", Qt::Key_A, "1");
            row("minus swallowed", Qt::Key_Minus, "1");
            row("space swallowed", Qt::Key_Space, "1");
            row("comma swallowed", Qt::Key_Comma, "1");
            row("Return swallowed", Qt::Key_Return, "1");
            row("digit taken", Qt::Key_7, "17");
            row("point taken", Qt::Key_Period, "1.");
            row("Backspace taken", Qt::Key_Backspace, "");
        }
    }
    void keyFilter() {
        QFETCH(QString, field);
        QFETCH(QString, start);
        QFETCH(int, key);
        QFETCH(QString, expected);
        QLineEdit* edit = Field(qPrintable(field));
        Focus(edit);
        edit->setText(start);
        // end(false) moves the cursor to the end without selecting, so the key adds to "1" instead
        // of replacing it.
        edit->end(false);
        QTest::keyClick(edit, Qt::Key(key));
        QCOMPARE(edit->text(), expected);
    }

    void arrowsAndForwardDeleteDoNotMoveOrDelete() {
        for (const char* name : {"EditField1", "EditField2", "EditField3"}) {
            QLineEdit* edit = Field(name);
            Focus(edit);
            edit->setText("12");
            edit->setCursorPosition(1);
            // None of these keys may move the cursor from position 1 or change "12"; forward
            // Delete removes nothing.
            for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End, Qt::Key_Up,
                                Qt::Key_Delete}) {
                QTest::keyClick(edit, key);
                QCOMPARE(edit->cursorPosition(), 1);
                QCOMPARE(edit->text(), QString("12"));
            }
        }
    }

    // Escape in the GST field resets the total to a selected "0.00" and GST to 5. PST keeps 9,
    // focus stays in the GST field, and every result reads zero.
    void escapeResetsTotalAndGstButKeepsPst() {
        Field("EditField1")->setText("112");
        Field("EditField3")->setText("9");
        window_->CheckBox2()->setChecked(true);
        QLineEdit* gst = Field("EditField2");
        Focus(gst);
        gst->setText("6");
        QTest::keyClick(gst, Qt::Key_Escape);
        QCOMPARE(Field("EditField1")->text(), QString("0.00"));
        QCOMPARE(gst->text(), QString("5"));
        QCOMPARE(Field("EditField3")->text(), QString("9"));
        QCOMPARE(Field("EditField1")->selectedText(), QString("0.00"));
        QVERIFY(gst->hasFocus());
        QCOMPARE(Results(), (QStringList{"0.00", "0.00", "0.00"}));
    }

    // Tabbing in selects the whole text, so typing 8 replaces "12" instead of adding to it.
    void tabbingIntoAFieldSelectsItsText() {
        Focus(Field("EditField1"));
        Field("EditField2")->setText("12");
        QTest::keyClick(Field("EditField1"), Qt::Key_Tab);
        QTRY_VERIFY(Field("EditField2")->hasFocus());
        QTRY_COMPARE(Field("EditField2")->selectedText(), QString("12"));
        QTest::keyClick(Field("EditField2"), Qt::Key_8);
        QCOMPARE(Field("EditField2")->text(), QString("8"));
    }

    void clickingIntoAFieldSelectsItsText() {
        QLineEdit* pst = Field("EditField3");
        pst->setText("15");
        QTest::mouseClick(pst, Qt::LeftButton, Qt::NoModifier, QPoint(4, pst->height() / 2));
        QTRY_VERIFY(pst->hasFocus());
        QTRY_COMPARE(pst->selectedText(), QString("15"));
    }

    void typingStopsAtTheLimit_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // The total takes nine characters and each rate takes two, with points counted:
        // "1.2.3.4.5.6" stops at "1.2.3.4.5", and "9.975" stops at "9.".
        QTest::newRow("total takes nine") << "EditField1"
                                          << "1234567890"
                                          << "123456789";
        QTest::newRow("points count") << "EditField1"
                                      << "1.2.3.4.5.6"
                                      << "1.2.3.4.5";
        QTest::newRow("GST takes two") << "EditField2"
                                       << "123"
                                       << "12";
        QTest::newRow("PST takes two") << "EditField3"
                                       << "9.975"
                                       << "9.";
    }
    void typingStopsAtTheLimit() {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QLineEdit* edit = Field(qPrintable(field));
        Enter(edit, typed);
        QCOMPARE(edit->text(), shown);
    }

    void longerTextIsTypedOverNotAddedTo() {
        // "12345678.00" is eleven characters, put there by leaving the field.
        QLineEdit* total = Field("EditField1");
        // Leaving the field turns eight typed digits into the eleven characters of "12345678.00",
        // beyond the nine that typing allows.
        Enter(total, "12345678");
        QTest::keyClick(total, Qt::Key_Tab);
        QTRY_VERIFY(!total->hasFocus());
        Focus(total);
        total->deselect();
        total->end(false);
        // The text is already past the limit, so a key that adds a character changes nothing.
        QTest::keyClick(total, Qt::Key_5);
        QCOMPARE(total->text(), QString("12345678.00"));
        // Replacing the selected eighth character keeps the length, so the 9 is taken.
        total->setSelection(7, 1);
        QTest::keyClick(total, Qt::Key_9);
        QCOMPARE(total->text(), QString("12345679.00"));
    }

    void leavingTheTotalReformatsIt_data() {
        QTest::addColumn<QString>("entered");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("shown");
        // "1.006" rounds to 1.01, and "1.2.3" is read as 1.2. Twenty pasted digits become the
        // nearest double, 12345678901234567168, and "9e307" is written out in every digit of its
        // double.
        QTest::newRow("whole number") << "7" << false << "7.00";
        QTest::newRow("empty") << "" << false << "0.00";
        QTest::newRow("third decimal") << "1.006" << false << "1.01";
        QTest::newRow("several points") << "1.2.3" << false << "1.20";
        // The reformatted text is longer than typing allows, and is never cut.
        QTest::newRow("eight digits") << "12345678" << false << "12345678.00";
        QTest::newRow("nine digits") << "123456789" << false << "123456789.00";
        QTest::newRow("pasted, whole")
            << "12345678901234567890" << true << "12345678901234567168.00";
        QTest::newRow("pasted 9e307") << "9e307" << true << k9e307;
    }
    void leavingTheTotalReformatsIt() {
        QFETCH(QString, entered);
        QFETCH(bool, pasted);
        QFETCH(QString, shown);
        QLineEdit* total = Field("EditField1");
        Enter(total, entered, pasted);
        // The text stays exactly as entered until focus leaves the field.
        QCOMPARE(total->text(), entered);
        QTest::keyClick(total, Qt::Key_Tab);
        QTRY_VERIFY(Field("EditField2")->hasFocus());
        QCOMPARE(total->text(), shown);
    }

    void largePastedTotalShowsEveryDigitOfItsSubTotal() {
        // With both taxes ticked, a twenty-digit total gives a sub-total written out in all its
        // integer digits. The tooltip then says the sub-total cannot be checked to the cent.
        Tick(true, true);
        Enter(Field("EditField1"), "12345678901234567890", true);
        QCOMPARE(Caption("Label6"), QString("11022927590388004864.00"));
        QCOMPARE(window_->Label6()->toolTip(), QString("Too large to check to the cent"));
    }

    void resultAreaShowsTheForwardCheck_data() {
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("pst");
        QTest::addColumn<bool>("gstTicked");
        QTest::addColumn<bool>("pstTicked");
        QTest::addColumn<QString>("check");
        QTest::newRow("gives the total")
            << "112.00"
            << "7" << true << true << "100.00 + 5.00 GST + 7.00 PST = 112.00 ✓";
        // 112.05 / 1.12 falls between 100.04 and 100.05. 100.04 with 5.00 GST and 7.00 PST sums to
        // 112.04, and 100.05 sums to 112.05, so both lines are listed.
        QTest::newRow("a neighbour does") << "112.05"
                                          << "7" << true << true
                                          << "100.04 + 5.00 GST + 7.00 PST = 112.04 ✗\n"
                                             "100.05 + 5.00 GST + 7.00 PST = 112.05 ✓";
        // For 112.11, 100.09 gives 5.00 GST and 7.01 PST for 112.10, and 100.10 gives 5.01 and
        // 7.01 for 112.12. Neither hits the total, so both are shown under the heading.
        QTest::newRow("none does") << "112.11"
                                   << "7" << true << true
                                   << "No sub-total gives 112.11:\n"
                                      "100.09 + 5.00 GST + 7.01 PST = 112.10 ✗\n"
                                      "100.10 + 5.01 GST + 7.01 PST = 112.12 ✗";
        QTest::newRow("typed, not yet left")
            << "112"
            << "7" << true << true << "100.00 + 5.00 GST + 7.00 PST = 112.00 ✓";
        QTest::newRow("GST only") << "105"
                                  << "7" << true << false << "100.00 + 5.00 GST = 105.00 ✓";
        QTest::newRow("no tax ticked")
            << "112"
            << "7" << false << false << "No tax ticked: sub-total = total = 112.00";
        QTest::newRow("empty total") << ""
                                     << "7" << true << true << "No total to check";
        // The rate is pasted because typing swallows the minus sign.
        QTest::newRow("a rate below zero, pasted")
            << "100"
            << "-5" << true << true << "Not checked: a rate is below zero";
    }
    void resultAreaShowsTheForwardCheck() {
        QFETCH(QString, total);
        QFETCH(QString, pst);
        QFETCH(bool, gstTicked);
        QFETCH(bool, pstTicked);
        QFETCH(QString, check);
        Tick(gstTicked, pstTicked);
        // The PST rate is set before the total, so the check shown is the one for the final rate
        // and total.
        Enter(Field("EditField3"), pst, true);
        Enter(Field("EditField1"), total);
        // The group box, the captions and all three results carry the same text, both as tooltip
        // and as accessible description.
        for (QWidget* area : std::initializer_list<QWidget*>{
                 window_->GroupBox2(), window_->StaticText1(), window_->StaticText3(),
                 window_->Label6(), window_->Label7(), window_->Label8()}) {
            QCOMPARE(area->toolTip(), check);
            QCOMPARE(area->accessibleDescription(), check);
        }
    }

    void hoveringTheResultsShowsTheTooltip() {
        Tick(true, true);
        Enter(Field("EditField1"), "112.05");
        QLabel* gst = window_->Label7();
        const QPoint at(5, gst->height() / 2);
        // A ToolTip help event is sent straight to the GST amount, five pixels in and halfway
        // down.
        QHelpEvent hover(QEvent::ToolTip, at, gst->mapToGlobal(at));
        QApplication::sendEvent(gst, &hover);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QString("100.04 + 5.00 GST + 7.00 PST = 112.04 ✗\n"
                                           "100.05 + 5.00 GST + 7.00 PST = 112.05 ✓"));
        // The tooltip is hidden so that it does not linger into the next test.
        QToolTip::hideText();
    }

    void resultsMenuCopiesEachValueAsShown_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("copied");
        // For 112.05 the results are 100.04, 5.00 and 7.01. PST shows 7.01, not the 7.00 that 7%
        // of 100.04 rounds to, so that the three add up to the total.
        QTest::newRow("sub-total") << "CopySubTotal"
                                   << "100.04";
        QTest::newRow("GST") << "CopyGst"
                             << "5.00";
        QTest::newRow("PST") << "CopyPst"
                             << "7.01";
        QTest::newRow("all") << "EditCopyAll"
                             << "Sub-total\t100.04\nGST\t5.00\nPST\t7.01\nTotal\t112.05\n";
    }
    void resultsMenuCopiesEachValueAsShown() {
        QFETCH(QString, item);
        QFETCH(QString, copied);
        Tick(true, true);
        Enter(Field("EditField1"), "112.05");
        QCOMPARE(Results(), (QStringList{"100.04", "5.00", "7.01"}));
        QMenu* menu = OpenResultsMenu(window_->Label8());
        QAction* action = nullptr;
        for (QAction* candidate : menu->actions()) {
            if (candidate->objectName() == item) {
                action = candidate;
            }
        }
        QVERIFY(action != nullptr);
        QVERIFY(action->isEnabled());
        action->trigger();
        // The menu is closed after the action runs, so the popup does not stay open into cleanup.
        menu->hide();
        QCOMPARE(QApplication::clipboard()->text(), copied);
    }

    void resultsMenuHoldsItsItemsInOrder() {
        QMenu* menu = OpenResultsMenu(window_->GroupBox2());
        QStringList items;
        for (const QAction* action : menu->actions()) {
            // A separator has no text and no shortcut, so it reads "|".
            items << action->text() + "|" + action->shortcut().toString();
        }
        menu->hide();
        QCOMPARE(items, (QStringList{"Copy Sub-total|", "Copy GST|", "Copy PST|", "|",
                                     "Copy All|Ctrl+Shift+C"}));
        // The Edit menu's command and the one in this menu are one and the same.
        QCOMPARE(menu->actions().last(), window_->menuBar()->findChild<QAction*>("EditCopyAll"));
    }

    // GST only with 105 gives 100.00 and 5.00. Ctrl+Shift+C copies all four lines from the total
    // or from a rate field, and the total stays "105" because focus never left it.
    void shortcutCopiesAllFromAnyField() {
        Tick(true, false);
        Enter(Field("EditField1"), "105");
        QApplication::clipboard()->clear();
        QTest::keyClick(Field("EditField1"), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        const QString all("Sub-total\t100.00\nGST\t5.00\nPST\t0.00\nTotal\t105.00\n");
        QCOMPARE(QApplication::clipboard()->text(), all);
        QCOMPARE(Field("EditField1")->text(), QString("105"));
        QApplication::clipboard()->clear();
        Focus(Field("EditField3"));
        QTest::keyClick(Field("EditField3"), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QApplication::clipboard()->text(), all);
    }

    // While the total is zero, every copy action is disabled and the shortcut leaves the clipboard
    // as it was. A non-zero total enables them, and Escape disables them again.
    void withoutResultsNothingIsCopied() {
        for (const char* name : {"CopySubTotal", "CopyGst", "CopyPst", "EditCopyAll"}) {
            QVERIFY2(!Action(name)->isEnabled(), name);
        }
        QApplication::clipboard()->setText("kept");
        QLineEdit* total = Field("EditField1");
        Focus(total);
        QTest::keyClick(total, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QApplication::clipboard()->text(), QString("kept"));
        Enter(total, "5");
        QVERIFY(Action("EditCopyAll")->isEnabled());
        QVERIFY(Action("CopyGst")->isEnabled());
        QTest::keyClick(total, Qt::Key_Escape);
        QVERIFY(!Action("EditCopyAll")->isEnabled());
        QVERIFY(!Action("CopySubTotal")->isEnabled());
        QCOMPARE(window_->Label6()->toolTip(), QString("No total to check"));
    }

    void rateFieldsAreNotReformatted() {
        QLineEdit* gst = Field("EditField2");
        Focus(gst);
        // Only the total is reformatted on leaving, so the rate keeps ".5".
        gst->setText(".5");
        QTest::keyClick(gst, Qt::Key_Tab);
        QTRY_VERIFY(!gst->hasFocus());
        QCOMPARE(gst->text(), QString(".5"));
    }

    void typingAndTickingRecompute() {
        QLineEdit* total = Field("EditField1");
        Focus(total);
        total->selectAll();
        // With GST only, 112 / 1.05 = 106.67 and GST 5.33. Adding PST gives 112 / 1.12 = 100.00.
        // Dropping GST gives 112 / 1.07 = 104.67. A PST of 0 with GST unticked leaves 112.00
        // untaxed.
        QTest::keyClicks(total, "112");
        QCOMPARE(Results(), (QStringList{"106.67", "5.33", "0.00"}));
        QTest::mouseClick(window_->CheckBox2(), Qt::LeftButton);
        QCOMPARE(Results(), (QStringList{"100.00", "5.00", "7.00"}));
        QTest::mouseClick(window_->CheckBox1(), Qt::LeftButton);
        QCOMPARE(Results(), (QStringList{"104.67", "0.00", "7.33"}));
        Focus(Field("EditField3"));
        Field("EditField3")->selectAll();
        QTest::keyClick(Field("EditField3"), Qt::Key_0);
        QCOMPARE(Results(), (QStringList{"112.00", "0.00", "0.00"}));
    }

    void eachCommandIsMadeOnce() {
        // Copy All and the Rates menu each exist once, and the Edit menu's last item is that same
        // Copy All action.
        QCOMPARE(window_->findChildren<QAction*>("EditCopyAll").size(), 1);
        QCOMPARE(window_->findChildren<QMenu*>("RatesMenu").size(), 1);
        QCOMPARE(window_->menuBar()->findChild<QMenu*>("EditMenu")->actions().last(),
                 Action("EditCopyAll"));
    }

    void withoutTheShellsMenuBarTheWindowKeepsItsCommands() {
        // SetShell is given an empty value before instance() builds the next window, and
        // ConnectWindows runs again. The window must still hold one Copy All, its Rates menu and
        // the default PST of 7.
        delete window_;
        Window1::SetShell({});
        window_ = Window1::instance();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
        window_->activateWindow();
        tallyback::ConnectWindows();
        QCOMPARE(window_->findChildren<QAction*>("EditCopyAll").size(), 1);
        QCOMPARE(window_->menuBar()->findChildren<QMenu*>("RatesMenu").size(), 1);
        QCOMPARE(Field("EditField3")->text(), QString("7"));
        Tick(true, false);
        Enter(Field("EditField1"), "105");
        QTest::keyClick(Field("EditField1"), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QApplication::clipboard()->text(),
                 QString("Sub-total\t100.00\nGST\t5.00\nPST\t0.00\nTotal\t105.00\n"));
    }

    void everyGlyphFitsItsControl() {
        // A label smaller than its text would clip it; each grows to what its text needs.
        for (QLabel* label : window_->findChildren<QLabel*>()) {
            QVERIFY2(label->height() >= label->sizeHint().height(),
                     qPrintable(label->objectName()));
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->objectName()));
        }
        for (QCheckBox* box : window_->findChildren<QCheckBox*>()) {
            QVERIFY2(box->width() >= box->sizeHint().width(), qPrintable(box->objectName()));
        }
        // The sub-total caption ends at x 79, and its value starts at x 85.
        QCOMPARE(window_->StaticText1()->geometry().right(), 79);
        QCOMPARE(window_->Label6()->x(), 85);
    }
};

// Expands to a main that builds the QApplication at 96 dpi, names it and connects the windows
// before running these tests.
TALLYBACK_TEST_MAIN(Window1Test)
#include "Window1Test.moc"
