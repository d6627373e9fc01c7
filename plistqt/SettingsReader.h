// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// Reading a QSettings map from a property list: dictionaries as groups, each value as the
// QVariant its type reads as (see <proplist/qt/PlistSettings.h>).

#include <QSettings>
#include <string_view>

namespace proplist::qt::detail {

// text without the white space XML allows around a value (space, tab, line feed, carriage
// return).
std::string_view Trimmed(std::string_view text);

// Fills map from the property list bytes hold (none for no bytes) and sets *binary, when
// given, to whether it is a binary one. False, with map unchanged, when bytes do not hold one
// that can be read whole: damaged, a root that is no dictionary, a value these settings cannot
// hold, a key of no name at the root, or two keys that spell one QSettings key.
bool ReadSettingsTree(std::string_view bytes, QSettings::SettingsMap& map, bool* binary);

}  // namespace proplist::qt::detail
