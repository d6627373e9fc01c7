// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// Writing a QSettings map into a property-list document: groups as dictionaries, each value
// as the type that holds it (see <proplist/qt/PlistSettings.h>).

#include <QSettings>

#include <proplist/plist.h>

namespace proplist::qt::detail {

// Writes map into doc's root, which is empty; a key not spelt as QSettings spells keys is
// respelt first, and of two that become one the later is kept. False, with doc half written,
// when a value cannot be written (nesting deeper than kMaxDepth, in a value or a key path,
// or a type QDataStream cannot save).
bool WriteSettingsTree(plist& doc, const QSettings::SettingsMap& map);

}  // namespace proplist::qt::detail
