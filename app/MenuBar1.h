#pragma once

#include <QMenuBar>
#include <QPointer>

class QLineEdit;

// The one menu bar: File (Quit, About), Edit (the standard text commands, which act on
// the focused text field) and Rates (filled by the calculator window).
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
    void Untitled2();
    QAction* AddItem(QMenu* menu, const char* name, const QString& text,
                     const QKeySequence& shortcut);
    // Enables the Edit commands that apply to the focused field while the menu is open.
    void UpdateEditMenu();
    void EnableEditMenu();

    static QPointer<MenuBar1> instance_;
};
