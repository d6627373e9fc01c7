// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// The binary form of property lists ("bplist00"), read straight into a document's tree and
// written straight from it.
//
// The layout: an 8-byte signature, the objects, a table of the objects' offsets, and a 32-byte
// trailer that gives the sizes of offsets and references, the number of objects, the root's
// object number and where the offset table starts. Containers hold object numbers
// (references), so one object may be referenced from many places: the reader copies it out
// to each place, as the tree has no shared nodes.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nesting.h"

#include "arena.h"
#include "probing.h"

namespace proplist {

class plistDict;
class ValueEvents;

namespace binary {

// Containers open at once while reading, the root included: the XML reader's limit.
using proplist::kMaxDepth;

// What a file may expand to once every shared object is copied out to each place that
// references it. A file without shared containers stays within one entry per byte, as each
// entry needs a reference of at least one byte; the floors leave room for small files that
// share a lot. Both bounds are checked before a shared container is copied out.
// Text is counted by upper bounds, the same in the reader and the writer, which refuses to write
// a file that the reader would refuse: what one writes, the other reads.
constexpr std::uint64_t kEntriesPerByte = 4;
constexpr std::uint64_t kMinEntries = std::uint64_t{1} << 20;
constexpr std::uint64_t kTextPerByte = 256;
constexpr std::uint64_t kMinText = std::uint64_t{64} << 20;

std::uint64_t MaxEntries(std::size_t fileSize);
std::uint64_t MaxText(std::size_t fileSize);

// Upper bounds on the text of a scalar once read: the digits of a 128-bit integer and its
// sign; the shortest text of a double; a date; "false"; a UID's "CF$UID" key and digits. A
// string counts its length in ASCII, three bytes a unit in UTF-16; data its base64 length.
constexpr std::uint64_t kIntText = 40;
constexpr std::uint64_t kRealText = 32;
// A date's text holds its whole seconds and, when it has one, the fraction of a second in as
// many decimals as bring the exact value back (see AppendDateText): at most 17, but for a date
// less than a second from 2001-01-01, whose fraction may be as small as a double is.
constexpr std::uint64_t kDateText = 40;
constexpr std::uint64_t kNearDateText = 360;
inline std::uint64_t DateTextBound(double seconds) {
    return seconds > -1 && seconds < 1 && seconds != 0 ? kNearDateText : kDateText;
}
constexpr std::uint64_t kBoolText = 5;
constexpr std::uint64_t kUidText = 6 + 20;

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

// The text of a date of seconds from 2001 ("2024-03-05T14:07:09.25Z"), which must lie in the
// years 1 to 9999: whole seconds as the tree keeps them, then a fraction of a second in the
// fewest decimals that give back exactly this double, counted from the whole second before.
// ParseDateText reads it back to the same bits (but for -0, read as 0); the XML form, which
// other readers take with whole seconds only, leaves the fraction out.
void AppendDateText(std::string& out, double seconds);
// "2024-03-05T14:07:09Z", with a fraction of a second or not, the time or its seconds left out,
// the "Z" too; false for any other text or a date outside the years 1 to 9999.
bool ParseDateText(std::string_view text, double& seconds);

// The text of a real: the shortest that reads back to the same double, but for a not-a-number
// other than the usual one (0x7FF8000000000000, or with its sign bit, "nan" and "-nan"), whose
// sign and payload (the low 52 bits) are kept as "nan(0x1)" or "-nan(0x8000000000001)".
// ParseRealText reads either back to the same bits.
void AppendRealText(std::string& out, double value);
bool ParseRealText(std::string_view text, double& value);

// Zeroed memory of a fixed size, its pages mapped all at once: where every page is used, far
// quicker than taking a fault on each page as it is first touched.
class Pages {
  public:
    explicit Pages(std::size_t bytes);
    ~Pages();
    Pages(Pages&& other) noexcept { Swap(other); }
    Pages& operator=(Pages&& other) noexcept {
        Swap(other);
        return *this;
    }
    char* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    void Swap(Pages& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(room_, other.room_);
        std::swap(mapped_, other.mapped_);
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t room_ = 0;  // the bytes mapped
    bool mapped_ = false;
};

// A fixed number of zeroed Ts (trivial types, for which all bits zero is a value) in Pages.
template <typename T>
class PageArray {
  public:
    PageArray() : pages_(0) {}
    explicit PageArray(std::size_t count) : pages_(count * sizeof(T)), count_(count) {}
    T& operator[](std::size_t i) { return data()[i]; }
    T* data() { return reinterpret_cast<T*>(pages_.data()); }
    std::size_t size() const { return count_; }

