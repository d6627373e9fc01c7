// SPDX-License-Identifier: BSD-2-Clause
#include "Window1.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include <proplist/plist.h>
#include "RatesMenu.h"
#include "TaxCalculation.h"
#include "numbers.h"
#include "settings.h"

QPointer<Window1> Window1::instance_;
Window1::Shell Window1::shell_;

void Window1::SetShell(Shell shell) {
    shell_ = std::move(shell);
}

namespace {

constexpr int kWidth = 176;
constexpr int kHeight = 153;
// How many characters a person may type into the total and into each rate. Text the program
// puts there (a reformatted total, a restored rate, a paste) is never cut to these.
constexpr int kTotalTypingLimit = 9;
constexpr int kRateTypingLimit = 2;
// The rates a new window and a settings file without them start from; Escape goes back to the
// GST rate.
constexpr const char* kStandardGst = "5";
constexpr const char* kStandardPst = "7";
// The total and the results before anything is typed.
constexpr std::string_view kNoAmount = "0.00";

// Controls inside a group box are laid out in window coordinates; Qt wants them relative
// to the box.
QRect InParent(QWidget* parent, int left, int top, int width, int height) {
    const QPoint origin = parent->parentWidget() ? parent->pos() : QPoint(0, 0);
    return QRect(left - origin.x(), top - origin.y(), width, height);
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& geometry, const QString& text,
                  Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

QLineEdit* MakeField(QWidget* parent, const char* name, const QRect& geometry,
                     const QString& text) {
    auto* field = new QLineEdit(text, parent);
    field->setObjectName(name);
    field->setGeometry(geometry);
    field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return field;
}

void SetPixelSize(QWidget* widget, int pixels) {
    QFont font = widget->font();
    font.setPixelSize(pixels);
    widget->setFont(font);
}

// Controls keep their designed boxes, but a box smaller than its text would clip glyphs.
// Such a control grows about its centre line, and away from the side its text is anchored to.
void FitToText(QWidget* widget) {
    const QSize needed = widget->sizeHint();
    QRect box = widget->geometry();
    if (needed.height() > box.height()) {
        const int grow = needed.height() - box.height();
        box.setTop(box.top() - grow / 2);
        box.setHeight(needed.height());
    }
    if (needed.width() > box.width()) {
        const auto* label = qobject_cast<QLabel*>(widget);
        if (label && (label->alignment() & Qt::AlignRight)) {
            box.setLeft(box.right() + 1 - needed.width());
        } else {
            box.setWidth(needed.width());
        }
    }
    widget->setGeometry(box);
}

// The key code the key filter judges: the character the key types, or for the few keys
// whose text some platforms leave empty, the code of the character they stand for.
int KeyCode(const QKeyEvent& key) {
    switch (key.key()) {
        case Qt::Key_Escape:
            return 27;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return 9;
        case Qt::Key_Backspace:
            return 8;
        default:
            break;
    }
    const QString text = key.text();
    return text.isEmpty() ? 0 : text.at(0).unicode();
}

bool IsMenuShortcut(QMenuBar* bar, const QKeyEvent& key) {
    if (bar == nullptr) {
        return false;
    }
    const QKeySequence pressed(key.keyCombination());
    const auto actions = bar->findChildren<QAction*>();
    return std::any_of(actions.begin(), actions.end(), [&](const QAction* action) {
        return !action->shortcut().isEmpty() && action->shortcut() == pressed;
    });
}

}  // namespace

Window1* Window1::instance() {
    if (instance_.isNull()) {
        instance_ = new Window1;
        instance_->show();
    }
    return instance_;
}

Window1::Window1(QWidget* parent) : QMainWindow(parent) {
    if (instance_.isNull()) {
        instance_ = this;
    }
    setObjectName("Window1");
    setWindowTitle(kTitle);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    if (shell_.menuBar) {
        setMenuBar(shell_.menuBar());
    }
    CreateControls();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    Event_Open();
}

Window1::~Window1() = default;

void Window1::CreateControls() {
    auto* content = new QWidget(this);
    content->setObjectName("Content");
    content->setFixedSize(kWidth, kHeight);
    setCentralWidget(content);

    groupBox1_ = new QGroupBox(tr("Total"), content);
    groupBox1_->setObjectName("GroupBox1");
    groupBox1_->setGeometry(1, 1, 174, 80);
    auto* box = groupBox1_;
    editField1_ = MakeField(box, "EditField1", InParent(box, 51, 19, 113, 18),
                            tallyback::ShownNumber(kNoAmount));
    editField1_->setToolTip(tr("Enter amount including taxes"));
    editField1_->setAccessibleName(tr("Total"));
    editField2_ = MakeField(box, "EditField2", InParent(box, 51, 38, 28, 18), kStandardGst);
    editField2_->setAccessibleName(tr("GST rate"));
    editField3_ = MakeField(box, "EditField3", InParent(box, 51, 57, 28, 18), kStandardPst);
    editField3_->setAccessibleName(tr("PST rate"));
    checkBox1_ = new QCheckBox(tr("Includes GST"), box);
    checkBox1_->setObjectName("CheckBox1");
    checkBox1_->setGeometry(InParent(box, 82, 38, 82, 19));
    checkBox1_->setChecked(true);
    checkBox2_ = new QCheckBox(tr("Includes PST"), box);
    checkBox2_->setObjectName("CheckBox2");
    checkBox2_->setGeometry(InParent(box, 82, 60, 82, 14));
    checkBox2_->setChecked(false);
    staticText4_ =
        MakeLabel(box, "StaticText4", InParent(box, 10, 24, 36, 9), tr("TOTAL"), Qt::AlignLeft);
    staticText5_ =
        MakeLabel(box, "StaticText5", InParent(box, 10, 42, 36, 11), tr("GST %"), Qt::AlignLeft);
    staticText6_ =
        MakeLabel(box, "StaticText6", InParent(box, 10, 62, 36, 10), tr("PST %"), Qt::AlignLeft);

    groupBox2_ = new QGroupBox(tr("Separated"), content);
    groupBox2_->setObjectName("GroupBox2");
    groupBox2_->setGeometry(1, 82, 174, 70);
    staticText1_ = MakeLabel(content, "StaticText1", QRect(-20, 101, 100, 9), tr("Sub-Total:"),
                             Qt::AlignRight);
    staticText2_ =
        MakeLabel(content, "StaticText2", QRect(-20, 116, 100, 11), tr("GST:"), Qt::AlignRight);
    staticText3_ =
        MakeLabel(content, "StaticText3", QRect(-20, 133, 100, 9), tr("PST:"), Qt::AlignRight);
    label6_ = MakeLabel(content, "Label6", QRect(85, 96, 100, 20), "Untitled", Qt::AlignLeft);
    label6_->setAccessibleName(tr("Sub-total"));
    label7_ = MakeLabel(content, "Label7", QRect(85, 112, 100, 20), "Untitled", Qt::AlignLeft);
    label7_->setAccessibleName(tr("GST amount"));
    label8_ = MakeLabel(content, "Label8", QRect(85, 128, 100, 20), "Untitled", Qt::AlignLeft);
    label8_->setAccessibleName(tr("PST amount"));

    setTabOrder(editField1_, editField2_);
    setTabOrder(editField2_, editField3_);
    setTabOrder(editField3_, checkBox1_);
    setTabOrder(checkBox1_, checkBox2_);

    for (QLineEdit* field : {editField1_, editField2_, editField3_}) {
        field->installEventFilter(this);
        connect(field, &QLineEdit::textChanged, this, &Window1::Calc);
    }
    connect(checkBox1_, &QCheckBox::toggled, this, &Window1::Calc);
    connect(checkBox2_, &QCheckBox::toggled, this, &Window1::Calc);

    if (QMenuBar* bar = menuBar()) {
        if (QAction* about = bar->findChild<QAction*>("AboutMenu")) {
            connect(about, &QAction::triggered, this, &Window1::_AboutMenu_Action);
        }
    }
    CreateCopyCommands();
    CreateRatesMenu();
}

void Window1::CreateRatesMenu() {
    QMenu* menu = menuBar()->addMenu(tr("&Rates"));
    menu->setObjectName("RatesMenu");
    menu->menuAction()->setObjectName("RatesMenuAction");
    rates_ = new tallyback::RatesMenu(menu, editField2_, editField3_, checkBox1_, checkBox2_);
}

QString Window1::CheckText(const tallyback::ForwardCheck& check) {
    using tallyback::CheckOutcome;
    const auto amount = [](const std::string& number) { return tallyback::ShownNumber(number); };
    switch (check.outcome) {
        case CheckOutcome::NoTotal:
            return tr("No total to check");
        case CheckOutcome::NoTax:
            return tr("No tax ticked: sub-total = total = %1").arg(amount(check.total));
        case CheckOutcome::NotChecked:
            return check.rateBelowZero ? tr("Not checked: a rate is below zero")
                                       : tr("Too large to check to the cent");
        case CheckOutcome::GivesTotal:
        case CheckOutcome::Neighbour:
        case CheckOutcome::NoSubTotal:
            break;
    }
    QStringList lines;
    if (check.outcome == CheckOutcome::NoSubTotal) {
        lines << tr("No sub-total gives %1:").arg(amount(check.total));
    }
    for (const tallyback::ForwardSum& sum : check.sums) {
        // Each ticked tax as a term added, or taken away when it is below zero.
        QString terms;
        for (const auto& [tax, named] :
             {std::pair{&sum.gst, tr("%1 GST")}, std::pair{&sum.pst, tr("%1 PST")}}) {
            if (tax->empty()) {
                continue;
            }
            const bool below = tax->front() == '-';
            terms += (below ? QStringLiteral(" - ") : QStringLiteral(" + ")) +
                     named.arg(amount(below ? tax->substr(1) : *tax));
        }
        const QString mark = sum.givesTotal ? QStringLiteral("\u2713") : QStringLiteral("\u2717");
        lines << tr("%1%2 = %3 %4", "a sub-total, its taxes as terms, their sum and a mark")
                     .arg(amount(sum.subTotal), terms, amount(sum.total), mark);
    }
    return lines.join(u'\n');
}

void Window1::CreateCopyCommands() {
    // Copy All sits in the menu bar's Edit menu when it has one; on the window, its shortcut
    // works without a menu bar too.
    QMenu* edit = menuBar()->findChild<QMenu*>("EditMenu");
    copyAll_ = new QAction(tr("Copy All"), edit != nullptr ? static_cast<QObject*>(edit) : this);
    copyAll_->setObjectName("EditCopyAll");
    copyAll_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    // Like the menu bar's own shortcuts, it belongs to the whole application.
    copyAll_->setShortcutContext(Qt::ApplicationShortcut);
    if (edit != nullptr) {
        edit->addSeparator()->setObjectName("UntitledMenu2");
        edit->addAction(copyAll_);
    }
    addAction(copyAll_);
    connect(copyAll_, &QAction::triggered, this, [this] { CopyToClipboard(ResultsText()); });

    resultsMenu_ = new QMenu(this);
    resultsMenu_->setObjectName("ResultsMenu");
    const auto copy = [this](const char* name, const QString& text, QLabel* value) {
        QAction* action = resultsMenu_->addAction(text);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this,
                [this, value] { CopyToClipboard(value->text()); });
        return action;
    };
    copySubTotal_ = copy("CopySubTotal", tr("Copy Sub-total"), label6_);
    copyGst_ = copy("CopyGst", tr("Copy GST"), label7_);
    copyPst_ = copy("CopyPst", tr("Copy PST"), label8_);
    resultsMenu_->addSeparator();
    resultsMenu_->addAction(copyAll_);

