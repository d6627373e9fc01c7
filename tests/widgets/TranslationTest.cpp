// SPDX-License-Identifier: BSD-2-Clause
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTest>

#include "AboutWindow.h"
#include "Language.h"
#include "Shell.h"
#include "Window1.h"
#include "settings.h"

#include <proplist/plist.h>

// Every text the program shows, by where it shows: in English exactly as it always was, and
// in French wherever French says it differently, fitting the same fixed window. Which of the
// two this run expects is given by EXPECTED_LANGUAGE ("fr" or "en"), beside the languages and
// locale that the test runs under: English is English, numbers included, also where the
// locale's own numbers write a decimal comma.
class TranslationTest : public QObject {
    Q_OBJECT

  private:
    // Built afresh by init and deleted by cleanup, so no test sees a window touched by another.
    Window1* window_ = nullptr;
    // Set from EXPECTED_LANGUAGE in initTestCase and read by every test to choose the expected
    // texts.
    bool french_ = false;

    // The English texts, by place. "menu:" and "item:" name menus and their items by object
    // name; "tip:" and "name:" a widget's tooltip and accessible name.
    static QMap<QString, QString> English() {
        // Keys are "kind:name", and Shown splits them at the first colon. "tip:none", "tip:zero",
        // "tip:untaxed" and "copied" name states that Shown drives the window into, not widgets.
        // "tip:Ontario" holds only the wording before the source link.
        return {
            {"title:Window1", "Tallyback"},
            {"menu:FileMenu", "&File"},
            {"item:FileQuit", "Quit"},
            {"item:AboutMenu", "About Tallyback"},
            {"menu:EditMenu", "&Edit"},
            {"item:EditUndo", "&Undo"},
            {"item:EditCut", "Cu&t"},
            {"item:EditCopy", "&Copy"},
            {"item:EditPaste", "&Paste"},
            {"item:EditClear", "&Delete"},
            {"item:EditSelectAll", "Select &All"},
            {"item:EditCopyAll", "Copy All"},
            {"menu:RatesMenu", "&Rates"},
            {"item:Ontario", "Ontario — HST 13% (5 + 8)"},
            {"item:Quebec", "Quebec — GST 5% + QST 9.975%"},
            {"item:British Columbia", "British Columbia — GST 5% + PST 7%"},
            {"item:Alberta", "Alberta — GST 5%"},
            {"item:Nova Scotia", "Nova Scotia — HST 14% (5 + 9)"},
            {"item:EditRates", "&Edit Rates…"},
            {"tip:Ontario", "In force since 2010-07-01\nSource: "},
            {"item:CopySubTotal", "Copy Sub-total"},
            {"item:CopyGst", "Copy GST"},
            {"item:CopyPst", "Copy PST"},
            {"text:GroupBox1", "Total"},
            {"text:GroupBox2", "Separated"},
            {"text:CheckBox1", "Includes GST"},
            {"text:CheckBox2", "Includes PST"},
            {"text:StaticText4", "TOTAL"},
            {"text:StaticText5", "GST %"},
            {"text:StaticText6", "PST %"},
            {"text:StaticText1", "Sub-Total:"},
            {"text:StaticText2", "GST:"},
            {"text:StaticText3", "PST:"},
            {"tip:EditField1", "Enter amount including taxes"},
            {"name:EditField1", "Total"},
            {"name:EditField2", "GST rate"},
            {"name:EditField3", "PST rate"},
            {"name:Label6", "Sub-total"},
            {"name:Label7", "GST amount"},
            {"name:Label8", "PST amount"},
            {"tip:Label7",
             "100.04 + 5.00 GST + 7.00 PST = 112.04 ✗\n100.05 + 5.00 GST + 7.00 PST = 112.05 ✓"},
            {"tip:none",
             "No sub-total gives 112.11:\n100.09 + 5.00 GST + 7.01 PST = 112.10 ✗\n"
             "100.10 + 5.01 GST + 7.01 PST = 112.12 ✗"},
            {"tip:zero", "No total to check"},
            {"tip:untaxed", "No tax ticked: sub-total = total = 112.11"},
            {"copied", "Sub-total\t100.04\nGST\t5.00\nPST\t7.01\nTotal\t112.05\n"},
            {"title:AboutWindow", "About"},
            {"text:StaticTextMx",
             "Database routines, secure updating,\ntext parsing and control "
             "graphics\n© 2025-2026 The Tallyback Developers\nAll rights "
             "reserved."},
        };
    }

    // Texts that French writes the same way.
    static bool SameInFrench(const QString& place) {
        // In French these four places are not required to differ from English; every other place
        // is.
        return place == "title:Window1" || place == "text:GroupBox1" ||
               place == "text:StaticText4" || place == "name:EditField1";
    }

