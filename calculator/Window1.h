// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;

namespace proplist {
class plist;
}
namespace tallyback {
class RatesMenu;
struct ForwardCheck;
}  // namespace tallyback

// The calculator: a tax-inclusive total and two rates in, sub-total and both taxes out,
// recomputed on every change.
class Window1 : public QMainWindow {
    Q_OBJECT

  public:
    static constexpr const char* kTitle = "Tallyback";

    // What the application shell lends the window, set before the first one opens: the menu
    // bar, and what opening the window and the About command do. Each may be left empty.
    struct Shell {
        std::function<QMenuBar*()> menuBar;
        std::function<void()> opened;
        std::function<void()> about;
    };
    static void SetShell(Shell shell);

    // The calculator window: the existing one, else a new one.
    static Window1* instance();

    explicit Window1(QWidget* parent = nullptr);
    ~Window1() override;

    // Reads the five inputs, computes and writes the three result captions, and shows the
    // forward check of the sub-total as the result area's tooltip.
    void Calc();

    // The results as "Sub-total\t100.00", "GST\t5.00", "PST\t7.00" and "Total\t112.00",
    // one line each, as Copy All puts them on the clipboard: the amounts as shown, with a
    // decimal comma in French.
    QString ResultsText() const;

    // The settings document last read: at open, and afresh at close.
    std::unique_ptr<proplist::plist> prefs;

    QGroupBox* GroupBox1() const { return groupBox1_; }
    QLineEdit* EditField1() const { return editField1_; }
    QLineEdit* EditField2() const { return editField2_; }
    QLineEdit* EditField3() const { return editField3_; }
    QCheckBox* CheckBox1() const { return checkBox1_; }
    QCheckBox* CheckBox2() const { return checkBox2_; }
    QLabel* StaticText4() const { return staticText4_; }
    QLabel* StaticText5() const { return staticText5_; }
    QLabel* StaticText6() const { return staticText6_; }
    QGroupBox* GroupBox2() const { return groupBox2_; }
    QLabel* StaticText1() const { return staticText1_; }
    QLabel* StaticText2() const { return staticText2_; }
    QLabel* StaticText3() const { return staticText3_; }
    QLabel* Label6() const { return label6_; }
    QLabel* Label7() const { return label7_; }
    QLabel* Label8() const { return label8_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateControls();
    void Event_Open();
    void Event_Close();
    // Reads the window's place and the two rates from the settings file.
    void RestoreSettings();
    // Reads the settings file afresh, stores the window's place and the rates, and saves.
    void SaveSettings();
    // NOLINTNEXTLINE(bugprone-reserved-identifier): the About handler keeps its fixed name.
    void _AboutMenu_Action();
    // Escape in any entry field: back to a zero total and the standard GST rate.
    void Reset();
    // True when the key press must not reach the field.
    bool FilterKey(const QLineEdit& field, const QKeyEvent& key);
    // Whether typing this many more characters keeps the field within its typing limit.
    bool FitsTypingLimit(const QLineEdit& field, qsizetype typed) const;
    // The result area's context menu and the Copy All command, which also goes in the menu
    // bar's Edit menu when it has one.
    void CreateCopyCommands();
    // The Rates menu, added to the menu bar after what the shell's bar holds.
    void CreateRatesMenu();
    // The forward check in words of the program's language, one line per sum.
    static QString CheckText(const tallyback::ForwardCheck& check);
    // The group box "Separated" and the captions and values over it.
    std::array<QWidget*, 7> ResultArea() const;
    void CopyToClipboard(const QString& text);
    void SelectAllLater(QLineEdit* field);
    void EditField1_LostFocus();

    QGroupBox* groupBox1_ = nullptr;
    QLineEdit* editField1_ = nullptr;
    QLineEdit* editField2_ = nullptr;
    QLineEdit* editField3_ = nullptr;
    QCheckBox* checkBox1_ = nullptr;
    QCheckBox* checkBox2_ = nullptr;
    QLabel* staticText4_ = nullptr;
    QLabel* staticText5_ = nullptr;
    QLabel* staticText6_ = nullptr;
    QGroupBox* groupBox2_ = nullptr;
    QLabel* staticText1_ = nullptr;
    QLabel* staticText2_ = nullptr;
    QLabel* staticText3_ = nullptr;
    QLabel* label6_ = nullptr;
    QLabel* label7_ = nullptr;
    QLabel* label8_ = nullptr;
    QMenu* resultsMenu_ = nullptr;
    QAction* copySubTotal_ = nullptr;
    QAction* copyGst_ = nullptr;
    QAction* copyPst_ = nullptr;
    QAction* copyAll_ = nullptr;
    tallyback::RatesMenu* rates_ = nullptr;
    bool closing_ = false;
    // A rate as the settings file held it and as its field showed it: the field cannot hold
    // every text (it cuts one past its length limit, and shows bytes that are not UTF-8 as
    // replacement characters), and a rate nobody changed is saved back as it was read.
    struct RestoredRate {
        std::string stored;
        QString shown;
    };
    RestoredRate restoredGst_;
    RestoredRate restoredPst_;

    static QPointer<Window1> instance_;
    static Shell shell_;
};