    for (QWidget* widget : ResultArea()) {
        widget->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(widget, &QWidget::customContextMenuRequested, this,
                [this, widget](const QPoint& at) { resultsMenu_->popup(widget->mapToGlobal(at)); });
    }
}

std::array<QWidget*, 7> Window1::ResultArea() const {
    return {groupBox2_, staticText1_, staticText2_, staticText3_, label6_, label7_, label8_};
}

void Window1::CopyToClipboard(const QString& text) {
    // However a copy command is reached, with no results the clipboard is left as it was.
    if (copyAll_->isEnabled()) {
        QGuiApplication::clipboard()->setText(text);
    }
}

QString Window1::ResultsText() const {
    const std::string total = tallyback::FormatMoney(
        tallyback::Val(tallyback::TypedNumber(editField1_->text()).toStdString()));
    return tr("Sub-total\t%1\nGST\t%2\nPST\t%3\nTotal\t%4\n")
        .arg(label6_->text(), label7_->text(), label8_->text(), tallyback::ShownNumber(total));
}

void Window1::Event_Open() {
    SetPixelSize(groupBox1_, 12);
    SetPixelSize(groupBox2_, 12);
    SetPixelSize(checkBox1_, 10);
    SetPixelSize(checkBox2_, 10);
    for (QLabel* label :
         {staticText1_, staticText2_, staticText3_, staticText4_, staticText5_, staticText6_}) {
        SetPixelSize(label, 11);
    }
    for (QLineEdit* field : {editField1_, editField2_, editField3_}) {
        SetPixelSize(field, 12);
    }
    for (QLabel* label : {label6_, label7_, label8_}) {
        SetPixelSize(label, 11);
    }
    for (QLabel* label : {label6_, label7_, label8_}) {
        label->setText(tallyback::ShownNumber(kNoAmount));
    }
    for (QWidget* widget : std::initializer_list<QWidget*>{
             checkBox1_, checkBox2_, staticText1_, staticText2_, staticText3_, staticText4_,
             staticText5_, staticText6_, label6_, label7_, label8_}) {
        FitToText(widget);
    }

    RestoreSettings();
    // The captions stay "0.00" for the total's "0.00"; the result area gets its check and the
    // copy commands their state.
    Calc();

    editField1_->selectAll();
    if (shell_.opened) {
        shell_.opened();
    }
}

