// SPDX-License-Identifier: BSD-2-Clause
// proplist: lint, print, convert, query, edit, search and compare property lists from the
// shell, with the library's reader and its atomic save. Both the readable verbs and the
// option spelling of macOS's plutil are taken, so that scripts written for it run unchanged.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <proplist/plist.h>

#include "Tool.h"

#ifndef PROPLIST_VERSION
#define PROPLIST_VERSION "0"
#endif

namespace {

using cli::EntryRef;
using cli::Refusal;
using proplist::plist;
using proplist::plistDict;

constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kMisused = 2;

// A command line that cannot be run; exit status 2.
struct Misuse {
    std::string message;
};

constexpr std::string_view kUsage =
    "usage: proplist [lint] [-s] FILE...\n"
    "       proplist print FILE\n"
    "       proplist convert xml1|binary1|json|openstep|gnustep [-r] [-o OUT | -e EXT] FILE...\n"
    "       proplist extract KEYPATH xml1|binary1|json|openstep|gnustep|raw [-expect TYPE] [-n] "
    "[-r]\n"
    "               [-o OUT] FILE\n"
    "       proplist type KEYPATH [-expect TYPE] FILE\n"
    "       proplist insert KEYPATH TYPE [VALUE] [-append] FILE\n"
    "       proplist replace KEYPATH TYPE [VALUE] FILE\n"
    "       proplist remove KEYPATH FILE\n"
    "       proplist create xml1|binary1|json|openstep|gnustep FILE\n"
    "       proplist find TEXT FILE\n"
    "       proplist diff FILE1 FILE2\n"
    "plutil's spelling works too: -lint, -p, -convert, -extract, -type, -insert KEYPATH -TYPE\n"
    "VALUE, -replace, -remove, -create. TYPE is bool, integer, float, string, date, data,\n"
    "xml, json, array or dictionary. A FILE or OUT of - is standard input or output.\n"
    "Exit status: 0 done, 1 refused, 2 wrong command line. See proplist(1).\n";

// --- Files ------------------------------------------------------------------------------------

std::string ErrnoText(int error) {
    return std::strerror(error);
}

// Writes all of bytes to fd; false with errno set on failure.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void WriteStdout(std::string_view bytes) {
    if (!WriteAll(STDOUT_FILENO, bytes)) {
        throw Refusal{"-: cannot write standard output: " + ErrnoText(errno)};
    }
}

// The whole content of an input. A regular file is read into memory mapped for it, in huge
// pages where the kernel allows: neither zeroed first nor faulted in page by page, so that
// reading it costs little beside parsing it. Anything else (a pipe, a device) grows as it
// comes.
class Input {
  public:
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input() {
        if (mapped_ != nullptr) {
            ::munmap(mapped_, room_);
        }
    }
    std::string_view view() const {
        return mapped_ != nullptr ? std::string_view(static_cast<const char*>(mapped_), size_)
                                  : std::string_view(grown_);
    }

    // Reads all of fd; false with errno set on failure.
    bool Read(int fd, const struct stat& st) {
        if (S_ISREG(st.st_mode) && st.st_size > 0) {
            // One byte more than the file holds, to see its end in one read.
            room_ = static_cast<std::size_t>(st.st_size) + 1;
            void* room =
                ::mmap(nullptr, room_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (room != MAP_FAILED) {
                mapped_ = room;
                ::madvise(mapped_, room_, MADV_HUGEPAGE);
                char* data = static_cast<char*>(mapped_);
                while (size_ < room_) {
                    const ssize_t n = ::read(fd, data + size_, room_ - size_);
                    if (n < 0 && errno == EINTR) {
                        continue;
                    }
                    if (n < 0) {
                        return false;
                    }
                    if (n == 0) {
                        return true;
                    }
                    size_ += static_cast<std::size_t>(n);
                }
                // The file grew while it was read: the rest comes the other way.
                grown_.assign(data, size_);
                ::munmap(mapped_, room_);
                mapped_ = nullptr;
            }
        }
        std::size_t used = grown_.size();
        grown_.resize(std::max<std::size_t>(used * 2, std::size_t{1} << 16));
        for (;;) {
            if (used == grown_.size()) {
                grown_.resize(grown_.size() * 2);
            }
            const ssize_t n = ::read(fd, grown_.data() + used, grown_.size() - used);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return false;
            }
            if (n == 0) {
                grown_.resize(used);
                return true;
            }
            used += static_cast<std::size_t>(n);
        }
    }

  private:
    void* mapped_ = nullptr;
    std::size_t room_ = 0;
    std::size_t size_ = 0;
    std::string grown_;
};

