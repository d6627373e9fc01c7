#pragma once

// The binary form of property lists ("bplist00"), read straight into a document's tree and
// written straight from it.
//
// The layout: an 8-byte signature, the objects, a table of the objects' offsets, and a 32-byte
// trailer that gives the sizes of offsets and references, the number of objects, the root's
// object number and where the offset table starts. Containers hold object numbers
// (references), so one object may be referenced from many places: the reader copies it out
// to each place, as the tree has no shared nodes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace proplist {

class plistDict;
namespace detail {
struct Entry;
}

namespace binary {

// Containers open at once while reading, the root included; the XML reader's limit too.
constexpr std::size_t kMaxDepth = 512;

// What a file may expand to once every shared object is copied out to each place that
// references it. A file without shared containers stays within one entry per byte, as each
// entry needs a reference of at least one byte; the floors leave room for small files that
// share a lot. Both bounds are checked before the tree is built.
constexpr std::uint64_t kEntriesPerByte = 4;
constexpr std::uint64_t kMinEntries = std::uint64_t{1} << 20;
constexpr std::uint64_t kTextPerByte = 64;
constexpr std::uint64_t kMinText = std::uint64_t{64} << 20;

std::uint64_t MaxEntries(std::size_t fileSize);
std::uint64_t MaxText(std::size_t fileSize);

// The codes that nodes give the built-in type names.
struct TypeCodes {
    std::uint16_t string, integer, real, boolean, date, data, dict, array;
};

// Dates count seconds from 2001-01-01 00:00:00 UTC. Days are counted from 1970-01-01 in the
// proleptic Gregorian calendar.
struct Civil {
    std::int64_t year;
    std::int64_t month;
    std::int64_t day;
};

constexpr std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

constexpr Civil CivilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
    const std::int64_t month = shifted < 10 ? shifted + 3 : shifted - 9;
    return Civil{yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month,
                 dayOfYear - (153 * shifted + 2) / 5 + 1};
}

constexpr std::int64_t kDays2001 = DaysFromCivil(2001, 1, 1);
// The dates a date's text holds: the years 1 to 9999.
constexpr double kFirstDate = static_cast<double>((DaysFromCivil(1, 1, 1) - kDays2001) * 86400);
constexpr double kLastDate =
    static_cast<double>((DaysFromCivil(10000, 1, 1) - kDays2001) * 86400 - 1);

}  // namespace binary

// Reads a binary property list into an empty root dictionary. Nothing in the file is trusted:
// every offset, reference, count and length is checked before use, nesting is followed with
// stacks of its own (never by recursion), and a first pass over the objects refuses cycles,
// nesting beyond binary::kMaxDepth and expansion beyond the bounds above before the tree
// is built.
class BinaryReader {
  public:
    enum class Outcome {
        Read,
        Malformed,  // not a binary property list this library can hold
        TooDeep,    // nested beyond binary::kMaxDepth
        TooLarge,   // shared objects expand beyond the bounds
    };

    // Fills root (empty, attached to its document) from bytes. On any outcome but Read, why
    // says what was wrong and root may hold part of the tree, which the caller discards.
    static Outcome Read(std::string_view bytes, plistDict& root, std::string& why);

    // The codes of the built-in type names.
    static const binary::TypeCodes& Codes();

  private:
    // An object's marker, element count and where its payload starts.
    struct Object {
        std::uint8_t marker = 0;
        std::uint64_t count = 0;
        std::size_t payload = 0;
        std::uint8_t kind() const { return marker >> 4; }
        bool IsContainer() const { return kind() == 0xA || kind() == 0xD; }
        bool IsDict() const { return kind() == 0xD; }
    };

    explicit BinaryReader(std::string_view bytes) : data_(bytes) {}

    bool ReadTrailer();
    std::uint64_t Be(std::size_t at, std::size_t width) const;
    // The object numbered ref, its bounds checked; false when it does not lie in the file.
    bool Parse(std::uint64_t ref, Object& object);
    // The reference of element i (of count) of a container, or of the value of entry i of a
    // dictionary.
    std::uint64_t Ref(const Object& container, std::uint64_t i) const;
    std::uint64_t ValueRef(const Object& container, std::uint64_t i) const;

    Outcome Check();
    bool TextBound(const Object& object, std::uint64_t& bound);
    Outcome Build(plistDict& root);
    bool AppendText(std::string& out, const Object& object);
    bool AppendScalar(plistDict& node, detail::Entry& entry, const Object& object);
    Outcome Fail(Outcome outcome, std::string why) {
        why_ = std::move(why);
        return outcome;
    }

    std::string_view data_;
    std::size_t refSize_ = 0;
    std::size_t offsetSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t top_ = 0;
    std::size_t offsetTable_ = 0;
    std::string why_;
    std::string key_;
};

// Writes a tree in the binary form: one object per value, equal scalars (strings and keys
// above all) written once, references and offsets in the fewest bytes that hold them,
// integers in their smallest form. Time and memory are linear in the size of the tree.
class BinaryWriter {
  public:
    // The binary form of root; false, with why, for a value the binary form cannot hold.
    static bool Write(const plistDict& root, std::string& bytes, std::string& why);

  private:
    struct Container {
        const plistDict* node;
        std::uint64_t id;
        std::size_t firstRef;
        std::size_t count;
    };
    struct Slot {
        std::uint64_t hash;
        std::uint32_t id;  // plus one; 0 marks an empty slot
        std::uint32_t length;
    };

    explicit BinaryWriter(std::string& out) : out_(out) {}

    bool Flatten(const plistDict& root, std::string& why);
    // The object number of the value of entry (of node), a new one unless an equal scalar has
    // been written; false, with why, when the value has no binary form.
    bool ValueId(const plistDict& node, const detail::Entry& entry, std::uint64_t& id,
                 std::string& why);
    std::uint64_t StringId(std::string_view text, bool& ok);
    // Takes the scalar just encoded at out_[start...] as an object, or drops it for an equal one
    // written before.
    std::uint64_t Intern(std::size_t start);
    void Grow();
    void WriteContainers();
    void WriteTable();

    std::string& out_;
    std::vector<Container> containers_;
    std::vector<std::uint64_t> refs_;
    std::vector<std::uint64_t> offsets_;
    // Scalars written so far, by the hash of their bytes.
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    std::size_t refSize_ = 0;
    std::string scratch_;
};

}  // namespace proplist
