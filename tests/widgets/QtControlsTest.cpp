// SPDX-License-Identifier: BSD-2-Clause
// The library's control interfaces over real Qt widgets: each control's state stored into a
// document and restored into a fresh widget.

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include <proplist/plist.h>
#include <proplist/qt/QtControls.h>

using proplist::plist;
using proplist::plistDict;
namespace pq = proplist::qt;

class QtControlsTest : public QObject {
    Q_OBJECT

  private:
    // Replaced in init before every slot, so entries stored by one slot are never seen by another.
    std::unique_ptr<plist> doc_;
    plistDict& Root() { return *doc_->root; }
    // Fails the running slot with the document's own message when the last operation set its error
    // flag.
    void ExpectNoError() { QVERIFY2(!doc_->error, doc_->errorMessage.c_str()); }

    // A table of columns whose rows hold cells.
    static std::unique_ptr<QTableWidget> Table(const char* name, int columns,
                                               const QList<QStringList>& rows) {
        // Starts with no rows and appends each row of cells in order. A row shorter than the
        // column count leaves its trailing cells without items.
        auto table = std::make_unique<QTableWidget>(0, columns);
        table->setObjectName(name);
        for (const QStringList& cells : rows) {
            const int row = table->rowCount();
            table->insertRow(row);
            for (int column = 0; column < cells.size(); ++column) {
                table->setItem(row, column, new QTableWidgetItem(cells[column]));
            }
        }
        return table;
    }
    // Reads every cell row by row. A cell with no item reads as an empty string, so tables built
    // from short rows still compare equal.
    static QList<QStringList> Cells(const QTableWidget& table) {
        QList<QStringList> rows;
        for (int row = 0; row < table.rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < table.columnCount(); ++column) {
                const QTableWidgetItem* item = table.item(row, column);
                cells << (item != nullptr ? item->text() : QString());
            }
            rows << cells;
        }
        return rows;
    }

  private slots:
    void init() { doc_ = std::make_unique<plist>(); }

    void windowStoresAndRestoresItsContentArea() {
        QWidget window;
        window.setWindowTitle(QString::fromUtf8("Tallyback \u00e9"));
        window.setGeometry(140, 160, 320, 210);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Read after the window is exposed, because the window system may place or size it
        // differently from what setGeometry asked.
        const QRect stored = window.geometry();
        pq::QtWindow adapter(window);
        QCOMPARE(adapter.Left(), stored.left());
        QCOMPARE(adapter.Width(), stored.width());
        // Stores the window under Main. Its bounds go into a WindowPos dictionary of left, top,
        // width and height integers, which the checks below read back.
        Root().SetWindow("Main", adapter);
        ExpectNoError();
        plistDict* position = Root().child("Main")->child("WindowPos");
        QCOMPARE(position->GetInteger("left"), stored.left());
        QCOMPARE(position->GetInteger("top"), stored.top());
        QCOMPARE(position->GetInteger("width"), stored.width());
        QCOMPARE(position->GetInteger("height"), stored.height());

        QWidget other;
        other.setGeometry(10, 10, 100, 100);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        pq::QtWindow otherAdapter(other);
        // Restoring into a second window of another size carries over both the title and the
        // stored geometry.
        Root().GetWindow("Main", otherAdapter);
        ExpectNoError();
        QCOMPARE(other.windowTitle(), window.windowTitle());
        QCOMPARE(other.geometry(), stored);
    }

    void windowBoundsChangeOneAtATime() {
        QWidget window;
        window.setGeometry(50, 60, 200, 100);
        pq::QtWindow adapter(window);
        // Each setter changes one value only and leaves the other three as they were. For example,
        // SetLeft(70) turns (50,60,200,100) into (70,60,200,100).
        adapter.SetLeft(70);
        QCOMPARE(window.geometry(), QRect(70, 60, 200, 100));
        adapter.SetTop(80);
        QCOMPARE(window.geometry(), QRect(70, 80, 200, 100));
        adapter.SetWidth(250);
        QCOMPARE(window.geometry(), QRect(70, 80, 250, 100));
        adapter.SetHeight(90);
        QCOMPARE(window.geometry(), QRect(70, 80, 250, 90));
    }

    void textControlsRoundTrip() {
        QLineEdit field(QString::fromUtf8("Caf\u00e9 \u65e5\u672c <&>"));
        field.setObjectName("EditField1");
        QLabel label("0.00");
        label.setObjectName("StaticText1");
        pq::QtEditField fieldAdapter(field);
        pq::QtStaticText labelAdapter(label);
        QCOMPARE(fieldAdapter.Name(), std::string("EditField1"));
        // Edit fields and static texts are stored under their object names, and the label's text
        // is stored as a plain string.
        Root().SetEditField(fieldAdapter);
        Root().SetStaticText(labelAdapter);
        ExpectNoError();
        QCOMPARE(Root().GetString("StaticText1"), std::string("0.00"));

        QLineEdit freshField;
        freshField.setObjectName("EditField1");
        QLabel freshLabel;
        freshLabel.setObjectName("StaticText1");
        pq::QtEditField freshFieldAdapter(freshField);
        pq::QtStaticText freshLabelAdapter(freshLabel);
        Root().GetEditField(freshFieldAdapter);
        Root().GetStaticText(freshLabelAdapter);
        QCOMPARE(freshField.text(), field.text());
        QCOMPARE(freshLabel.text(), QString("0.00"));
    }

    void checkBoxReadsOnlyCheckedAsTrue() {
        QCheckBox box("GST");
        box.setObjectName("CheckBox1");
        // Made tristate so the partially checked state can be tried. Only Qt::Checked reads as
        // true.
        box.setTristate(true);
        pq::QtCheckBox adapter(box);
        box.setCheckState(Qt::PartiallyChecked);
        QVERIFY(!adapter.Value());
        box.setCheckState(Qt::Checked);
        QVERIFY(adapter.Value());
        Root().SetCheckbox(adapter);

        QCheckBox fresh;
        fresh.setObjectName("CheckBox1");
        pq::QtCheckBox freshAdapter(fresh);
        Root().GetCheckbox(freshAdapter);
        QCOMPARE(fresh.checkState(), Qt::Checked);
        // SetValue(false) gives Unchecked, not PartiallyChecked.
        freshAdapter.SetValue(false);
        QCOMPARE(fresh.checkState(), Qt::Unchecked);
    }

    void radioButtonClearsEvenInAnExclusiveGroup() {
        QWidget parent;
        // Qt makes radio buttons with one parent auto-exclusive, so checking the first leaves the
        // second unchecked.
        auto* first = new QRadioButton("one", &parent);
        auto* second = new QRadioButton("two", &parent);
        first->setObjectName("Radio1");
        second->setObjectName("Radio2");
        first->setChecked(true);
        pq::QtRadioButton firstAdapter(*first);
        pq::QtRadioButton secondAdapter(*second);
        Root().SetRadio(firstAdapter);
        Root().SetRadio(secondAdapter);
        // A radio button is stored as a boolean under its object name.
        QCOMPARE(Root().GetType("Radio1"), std::string("boolean"));
        QVERIFY(Root().GetBoolean("Radio1"));
        QVERIFY(!Root().GetBoolean("Radio2"));

        // Stored the other way round, restored into the same buttons.
        Root().SetBoolean("Radio1", false);
        Root().SetBoolean("Radio2", true);
        // Qt ignores setChecked(false) on the checked button of an auto-exclusive set. This checks
        // that the adapter clears the first button anyway and that the button is still
        // auto-exclusive afterwards.
        Root().GetRadio(firstAdapter);
        QVERIFY(!first->isChecked());
        QVERIFY(first->autoExclusive());
        Root().GetRadio(secondAdapter);
        QVERIFY(second->isChecked());

        // In a button group too.
        QButtonGroup group;
        group.addButton(first);
        group.addButton(second);
        // In a QButtonGroup the group enforces exclusivity instead. The second button is checked
        // first, so clearing it meets the same refusal.
        Root().GetRadio(secondAdapter);
        Root().SetBoolean("Radio2", false);
        Root().GetRadio(secondAdapter);
        QVERIFY(!second->isChecked());
    }

    void popupMenuStoresItsItemsUnderItsNameAndIndex() {
        QComboBox menu;
        menu.setObjectName("PopupMenu1");
        menu.addItems({"Small", "Medium", "Large"});
        menu.setCurrentIndex(2);
        pq::QtPopupMenu adapter(menu);
        // Index reads the dynamic property named index, not the combo box's current item, so
        // without that property it reports -1.
        QCOMPARE(adapter.Index(), -1);
        menu.setProperty("index", 3);
        QCOMPARE(adapter.Index(), 3);
        QCOMPARE(adapter.Text(), std::string("Large"));
        // List of an index past the last item is empty.
        QCOMPARE(adapter.List(7), std::string());
        Root().SetPopup(adapter);
        ExpectNoError();
        // The entry's key is the object name and the index joined by a dot: PopupMenu1 with index
        // 3 gives PopupMenu1.3.
        QVERIFY(Root().Exists("PopupMenu1.3"));

        QComboBox fresh;
        fresh.setObjectName("PopupMenu1");
        fresh.setProperty("index", 3);
        pq::QtPopupMenu freshAdapter(fresh);
        // The fresh combo box carries the same index, so it finds that entry and gets back all
        // three items and current index 2.
        Root().GetPopup(freshAdapter, true);
        ExpectNoError();
        QCOMPARE(fresh.count(), 3);
        QCOMPARE(fresh.itemText(1), QString("Medium"));
        QCOMPARE(fresh.currentIndex(), 2);
        // An index past the items leaves no current item, and Text then reads empty.
        freshAdapter.SetListIndex(9);
        QCOMPARE(fresh.currentIndex(), -1);
        QCOMPARE(freshAdapter.Text(), std::string());
    }

    void indexPropertyMustBeAnInteger() {
        QComboBox menu;
        pq::QtPopupMenu adapter(menu);
        // Only an integer that fits in int is taken. A numeric string, a fraction and 2^40 all
        // read as -1, while a negative integer such as -4 passes through unchanged.
        menu.setProperty("index", QString("2"));
        QCOMPARE(adapter.Index(), -1);
        menu.setProperty("index", 2.5);
        QCOMPARE(adapter.Index(), -1);
        menu.setProperty("index", qlonglong(1) << 40);
        QCOMPARE(adapter.Index(), -1);
        menu.setProperty("index", -4);
        QCOMPARE(adapter.Index(), -4);
    }

    void tableOfThreeColumnsSurvivesASaveAndLoad() {
        QTemporaryDir folder;
        // Encoded with the file system's encoding, so the library opens the same path Qt created.
        const std::string path = QFile::encodeName(folder.filePath("t.plist")).toStdString();
        const QList<QStringList> rows = {{"a", "b", "c"}, {"d", "e", "f"}};
        {
            // Scoped so this document is destroyed before the file is opened again below.
            plist file(path);
            auto table = Table("Listbox1", 3, rows);
            table->setProperty("index", 0);
            table->setCurrentCell(1, 2);
            pq::QtListbox adapter(*table);
            // The current cell is row 1, column 2, and Text gives the first column of the current
            // row, here d.
            QCOMPARE(adapter.Text(), std::string("d"));
            file.root->SetListbox(adapter);
            file.Save();
            QVERIFY2(!file.error, file.errorMessage.c_str());
        }
        plist file(path);
        QVERIFY2(!file.error, file.errorMessage.c_str());
        // An empty table with the same name and index, filled only by GetListbox from what was
        // loaded.
        auto empty = Table("Listbox1", 3, {});
        empty->setProperty("index", 0);
        pq::QtListbox adapter(*empty);
        file.root->GetListbox(adapter, true);
        QVERIFY2(!file.error, file.errorMessage.c_str());
        QCOMPARE(Cells(*empty), rows);
        // The current row comes back as well as the cells.
        QCOMPARE(empty->currentRow(), 1);
    }

    void tableOfOneColumnAndTableWithoutColumns() {
        auto table = Table("List", 1, {{"x"}, {"y"}});
        pq::QtListbox adapter(*table);
        // No current cell is set, so Text is empty.
        QCOMPARE(adapter.Text(), std::string());
        Root().SetListbox(adapter);
        // Without an index property, the table is stored under List.-1, with its cells in an
        // elements dictionary keyed by row number. Row 1 of this one-column table holds y.
        QCOMPARE(Root().child("List.-1")->child("elements")->GetString("1"), std::string("y"));

        QTableWidget bare;
        bare.setObjectName("List");
        pq::QtListbox bareAdapter(bare);
        Root().GetListbox(bareAdapter, false);
        ExpectNoError();
        // Restoring into a table with no columns gives it the single column the stored rows need.
        QCOMPARE(bare.columnCount(), 1);
        QCOMPARE(Cells(bare), (QList<QStringList>{{"x"}, {"y"}}));
        // Cells and rows that are not there read as empty and take nothing.
        bareAdapter.SetCell(5, 0, "no");
        bareAdapter.SetCell(0, 3, "no");
        QCOMPARE(bareAdapter.Cell(5, 0), std::string());
        QCOMPARE(bareAdapter.List(-1), std::string());
        QCOMPARE(bare.rowCount(), 2);
        // SetListIndex selects a row. Row 2 is past the two rows, so Text reads empty.
        bareAdapter.SetListIndex(1);
        QCOMPARE(bareAdapter.Text(), std::string("y"));
        bareAdapter.SetListIndex(2);
        QCOMPARE(bareAdapter.Text(), std::string());
    }

    // An application that stores a control from its change signals: restoring the control
    // into the same node fires them, and each store replaces the entry being restored.
    void controlsThatStoreThemselvesFromTheirSignalsRestoreWhole() {
        const QList<QStringList> rows = {{"a", "b"}, {"c", "d"}, {"e", "f"}};
        auto table = Table("Table", 2, rows);
        table->setCurrentCell(2, 0);
        pq::QtListbox tableAdapter(*table);
        Root().SetListbox(tableAdapter);
        auto restored = Table("Table", 2, {});
        pq::QtListbox restoredAdapter(*restored);
        int stores = 0;
        // Re-stores the table being restored into the same node each time a cell or row changes,
        // and counts the calls.
        const auto storeTable = [&] {
            Root().SetListbox(restoredAdapter);
            ++stores;
        };
        QObject::connect(restored.get(), &QTableWidget::cellChanged, storeTable);
        QObject::connect(restored->model(), &QAbstractItemModel::rowsInserted, storeTable);
        // The restore must still end with all three rows and current row 2, although each signal
        // overwrote the stored entry part way through.
        Root().GetListbox(restoredAdapter, true);
        QVERIFY(stores > 0);
        QCOMPARE(Cells(*restored), rows);
        QCOMPARE(restored->currentRow(), 2);

        QComboBox menu;
        menu.setObjectName("Menu");
        menu.addItems({"Small", "Large"});
        menu.setCurrentIndex(1);
        pq::QtPopupMenu menuAdapter(menu);
        Root().SetPopup(menuAdapter);
        QComboBox fresh;
        fresh.setObjectName("Menu");
        pq::QtPopupMenu freshAdapter(fresh);
        // Stores the popup on every current-index change, including those the restore itself
        // causes.
        QObject::connect(&fresh, &QComboBox::currentIndexChanged,
                         [&] { Root().SetPopup(freshAdapter); });
        Root().GetPopup(freshAdapter, true);
        QCOMPARE(fresh.count(), 2);
        QCOMPARE(fresh.currentText(), QString("Large"));
        // The fresh combo box has no index property, so its entry is Menu.-1, and default holds
        // the current item's text.
        QCOMPARE(Root().child("Menu.-1")->GetString("default"), std::string("Large"));
    }
};

QTEST_MAIN(QtControlsTest)
#include "QtControlsTest.moc"