// The whole content of name ("-": standard input): any readable file, pipe or device, but
// not a directory.
void ReadInput(const std::string& name, Input& input) {
    int fd = STDIN_FILENO;
    if (name != "-") {
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            throw Refusal{name + ": " + ErrnoText(errno)};
        }
    }
    struct Closer {
        int fd;
        ~Closer() {
            if (fd != STDIN_FILENO) {
                ::close(fd);
            }
        }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throw Refusal{name + ": " + ErrnoText(errno)};
    }
    if (S_ISDIR(st.st_mode)) {
        throw Refusal{name + ": is a directory"};
    }
    if (!input.Read(fd, st)) {
        throw Refusal{name + ": " + ErrnoText(errno)};
    }
}

// Replaces file by bytes in one step: a new file beside it, synced and renamed over it, with
// its mode and owner; a symbolic link is written through. On failure the file is as it was
// and nothing is left beside it.
void WriteFileAtomically(const std::string& name, std::string_view bytes) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(name);
    // A link (or a chain of them) is followed to the file it names, which is replaced.
    for (int hops = 0; fs::is_symlink(fs::symlink_status(target, ec)); ++hops) {
        if (hops > 40) {
            throw Refusal{name + ": too many levels of symbolic links"};
        }
        const fs::path next = fs::read_symlink(target, ec);
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        throw Refusal{name + ": not a regular file"};
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        throw Refusal{name + ": cannot write beside it: " + ErrnoText(errno)};
    }
    mode_t mode = 0;
    if (exists) {
        mode = old.st_mode & 07777;
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Not allowed to give the new file the old owner: then nobody but its owner
            // may read it, rather than more people than before.
            mode &= 0700;
        }
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    const bool written = WriteAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    const int error = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(temp.c_str());
        throw Refusal{name + ": cannot write: " + ErrnoText(written ? errno : error)};
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(temp.c_str());
        throw Refusal{name + ": cannot replace: " + ErrnoText(renameError)};
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// --- Documents --------------------------------------------------------------------------------

enum class Form { xml, binary, json, openstep, gnustep };

struct Document {
    std::unique_ptr<plist> doc = std::make_unique<plist>();
    Form form = Form::xml;
};

bool LooksLikeJson(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    std::size_t at = bytes.find_first_not_of(" \t\r\n");
    if (at == std::string_view::npos || (bytes[at] != '{' && bytes[at] != '[')) {
        return false;
    }
    if (bytes[at] == '[') {
        return true;
    }
    // The text form opens a dictionary with a brace too: JSON's first key is quoted and
    // followed by ':', the text form's is followed by '='.
    at = bytes.find_first_not_of(" \t\r\n", at + 1);
    if (at == std::string_view::npos || bytes[at] == '}') {
        return true;
    }
    if (bytes[at] != '"') {
        return false;
    }
    for (++at; at < bytes.size() && bytes[at] != '"'; ++at) {
        if (bytes[at] == '\\') {
            ++at;
        }
    }
    at = at < bytes.size() ? bytes.find_first_not_of(" \t\r\n", at + 1) : at;
    return at >= bytes.size() || bytes[at] == ':';
}

// The library's message with its place first: "line 3: why", "offset 12: why".
std::string Placed(std::string message) {
    for (const std::string_view where : {" at line ", " at offset "}) {
        const std::size_t at = message.rfind(where);
        if (at == std::string::npos) {
            continue;
        }
        const std::string number = message.substr(at + where.size());
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        return std::string(where.substr(4)) + number + ": " + message.substr(0, at);
    }
    return message;
}

Document Load(const std::string& name) {
    Document d;
    {
        Input input;
        ReadInput(name, input);
        std::string_view bytes = input.view();
        if (LooksLikeJson(bytes)) {
            if (bytes.starts_with("\xEF\xBB\xBF")) {
                bytes.remove_prefix(3);
            }
            std::string xml;
            try {
                xml = cli::JsonToXml(bytes, true);
            } catch (const Refusal& refusal) {
                throw Refusal{name + ": " + refusal.message};
            }
            d.doc->LoadFromMemory(xml);
            d.form = Form::json;
        } else {
            d.doc->LoadFromMemory(bytes);
            switch (d.doc->format()) {
                case proplist::Format::binary:
                    d.form = Form::binary;
                    break;
                case proplist::Format::openstep:
                    d.form = Form::openstep;
                    break;
                case proplist::Format::gnustep:
                    d.form = Form::gnustep;
                    break;
                default:
                    d.form = Form::xml;
            }
        }
    }
    if (d.doc->error) {
        throw Refusal{name + ": " + Placed(d.doc->errorMessage)};
    }
    return d;
}