namespace {

std::filesystem::path ToPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace

void Window1::RestoreSettings() {
    prefs = std::make_unique<proplist::plist>(ToPath(tallyback::settings::FilePath()));
    proplist::plistDict& root = *prefs->root;
    // "WindowX" holds the top and "WindowY" the left: files already written rely on it.
    const int top = root.GetInteger("WindowX", 100);
    const int left = root.GetInteger("WindowY", 100);
    QVector<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens << screen->availableGeometry();
    }
    const QSize size = sizeHint();
    const int titleHeight = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    // The client area is placed and read back the same way, so a saved place comes back
    // without creeping by the height of the title bar.
    setGeometry(QRect(tallyback::settings::ReachableTopLeft(
                          QPoint(left, top), QRect(QPoint(), size), titleHeight, screens),
                      size));
    const auto restore = [&root](QLineEdit* field, const char* key, const char* standard) {
        RestoredRate rate{root.GetString(key, standard), QString()};
        field->setText(tallyback::ShownNumber(rate.stored));
        rate.shown = field->text();
        return rate;
    };
    restoredGst_ = restore(editField2_, "GST", kStandardGst);
    restoredPst_ = restore(editField3_, "PST", kStandardPst);
}

void Window1::SaveSettings() {
    const QString path = tallyback::settings::FilePath();
    prefs = std::make_unique<proplist::plist>(ToPath(path));
    if (prefs->error && QFileInfo::exists(path) && !tallyback::settings::SetAside(path).isEmpty()) {
        // A file that cannot be read is kept aside, not written over; the settings start afresh.
        prefs = std::make_unique<proplist::plist>(ToPath(path));
    }
    proplist::plistDict& root = *prefs->root;
    // A rate typed with a decimal comma is stored with a point, as every language reads it.
    const auto rate = [](const QLineEdit* field, const RestoredRate& restored) {
        return field->text() == restored.shown
                   ? restored.stored
                   : tallyback::TypedNumber(field->text()).toStdString();
    };
    root.SetString("GST", rate(editField2_, restoredGst_));
    root.SetString("PST", rate(editField3_, restoredPst_));
    root.SetInteger("WindowX", geometry().top());
    root.SetInteger("WindowY", geometry().left());
    tallyback::settings::MakeFolder();
    // A failed save leaves the old file as it was; the program ends all the same.
    prefs->Save();
}

