// SPDX-License-Identifier: BSD-2-Clause
// A document read from a binary property list: loaded from the binary file, saved back to it,
// and by each save an XML copy of it written beside it, named like it followed by " temp".

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include <proplist/events.h>
#include <proplist/plist.h>
#include "binary.h"
#include "lines.h"
#include "streams.h"
#include "text.h"
#include "xml.h"

namespace proplist {

namespace {

// How every XML copy begins: this library's header lines, or those of the converter that
// wrote the copies before it.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr std::string_view kDoctypes[] = {
    "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n",
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n",
};
constexpr std::string_view kPlistLine = "<plist version=\"1.0\">\n";

bool OpensLikeACopy(std::string_view head) {
    if (!head.starts_with(kDeclaration)) {
        return false;
    }
    head.remove_prefix(kDeclaration.size());
    for (const std::string_view doctype : kDoctypes) {
        if (head.starts_with(doctype)) {
            return head.substr(doctype.size()).starts_with(kPlistLine);
        }
    }
    return false;
}

// The file, read whole into pages mapped at once; nullptr (with why in reason, when it could
// not be opened or is not a regular file) when it cannot be read. A file that changes
// meanwhile is read as far as its size was when it was opened.
std::unique_ptr<binary::Pages> ReadWhole(const std::filesystem::path& path, std::size_t& size,
                                         std::string& reason) {
    struct stat status {};
    const int fd = OpenRegularFile(path, status, reason);
    if (fd < 0) {
        return nullptr;
    }
    std::unique_ptr<binary::Pages> pages;
    if (status.st_size >= 0) {
        pages = std::make_unique<binary::Pages>(static_cast<std::size_t>(status.st_size));
        size = 0;
        while (size < pages->size()) {
            const ::ssize_t got = ::read(fd, pages->data() + size, pages->size() - size);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                pages.reset();
                break;
            }
            if (got == 0) {
                break;
            }
            size += static_cast<std::size_t>(got);
        }
    }
    ::close(fd);
    return pages;
}

// What a load of a binary file that the reader refused says: a malformed file is no plist
// file, and says why; one too deep or too large says only that.
std::string BinaryRefusal(BinaryReader::Outcome outcome, const std::string& why,
                          std::uint64_t where) {
    const std::string place = " at offset " + std::to_string(where);
    if (outcome == BinaryReader::Outcome::Malformed) {
        return text::Printable("Not a plist file: " + why + place);
    }
    return why + place;
}

}  // namespace

ValueEvents::~ValueEvents() = default;

bool ReadBinaryValues(std::string_view bytes, ValueEvents& events, std::string& message,
                      std::uint64_t& offset) {
    std::string why;
    offset = 0;
    message.clear();
    try {
        const BinaryReader::Outcome outcome = BinaryReader::Read(bytes, events, why, offset);
        if (outcome == BinaryReader::Outcome::Read) {
            return true;
        }
        message = BinaryRefusal(outcome, why, offset);
    } catch (const std::bad_alloc&) {
        message = "Out of memory reading the property list";
    }
    return false;
}

