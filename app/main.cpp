// SPDX-License-Identifier: BSD-2-Clause
#include "App.h"
#include "Shell.h"
#include "Window1.h"

int main(int argc, char** argv) {
    App app(argc, argv);
    // The shell must be set before the calculator window below is made.
    tallyback::ConnectWindows();
    Window1::instance();
    return App::exec();
}
