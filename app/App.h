#pragma once

#include <QApplication>

// The application object: names and version, the library's message box, and the shared
// menu bar. All behaviour lives in the windows.
class App : public QApplication {
    Q_OBJECT

  public:
    App(int& argc, char** argv);
};
