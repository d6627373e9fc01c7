// SPDX-License-Identifier: BSD-2-Clause
// Writing the binary form of property lists from the tree.
//
// One pass over the tree gives every value its object number: scalars are written as they are
// met, but a string equal to one written before takes the earlier one's number; containers get
// their number when their parent is walked, and a list of the numbers they reference. Once the
// number of objects, and so the size of a reference, is known, the containers follow the
// scalars, then the offset table and the trailer. Readers find objects through the table, so
// the order of objects in the file is free.

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <type_traits>

#include <proplist/plist.h>
#include "binary.h"
#include "hash.h"
#include "probing.h"
#include "text.h"
#include "types.h"

namespace proplist {

namespace binary {

bool DecodeBase64(std::string_view text, std::string& out) {
    static const auto kValues = [] {
        std::array<std::int8_t, 256> values{};
        values.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) {
            values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
        }
        return values;
    }();
    out.clear();
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t bits = 0;
    int pending = 0;
    std::size_t digits = 0;
    std::size_t padding = 0;
    // Whole groups of four digits, as the text mostly runs, three bytes at a time; the rest,
    // from the first blank or padding on, one digit at a time below.
    std::size_t start = 0;
    char group[3];
    for (; start + 4 <= text.size(); start += 4) {
        // Every digit's value below 64; anything else, 0xFF here.
        std::uint32_t values[4];
        for (std::size_t i = 0; i < 4; ++i) {
            values[i] =
                static_cast<unsigned char>(kValues[static_cast<unsigned char>(text[start + i])]);
        }
        if ((values[0] | values[1] | values[2] | values[3]) > 63) {
            break;
        }
        const std::uint32_t word =
            (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
        group[0] = static_cast<char>(word >> 16);
        group[1] = static_cast<char>((word >> 8) & 0xFF);
        group[2] = static_cast<char>(word & 0xFF);
        out.append(group, 3);
    }
    digits = start;
    for (const char c : text.substr(start)) {
        if (text::IsSpace(c)) {
            continue;
        }
        if (c == '=') {
            ++padding;
            continue;
        }
        const std::int8_t value = kValues[static_cast<unsigned char>(c)];
        if (value < 0 || padding > 0) {
            return false;
        }
        ++digits;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            out.push_back(static_cast<char>((bits >> pending) & 0xFF));
        }
    }
    return digits % 4 != 1 && padding <= 2 && (padding == 0 || (digits + padding) % 4 == 0);
}

}  // namespace binary

namespace {

using binary::DecodeBase64;

using text::IsSpace;
using text::TrimSpace;

using detail::Entry;
namespace probing = detail::probing;

// At most seven in ten places of the table of strings taken: short probes in a table that
// stays small.
constexpr probing::Load kProbesLoad{7, 10};

std::size_t BytesFor(std::uint64_t value) {
    return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFF ? 4 : 8;
}

// Writes count numbers of values at p, each big-endian in width bytes (1, 2, 4 or 8): one
// loop for each width, so that each is unrolled.
template <typename Number>
void PutAllBe(char* p, const Number* values, std::size_t count, std::size_t width) {
    const auto put = [&](auto bytes) {
        for (std::size_t i = 0; i < count; ++i, p += bytes) {
            const auto value = static_cast<std::uint64_t>(values[i]);
            for (std::size_t b = 0; b < bytes; ++b) {
                p[b] = static_cast<char>(value >> (8 * (bytes - 1 - b)));
            }
        }
    };
    if (width == 1) {
        put(std::integral_constant<std::size_t, 1>{});
    } else if (width == 2) {
        put(std::integral_constant<std::size_t, 2>{});
    } else if (width == 4) {
        put(std::integral_constant<std::size_t, 4>{});
    } else {
        put(std::integral_constant<std::size_t, 8>{});
    }
}

void PutBe(binary::Output& out, std::uint64_t value, std::size_t width) {
    char* at = out.Take(width);
    for (std::size_t i = 0; i < width; ++i) {
        at[width - 1 - i] = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
}

// An integer the binary form holds: -2^63 to 2^64 - 1.
struct Whole {
    bool negative = false;
    std::uint64_t magnitude = 0;
};

bool ParseWhole(std::string_view text, Whole& whole) {
    whole = Whole{};
    // Up to nineteen digits, as integers mostly are, fit without a check for overflow.
    if (!text.empty() && text.size() <= 19) {
        std::uint64_t value = 0;
        std::size_t i = 0;
        for (; i < text.size(); ++i) {
            const auto digit = static_cast<unsigned char>(text[i] - '0');
            if (digit > 9) {
                break;
            }
            value = value * 10 + digit;
        }
        if (i == text.size()) {
            whole.magnitude = value;
            return true;
        }
    }
    text = TrimSpace(text);
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        whole.negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), whole.magnitude);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return false;
    }
    if (whole.magnitude == 0) {
        whole.negative = false;
    }
    return !whole.negative || whole.magnitude <= (std::uint64_t{1} << 63);
}

