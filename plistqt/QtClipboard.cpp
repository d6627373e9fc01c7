// SPDX-License-Identifier: BSD-2-Clause
#include <proplist/qt/QtClipboard.h>

#include <QClipboard>
#include <QGuiApplication>

namespace proplist::qt {

namespace {

// Asked for without an application, Qt warns and gives nothing; this gives nothing quietly.
QClipboard* SystemClipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
               ? QGuiApplication::clipboard()
               : nullptr;
}

}  // namespace

std::string QtClipboard::Text() const {
    QClipboard* clipboard = SystemClipboard();
    return clipboard != nullptr ? clipboard->text().toStdString() : std::string();
}

void QtClipboard::SetText(const std::string& text) {
    if (QClipboard* clipboard = SystemClipboard()) {
        clipboard->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
}

}  // namespace proplist::qt