  private:
    Pages pages_;
    std::size_t count_ = 0;
};

// Values by object number, all zero at first. Over every number (an array) when the file's
// objects could each be referenced; otherwise a hash table of the numbers used, so that an
// offset table claiming far more objects than the file references costs memory only for those
// it does. The table's hash is seeded per process: no file can make its numbers collide.
template <typename T>
class RefMap {
  public:
    void Reset(std::uint64_t count, bool dense) {
        dense_ = dense;
        array_ = dense ? PageArray<T>(static_cast<std::size_t>(count)) : PageArray<T>();
        refs_.assign(dense ? 0 : 64, 0);
        values_.assign(dense ? 0 : 64, T{});
        used_ = 0;
    }
    T Get(std::uint64_t ref) {
        if (dense_) {
            return ref < array_.size() ? array_[static_cast<std::size_t>(ref)] : T{};
        }
        const std::size_t at = Find(ref);
        return refs_[at] != 0 ? values_[at] : T{};
    }
    T& At(std::uint64_t ref) {
        if (dense_) {
            return array_[static_cast<std::size_t>(ref)];
        }
        std::size_t at = Find(ref);
        if (refs_[at] == 0) {
            if (detail::probing::Exceeds(used_ + 1, refs_.size(), detail::probing::kHalf)) {
                Grow();
                at = Find(ref);
            }
            refs_[at] = ref + 1;
            ++used_;
        }
        return values_[at];
    }

  private:
    std::size_t Find(std::uint64_t ref) const;
    void Grow();

    bool dense_ = true;
    PageArray<T> array_;
    std::vector<std::uint64_t> refs_;  // plus one; 0 marks an empty place
    std::vector<T> values_;
    std::size_t used_ = 0;
};

// base64 text as the bytes it stands for into out: the standard alphabet, white space
// ignored, the padding optional; false for any other text.
bool DecodeBase64(std::string_view text, std::string& out);
// bytes in standard base64, padded, on one line.
void AppendBase64(std::string& out, const unsigned char* bytes, std::size_t size);

}  // namespace binary

// Reads a binary property list into an empty root dictionary. Nothing in the file is trusted:
// every offset, reference, count and length is checked before use, nesting is followed with
// stacks of its own (never by recursion), and each container is checked where it is first
// met, before it is built: cycles, nesting beyond binary::kMaxDepth and expansion beyond the
// bounds above are refused before a shared container is copied out.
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
    // The same, with where: the offset in bytes of what was wrong.
    static Outcome Read(std::string_view bytes, plistDict& root, std::string& why,
                        std::uint64_t& where);
    // The same for a root of any type, when scalarRoot is given: an array root makes root an
    // array, and a scalar root becomes the one element of scalarRoot (an empty array node,
    // whose entries own their texts). Without scalarRoot only a dictionary root is read.
    static Outcome Read(std::string_view bytes, plistDict& root, plistDict* scalarRoot,
                        std::string& why, std::uint64_t& where);

