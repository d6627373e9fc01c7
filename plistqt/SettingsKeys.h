// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// Key paths of the QSettings format: a QSettings key ("Window/X") is a path of groups, each a
// dictionary, and its last part the key of the value. A group that also holds a value keeps
// the keys below it beside that value, each under its path spelt as the INI format spells a
// key inside a section ("Window\\X"), with "%" escapes for what a key cannot hold.

#include <QSettings>
#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

namespace proplist::qt::detail {

// Values and key paths nest no deeper than a file may (the library's limit), so that what
// QSettings hands over cannot run this code out of stack either.
constexpr int kMaxDepth = 512;

// One part of a key path as a dictionary key: "%", "\\" and what a property list cannot hold
// as "%" and two upper-case hexadecimal digits, or "%U" and four, as the INI format spells them.
QString EncodePart(QStringView part);
// Appends EncodePart(part) to out in UTF-8.
void AppendKeyPart(std::string& out, QStringView part);

// The key path a dictionary key stands for: the parts between its "\\" with their "%"
// escapes decoded; a "%" that begins no escape stands for itself.
QString DecodeKey(QStringView key);

// prefix and path joined as QSettings spells a key: parts between single "/", none empty.
QString JoinPath(const QString& prefix, const QString& path);

// Whether every key is spelt as QSettings spells keys: parts between single "/", none empty.
bool IsNormalized(const QSettings::SettingsMap& map);

// Text in UTF-8 and back; ASCII, the usual text of settings, without a conversion.
void AppendUtf8(std::string& out, QStringView text);
std::string Utf8(QStringView text);
QString FromUtf8(std::string_view text);

}  // namespace proplist::qt::detail
