// SPDX-License-Identifier: BSD-2-Clause
#include <sys/stat.h>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <memory>

#include "AboutWindow.h"
#include "RatesMenu.h"
#include "ShellTestMain.h"
#include "Window1.h"

// Stands in for the desktop's handler of files, so that Edit Rates opens nothing for real.
class Opener : public QObject {
    Q_OBJECT

  public:
    // Every URL handed to the file handler, in the order opened. Cleared in init.
    QList<QUrl> opened;

  public slots:
    void open(const QUrl& url) { opened << url; }
};

// The Rates menu: the shipped table, the user's own over it, and choosing from it.
class RatesMenuTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> home_;
    Window1* window_ = nullptr;
    Opener opener_;

    // The user's table inside the temporary settings folder that init points XDG_CONFIG_HOME at.
    QString UserFile() const { return home_->filePath("org.tallyback.Tallyback.rates.plist"); }
    QLineEdit* Field(const char* name) { return window_->findChild<QLineEdit*>(name); }
    // The Rates menu is found by object name among the menu bar's children.
    QMenu* Menu() { return window_->menuBar()->findChild<QMenu*>("RatesMenu"); }
    // Only actions named RatePreset count as entries, which leaves out the problem line and the
    // edit item. Each entry keeps its place name in its data, and Preset and Checked match on and
    // report that name.
    QList<QAction*> Presets() {
        QList<QAction*> presets;
        for (QAction* action : Menu()->actions()) {
            if (action->objectName() == "RatePreset") {
                presets << action;
            }
        }
        return presets;
    }
    QAction* Preset(const QString& name) {
        for (QAction* action : Presets()) {
            if (action->data().toString() == name) {
                return action;
            }
        }
        return nullptr;
    }
    QStringList Checked() {
        QStringList names;
        for (QAction* action : Presets()) {
            if (action->isChecked()) {
                names << action->data().toString();
            }
        }
        return names;
    }
    QAction* Item(const char* objectName) {
        for (QAction* action : Menu()->actions()) {
            if (action->objectName() == objectName) {
                return action;
            }
        }
        return nullptr;
    }
    // Takes the window from Window1::instance and waits until it is shown, then activates it so
    // key presses in the keyboard test reach it.
    void Open() {
        window_ = Window1::instance();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
        window_->activateWindow();
    }
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray Read(const QString& path) {
        QFile file(path);
        // A file that cannot be opened reads as the text (missing), which no table written here
        // equals.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }
    // Wraps entries in the Rates array of a plist dictionary, with newline-ended lines as an
    // editor would save them.
    static QByteArray Table(const QByteArray& entries) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
               "\t<key>Rates</key>\n\t<array>\n" +
               entries + "\t</array>\n</dict>\n</plist>\n";
    }
    // Name, Tax and GST are written as strings and PST as a real, so a test can pass rates as
    // written text such as 5,5 or 7.25.
    static QByteArray Entry(const char* name, const char* tax, const char* gst, const char* pst) {
        return QByteArray("\t\t<dict>\n\t\t\t<key>Name</key>\n\t\t\t<string>") + name +
               "</string>\n\t\t\t<key>Tax</key>\n\t\t\t<string>" + tax +
               "</string>\n\t\t\t<key>GST</key>\n\t\t\t<string>" + gst +
               "</string>\n\t\t\t<key>PST</key>\n\t\t\t<real>" + pst +
               "</real>\n\t\t\t<key>Since</key>\n\t\t\t<date>2026-07-01T00:00:00Z</date>\n"
               "\t\t</dict>\n";
    }

  private slots:
    // Routes file URLs to opener_, so QDesktopServices::openUrl records the path instead of
    // launching an application.
    void initTestCase() { QDesktopServices::setUrlHandler("file", &opener_, "open"); }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler("file"); }
    void init() {
        home_ = std::make_unique<QTemporaryDir>();
        // Gives each test an empty settings folder of its own, set before Open so the window reads
        // its table from there.
        qputenv("XDG_CONFIG_HOME", home_->path().toUtf8());
        opener_.opened.clear();
    }
    void cleanup() {
        // Deletes the window and the about window between tests. window_ is reset so a later
        // delete never sees a stale pointer.
        delete window_;
        delete AboutWindow::instance();
        window_ = nullptr;
    }

    void menuFollowsEditWithItsAccessKey() {
        Open();
        QStringList titles;
        for (QAction* action : window_->menuBar()->actions()) {
            titles << action->text();
        }
        // Rates comes after File and Edit, with R as its access key.
        QCOMPARE(titles, (QStringList{"&File", "&Edit", "&Rates"}));
        QCOMPARE(Menu()->accessibleName(), QString("Rates"));
        // There are thirteen shipped entries, and with no user file there is no problem line.
        QCOMPARE(Presets().size(), 13);
        QCOMPARE(Menu()->actions().last()->text(), QString("&Edit Rates…"));
        QVERIFY(Item("RatesProblem") == nullptr);
    }

    void everyShippedEntryGivesItsRatesAndTicks_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("gst");
        QTest::addColumn<QString>("pst");
        QTest::addColumn<bool>("pstTicked");
        QTest::addColumn<QString>("subTotal");  // of a total of 1000.00
        const auto row = [](const char* name, const char* text, const char* gst, const char* pst,
                            bool ticked, const char* subTotal) {
            // Each row is named after its place, so a failure names the entry.
            QTest::newRow(name) << name << text << gst << pst << ticked << subTotal;
        };
        // With PST ticked, the sub-total takes both rates out of the total: 1000 / 1.15 = 869.565,
        // shown as 869.57.
        row("Newfoundland and Labrador", "Newfoundland and Labrador — HST 15% (5 + 10)", "5", "10",
            true, "869.57");
        row("Prince Edward Island", "Prince Edward Island — HST 15% (5 + 10)", "5", "10", true,
            "869.57");
        row("Nova Scotia", "Nova Scotia — HST 14% (5 + 9)", "5", "9", true, "877.19");
        row("New Brunswick", "New Brunswick — HST 15% (5 + 10)", "5", "10", true, "869.57");
        // Quebec's rates sum to 14.975%: 1000 / 1.14975 = 869.75.
        row("Quebec", "Quebec — GST 5% + QST 9.975%", "5", "9.975", true, "869.75");
        row("Ontario", "Ontario — HST 13% (5 + 8)", "5", "8", true, "884.96");
        row("Manitoba", "Manitoba — GST 5% + PST 7%", "5", "7", true, "892.86");
        row("Saskatchewan", "Saskatchewan — GST 5% + PST 6%", "5", "6", true, "900.90");
        // With PST 0 and unticked, only GST comes out: 1000 / 1.05 = 952.38.
        row("Alberta", "Alberta — GST 5%", "5", "0", false, "952.38");
        row("British Columbia", "British Columbia — GST 5% + PST 7%", "5", "7", true, "892.86");
        row("Yukon", "Yukon — GST 5%", "5", "0", false, "952.38");
        row("Northwest Territories", "Northwest Territories — GST 5%", "5", "0", false, "952.38");
        row("Nunavut", "Nunavut — GST 5%", "5", "0", false, "952.38");
    }
    void everyShippedEntryGivesItsRatesAndTicks() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, gst);
        QFETCH(QString, pst);
        QFETCH(bool, pstTicked);
        QFETCH(QString, subTotal);
        Open();
        // Start away from every entry, with the ticks the other way round.
        Field("EditField1")->setText("1000");
        // Rates 1 and 2 match no entry, and both ticks start opposite to the entry's, so every
        // value checked below has to be set by choosing the entry.
        Field("EditField2")->setText("1");
        Field("EditField3")->setText("2");
        window_->CheckBox1()->setChecked(false);
        window_->CheckBox2()->setChecked(!pstTicked);
        QCOMPARE(Checked(), QStringList());
        QAction* item = Preset(name);
        QVERIFY(item != nullptr);
        QCOMPARE(item->text(), text);
        // Each entry's tooltip says when its rates took effect.
        QVERIFY(item->toolTip().startsWith("In force since "));
        item->trigger();
        QCOMPARE(Field("EditField2")->text(), gst);
        QCOMPARE(Field("EditField3")->text(), pst);
        QVERIFY(window_->CheckBox1()->isChecked());
        QCOMPARE(window_->CheckBox2()->isChecked(), pstTicked);
        QCOMPARE(window_->Label6()->text(), subTotal);
        // Choosing an entry checks that entry alone.
        QCOMPARE(Checked(), QStringList{name});
    }

    void checkMarkFollowsTheFields() {
        Open();
        Field("EditField2")->setText("5");
        Field("EditField3")->setText("8");
        QCOMPARE(Checked(), QStringList{"Ontario"});
        // Rates are compared as numbers, so 8.0 still matches Ontario's 8.
        Field("EditField3")->setText("8.0");
        QCOMPARE(Checked(), QStringList{"Ontario"});
        Field("EditField3")->setText("6.5");
        QCOMPARE(Checked(), QStringList());
        // Shared rates: every entry with them until one is chosen, then that one alone.
        Field("EditField3")->setText("0");
        QCOMPARE(Checked(), (QStringList{"Alberta", "Yukon", "Northwest Territories", "Nunavut"}));
        Preset("Yukon")->trigger();
        QCOMPARE(Checked(), QStringList{"Yukon"});
        Preset("New Brunswick")->trigger();
        QCOMPARE(Checked(), QStringList{"New Brunswick"});
        // Once the fields stop matching, the chosen entry is forgotten. Returning to 5 and 10
        // checks all three entries that share those rates, not New Brunswick alone.
        Field("EditField2")->setText("6");
        QCOMPARE(Checked(), QStringList());
        Field("EditField2")->setText("5");
        QCOMPARE(Checked(), (QStringList{"Newfoundland and Labrador", "Prince Edward Island",
                                         "New Brunswick"}));
    }

    void choosingFromTheKeyboard() {
        Open();
        Field("EditField1")->setText("113");
        // Alt+R opens the menu through the access key in &Rates.
        QTest::keyClick(window_, Qt::Key_R, Qt::AltModifier);
        QTRY_VERIFY(Menu()->isVisible());
        // Down through the items to Ontario; Return chooses it.
        for (int i = 0; i < 20 && Menu()->activeAction() != Preset("Ontario"); ++i) {
            QTest::keyClick(Menu(), Qt::Key_Down);
        }
        QCOMPARE(Menu()->activeAction(), Preset("Ontario"));
        QTest::keyClick(Menu(), Qt::Key_Return);
        QTRY_VERIFY(!Menu()->isVisible());
        QCOMPARE(Field("EditField2")->text(), QString("5"));
        QCOMPARE(Field("EditField3")->text(), QString("8"));
        QVERIFY(window_->CheckBox2()->isChecked());
        // A total of 113 at 5 + 8 percent gives a sub-total of 113 / 1.13 = 100.00, and Label8
        // shows 8.00, which is 8% of that.
        QCOMPARE(window_->Label6()->text(), QString("100.00"));
        QCOMPARE(window_->Label8()->text(), QString("8.00"));
    }

    void userEntriesOverrideByNameAndAdd() {
        // A rate the field could not take as typed is written whole, and a real is read as
        // the text it holds.
        Write(UserFile(),
              Table(Entry("Nova Scotia", "HST", "5", "10") + Entry("Testland", "PST", "5", "7.25") +
                    Entry("", "PST", "5", "1") + Entry("Bad rate", "PST", "5,5", "1")));
        Open();
        const QList<QAction*> presets = Presets();
        // The entry without a name and the entry with GST 5,5 are dropped. Nova Scotia replaces
        // the shipped entry of that name, and Testland is added, so 13 + 1 = 14.
        QCOMPARE(presets.size(), 14);
        // Index 2 is where Nova Scotia stands among the shipped entries, now showing the user's 5
        // + 10.
        QCOMPARE(presets[2]->text(), QString("Nova Scotia — HST 15% (5 + 10)"));
        QCOMPARE(presets.last()->text(), QString("Testland — GST 5% + PST 7.25%"));
        // The tooltip carries the user's Since value.
        QVERIFY(presets.last()->toolTip().contains("2026-07-01"));
        presets.last()->trigger();
        // 7.25 arrives in the PST field exactly as written.
        QCOMPARE(Field("EditField3")->text(), QString("7.25"));
        QVERIFY(window_->CheckBox2()->isChecked());
        QVERIFY(Item("RatesProblem") == nullptr);
    }

    void damagedUserFileIsKeptAndNamed() {
        const QByteArray damaged = Table(Entry("Nova Scotia", "HST", "5", "10"))
                                       .replace("</dict>\n\t</array>", "</dict>\n\t</arrray>");
        Write(UserFile(), damaged);
        Open();
        // The shipped entries stay in force, Nova Scotia included.
        QCOMPARE(Presets().size(), 13);
        QCOMPARE(Preset("Nova Scotia")->text(), QString("Nova Scotia — HST 14% (5 + 9)"));
        QAction* problem = Item("RatesProblem");
        QVERIFY(problem != nullptr);
        QVERIFY(!problem->isEnabled());
        QCOMPARE(problem->text(), QString("Could not read %1 at line 18").arg(UserFile()));
        // Neither editing nor closing writes over it.
        Item("EditRates")->trigger();
        // Edit Rates opens the damaged file as it is.
        QCOMPARE(opener_.opened, QList<QUrl>{QUrl::fromLocalFile(UserFile())});
        // Queued to run inside exec, so the close goes through the event loop as it would for the
        // user.
        QTimer::singleShot(0, window_, [this] { window_->close(); });
        QCoreApplication::exec();
        QCOMPARE(Read(UserFile()), damaged);
    }

    void editRatesMakesTheUserFileOnceAndOpensIt() {
        Open();
        // No user file exists until Edit Rates is chosen.
        QVERIFY(!QFile::exists(UserFile()));
        Item("EditRates")->trigger();
        QCOMPARE(opener_.opened, QList<QUrl>{QUrl::fromLocalFile(UserFile())});
        // The copy is the shipped table byte for byte, and the folder holds that one file with no
        // leftover temporary.
        QCOMPARE(Read(UserFile()), Read(tallyback::ShippedRatesPath()));
        QCOMPARE(QDir(home_->path()).entryList(QDir::Files),
                 QStringList{"org.tallyback.Tallyback.rates.plist"});
        // A copy of the shipped table leaves the menu at 13 entries.
        QCOMPARE(Presets().size(), 13);
        // A second time opens what is there, never a fresh copy over it.
        const QByteArray mine = Table(Entry("Mine", "", "5", "0"));
        Write(UserFile(), mine);
        Item("EditRates")->trigger();
        QCOMPARE(opener_.opened.size(), 2);
        QCOMPARE(Read(UserFile()), mine);
    }

    void editRatesWhereNoFileCanBeMadeSaysSo() {
        // A settings "folder" that is a file: the copy cannot be made, and nothing is left.
        Write(home_->filePath("blocker"), "kept");
        // XDG_CONFIG_HOME now names that file, so the folder for the user file cannot be created.
        qputenv("XDG_CONFIG_HOME", home_->filePath("blocker").toUtf8());
        Open();
        Item("EditRates")->trigger();
        QMessageBox* box = nullptr;
        // QTRY_VERIFY polls until the message box appears as a child of the window.
        QTRY_VERIFY((box = window_->findChild<QMessageBox*>()) != nullptr);
        QVERIFY2(box->text().startsWith("Could not make " + home_->filePath("blocker")),
                 qPrintable(box->text()));
        box->close();
        // Nothing is opened when the copy fails, and no file other than blocker is left.
        QVERIFY(opener_.opened.isEmpty());
        QCOMPARE(QDir(home_->path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
                 QStringList{"blocker"});
    }

    void menuFollowsTheFileAsItChanges() {
        Open();
        Write(UserFile(), Table(Entry("Testland", "PST", "5", "3")));
        // QTRY_COMPARE keeps the event loop running while it polls, because the menu picks up the
        // new file on its own.
        QTRY_COMPARE(Presets().size(), 14);
        // Replaced in one step, as editors save.
        Write(UserFile() + ".new", Table(Entry("Otherland", "PST", "5", "4")));
        // rename puts a different file under the same name in one step, so the menu has to follow
        // the new file rather than the one it first saw.
        QVERIFY(::rename(QFile::encodeName(UserFile() + ".new").constData(),
                         QFile::encodeName(UserFile()).constData()) == 0);
        QTRY_VERIFY(Preset("Otherland") != nullptr);
        QVERIFY(Preset("Testland") == nullptr);
        // Written in place, and damaged: the menu says so and keeps the shipped entries.
        Write(UserFile(), "<plist><dict>");
        QTRY_VERIFY(Item("RatesProblem") != nullptr);
        QCOMPARE(Presets().size(), 13);
        // Removing the file takes the problem line away again.
        QFile::remove(UserFile());
        QTRY_VERIFY(Item("RatesProblem") == nullptr);
    }

    void readsWhatATableHolds() {
        // Straight from the table: no entries past the cap, none without a name or a rate.
        QByteArray many;
        for (int i = 0; i < 300; ++i) {
            // Three hundred entries, each with a name and a rate, against a cap of 200.
            many += Entry(QByteArray::number(i).prepend("Place ").constData(), "", "5", "0");
        }
        Write(UserFile(), Table(many));
        const tallyback::RateTable table = tallyback::ReadRateTable(UserFile());
        QVERIFY(table.error.isEmpty());
        // Entries past the 200th are dropped without an error.
        QCOMPARE(table.presets.size(), 200);
        const tallyback::RateTable shipped =
            tallyback::ReadRateTable(tallyback::ShippedRatesPath());
        QVERIFY2(shipped.error.isEmpty(), qPrintable(shipped.error));
        QCOMPARE(shipped.presets.size(), 13);
        for (const tallyback::RatePreset& preset : shipped.presets) {
            // Each shipped entry carries a ten-character Since value and a web address as its
            // source.
            QVERIFY2(preset.since.size() == 10 && preset.source.startsWith("https://"),
                     qPrintable(preset.name));
        }
        // A missing file is reported as not found, not as an error.
        const tallyback::RateTable missing = tallyback::ReadRateTable(UserFile() + ".none");
        QVERIFY(!missing.found);
        QVERIFY(missing.error.isEmpty());
        // Rates given as a string rather than an array is an error.
        Write(UserFile(), "<plist><dict><key>Rates</key><string>5</string></dict></plist>");
        QVERIFY(!tallyback::ReadRateTable(UserFile()).error.isEmpty());
        // Neither a pipe, which no one writes to and would never end, nor a file too large
        // for a table is read.
        QFile::remove(UserFile());
        // A named pipe in place of the file is refused as not a regular file.
        QCOMPARE(::mkfifo(QFile::encodeName(UserFile()).constData(), 0600), 0);
        QCOMPARE(tallyback::ReadRateTable(UserFile()).error, QString("Not a regular file"));
        QFile::remove(UserFile());
        // The 300 entries plus 1,048,576 spaces put the file over the 1 MiB limit.
        Write(UserFile(), Table(many + QByteArray(1 << 20, ' ')));
        QCOMPARE(tallyback::ReadRateTable(UserFile()).error, QString("Larger than 1 MiB"));
    }

    // A link that cannot be followed is a file the user has, not an absent one: the menu says
    // it could not be read, and Edit Rates neither replaces the link nor writes past it.
    void aLinkThatLeadsNowhereIsNamed_data() {
        QTest::addColumn<QString>("target");
        // The user file is a link that points at itself.
        QTest::newRow("to itself") << QString("org.tallyback.Tallyback.rates.plist");
        QTest::newRow("to a file that is not there") << QString("gone.plist");
        QTest::newRow("in a loop with another") << QString("other.plist");
    }
    void aLinkThatLeadsNowhereIsNamed() {
        QFETCH(QString, target);
        QVERIFY(QFile::link(target, UserFile()));
        // other.plist points back at the user file by its bare name, which closes the loop for the
        // third row. In the other rows it is only an extra link, so the result is not checked.
        QFile::link(QFileInfo(UserFile()).fileName(), home_->filePath("other.plist"));
        Open();
        QCOMPARE(Presets().size(), 13);
        QAction* problem = Item("RatesProblem");
        QVERIFY(problem != nullptr);
        QVERIFY(!problem->isEnabled());
        // Unlike the damaged file's message, this one gives no line number, since nothing was
        // parsed.
        QCOMPARE(problem->text(), QString("Could not read %1").arg(UserFile()));
        QCOMPARE(tallyback::ReadRateTable(UserFile()).error,
                 QString("A link that leads to no file"));
        // Edit Rates must leave the link pointing where it did and must not create the file it
        // names.
        Item("EditRates")->trigger();
        QCOMPARE(QFileInfo(UserFile()).symLinkTarget(),
                 QFileInfo(home_->filePath(target)).absoluteFilePath());
        QVERIFY(!QFile::exists(home_->filePath("gone.plist")));
    }

    void aPipeInPlaceOfTheUserFileDoesNotHang() {
        // A pipe with no writer would block a plain open. The window must still open with the
        // shipped entries and show the problem line.
        QCOMPARE(::mkfifo(QFile::encodeName(UserFile()).constData(), 0600), 0);
        Open();
        QCOMPARE(Presets().size(), 13);
        QVERIFY(Item("RatesProblem") != nullptr);
    }
};

TALLYBACK_TEST_MAIN(RatesMenuTest)
#include "RatesMenuTest.moc"