    // Reads bytes with a root of any type, a UID's too, handing its values to events rather
    // than building a tree; the same checks, bounds and refusals. Events that return false stop the
    // read, which is then refused with why "the values were not taken", unless the checks refuse
    // the file first.
    static Outcome Read(std::string_view bytes, ValueEvents& events, std::string& why,
                        std::uint64_t& where);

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
    // The unsigned big-endian number of width bytes at data_[at].
    [[gnu::always_inline]] std::uint64_t Be(std::size_t at, std::size_t width) const {
        const auto* bytes = reinterpret_cast<const unsigned char*>(data_.data()) + at;
        switch (width) {
            case 1:
                return bytes[0];
            case 2:
                return (std::uint64_t{bytes[0]} << 8) | bytes[1];
            case 4:
                return (std::uint64_t{bytes[0]} << 24) | (std::uint64_t{bytes[1]} << 16) |
                       (std::uint64_t{bytes[2]} << 8) | bytes[3];
            default: {
                std::uint64_t value = 0;
                for (std::size_t i = 0; i < width; ++i) {
                    value = (value << 8) | bytes[i];
                }
                return value;
            }
        }
    }
    // The object numbered ref, its bounds checked; false when it does not lie in the file.
    // Objects are referenced many times over; each is parsed and checked once.
    bool Parse(std::uint64_t ref, Object& object) {
        const std::uint64_t known = parsed_.Get(ref);
        if (known != 0) {
            object.marker = static_cast<std::uint8_t>(known & 0xFF);
            object.count = (known >> 8) & 0xFFFFFF;
            object.payload = static_cast<std::size_t>(known >> 32);
            return true;
        }
        return ParseFirst(ref, object);
    }
    // Object ref (a key or a value): parsed unless the caller parsed it already.
    Object ObjectOf(std::uint64_t ref, const Object* parsed) {
        Object object;
        if (parsed != nullptr) {
            object = *parsed;
        } else {
            Parse(ref, object);
        }
        return object;
    }
    bool ParseFirst(std::uint64_t ref, Object& object);
    bool ParseAt(std::uint64_t ref, Object& object);
    // The steps of ParseAt, which runs for every object of a file: always inlined, so that
    // they cost no calls (the compiler would keep the larger ones apart, for their messages).
    [[gnu::always_inline]] inline bool LocateObject(std::uint64_t ref, std::size_t& offset);
    [[gnu::always_inline]] inline bool MeasureMarker(std::uint64_t ref, std::size_t offset,
                                                     std::uint8_t marker, std::size_t& width,
                                                     std::size_t& unit);
    [[gnu::always_inline]] inline bool ReadCount(std::uint64_t ref, std::size_t offset,
                                                 std::size_t& at, std::uint64_t& count);
    bool RunsPast(std::uint64_t ref, std::size_t offset);
    // The reference of element i (of count) of a container, or of the value of entry i of a
    // dictionary.
    std::uint64_t Ref(const Object& container, std::uint64_t i) const {
        return Be(container.payload + static_cast<std::size_t>(i) * refSize_, refSize_);
    }
    std::uint64_t ValueRef(const Object& container, std::uint64_t i) const {
        return Ref(container, container.count + i);
    }

