// SPDX-License-Identifier: BSD-2-Clause
#include "streams.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>

#include "text.h"

namespace proplist {

namespace {

// Links deeper than this are taken for a loop, as the kernel does.
constexpr int kMaxLinks = 40;

std::string Reason(int error) {
    return std::strerror(error);
}

}  // namespace

std::string Absolute(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return (ec ? path : absolute).string();
}

// --- Reading ------------------------------------------------------------------------------------

namespace {

// Large enough that the reader seldom stops to read, small enough to be nothing beside the
// tree it builds. Its pages are fresh on every load and each costs a fault: a quarter of a
// megabyte loaded a 5 MB file in less time than a whole one, with a lower peak.
constexpr std::size_t kWindow = std::size_t{1} << 18;
constexpr std::size_t kSmallestWindow = 4096;

}  // namespace

int OpenRegularFile(const std::filesystem::path& path, struct stat& status, std::string& reason) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come, before the
    // file's kind can be seen. A regular file reads the same either way.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reason = "Could not open " + Absolute(path) + " for reading: " + Reason(errno);
        return -1;
    }
    if (::fstat(fd, &status) != 0) {
        reason = "Could not read " + Absolute(path) + ": " + Reason(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        reason = Absolute(path) + " is not a regular file";
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        reason = "Could not read " + Absolute(path) + ": " + Reason(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

std::unique_ptr<TextInputStream> TextInputStream::Open(const std::filesystem::path& path,
                                                       std::string* reason) {
    struct stat status {};
    std::string why;
    const int fd = OpenRegularFile(path, status, why);
    if (fd < 0) {
        if (reason != nullptr) {
            *reason = std::move(why);
        }
        return nullptr;
    }
    std::unique_ptr<TextInputStream> stream(new TextInputStream());
    stream->fd_ = fd;
    // A small file fits whole, with a byte to spare to see that it ends.
    stream->capacity_ =
        std::clamp(static_cast<std::size_t>(status.st_size) + 1, kSmallestWindow, kWindow);
    stream->data_ = std::make_unique_for_overwrite<char[]>(stream->capacity_);
    stream->Fill();
    return stream;
}

std::unique_ptr<TextInputStream> TextInputStream::FromMemory(std::string_view bytes) {
    std::unique_ptr<TextInputStream> stream(new TextInputStream());
    // A view of the caller's bytes: the window is the whole text and never moves, so nothing
    // is copied or written to.
    stream->external_ = bytes.data() != nullptr ? bytes.data() : "";
    stream->size_ = bytes.size();
    stream->capacity_ = bytes.size();
    stream->atEnd_ = true;
    return stream;
}

TextInputStream::~TextInputStream() {
    Close();
}

void TextInputStream::Close() {
    data_.reset();
    external_ = nullptr;
    capacity_ = 0;
    size_ = 0;
    position_ = 0;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void TextInputStream::Fill() {
    while (!atEnd_ && ok_ && size_ < capacity_) {
        const ssize_t got = ::read(fd_, data_.get() + size_, capacity_ - size_);
        if (got < 0) {
            if (errno != EINTR) {
                ok_ = false;
            }
            continue;
        }
        if (got == 0) {
            atEnd_ = true;
            break;
        }
        size_ += static_cast<std::size_t>(got);
    }
}

std::size_t TextInputStream::Advance(std::size_t keep) {
    keep = std::min(keep, size_);
    if (atEnd_ || !ok_) {
        return 0;
    }
    if (badLine_ == 0) {
        const std::size_t bad = text::InvalidUtf8At(Text().substr(0, keep));
        if (bad != std::string_view::npos) {
            badLine_ = LineAt(bad);
            badColumn_ = ColumnAt(bad);
            badOffset_ = static_cast<std::int64_t>(FileOffset(bad));
        }
    }
    linesBefore_ += LinesIn(keep);
    dropped_ += keep;
    const std::size_t kept = size_ - keep;
    if (kept > capacity_ / 2) {
        // What is kept is one long token: room for it to double.
        auto larger = std::make_unique_for_overwrite<char[]>(capacity_ * 2);
        std::memcpy(larger.get(), data_.get() + keep, kept);
        data_ = std::move(larger);
        capacity_ *= 2;
    } else {
        std::memmove(data_.get(), data_.get() + keep, kept);
    }
    size_ = kept;
    position_ = position_ > keep ? position_ - keep : 0;
    Fill();
    return keep;
}

void TextInputStream::Seek(std::size_t position) {
    position_ = std::min(position, size_);
}

bool TextInputStream::ReadLine(std::string_view& line) {
    if (position_ >= size_) {
        return false;
    }
    const char* data = Base();
    std::size_t end = position_;
    while (end < size_ && data[end] != '\n' && data[end] != '\r') {
        ++end;
    }
    line = std::string_view(data + position_, end - position_);
    if (end < size_ && data[end] == '\r' && end + 1 < size_ && data[end + 1] == '\n') {
        ++end;
    }
    position_ = std::min(end + 1, size_);
    return true;
}

long TextInputStream::LinesIn(std::size_t count) const {
    count = std::min(count, size_);
    const char* data = Base();
    // Line feeds counted a block at a time, in a loop simple enough to be vectorised: a
    // block's count fits a byte, which lets the counting stay in bytes too.
    long lines = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        std::uint8_t block = 0;
        for (std::size_t k = 0; k < 64; ++k) {
            block = static_cast<std::uint8_t>(block + (bytes[i + k] == '\n' ? 1 : 0));
        }
        lines += block;
    }
    for (; i < count; ++i) {
        lines += bytes[i] == '\n' ? 1 : 0;
    }
    // A CR on its own ends a line too.
    for (const char* cr = data; cr < data + count;) {
        cr = static_cast<const char*>(
            std::memchr(cr, '\r', static_cast<std::size_t>(data + count - cr)));
        if (cr == nullptr) {
            break;
        }
        if (cr + 1 == data + size_ || cr[1] != '\n') {
            ++lines;
        }
        ++cr;
    }
    return lines;
}

long TextInputStream::LineAt(std::size_t offset) const {
    return 1 + linesBefore_ + LinesIn(offset);
}

long TextInputStream::ColumnAt(std::size_t offset) const {
    offset = std::min(offset, size_);
    const auto* data = reinterpret_cast<const unsigned char*>(Base());
    std::size_t start = offset;
    while (start > 0 && data[start - 1] != '\n' && data[start - 1] != '\r') {
        --start;
    }
    if (start == 0 && dropped_ != 0) {
        return 0;
    }
    if (start == 0 && dropped_ == 0 && size_ >= 3 && data[0] == 0xEF && data[1] == 0xBB &&
        data[2] == 0xBF) {
        start = std::min<std::size_t>(3, offset);  // the byte-order mark is no character
    }
    // Characters: every byte but UTF-8's continuation bytes starts one.
    long column = 1;
    for (std::size_t i = start; i < offset; ++i) {
        column += (data[i] & 0xC0) != 0x80 ? 1 : 0;
    }
    return column;
}

void TextInputStream::InvalidUtf8Place(std::size_t upTo, long& line, long& column,
                                       std::int64_t& offset) const {
    if (badLine_ != 0) {
        line = badLine_;
        column = badColumn_;
        offset = badOffset_;
        return;
    }
    const std::size_t bad = text::InvalidUtf8At(Text().substr(0, std::min(upTo, size_)));
    if (bad == std::string_view::npos) {
        line = 0;
        column = 0;
        offset = -1;
        return;
    }
    line = LineAt(bad);
    column = ColumnAt(bad);
    offset = static_cast<std::int64_t>(FileOffset(bad));
}

long TextInputStream::InvalidUtf8Line(std::size_t upTo) const {
    if (badLine_ != 0) {
        return badLine_;
    }
    const std::size_t bad = text::InvalidUtf8At(Text().substr(0, std::min(upTo, size_)));
    return bad == std::string_view::npos ? 0 : LineAt(bad);
}

// --- Writing ------------------------------------------------------------------------------------

namespace {

// The file that writing target changes: target itself, or the end of its chain of links.
bool FinalTarget(const std::filesystem::path& target, std::filesystem::path& final,
                 std::string& reason) {
    final = target;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat status {};
        if (::lstat(final.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return true;
        }
        std::string link(static_cast<std::size_t>(std::max<off_t>(status.st_size, 0)) + 256, '\0');
        const ssize_t length = ::readlink(final.c_str(), link.data(), link.size());
        if (length < 0) {
            reason = Reason(errno);
            return false;
        }
        link.resize(static_cast<std::size_t>(length));
        const std::filesystem::path next(link);
        final = next.is_absolute() ? next : final.parent_path() / next;
    }
    reason = Reason(ELOOP);
    return false;
}

// The longest name a folder's entry may have; what Linux's file systems allow.
constexpr std::size_t kNameMax = 255;
// Room a new file's name takes beyond its target's name: a full stop before it, and
// ".saving-", a process number of up to ten digits, "-" and an attempt of up to two after it.
constexpr std::size_t kSavingRoom = 1 + 8 + 10 + 1 + 2;

// How the name of a new file of target begins while it is being committed. A long name is cut
// (at a character's start) so that the new file's name still fits in a folder's entry: a file
// of any name the folder holds can be saved.
std::string SavingPrefix(const std::filesystem::path& target) {
    std::string name = target.filename().string();
    if (name.size() > kNameMax - kSavingRoom) {
        std::size_t keep = kNameMax - kSavingRoom;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
            --keep;
        }
        name.resize(keep);
    }
    return "." + name + ".saving-";
}

// Removes the new files that saves of target killed before they finished left behind: those
// of the library's own naming whose process is gone.
void RemoveStale(const std::filesystem::path& folder, const std::filesystem::path& target) {
    const std::string prefix = SavingPrefix(target);
    // Read with the system's own calls: the standard library's directory walk ends the
    // process when memory runs out in its noexcept steps.
    DIR* const listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return;
    }
    const int folderFd = ::dirfd(listing);
    while (const struct dirent* item = ::readdir(listing)) {
        const std::string_view name = item->d_name;
        if (!name.starts_with(prefix)) {
            continue;
        }
        const std::string_view rest = name.substr(prefix.size());
        long pid = 0;
        const auto [afterPid, pidError] =
            std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        if (pidError != std::errc() || afterPid == rest.data() + rest.size() || *afterPid != '-' ||
            pid <= 0) {
            continue;
        }
        long attempt = 0;
        const auto [afterAttempt, attemptError] =
            std::from_chars(afterPid + 1, rest.data() + rest.size(), attempt);
        if (attemptError != std::errc() || afterAttempt != rest.data() + rest.size()) {
            continue;
        }
        if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
            continue;  // Its save may still be running.
        }
        (void)::unlinkat(folderFd, item->d_name, 0);
    }
    ::closedir(listing);
}

// The names of a file's extended attributes (empty where the file system keeps none), by its
// path (following links) or, when fd is not -1, by fd; false, with errno set, on failure.
bool AttributeNames(const std::filesystem::path& path, int fd, std::vector<std::string>& names) {
    names.clear();
    std::string list;
    for (;;) {
        const ssize_t needed =
            fd >= 0 ? ::flistxattr(fd, nullptr, 0) : ::listxattr(path.c_str(), nullptr, 0);
        if (needed < 0) {
            return errno == ENOTSUP;
        }
        list.resize(static_cast<std::size_t>(needed));
        if (needed == 0) {
            return true;
        }
        const ssize_t got = fd >= 0 ? ::flistxattr(fd, list.data(), list.size())
                                    : ::listxattr(path.c_str(), list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) {
            return false;
        }
        // The list grew meanwhile: measured again.
    }
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t end = std::min(list.find('\0', start), list.size());
        if (end > start) {
            names.emplace_back(list, start, end - start);
        }
        start = end + 1;
    }
    return true;
}

