// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// The checks and conversions of value texts that the library applies when it reads and
// writes property lists, for callers that take values from elsewhere (a command line, a
// form) and want them judged as a file's would be. None of them fails otherwise than by
// its result; none depends on the locale.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <proplist/export.h>

namespace proplist {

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