void Window1::Event_Close() {
    SaveSettings();
    QCoreApplication::exit(0);
}

void Window1::closeEvent(QCloseEvent* event) {
    if (!closing_) {
        closing_ = true;
        Event_Close();
    }
    event->accept();
}

void Window1::_AboutMenu_Action() {
    if (shell_.about) {
        shell_.about();
    }
}

void Window1::Calc() {
    tallyback::TaxInputs inputs;
    inputs.total = tallyback::TypedNumber(editField1_->text()).toStdString();
    inputs.gstRate = tallyback::TypedNumber(editField2_->text()).toStdString();
    inputs.pstRate = tallyback::TypedNumber(editField3_->text()).toStdString();
    inputs.includesGst = checkBox1_->isChecked();
    inputs.includesPst = checkBox2_->isChecked();
    const tallyback::TaxResults results = tallyback::CalculateTaxes(inputs);
    label6_->setText(tallyback::ShownNumber(results.subTotal));
    label7_->setText(tallyback::ShownNumber(results.gst));
    label8_->setText(tallyback::ShownNumber(results.pst));

    const QString check = CheckText(results.check);
    for (QWidget* widget : ResultArea()) {
        widget->setToolTip(check);
        widget->setAccessibleDescription(check);
    }
    const bool any = results.check.outcome != tallyback::CheckOutcome::NoTotal;
    for (QAction* action : {copySubTotal_, copyGst_, copyPst_, copyAll_}) {
        action->setEnabled(any);
    }
}

