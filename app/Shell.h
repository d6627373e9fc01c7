// SPDX-License-Identifier: BSD-2-Clause
#pragma once

namespace tallyback {

// Lends the calculator window the shared menu bar and wires it to the About window: on
// opening, the About window is made hidden with its long credit text, and the About
// command shows it. Call before the first calculator window opens.
void ConnectWindows();

}  // namespace tallyback
