// SPDX-License-Identifier: BSD-2-Clause
#include "MenuBar1.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>

QPointer<MenuBar1> MenuBar1::instance_;

namespace {

QLineEdit* FocusedField() {
    return qobject_cast<QLineEdit*>(QApplication::focusWidget());
}

// Runs an Edit command on the focused text field, if there is one.
template <typename Command>
void OnFocusedField(Command command) {
    if (QLineEdit* field = FocusedField()) {
        command(field);
    }
}

}  // namespace

MenuBar1* MenuBar1::instance() {
    if (instance_.isNull()) {
        instance_ = new MenuBar1;
    }
    return instance_;
}

MenuBar1::MenuBar1(QWidget* parent) : QMenuBar(parent) {
    setObjectName("MenuBar1");
    Untitled0();
    Untitled1();
}

QAction* MenuBar1::AddItem(QMenu* menu, const char* name, const QString& text,
                           const QKeySequence& shortcut) {
    auto* action = new QAction(text, menu);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    // The shortcuts belong to the whole application, like those of a native menu bar.
    action->setShortcutContext(Qt::ApplicationShortcut);
    menu->addAction(action);
    return action;
}

void MenuBar1::Untitled0() {
    QMenu* file = addMenu(tr("&File"));
    file->setObjectName("FileMenu");
    file->menuAction()->setObjectName("FileMenuAction");
    QAction* quit = AddItem(file, "FileQuit", tr("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, [] {
        // Closing the windows runs the calculator's close sequence, which ends the program.
        QApplication::closeAllWindows();
        QCoreApplication::exit(0);
    });
    QAction* about = AddItem(file, "AboutMenu", tr("About Tallyback"), QKeySequence());
    about->setMenuRole(QAction::AboutRole);
}

void MenuBar1::Untitled1() {
    QMenu* edit = addMenu(tr("&Edit"));
    edit->setObjectName("EditMenu");
    edit->menuAction()->setObjectName("EditMenuAction");
    QAction* undo = AddItem(edit, "EditUndo", tr("&Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    edit->addSeparator()->setObjectName("UntitledMenu1");
    QAction* cut = AddItem(edit, "EditCut", tr("Cu&t"), QKeySequence(Qt::CTRL | Qt::Key_X));
    QAction* copy = AddItem(edit, "EditCopy", tr("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C));
    QAction* paste = AddItem(edit, "EditPaste", tr("&Paste"), QKeySequence(Qt::CTRL | Qt::Key_V));
    QAction* clear = AddItem(edit, "EditClear", tr("&Delete"), QKeySequence());
    edit->addSeparator()->setObjectName("UntitledMenu0");
    QAction* selectAll =
        AddItem(edit, "EditSelectAll", tr("Select &All"), QKeySequence(Qt::CTRL | Qt::Key_A));

    connect(undo, &QAction::triggered, this,
            [] { OnFocusedField([](QLineEdit* f) { f->undo(); }); });
    connect(cut, &QAction::triggered, this, [] { OnFocusedField([](QLineEdit* f) { f->cut(); }); });
    connect(copy, &QAction::triggered, this,
            [] { OnFocusedField([](QLineEdit* f) { f->copy(); }); });
    // Pasted text bypasses the key filter and is taken whole: the typing limit counts keys.
    connect(paste, &QAction::triggered, this,
            [] { OnFocusedField([](QLineEdit* f) { f->paste(); }); });
    connect(clear, &QAction::triggered, this, [] {
        OnFocusedField([](QLineEdit* f) {
            if (f->hasSelectedText()) {
                f->del();
            }
        });
    });
    connect(selectAll, &QAction::triggered, this,
            [] { OnFocusedField([](QLineEdit* f) { f->selectAll(); }); });

    connect(edit, &QMenu::aboutToShow, this, &MenuBar1::UpdateEditMenu);
    // Shortcuts of disabled actions do nothing, so everything is enabled again once the
    // menu has closed; each command checks for itself whether it applies.
    connect(edit, &QMenu::aboutToHide, this, &MenuBar1::EnableEditMenu);
}

void MenuBar1::UpdateEditMenu() {
    QLineEdit* field = FocusedField();
    const bool selection = field != nullptr && field->hasSelectedText();
    const auto set = [this](const char* name, bool enabled) {
        if (auto* action = findChild<QAction*>(name)) {
            action->setEnabled(enabled);
        }
    };
    set("EditUndo", field != nullptr && field->isUndoAvailable());
    set("EditCut", selection);
    set("EditCopy", selection);
    set("EditClear", selection);
    set("EditPaste", field != nullptr && !QApplication::clipboard()->text().isEmpty());
    set("EditSelectAll", field != nullptr && !field->text().isEmpty());
}

void MenuBar1::EnableEditMenu() {
    // The standard commands only: a command the calculator window adds (Copy All) follows
    // the results, not the focused field.
    for (const char* name :
         {"EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"}) {
        if (auto* action = findChild<QAction*>(name)) {
            action->setEnabled(true);
        }
    }
}