    // The pass that checks and builds, and its steps: those taken for every entry inlined, as
    // ParseAt's are.
    struct Walk;
    struct Frame;  // a container open in the pass
    // The info of a frame that copies a container met before: it counts for nothing in checks.
    static constexpr std::uint32_t kCopy = UINT32_MAX;
    Outcome Build(plistDict& root);
    Outcome StartWalk(Walk& walk, Object& root, plistDict& node);
    [[gnu::always_inline]] inline Outcome CloseContainer(Walk& walk);
    [[gnu::always_inline]] inline Outcome ParseEntry(Walk& walk, const Frame& frame,
                                                     std::uint64_t i, std::uint64_t& valueRef,
                                                     std::uint64_t& keyText);
    [[gnu::always_inline]] inline Outcome CheckEntry(Walk& walk, Frame& frame);
    [[gnu::always_inline]] inline Outcome CheckContainer(Walk& walk, Frame& frame,
                                                         std::uint64_t valueRef,
                                                         std::uint32_t& info);
    [[gnu::always_inline]] inline Outcome WithinBounds(const Walk& walk, const Frame& frame);
    [[gnu::always_inline]] inline Outcome BuildEntry(Walk& walk, Frame& frame, std::uint64_t i,
                                                     std::uint64_t valueRef, std::uint32_t info);
    Outcome Unbuilt(Walk& walk, const Object& value, std::uint32_t info);
    Outcome CopyEntry(Walk& walk, Frame& frame);
    [[gnu::always_inline]] inline bool MakeEntry(Walk& walk, Frame& frame, std::uint64_t i,
                                                 const Object* key, std::uint64_t valueRef,
                                                 const Object* parsed, std::uint32_t info);
    void Stop(Walk& walk);
    // The steps of MakeEntry when the values go to events_: no node is touched.
    bool HandEntry(Walk& walk, Frame& frame, std::uint64_t i, const Object* key,
                   std::uint64_t valueRef, const Object* parsed, std::uint32_t info);
    bool HandContainer(Walk& walk, const Frame& frame, const Object& value, std::uint32_t info);
    bool HandScalar(const Object& object);
    bool HandInteger(const Object& object);
    // What the events refused: building stops there.
    bool Declined() { return Bad("the values were not taken", 0); }
    // The double of a real object, a single one widened with its not-a-number's payload.
    double RealOf(const Object& object) const;
    // The seconds of a date object; false, with why, outside the years 1 to 9999.
    bool DateOf(const Object& object, double& seconds);
    // The number of a UID object; false, with why, beyond 64 bits.
    bool UidOf(const Object& value, std::uint64_t& uid);
    Outcome TooLarge(const Walk& walk, std::uint64_t where);
    Outcome TooDeep(std::uint64_t where);
    [[gnu::always_inline]] inline bool TextBound(const Object& object, std::uint64_t& bound);
    [[gnu::always_inline]] inline detail::Entry* KeyedEntry(plistDict& node, const Object& object,
                                                            std::uint64_t i, const Object* parsed,
                                                            std::uint64_t (&seen)[4]);
    // The key text of object keyRef, not met of late: made, and remembered.
    const detail::KeyText* NewKey(std::uint64_t keyRef, const Object* parsed);
    bool KeyTextOf(const Object& key, std::string_view& keyText);
    bool AppendUid(plistDict& node, detail::Entry& entry, const Object& value);
    bool AppendText(std::string& out, const Object& object);
    // Gives node room for count entries: lent by the document's store when there is one.
    void Room(plistDict& node, std::uint64_t count);
    // Stores text as entry's value; false, with why, when no entry can hold it.
    bool SetValue(detail::Entry& entry, std::string_view text);
    bool AppendScalar(plistDict& node, detail::Entry& entry, const Object& object);
    Outcome Fail(Outcome outcome, std::string why, std::uint64_t where) {
        why_ = std::move(why);
        where_ = where;
        return outcome;
    }
    bool Bad(std::string why, std::uint64_t where) {
        why_ = std::move(why);
        where_ = where;
        return false;
    }
    // Where object ref starts (its entry in the offset table having been checked).
    std::uint64_t OffsetOf(std::uint64_t ref) const {
        return Be(offsetTable_ + static_cast<std::size_t>(ref) * offsetSize_, offsetSize_);
    }

