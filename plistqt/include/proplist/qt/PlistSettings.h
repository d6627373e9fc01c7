// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// A QSettings format that keeps settings in property lists, read and written by the
// property-list library:
//
//     QSettings settings(path, proplist::qt::PlistSettingsFormat());
//     settings.setValue("Window/X", 120);   // the integer X in the dictionary Window
//
// Groups are dictionaries. A group that also has a value of its own keeps that value under
// its name, and the keys below it beside it, each under its path spelt as INI files spell a
// key inside a section ("Window\X"); in every key a "%" or "\" of its own, or a character a
// property list cannot hold, is written as "%" and its hexadecimal code.
//
// Values: QString as string, bool as boolean, every integer type as integer (the whole signed
// and unsigned 64-bit ranges), double and float as real (every bit of the double), QDateTime
// of the years 1000 to 9999 as date (in UTC, to the second, which is what the XML form holds;
// other readers take a year in four digits), QByteArray as data, QStringList and QVariantList
// as array, and a QVariantMap inside an array or another map as dictionary, each element
// mapped the same way. Everything else is kept as QSettings' INI format keeps it, as a string
// of its "@Type(...)" text (QPoint, QSize, QRect, QColor, QKeySequence, a QDateTime before
// year 1000 or after 9999 ...); so is a QVariantMap directly under a key, where a dictionary
// is a group, and one with a key a property list cannot hold. A string that starts with "@"
// is written with one more "@", as the INI format writes it, and one holding a character a
// property list cannot hold as "@String(...)", that character escaped as INI escapes it.
//
// Reading gives int for an integer that fits it, else qlonglong, else qulonglong; double;
// bool; a QDateTime in UTC; QByteArray; a QStringList for an array of strings alone, else a
// QVariantList; a QVariantMap for a dictionary inside an array or map.
//
// XML and binary property lists are read; a file is written in the form it was read in, a
// new one as XML. A file that cannot be read whole (damaged, a value of a type or size these
// settings cannot hold) makes QSettings report FormatError, and no QSettings of this process
// writes over it until it reads whole again.

#include <QSettings>

#include <proplist/qt/Export.h>

class QIODevice;

namespace proplist::qt {

// The format: registered with QSettings on the first call (extension "plist", keys compared
// case-sensitively), the same on every later one; thread-safe. Never fails: when QSettings
// cannot register another format it returns QSettings::InvalidFormat.
PROPLIST_QT_EXPORT QSettings::Format PlistSettingsFormat();

// The format's two halves, for reading and writing settings outside QSettings (a QBuffer,
// a network reply). ReadPlistSettings fills map from the property list that device holds,
// and is false, with map unchanged, when the device does not hold one that can be read whole.
// WritePlistSettings writes map as an XML property list (binary when binary is set) and is
// false when a value cannot be written (a value or a key path nesting deeper than 512
// levels) or the device takes less than the whole; what was written may then be part of the
// file.
PROPLIST_QT_EXPORT bool ReadPlistSettings(QIODevice& device, QSettings::SettingsMap& map);
PROPLIST_QT_EXPORT bool WritePlistSettings(QIODevice& device, const QSettings::SettingsMap& map,
                                           bool binary = false);

}  // namespace proplist::qt
