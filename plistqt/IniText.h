// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// The QSettings format's text where a property list cannot hold a value as it stands: the
// spellings QSettings' own INI format uses ("@Rect(0 0 4 3)", "@String(...)" with "\\x1f"
// escapes, "@Variant(...)"), read and written alike.

#include <QString>
#include <QStringView>
#include <QVariant>

namespace proplist::qt::detail {

// Whether the UTF-16 unit at i of text is one an XML property list cannot hold: a control
// character other than tab, line feed and carriage return, U+FFFE, U+FFFF, or half of a
// surrogate pair without its other half.
bool Unholdable(QStringView text, qsizetype i);
bool HoldsUnholdable(const QString& text);

// text with its control characters, backslashes and quotes escaped as the INI format escapes
// them in its files ("\\0", "\\n", "\\x1f"...). latin1 marks text that stands for bytes (the
// "@Variant(...)" forms), whose bytes from 0x7F up are escaped too.
QString EscapeIni(const QString& text, bool latin1);
// The inverse of EscapeIni; an escape it does not know stays as it stands.
QString UnescapeIni(QStringView text);

// v as the INI format writes a value that is no plain string, escaped; false when v cannot
// be written (a type QDataStream cannot save).
bool IniText(const QVariant& v, QString& text);

// The text a QString is written as: itself, with one more "@" when it starts with one, or
// "@String(...)" when it holds a character a property list cannot hold.
QString StringText(const QString& text);

// The value a string of the file stands for: a string that starts with "@@" is itself less
// one "@"; one in a form of the INI format is the value of that form; any other, and a form
// that does not read as one, is itself.
QVariant ValueOfString(const QString& text);

}  // namespace proplist::qt::detail