void Window1::Reset() {
    for (QLabel* label : {label6_, label7_, label8_}) {
        label->setText(tallyback::ShownNumber(kNoAmount));
    }
    editField1_->setText(tallyback::ShownNumber(kNoAmount));
    editField2_->setText(kStandardGst);
    editField1_->selectAll();
    // The fields may have held these texts already, and then nothing else recomputes.
    Calc();
}

bool Window1::FilterKey(const QLineEdit& field, const QKeyEvent& key) {
    const int code = KeyCode(key);
    if (code == 27) {
        Reset();
        return false;
    }
    if (code == 9 || code == 8) {
        return false;
    }
    if (code == 46 || (code >= '0' && code <= '9') || (code == ',' && tallyback::DecimalComma())) {
        return !FitsTypingLimit(field, 1);
    }
    return true;
}

bool Window1::FitsTypingLimit(const QLineEdit& field, qsizetype typed) const {
    const qsizetype limit = &field == editField1_ ? kTotalTypingLimit : kRateTypingLimit;
    const qsizetype now = field.text().size();
    const qsizetype after = now - field.selectedText().size() + typed;
    // A text longer than the limit, put there by the program, may still be typed over.
    return after <= limit || after <= now;
}

void Window1::SelectAllLater(QLineEdit* field) {
    // A mouse click places the cursor after focus arrives; select once it has.
    field->selectAll();
    QTimer::singleShot(0, field, [field] { field->selectAll(); });
}

void Window1::EditField1_LostFocus() {
    editField1_->setText(tallyback::ShownNumber(tallyback::FormatMoney(
        tallyback::Val(tallyback::TypedNumber(editField1_->text()).toStdString()))));
}

bool Window1::eventFilter(QObject* watched, QEvent* event) {
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (field == nullptr ||
        (field != editField1_ && field != editField2_ && field != editField3_)) {
        return QMainWindow::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // The field would claim Ctrl+C and its like for itself; leave them to the menu
            // so that its commands work the same from the keyboard.
            if (IsMenuShortcut(menuBar(), *static_cast<QKeyEvent*>(event))) {
                event->ignore();
                return true;
            }
            break;
        case QEvent::KeyPress:
            return FilterKey(*field, *static_cast<QKeyEvent*>(event));
        case QEvent::InputMethod: {
            // Text composed by an input method is typed text too.
            const QString text = static_cast<QInputMethodEvent*>(event)->commitString();
            const bool allowed = std::all_of(text.begin(), text.end(), [](QChar c) {
                return c == QLatin1Char('.') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                       (c == QLatin1Char(',') && tallyback::DecimalComma());
            });
            if (!allowed || !FitsTypingLimit(*field, text.size())) {
                return true;
            }
            break;
        }
        case QEvent::FocusIn:
            SelectAllLater(field);
            break;
        case QEvent::FocusOut:
            if (field == editField1_ &&
                static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
                EditField1_LostFocus();
            }
            break;
        default:
            break;
    }
    return QMainWindow::eventFilter(watched, event);
}