void PutWhole(binary::Output& out, const Whole& whole) {
    const std::uint64_t m = whole.magnitude;
    if (whole.negative) {
        // Negative integers are always written in eight bytes, two's complement.
        out.Push('\x13');
        PutBe(out, ~m + 1, 8);
    } else if (m <= 0xFF) {
        out.Push('\x10');
        PutBe(out, m, 1);
    } else if (m <= 0xFFFF) {
        out.Push('\x11');
        PutBe(out, m, 2);
    } else if (m <= 0xFFFFFFFF) {
        out.Push('\x12');
        PutBe(out, m, 4);
    } else if (m < (std::uint64_t{1} << 63)) {
        out.Push('\x13');
        PutBe(out, m, 8);
    } else {
        // Eight bytes would read back as negative: the sixteen-byte form holds the rest.
        out.Push('\x14');
        PutBe(out, 0, 8);
        PutBe(out, m, 8);
    }
}

// A marker with a count of elements; counts from 15 up follow as an integer object.
void PutHeader(binary::Output& out, std::uint8_t kind, std::uint64_t count) {
    if (count < 15) {
        out.Push(static_cast<char>((std::uint64_t{kind} << 4) | count));
    } else {
        out.Push(static_cast<char>((kind << 4) | 0xF));
        PutWhole(out, Whole{false, count});
    }
}

// A string object: ASCII as it stands, anything else as UTF-16, made in units first (one pass
// over the text, before the count that heads it is known); false for text that is not UTF-8.
bool PutString(binary::Output& out, std::string_view text, bool& ascii, std::string& units) {
    ascii = proplist::text::IsAscii(text);
    if (ascii) {
        PutHeader(out, 0x5, text.size());
        out.Append(text);
        return true;
    }
    // Two bytes a unit: at most two for each byte of the text.
    units.resize(2 * text.size());
    char* at = units.data();
    const auto put = [&](std::uint32_t unit) {
        *at++ = static_cast<char>(unit >> 8);
        *at++ = static_cast<char>(unit & 0xFF);
    };
    char32_t code = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = text::DecodeUtf8(text, i, code);
        if (length == 0) {
            return false;
        }
        if (code >= 0x10000) {
            put(0xD800 + ((code - 0x10000) >> 10));
            put(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            put(code);
        }
        i += length;
    }
    const auto bytes = static_cast<std::size_t>(at - units.data());
    PutHeader(out, 0x6, bytes / 2);
    out.Append({units.data(), bytes});
    return true;
}

// A value's text for a message: cut short when long.
std::string Shown(std::string_view text) {
    return text.size() <= 40 ? std::string(text) : std::string(text.substr(0, 40)) + "...";
}

std::string Where(const plistDict& node, std::string_view key) {
    return node.AbsolutePath() + ":" + std::string(key);
}

}  // namespace

std::uint32_t BinaryWriter::NewObject(std::uint64_t offset) {
    if (objectCount_ >= UINT32_MAX - 1) {
        tooMany_ = true;
        return 0;
    }
    offsets_[objectCount_] = offset;
    return static_cast<std::uint32_t>(objectCount_++);
}

