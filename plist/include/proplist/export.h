// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// PROPLIST_EXPORT marks what the shared library exports: the public classes and functions,
// and the few parts of the detail namespace that the headers' inline code calls. Everything
// else in the library is built with hidden visibility and stays out of its dynamic symbol
// table (see plist/CMakeLists.txt), so that the library's internals can change without an
// ABI break. The static library is built from the same objects; the mark does no harm there.
#if defined(__GNUC__) || defined(__clang__)
#define PROPLIST_EXPORT __attribute__((visibility("default")))
#else
#define PROPLIST_EXPORT
#endif
