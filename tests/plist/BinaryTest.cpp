// SPDX-License-Identifier: BSD-2-Clause
// The binary form: files made by plistlib and libplist read as those tools read them, files
// written by the library read back by them, exact values both ways, malformed and hostile
// files refused, and the XML copy beside a binary file.

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <proplist/clipboard.h>
#include <proplist/events.h>
#include <proplist/plist.h>
#include "../fuzz/EventsTree.h"
#include "Helpers.h"
#include "Libplist.h"
#include "binary.h"

namespace {

namespace binary = proplist::binary;
using proplist::BinaryReader;
using proplist::BinaryWriter;
using proplist::Date;
using proplist::plist;
using proplist::plistDict;
using namespace testing_helpers;

// The plistlib oracle script lives in the plist folder beside the test data folder; each call
// below runs it through python3.
const std::filesystem::path kPlistlib = kData.parent_path() / "plist" / "plistlib_oracle.py";

// --- Describing trees the way the oracles do ----------------------------------------------------

std::string Escaped(std::string_view text) {
    // Printable ASCII (0x20 to 0x7E) passes through and a backslash is doubled; any other byte
    // becomes \xNN with two lowercase hex digits. For example, the UTF-8 bytes of "é" become
    // "\xc3\xa9", a NUL becomes "\x00", and "a\b" becomes "a\\b".
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        }
    }
    return out;
}

// Declared ahead because Canonical and CanonicalValue call each other for nested containers.
std::string CanonicalValue(plistDict& node, std::string_view key, std::string_view type,
                           bool modulo64);

// The tree as plistlib_oracle.py and libplist_oracle describe theirs: reals by their bits,
// text bytes outside printable ASCII escaped. With modulo64, integers as libplist 2.2 holds
// them: unsigned, modulo 2^64.
std::string Canonical(plistDict& node, bool modulo64 = false) {
    // Entries follow the order of node.types, and the oracles must list them in the same order for
    // the strings to match. An array's keys are left out, since only a dictionary's keys are part
    // of what the oracles print.
    std::string out = node.isArray ? "array[" : "dict{";
    bool first = true;
    for (const auto& [key, type] : node.types) {
        out += first ? "" : ", ";
        first = false;
        if (!node.isArray) {
            out += Escaped(key) + ":";
        }
        out += CanonicalValue(node, key, type, modulo64);
    }
    return out + (node.isArray ? "]" : "}");
}

std::string CanonicalValue(plistDict& node, std::string_view key, std::string_view type,
                           bool modulo64) {
    // Containers recurse through child(key), which takes a non-const node; that is why Canonical
    // takes plistDict& and not a const reference.
    if (type == "dict" || type == "array") {
        return Canonical(*node.child(key), modulo64);
    }
    const std::string value(node.values.at(key));
    // A real must parse in full with from_chars, or the expectation fails for that text. Every
    // not-a-number becomes plain "real=nan", so payload and sign are not compared. Any other real
    // is printed as its 64 bits in 16 hex digits: 0.1 becomes real=3fb999999999999a and -0 becomes
    // real=8000000000000000.
    if (type == "real") {
        double real = 0;
        const auto result = std::from_chars(value.data(), value.data() + value.size(), real);
        EXPECT_EQ(result.ptr, value.data() + value.size()) << value;
        if (std::isnan(real)) {
            return "real=nan";
        }
        std::uint64_t bits = 0;
        std::memcpy(&bits, &real, 8);
        char hex[20];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bits));
        return std::string("real=") + hex;
    }
    // Only a date with a fractional part is changed: "2024-03-05T14:07:09.5Z" becomes
    // date=2024-03-05T14:07:09Z. A date without a '.' falls through to the plain type=value form
    // below.
    if (type == "date" && value.find('.') != std::string::npos) {
        // The oracles describe dates by their whole seconds.
        return "date=" + value.substr(0, value.find('.')) + "Z";
    }
    // Only negative integers are remapped: "-1" goes through stoll to -1, then to the unsigned
    // 18446744073709551615. Without modulo64, or for a text with no leading '-', the text stays as
    // the tree keeps it.
    if (type == "integer" && modulo64 && value.starts_with('-')) {
        return "integer=" + std::to_string(static_cast<std::uint64_t>(std::stoll(value)));
    }
    if (type == "string") {
        return "string=" + Escaped(value);
    }
    // Booleans, data, whole-second dates and integers are printed exactly as the tree's text, e.g.
    // "boolean=true" or "data=AA==".
    return std::string(type) + "=" + value;
}

// What plistlib reads from each file, described canonically; one python run for them all.
std::vector<std::string> Plistlib(const std::vector<std::filesystem::path>& files) {
    // Every path goes into one shell command, each wrapped in single quotes. "2>&1" sends python's
    // errors into the same output, so that the message printed on a failed exit shows them.
    std::string command = "python3 '" + kPlistlib.string() + "' describe";
    for (const auto& file : files) {
        command += " '" + file.string() + "'";
    }
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string out;
    char buffer[65536];
    std::size_t got = 0;
    // Reads the pipe until EOF and only then closes it, so that the exit status checked by pclose
    // belongs to a run that has finished.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, got);
    }
    EXPECT_EQ(::pclose(pipe), 0) << "python3 with plistlib is needed (scripts/deps.sh): " << out;
    std::vector<std::string> lines;
    // Splits the output at '\n'. A last line without a newline is still taken, because find
    // returns npos and the substring runs to the end.
    for (std::size_t start = 0; start < out.size();) {
        const std::size_t end = out.find('\n', start);
        lines.push_back(out.substr(start, end - start));
        start = end == std::string::npos ? out.size() : end + 1;
    }
    // Makes one entry per file, in the order given. Missing lines, e.g. after python failed, turn
    // into empty strings, and lines beyond the count are dropped. Callers can therefore index the
    // result by the file's position.
    lines.resize(files.size());
    return lines;
}

// A one-file run. Tests that need many files pass them together so that python starts only once.
std::string Plistlib(const std::filesystem::path& file) {
    return Plistlib(std::vector<std::filesystem::path>{file})[0];
}

// --- Building binary files by hand --------------------------------------------------------------

std::string Be(std::uint64_t value, std::size_t width) {
    // Writes the value big-endian in exactly width bytes, filling from the last byte back and
    // dropping any higher bits. Be(300, 2) gives "\x01\x2c"; Be(256, 1) gives "\x00".
    std::string out(width, '\0');
    for (std::size_t i = width; i-- > 0;) {
        out[i] = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
    return out;
}

struct Trailer {
    // The fields are the trailer's, and 0 means "work it out" for offsetSize, objectCount and
    // table. top has no such rule: at 0 it makes object 0 the root, which is what Assemble's
    // callers put first.
    int offsetSize = 0;  // 0: the fewest bytes that hold the offsets
    int refSize = 1;
    std::uint64_t objectCount = 0;  // 0: the number of objects given
    std::uint64_t top = 0;
    std::uint64_t table = 0;  // 0: where the table is
};

// A binary property list of the given objects, in order, numbered from 0.
std::string Assemble(const std::vector<std::string>& objects, Trailer trailer = {}) {
    // Objects are laid out one after another from offset 8, just past the eight-byte signature.
    // Each object's start is recorded as its offset-table entry, so object n is the n-th string
    // given.
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(out.size());
        out += object;
    }
    const std::uint64_t table = out.size();
    // When left to be worked out, the offset size comes from where the table begins, since that
    // bounds every offset before it. A table at 15 gives 1 byte, one at 300 gives 2, and one at
    // 70000 gives 4.
    const int offsetSize = trailer.offsetSize != 0 ? trailer.offsetSize
                           : table < 256           ? 1
                           : table < 65536         ? 2
                                                   : 4;
    for (const std::uint64_t offset : offsets) {
        out += Be(offset, static_cast<std::size_t>(offsetSize));
    }
    // The trailer is 32 bytes: six zero bytes, the offset size, the reference size, then the
    // object count, the top object and the table offset, each 8 bytes big-endian. That is why
    // tests read the offset size at size-26, the reference size at size-25 and the count at
    // size-24.
    out += std::string(6, '\0');
    out += static_cast<char>(offsetSize);
    out += static_cast<char>(trailer.refSize);
    out += Be(trailer.objectCount != 0 ? trailer.objectCount : objects.size(), 8);
    out += Be(trailer.top, 8);
    out += Be(trailer.table != 0 ? trailer.table : table, 8);
    return out;
}

// The string's length goes into the marker's low four bits. It is only correct for texts under 15
// bytes, which is all that the tests pass here.
std::string Ascii(std::string_view text) {
    return static_cast<char>(0x50 | text.size()) + std::string(text);
}

// A container of fewer than 15 elements.
std::string Array(const std::vector<int>& refs, std::size_t refSize = 1) {
    // The element count is OR'd into the marker's low bits, so 15 or more would spill into the
    // marker. Longer arrays are built by hand with "\xAF\x11" and a two-byte count.
    std::string out(1, static_cast<char>(0xA0 | refs.size()));
    for (const int ref : refs) {
        out += Be(static_cast<std::uint64_t>(ref), refSize);
    }
    return out;
}

std::string Dict(const std::vector<int>& keys, const std::vector<int>& values,
                 std::size_t refSize = 1) {
    // All key references come first and all value references after them, paired by position. The
    // count is taken from keys alone, so callers pass lists of the same length.
    std::string out(1, static_cast<char>(0xD0 | keys.size()));
    for (const int ref : keys) {
        out += Be(static_cast<std::uint64_t>(ref), refSize);
    }
    for (const int ref : values) {
        out += Be(static_cast<std::uint64_t>(ref), refSize);
    }
    return out;
}