    std::string_view data_;
    // Where the values go when no tree is built.
    ValueEvents* events_ = nullptr;
    // Where a scalar root goes; nullptr when only a dictionary is read as a root.
    plistDict* scalarRoot_ = nullptr;
    // The root object is a scalar.
    bool topScalar_ = false;
    // Every object parsed so far, as its payload's offset, count and marker in 32, 24 and 8
    // bits; 0 for one not parsed yet, or too large to be kept so.
    binary::RefMap<std::uint64_t> parsed_;
    // Where the reference being followed lies, for a message about it.
    std::uint64_t refAt_ = 0;
    std::size_t refSize_ = 0;
    std::size_t offsetSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t top_ = 0;
    std::size_t offsetTable_ = 0;
    std::string why_;
    std::uint64_t where_ = 0;
    std::string key_;
    // Where the texts go: the document's store, each key text once; without a document each
    // entry owns its texts.
    detail::TextArena* arena_ = nullptr;
    std::optional<detail::KeyInterner> keys_;
    // The key texts made for the key objects met last, by their object number.
    struct RecentKey {
        std::uint64_t ref = 0;
        const detail::KeyText* shared = nullptr;
        std::uint64_t bound = 0;  // of the key's text, as the checks count it
    };
    std::array<RecentKey, 256> recentKeys_{};
    // The values made for the scalar objects met last, by their object number: a file holds
    // an equal value once, which its entries all reference, and the value made for it is
    // taken again, a long one sharing its text in the store. Kept only with a store.
    struct RecentValue {
        std::uint64_t ref = UINT64_MAX;  // no object's number
        const char* text = nullptr;      // in the store, when the entry does not hold it
        std::uint32_t length = 0;
        std::uint16_t type = 0;
        char chars[detail::Entry::kInlineSize] = {};
    };
    // A fixed number, so that a value's place is found with a mask, not a division.
    static constexpr std::size_t kRecentValues = 2048;
    std::vector<RecentValue> recentValues_;  // empty, or kRecentValues of them
    // Makes entry of node hold the value made for object ref before, if it is remembered.
    [[gnu::always_inline]] inline bool ReuseValue(plistDict& node, detail::Entry& entry,
                                                  std::uint64_t ref);
    // Remembers the scalar value just made in entry for object ref.
    [[gnu::always_inline]] inline void RememberValue(const detail::Entry& entry, std::uint64_t ref);
    std::string value_;
};

// Writes a tree in the binary form: one object per value, but equal strings and keys (found by
// a hash with a secret of the process's own, so that no tree can be made whose strings all
// collide) and equal booleans and small integers written once; references and offsets in the
// fewest bytes that hold them, integers in their smallest form. Time and memory are linear in
// the size of the tree, and the file is handed on in pieces as it is made.
namespace binary {

// The bytes being made, in a string grown ahead of them and written through a cursor: a small
// object costs a store or two rather than a call to append. The string is longer than the
// bytes until Finish.
class Output {
  public:
    explicit Output(std::string& text) : text_(text) {}
    // Room for n more bytes, which the caller fills at once.
    [[gnu::always_inline]] char* Take(std::size_t n) {
        if (text_.size() - used_ < n) {
            Grow(n);
        }
        char* at = text_.data() + used_;
        used_ += n;
        return at;
    }
    void Push(char c) { *Take(1) = c; }
    void Append(std::string_view bytes) {
        if (!bytes.empty()) {
            std::memcpy(Take(bytes.size()), bytes.data(), bytes.size());
        }
    }
    std::size_t size() const { return used_; }
    std::string_view view() const { return {text_.data(), used_}; }
    void Clear() { used_ = 0; }
    // Cuts the string to the bytes made.
    void Finish() { text_.resize(used_); }

  private:
    [[gnu::noinline]] void Grow(std::size_t n) {
        text_.resize(std::max({text_.size() * 2, used_ + n, std::size_t{4096}}));
    }

    std::string& text_;
    std::size_t used_ = 0;
};

}  // namespace binary

class BinaryWriter {
  public:
    // Receives the file piece by piece, in order.
    using Sink = std::function<void(std::string_view)>;

    // The binary form of root, whole; false, with why, for a value the binary form cannot hold.
    static bool Write(const plistDict& root, std::string& bytes, std::string& why);
    // The same, handed to sink as it is made; on false, what sink received is no whole file.
    static bool Write(const plistDict& root, const Sink& sink, std::string& why);
    // A file whose root is the one element of holder, a scalar, handed to sink.
    static bool WriteScalar(const plistDict& holder, const Sink& sink, std::string& why);

  private:
    // A string written so far: its text, which stays in the tree, and its object.
    struct Slot {
        const char* text;
        std::uint32_t size;
        std::uint32_t hash;
        std::uint32_t id;  // plus one; 0 marks an empty slot
        std::uint32_t ascii;
    };
    // A container to be written: its node, object number, and count of entries, with the top
    // bit set for an array.
    struct Container {
        const plistDict* node;
        std::uint32_t id;
        std::uint32_t countAndKind;
        std::uint32_t depth;  // containers open at once down to this one, the root included
    };
    static constexpr std::uint32_t kArrayBit = 0x80000000u;
    // A place in the table of strings: small, so that the table stays in the caches.
    struct Probe {
        std::uint32_t hash;
        std::uint32_t string;  // in strings_, plus one; 0 marks an empty place
    };