std::optional<Form> FormNamed(std::string_view word) {
    if (word == "xml1" || word == "xml") {
        return Form::xml;
    }
    if (word == "binary1" || word == "binary") {
        return Form::binary;
    }
    if (word == "json") {
        return Form::json;
    }
    if (word == "openstep") {
        return Form::openstep;
    }
    if (word == "gnustep") {
        return Form::gnustep;
    }
    return std::nullopt;
}

// Whether out names something that is not a regular file, such as a device or a pipe, which
// is written to as it is rather than replaced by a new file; a folder is refused.
bool IsSpecial(const std::string& out) {
    struct stat st {};
    if (out == "-" || ::stat(out.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        throw Refusal{out + ": is a directory"};
    }
    return true;
}

// bytes to out: standard output for "-", a device or pipe as it is, a file replaced in one
// step.
void Emit(const std::string& out, std::string_view bytes) {
    if (out == "-") {
        WriteStdout(bytes);
        return;
    }
    if (IsSpecial(out)) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            throw Refusal{out + ": " + ErrnoText(errno)};
        }
        const bool written = WriteAll(fd, bytes);
        const int error = errno;
        ::close(fd);
        if (!written) {
            throw Refusal{out + ": cannot write: " + ErrnoText(error)};
        }
        return;
    }
    WriteFileAtomically(out, bytes);
}

// Writes the whole document in form to out ("-": standard output); name is the input's, for
// messages.
void Store(Document& d, Form form, const std::string& name, const std::string& out, bool pretty) {
    if (form == Form::json) {
        std::string text;
        try {
            cli::WriteJson(cli::RootEntry(*d.doc->root), "", pretty, text);
        } catch (const Refusal& refusal) {
            throw Refusal{name + ": " + refusal.message};
        }
        Emit(out, text);
        return;
    }
    const proplist::Format format = form == Form::binary     ? proplist::Format::binary
                                    : form == Form::openstep ? proplist::Format::openstep
                                    : form == Form::gnustep  ? proplist::Format::gnustep
                                                             : proplist::Format::xml;
    if (out == "-" || IsSpecial(out)) {
        std::string bytes;
        if (!d.doc->SaveToMemory(bytes, format)) {
            throw Refusal{name + ": " + d.doc->errorMessage};
        }
        Emit(out, bytes);
    } else if (!d.doc->SaveAs(out, format)) {
        throw Refusal{out + ": " + d.doc->errorMessage};
    }
}

// --- The command line -------------------------------------------------------------------------

struct Options {
    bool silent = false;
    bool noNewline = false;
    bool pretty = false;
    bool append = false;
    std::optional<std::string> output;
    std::optional<std::string> extension;
    std::optional<std::string> expect;
    std::vector<std::string> files;
};

// Reads options and files from args[at...]; "--" ends the options.
Options ParseRest(const std::vector<std::string>& args, std::size_t at) {
    Options o;
    bool optionsEnded = false;
    const auto value = [&](const std::string& option) {
        if (at + 1 >= args.size()) {
            throw Misuse{option + " needs a value"};
        }
        return args[++at];
    };
    for (; at < args.size(); ++at) {
        const std::string& a = args[at];
        if (optionsEnded || a == "-" || a.empty() || a[0] != '-') {
            o.files.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "-s") {
            o.silent = true;
        } else if (a == "-n") {
            o.noNewline = true;
        } else if (a == "-r") {
            o.pretty = true;
        } else if (a == "-append" || a == "--append") {
            o.append = true;
        } else if (a == "-o" || a == "--output") {
            o.output = value(a);
        } else if (a == "-e" || a == "--extension") {
            o.extension = value(a);
        } else if (a == "-expect" || a == "--expect") {
            o.expect = value(a);
        } else {
            throw Misuse{"unknown option " + a};
        }
    }
    return o;
}

std::string OneFile(const Options& o, std::string_view verb) {
    if (o.files.size() != 1) {
        throw Misuse{std::string(verb) + " takes one FILE"};
    }
    return o.files[0];
}

// The library type name that a TYPE word of -expect means.
std::string ExpectedType(std::string_view word) {
    static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
        {"bool", "boolean"}, {"boolean", "boolean"}, {"integer", "integer"}, {"float", "real"},
        {"real", "real"},    {"string", "string"},   {"date", "date"},       {"data", "data"},
        {"array", "array"},  {"dictionary", "dict"}, {"dict", "dict"},
    };
    for (const auto& [w, type] : kWords) {
        if (w == word) {
            return std::string(type);
        }
    }
    throw Misuse{"unknown type " + std::string(word)};
}

