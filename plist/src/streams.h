#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace proplist {

// A whole file held in one buffer, read in one go, with a reading position. The reader
// scans the buffer directly; ReadLine serves callers that want lines. Lines end at LF,
// CRLF or CR; the line end is not part of the line. Bytes pass through unchanged.
class TextInputStream {
  public:
    // The file read whole, or nullptr when it cannot be opened. A stream whose ok() is false
    // could be opened but not read to its end. Throws std::bad_alloc when the file does not
    // fit in memory.
    static std::unique_ptr<TextInputStream> Open(const std::filesystem::path& path);
    ~TextInputStream();
    TextInputStream(const TextInputStream&) = delete;
    TextInputStream& operator=(const TextInputStream&) = delete;

    // The next line, valid as long as the stream; false when no line is left.
    bool ReadLine(std::string_view& line);
    // Number of the line last read by ReadLine, from 1.
    long LineNumber() const { return lineNumber_; }
    // False when reading failed for another reason than the end of the file.
    bool ok() const { return ok_; }
    // Releases the buffer; nothing is left to read.
    void Close();

    // The whole file, and where reading stands in it.
    std::string_view Text() const { return {data_.get(), size_}; }
    std::size_t Position() const { return position_; }
    void Seek(std::size_t position);
    void Rewind() { Seek(0); }
    // The number of the line that holds the byte at offset, from 1; offset may be the size.
    long LineAt(std::size_t offset) const;

  private:
    TextInputStream() = default;

  public:
    // Frees the buffer, which is a mapping of its own for a large file.
    struct Release {
        std::size_t mapped;  // the length of a mapping; 0 for memory from new[]
        void operator()(char* data) const;
    };

  private:
    std::unique_ptr<char[], Release> data_{nullptr, Release{0}};
    std::size_t size_ = 0;
    std::size_t position_ = 0;
    bool ok_ = true;
    long lineNumber_ = 0;
};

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

    TextOutputStream(int fd, bool unnamed, std::filesystem::path temporary,
                     std::filesystem::path target);
    void Flush();

    int fd_;
    // The file has no name yet: Commit gives it the temporary name just before the rename.
    bool unnamed_;
    std::filesystem::path temporary_;
    std::filesystem::path target_;
    std::string buffer_;
    bool ok_ = true;
    std::string failure_;
    bool committed_ = false;
};

// The whole of a file; false when it cannot be read.
bool ReadFile(const std::filesystem::path& path, std::string& bytes);

// Replaces target with bytes the same way: a new file beside it, synced, then renamed. like
// is as for TextOutputStream::Create.
bool ReplaceFile(const std::filesystem::path& target, std::string_view bytes, std::string& reason,
                 const std::filesystem::path& like = {});

}  // namespace proplist