    BinaryWriter(const Sink* sink, std::string& out) : sink_(sink), out_(out) {}

    bool Run(const plistDict& root, std::string& why);
    bool RunScalar(const plistDict& holder, std::string& why);
    // Room for the containers and references of root, so that nothing is copied as it grows.
    void Reserve(const plistDict& root);
    bool Flatten(const plistDict& root, std::string& why);
    // The object numbers of the keys of a dictionary's entries, in order, into the references.
    bool KeyIds(const plistDict& node, const detail::Entry* entries, std::size_t count,
                std::string& why);
    // The object number of the value of entry (of node, depth containers down); false, with
    // why, when the value has no binary form. A string's hash is given, worked out ahead so that
    // its place in the table is fetched from memory while other entries are written.
    [[gnu::always_inline]] inline bool ValueId(const plistDict& node, std::uint32_t depth,
                                               const detail::Entry& entry, std::uint32_t hash,
                                               std::uint32_t& id, std::string& why);
    // The steps of ValueId, which runs for every entry of a tree: inlined, as the reader's are.
    // ValueId for a container: a UID's written here, any other's written later.
    [[gnu::always_inline]] inline bool ContainerId(const plistDict& node, std::uint32_t depth,
                                                   const detail::Entry& entry, std::uint32_t& id,
                                                   std::string& why);
    // The number of the UID that child shows, if it shows one.
    [[gnu::always_inline]] static inline bool UidOf(const plistDict& child, std::uint64_t& uid);
    [[gnu::always_inline]] inline bool PutScalar(const plistDict& node, const detail::Entry& entry,
                                                 std::uint32_t*& common, std::string& why);
    [[gnu::always_inline]] inline bool PutData(const plistDict& node, const detail::Entry& entry,
                                               std::string& why);
    // The object number of a string, written unless an equal one has been; false when the
    // text is not UTF-8.
    bool StringId(std::string_view text, std::uint32_t hash, std::uint32_t& id);
    // A new object number for the object that starts at offset.
    std::uint32_t NewObject(std::uint64_t offset);
    std::uint64_t Position() const { return written_ + out_.size(); }
    // Hands what is made so far to the sink, once there is enough of it.
    void Drain(bool all = false);
    void Grow();
    void WriteContainers();
    void WriteTable();

    const Sink* sink_;
    binary::Output out_;
    std::uint64_t written_ = 0;  // bytes already handed to the sink
    // Containers in the order they were met, which is the order they are written in, the
    // references of each in turn, and the offset of every object.
    binary::PageArray<Container> containers_;
    std::size_t containerCount_ = 0;
    binary::PageArray<std::uint32_t> refs_;
    std::size_t refCount_ = 0;
    // Sized once for as many objects and strings as the tree can make (one for each reference,
    // and the root): a large tree's tables in huge pages, none of them copied as they fill.
    binary::PageArray<std::uint64_t> offsets_;
    std::size_t objectCount_ = 0;
    bool tooMany_ = false;
    binary::PageArray<Slot> strings_;
    std::size_t stringCount_ = 0;
    binary::PageArray<Probe> probes_;
    // The strings met most recently, by hash: keys and common values are found here, in memory
    // the processor keeps at hand, without a look into the large table.
    binary::PageArray<Slot> recent_{1024};
    // The keys of the dictionary written last, by position: dictionaries side by side tend to
    // hold the same keys in the same order.
    static constexpr std::size_t kLastKeys = 64;
    Slot lastKeys_[kLastKeys] = {};
    // The objects of the integers 0 to 255, false and true, plus one; 0 when not yet written.
    std::uint32_t common_[258] = {};
    std::size_t refSize_ = 0;
    // Bytes of the object being made, before the header that counts them: decoded data, UTF-16.
    std::string scratch_;
    std::vector<std::uint32_t> hashes_;
    // What the tree comes to once read back, as the reader bounds it.
    std::uint64_t entries_ = 0;
    std::uint64_t text_ = 0;
};

}  // namespace proplist
