// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// PROPLIST_EXPORT marks what the shared library exports: the public classes and functions,
// and the few parts of the detail namespace that the headers' inline code calls. Everything
// else in the library is built with hidden visibility and stays out of its dynamic symbol
// table (see plist/CMakeLists.txt), so that functions of its own can come and go without an
// ABI break. The static library is built from the same objects; the mark does no harm there.
//
// The classes in the installed headers show their members, so their layout is part of the
// ABI too: a member added to or removed from plist, plistDict or the entry tables under
// detail/, or a change to an inline function there, breaks programs built against an earlier
// release, and such a change comes with a new SONAME. The install check compares the
// library's ABI with the dump of the current release kept in the repository.
#if defined(__GNUC__) || defined(__clang__)
#define PROPLIST_EXPORT __attribute__((visibility("default")))
#else
#define PROPLIST_EXPORT
#endif