void BinaryWriter::Drain(bool all) {
    if (sink_ != nullptr && (all || out_.size() >= (std::size_t{1} << 16))) {
        written_ += out_.size();
        (*sink_)(out_.view());
        out_.Clear();
    }
}

bool BinaryWriter::StringId(std::string_view text, std::uint32_t hash, std::uint32_t& id) {
    const auto same = [&](const Slot& slot) {
        return slot.id != 0 && slot.hash == hash && slot.size == text.size() &&
               std::memcmp(slot.text, text.data(), text.size()) == 0;
    };
    Slot& recent = recent_[hash & (recent_.size() - 1)];
    if (same(recent)) {
        id = recent.id - 1;
        text_ += recent.ascii != 0 ? text.size() : 3 * text.size();
        return true;
    }
    if (probing::Exceeds(stringCount_ + 1, probes_.size(), kProbesLoad)) {
        Grow();
    }
    const std::size_t mask = probes_.size() - 1;
    std::size_t i = probing::Home(hash, mask);
    for (; probes_[i].string != 0; i = probing::Next(i, mask)) {
        if (probes_[i].hash == hash && same(strings_[probes_[i].string - 1])) {
            recent = strings_[probes_[i].string - 1];
            id = recent.id - 1;
            text_ += recent.ascii != 0 ? text.size() : 3 * text.size();
            return true;
        }
    }
    const std::uint64_t start = Position();
    bool ascii = false;
    if (!PutString(out_, text, ascii, scratch_)) {
        return false;
    }
    text_ += ascii ? text.size() : 3 * text.size();
    id = NewObject(start);
    // Texts too long to record are written each time; no real file has one.
    if (text.size() <= UINT32_MAX && !tooMany_ && stringCount_ < UINT32_MAX - 1) {
        Slot& slot = strings_[stringCount_++];
        slot = Slot{text.data(), static_cast<std::uint32_t>(text.size()), hash, id + 1,
                    ascii ? 1u : 0u};
        probes_[i] = Probe{hash, static_cast<std::uint32_t>(stringCount_)};
        recent = slot;
    }
    return true;
}

void BinaryWriter::Grow() {
    binary::PageArray<Probe> old(probes_.size() * 2);
    std::swap(old, probes_);
    probing::Refile(
        old.data(), old.size(), probes_.data(), probes_.size() - 1,
        [](const Probe& probe) { return probe.string == 0; },
        [](const Probe& probe) { return probe.hash; });
}

inline bool BinaryWriter::ValueId(const plistDict& node, std::uint32_t depth, const Entry& entry,
                                  std::uint32_t hash, std::uint32_t& id, std::string& why) {
    if (entry.node() != nullptr) {
        return ContainerId(node, depth, entry, id, why);
    }
    if (entry.type == detail::kString) {
        if (!StringId(entry.value(), hash, id)) {
            why = "string at " + Where(node, entry.key()) + " is not UTF-8";
            return false;
        }
        return true;
    }
    // Other values are mostly distinct, numbers and dates above all: each gets an object of
    // its own, spared the hashing, but for booleans and small integers, shared at no cost.
    const std::uint64_t start = Position();
    std::uint32_t* common = nullptr;
    if (!PutScalar(node, entry, common, why)) {
        return false;
    }
    if (common != nullptr && *common != 0) {
        id = *common - 1;
        return true;
    }
    id = NewObject(start);
    if (common != nullptr) {
        *common = id + 1;
    }
    return true;
}

// A dictionary holding only a "CF$UID" integer is how a UID is shown outside the binary form;
// it goes back as one.
inline bool BinaryWriter::UidOf(const plistDict& child, std::uint64_t& uid) {
    Whole whole;
    if (!child.isArray && child.Entries().size() == 1 && child.Entries()[0].node() == nullptr &&
        child.Entries()[0].type == detail::kInteger && child.Entries()[0].key() == "CF$UID" &&
        ParseWhole(child.Entries()[0].value(), whole) && !whole.negative) {
        uid = whole.magnitude;
        return true;
    }
    return false;
}