void CheckExpected(const Options& o, const std::string& name, const std::string& keypath,
                   const EntryRef& entry) {
    if (!o.expect) {
        return;
    }
    const std::string wanted = ExpectedType(*o.expect);
    if (wanted != entry.type) {
        throw Refusal{name + ": keypath " + keypath + " is " + cli::WithArticle(entry.type) +
                      ", not " + cli::WithArticle(wanted)};
    }
}

// --- Values given on the command line -----------------------------------------------------------

bool IsDate(std::string_view t) {
    // YYYY-MM-DDTHH:MM:SSZ, a calendar date of the years 1 to 9999.
    if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' ||
        t[16] != ':' || t[19] != 'Z') {
        return false;
    }
    const auto field = [t](std::size_t at, std::size_t n, int& out) {
        for (std::size_t i = at; i < at + n; ++i) {
            if (t[i] < '0' || t[i] > '9') {
                return false;
            }
        }
        return std::from_chars(t.data() + at, t.data() + at + n, out).ec == std::errc();
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!field(0, 4, y) || !field(5, 2, mo) || !field(8, 2, d) || !field(11, 2, h) ||
        !field(14, 2, mi) || !field(17, 2, s)) {
        return false;
    }
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || mo < 1 || mo > 12 || h > 23 || mi > 59 || s > 59) {
        return false;
    }
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d >= 1 && d <= kDays[mo - 1] + (mo == 2 && leap ? 1 : 0);
}

// base64 text with its white space removed and its padding made whole; nullopt when it is not
// base64.
std::optional<std::string> Base64(std::string_view text) {
    std::string out;
    std::size_t padding = 0;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            continue;
        }
        const bool digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (c == '=') {
            ++padding;
        } else if (!digit || padding > 0) {
            return std::nullopt;
        }
        out += c;
    }
    if (padding > 2 || out.size() % 4 == 1) {
        return std::nullopt;
    }
    while (out.size() % 4 != 0) {
        out += '=';
    }
    if (padding > 0 && out.size() - out.find('=') != padding) {
        return std::nullopt;
    }
    return out;
}

// The XML element of a value given as TYPE and VALUE.
std::string ValueElement(const std::string& type, const std::string& value) {
    const auto refuse = [&](const std::string& what) {
        throw Refusal{"-: the value " + value + " is not " + what};
    };
    if (type == "string") {
        if (!cli::IsUtf8(value)) {
            refuse("UTF-8 text");
        }
        std::string out = "<string>";
        cli::AppendXmlText(out, value);
        return out + "</string>";
    }
    if (type == "integer") {
        std::string_view t = value;
        if (t.starts_with('+')) {
            t.remove_prefix(1);
        }
        bool ok = false;
        if (t.starts_with('-')) {
            std::int64_t n = 0;
            const auto r = std::from_chars(t.data(), t.data() + t.size(), n);
            ok = r.ec == std::errc() && r.ptr == t.data() + t.size();
        } else {
            std::uint64_t n = 0;
            const auto r = std::from_chars(t.data(), t.data() + t.size(), n);
            ok = r.ec == std::errc() && r.ptr == t.data() + t.size();
        }
        if (!ok || t.empty()) {
            refuse("an integer of 64 bits");
        }
        return "<integer>" + std::string(t == "-0" ? "0" : t) + "</integer>";
    }
    if (type == "float" || type == "real") {
        double n = 0;
        const auto r = std::from_chars(value.data(), value.data() + value.size(), n);
        if (r.ec != std::errc() || r.ptr != value.data() + value.size() || !std::isfinite(n)) {
            refuse("a finite real number");
        }
        char buffer[64];
        const auto w = std::to_chars(buffer, buffer + sizeof buffer, n);
        return "<real>" + std::string(buffer, w.ptr) + "</real>";
    }
    if (type == "bool" || type == "boolean") {
        if (value == "true" || value == "YES" || value == "yes" || value == "1") {
            return "<true/>";
        }
        if (value == "false" || value == "NO" || value == "no" || value == "0") {
            return "<false/>";
        }
        refuse("true or false (or YES, NO, 1, 0)");
    }
    if (type == "date") {
        if (!IsDate(value)) {
            refuse("a date YYYY-MM-DDTHH:MM:SSZ");
        }
        return "<date>" + value + "</date>";
    }
    if (type == "data") {
        const std::optional<std::string> base64 = Base64(value);
        if (!base64) {
            refuse("base64");
        }
        return "<data>" + *base64 + "</data>";
    }
    if (type == "json") {
        try {
            std::string xml = cli::JsonToXml(value, false);
            while (!xml.empty() && xml.back() == '\n') {
                xml.pop_back();
            }
            return xml;
        } catch (const Refusal& refusal) {
            throw Refusal{"-: the JSON value: " + refusal.message};
        }
    }
    if (type == "xml") {
        // A whole property list, or the element of one.
        std::string_view t = value;
        const std::size_t open = t.find("<plist");
        if (open != std::string_view::npos) {
            const std::size_t end = t.find('>', open);
            const std::size_t close = t.rfind("</plist>");
            if (end == std::string_view::npos || close == std::string_view::npos || close < end) {
                refuse("an XML property list");
            }
            t = t.substr(end + 1, close - end - 1);
        }
        return std::string(t);
    }
    if (type == "array") {
        return "<array/>";
    }
    if (type == "dictionary" || type == "dict") {
        return "<dict/>";
    }
    throw Misuse{"unknown type " + type};
}

