// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <proplist/streams.h>

struct stat;

namespace proplist {

// A file as messages name it: its absolute path, or the path as given when it has none.
std::string Absolute(const std::filesystem::path& path);

// A file read through a window that slides over it: the reader scans the window directly
// and asks for more as it goes, so that a file of any size is read in a few megabytes of
// memory (a single token longer than the window grows it to the token's size). Bytes pass
// through unchanged; lines end at LF, CRLF or CR. Positions count from the window's start.
class TextInputStream {
  public:
    // The file with its first window read, or nullptr (with why in reason, when given) when it
    // cannot be opened or is not a regular file. A stream whose ok() is false could be opened
    // but not read. Throws std::bad_alloc when memory runs out.
    static std::unique_ptr<TextInputStream> Open(const std::filesystem::path& path,
                                                 std::string* reason = nullptr);
    // The whole of bytes as one window, read where it stands: bytes must outlive the stream.
    static std::unique_ptr<TextInputStream> FromMemory(std::string_view bytes);
    ~TextInputStream();
    TextInputStream(const TextInputStream&) = delete;
    TextInputStream& operator=(const TextInputStream&) = delete;

    // The next line of the window, valid until the window moves; false when none is left.
    bool ReadLine(std::string_view& line);
    // False when reading failed for another reason than the end of the file.
    bool ok() const { return ok_; }
    // Releases the buffer and the file; nothing is left to read.
    void Close();

    // The window, and where reading stands in it.
    std::string_view Text() const { return {Base(), size_}; }
    std::size_t Position() const { return position_; }
    void Seek(std::size_t position);
    void Rewind() { Seek(0); }
    // Whether the window holds the rest of the file.
    bool AtEnd() const { return atEnd_; }
    // Drops the window's bytes before keep, which must start a character, and reads on; the
    // window grows when more than half of it is kept. Returns how many bytes were dropped:
    // every position moves down by that much. ok() tells whether reading failed.
    std::size_t Advance(std::size_t keep);
    // The number of the line that holds the byte at offset of the window, from 1 for the
    // file's first line; offset may be the window's size.
    long LineAt(std::size_t offset) const;
    // The column of the byte at offset of the window in its line, in characters from 1; 0
    // when the line begins before the window.
    long ColumnAt(std::size_t offset) const;
    // The offset in the file of the byte at offset of the window.
    std::uint64_t FileOffset(std::size_t offset) const { return dropped_ + offset; }
    // The line of the first byte that is not well-formed UTF-8 in the file before the window
    // offset upTo; 0 when there is none.
    long InvalidUtf8Line(std::size_t upTo) const;
    // The place of that byte: its line, column and offset in the file (0, 0, -1 when there is
    // none).
    void InvalidUtf8Place(std::size_t upTo, long& line, long& column, std::int64_t& offset) const;

  private:
    TextInputStream() = default;
    // Reads until the window is full or the file ends.
    void Fill();
    // Lines ended in the window's first count bytes.
    long LinesIn(std::size_t count) const;
    const char* Base() const { return external_ != nullptr ? external_ : data_.get(); }

