// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <string>

#include <proplist/clipboard.h>
#include <proplist/qt/Export.h>

namespace proplist::qt {

// The library's clipboard over the application's system clipboard (QClipboard::Clipboard, not
// the X11 selection). Texts travel as UTF-8; bytes that are not UTF-8 reach the system
// clipboard as replacement characters. Without a running QGuiApplication it holds nothing
// and takes nothing.
class PROPLIST_QT_EXPORT QtClipboard : public Clipboard {
  public:
    std::string Text() const override;
    void SetText(const std::string& text) override;
};

}  // namespace proplist::qt