// A root dictionary {"v": object 2}, followed by the given objects from number 2 on.
std::string Rooted(std::vector<std::string> objects, Trailer trailer = {}) {
    // The new root and its key take numbers 0 and 1 and shift the given objects to 2 and up. The
    // root's references are at least one byte wide, so a trailer that claims refSize 0 still gets
    // a root whose bytes make sense.
    objects.insert(
        objects.begin(),
        {Dict({1}, {2}, static_cast<std::size_t>(std::max(trailer.refSize, 1))), Ascii("v")});
    return Assemble(objects, trailer);
}

BinaryReader::Outcome ReadBytes(const std::string& bytes, std::string& tree, std::string& why) {
    // Reads into a fresh document's root. The tree text is filled only on Outcome::Read; on any
    // refusal it stays empty, so a stale description from an earlier case is never left behind.
    plist doc;
    const BinaryReader::Outcome outcome = BinaryReader::Read(bytes, *doc.root, why);
    tree = outcome == BinaryReader::Outcome::Read ? Describe(*doc.root) : "";
    return outcome;
}

// The object that the value of a tree holding one scalar is written as.
std::string ValueObject(const std::string& file) {
    // Reads a big-endian number of width bytes from the file at the given position.
    const auto number = [&](std::size_t at, std::size_t width) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            value = (value << 8) | static_cast<unsigned char>(file[at + i]);
        }
        return static_cast<std::size_t>(value);
    };
    // Takes the offset size from the trailer byte at size-26, and the table's start from the last
    // 8 bytes.
    const auto offsetSize = static_cast<std::size_t>(file[file.size() - 26]);
    const std::size_t table = number(file.size() - 8, 8);
    // Scalars come first, the root after them: the value is object 2 and ends where the root,
    // object 0, begins.
    const std::size_t value = number(table + 2 * offsetSize, offsetSize);
    // The value's bytes run from object 2's offset up to object 0's offset. In a one-value file
    // written as described above, that is exactly the value's object with its marker.
    return file.substr(value, number(table, offsetSize) - value);
}

// Loads a binary file copied into a scratch folder as x.plist.
struct Loaded {
    // The constructor body runs after the member initializers, so path and copy are already set
    // when the file is written and the document is opened.
    explicit Loaded(const std::string& bytes) {
        WriteFile(path, bytes);
        doc = std::make_unique<plist>(path);
    }
    ScratchFolder folder;
    std::filesystem::path path = folder / "x.plist";
    // The name of the XML copy that a document keeps beside a binary file; the BinaryCopy tests
    // check that doc.savePath equals it.
    std::filesystem::path copy = folder / "x.plist temp";
    std::unique_ptr<plist> doc;
};

// Every value handed over by a read value by value, one line each; stops the read at the
// value numbered stopAt (from 1), when given.
class EventLog final : public proplist::ValueEvents {
  public:
    // stopAt 0 never matches, since count_ is at least 1 after the first value, so by default
    // every value is logged and accepted.
    explicit EventLog(int stopAt = 0) : stopAt_(stopAt) {}
    std::string log;

    bool BeginDictionary(std::size_t count) override { return Add("dict " + Text(count)); }
    bool BeginArray(std::size_t count) override { return Add("array " + Text(count)); }
    bool End() override { return Add("end"); }
    bool Key(std::string_view text) override { return Add("key " + std::string(text)); }
    bool String(std::string_view text) override { return Add("string " + std::string(text)); }
    bool Integer(std::int64_t value) override { return Add("integer " + Text(value)); }
    bool Unsigned(std::uint64_t value) override { return Add("unsigned " + Text(value)); }
    bool WideInteger(std::string_view digits) override {
        return Add("wide " + std::string(digits));
    }
    // A real is logged by its bits, so -0, not-a-number and its payloads all compare exactly.
    bool Real(double value) override {
        return Add("real " + Text(std::bit_cast<std::uint64_t>(value)));
    }
    bool Boolean(bool value) override { return Add(value ? "true" : "false"); }
    // A date is the double of seconds as to_chars writes it in its shortest form, e.g. 86400.0
    // logs as "date 86400".
    bool Date(double seconds) override { return Add("date " + Text(seconds)); }
    bool Data(std::string_view bytes) override { return Add("data " + Escaped(bytes)); }
    bool Uid(std::uint64_t value) override { return Add("uid " + Text(value)); }

  private:
    template <typename Number>
    static std::string Text(Number value) {
        char digits[32];
        const auto made = std::to_chars(digits, digits + sizeof digits, value);
        return std::string(digits, made.ptr);
    }
    // The line is logged before the answer is given, so a refused value still shows in the log.
    // That is how the stopping test counts exactly stopAt lines.
    bool Add(const std::string& line) {
        log += line + "\n";
        return ++count_ != stopAt_;
    }
    int stopAt_;
    int count_ = 0;
};

// --- Reading what other tools write -------------------------------------------------------------

TEST(BinaryRead, FixturesReadAsPlistlibAndLibplistReadThem) {
    // types.*.bplist: every type and the edges of small sizes; plistlib's holds what only the
    // binary form can (NUL in a string, not-a-number, UIDs, dates beyond libplist's 32 bits).
    const struct {
        // Whether the libplist oracle can read every value of the file. When it can't, only
        // plistlib is compared.
        const char* name;
        bool libplistReadsAll;
    } files[] = {{"types.plistlib.bplist", false},
                 {"types.plistutil.bplist", true},
                 {"plistlib.bplist", true},
                 {"plistutil.bplist", true}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        // Each fixture is loaded through a document from a scratch copy, as a program would. The
        // tree must then be described exactly as plistlib reads the file.
        Loaded loaded(ReadFile(kData / file.name));
        plist& doc = *loaded.doc;
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        EXPECT_TRUE(doc.isBinary);
        EXPECT_EQ(Canonical(*doc.root), Plistlib(kData / file.name));
        if (file.libplistReadsAll) {
            // libplist holds integers unsigned modulo 2^64, so the comparison with it uses the
            // modulo64 description.
            EXPECT_EQ(Canonical(*doc.root, true),
                      libplist_oracle::DescribeBinary(ReadFile(kData / file.name)));
        }
    }
}

TEST(BinaryRead, ValuesAsTheTreeHoldsThem) {
    // Checks the texts the reader keeps for each type. Line ends and NUL stay as written, and the
    // 64-bit extremes are kept as decimal text. Reals use their shortest text, while inf, -inf and
    // nan are spelled out. Dates keep only as much fraction as they have, and data is base64.
    Loaded loaded(ReadFile(kData / "types.plistlib.bplist"));
    plistDict& root = *loaded.doc->root;
    ASSERT_FALSE(loaded.doc->error) << loaded.doc->errorMessage;
    const struct {
        const char* key;
        const char* type;
        std::string value;
    } cases[] = {
        {"crlf", "string", "one\r\ntwo\r\n"},
        {"nul", "string", std::string("a\0b", 3)},
        {"emoji", "string", "smile \U0001F600 \U0001D11E"},
        {"int64max", "integer", "18446744073709551615"},
        {"negmin", "integer", "-9223372036854775808"},
        {"negzero", "real", "-0"},
        {"tenth", "real", "0.1"},
        {"tiny", "real", "5e-324"},
        {"inf", "real", "inf"},
        {"ninf", "real", "-inf"},
        {"nan", "real", "nan"},
        {"date", "date", "2024-03-05T14:07:09Z"},
        {"fraction", "date", "2024-03-05T14:07:09.5Z"},
        {"fractionBefore2001", "date", "2000-12-31T23:59:59.25Z"},
        {"ancient", "date", "0001-01-01T00:00:00Z"},
        {"far", "date", "9999-12-31T23:59:59Z"},
        {"data1", "data", "AA=="},
        {"data0", "data", ""},
        {"true", "boolean", "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(root.GetType(c.key), c.type);
        EXPECT_EQ(root.values.at(c.key), c.value);
    }
    // A date before 2001 is read through GetDate as whole fields.
    EXPECT_EQ(root.GetDate("before2001"), (Date{1999, 12, 31, 23, 59, 59}));
    EXPECT_EQ(root.GetDouble("third"), 1.0 / 3.0);
    // Each UID is kept as a dictionary holding "CF$UID" alone, with the number as an integer, up
    // to values beyond 32 bits.
    EXPECT_EQ(Describe(*root.child("uids")),
              "[0:dict{CF$UID:integer=0}, 1:dict{CF$UID:integer=255}, "
              "2:dict{CF$UID:integer=256}, 3:dict{CF$UID:integer=4294967296}]");
    // Checks the indexOf the reader leaves: -1 on an empty dictionary, and on the root the
    // position of its last entry.
    EXPECT_EQ(root.child("emptyDict")->indexOf, -1);
    EXPECT_EQ(root.indexOf, root.count() - 1);
}

// libplist 2.2 walks a list to reach each element of a container, so beyond a few hundred
// elements the tests ask plistlib alone.
bool LibplistIsQuick(const plistDict& root) {
    // Checks the root's count and each of its direct children's counts only; deeper containers are
    // not looked at. The const_cast is there because child() is only callable on a non-const node.
    for (const auto& [key, type] : root.types) {
        if ((type == "dict" || type == "array") &&
            const_cast<plistDict&>(root).child(key)->count() > 1000) {
            return false;
        }
    }
    return root.count() <= 1000;
}

TEST(BinaryRead, EdgesOfEveryCountAndLengthAsPlistlibWritesThem) {
    ScratchFolder folder;
    // The script's "edges" mode writes its edge files into the scratch folder; a non-zero exit
    // means python3 or plistlib is missing.
    const std::string command =
        "python3 '" + kPlistlib.string() + "' edges '" + folder.path().string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "python3 with plistlib is needed";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        files.push_back(entry.path());
    }
    // The script is expected to make exactly 34 files. A different count shows that the script and
    // the test disagree before any content is compared.
    ASSERT_EQ(files.size(), 34u);
    std::vector<std::string> ours;
    std::vector<std::filesystem::path> written;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string bytes = ReadFile(file);
        plist doc;
        std::string why;
        // Reads the raw bytes straight through BinaryReader, with no document or scratch file
        // involved.
        ASSERT_EQ(BinaryReader::Read(bytes, *doc.root, why), BinaryReader::Outcome::Read) << why;
        ours.push_back(Canonical(*doc.root));
        // And what the library writes of it, read by both oracles too.
        std::string bytesWritten;
        ASSERT_TRUE(BinaryWriter::Write(*doc.root, bytesWritten, why)) << why;
        written.push_back(file.string() + ".ours");
        WriteFile(written.back(), bytesWritten);
        // Large edge files skip libplist, whose walk over long containers would make the test
        // slow. The written file is compared both ways: libplist must read it as the library does.
        if (LibplistIsQuick(*doc.root)) {
            EXPECT_EQ(Canonical(*doc.root, true), libplist_oracle::DescribeBinary(bytes));
            EXPECT_EQ(libplist_oracle::DescribeBinary(bytesWritten), Canonical(*doc.root, true));
        }
    }
    // The written files are appended after the originals, in the same order. So theirs[i] is
    // plistlib's reading of file i, and theirs[ours.size() + i] is its reading of the library's
    // rewrite of it.
    files.insert(files.end(), written.begin(), written.end());
    const std::vector<std::string> theirs = Plistlib(files);
    for (std::size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(files[i].filename().string());
        EXPECT_EQ(ours[i], theirs[i]);
        EXPECT_EQ(ours[i], theirs[ours.size() + i]) << "as written by the library";
    }
}

