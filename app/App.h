// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <QApplication>

#include <proplist/qt/QtClipboard.h>

// The application object: names and version, the library's message box and clipboard, and the
// shared menu bar. All behaviour lives in the windows.
class App : public QApplication {
    Q_OBJECT

  public:
    App(int& argc, char** argv);
    ~App() override;

  private:
    // The system clipboard, where the property-list library's dump goes.
    proplist::qt::QtClipboard clipboard_;
};
