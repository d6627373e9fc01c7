// SPDX-License-Identifier: BSD-2-Clause
#include <proplist/clipboard.h>

#include <atomic>

namespace proplist {

namespace {

// Null until SetClipboard installs one; storing nullptr again makes GetClipboard fall back to the
// in-memory clipboard.
std::atomic<Clipboard*> installed{nullptr};

}  // namespace

void SetClipboard(Clipboard* clipboard) {
    installed.store(clipboard);
}

Clipboard& GetClipboard() {
    if (Clipboard* clipboard = installed.load()) {
        return *clipboard;
    }
    // Built on first use and shared by every caller while none is installed.
    static MemoryClipboard memory;
    return memory;
}

}  // namespace proplist