// The value as a document whose root holds it under the key "v".
std::unique_ptr<plist> ValueDocument(const std::string& element) {
    auto doc = std::make_unique<plist>();
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
        "version=\"1.0\">\n<dict>\n<key>v</key>\n" +
        element + "\n</dict>\n</plist>\n";
    doc->LoadFromMemory(xml);
    if (doc->error) {
        throw Refusal{"-: the value is not a property-list value: " + doc->errorMessage};
    }
    if (doc->root->count() != 1 || !doc->root->Lookup("v")) {
        throw Refusal{"-: the value is more than one property-list value"};
    }
    return doc;
}

// --- Verbs --------------------------------------------------------------------------------------

int Lint(const Options& o) {
    if (o.files.empty()) {
        throw Misuse{"lint needs a FILE"};
    }
    int status = kDone;
    for (const std::string& name : o.files) {
        try {
            Load(name);
            if (!o.silent) {
                WriteStdout(name + ": OK\n");
            }
        } catch (const Refusal& refusal) {
            std::fprintf(stderr, "proplist: %s\n", refusal.message.c_str());
            status = kRefused;
        }
    }
    return status;
}

int Print(const Options& o) {
    const std::string name = OneFile(o, "print");
    Document d = Load(name);
    std::string out;
    cli::PrintTree(*d.doc->root, out);
    WriteStdout(out);
    return kDone;
}

std::string WithExtension(const std::string& name, const std::string& extension) {
    std::filesystem::path path(name);
    path.replace_extension(extension);
    return path.string();
}

int Convert(const std::string& format, const Options& o) {
    const std::optional<Form> form = FormNamed(format);
    if (!form) {
        throw Misuse{"unknown format " + format + " (xml1, binary1, json, openstep or gnustep)"};
    }
    if (o.files.empty()) {
        throw Misuse{"convert needs a FILE"};
    }
    if (o.output && o.extension) {
        throw Misuse{"-o and -e do not go together"};
    }
    if (o.output && o.files.size() > 1) {
        throw Misuse{"-o takes one FILE"};
    }
    int status = kDone;
    for (const std::string& name : o.files) {
        try {
            Document d = Load(name);
            std::string out = name;
            if (o.output) {
                out = *o.output;
            } else if (o.extension && name != "-") {
                out = WithExtension(name, *o.extension);
            }
            Store(d, *form, name, out, o.pretty);
        } catch (const Refusal& refusal) {
            std::fprintf(stderr, "proplist: %s\n", refusal.message.c_str());
            status = kRefused;
        }
    }
    return status;
}

// The entry at keys in the document read from name; a refusal names the file.
cli::Located LocateIn(const Document& d, const std::string& name,
                      const std::vector<std::string>& keys) {
    try {
        return cli::Locate(*d.doc->root, keys, keys.size());
    } catch (const Refusal& refusal) {
        throw Refusal{name + ": " + refusal.message};
    }
}

