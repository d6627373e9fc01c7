#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "AboutWindow.h"
#include "ShellTestMain.h"
#include "Window1.h"

class Window1Test : public QObject {
    Q_OBJECT

  private:
    Window1* window_ = nullptr;

    QLineEdit* Field(const char* name) { return window_->findChild<QLineEdit*>(name); }
    QString Caption(const char* name) { return window_->findChild<QLabel*>(name)->text(); }
    QStringList Results() { return {Caption("Label6"), Caption("Label7"), Caption("Label8")}; }
    void Focus(QLineEdit* field) {
        field->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(field->hasFocus());
    }

  private slots:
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
        QCOMPARE(Field("EditField1")->text(), QString("0.00"));
        QCOMPARE(Field("EditField2")->text(), QString("5"));
        QCOMPARE(Field("EditField3")->text(), QString("7"));
        QCOMPARE(Field("EditField1")->maxLength(), 9);
        QCOMPARE(Field("EditField2")->maxLength(), 2);
        QCOMPARE(Field("EditField3")->maxLength(), 2);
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
        for (const char* field : {"EditField1", "EditField2", "EditField3"}) {
            const QString f(field);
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
            for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End, Qt::Key_Up,
                                Qt::Key_Delete}) {
                QTest::keyClick(edit, key);
                QCOMPARE(edit->cursorPosition(), 1);
                QCOMPARE(edit->text(), QString("12"));
            }
        }
    }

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

    void leavingTheTotalReformatsIt_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("whole number") << "7"
                                      << "7.00";
        QTest::newRow("empty") << ""
                               << "0.00";
        QTest::newRow("third decimal") << "1.006"
                                       << "1.01";
        QTest::newRow("several points") << "1.2.3"
                                        << "1.20";
    }
    void leavingTheTotalReformatsIt() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QLineEdit* total = Field("EditField1");
        Focus(total);
        total->setText(typed);
        QTest::keyClick(total, Qt::Key_Tab);
        QTRY_VERIFY(Field("EditField2")->hasFocus());
        QCOMPARE(total->text(), shown);
    }

    void rateFieldsAreNotReformatted() {
        QLineEdit* gst = Field("EditField2");
        Focus(gst);
        gst->setText(".5");
        QTest::keyClick(gst, Qt::Key_Tab);
        QTRY_VERIFY(!gst->hasFocus());
        QCOMPARE(gst->text(), QString(".5"));
    }

    void typingAndTickingRecompute() {
        QLineEdit* total = Field("EditField1");
        Focus(total);
        total->selectAll();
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
        QCOMPARE(window_->StaticText1()->geometry().right(), 79);
        QCOMPARE(window_->Label6()->x(), 85);
    }
};

TALLYBACK_TEST_MAIN(Window1Test)
#include "Window1Test.moc"