inline bool BinaryWriter::ContainerId(const plistDict& node, std::uint32_t depth,
                                      const Entry& entry, std::uint32_t& id, std::string& why) {
    const plistDict& child = *entry.node();
    // Empty containers open no level; the reader goes no deeper than its limit.
    if (!child.Entries().empty() && depth + 1 > binary::kMaxDepth) {
        why = "the tree nests deeper than " + std::to_string(binary::kMaxDepth) + " levels at " +
              Where(node, entry.key()) + ", more than is read back";
        return false;
    }
    std::uint64_t uid = 0;
    if (UidOf(child, uid)) {
        id = NewObject(Position());
        entries_ += 1;
        text_ += binary::kUidText;
        const std::size_t width = BytesFor(uid);
        out_.Push(static_cast<char>(0x80 | (width - 1)));
        PutBe(out_, uid, width);
        return true;
    }
    id = NewObject(0);
    containers_[containerCount_++] = Container{&child, id, 0, depth + 1};
    return true;
}

// Writes the object of a scalar other than a string, but for a boolean or small integer
// written before: common is then where its object number is kept, 0 until it is written.
inline bool BinaryWriter::PutScalar(const plistDict& node, const Entry& entry,
                                    std::uint32_t*& common, std::string& why) {
    const std::string_view value = entry.value();
    if (entry.type == detail::kInteger) {
        Whole whole;
        if (!ParseWhole(value, whole)) {
            why = "integer " + Shown(value) + " at " + Where(node, entry.key()) +
                  " is not a whole number from -9223372036854775808 to 18446744073709551615";
            return false;
        }
        if (!whole.negative && whole.magnitude < 256) {
            common = &common_[whole.magnitude];
        }
        if (common == nullptr || *common == 0) {
            PutWhole(out_, whole);
        }
        text_ += binary::kIntText;
    } else if (entry.type == detail::kReal) {
        double real = 0;
        if (!binary::ParseRealText(value, real)) {
            why = "real " + Shown(value) + " at " + Where(node, entry.key()) + " is not a number";
            return false;
        }
        out_.Push('\x23');
        PutBe(out_, std::bit_cast<std::uint64_t>(real), 8);
        text_ += binary::kRealText;
    } else if (entry.type == detail::kBoolean) {
        // As in XML: anything but "true" is false.
        const bool yes = value == "true";
        common = &common_[256 + (yes ? 1 : 0)];
        if (*common == 0) {
            out_.Push(yes ? '\x09' : '\x08');
        }
        text_ += binary::kBoolText;
    } else if (entry.type == detail::kDate) {
        double seconds = 0;
        if (!binary::ParseDateText(value, seconds)) {
            why = "date " + Shown(value) + " at " + Where(node, entry.key()) +
                  " is not a date and time from the year 1 to 9999";
            return false;
        }
        out_.Push('\x33');
        PutBe(out_, std::bit_cast<std::uint64_t>(seconds), 8);
        text_ += binary::DateTextBound(seconds);
    } else if (entry.type == detail::kData) {
        return PutData(node, entry, why);
    } else {
        why = "a value of type " + Shown(node.TypeNameOf(entry)) + " at " +
              Where(node, entry.key()) + " has no binary form";
        return false;
    }
    return true;
}

inline bool BinaryWriter::PutData(const plistDict& node, const Entry& entry, std::string& why) {
    if (!DecodeBase64(entry.value(), scratch_)) {
        why = "data at " + Where(node, entry.key()) + " is not base64";
        return false;
    }
    PutHeader(out_, 0x4, scratch_.size());
    out_.Append(scratch_);
    text_ += (scratch_.size() + 2) / 3 * 4;
    return true;
}

