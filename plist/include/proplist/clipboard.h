// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <string>

#include <proplist/export.h>

namespace proplist {

// The clipboard that a document's dump writes to. The library needs no user interface of its
// own: it keeps the text in memory until an application installs an adapter over the system
// clipboard with SetClipboard.
class PROPLIST_EXPORT Clipboard {
  public:
    virtual ~Clipboard() = default;

    // The clipboard's text; "" when it holds none.
    virtual std::string Text() const = 0;
    // Replaces the clipboard's text.
    virtual void SetText(const std::string& text) = 0;
    // Ends a round of reading and writing; the default does nothing.
    virtual void Close() {}
};

// A clipboard that keeps its text in memory: the one in use while no other is installed.
class PROPLIST_EXPORT MemoryClipboard : public Clipboard {
  public:
    std::string Text() const override { return text_; }
    void SetText(const std::string& text) override { text_ = text; }

  private:
    std::string text_;
};

// Installs clipboard for the whole process; the caller keeps ownership and must keep it alive
// while it is installed. nullptr goes back to the in-memory clipboard.
PROPLIST_EXPORT void SetClipboard(Clipboard* clipboard);
// The installed clipboard, or the in-memory one.
PROPLIST_EXPORT Clipboard& GetClipboard();

}  // namespace proplist
