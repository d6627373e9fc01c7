// SPDX-License-Identifier: BSD-2-Clause
#include "Shell.h"

#include "AboutWindow.h"
#include "MenuBar1.h"
#include "Window1.h"

#include <utility>

namespace tallyback {

void ConnectWindows() {
    Window1::Shell shell;
    shell.menuBar = [] { return MenuBar1::instance(); };
    // Runs when a calculator window opens: it makes the hidden About window, if none exists yet,
    // and selects the long credits.
    shell.opened = [] { AboutWindow::instance()->MxLong = 1; };
    shell.about = [] {
        AboutWindow* about = AboutWindow::instance();
        // Reuses any open window; raise and activateWindow bring an already shown one forward.
        about->show();
        about->raise();
        about->activateWindow();
    };
    Window1::SetShell(std::move(shell));
}

}  // namespace tallyback
