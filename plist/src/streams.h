#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace proplist {

// Reads a file line by line through a large buffer. Lines end at LF, CRLF or CR; the line
// end is not part of the line. Bytes pass through unchanged.
class TextInputStream {
  public:
    // The file opened for reading, or nullptr when it cannot be opened.
    static std::unique_ptr<TextInputStream> Open(const std::filesystem::path& path);
    ~TextInputStream();
    TextInputStream(const TextInputStream&) = delete;
    TextInputStream& operator=(const TextInputStream&) = delete;

    // The next line, valid until the next call; false when no line is left.
    bool ReadLine(std::string_view& line);
    // Number of the line last read, from 1.
    long LineNumber() const { return lineNumber_; }
    // False when reading failed for another reason than the end of the file.
    bool ok() const { return ok_; }
    void Close();

  private:
    explicit TextInputStream(std::FILE* file);
    // Reads more of the file behind what is left in the buffer; false when nothing came.
    bool Refill();

    std::FILE* file_;
    std::vector<char> buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    bool atEnd_ = false;
    bool ok_ = true;
    bool lfKnown_ = false;
    bool crKnown_ = false;
    std::size_t lfAt_ = 0;
    std::size_t crAt_ = 0;
    long lineNumber_ = 0;
};

// Writes a new file through a large buffer. Nothing reaches the target name until Commit:
// the text goes to a new file beside it, which Commit flushes to the disk and renames over
// the target, so that a failure at any point leaves an existing target untouched.
class TextOutputStream {
  public:
    // A stream that will replace target, or nullptr (with why in reason) when no new file
    // can be created beside it. The new file takes the permissions of like when it is given
    // (the file it stands for), else those of the existing target.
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
    // Flushes, syncs and renames the new file over the target; false (with why in reason)
    // when any step fails, and then the target is as it was.
    bool Commit(std::string& reason);

  private:
    static constexpr std::size_t kFlushAt = 1 << 18;

    TextOutputStream(std::FILE* file, std::filesystem::path temporary,
                     std::filesystem::path target);
    void Flush();

    std::FILE* file_;
    std::filesystem::path temporary_;
    std::filesystem::path target_;
    std::string buffer_;
    bool ok_ = true;
    bool committed_ = false;
};

// The whole of a file; false when it cannot be read.
bool ReadFile(const std::filesystem::path& path, std::string& bytes);

// Replaces target with bytes the same way: a new file beside it, synced, then renamed.
bool ReplaceFile(const std::filesystem::path& target, std::string_view bytes, std::string& reason,
                 const std::filesystem::path& like = {});

}  // namespace proplist
