// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <QMenuBar>
#include <QPointer>

class QLineEdit;

// The one menu bar: File (Quit, About) and Edit (the standard text commands, which act on
// the focused text field). The calculator window adds its own commands: Copy All at the end
// of Edit, and the Rates menu.
class MenuBar1 : public QMenuBar {
    Q_OBJECT

  public:
    // The shared menu bar: the existing one, else a new one. A window that takes it as its
    // menu bar owns it from then on.
    static MenuBar1* instance();

    explicit MenuBar1(QWidget* parent = nullptr);

  private:
    void Untitled0();
    void Untitled1();
    QAction* AddItem(QMenu* menu, const char* name, const QString& text,
                     const QKeySequence& shortcut);
    // Enables the Edit commands that apply to the focused field while the menu is open.
    void UpdateEditMenu();
    void EnableEditMenu();

    static QPointer<MenuBar1> instance_;
};