// The value of one extended attribute, by path or (when fd is not -1) by fd; false, with errno
// set, when it cannot be read.
bool AttributeValue(const std::filesystem::path& path, int fd, const std::string& name,
                    std::string& value) {
    for (;;) {
        const ssize_t needed = fd >= 0 ? ::fgetxattr(fd, name.c_str(), nullptr, 0)
                                       : ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (needed < 0) {
            return false;
        }
        value.resize(static_cast<std::size_t>(needed));
        if (needed == 0) {
            return true;
        }
        const ssize_t got =
            fd >= 0 ? ::fgetxattr(fd, name.c_str(), value.data(), value.size())
                    : ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) {
            return false;
        }
    }
}

// Attributes that the system's security modules give each file (an SELinux label, say): the
// new file has its own, and one that cannot be set to the old file's is not a reason to keep
// the old contents.
bool SystemAssigned(std::string_view name) {
    return name.starts_with("security.");
}

// Gives the new file exactly the extended attributes of model, its access ACL among them
// ("system.posix_acl_access"): an ACL that shut a user out keeps them out, and one that the
// folder's default ACL gave the new file is taken away again when model had none. False,
// with why in reason, when one of them cannot be kept.
bool KeepAttributes(int fd, const std::filesystem::path& model, std::string& reason) {
    std::vector<std::string> wanted;
    if (!AttributeNames(model, -1, wanted)) {
        reason =
            "could not list the extended attributes of " + Absolute(model) + ": " + Reason(errno);
        return false;
    }
    std::vector<std::string> present;
    if (!AttributeNames({}, fd, present)) {
        reason = "could not list the extended attributes of the new file: " + Reason(errno);
        return false;
    }
    std::string value;
    std::string held;
    for (const std::string& name : wanted) {
        if (!AttributeValue(model, -1, name, value)) {
            if (errno == ENODATA) {
                continue;  // Removed meanwhile.
            }
            reason = "could not read the extended attribute " + name + " of " + Absolute(model) +
                     ": " + Reason(errno);
            return false;
        }
        if (AttributeValue({}, fd, name, held) && held == value) {
            continue;
        }
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
            const int error = errno;
            if (SystemAssigned(name)) {
                continue;
            }
            reason = "could not keep the extended attribute " + name + " of " + Absolute(model) +
                     ": " + Reason(error);
            return false;
        }
    }
    for (const std::string& name : present) {
        if (std::find(wanted.begin(), wanted.end(), name) != wanted.end() || SystemAssigned(name)) {
            continue;
        }
        if (::fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA) {
            reason = "could not take the extended attribute " + name +
                     " off the new file: " + Reason(errno);
            return false;
        }
    }
    return true;
}

