// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// The checks and conversions of value texts that the library applies when it reads and
// writes property lists, for callers that take values from elsewhere (a command line, a
// form) and want them judged as a file's would be, and the texts a tree keeps for dates
// and reals with the numbers they stand for, for a program that hands a tree's values to
// types of its own and back, bit for bit. None of them fails otherwise than by its result;
// none depends on the locale.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <proplist/export.h>

namespace proplist {

// The seconds from 2001-01-01T00:00:00Z of a date's text as a tree keeps it
// ("2024-03-05T14:07:09Z", with a fraction of a second or not, the time or its seconds left
// out, the "Z" too); false for any other text or a date outside the years 1 to 9999.
PROPLIST_EXPORT bool DateFromText(std::string_view text, double& seconds);
// The text a tree keeps for a date of seconds from 2001, which must lie in the years 1 to
// 9999: whole seconds, then a fraction of a second in the fewest decimals that give back this
// double exactly. DateFromText reads it back to the same bits (but for -0, read as 0).
PROPLIST_EXPORT std::string TextOfDate(double seconds);
// The double of a real's text as a tree keeps it: the shortest decimal text of a number,
// "nan", "-nan", or a not-a-number with its sign and payload (the low 52 bits) kept as
// "nan(0x1)" or "-nan(0x8000000000001)"; false for any other text.
PROPLIST_EXPORT bool RealFromText(std::string_view text, double& value);

// Whether text is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
PROPLIST_EXPORT bool IsUtf8(std::string_view text);

// The bytes that base64 text stands for: the standard alphabet, white space ignored, the
// padding optional; nothing for any other text.
PROPLIST_EXPORT std::optional<std::string> DecodeBase64(std::string_view text);
// bytes in standard base64, padded, on one line.
PROPLIST_EXPORT std::string EncodeBase64(std::string_view bytes);

// Whether text is a date as the XML and binary forms write it, "2024-03-05T14:07:09Z", of
// the years 1 to 9999 (a fraction of a second, or the time left out, are taken too).
PROPLIST_EXPORT bool IsDate(std::string_view text);

// text appended to out as the text of an XML element that this library's reader reads back
// exactly: "&", "<" and ">" as entities, and control characters as character references
// (which other XML readers refuse: a file saved by the library refuses them instead).
PROPLIST_EXPORT void AppendXmlText(std::string& out, std::string_view text);

// key appended to a keypath in the dotted form that the library's refusals name entries by
// ("Tracks.0.Name", keys joined by dots), its own dots and backslashes escaped with a
// backslash. The caller writes the dot between keys.
PROPLIST_EXPORT void AppendKeyPath(std::string& path, std::string_view key);

// The whole of a regular file (links followed) into bytes, as the library reads one: for
// callers that judge a file's bytes (Check) before they read it (LoadFromMemory). False, with
// why ("Could not open <file> for reading: ...", "<file> is not a regular file"), when it
// cannot be read whole; a FIFO or device is refused without waiting on it.
PROPLIST_EXPORT bool ReadWholeFile(const std::filesystem::path& file, std::string& bytes,
                                   std::string& why);
// Replaces file by bytes made elsewhere (a value's text, say) as Save replaces a file: a new
// file beside it, synced and renamed over it in one step, with the old one's permissions,
// owner, ACL and extended attributes; a link written through. False, with why, when it
// cannot be done, and then the file is as it was and nothing is left beside it.
PROPLIST_EXPORT bool WriteWholeFile(const std::filesystem::path& file, std::string_view bytes,
                                    std::string& why);

}  // namespace proplist
