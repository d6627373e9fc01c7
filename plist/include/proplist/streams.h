// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// The two streams that plistDict::Load and plistDict::Write take, for a caller that reads or
// writes one node of a property list itself. What a stream holds is the library's own and
// may change between releases: a caller holds a stream through the handles below and works
// it with these functions only.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <proplist/export.h>

namespace proplist {

class TextInputStream;
class TextOutputStream;

// Closes a stream. An output stream closed without CommitTextOutput leaves its target as it
// was and nothing beside it.
struct PROPLIST_EXPORT StreamCloser {
    void operator()(TextInputStream* stream) const noexcept;
    void operator()(TextOutputStream* stream) const noexcept;
};
using TextInput = std::unique_ptr<TextInputStream, StreamCloser>;
using TextOutput = std::unique_ptr<TextOutputStream, StreamCloser>;

// A regular file (after following links) opened for reading; nullptr, with why in reason
// when given, when it cannot be opened or is no regular file. Never waits on a FIFO.
PROPLIST_EXPORT TextInput OpenTextInput(const std::filesystem::path& file,
                                        std::string* reason = nullptr);
// bytes as a stream, read where they stand: bytes must outlive the stream.
PROPLIST_EXPORT TextInput TextInputFromMemory(std::string_view bytes);
// The next line, without its end (LF, CRLF or CR), into line; false when none is left or
// reading failed.
PROPLIST_EXPORT bool ReadTextLine(TextInputStream& in, std::string& line);

// A new file that will replace target in one step when committed, with target's permissions
// and owner; nullptr, with why in reason, when it cannot be created.
PROPLIST_EXPORT TextOutput CreateTextOutput(const std::filesystem::path& target,
                                            std::string& reason);
// A stream whose text goes to out (emptied first); committing it only reports failure.
PROPLIST_EXPORT TextOutput TextOutputToMemory(std::string& out);
// Writes line and a line feed.
PROPLIST_EXPORT void WriteTextLine(TextOutputStream& out, std::string_view line);
// Flushes, syncs and puts the new file in place of its target; false, with why in reason,
// when any step fails, and then the target is as it was.
PROPLIST_EXPORT bool CommitTextOutput(TextOutputStream& out, std::string& reason);

}  // namespace proplist