// Gives the new file the owner, group, extended attributes (access ACL included) and
// permissions of model. Where the owner or group cannot be kept, the permissions that would
// let the new owner's group or others in are left out (with an ACL, the group bits are its
// mask, so its named users and groups lose theirs too), so the file is never open to more
// people than the one it stands for.
bool Adopt(int fd, const struct stat& model, const std::filesystem::path& modelPath,
           std::string& reason) {
    struct stat mine {};
    if (::fstat(fd, &mine) != 0) {
        reason = Reason(errno);
        return false;
    }
    mode_t mode = model.st_mode & 07777;
    if (mine.st_uid != model.st_uid || mine.st_gid != model.st_gid) {
        if (::fchown(fd, model.st_uid, model.st_gid) != 0) {
            // An ordinary user may still give the file a group of their own.
            (void)::fchown(fd, static_cast<uid_t>(-1), model.st_gid);
        }
        if (::fstat(fd, &mine) != 0) {
            reason = Reason(errno);
            return false;
        }
        if (mine.st_gid != model.st_gid) {
            mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
        }
        if (mine.st_uid != model.st_uid) {
            mode &= ~static_cast<mode_t>(S_ISUID);
        }
    }
    if (!KeepAttributes(fd, modelPath, reason)) {
        return false;
    }
    // Last: setting an ACL sets the permission bits from it, and these are the model's own
    // (or fewer).
    if (::fchmod(fd, mode) != 0) {
        reason = Reason(errno);
        return false;
    }
    return true;
}