int Extract(const std::string& keypath, const std::string& format, const Options& o) {
    const std::string name = OneFile(o, "extract");
    if (!FormNamed(format) && format != "raw") {
        throw Misuse{"unknown format " + format +
                     " (xml1, binary1, json, openstep, gnustep or raw)"};
    }
    if (o.expect) {
        ExpectedType(*o.expect);
    }
    Document d = Load(name);
    const std::vector<std::string> keys = cli::ParseKeyPath(keypath);
    const cli::Located at = LocateIn(d, name, keys);
    CheckExpected(o, name, keypath, at.entry);
    const std::string out = o.output.value_or("-");
    std::string bytes;
    if (format == "raw") {
        if (at.entry.node != nullptr) {
            throw Refusal{name + ": keypath " + keypath + " is " + cli::WithArticle(at.entry.type) +
                          "; raw gives a single value: use xml1 or json"};
        }
        bytes = at.entry.value;
        if (!o.noNewline) {
            bytes += '\n';
        }
    } else if (format == "json") {
        try {
            cli::WriteJson(at.entry, keys.empty() ? "" : keypath, o.pretty, bytes);
        } catch (const Refusal& refusal) {
            throw Refusal{name + ": " + refusal.message};
        }
    } else {
        bytes = cli::XmlDocument(at.entry);
        const Form form = *FormNamed(format);
        if (form == Form::binary || form == Form::openstep || form == Form::gnustep) {
            if (at.entry.node == nullptr || at.entry.node->isArray) {
                throw Refusal{name + ": keypath " + keypath + " is " +
                              cli::WithArticle(at.entry.type) + "; a " +
                              (form == Form::binary ? "binary" : "text-form") +
                              " property list made here holds a dictionary: use "
                              "xml1, json or raw"};
            }
            Document copy;
            copy.doc->LoadFromMemory(bytes);
            if (copy.doc->error) {
                throw Refusal{name + ": " + copy.doc->errorMessage};
            }
            if (out != "-") {
                Store(copy, form, name, out, false);
                return kDone;
            }
            const proplist::Format written = form == Form::binary    ? proplist::Format::binary
                                             : form == Form::gnustep ? proplist::Format::gnustep
                                                                     : proplist::Format::openstep;
            if (!copy.doc->SaveToMemory(bytes, written)) {
                throw Refusal{name + ": " + copy.doc->errorMessage};
            }
        }
    }
    Emit(out, bytes);
    return kDone;
}

int Type(const std::string& keypath, const Options& o) {
    const std::string name = OneFile(o, "type");
    if (o.expect) {
        ExpectedType(*o.expect);
    }
    Document d = Load(name);
    const std::vector<std::string> keys = cli::ParseKeyPath(keypath);
    const cli::Located at = LocateIn(d, name, keys);
    WriteStdout(std::string(cli::TypeWord(at.entry.type)) + "\n");
    CheckExpected(o, name, keypath, at.entry);
    return kDone;
}

// Puts the value of valueDoc into array at position, in place of the element there when
// replacing, the later ones moved up. The elements after it are set aside in a scratch
// document and appended again: removing the last element costs little, and any other
// removal or move in an array renumbers all of it, which would make this the square of the
// array's length.
// Returns what failed, or "".
std::string PlaceInArray(plistDict& array, std::size_t position, plist& valueDoc, bool replacing) {
    const auto n = static_cast<std::size_t>(array.count());
    plist aside;
    aside.root->AddArray("tail");
    plistDict& tail = *aside.root->FindChild("tail");
    for (std::size_t i = position + (replacing ? 1 : 0); i < n; ++i) {
        array.Copy(std::to_string(i), &tail);
    }
    for (std::size_t i = n; i > position; --i) {
        array.RemoveKey(std::to_string(i - 1));
    }
    valueDoc.root->Move("v", &array, false, "");
    const auto kept = static_cast<std::size_t>(tail.count());
    for (std::size_t i = 0; i < kept; ++i) {
        tail.Copy(std::to_string(i), &array);
    }
    return aside.error ? aside.errorMessage : "";
}

void Check(plist& doc, const std::string& name, const std::string& keypath) {
    if (doc.error) {
        throw Refusal{name + ": keypath " + keypath + ": " + doc.errorMessage};
    }
}

enum class Edit { insert, replace, remove };