TEST(BinaryRead, EdgesAsLibplistWritesThem) {
    // libplist sizes references by the objects it writes: long texts and many objects.
    ScratchFolder folder;
    // The counts 255, 256 and 65536 sit around the edges where one-byte and two-byte sizes run
    // out, both for lengths and for object counts.
    for (const int n : {255, 256, 65536}) {
        SCOPED_TRACE(n);
        std::string items;
        for (int i = 0; i < n; ++i) {
            items += "<integer>" + std::to_string(i + 1000) + "</integer>";
        }
        std::string accents;
        for (int i = 0; i < n; ++i) {
            // "é" is two bytes in UTF-8, which is why the string's size is checked against 2n
            // below.
            accents += "\u00e9";
        }
        const std::string xml =
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>s</key><string>" +
            std::string(static_cast<std::size_t>(n), 's') + "</string><key>u</key><string>" +
            accents + "</string><key>a</key><array>" + items + "</array></dict></plist>";
        // libplist turns the XML into a binary file, so the reader meets libplist's own choices of
        // sizes. An empty result means the conversion failed.
        const std::string bytes = libplist_oracle::XmlToBinary(xml);
        ASSERT_FALSE(bytes.empty());
        // The same scratch name is reused on every pass, so plistlib reads the file for this n.
        WriteFile(folder / "libplist.bplist", bytes);
        plist doc;
        std::string why;
        ASSERT_EQ(BinaryReader::Read(bytes, *doc.root, why), BinaryReader::Outcome::Read) << why;
        EXPECT_EQ(Canonical(*doc.root), Plistlib(folder / "libplist.bplist"));
        if (LibplistIsQuick(*doc.root)) {
            EXPECT_EQ(Canonical(*doc.root, true), libplist_oracle::DescribeBinary(bytes));
        }
        EXPECT_EQ(doc.root->child("a")->count(), n);
        EXPECT_EQ(doc.root->GetString("s").size(), static_cast<std::size_t>(n));
        EXPECT_EQ(doc.root->GetString("u").size(), 2 * static_cast<std::size_t>(n));
    }
}

// --- Writing ------------------------------------------------------------------------------------

// A tree with every type, the values that need care, and every kind of nesting.
void FillEverything(plistDict& root) {
    // Setters store their value as the tree's text. So "plain" is a string "5", which the integer
    // writer must not be given.
    root.SetString("plain", "5");
    root.SetString("breaks", "cr\rcrlf\r\nlf\n");
    root.SetString("nul", std::string("a\0b", 3));
    root.SetString("unicode", "Caf\u00e9 \u65e5\u672c \U0001F600");
    root.SetString("empty", "");
    // 70000 bytes is longer than a two-byte length holds, so the string needs a four-byte length.
    root.SetString("long", std::string(70000, 'x'));
    root.SetString("key \u00fcber", "value");
    root.SetInteger("int", -37);
    root.SetDouble("real", 0.1);
    root.SetDouble("negzero", -0.0);
    root.SetDouble("tiny", 5e-324);
    root.SetDouble("huge", 1.7976931348623157e308);
    root.SetDouble("inf", INFINITY);
    root.SetBoolean("yes", true);
    root.SetBoolean("no", false);
    root.SetDate("when", Date{2024, 3, 5, 14, 7, 9});
    root.SetDate("old", Date{1950, 10, 14, 9, 0, 0});
    root.SetData("blob", "AAECAwQF");
    root.SetData("emptyBlob", "");
    root.AddChild("emptyDict");
    root.AddArray("emptyArray");
    plistDict* nested = root.child("nested");
    // nested is created by child() on a key the root doesn't hold yet. Its "plain" has the same
    // text as the root's, so the writer can share one object between them.
    nested->SetString("plain", "5");  // the same text as the root's: written once
    nested->child("deeper")->SetInteger("leaf", 1);
    root.AddArray("list");
    plistDict* list = root.child("list");
    // 300 integers push the array past one-byte element counts. The dictionary and array appended
    // after them are elements 300 and 301.
    for (int i = 0; i < 300; ++i) {
        list->AppendInteger(i * 1000);
    }
    list->AppendDict();
    list->index(300)->SetString("k", "v");
    list->AppendArray();
    list->index(301)->AppendBoolean(true);
    list->index(301)->AppendArray();
    // A dictionary holding only "CF$UID" is what the writer turns into a UID, and the reader turns
    // back into the same dictionary.
    root.child("uid")->SetInteger("CF$UID", 42);
}

TEST(BinaryWrite, OurFilesReadBackAlikeByUsPlistlibAndLibplist) {
    plist doc;
    FillEverything(*doc.root);
    std::string bytes;
    std::string why;
    ASSERT_TRUE(BinaryWriter::Write(*doc.root, bytes, why)) << why;
    ScratchFolder folder;
    WriteFile(folder / "ours.bplist", bytes);

    // Reading what was written must give back every entry's type and text, compared through
    // Describe.
    plist back;
    ASSERT_EQ(BinaryReader::Read(bytes, *back.root, why), BinaryReader::Outcome::Read) << why;
    // Every text exactly as it was; a dictionary holding "CF$UID" alone went out as a UID.
    EXPECT_EQ(Describe(*back.root), Describe(*doc.root));
    EXPECT_EQ(Plistlib(folder / "ours.bplist"), Canonical(*doc.root));
    // libplist cuts a string at a NUL; the rest it reads as we do.
    back.root->SetString("nul", "a");
    EXPECT_EQ(libplist_oracle::DescribeBinary(bytes), Canonical(*back.root, true));
}

TEST(BinaryWrite, SmallestFormsAndTheFewestBytes) {
    const struct {
        const char* type;
        std::string value;
        std::string object;
    } cases[] = {
        {"integer", "0", std::string("\x10\x00", 2)},
        {"integer", "255", "\x10\xFF"},
        {"integer", "256", std::string("\x11\x01\x00", 3)},
        {"integer", "65536", std::string("\x12\x00\x01\x00\x00", 5)},
        {"integer", "4294967296", "\x13" + Be(4294967296, 8)},
        {"integer", "9223372036854775807", "\x13" + Be(9223372036854775807ull, 8)},
        {"integer", "9223372036854775808", "\x14" + Be(0, 8) + Be(9223372036854775808ull, 8)},
        {"integer", "18446744073709551615", "\x14" + Be(0, 8) + Be(~0ull, 8)},
        {"integer", "-1", "\x13" + Be(~0ull, 8)},
        {"integer", "-9223372036854775808", "\x13" + Be(9223372036854775808ull, 8)},
        {"integer", "-0", std::string("\x10\x00", 2)},
        {"integer", " +7 ", "\x10\x07"},
        {"real", "-0", "\x23" + Be(0x8000000000000000ull, 8)},
        {"real", "0.1", "\x23" + Be(0x3FB999999999999Aull, 8)},
        {"real", "nan", "\x23" + Be(0x7FF8000000000000ull, 8)},
        {"real", "-inf", "\x23" + Be(0xFFF0000000000000ull, 8)},
        {"real", "+infinity", "\x23" + Be(0x7FF0000000000000ull, 8)},
        {"real", "1e999", "\x23" + Be(0x7FF0000000000000ull, 8)},
        {"real", "-1e-999", "\x23" + Be(0x8000000000000000ull, 8)},
        {"date", "2001-01-01T00:00:00Z", "\x33" + Be(0, 8)},
        {"date", "2000-12-31T23:59:59Z", "\x33" + Be(0xBFF0000000000000ull, 8)},
        {"date", "2001-01-02", "\x33" + Be(0x40F5180000000000ull, 8)},
        {"boolean", "true", "\x09"},
        {"boolean", "yes", "\x08"},
        {"string", "abc",
         "\x53"
         "abc"},
        {"string", std::string(15, 'z'), "\x5F\x10\x0F" + std::string(15, 'z')},
        {"string", "\u00e9", std::string("\x61\x00\xE9", 3)},
        {"string", "\U0001F600", std::string("\x62\xD8\x3D\xDE\x00", 5)},
        {"data", "AAEC", std::string("\x43\x00\x01\x02", 4)},
        {"data", " AA\n== ", std::string("\x41\x00", 2)},
        {"data", "AA", std::string("\x41\x00", 2)},
        {"data", "", "\x40"},
    };
    // Each value is written as the only entry of a file. Its object is then cut out with
    // ValueObject and compared byte for byte, so the expected bytes show the smallest form chosen.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value);
        ScratchFolder folder;
        // Values as an XML file holds them; data as a caller stores it.
        WriteFile(folder / "x.plist", PlistFile("<key>v</key><" + std::string(c.type) + ">" +
                                                c.value + "</" + c.type + ">"));
        plist doc(folder / "x.plist");
        // Data set through SetData is the base64 text a caller stores; for data, this replaces
        // what the XML load gave.
        if (std::string(c.type) == "data") {
            doc.root->SetData("v", c.value);
        }
        // The XML file must load the value with the type the case names, or the object compared
        // would be of another kind.
        ASSERT_EQ(doc.root->GetType("v"), c.type);
        std::string bytes;
        std::string why;
        ASSERT_TRUE(BinaryWriter::Write(*doc.root, bytes, why)) << why;
        EXPECT_EQ(ValueObject(bytes), c.object);
    }
}