std::filesystem::path Folder(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// Makes the data of a rename in folder durable; best effort, as not every file system can.
void SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

std::unique_ptr<TextOutputStream> TextOutputStream::Create(const std::filesystem::path& target,
                                                           std::string& reason,
                                                           const std::filesystem::path& like) {
    std::filesystem::path destination;
    if (!FinalTarget(target, destination, reason)) {
        return nullptr;
    }
    // A device, a pipe or a folder under that name is no file to replace: renaming over it
    // would take, say, /dev/null away from every other program.
    if (struct stat existing{};
        ::stat(destination.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        reason = Absolute(destination) + " is not a regular file";
        return nullptr;
    }
    const std::filesystem::path folder = Folder(destination);
    RemoveStale(folder, destination);

    // The file the new one stands for, whose owner and permissions it takes.
    struct stat model {};
    std::filesystem::path modelPath = like;
    bool hasModel = !like.empty() && ::stat(like.c_str(), &model) == 0;
    if (!hasModel) {
        modelPath = destination;
        hasModel = ::stat(destination.c_str(), &model) == 0;
    }
    // Only the owner may read the file until it has the model's permissions; without a model,
    // the default for a new file.
    const mode_t createMode = hasModel ? 0600 : 0666;

    int fd = -1;
    bool unnamed = false;
#ifdef O_TMPFILE
    // An unnamed file vanishes with the process that made it, however that process ends.
    // Naming it at the end goes through /proc.
    if (::access("/proc/self/fd", X_OK) == 0) {
        fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode);
        unnamed = fd >= 0;
    }
#endif
    std::filesystem::path temporary;
    if (fd < 0) {
        const std::string prefix = SavingPrefix(destination);
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            temporary =
                folder / (prefix + std::to_string(::getpid()) + "-" + std::to_string(attempt));
            fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
            if (fd < 0 && errno != EEXIST) {
                reason = Reason(errno);
                return nullptr;
            }
        }
        if (fd < 0) {
            reason = "no free name for a new file";
            return nullptr;
        }
    }
    std::unique_ptr<TextOutputStream> stream(
        new TextOutputStream(fd, unnamed, std::move(temporary), std::move(destination)));
    if (hasModel && !Adopt(fd, model, modelPath, reason)) {
        return nullptr;
    }
    return stream;
}

