// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// QTEST_MAIN for the window tests, with the windows wired together as the program does.

#include <QApplication>
#include <QTest>

#include "Shell.h"

#define TALLYBACK_TEST_MAIN(TestObject)                \
    int main(int argc, char** argv) {                  \
        QApplication app(argc, argv);                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);       \
        QApplication::setApplicationName("Tallyback"); \
        tallyback::ConnectWindows();                   \
        TestObject tc;                                 \
        QTEST_SET_MAIN_SOURCE_PATH                     \
        return QTest::qExec(&tc, argc, argv);          \
    }
