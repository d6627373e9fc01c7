// SPDX-License-Identifier: BSD-2-Clause
// Read-only, insertion-ordered map views over one node's entries: the type of every entry, the
// value of every scalar, the search mark of every entry that has one (plistDict's typeTable(),
// valueTable() and searchTable()). How they are built is in proplist/detail/.
#pragma once

#include <proplist/detail/entry_view.h>

namespace proplist {

// Type name of every entry, scalar or child node, in entry order.
using TypeTable = detail::EntryView<detail::TypeTraits>;
// Value text of every scalar entry, in entry order.
using ValueTable = detail::EntryView<detail::ValueTraits>;
// Search mark of every entry that has one, in entry order.
using SearchTable = detail::EntryView<detail::SearchTraits>;

}  // namespace proplist