std::unique_ptr<TextOutputStream> TextOutputStream::ToMemory(std::string& out) {
    out.clear();
    std::unique_ptr<TextOutputStream> stream(new TextOutputStream(-1, false, {}, {}));
    stream->memory_ = &out;
    return stream;
}

std::unique_ptr<TextOutputStream> TextOutputStream::ToSink(
    const std::function<bool(std::string_view)>& sink) {
    std::unique_ptr<TextOutputStream> stream(new TextOutputStream(-1, false, {}, {}));
    stream->sink_ = &sink;
    return stream;
}

TextOutputStream::TextOutputStream(int fd, bool unnamed, std::filesystem::path temporary,
                                   std::filesystem::path target)
    : fd_(fd), unnamed_(unnamed), temporary_(std::move(temporary)), target_(std::move(target)) {
    buffer_.reserve(kFlushAt * 2);
}

TextOutputStream::~TextOutputStream() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!committed_ && !temporary_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temporary_, ec);
    }
}

void TextOutputStream::Fail(std::string reason) {
    if (ok_) {
        ok_ = false;
        failure_ = std::move(reason);
    }
}

void TextOutputStream::Flush() {
    Put(buffer_);
    buffer_.clear();
}

void TextOutputStream::WriteThrough(std::string_view bytes) {
    Flush();
    Put(bytes);
}

void TextOutputStream::Put(std::string_view bytes) {
    if (sink_ != nullptr) {
        if (ok_ && !bytes.empty() && !(*sink_)(bytes)) {
            Fail("the bytes were not taken");
        }
        return;
    }
    if (memory_ != nullptr) {
        if (ok_) {
            memory_->append(bytes);
        }
        return;
    }
    if (!ok_) {
        return;
    }
    // Each write ends where a block of the file does, and what is left of the bytes past it
    // waits for the next: a write that ends inside a new block of the file has the kernel
    // clear the rest of it first, to be written over by the next write.
    const std::size_t total = unaligned_.size() + bytes.size();
    const std::size_t whole = total / kFileBlock * kFileBlock;
    if (whole == 0) {
        unaligned_.append(bytes);
        return;
    }
    const std::size_t fromBytes = whole - unaligned_.size();
    WriteFully(unaligned_, bytes.substr(0, fromBytes));
    unaligned_.assign(bytes.substr(fromBytes));
    StartWriteback();
}

void TextOutputStream::WriteFully(std::string_view first, std::string_view second) {
    while (ok_ && !(first.empty() && second.empty())) {
        std::array<iovec, 2> pieces{{{const_cast<char*>(first.data()), first.size()},
                                     {const_cast<char*>(second.data()), second.size()}}};
        const ssize_t written = ::writev(fd_, pieces.data(), 2);
        if (written < 0) {
            if (errno != EINTR) {
                Fail(Reason(errno));
            }
            continue;
        }
        const auto done = static_cast<std::size_t>(written);
        const std::size_t ofFirst = std::min(done, first.size());
        first.remove_prefix(ofFirst);
        second.remove_prefix(done - ofFirst);
        written_ += done;
    }
}