TEST(BinaryWrite, ExactLayoutOfASmallFile) {
    plist doc;
    doc.root->SetInteger("a", 1);
    std::string bytes;
    std::string why;
    // Worked layout: "a" at offset 8, the integer at 10 and the root at 12. The table starts at
    // 15, and the root is object 0 even though it is written last. That is why the table reads 12,
    // 8, 10 and the root's references are 1 and 2.
    ASSERT_TRUE(BinaryWriter::Write(*doc.root, bytes, why)) << why;
    // Key "a" and the integer, then the root, the offset table at 15 and the trailer: one
    // byte per offset and per reference.
    EXPECT_EQ(bytes, std::string("bplist00"
                                 "\x51"
                                 "a"
                                 "\x10\x01"
                                 "\xD1\x01\x02"
                                 "\x0C\x08\x0A",
                                 18) +
                         std::string(6, '\0') + "\x01\x01" + Be(3, 8) + Be(0, 8) + Be(15, 8));
}

TEST(BinaryWrite, EqualStringsAndKeysWrittenOnce) {
    plist doc;
    doc.root->AddArray("list");
    plistDict* list = doc.root->child("list");
    // Each of the 1000 dictionaries holds the same two texts, once as a key and once as a value,
    // and the same integer.
    for (int i = 0; i < 1000; ++i) {
        list->AppendDict();
        list->index(i)->SetString("name", "same value");
        list->index(i)->SetString("same value", "name");
        list->index(i)->SetInteger("n", 7);
    }
    std::string bytes;
    std::string why;
    ASSERT_TRUE(BinaryWriter::Write(*doc.root, bytes, why)) << why;
    // Counts every occurrence, overlapping ones included, by searching again from one past each
    // match.
    const auto occurrences = [&](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = bytes.find(text); at != std::string::npos;
             at = bytes.find(text, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(occurrences("same value"), 1u);
    // "\x54name" is "name" as a four-byte ASCII string object. One occurrence shows that the key
    // is shared by all 1000 dictionaries.
    EXPECT_EQ(occurrences("\x54name"), 1u);
    // Objects: root, "list", the array, 1000 dictionaries, "name", "same value", "n", 7.
    EXPECT_EQ(bytes.substr(bytes.size() - 24, 8), Be(1007, 8));
    EXPECT_EQ(bytes[bytes.size() - 25], 2) << "two-byte references for 1007 objects";
}

TEST(BinaryWrite, ReferenceSizeGrowsOnlyWhenNeeded) {
    // Root, key "a", the array and its elements: 256 objects fit one-byte references (0 to
    // 255); 257 do not.
    for (const int objects : {256, 257, 65536, 65537}) {
        SCOPED_TRACE(objects);
        plist doc;
        doc.root->AddArray("a");
        // The root, key "a" and the array itself are three objects, so objects - 3 integers make
        // the total. The values start at 1000 so that no two integers are equal and none can be
        // written once and shared.
        for (int i = 0; i < objects - 3; ++i) {
            doc.root->child("a")->AppendInteger(i + 1000);
        }
        std::string bytes;
        std::string why;
        ASSERT_TRUE(BinaryWriter::Write(*doc.root, bytes, why)) << why;
        // One byte holds references 0 to 255, so 256 objects fit; two bytes hold 65536 objects.
        // Past that the next size is 4 bytes, not 3.
        const int expected = objects <= 256 ? 1 : objects <= 65536 ? 2 : 4;
        EXPECT_EQ(bytes[bytes.size() - 25], expected);
        ScratchFolder folder;
        WriteFile(folder / "refs.bplist", bytes);
        EXPECT_EQ(Plistlib(folder / "refs.bplist"), Canonical(*doc.root));
    }
}

TEST(BinaryWrite, ValuesTheBinaryFormCannotHoldAreReportedAndTheFileKept) {
    // Shared tail of the messages for integers outside the two 64-bit ranges that binary integers
    // cover.
    const std::string range =
        " is not a whole number from -9223372036854775808 to "
        "18446744073709551615";
    const std::string dates = " is not a date and time from the year 1 to 9999";
    const struct {
        const char* name;
        std::function<void(plistDict&)> change;
        std::string why;
    } cases[] = {
        {"integer beyond 64 bits", [](plistDict& r) { r.SetInteger("v", 1e20); },
         "integer 100000000000000000000 at :root:v" + range},
        {"integer below -2^63", [](plistDict& r) { r.SetInteger("v", -1e19); },
         "integer -10000000000000000000 at :root:v" + range},
        {"date in the year 0",
         [](plistDict& r) {
             r.SetDate("v", Date{0, 1, 1});
         },
         "date 0000-01-01T00:00:00Z at :root:v" + dates},
        {"day past the month",
         [](plistDict& r) {
             r.SetDate("v", Date{2023, 2, 29});
         },
         "date 2023-02-29T00:00:00Z at :root:v" + dates},
        {"data that is not base64", [](plistDict& r) { r.SetData("v", "QUJD!"); },
         "data at :root:v is not base64"},
        {"string that is not UTF-8", [](plistDict& r) { r.child("d")->SetString("v", "\xFF"); },
         "string at :root:d:v is not UTF-8"},
        {"key that is not UTF-8", [](plistDict& r) { r.SetString("\xC3(", "v"); },
         "key \xC3( in :root is not UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const auto binary = folder / "b.plist";
        // Starts from a binary fixture, so the save must convert the tree to binary. A refused
        // save must leave its bytes exactly as they were.
        std::filesystem::copy_file(kData / "plistutil.bplist", binary);
        const std::string before = ReadFile(binary);
        plist doc(binary);
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        c.change(*doc.root);
        doc.Save();
        EXPECT_TRUE(doc.error);
        // The message names the binary file and the reason, including the keypath of the value
        // that has no binary form.
        EXPECT_EQ(doc.errorMessage, "Could not convert " + binary.string() + ": " + c.why);
        EXPECT_EQ(ReadFile(binary), before);
    }
}

TEST(BinaryWrite, TextsFromXmlTheBinaryFormCannotHold) {
    const struct {
        const char* element;
        const char* why;
    } cases[] = {
        {"<integer>1.5</integer>",
         "integer 1.5 at :root:v is not a whole number from -9223372036854775808 to "
         "18446744073709551615"},
        {"<integer>99999999999999999999</integer>",
         "integer 99999999999999999999 at :root:v is not a whole number from "
         "-9223372036854775808 to 18446744073709551615"},
        {"<real>1,5</real>", "real 1,5 at :root:v is not a number"},
        {"<date>yesterday</date>",
         "date yesterday at :root:v is not a date and time from the year 1 to 9999"},
        {"<mystery>1</mystery>", "a value of type mystery at :root:v has no binary form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        ScratchFolder folder;
        const auto binary = folder / "b.plist";
        std::filesystem::copy_file(kData / "plistutil.bplist", binary);
        const std::string before = ReadFile(binary);
        // An XML document that stands for the binary file, as a binary document's copy does.
        WriteFile(folder / "b.plist temp", PlistFile(std::string("<key>v</key>") + c.element));
        plist doc(folder / "b.plist temp");
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        // Marking the XML document as binary and pointing org at the binary file makes Save
        // convert to that file, as a document loaded from a binary file would.
        doc.isBinary = true;
        doc.org = binary;
        doc.Save();
        EXPECT_TRUE(doc.error);
        EXPECT_EQ(doc.errorMessage, "Could not convert " + binary.string() + ": " + c.why);
        EXPECT_EQ(ReadFile(binary), before);
    }
}

TEST(BinaryWrite, BinaryToBinaryKeepsEveryByte) {
    // CR, CRLF and NUL in strings, -0.0, not-a-number, the integer extremes, UIDs.
    ScratchFolder folder;
    const auto path = folder / "t.plist";
    // The fixture holds what only the binary form keeps. Saving binary to binary must give the
    // same tree and the same plistlib reading.
    std::filesystem::copy_file(kData / "types.plistlib.bplist", path);
    plist doc(path);
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    const std::string before = Describe(*doc.root);
    doc.Save();
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    plist again(path);
    ASSERT_FALSE(again.error) << again.errorMessage;
    EXPECT_EQ(Describe(*again.root), before);
    EXPECT_EQ(Plistlib(path), Plistlib(kData / "types.plistlib.bplist"));
    again.Cleanup();
}

TEST(BinaryWrite, DatesAndRealsKeepEveryBitThroughALoadAndASave) {
    // Each value as the file holds it, the text the tree keeps, and the bytes saved back.
    const auto date = [](double seconds) {
        return "\x33" + Be(std::bit_cast<std::uint64_t>(seconds), 8);
    };
    const auto real = [](std::uint64_t bits) { return "\x23" + Be(bits, 8); };
    const struct {
        const char* name;
        std::string object;
        const char* text;
        // saved is the bytes the save must write when they differ from the object read, as for
        // single-precision reals, which go back widened to eight bytes.
        std::string saved;  // "" when the bytes are the object's
    } cases[] = {
        {"half a second", date(731340429.5), "2024-03-05T14:07:09.5Z", ""},
        {"microseconds", date(731340429.123456), "2024-03-05T14:07:09.123456Z", ""},
        {"the last bit of a fraction", date(std::nextafter(731340429.0, 1e12)),
         "2024-03-05T14:07:09.0000001Z", ""},
        {"before 2001", date(-0.25), "2000-12-31T23:59:59.75Z", ""},
        {"long before 2001", date(-978307200.001), "1969-12-31T23:59:59.999Z", ""},
        {"a hair before 2001", date(-1e-300), "", ""},
        {"a hair after 2001", date(5e-324), "", ""},
        {"whole seconds", date(-978307200.0), "1970-01-01T00:00:00Z", ""},
        {"the last moment", date(binary::kLastDate + 0.75), "9999-12-31T23:59:59.75Z", ""},
        {"the first moment", date(binary::kFirstDate + 0.5), "0001-01-01T00:00:00.5Z", ""},
        {"quiet not-a-number", real(0x7FF8000000000000ull), "nan", ""},
        {"negative not-a-number", real(0xFFF8000000000000ull), "-nan", ""},
        {"signalling not-a-number", real(0x7FF0000000000001ull), "nan(0x1)", ""},
        {"payload and sign", real(0xFFFFFFFFFFFFFFFFull), "-nan(0xfffffffffffff)", ""},
        {"quiet with a payload", real(0x7FF8000000000123ull), "nan(0x8000000000123)", ""},
        {"single signalling not-a-number", "\x22" + Be(0x7F800001u, 4), "nan(0x20000000)",
         real(0x7FF0000020000000ull)},
        {"single negative quiet not-a-number", "\x22" + Be(0xFFC00000u, 4), "-nan",
         real(0xFFF8000000000000ull)},
        {"single real", "\x22" + Be(0x3DCCCCCDu, 4), "0.10000000149011612",
         real(0x3FB99999A0000000ull)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each value is loaded from a scratch file as object 2 under the root's "v".
        Loaded loaded(Rooted({c.object}));
        plist& doc = *loaded.doc;
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        const std::string text(doc.root->values.at("v"));
        if (*c.text != '\0') {
            EXPECT_EQ(text, c.text);
        }
        // An unrelated change, and the value goes back as the file held it.
        doc.root->SetString("other", "change");
        // Save(true) writes the binary file alone, with no XML copy beside it, so only the binary
        // bytes are checked.
        doc.Save(true);
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        const std::string saved = ReadFile(loaded.path);
        const std::string& expected = c.saved.empty() ? c.object : c.saved;
        EXPECT_NE(saved.find(expected), std::string::npos) << text;
        plist again(loaded.path);
        // The text after a second load must equal the first, closing the loop from bytes to text
        // to bytes to text.
        EXPECT_EQ(again.root->values.at("v"), text);
    }
}

TEST(BinaryWrite, TheXmlFormHoldsWholeSecondsAndPlainNan) {
    // What the tree keeps beyond the XML form is left out of it, so that other readers take it;
    // the dump shows the tree's own text.
    Loaded loaded(
        Rooted({Array({3, 4, 5, 6}), "\x33" + Be(std::bit_cast<std::uint64_t>(731340429.5), 8),
                "\x23" + Be(0x7FF0000000000001ull, 8), "\x23" + Be(0xFFF0000000000002ull, 8),
                "\x33" + Be(std::bit_cast<std::uint64_t>(-0.25), 8)}));
    plist& doc = *loaded.doc;
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    doc.Save();
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    // The XML copy beside the binary file holds whole seconds for the dates, and plain nan and
    // -nan for the reals.
    const std::string xml = ReadFile(loaded.copy);
    EXPECT_NE(xml.find("\t\t<date>2024-03-05T14:07:09Z</date>\n\t\t<real>nan</real>\n"
                       "\t\t<real>-nan</real>\n\t\t<date>2000-12-31T23:59:59Z</date>\n"),
              std::string::npos)
        << xml;
    EXPECT_EQ(Plistlib(loaded.copy),
              "dict{v:array[date=2024-03-05T14:07:09Z, real=nan, real=nan, "
              "date=2000-12-31T23:59:59Z]}");
    // libplist turns that XML back into binary, and the reader must take it with the same
    // whole-second dates and plain not-a-numbers.
    const std::string bytes = libplist_oracle::XmlToBinary(xml);
    ASSERT_FALSE(bytes.empty());
    std::string tree;
    std::string why;
    ASSERT_EQ(ReadBytes(bytes, tree, why), BinaryReader::Outcome::Read) << why;
    EXPECT_EQ(tree,
              "{v:array[0:date=2024-03-05T14:07:09Z, 1:real=nan, 2:real=-nan, "
              "3:date=2000-12-31T23:59:59Z]}");
    // The dump puts the tree's own texts on the clipboard, fractions and payloads included. Its
    // lines end in "\r", unlike the XML copy.
    doc.Dump();
    const std::string dump = proplist::GetClipboard().Text();
    EXPECT_NE(dump.find("<date>2024-03-05T14:07:09.5Z</date>\r\t\t<real>nan(0x1)</real>\r"
                        "\t\t<real>-nan(0x2)</real>\r"),
              std::string::npos)
        << dump;
}

TEST(BinaryWrite, DateAndRealTextsFromXmlOrTheApi) {
    const struct {
        const char* type;
        const char* text;
        // An empty object means the writer must refuse the text, so Write is expected to return
        // false for it.
        std::string object;  // "" when the text has no binary form
    } cases[] = {
        {"date", "2024-03-05T14:07:09.5Z",
         "\x33" + Be(std::bit_cast<std::uint64_t>(731340429.5), 8)},
        {"date", "2024-03-05T14:07:09.500Z",
         "\x33" + Be(std::bit_cast<std::uint64_t>(731340429.5), 8)},
        {"date", "2024-03-05T14:07:09.000Z",
         "\x33" + Be(std::bit_cast<std::uint64_t>(731340429.0), 8)},
        {"date", "2000-12-31T23:59:59.75Z", "\x33" + Be(std::bit_cast<std::uint64_t>(-0.25), 8)},
        {"date", "2024-03-05T14:07:09.Z", ""},
        {"date", "2024-03-05T14:07.5Z", ""},
        {"date", "2024-03-05.5", ""},
        {"date", "2024-03-05T14:07:09.5e3Z", ""},
        {"date", "2024-03-05T14:07:09Z", "\x33" + Be(std::bit_cast<std::uint64_t>(731340429.0), 8)},
        {"date", "2000-12-31T23:59:59Z", "\x33" + Be(std::bit_cast<std::uint64_t>(-1.0), 8)},
        {"date", "2024-03-05T14:0a:09Z", ""},
        {"date", "2024-03-05T24:07:09Z", ""},
        {"date", "2024-04-31T14:07:09Z", ""},
        {"integer", "7", std::string("\x10\x07")},
        {"integer", "+007", std::string("\x10\x07")},
        {"integer", "300", "\x11\x01\x2c"},
        {"integer", "1234567890123456789", "\x13" + Be(1234567890123456789ull, 8)},
        {"integer", "18446744073709551615", "\x14" + Be(0, 8) + Be(~0ull, 8)},
        {"integer", "-1", "\x13" + Be(~0ull, 8)},
        {"integer", "12a", ""},
        {"data", "QUJDREVG",
         "\x46"
         "ABCDEF"},
        {"data", "QUJD REVG",
         "\x46"
         "ABCDEF"},
        {"data", "QUJDREVGRw",
         "\x47"
         "ABCDEFG"},
        {"data", "QUJDREVGRw==",
         "\x47"
         "ABCDEFG"},
        {"real", "nan(0x1)", "\x23" + Be(0x7FF0000000000001ull, 8)},
        {"real", "-nan", "\x23" + Be(0xFFF8000000000000ull, 8)},
        {"real", "nan(0x0)", ""},
        {"real", "nan(0x10000000000000)", ""},
        {"real", "nan(0xg)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ScratchFolder folder;
        WriteFile(folder / "x.plist", PlistFile(std::string("<key>v</key><") + c.type + ">" +
                                                c.text + "</" + c.type + ">"));
        plist xml(folder / "x.plist");
        ASSERT_FALSE(xml.error) << xml.errorMessage;
        std::string bytes;
        std::string why;
        // Write's result must be true exactly when the case gives an object. why is printed only
        // to explain a failure.
        EXPECT_EQ(BinaryWriter::Write(*xml.root, bytes, why), !c.object.empty()) << why;
        if (!c.object.empty()) {
            EXPECT_EQ(ValueObject(bytes), c.object);
        }
    }
}

TEST(BinaryWrite, TreesTheReaderWouldRefuseAreNotWritten) {
    // Deeper than the reader goes: refused, and no recursion on the way.
    ScratchFolder folder;
    plist doc;
    plistDict* node = doc.root.get();
    // child() adds a level each time, making 3001 dictionaries from the root down to the string.
    for (int i = 0; i < 3000; ++i) {
        node = node->child("d");
    }
    node->SetString("bottom", "here");
    std::string bytes;
    std::string why;
    bool written = true;
    // Both the write and the destruction below run on a small stack, so recursion over 3000 levels
    // would crash the test. Refusing is not enough: the walk must be iterative as well.
    OnSmallStack([&] { written = BinaryWriter::Write(*doc.root, bytes, why); });
    EXPECT_FALSE(written);
    EXPECT_TRUE(why.starts_with("the tree nests deeper than 512 levels at :root:d:d:d:")) << why;
    OnSmallStack([&] { doc.root.reset(); });

    // 512 levels, the root among them, are written and read back.
    plist deep;
    node = deep.root.get();
    // The root plus 511 children makes 512 levels. The empty dictionary added at the bottom opens
    // nothing, so it still fits.
    for (int i = 1; i < 512; ++i) {
        node = node->child("d");
    }
    node->SetBoolean("bottom", true);
    node->AddChild("empty");
    ASSERT_TRUE(BinaryWriter::Write(*deep.root, bytes, why)) << why;
    std::string tree;
    EXPECT_EQ(ReadBytes(bytes, tree, why), BinaryReader::Outcome::Read) << why;
    // A dictionary holding a value one level further down is the 513th open container, so the
    // writer refuses the tree.
    node->child("one more")->SetBoolean("x", true);
    EXPECT_FALSE(BinaryWriter::Write(*deep.root, bytes, why));

    // A long string in many places is written once, but read back it would come to more text
    // than a file of that size is read with.
    plist wide;
    wide.root->AddArray("a");
    const std::string text(100000, 'x');
    // 700 references to one 100000-byte text: 70,000,000 bytes of text, over the 67108864 bytes
    // that the reader's bound allows. Together with the array itself, that makes 701 entries.
    for (int i = 0; i < 700; ++i) {
        wide.root->child("a")->AppendString(text);
    }
    EXPECT_FALSE(BinaryWriter::Write(*wide.root, bytes, why));
    EXPECT_TRUE(why.starts_with("the tree holds 701 entries and up to 70000001 bytes")) << why;
    // With fewer copies it is written, and read back.
    plist fewer;
    fewer.root->AddArray("a");
    // 600 copies come to 60,000,000 bytes, under the bound. The text is stored once, so the file
    // stays under 110000 bytes.
    for (int i = 0; i < 600; ++i) {
        fewer.root->child("a")->AppendString(text);
    }
    ASSERT_TRUE(BinaryWriter::Write(*fewer.root, bytes, why)) << why;
    EXPECT_LT(bytes.size(), 110000u);
    EXPECT_EQ(ReadBytes(bytes, tree, why), BinaryReader::Outcome::Read) << why;
}

// --- Malformed and hostile files ----------------------------------------------------------------

TEST(BinaryRefusal, MalformedFilesAreRefusedWithTheReason) {
    // good is the root dictionary at 8, key "v" at 11, "x" at 13, the table at 15, and the trailer
    // from 18. In the trailer, the object count is at 26 and the table offset at 42, which is
    // where those faults are reported.
    const std::string good = Rooted({Ascii("x")});
    std::string badOffset = good;
    // The offset table's entries are one byte each and followed by the 32-byte trailer. So size-33
    // is object 2's entry, at 17, and it is set to point at 127.
    badOffset[badOffset.size() - 32 - 1] = 0x7F;  // the last object's offset
    std::string tableOutside = good;
    // The low byte of the table offset becomes 0xF0, putting the table past the end of the 50-byte
    // file.
    tableOutside[tableOutside.size() - 1] = static_cast<char>(0xF0);
    const struct {
        const char* name;
        std::string bytes;
        const char* why;
        std::uint64_t offset;  // where it is wrong
    } cases[] = {
        {"signature only", "bplist00", "no bplist00 signature, or too short", 0},
        {"another version", "bplist01" + good.substr(8), "no bplist00 signature, or too short", 0},
        {"offset table outside the file", tableOutside, "offset table outside the file", 42},
        {"offset into the table", badOffset, "object 2 at offset 127 outside the objects", 17},
        {"reference beyond the objects", Assemble({Dict({1}, {9}), Ascii("v")}),
         "reference to object 9 of 2", 10},
        {"no objects", std::string(good).replace(good.size() - 24, 8, Be(0, 8)),
         "no objects, or the root object is not among them", 26},
        {"root beyond the objects", Rooted({Ascii("x")}, {.top = 3}),
         "no objects, or the root object is not among them", 26},
        {"reference size 0", Rooted({Ascii("x")}, {.refSize = 0}),
         "offset or reference size out of range", 24},
        {"offset size 9", Rooted({Ascii("x")}, {.offsetSize = 9}),
         "offset or reference size out of range", 48},
        {"root is an array", Assemble({Array({1}), Ascii("v")}),
         "the root object is not a dictionary", 8},
        {"root is a UID", Assemble({std::string("\x80\x01", 2)}),
         "the root object is not a dictionary", 8},
        {"count past the end",
         Rooted({"\x5E"
                 "abc"}),
         "object 2 holds 14 elements, more than the file", 13},
        {"long count past the end", Rooted({"\x5F\x13" + Be(~0ull, 8)}),
         "object 2 holds 18446744073709551615 elements, more than the file", 13},
        {"count of 16 bytes", Rooted({"\x5F\x14" + Be(0, 16)}), "object 2 has a malformed count",
         13},
        {"integer cut short", Rooted({"\x13\x01"}), "object 2 runs past the objects", 13},
        {"integer of 32 bytes", Rooted({"\x15" + std::string(32, '\0')}), "integer of 2^5 bytes",
         13},
        {"real of 2 bytes", Rooted({"\x21\x00\x00"}), "real of 2^1 bytes", 13},
        {"null", Rooted({std::string(1, '\0')}), "object 2 is a null or fill byte", 13},
        {"fill", Rooted({"\x0F"}), "object 2 is a null or fill byte", 13},
        {"a set", Rooted({"\xC1\x01"}), "object 2 has unknown marker 193", 13},
        {"unknown marker", Rooted({"\x70"}), "object 2 has unknown marker 112", 13},
        {"key that is a number", Assemble({Dict({1}, {1}), "\x10\x01"}),
         "a dictionary key is not a string", 11},
        {"high byte in an ASCII string", Rooted({"\x51\xE9"}),
         "an ASCII string holds a byte above 127", 14},
        {"lone high surrogate", Rooted({std::string("\x62\xD8\x3D\x00\x41", 5)}),
         "a UTF-16 string holds an unpaired surrogate", 14},
        {"high surrogate at the end", Rooted({std::string("\x61\xD8\x3D", 3)}),
         "a UTF-16 string holds an unpaired surrogate", 14},
        {"lone low surrogate", Rooted({std::string("\x61\xDE\x00", 3)}),
         "a UTF-16 string holds an unpaired surrogate", 14},
        {"date not a number", Rooted({"\x33" + Be(0x7FF8000000000000ull, 8)}),
         "a date outside the years 1 to 9999", 13},
        {"date in the year 10000", Rooted({"\x33" + Be(0x424D62D23C800000ull, 8)}),
         "a date outside the years 1 to 9999", 13},
        {"UID beyond 64 bits", Rooted({"\x88" + std::string("\x01", 1) + Be(0, 8)}),
         "a UID beyond 64 bits", 13},
        {"array holding itself", Rooted({Array({2})}), "reference cycle: object 2 contains itself",
         14},
        {"dictionary holding an ancestor", Rooted({Array({3}), Dict({1}, {2})}),
         "reference cycle: object 2 contains itself", 17},
        {"root holding itself", Assemble({Dict({1}, {0}), Ascii("v")}),
         "reference cycle: object 0 contains itself", 10},
        // A value that cannot be read, then a fault in the file's structure: the file is refused
        // for the structure, as it is when the value comes last.
        {"high byte in a string, then a cycle",
         Assemble({Dict({1, 4}, {2, 3}), Ascii("v"), "\x51\xE9", Array({3}), Ascii("w")}),
         "reference cycle: object 3 contains itself", 18},
        {"date out of range, then a key that is a number",
         Assemble(
             {Dict({1, 3}, {2, 1}), Ascii("v"), "\x33" + Be(0x7FF8000000000000ull, 8), "\x10\x01"}),
         "a dictionary key is not a string", 24},
    };
    // Each malformed file is checked twice: once through BinaryReader, for the reason, and once
    // through a document, for the full message with its offset.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string tree;
        std::string why;
        EXPECT_EQ(ReadBytes(c.bytes, tree, why), BinaryReader::Outcome::Malformed);
        EXPECT_EQ(why, c.why);
        // Through a document: reported, nothing kept, never saved over, no copy written.
        Loaded loaded(c.bytes);
        plist& doc = *loaded.doc;
        // A document's message is "Not a plist file: ", the reader's reason, and " at offset "
        // with the offset, in decimal.
        const std::string message =
            "Not a plist file: " + std::string(c.why) + " at offset " + std::to_string(c.offset);
        EXPECT_TRUE(doc.error);
        EXPECT_EQ(doc.errorMessage, message);
        EXPECT_TRUE(doc.isBinary);
        EXPECT_EQ(doc.root->count(), 0);
        EXPECT_FALSE(std::filesystem::exists(loaded.copy));
        // After a change and a Save, the message must still be the load's, and the file on disk
        // must be the same bytes. So a refused file is never overwritten.
        doc.root->SetString("new", "value");
        doc.Save();
        EXPECT_EQ(doc.errorMessage, message);
        EXPECT_EQ(ReadFile(loaded.path), c.bytes);
    }
}

TEST(BinaryRefusal, EveryCutOfAFileIsRefused) {
    const std::string whole = ReadFile(kData / "types.plistlib.bplist");
    // Every prefix, from the empty string up to one byte short of the whole file, must come out as
    // anything but Read.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        std::string tree;
        std::string why;
        ASSERT_NE(ReadBytes(whole.substr(0, size), tree, why), BinaryReader::Outcome::Read) << size;
    }
}

TEST(BinaryRefusal, SharedObjectsAreCopiedOutWithinTheBound) {
    // A diamond: two places reference one dictionary, which is copied to both.
    const std::string diamond = Rooted({Array({3, 3}), Dict({4}, {5}), Ascii("k"), "\x10\x07"});
    std::string tree;
    std::string why;
    ASSERT_EQ(ReadBytes(diamond, tree, why), BinaryReader::Outcome::Read) << why;
    EXPECT_EQ(tree, "{v:array[0:dict{k:integer=7}, 1:dict{k:integer=7}]}");

    // Arrays that each hold the next ten times over: 10^5 leaves from a few bytes, under the
    // floor of the bound; 10^8 are refused before anything is built.
    for (const int levels : {5, 8}) {
        SCOPED_TRACE(levels);
        std::vector<std::string> objects;
        for (int level = 0; level < levels; ++level) {
            // The object at position level is object level + 2, and it holds ten references to the
            // next object. After 5 levels that gives 10^5 references to the one integer at the
            // bottom; after 8, it gives 10^8.
            objects.push_back(Array(std::vector<int>(10, 3 + level)));
        }
        objects.push_back("\x10\x01");
        const std::string bomb = Rooted(objects);
        Loaded loaded(bomb);
        if (levels == 5) {
            EXPECT_FALSE(loaded.doc->error) << loaded.doc->errorMessage;
            plistDict* node = loaded.doc->root->child("v");
            // Walks from "v" through element 9 at each level down to the last array, whose tenth
            // element is the integer 1.
            for (int level = 1; level < levels; ++level) {
                node = node->index(9);
            }
            EXPECT_EQ(node->GetInteger("9"), 1);
        } else {
            EXPECT_TRUE(loaded.doc->error);
            // The bound is 1048576 entries or 67108864 bytes of text. A refused file leaves the
            // root empty and writes no copy.
            EXPECT_EQ(loaded.doc->errorMessage,
                      "Shared objects expand beyond 1048576 entries or 67108864 bytes of text at "
                      "offset 45");
            EXPECT_EQ(loaded.doc->errorOffset, 45);
            EXPECT_EQ(loaded.doc->root->count(), 0);
            EXPECT_FALSE(std::filesystem::exists(loaded.copy));
        }
    }

    // One long string referenced from many places: few entries, but far too much text.
    std::vector<std::string> objects = {"\xAF\x11" + Be(3000, 2)};
    for (int i = 0; i < 3000; ++i) {
        objects[0] += Be(3, 2);
    }
    objects.push_back("\x5F\x12" + Be(100000, 4) + std::string(100000, 'x'));
    const std::string wide = Rooted(objects, {.refSize = 2});
    // Few entries but far too much text, so the outcome is TooLarge rather than Malformed.
    EXPECT_EQ(ReadBytes(wide, tree, why), BinaryReader::Outcome::TooLarge);
}

TEST(BinaryRefusal, ASmallFileOfEntriesDeepDownWritesNoHugeImage) {
    // 500 arrays each holding the next, the last holding one array 400 times over, which holds
    // 500 integers: 200,000 entries 502 levels down from a file of a few kilobytes, whose XML
    // form would be 100 MB of tabs.
    std::vector<std::string> objects;
    for (int i = 0; i < 500; ++i) {
        // objects[i] is object i + 2 and references i + 3, so the chain runs from object 2 to
        // object 501. Object 501 references 502, the array of 400 references to 503. Object 503
        // holds 500 references to the integer, which is object 504.
        objects.push_back(Array({3 + i}, 2));
    }
    objects.push_back("\xAF\x11" + Be(400, 2));
    for (int i = 0; i < 400; ++i) {
        objects.back() += Be(503, 2);
    }
    objects.push_back("\xAF\x11" + Be(500, 2));
    for (int i = 0; i < 500; ++i) {
        objects.back() += Be(504, 2);
    }
    objects.push_back("\x10\x01");
    const std::string bytes = Rooted(objects, {.refSize = 2});
    ASSERT_LT(bytes.size(), 8000u);
    Loaded loaded(bytes);
    plist& doc = *loaded.doc;
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    // The load itself succeeds, and, as every load, it leaves no XML copy.
    EXPECT_FALSE(std::filesystem::exists(loaded.copy));

    // The dump is refused, the clipboard left as it was.
    proplist::GetClipboard().SetText("before");
    doc.Dump();
    EXPECT_EQ(proplist::GetClipboard().Text(), "before");
    EXPECT_TRUE(doc.errorMessage.starts_with("Dump too large: ")) << doc.errorMessage;

    // A save writes the binary file, but not the copy, and says so.
    doc.error = false;
    doc.root->SetString("other", "change");
    doc.Save();
    EXPECT_TRUE(doc.error);
    EXPECT_TRUE(doc.errorMessage.starts_with("Could not save " + loaded.copy.string() +
                                             ": its XML form would take "))
        << doc.errorMessage;
    EXPECT_FALSE(std::filesystem::exists(loaded.copy));
    // The binary file got the change although the copy was refused. The last Save(true) shows that
    // a save without the copy succeeds.
    plist again(loaded.path);
    ASSERT_FALSE(again.error) << again.errorMessage;
    EXPECT_EQ(again.root->GetString("other"), "change");
    again.root->Remove("other");
    again.Save(true);
    EXPECT_FALSE(again.error) << again.errorMessage;
}

TEST(BinaryRefusal, NestingBeyondTheCapIsRefusedWithoutRecursion) {
    // The root, then arrays each holding the next; the last is empty and opens nothing.
    const auto chain = [](int arrays) {
        std::vector<std::string> objects;
        for (int i = 0; i < arrays; ++i) {
            // objects[i] is object i + 2 and references the next one with two-byte references; the
            // last array is empty. So chain(n) is the root plus n arrays.
            objects.push_back(i + 1 < arrays ? Array({3 + i}, 2) : Array({}));
        }
        return Rooted(objects, {.refSize = 2});
    };
    std::string tree;
    std::string why;
    // 512 containers open at once, the root among them, is the most that is read.
    EXPECT_EQ(ReadBytes(chain(512), tree, why), BinaryReader::Outcome::Read) << why;
    EXPECT_EQ(ReadBytes(chain(513), tree, why), BinaryReader::Outcome::TooDeep);
    EXPECT_EQ(why, "Nesting deeper than 512 levels");
    const std::string deep = chain(30000);
    // 30000 levels on a small stack: the refusal must come without recursion, and the message
    // includes an offset past the signature.
    OnSmallStack([&] {
        Loaded loaded(deep);
        EXPECT_TRUE(loaded.doc->error);
        EXPECT_TRUE(
            loaded.doc->errorMessage.starts_with("Nesting deeper than 512 levels at offset "))
            << loaded.doc->errorMessage;
        EXPECT_GT(loaded.doc->errorOffset, 8);
        // A save of a refused document writes nothing; its message becomes the plain "Not a plist
        // file".
        loaded.doc->Save();
        EXPECT_EQ(loaded.doc->errorMessage, "Not a plist file");
    });
}

// --- The XML copy beside a binary file ----------------------------------------------------------

// --- Reading value by value, with no tree -------------------------------------------------------

TEST(BinaryValues, HandedOverInOrderSharedObjectsEachTime) {
    // {"a": [1, -2, "é", 2.5, date], "b": <the same array>, "a": true, "c": data, "d": {},
    //  "e": UID 7, "f": 2^64 - 1, "g": 2^64 in 16 bytes}
    const std::string utf16 = std::string("\x61\x00\xE9", 3);
    // Keys at positions 0 and 2 both reference "a", so the dictionary holds a duplicate key.
    // Values 0 and 1 both reference object 8, the array, so one array is shared. Object 13 is 2^64
    // - 1 in 16 bytes, object 14 is 2^64.
    const std::string file = Assemble({
        Dict({1, 2, 1, 3, 4, 5, 6, 7}, {8, 8, 9, 10, 11, 12, 13, 14}),
        Ascii("a"),
        Ascii("b"),
        Ascii("c"),
        Ascii("d"),
        Ascii("e"),
        Ascii("f"),
        Ascii("g"),
        Array({15, 16, 17, 18, 19}),
        "\x09",
        "\x43xyz",
        Dict({}, {}),
        "\x80\x07",
        "\x14" + Be(0, 8) + Be(~std::uint64_t{0}, 8),
        "\x14" + Be(1, 8) + Be(0, 8),
        "\x10\x01",
        "\x13" + Be(static_cast<std::uint64_t>(-2), 8),
        utf16,
        "\x23" + Be(std::bit_cast<std::uint64_t>(2.5), 8),
        "\x33" + Be(std::bit_cast<std::uint64_t>(86400.0), 8),
    });
    // The shared array is handed over in full each time it is referenced. é comes as its UTF-8
    // bytes, the real as its bits and the date as seconds.
    const std::string array = "array 5\ninteger 1\ninteger -2\nstring \xC3\xA9\nreal " +
                              std::to_string(std::bit_cast<std::uint64_t>(2.5)) +
                              "\ndate 86400\nend\n";
    EventLog events;
    std::string message;
    std::uint64_t offset = 0;
    ASSERT_TRUE(proplist::ReadBinaryValues(file, events, message, offset)) << message;
    // Both "a" entries are handed over, in file order. The 16-byte integer that fits 64 bits comes
    // as Unsigned, and the one that does not comes as its decimal digits through WideInteger.
    EXPECT_EQ(events.log, "dict 8\nkey a\n" + array + "key b\n" + array +
                              "key a\ntrue\nkey c\ndata xyz\nkey d\ndict 0\nend\nkey e\nuid "
                              "7\nkey f\nunsigned 18446744073709551615\nkey g\nwide "
                              "18446744073709551616\nend\n");
    // The same bytes, read as a document, must build the tree these values make.
    EXPECT_TRUE(fuzzing::ValuesAgreeWithLoad(file));
}

TEST(BinaryValues, AnyRootAndTheRefusalsOfALoad) {
    // good is used below for its cuts: a root holding an array that references "x" twice.
    const std::string good = Rooted({Array({3, 3}), Ascii("x")});
    const struct {
        const char* name;
        std::string bytes;
        const char* log;  // nullptr: refused as a load refuses it
    } cases[] = {
        {"a string as the root", Assemble({Ascii("x")}), "string x\n"},
        {"an array as the root", Assemble({Array({1}), "\x08"}), "array 1\nfalse\nend\n"},
        // Which a load refuses, as its tree would write it back as a dictionary.
        {"a UID as the root", Assemble({"\x80\x2A"}), "uid 42\n"},
        {"a cycle", Rooted({Array({2})}), nullptr},
        {"a key that is no string", Assemble({Dict({1}, {1}), "\x10\x01"}), nullptr},
        {"a bad byte late in the file", Rooted({Array({3, 4}), Ascii("x"), "\x51\xFF"}), nullptr},
        {"too deep", Assemble(std::vector<std::string>(600, Array({0}))), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whatever the case, a value-by-value read and a load must agree: on the refusal, or on
        // the tree, or, for a UID root, on the value read alone.
        EXPECT_TRUE(fuzzing::ValuesAgreeWithLoad(c.bytes));
        EventLog events;
        std::string message;
        std::uint64_t offset = 0;
        // The read succeeds exactly when the case gives a log; otherwise it must refuse as a load
        // does.
        EXPECT_EQ(proplist::ReadBinaryValues(c.bytes, events, message, offset), c.log != nullptr)
            << message;
        if (c.log != nullptr) {
            EXPECT_EQ(events.log, c.log);
        }
    }
    // Every cut that still says it is a binary file.
    for (std::size_t size = 6; size < good.size(); ++size) {
        EXPECT_TRUE(fuzzing::ValuesAgreeWithLoad(good.substr(0, size))) << size;
    }
}

TEST(BinaryValues, AReaderOfTheValuesMayStopTheRead) {
    const std::string file = Rooted({Array({3, 3}), Ascii("x")});
    // Seven values: dict, key, array, two strings, two ends.
    for (int stopAt = 1; stopAt <= 7; ++stopAt) {
        EventLog events(stopAt);
        std::string message;
        std::uint64_t offset = 0;
        EXPECT_FALSE(proplist::ReadBinaryValues(file, events, message, offset)) << stopAt;
        EXPECT_EQ(message, "Not a plist file: the values were not taken at offset 0") << stopAt;
        // Nothing is handed over after the value refused.
        EXPECT_EQ(std::count(events.log.begin(), events.log.end(), '\n'), stopAt) << stopAt;
    }
    // An eighth value never comes, so a reader that would stop there lets the read finish.
    EventLog whole(8);
    std::string message;
    std::uint64_t offset = 0;
    EXPECT_TRUE(proplist::ReadBinaryValues(file, whole, message, offset));
}

TEST(BinaryCopy, WrittenBesideItBySavesNotByLoads) {
    // A scratch copy of the fixture, so that the copy written beside it is in a folder of its own.
    Loaded loaded(ReadFile(kData / "types.plistutil.bplist"));
    plist& doc = *loaded.doc;
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    EXPECT_EQ(doc.org, loaded.path);
    EXPECT_EQ(doc.savePath, loaded.copy);
    // A program that only reads a binary file leaves nothing beside it.
    EXPECT_FALSE(std::filesystem::exists(loaded.copy));
    doc.Save();
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    // Written by the library's own XML writer, with the default header lines.
    EXPECT_TRUE(ReadFile(loaded.copy)
                    .starts_with(PlistFile("").substr(0, PlistFile("").find("<dict>") + 7)));
    // The copy must load as XML into the same tree as the binary document.
    plist copy(loaded.copy);
    ASSERT_FALSE(copy.error) << copy.errorMessage;
    EXPECT_EQ(Describe(*copy.root), Describe(*doc.root));
    // Saving keeps the copy in step; Save(true) leaves no copy behind.
    doc.root->SetString("ascii", "changed");
    doc.Save();
    // A plain Save rewrites the copy with the change; Save(true) then removes it, leaving only the
    // binary file in the folder.
    EXPECT_EQ(plist(loaded.copy).root->GetString("ascii"), "changed");
    doc.Save(true);
    EXPECT_FALSE(std::filesystem::exists(loaded.copy));
    EXPECT_EQ(Names(loaded.folder.path()).size(), 1u) << "nothing is left behind";
    plist again(loaded.path);
    // The binary file stays binary after both saves, and holds the change.
    EXPECT_TRUE(again.isBinary);
    EXPECT_EQ(again.root->GetString("ascii"), "changed");
    again.Cleanup();
}

TEST(BinaryCopy, AnEarlierCopyIsReplacedAFileOfTheUsersIsNot) {
    const std::string bytes = ReadFile(kData / "plistlib.bplist");
    const std::string earlier = PlistFile("\t<key>old</key>\n\t<string>copy</string>");
    // A copy as a converter writes one, with the Apple doctype and an empty root dictionary. Like
    // the earlier copy, it counts as a copy of the document and is replaced on save.
    const std::string converterCopy =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD "
        "PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist "
        "version=\"1.0\">\n<dict/>\n</plist>\n";
    for (const std::string& old : {earlier, converterCopy}) {
        ScratchFolder folder;
        WriteFile(folder / "x.plist", bytes);
        WriteFile(folder / "x.plist temp", old);
        plist doc(folder / "x.plist");
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        // Loading leaves an existing copy untouched; only the save replaces it.
        EXPECT_EQ(ReadFile(folder / "x.plist temp"), old);
        doc.Save();
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        EXPECT_EQ(plist(folder / "x.plist temp").root->GetString("Name"), "Caf\u00e9 & <Bar>");
    }

    // A file of the user's own under the copy's name: the document loads from the binary
    // file, and a save writes the binary file and says what it could not write.
    ScratchFolder folder;
    const auto path = folder / "x.plist";
    const auto copy = folder / "x.plist temp";
    WriteFile(path, bytes);
    // A text that is not an XML property list sits under the copy's name.
    WriteFile(copy, "my own notes");
    plist doc(path);
    EXPECT_FALSE(doc.error) << doc.errorMessage;
    EXPECT_EQ(doc.root->GetString("Name"), "Caf\u00e9 & <Bar>");
    doc.root->SetString("Name", "saved");
    doc.Save();
    EXPECT_TRUE(doc.error);
    // The binary file is saved; the error names only the copy that could not be written and why.
    EXPECT_EQ(doc.errorMessage, "Could not save " + copy.string() +
                                    ": a file of that name, not an XML property list, is in "
                                    "the way");
    EXPECT_EQ(plist(path).root->GetString("Name"), "saved");
    doc.Cleanup();
    // The user's file survives both the save and Cleanup.
    EXPECT_EQ(ReadFile(copy), "my own notes");

    // A link under the copy's name is left alone as well, and so is what it points to.
    std::filesystem::remove(copy);
    WriteFile(folder / "target.plist", PlistFile(""));
    // A symbolic link under the copy's name: loading and Cleanup must leave the link in place and
    // its target unchanged.
    std::filesystem::create_symlink(folder / "target.plist", copy);
    plist linked(path);
    EXPECT_FALSE(linked.error) << linked.errorMessage;
    linked.Cleanup();
    EXPECT_TRUE(std::filesystem::is_symlink(copy));
    EXPECT_EQ(ReadFile(folder / "target.plist"), PlistFile(""));
}

TEST(BinaryCopy, ReadOnlyFolderStillLoadsAndTheSaveSaysWhy) {
    ScratchFolder folder;
    const auto path = folder / "ro.plist";
    std::filesystem::copy_file(kData / "plistlib.bplist", path);
    const std::string original = ReadFile(path);
    // The folder is made read-only, and the file is never changed, whatever happens.
    MakeReadOnly(folder.path());
    // Root may write anywhere: the load and save run as an ordinary user.
    const int status = RunAsOrdinaryUser([&] {
        plist doc(path);
        if (doc.error || doc.root->GetString("Name") != "Caf\u00e9 & <Bar>") {
            return 4;
        }
        doc.root->SetString("Name", "new");
        doc.Save();
        return doc.error &&
                       doc.errorMessage == "Could not save " + path.string() + ": Permission denied"
                   ? 0
                   : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(path), original);
    // A refused save leaves no temporary file in the folder.
    EXPECT_EQ(Names(folder.path()).size(), 1u) << "nothing is left behind";
}

// --- Locale -------------------------------------------------------------------------------------

TEST(BinaryLocale, ACommaDecimalLocaleChangesNoNumber) {
    // A German locale of our own, so that the test does not depend on the machine's.
    ScratchFolder locales;
    // localedef builds the locale into the scratch folder, and LOCPATH points the C library at it.
    const std::string make =
        "localedef -i de_DE -f UTF-8 '" + (locales / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
        GTEST_SKIP() << "localedef cannot make de_DE.UTF-8 (Debian package locales)";
    }
    const char* old = std::getenv("LOCPATH");
    // The old LOCPATH, or "" when it was unset, so that it can be put back afterwards.
    const std::string saved = old != nullptr ? old : "";
    ::setenv("LOCPATH", locales.path().c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char formatted[32];
    // A formatted 1.5 must come out as "1,5", showing that the locale is really in force.
    std::snprintf(formatted, sizeof formatted, "%.1f", 1.5);
    EXPECT_STREQ(formatted, "1,5") << "the locale is in force";

    ScratchFolder folder;
    const auto path = folder / "r.plist";
    std::filesystem::copy_file(kData / "types.plistlib.bplist", path);
    plist doc(path);
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    // Under the comma locale, a real is added and the file is saved; its text and every other
    // number must still use a point.
    doc.root->SetDouble("added", 1.5);
    const std::string before = Canonical(*doc.root);
    doc.Save();
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    plist again(path);
    // The C locale and LOCPATH are put back before the comparisons, which read the tree's texts
    // against plistlib's description.
    std::setlocale(LC_ALL, "C");
    if (old != nullptr) {
        ::setenv("LOCPATH", saved.c_str(), 1);
    } else {
        ::unsetenv("LOCPATH");
    }
    EXPECT_EQ(again.root->values.at("added"), "1.5");
    EXPECT_EQ(Canonical(*again.root), before);
    EXPECT_EQ(Plistlib(path), before);
    again.Cleanup();
}

}  // namespace