void BinaryWriter::Reserve(const plistDict& root) {
    std::size_t refs = 0;
    std::size_t containers = 0;
    std::vector<const plistDict*> pending{&root};
    while (!pending.empty()) {
        const plistDict& node = *pending.back();
        pending.pop_back();
        ++containers;
        const detail::EntryList& entries = node.Entries();
        refs += (node.isArray ? 1 : 2) * entries.size();
        for (const Entry& entry : entries) {
            if (entry.node() != nullptr) {
                pending.push_back(entry.node());
            }
        }
    }
    containers_ = binary::PageArray<Container>(containers);
    refs_ = binary::PageArray<std::uint32_t>(refs);
    // Every object but the root is met through a reference, and every string written is one.
    offsets_ = binary::PageArray<std::uint64_t>(refs + 1);
    strings_ = binary::PageArray<Slot>(refs);
    // The table of strings sized for about as many as the tree may hold, within limits that
    // keep it cheap for a small tree and in the processor's caches for a large one.
    probes_ = binary::PageArray<Probe>(
        std::bit_ceil(std::clamp<std::size_t>(refs / 2, 1024, std::size_t{1} << 19)));
}

bool BinaryWriter::KeyIds(const plistDict& node, const Entry* entries, std::size_t count,
                          std::string& why) {
    std::uint32_t id = 0;
    // One reference for each key, in order.
    std::uint32_t* refs = refs_.data() + refCount_;
    refCount_ += count;
    for (std::size_t k = 0; k < count; ++k) {
        const Entry& entry = entries[k];
        const std::string_view key = entry.key();
        Slot* last = k < kLastKeys ? &lastKeys_[k] : nullptr;
        // Keys read from a file are shared: the same key is mostly the same text.
        if (last != nullptr && last->id != 0 && last->size == key.size() &&
            (last->text == key.data() || std::memcmp(last->text, key.data(), key.size()) == 0)) {
            refs[k] = last->id - 1;
            text_ += last->ascii != 0 ? key.size() : 3 * key.size();
            continue;
        }
        const std::uint64_t before = text_;
        // The tree's keys carry their hash, the one this table is keyed by.
        if (!StringId(key, entry.keyText()->hash, id)) {
            why = "key " + Shown(key) + " in " + node.AbsolutePath() + " is not UTF-8";
            return false;
        }
        if (last != nullptr && key.size() <= UINT32_MAX) {
            const bool ascii = text_ - before == key.size();
            *last = Slot{key.data(), static_cast<std::uint32_t>(key.size()), 0, id + 1,
                         ascii ? 1u : 0u};
        }
        refs[k] = id;
    }
    return true;
}

bool BinaryWriter::Flatten(const plistDict& root, std::string& why) {
    containers_[containerCount_++] = Container{&root, NewObject(0), 0, 1};
    std::uint32_t id = 0;
    // Containers are walked in the order they were met, each once: no recursion.
    for (std::size_t c = 0; c < containerCount_; ++c) {
        const plistDict& node = *containers_[c].node;
        const detail::EntryList& list = node.Entries();
        const std::size_t count = list.size();
        const Entry* entries = list.data();
        if (count >= kArrayBit) {
            why = "a container of more than 2147483647 entries";
            return false;
        }
        containers_[c].countAndKind =
            static_cast<std::uint32_t>(count) | (node.isArray ? kArrayBit : 0);
        entries_ += count;
        if (!node.isArray && !KeyIds(node, entries, count, why)) {
            return false;
        }
        // The strings' places in the table, asked for ahead of their use.
        const std::uint16_t stringType = detail::kString;
        hashes_.resize(count);
        for (std::size_t k = 0; k < count; ++k) {
            const Entry& entry = entries[k];
            if (entry.node() == nullptr && entry.type == stringType) {
                hashes_[k] = hash::OfKey(entry.value());
                __builtin_prefetch(&probes_[probing::Home(hashes_[k], probes_.size() - 1)]);
            }
        }
        const std::uint32_t depth = containers_[c].depth;
        std::uint32_t* refs = refs_.data() + refCount_;
        refCount_ += count;
        for (std::size_t k = 0; k < count; ++k) {
            if (!ValueId(node, depth, entries[k], hashes_[k], id, why)) {
                return false;
            }
            refs[k] = id;
        }
        if (tooMany_) {
            why = "more objects than 4294967294";
            return false;
        }
        Drain();
    }
    return true;
}