void TextOutputStream::StartWriteback() {
#ifdef SYNC_FILE_RANGE_WRITE
    // The disk starts on what is written while the rest is made, so that the sync at the end
    // waits for little more than the last of it. Only a hint: the sync makes it durable.
    if (written_ - started_ >= kStartWritebackAt) {
        (void)::sync_file_range(fd_, static_cast<off_t>(started_),
                                static_cast<off_t>(written_ - started_), SYNC_FILE_RANGE_WRITE);
        started_ = written_;
    }
#endif
}

bool TextOutputStream::Commit(std::string& reason) {
    Flush();
    if (memory_ != nullptr || sink_ != nullptr) {
        if (!ok_) {
            if (memory_ != nullptr) {
                memory_->clear();
            }
            reason = failure_;
            return false;
        }
        committed_ = true;
        return true;
    }
    WriteFully(unaligned_, {});
    if (ok_ && ::fsync(fd_) != 0) {
        Fail(Reason(errno));
    }
    if (ok_ && unnamed_) {
        // The name exists only between here and the rename.
        const std::string prefix = SavingPrefix(target_);
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        bool linked = false;
        for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
            temporary_ = Folder(target_) /
                         (prefix + std::to_string(::getpid()) + "-" + std::to_string(attempt));
            linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary_.c_str(),
                              AT_SYMLINK_FOLLOW) == 0;
            if (!linked && errno != EEXIST) {
                temporary_.clear();
                Fail(Reason(errno));
                break;
            }
        }
        if (!linked && ok_) {
            temporary_.clear();
            Fail("no free name for a new file");
        }
    }
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (ok_ && !closed) {
        Fail(Reason(errno));
    }
    if (ok_ && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        Fail(Reason(errno));
    }
    if (!ok_) {
        reason = failure_;
        return false;
    }
    committed_ = true;
    SyncFolder(Folder(target_));
    return true;
}

bool ReadFile(const std::filesystem::path& path, std::string& bytes) {
    std::string reason;
    return ReadFile(path, bytes, reason);
}

bool ReadFile(const std::filesystem::path& path, std::string& bytes, std::string& reason) {
    struct stat status {};
    const int fd = OpenRegularFile(path, status, reason);
    if (fd < 0) {
        return false;
    }
    bytes.clear();
    bytes.reserve(static_cast<std::size_t>(std::max<off_t>(status.st_size, 0)));
    char block[65536];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ok = got == 0;
            if (!ok) {
                reason = "Could not read " + Absolute(path) + ": " + Reason(errno);
            }
            break;
        }
        bytes.append(block, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return ok;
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

// --- The streams' public handles (<proplist/streams.h>)
// -------------------------------------------

void StreamCloser::operator()(TextInputStream* stream) const noexcept {
    delete stream;
}

void StreamCloser::operator()(TextOutputStream* stream) const noexcept {
    delete stream;
}

TextInput OpenTextInput(const std::filesystem::path& file, std::string* reason) {
    try {
        return TextInput(TextInputStream::Open(file, reason).release());
    } catch (const std::bad_alloc&) {
        if (reason != nullptr) {
            *reason = "Out of memory opening " + Absolute(file);
        }
        return nullptr;
    }
}

TextInput TextInputFromMemory(std::string_view bytes) {
    return TextInput(TextInputStream::FromMemory(bytes).release());
}

bool ReadTextLine(TextInputStream& in, std::string& line) {
    std::string_view view;
    if (!in.ReadLine(view)) {
        return false;
    }
    line.assign(view);
    return true;
}

TextOutput CreateTextOutput(const std::filesystem::path& target, std::string& reason) {
    return TextOutput(TextOutputStream::Create(target, reason).release());
}

TextOutput TextOutputToMemory(std::string& out) {
    return TextOutput(TextOutputStream::ToMemory(out).release());
}

void WriteTextLine(TextOutputStream& out, std::string_view line) {
    out.WriteLine(line);
}

bool CommitTextOutput(TextOutputStream& out, std::string& reason) {
    return out.Commit(reason);
}

}  // namespace proplist