bool plist::MayReplaceBinaryCopy() const {
    // The copy's name may be taken by a file of the user's own, which must not be lost: only
    // a regular file that opens as an XML property list is taken for an earlier copy.
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(savePath, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        return true;
    }
    if (ec || status.type() != std::filesystem::file_type::regular) {
        return false;
    }
    std::FILE* file = std::fopen(savePath.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    char head[512];
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return OpensLikeACopy(std::string_view(head, got));
}

std::unique_ptr<TextOutputStream> plist::PrepareBinaryCopy(const std::filesystem::path& like,
                                                           std::string& reason) const {
    if (!MayReplaceBinaryCopy()) {
        reason = "a file of that name, not an XML property list, is in the way";
        return nullptr;
    }
    // A small file whose entries lie deep down would make a copy of nearly nothing but
    // indentation, many times its size.
    detail::LineMeasure measure;
    for (const std::string& line : headers) {
        measure.append(line).push_back('\n');
    }
    WriteRootLines(measure, '\n', false);
    if (detail::ImageTooLarge(measure)) {
        reason = "its XML form would take " + detail::ImageTooLargeWhy(measure);
        return nullptr;
    }
    std::unique_ptr<TextOutputStream> out = TextOutputStream::Create(savePath, reason, like);
    if (!out) {
        return nullptr;
    }
    WriteDocument(*out);
    return out;
}

void plist::LoadBinary(const std::filesystem::path& source, const std::filesystem::path& file) {
    isBinary = true;
    org = file;
    savePath = std::filesystem::path(file).concat(" temp");
    std::size_t size = 0;
    std::string unread;
    std::unique_ptr<binary::Pages> bytes = ReadWhole(source, size, unread);
    if (!bytes) {
        Refuse(unread.empty() ? "Could not read " + Absolute(source) : unread);
        return;
    }
    // Loading writes nothing: the XML copy is first written by a save.
    ReadBinary(std::string_view(bytes->data(), size));
}

bool plist::ReadBinary(std::string_view bytes) {
    format_ = Format::binary;
    std::string why;
    std::uint64_t where = 0;
    std::unique_ptr<plistDict> scalar;
    if (anyRoot_) {
        scalar = std::make_unique<plistDict>();
        scalar->Load(nullptr, "root", true, nullptr, this, false);
    }
    const BinaryReader::Outcome outcome =
        BinaryReader::Read(bytes, *root, scalar.get(), why, where);
    if (outcome != BinaryReader::Outcome::Read) {
        // Nothing of a file that could not be read in full is kept, and it is never saved over.
        DropTree();
        const std::string message = BinaryRefusal(outcome, why, where);
        if (outcome == BinaryReader::Outcome::Malformed) {
            Refuse(message);
        } else {
            Refuse("Not a plist file");
            errorMessage = message;
        }
        SetPlace(0, 0, static_cast<std::int64_t>(where));
        return false;
    }
    if (scalar && scalar->count() == 1) {
        scalarRoot_ = std::move(scalar);
    }
    root->indexOf = root->count() - 1;
    SetDefaultHeaders();
    headers = RetaggedHeaders(headers, "dict", rootType());
    return true;
}

bool plist::WriteBinary(TextOutputStream& out, std::string& why) const {
    const BinaryWriter::Sink sink = [&out](std::string_view piece) { out.Write(piece); };
    if (scalarRoot_) {
        return BinaryWriter::WriteScalar(*scalarRoot_, sink, why);
    }
    return BinaryWriter::Write(*root, sink, why);
}

void plist::SaveBinary(bool cleanUp) {
    // The XML copy is written on a thread of its own while the binary form is made: both only
    // read the tree. It replaces the old copy only once the binary file is saved, and is
    // dropped unnamed otherwise.
    std::unique_ptr<TextOutputStream> copy;
    std::string copyReason;
    std::thread copier;
    // Reading a node in order closes the gaps its removals left; done here, before the threads,
    // so that neither changes what the other reads.
    root->CloseGaps();
    if (!cleanUp) {
        const auto prepare = [this, &copy, &copyReason] {
            try {
                copy = PrepareBinaryCopy(org, copyReason);
            } catch (const std::bad_alloc&) {
                copy.reset();
                copyReason = "out of memory";
            }
        };
        try {
            copier = std::thread(prepare);
        } catch (const std::system_error&) {
            prepare();  // no thread to be had: the copy is made first instead
        }
    }
    struct Joiner {
        std::thread& thread;
        ~Joiner() {
            if (thread.joinable()) {
                thread.join();
            }
        }
    } joiner{copier};

    std::string reason;
    std::unique_ptr<TextOutputStream> out = TextOutputStream::Create(org, reason, org);
    if (!out) {
        error = true;
        errorMessage = "Could not save " + org.string() + ": " + reason;
        return;
    }
    std::string why;
    if (!WriteBinary(*out, why)) {
        // The new file is dropped unfinished; the old one stays as it was.
        error = true;
        errorMessage = "Could not convert " + org.string() + ": " + why;
        return;
    }
    if (!out->Commit(reason)) {
        error = true;
        errorMessage = "Could not save " + org.string() + ": " + reason;
        return;
    }
    out.reset();
    if (cleanUp) {
        // The copy would be deleted at once: it is not written.
        Cleanup();
        return;
    }
    if (copier.joinable()) {
        copier.join();
    }
    if (!copy || !copy->Commit(copyReason)) {
        error = true;
        errorMessage = "Could not save " + savePath.string() + ": " + copyReason;
    }
}

}  // namespace proplist
