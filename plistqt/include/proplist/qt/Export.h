// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// Marks what libproplist_qt exports. The library is built with its other symbols hidden, so
// that only this API is part of its ABI; in the static library the mark changes nothing.
#if defined(__GNUC__) || defined(__clang__)
#define PROPLIST_QT_EXPORT __attribute__((visibility("default")))
#else
#define PROPLIST_QT_EXPORT
#endif