void BinaryWriter::WriteContainers() {
    refSize_ = BytesFor(objectCount_ - 1);
    std::size_t next = 0;
    for (std::size_t c = 0; c < containerCount_; ++c) {
        const Container& container = containers_[c];
        offsets_[container.id] = Position();
        const bool array = (container.countAndKind & kArrayBit) != 0;
        const std::size_t count = container.countAndKind & ~kArrayBit;
        PutHeader(out_, array ? 0xA : 0xD, count);
        const std::size_t refs = array ? count : 2 * count;
        PutAllBe(out_.Take(refs * refSize_), refs_.data() + next, refs, refSize_);
        next += refs;
        Drain();
    }
}

void BinaryWriter::WriteTable() {
    const std::uint64_t table = Position();
    const std::uint64_t* offsets = offsets_.data();
    std::uint64_t last = 0;
    for (std::size_t i = 0; i < objectCount_; ++i) {
        last = std::max(last, offsets[i]);
    }
    const std::size_t offsetSize = BytesFor(last);
    for (std::size_t done = 0; done < objectCount_;) {
        const std::size_t n = std::min<std::size_t>(objectCount_ - done, 8192);
        PutAllBe(out_.Take(n * offsetSize), offsets + done, n, offsetSize);
        done += n;
        Drain();
    }
    std::memset(out_.Take(6), 0, 6);
    out_.Push(static_cast<char>(offsetSize));
    out_.Push(static_cast<char>(refSize_));
    PutBe(out_, objectCount_, 8);
    PutBe(out_, 0, 8);  // the root is object 0
    PutBe(out_, table, 8);
    Drain(true);
    out_.Finish();
}

bool BinaryWriter::Run(const plistDict& root, std::string& why) {
    out_.Clear();
    out_.Append("bplist00");
    Reserve(root);
    if (!Flatten(root, why)) {
        return false;
    }
    WriteContainers();
    WriteTable();
    // A tree that shares few objects once written, but would expand beyond what the reader
    // takes from a file of this size, is not written: it could not be read back.
    const std::uint64_t size = Position();
    if (entries_ > binary::MaxEntries(size) || text_ > binary::MaxText(size)) {
        why = "the tree holds " + std::to_string(entries_) + " entries and up to " +
              std::to_string(text_) + " bytes of text, more than a file of " +
              std::to_string(size) + " bytes is read back with";
        return false;
    }
    return true;
}

bool BinaryWriter::RunScalar(const plistDict& holder, std::string& why) {
    out_.Clear();
    out_.Append("bplist00");
    probes_ = binary::PageArray<Probe>(16);
    offsets_ = binary::PageArray<std::uint64_t>(1);
    strings_ = binary::PageArray<Slot>(1);
    const Entry& entry = holder.entries_[0];
    const std::uint32_t hash = entry.type == detail::kString ? hash::OfKey(entry.value()) : 0;
    std::uint32_t id = 0;
    if (!ValueId(holder, 0, entry, hash, id, why)) {
        return false;
    }
    refSize_ = 1;
    WriteTable();
    return true;
}

bool BinaryWriter::WriteScalar(const plistDict& holder, const Sink& sink, std::string& why) {
    std::string buffer;
    BinaryWriter writer(&sink, buffer);
    return writer.RunScalar(holder, why);
}

bool BinaryWriter::Write(const plistDict& root, std::string& bytes, std::string& why) {
    BinaryWriter writer(nullptr, bytes);
    if (!writer.Run(root, why)) {
        bytes.clear();
        return false;
    }
    return true;
}

bool BinaryWriter::Write(const plistDict& root, const Sink& sink, std::string& why) {
    std::string buffer(std::size_t{1} << 17, '\0');
    BinaryWriter writer(&sink, buffer);
    return writer.Run(root, why);
}

}  // namespace proplist