    // All rate presets share the object name "RatePreset" and are told apart by their data, which
    // holds the name used in the table, such as "Ontario". The first match wins, and nullptr comes
    // back when nothing matches.
    QAction* Action(const QString& name) {
        for (QAction* action : window_->findChildren<QAction*>()) {
            if (action->objectName() == name ||
                (action->objectName() == "RatePreset" && action->data().toString() == name)) {
                return action;
            }
        }
        return nullptr;
    }

    // Gathers each place's text as it is shown now. The order matters: each tooltip is read right
    // after the entry that produces it, because Label7 shows the check for the latest total. The
    // About window is shown last, after everything in Window1 has been read.
    QMap<QString, QString> Shown() {
        QMap<QString, QString> shown;
        shown["title:Window1"] = window_->windowTitle();
        const QMap<QString, QString> english = English();
        for (auto it = english.begin(); it != english.end(); ++it) {
            const QString kind = it.key().section(':', 0, 0);
            const QString name = it.key().section(':', 1);
            if (kind == "menu") {
                shown[it.key()] = window_->menuBar()->findChild<QMenu*>(name)->title();
            } else if (kind == "item") {
                QAction* action = Action(name);
                // A missing item is recorded as "(none)", so the comparison reports it by name.
                shown[it.key()] = action ? action->text() : QString("(none)");
            } else if (kind == "text") {
                QWidget* widget = window_->findChild<QWidget*>(name);
                // A caption may be a label, a check box or a group box title. Any other widget
                // leaves no entry, and the contains check in the test then names the missing
                // place.
                if (auto* label = qobject_cast<QLabel*>(widget)) {
                    shown[it.key()] = label->text();
                } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
                    shown[it.key()] = box->text();
                } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
                    shown[it.key()] = group->title();
                }
            } else if (kind == "name") {
                shown[it.key()] = window_->findChild<QWidget*>(name)->accessibleName();
            }
        }
        // The loop fills only menu, item, text and name entries. Tooltips are read one by one
        // here.
        shown["tip:EditField1"] = window_->EditField1()->toolTip();
        // The source is the same in both languages: only the wording before it counts.
        shown["tip:Ontario"] = Action("Ontario")->toolTip().section("https://", 0, 0);
        // With 112.05 and both taxes ticked, no single sub-total is exact. The tooltip then lists
        // the neighbours 100.04 and 100.05, and the copied results in this same state read 100.04,
        // 5.00 and 7.01.
        Enter("EditField1", "112.05", true);
        shown["tip:Label7"] = window_->Label7()->toolTip();
        shown["copied"] = window_->ResultsText();
        // No sub-total gives 112.11: 100.09 reaches 112.10 and 100.10 reaches 112.12.
        Enter("EditField1", "112.11", true);
        shown["tip:none"] = window_->Label7()->toolTip();
        // Both boxes are unticked while 112.11 is still entered, which gives the untaxed message.
        window_->CheckBox1()->setChecked(false);
        window_->CheckBox2()->setChecked(false);
        shown["tip:untaxed"] = window_->Label7()->toolTip();
        // With a zero total there is nothing to check, whatever is ticked.
        Enter("EditField1", "0", false);
        shown["tip:zero"] = window_->Label7()->toolTip();

        AboutWindow* about = AboutWindow::instance();
        about->show();
        // QVERIFY returns from the function it sits in when it fails. The void lambda holds it, so
        // Shown can still return a map.
        [&] { QVERIFY(QTest::qWaitForWindowExposed(about)); }();
        shown["title:AboutWindow"] = about->windowTitle();
        shown["text:StaticTextMx"] = about->StaticTextMx()->text();
        return shown;
    }

    // GST is always ticked, and tickBoth ticks PST as well. setText goes round the key filter, so
    // text such as "112.05" lands exactly as written.
    void Enter(const char* field, const QString& text, bool tickBoth) {
        window_->CheckBox1()->setChecked(true);
        window_->CheckBox2()->setChecked(tickBoth);
        window_->findChild<QLineEdit*>(field)->setText(text);
    }

    // A control whose text would be cut: smaller than the text needs, or reaching out of the
    // box or window that holds it.
    static QString Clipped(QWidget* widget) {
        // Returns an empty string when the text fits, and otherwise a message that names the
        // widget.
        const QString name = widget->objectName();
        const QRect inParent = widget->parentWidget()->rect();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            // A wrapping label fits when the height its text needs at its current width is no more
            // than its height.
            if (label->wordWrap()) {
                return label->heightForWidth(label->width()) <= label->height()
                           ? QString()
                           : name + " wraps to more lines than it has room for";
            }
            if (label->width() < label->sizeHint().width() ||
                label->height() < label->sizeHint().height()) {
                return name + " is smaller than its text";
            }
            // Right-aligned captions may start left of the window; their text may not.
            const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
            // A right-aligned label's text ends at its right edge. For example, if the right edge
            // is at 79 and the text is 50 wide, the text starts at 30. The text must lie between 0
            // and the parent's width.
            const int textLeft = (label->alignment() & Qt::AlignRight)
                                     ? label->geometry().right() + 1 - textWidth
                                     : label->x();
            const int textRight = textLeft + textWidth;
            if (textLeft < 0 || textRight > inParent.right() + 1) {
                return name + " reaches out of its box";
            }
            return QString();
        }
        if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            // A check box needs its full size-hint width and must end inside its parent.
            return box->width() >= box->sizeHint().width() &&
                           box->geometry().right() <= inParent.right()
                       ? QString()
                       : name + " is cut";
        }
        if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            // The style places the group box title. The title's advance must fit that rectangle,
            // and the rectangle must end inside the box.
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            option.lineWidth = 1;
            const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                               QStyle::SC_GroupBoxLabel, group);
            return group->fontMetrics().horizontalAdvance(group->title()) <= label.width() &&
                           label.right() <= group->rect().right()
                       ? QString()
                       : name + "'s title is cut";
        }
        // Other kinds of widget are not checked.
        return QString();
    }

  private slots:
    void initTestCase() {
        // Without fr or en in EXPECTED_LANGUAGE the whole run stops here.
        const QByteArray expected = qgetenv("EXPECTED_LANGUAGE");
        QVERIFY2(expected == "fr" || expected == "en", "EXPECTED_LANGUAGE is fr or en");
        french_ = expected == "fr";
        // Each run starts from the defaults, also when an earlier one stopped half-way.
        QFile::remove(tallyback::settings::FilePath());
        // InstallTranslations returns "fr" when it installs French and an empty string when the
        // program stays in English.
        QCOMPARE(tallyback::InstallTranslations(), french_ ? QString("fr") : QString());
    }
    void init() {
        // cleanup deleted the last window, so this builds a new one.
        window_ = Window1::instance();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
    }
    void cleanup() {
        // Deleting both lets the next test's instance() build new ones, and it closes an About
        // window that Shown left open.
        delete window_;
        delete AboutWindow::instance();
    }

    void everyTextInTheLanguageOfTheLocale() {
        const QMap<QString, QString> english = English();
        const QMap<QString, QString> shown = Shown();
        for (auto it = english.begin(); it != english.end(); ++it) {
            const QString place = it.key();
            // Every place in the English table must have been filled by Shown.
            QVERIFY2(shown.contains(place), qPrintable(place));
            if (!french_) {
                QCOMPARE(shown[place], it.value());
            } else if (!SameInFrench(place)) {
                QVERIFY2(shown[place] != it.value(),
                         qPrintable(place + " is still English: " + shown[place]));
            }
        }
        // French writes a no-break space before a colon and before a per cent sign, and a decimal
        // comma in amounts and rates.
        if (french_) {
            QCOMPARE(shown["menu:RatesMenu"], QString("&Taux"));
            QCOMPARE(shown["text:StaticText5"], QString("TPS %"));
            QCOMPARE(shown["text:StaticText1"], QString("Sous-total\u00a0:"));
            QCOMPARE(shown["item:Ontario"], QString("Ontario — TVH 13\u00a0% (5 + 8)"));
            QCOMPARE(shown["item:Quebec"], QString("Québec — TPS 5\u00a0% + TVQ 9,975\u00a0%"));
            // Amounts with a decimal comma, as a French spreadsheet reads a number.
            QCOMPARE(shown["tip:Label7"], QString("100,04 + 5,00 TPS + 7,00 TVP = 112,04 ✗\n"
                                                  "100,05 + 5,00 TPS + 7,00 TVP = 112,05 ✓"));
            QCOMPARE(shown["tip:none"], QString("Aucun sous-total ne donne 112,11\u00a0:\n"
                                                "100,09 + 5,00 TPS + 7,01 TVP = 112,10 ✗\n"
                                                "100,10 + 5,01 TPS + 7,01 TVP = 112,12 ✗"));
            QCOMPARE(shown["tip:untaxed"],
                     QString("Aucune taxe cochée\u00a0: sous-total = total = 112,11"));
            QCOMPARE(shown["copied"], QString("Sous-total\t100,04\nTPS\t5,00\nTVP\t7,01\n"
                                              "Total\t112,05\n"));
        }
    }

    void nothingLeftInEnglishInTheMenus() {
        // Beyond the places named above: every menu and item, whatever the table holds.
        if (!french_) {
            QSKIP("French only");
        }
        static const QStringList englishWords{
            "File",   "Edit", "Rates", "Copy", "Quit", "About",  "Undo", "Paste",   "Delete",
            "Select", "GST",  "PST",   "HST",  "QST",  "Island", "Nova", "Columbia"};
        // Ampersands are removed and the text is split at runs of non-word characters, so "&File"
        // fails as "File" while a word that only contains "Copy" passes.
        for (QMenu* menu : window_->menuBar()->findChildren<QMenu*>()) {
            for (const QAction* action : menu->actions()) {
                const QString text = QString(action->text()).remove('&');
                for (const QString& word : englishWords) {
                    QVERIFY2(!text.split(QRegularExpression("[^\\w]+")).contains(word),
                             qPrintable(menu->objectName() + ": " + text));
                }
            }
        }
    }

    void everyCaptionFitsItsControl() {
        // Label6, Label7 and Label8 are skipped; every other control under the central widget is
        // checked.
        for (QWidget* widget : window_->centralWidget()->findChildren<QWidget*>()) {
            const QString name = widget->objectName();
            if (name == "Label6" || name == "Label7" || name == "Label8") {
                continue;  // the results reach past the window's edge by design
            }
            const QString clipped = Clipped(widget);
            QVERIFY2(clipped.isEmpty(), qPrintable(clipped));
        }
        // The window keeps one fixed size in both languages, so French captions must fit the
        // English layout.
        QCOMPARE(window_->centralWidget()->size(), QSize(176, 153));
        // Every menu's title has its place in the bar, none pushed into an overflow.
        for (QAction* action : window_->menuBar()->actions()) {
            const QRect place = window_->menuBar()->actionGeometry(action);
            // A title whose place is empty or lies outside the bar fails, with the title named in
            // the message.
            QVERIFY2(!place.isEmpty() && window_->menuBar()->rect().contains(place),
                     qPrintable(action->text()));
        }
        AboutWindow* about = AboutWindow::instance();
        about->show();
        QVERIFY(QTest::qWaitForWindowExposed(about));
        for (QLabel* label : about->findChildren<QLabel*>()) {
            const QString clipped = Clipped(label);
            QVERIFY2(clipped.isEmpty(), qPrintable(clipped));
        }
    }

    void rateTypedWithACommaIsSavedWithAPoint() {
        // Read back in English, "9,5" would be 9.
        window_->EditField3()->setText(french_ ? "9,5" : "9.5");
        window_->close();
        const proplist::plist saved(
            QFile::encodeName(tallyback::settings::FilePath()).toStdString());
        QFile::remove(tallyback::settings::FilePath());
        QCOMPARE(QString::fromStdString(saved.root->GetString("PST", "")), QString("9.5"));
    }

    void decimalCommaOnlyInFrench() {
        QLineEdit* total = window_->EditField1();
        total->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(total->hasFocus());
        total->selectAll();
        // In English the comma key is swallowed, giving "11250". With only GST ticked, the
        // sub-total is 11250 / 1.05 = 10714.29 in English and 112.50 / 1.05 = 107.14 in French.
        QTest::keyClicks(total, "112,50");
        QCOMPARE(total->text(), french_ ? QString("112,50") : QString("11250"));
        QCOMPARE(window_->Label6()->text(), french_ ? QString("107,14") : QString("10714.29"));
        // Leaving the field writes the total with two decimals, using the locale's decimal sign.
        QTest::keyClick(total, Qt::Key_Tab);
        QTRY_VERIFY(!total->hasFocus());
        // The total, reformatted, is shown as the results are.
        QCOMPARE(total->text(), french_ ? QString("112,50") : QString("11250.00"));
        // Escape sets the total back to zero.
        QTest::keyClick(total, Qt::Key_Escape);
        QCOMPARE(total->text(), french_ ? QString("0,00") : QString("0.00"));
        // A rate chosen from the menu is written as the menu shows it.
        Action("Quebec")->trigger();
        QCOMPARE(window_->EditField3()->text(), french_ ? QString("9,975") : QString("9.975"));
        QVERIFY(Action("Quebec")->isChecked());
        QCOMPARE(window_->Label8()->text(), french_ ? QString("0,00") : QString("0.00"));
    }
};

// The same set-up as TALLYBACK_TEST_MAIN. A fixed 96 dpi keeps pixel sizes such as 176 by 153 the
// same on every screen, and ConnectWindows runs before any window is built.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    QApplication::setApplicationName("Tallyback");
    tallyback::ConnectWindows();
    TranslationTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "TranslationTest.moc"