    std::unique_ptr<char[]> data_;
    // The bytes of a stream made from memory, in place of data_.
    const char* external_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
    std::size_t position_ = 0;
    int fd_ = -1;
    bool ok_ = true;
    bool atEnd_ = false;
    // Lines ended before the window, and the first line of bad UTF-8 there.
    long linesBefore_ = 0;
    long badLine_ = 0;
    long badColumn_ = 0;
    std::int64_t badOffset_ = -1;
    // Bytes of the file before the window.
    std::uint64_t dropped_ = 0;
};

// Opens path for reading when it is a regular file (after following links), without waiting
// on a FIFO or a device, and fills status; -1, with why in reason, otherwise.
int OpenRegularFile(const std::filesystem::path& path, struct stat& status, std::string& reason);

// Writes a new file that replaces target in one step. The text goes to an unnamed file in
// the target's folder (a named one, ".<name>.saving-<pid>-<n>", where the file system has
// no unnamed files), which Commit flushes to the disk and renames over the target, so that a
// failure or a kill at any point leaves the target as it was and nothing behind.
//
// A target that is a symbolic link is written through: the new file is made beside the
// link's final target and renamed over it, and the link stays.
class TextOutputStream {
  public:
    // A stream that will replace target, or nullptr (with why in reason) when no new file
    // can be created beside it. The new file has, from its first byte, the permissions and,
    // where this process may set them, the owner and group of like when it is given (the
    // file it stands for), else of the existing target, else the default for a new file.
    static std::unique_ptr<TextOutputStream> Create(const std::filesystem::path& target,
                                                    std::string& reason,
                                                    const std::filesystem::path& like = {});
    // A stream whose text goes to out instead of a file (out is emptied first); Commit only
    // tells whether writing failed. out must outlive the stream.
    static std::unique_ptr<TextOutputStream> ToMemory(std::string& out);
    // A stream whose text is handed to sink a block at a time; a sink that returns false
    // fails the stream. sink must outlive the stream.
    static std::unique_ptr<TextOutputStream> ToSink(
        const std::function<bool(std::string_view)>& sink);
    // Removes the new file unless it was committed.
    ~TextOutputStream();
    TextOutputStream(const TextOutputStream&) = delete;
    TextOutputStream& operator=(const TextOutputStream&) = delete;

    void Write(std::string_view text) {
        if (text.size() > buffer_.capacity() - buffer_.size()) {
            Flush();
        }
        buffer_.append(text);
    }
    void WriteLine(std::string_view text) {
        Write(text);
        Write("\n");
    }
    // Writes bytes after what the buffer holds, without a copy into the buffer: for a writer
    // that fills a block of its own.
    void WriteThrough(std::string_view bytes);
    // The buffer, for writers that build a line in place.
    std::string& buffer() { return buffer_; }
    void FlushIfFull() {
        if (buffer_.size() >= kFlushAt) {
            Flush();
        }
    }
    // Marks the stream as failed: Commit will refuse, with reason, and the target stays.
    void Fail(std::string reason);
    // Flushes, syncs and renames the new file over the target; false (with why in reason)
    // when any step fails, and then the target is as it was.
    bool Commit(std::string& reason);
    // The file that Commit replaces: the target, or the final target of a link.
    const std::filesystem::path& Destination() const { return target_; }

  private:
    static constexpr std::size_t kFlushAt = 1 << 18;
    static constexpr std::uint64_t kStartWritebackAt = 1 << 20;
    // The size of a block of a file, or a multiple of it.
    static constexpr std::size_t kFileBlock = 4096;

    TextOutputStream(int fd, bool unnamed, std::filesystem::path temporary,
                     std::filesystem::path target);
    void Flush();
    // Writes bytes to the file (or the memory), unless the stream failed.
    void Put(std::string_view bytes);
    // Writes first and then second to the file, unless the stream failed.
    void WriteFully(std::string_view first, std::string_view second);
    // Asks the disk to start on what was written since the last ask, once that is enough.
    void StartWriteback();
    // Where the text goes for a stream made by ToMemory; nullptr for a file.
    std::string* memory_ = nullptr;
    // Where the text goes for a stream made by ToSink; nullptr otherwise.
    const std::function<bool(std::string_view)>* sink_ = nullptr;

    int fd_;
    // The file has no name yet: Commit gives it the temporary name just before the rename.
    bool unnamed_;
    std::filesystem::path temporary_;
    std::filesystem::path target_;
    std::string buffer_;
    bool ok_ = true;
    std::string failure_;
    bool committed_ = false;
    // Bytes written to the file, and those of them the disk was asked to start writing.
    std::uint64_t written_ = 0;
    std::uint64_t started_ = 0;
    // Bytes past the last whole block written, which wait for more (or for Commit).
    std::string unaligned_;
};

// The whole of a regular file; false when it cannot be read or is no regular file, with why
// in reason when it is given.
bool ReadFile(const std::filesystem::path& path, std::string& bytes);
bool ReadFile(const std::filesystem::path& path, std::string& bytes, std::string& reason);

// Replaces target with bytes the same way: a new file beside it, synced, then renamed. like
// is as for TextOutputStream::Create.
bool ReplaceFile(const std::filesystem::path& target, std::string_view bytes, std::string& reason,
                 const std::filesystem::path& like = {});

}  // namespace proplist
