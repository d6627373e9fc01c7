#include "streams.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace proplist {

namespace {

constexpr std::size_t kReadChunk = 1 << 18;

}  // namespace

// --- Reading ------------------------------------------------------------------------------------

std::unique_ptr<TextInputStream> TextInputStream::Open(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return nullptr;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<TextInputStream>(new TextInputStream(file));
}

TextInputStream::TextInputStream(std::FILE* file) : file_(file), buffer_(kReadChunk) {}

TextInputStream::~TextInputStream() {
    Close();
}

void TextInputStream::Close() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    atEnd_ = true;
    start_ = end_ = 0;
}

bool TextInputStream::Refill() {
    if (atEnd_ || file_ == nullptr) {
        return false;
    }
    if (start_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    if (end_ + kReadChunk / 2 > buffer_.size()) {
        // A line longer than the buffer: make room for it.
        buffer_.resize(std::max(buffer_.size() * 2, end_ + kReadChunk));
    }
    lfKnown_ = false;
    crKnown_ = false;
    const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
    end_ += got;
    if (got == 0) {
        if (std::ferror(file_)) {
            ok_ = false;
        }
        atEnd_ = true;
        return false;
    }
    return true;
}

bool TextInputStream::ReadLine(std::string_view& line) {
    std::size_t scanned = start_;
    bool lastPass = false;
    while (true) {
        // Where the next LF and CR are, remembered between calls, so that a file without
        // one of them is not searched to the end of the buffer for every line.
        if (!lfKnown_ || lfAt_ < scanned) {
            const void* lf = std::memchr(buffer_.data() + scanned, '\n', end_ - scanned);
            lfAt_ = lf != nullptr
                        ? static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_.data())
                        : end_;
            lfKnown_ = true;
        }
        if (!crKnown_ || crAt_ < scanned) {
            const void* cr = std::memchr(buffer_.data() + scanned, '\r', end_ - scanned);
            crAt_ = cr != nullptr
                        ? static_cast<std::size_t>(static_cast<const char*>(cr) - buffer_.data())
                        : end_;
            crKnown_ = true;
        }
        const bool isCr = crAt_ < lfAt_;
        const std::size_t terminator = isCr ? crAt_ : lfAt_;
        // A CR as the last byte read may be the first half of a CRLF: read on before deciding.
        if (terminator < end_ && !(isCr && terminator + 1 == end_ && !atEnd_)) {
            line = std::string_view(buffer_.data() + start_, terminator - start_);
            std::size_t next = terminator + 1;
            if (isCr && next < end_ && buffer_[next] == '\n') {
                ++next;
            }
            start_ = next;
            ++lineNumber_;
            return true;
        }
        const std::size_t consumed = end_ - start_;
        const bool more = Refill();
        scanned = start_ + (consumed > 0 ? consumed - 1 : 0);
        if (!more) {
            if (start_ == end_) {
                return false;
            }
            if (!lastPass) {
                lastPass = true;  // At the end of the file a final CR ends the last line.
                continue;
            }
            // The last line has no line end.
            line = std::string_view(buffer_.data() + start_, end_ - start_);
            start_ = end_;
            ++lineNumber_;
            return true;
        }
    }
}

// --- Writing ------------------------------------------------------------------------------------

std::unique_ptr<TextOutputStream> TextOutputStream::Create(const std::filesystem::path& target,
                                                           std::string& reason,
                                                           const std::filesystem::path& like) {
    (void)like;
    // A name of its own beside the target, so that the rename stays on one file system.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::string stem = "." + target.filename().string() + ".saving-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path temporary =
            folder / (stem + std::to_string(::getpid()) + "-" + std::to_string(attempt));
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            reason = std::strerror(errno);
            return nullptr;
        }
        std::FILE* file = ::fdopen(fd, "wb");
        if (file == nullptr) {
            ::close(fd);
            std::filesystem::remove(temporary);
            reason = std::strerror(errno);
            return nullptr;
        }
        return std::unique_ptr<TextOutputStream>(
            new TextOutputStream(file, std::move(temporary), target));
    }
    reason = "no free name for a new file";
    return nullptr;
}

TextOutputStream::TextOutputStream(std::FILE* file, std::filesystem::path temporary,
                                   std::filesystem::path target)
    : file_(file), temporary_(std::move(temporary)), target_(std::move(target)) {
    buffer_.reserve(kFlushAt * 2);
}

TextOutputStream::~TextOutputStream() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    if (!committed_) {
        std::error_code ec;
        std::filesystem::remove(temporary_, ec);
    }
}

void TextOutputStream::Flush() {
    if (!buffer_.empty() && ok_) {
        ok_ = std::fwrite(buffer_.data(), 1, buffer_.size(), file_) == buffer_.size();
    }
    buffer_.clear();
}

bool TextOutputStream::Commit(std::string& reason) {
    Flush();
    ok_ = ok_ && std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
    if (!ok_) {
        reason = std::strerror(errno);
    }
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!ok_ || !closed) {
        if (reason.empty()) {
            reason = std::strerror(errno);
        }
        return false;
    }
    // Keep the permissions of the file being replaced.
    std::error_code ec;
    const auto status = std::filesystem::status(target_, ec);
    if (!ec && std::filesystem::exists(status)) {
        std::filesystem::permissions(temporary_, status.permissions(), ec);
    }
    std::filesystem::rename(temporary_, target_, ec);
    if (ec) {
        reason = ec.message();
        return false;
    }
    committed_ = true;
    return true;
}

bool ReadFile(const std::filesystem::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool ReplaceFile(const std::filesystem::path& target, std::string_view bytes, std::string& reason,
                 const std::filesystem::path& like) {
    auto stream = TextOutputStream::Create(target, reason, like);
    if (!stream) {
        return false;
    }
    stream->Write(bytes);
    return stream->Commit(reason);
}

}  // namespace proplist