int Change(Edit edit, const std::string& keypath, const std::string& type, const std::string& value,
           const Options& o) {
    const std::string name = OneFile(o, edit == Edit::insert    ? "insert"
                                        : edit == Edit::replace ? "replace"
                                                                : "remove");
    std::unique_ptr<plist> valueDoc;
    if (edit != Edit::remove) {
        try {
            valueDoc = ValueDocument(ValueElement(type, value));
        } catch (const Refusal& refusal) {
            throw Refusal{name + refusal.message.substr(1)};
        }
    }
    if (name != "-" && !o.output && IsSpecial(name)) {
        throw Refusal{name + ": not a regular file, which an edit would replace; give -o OUT"};
    }
    Document d = Load(name);
    plist& doc = *d.doc;
    std::vector<std::string> keys = cli::ParseKeyPath(keypath);
    const auto located = [&](std::size_t count) {
        try {
            return cli::Locate(*doc.root, keys, count);
        } catch (const Refusal& refusal) {
            throw Refusal{name + ": " + refusal.message};
        }
    };
    if (edit == Edit::insert && o.append) {
        const cli::Located at = located(keys.size());
        if (at.entry.node == nullptr || !at.entry.node->isArray) {
            throw Refusal{name + ": keypath " + keypath + " is " + cli::WithArticle(at.entry.type) +
                          ", not an array"};
        }
        keys.push_back(std::to_string(at.entry.node->count()));
    }
    if (keys.empty()) {
        throw Refusal{name + ": the root cannot be " +
                      (edit == Edit::remove ? "removed" : "replaced") + "; name a key"};
    }
    const cli::Located parentAt = located(keys.size() - 1);
    if (parentAt.entry.node == nullptr) {
        throw Refusal{name + ": keypath " + keypath + ": the value holding " + keys.back() +
                      " is " + cli::WithArticle(parentAt.entry.type)};
    }
    auto* parent = const_cast<plistDict*>(parentAt.entry.node);
    const std::string& key = keys.back();
    const std::optional<EntryRef> existing =
        parent->isArray ? std::optional<EntryRef>() : parent->Lookup(key);

    if (parent->isArray) {
        const auto n = static_cast<std::size_t>(parent->count());
        std::size_t position = 0;
        const auto r = std::from_chars(key.data(), key.data() + key.size(), position);
        const bool isPosition = !key.empty() && r.ec == std::errc() &&
                                r.ptr == key.data() + key.size() &&
                                (key.size() == 1 || key[0] != '0');
        const std::size_t limit = edit == Edit::insert ? n : n - (n > 0 ? 1 : 0);
        if (!isPosition || position > limit || (edit != Edit::insert && n == 0)) {
            throw Refusal{name + ": keypath " + keypath + ": " + key +
                          " is not a position in the array (it has " + std::to_string(n) +
                          (n == 1 ? " element)" : " elements)")};
        }
        if (edit == Edit::remove) {
            parent->Remove(static_cast<std::int32_t>(position));
        } else {
            const std::string failed =
                PlaceInArray(*parent, position, *valueDoc, edit == Edit::replace);
            if (!failed.empty()) {
                throw Refusal{name + ": keypath " + keypath + ": " + failed};
            }
            Check(*valueDoc, name, keypath);
        }
        Check(doc, name, keypath);
    } else {
        if (edit == Edit::insert && existing) {
            throw Refusal{name + ": keypath " + keypath + " already exists; replace changes it"};
        }
        if (edit == Edit::remove && !existing) {
            throw Refusal{name + ": keypath " + keypath + ": no key " + key};
        }
        const std::optional<EntryRef> incoming =
            valueDoc ? valueDoc->root->Lookup("v") : std::nullopt;
        // A scalar over a scalar of its type keeps its place among the keys.
        const bool inPlace = existing && incoming && existing->node == nullptr &&
                             incoming->node == nullptr && existing->type == incoming->type;
        if (existing && !inPlace) {
            parent->RemoveKey(key);
            Check(doc, name, keypath);
        }
        if (edit != Edit::remove) {
            valueDoc->root->Move("v", parent, false, key);
            Check(*valueDoc, name, keypath);
            Check(doc, name, keypath);
        }
    }
    Store(d, d.form, name, o.output.value_or(name), o.pretty);
    return kDone;
}

int Create(const std::string& format, const Options& o) {
    const std::optional<Form> form = FormNamed(format);
    if (!form) {
        throw Misuse{"unknown format " + format + " (xml1, binary1, json, openstep or gnustep)"};
    }
    const std::string name = OneFile(o, "create");
    struct stat st {};
    if (name != "-" && ::lstat(name.c_str(), &st) == 0) {
        throw Refusal{name + ": already exists; create makes a new file only"};
    }
    Document d;
    Store(d, *form, name, name, o.pretty);
    return kDone;
}

int Find(const std::string& text, const Options& o) {
    const std::string name = OneFile(o, "find");
    Document d = Load(name);
    std::string out;
    cli::FindValues(*d.doc->root, text, out);
    WriteStdout(out);
    // As grep: 1 when nothing was found.
    return out.empty() ? kRefused : kDone;
}

int Diff(const Options& o) {
    if (o.files.size() != 2) {
        throw Misuse{"diff takes two FILEs"};
    }
    if (o.files[0] == "-" && o.files[1] == "-") {
        throw Misuse{"diff reads standard input for one FILE only"};
    }
    Document a = Load(o.files[0]);
    Document b = Load(o.files[1]);
    std::string out;
    const bool differ = cli::DiffTrees(*a.doc->root, *b.doc->root, out);
    WriteStdout(out);
    return differ ? kRefused : kDone;
}

// The verb's fixed arguments, taken as they stand even when they begin with "-" (a keypath,
// a negative value); one "--" before them is passed over.
std::string Fixed(const std::vector<std::string>& args, std::size_t& at, std::string_view what) {
    if (at < args.size() && args[at] == "--") {
        ++at;
    }
    if (at >= args.size()) {
        throw Misuse{"missing " + std::string(what)};
    }
    return args[at++];
}

int Run(const std::vector<std::string>& args) {
    std::size_t at = 0;
    for (const std::string& a : args) {
        if (a == "--") {
            break;
        }
        if (a == "--help" || a == "-h" || a == "-help") {
            WriteStdout(kUsage);
            return kDone;
        }
        if (a == "--version") {
            WriteStdout("proplist " PROPLIST_VERSION "\n");
            return kDone;
        }
    }
    // Options may come before the verb.
    std::vector<std::string> leading;
    while (at < args.size() && args[at].size() > 1 && args[at][0] == '-' && args[at] != "--") {
        const std::string& a = args[at];
        static constexpr std::string_view kVerbs[] = {"-lint",    "-p",      "-convert",
                                                      "-extract", "-type",   "-insert",
                                                      "-replace", "-remove", "-create"};
        if (std::find(std::begin(kVerbs), std::end(kVerbs), a) != std::end(kVerbs)) {
            break;
        }
        leading.push_back(a);
        ++at;
        if ((a == "-o" || a == "-e" || a == "-expect" || a == "--expect" || a == "--output" ||
             a == "--extension") &&
            at < args.size()) {
            leading.push_back(args[at++]);
        }
    }
    std::string verb = at < args.size() ? args[at] : "";
    if (!verb.empty() && verb[0] == '-' && verb != "-" && verb != "--") {
        verb = verb == "-p" ? "print" : verb.substr(1);
    }
    static constexpr std::string_view kReadable[] = {"lint",   "print",  "convert", "extract",
                                                     "type",   "insert", "replace", "remove",
                                                     "create", "find",   "diff"};
    const bool known =
        std::find(std::begin(kReadable), std::end(kReadable), verb) != std::end(kReadable);
    if (known) {
        ++at;
    } else {
        verb = "lint";
    }
    std::string keypath, format, type, value, text;
    if (verb == "convert" || verb == "create") {
        format = Fixed(args, at, "format (xml1, binary1, json, openstep or gnustep)");
    } else if (verb == "extract") {
        keypath = Fixed(args, at, "KEYPATH");
        format = Fixed(args, at, "format (xml1, binary1, json, openstep, gnustep or raw)");
    } else if (verb == "type" || verb == "remove") {
        keypath = Fixed(args, at, "KEYPATH");
    } else if (verb == "insert" || verb == "replace") {
        keypath = Fixed(args, at, "KEYPATH");
        type = Fixed(args, at, "TYPE");
        if (type.size() > 1 && type[0] == '-') {
            type.erase(0, 1);
        }
        if (type != "array" && type != "dictionary" && type != "dict") {
            ExpectedType(type == "xml" || type == "json" ? "string" : type);
            value = Fixed(args, at, "VALUE");
        }
    } else if (verb == "find") {
        text = Fixed(args, at, "TEXT");
    }
    std::vector<std::string> rest = leading;
    rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
    const Options o = ParseRest(rest, 0);
    if (verb == "lint") {
        return Lint(o);
    }
    if (verb == "print") {
        return Print(o);
    }
    if (verb == "convert") {
        return Convert(format, o);
    }
    if (verb == "extract") {
        return Extract(keypath, format, o);
    }
    if (verb == "type") {
        return Type(keypath, o);
    }
    if (verb == "insert") {
        return Change(Edit::insert, keypath, type, value, o);
    }
    if (verb == "replace") {
        return Change(Edit::replace, keypath, type, value, o);
    }
    if (verb == "remove") {
        return Change(Edit::remove, keypath, type, value, o);
    }
    if (verb == "create") {
        return Create(format, o);
    }
    if (verb == "find") {
        return Find(text, o);
    }
    return Diff(o);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int status = kDone;
    try {
        status = Run(args);
    } catch (const Misuse& misuse) {
        std::fprintf(stderr, "proplist: %s\n%s", misuse.message.c_str(), kUsage.data());
        status = kMisused;
    } catch (const Refusal& refusal) {
        std::fprintf(stderr, "proplist: %s\n", refusal.message.c_str());
        status = kRefused;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "proplist: out of memory\n");
        status = kRefused;
    }
    return status;
}
