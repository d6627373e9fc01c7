// SPDX-License-Identifier: BSD-2-Clause
#include <proplist/plistDict.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <ctime>
#include <functional>
#include <new>
#include <utility>

#include <proplist/plist.h>
#include "arena.h"
#include "hash.h"
#include "probing.h"
#include "text.h"
#include "types.h"

namespace proplist {

namespace {

using detail::Entry;

using detail::kArray;
using detail::kBoolean;
using detail::kData;
using detail::kDate;
using detail::kDict;
using detail::kInteger;
using detail::kOtherTypes;
using detail::kReal;
using detail::kString;
using detail::kTypeNames;

std::string Two(std::int32_t n) {
    return n <= 9 ? "0" + text::FormatInt(n) : text::FormatInt(n);
}

using detail::kLinearLimit;
// Type names of a node's own up to this many are scanned.
constexpr std::size_t kLinearTypes = 8;

std::uint32_t Hash(std::string_view key) {
    return hash::OfKey(key);
}

namespace probing = detail::probing;

// A slot of the key index that no entry holds.
constexpr auto kVacant = [](const auto& slot) { return slot.position == 0; };

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Field number n (from 0) of text split at separator, or nothing.
std::optional<std::string_view> Field(std::string_view text, char separator, int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) {
        const std::size_t next = text.find(separator, start);
        if (next == std::string_view::npos) {
            return std::nullopt;
        }
        start = next + 1;
    }
    return text.substr(start, text.find(separator, start) - start);
}

// "2024-03-05T14:07:09Z", or the date alone; a trailing "Z" is ignored and no time zone is
// applied. Nothing when the fields do not make a calendar date and a time of day.
std::optional<Date> ParseDateText(std::string_view text) {
    std::string_view datePart = text;
    std::string_view timePart;
    if (const std::size_t t = text.find('T'); t != std::string_view::npos) {
        datePart = text.substr(0, t);
        timePart = text.substr(t + 1);
        if (!timePart.empty() && timePart.back() == 'Z') {
            timePart.remove_suffix(1);
        }
    }
    std::int64_t fields[3] = {};
    for (int i = 0; i < 3; ++i) {
        const auto field = Field(datePart, '-', i);
        if (!field || !text::ParseWhole(*field, fields[i])) {
            return std::nullopt;
        }
    }
    const std::int64_t year = fields[0];
    const std::int64_t month = fields[1];
    const std::int64_t day = fields[2];
    if (year < 0 || year > 999999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(static_cast<int>(year), static_cast<int>(month))) {
        return std::nullopt;
    }
    Date date;
    date.Year = static_cast<int>(year);
    date.Month = static_cast<int>(month);
    date.Day = static_cast<int>(day);
    if (!timePart.empty()) {
        int* clock[3] = {&date.Hour, &date.Minute, &date.Second};
        for (int i = 0; i < 3; ++i) {
            const auto field = Field(timePart, ':', i);
            *clock[i] = field ? text::ToInt32(text::ParseNumber(*field)) : 0;
        }
        if (date.Hour < 0 || date.Hour > 23 || date.Minute < 0 || date.Minute > 59 ||
            date.Second < 0 || date.Second > 59) {
            return std::nullopt;
        }
    }
    return date;
}

}  // namespace

// --- Dates -------------------------------------------------------------------------------------

Date Date::Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour,        local.tm_min,     local.tm_sec};
}

namespace detail {

const std::string& TypeName(const plistDict& node, const Entry& entry) {
    return node.TypeNameOf(entry);
}
const EntryList& EntriesOf(const plistDict& node) {
    return node.Entries();
}
const Entry* FindEntry(const plistDict& node, std::string_view key) {
    // The view handed out must last until the node gains or loses an entry: the gaps that
    // looking at the entries in order closes are closed first.
    node.entries_.data();
    return node.Find(key);
}

}  // namespace detail

// --- Entries ------------------------------------------------------------------------------------

namespace detail {

// A large tree is mostly entries: their size is its size.
static_assert(sizeof(void*) != 8 || sizeof(Entry) == 24, "an entry should take 24 bytes");

void Entry::ShareKey(const KeyText* key) {
    if (ValueBehindKey() && (flags_ & kHasValue) != 0) {
        // The value lives in the room behind the old key: it moves out before the key goes.
        char* made = new char[length_ != 0 ? length_ : 1];
        std::memcpy(made, data_.text, length_);
        data_.text = made;
        flags_ |= kOwnsValue;
    }
    if ((flags_ & kOwnsKey) != 0) {
        Free(kOwnsKey);
    }
    key_ = key;
}

void Entry::CopyKey(std::string_view key, std::uint32_t hash, std::size_t valueRoom) {
    // A value in the room behind the old key moves with it; room is made for a new entry's
    // value only.
    const bool carried = ValueBehindKey() && (flags_ & kHasValue) != 0;
    const bool fresh = (flags_ & (kHasValue | kChild)) == 0;
    const std::size_t room = carried ? length_ : fresh ? valueRoom : 0;
    // Made before the old key goes: key may be a view of it.
    auto* made = static_cast<KeyText*>(::operator new(sizeof(KeyText) + key.size() + room));
    made->length = static_cast<std::uint32_t>(key.size());
    made->hash = hash;
    char* end = reinterpret_cast<char*>(made + 1);
    if (!key.empty()) {
        std::memcpy(end, key.data(), key.size());
    }
    end += key.size();
    if (carried && room != 0) {
        std::memcpy(end, data_.text, room);
    }
    Free(kOwnsKey);
    key_ = made;
    flags_ |= kOwnsKey;
    if (carried || (fresh && room != 0)) {
        data_.text = end;
        length_ = static_cast<std::uint32_t>(room);
    }
}

void Entry::ShareValue(const char* text, std::uint32_t length) {
    // A reader's entries are new: nothing to free, and no call to find that out.
    if ((flags_ & (kChild | kOwnsValue)) != 0) {
        Free(kChild | kOwnsValue);
    }
    flags_ &= static_cast<std::uint8_t>(~kInline);
    data_.text = text;
    length_ = length;
    flags_ |= kHasValue;
}

void Entry::CopyValue(std::string_view value) {
    const std::size_t size = value.size();
    if (size <= kInlineSize) {
        // Copied out first: value may be a view of this entry.
        char chars[kInlineSize] = {};
        if (size >= 4) {
            // Two words of four that may overlap: no call for a copy of a few bytes.
            std::memcpy(chars, value.data(), 4);
            std::memcpy(chars + size - 4, value.data() + size - 4, 4);
        } else {
            for (std::size_t i = 0; i < size; ++i) {
                chars[i] = value[i];
            }
        }
        if ((flags_ & (kChild | kOwnsValue)) != 0) {
            Free(kChild | kOwnsValue);
        }
        std::memcpy(data_.chars, chars, kInlineSize);
        length_ = static_cast<std::uint32_t>(size);
        flags_ |= kHasValue | kInline;
        return;
    }
    if (((flags_ & kOwnsValue) != 0 || ValueBehindKey()) && size <= length_) {
        // Its own room is large enough: rewritten in place (value may be a view of it).
        std::memmove(const_cast<char*>(data_.text), value.data(), size);
        length_ = static_cast<std::uint32_t>(size);
        flags_ |= kHasValue;
        return;
    }
    char* made = new char[size];
    std::memcpy(made, value.data(), size);
    Free(kChild | kOwnsValue);
    flags_ &= static_cast<std::uint8_t>(~kInline);
    data_.text = made;
    length_ = static_cast<std::uint32_t>(size);
    flags_ |= kHasValue | kOwnsValue;
}

void Entry::Adopt(plistDict* node, bool pooled) {
    if ((flags_ & (kChild | kOwnsValue)) != 0) {
        Free(kChild | kOwnsValue);
    }
    data_.node = node;
    length_ = 0;
    flags_ = static_cast<std::uint8_t>((flags_ & ~(kHasValue | kPooled | kInline)) | kChild |
                                       (pooled ? kPooled : 0));
}

Orphan Entry::Disown() {
    const Orphan held{node(), (flags_ & kPooled) != 0};
    if (held.node != nullptr) {
        flags_ &= static_cast<std::uint8_t>(~(kChild | kPooled));
        data_.text = nullptr;
    }
    return held;
}

void Entry::Free(std::uint8_t which) {
    which &= flags_;
    if ((which & kOwnsKey) != 0) {
        ::operator delete(const_cast<KeyText*>(key_));
        key_ = nullptr;
    }
    if ((which & kOwnsValue) != 0) {
        delete[] data_.text;
    }
    if ((which & kChild) != 0) {
        plistDict::Destroy(Disown());
    }
    if ((which & (kOwnsValue | kChild)) != 0) {
        data_.text = nullptr;
        length_ = 0;
    }
    flags_ &= static_cast<std::uint8_t>(~which);
}

Entry& EntryList::emplace_back() {
    if (size_ == capacity()) {
        Grow(std::max<std::size_t>(4, std::size_t{size()} * 2));
    }
    Entry* made = new (data_ + size_) Entry();
    ++size_;
    return *made;
}

void EntryList::erase(Entry* position) {
    Settle();
    for (Entry* next = position + 1; next != end(); ++next) {
        next[-1] = std::move(*next);
    }
    --size_;
    data_[size_].~Entry();
    if (size_ == head_) {
        clear();
    }
}

void EntryList::clear() {
    for (std::uint32_t i = 0; i < size_; ++i) {
        data_[i].~Entry();
    }
    size_ = 0;
    head_ = 0;
    holes_ = 0;
}

void EntryList::reserve(std::size_t count) {
    if (count > capacity()) {
        Grow(count);
    }
}

void EntryList::Grow(std::size_t count) {
    if (count > kRoom) {
        throw std::bad_alloc();
    }
    count = std::max(count, std::size_t{size()});
    auto* room = static_cast<Entry*>(::operator new(count * sizeof(Entry)));
    // The gaps stay behind.
    std::uint32_t moved = 0;
    for (std::uint32_t i = 0; i < size_; ++i) {
        if (!IsGap(data_[i])) {
            new (room + moved) Entry(std::move(data_[i]));
            ++moved;
        }
        data_[i].~Entry();
    }
    const bool hadGaps = gaps() != 0;
    FreeRoom();
    data_ = room;
    size_ = moved;
    head_ = 0;
    holes_ = 0;
    capacity_ = static_cast<std::uint32_t>(count) | (hadGaps ? kMoved : 0);
}

void EntryList::FreeRoom() {
    if ((capacity_ & kLent) == 0) {
        ::operator delete(data_);
    }
    data_ = nullptr;
    capacity_ = 0;
}

void EntryList::MoveInto(Entry* room, std::uint32_t count, EntryList& from) {
    if (count > kRoom) {
        throw std::bad_alloc();  // More than a list can count.
    }
    if (data_ == nullptr && from.data_ == nullptr) {
        // A new node given its room, as a reader gives every node: nothing to free or move.
        data_ = room;
        size_ = 0;
        capacity_ = count | kLent;
        head_ = 0;
        holes_ = 0;
        return;
    }
    // A reader closing a node moves its entries into an empty list, once per node: what there
    // is nothing to do for is not called for.
    if (data_ != nullptr) {
        clear();
        FreeRoom();
    }
    if (from.gaps() != 0) {
        from.Compact();
    }
    for (std::uint32_t i = 0; i < from.size_; ++i) {
        new (room + i) Entry(std::move(from.data_[i]));
    }
    data_ = room;
    size_ = from.size_;
    capacity_ = count | kLent;
    head_ = 0;
    holes_ = 0;
    // Every entry of from was moved out and owns nothing now: emptied without a look at each.
    from.size_ = 0;
    from.head_ = 0;
    from.holes_ = 0;
}

std::size_t EntryList::IndexOf(const Entry* entry) const {
    std::size_t index = static_cast<std::size_t>(entry - (data_ + head_));
    if (holes_ != 0) {
        for (const Entry* before = data_ + head_; before < entry; ++before) {
            index -= IsGap(*before) ? 1u : 0u;
        }
    }
    return index;
}

void EntryList::Bury(std::size_t position) {
    data_[position].~Entry();
    new (data_ + position) Entry();
    if (position == head_) {
        // The first entry: the front steps over it, and over the gaps that follow it.
        ++head_;
        while (holes_ != 0 && head_ < size_ && IsGap(data_[head_])) {
            ++head_;
            --holes_;
        }
    } else if (position + 1 == size_) {
        // The last: the list ends before it, and before the gaps ahead of it.
        --size_;
        data_[size_].~Entry();
        while (holes_ != 0 && size_ > head_ && IsGap(data_[size_ - 1])) {
            --size_;
            data_[size_].~Entry();
            --holes_;
        }
    } else {
        ++holes_;
    }
    if (head_ == size_) {
        // Nothing left: the room is taken from its start again.
        clear();
        capacity_ |= kMoved;
    }
}

void EntryList::Compact() {
    if (gaps() == 0) {
        return;
    }
    std::uint32_t to = 0;
    for (std::uint32_t from = head_; from < size_; ++from) {
        if (IsGap(data_[from])) {
            continue;
        }
        if (to != from) {
            data_[to] = std::move(data_[from]);
            // What is moved from keeps its key's address: made a gap again, plainly.
            data_[from].~Entry();
            new (data_ + from) Entry();
        }
        ++to;
    }
    for (std::uint32_t i = to; i < size_; ++i) {
        data_[i].~Entry();
    }
    size_ = to;
    head_ = 0;
    holes_ = 0;
    capacity_ |= kMoved;
}

}  // namespace detail

// --- Construction and the entry table ----------------------------------------------------------

plistDict::plistDict() = default;

void plistDict::DetachChildren(std::vector<detail::Orphan>& pending) {
    for (Entry& entry : entries_) {
        if (const detail::Orphan orphan = entry.Disown(); orphan.node != nullptr) {
            try {
                pending.push_back(orphan);
            } catch (const std::bad_alloc&) {
                // No room to set it aside, as when a load that ran out of memory drops its
                // tree: it goes at once, its own children on the call stack, whose depth the
                // readers bound. Freeing must not throw, or the process ends.
                Destroy(orphan);
            }
        }
    }
}

void plistDict::Destroy(detail::Orphan orphan) {
    if (orphan.pooled) {
        // Its room is the store's, freed with the document.
        orphan.node->~plistDict();
    } else {
        delete orphan.node;
    }
}

void plistDict::DestroyAll(std::vector<detail::Orphan>& pending) {
    // A level at a time, each node losing its children before it goes, so that no depth of
    // tree can overflow the call stack.
    while (!pending.empty()) {
        const detail::Orphan orphan = pending.back();
        pending.pop_back();
        orphan.node->DetachChildren(pending);
        Destroy(orphan);
    }
}

plistDict::~plistDict() {
    std::vector<detail::Orphan> pending;
    DetachChildren(pending);
    DestroyAll(pending);
}

plistDict::Extra& plistDict::extra() {
    if (!extra_) {
        extra_ = std::make_unique<Extra>();
    }
    return *extra_;
}

void plistDict::DropIndex() {
    if (!extra_) {
        return;
    }
    if (extra_->otherTypes.empty()) {
        extra_.reset();
        return;
    }
    extra_->slotTable.reset();
    extra_->slotCount = 0;
}

const Entry* plistDict::Find(std::string_view key) const {
    if ((arrayState_ & kRenumber) != 0) {
        return FindPlace(key);
    }
    if (SlotCount() == 0) {
        for (const Entry& entry : entries_) {
            if (entry.key() == key) {
                return &entry;
            }
        }
        return nullptr;
    }
    return FindHashed(key, Hash(key));
}

const Entry* plistDict::FindHashed(std::string_view key, std::uint32_t hash) const {
    if ((arrayState_ & kRenumber) != 0) {
        return FindPlace(key);
    }
    SyncIndex();
    const Slot* slots = extra_->slotTable.get();
    const std::uint32_t mask = extra_->slotCount - 1;
    for (std::uint32_t i = probing::Home(hash, mask);; i = probing::Next(i, mask)) {
        const Slot slot = slots[i];
        if (slot.position == 0) {
            return nullptr;
        }
        // The stored hash spares a look at entries whose keys cannot match.
        if (slot.hash == hash) {
            const Entry& entry = entries_.StoredAt(slot.position - 1);
            if (entry.key() == key) {
                return &entry;
            }
        }
    }
}

Entry* plistDict::Find(std::string_view key) {
    return const_cast<Entry*>(std::as_const(*this).Find(key));
}

Entry* plistDict::FindShared(const detail::KeyText* key) {
    if (SlotCount() == 0) {
        for (Entry& entry : Entries()) {
            if (entry.keyText() == key) {
                return &entry;
            }
        }
        return nullptr;
    }
    Entries();
    SyncIndex();
    const Slot* slots = extra_->slotTable.get();
    const std::uint32_t mask = extra_->slotCount - 1;
    for (std::uint32_t i = probing::Home(key->hash, mask);; i = probing::Next(i, mask)) {
        const Slot slot = slots[i];
        if (slot.position == 0) {
            return nullptr;
        }
        if (entries_.StoredAt(slot.position - 1).keyText() == key) {
            return &entries_.StoredAt(slot.position - 1);
        }
    }
}

void plistDict::Place(std::uint32_t position, std::uint32_t hash) const {
    Slot* slots = extra_->slotTable.get();
    slots[probing::FirstEmpty(slots, extra_->slotCount - 1, hash, kVacant)] =
        Slot{position + 1, hash};
}

void plistDict::PlaceAll() const {
    entries_.TakeMoved();
    const std::size_t stored = entries_.StoredSize();
    for (std::uint32_t position = 0; position < stored; ++position) {
        const Entry& entry = entries_.StoredAt(position);
        if (!detail::EntryList::IsGap(entry)) {
            Place(position, entry.keyText()->hash);
        }
    }
}

void plistDict::SyncIndex() const {
    // Looking at the entries in order closed their gaps, which moved them: the index is filed
    // again, at the same size, as the number of entries did not change.
    if (SlotCount() != 0 && entries_.TakeMoved()) {
        std::fill_n(extra_->slotTable.get(), extra_->slotCount, Slot{0, 0});
        PlaceAll();
    }
}

void plistDict::CloseGaps() {
    std::vector<plistDict*> pending{this};
    while (!pending.empty()) {
        plistDict* node = pending.back();
        pending.pop_back();
        node->Entries().Compact();
        node->SyncIndex();
        for (const Entry& entry : node->entries_) {
            if (entry.node() != nullptr) {
                pending.push_back(entry.node());
            }
        }
    }
}

void plistDict::ReindexAll() {
    if (entries_.size() <= kLinearLimit) {
        // A short scan looks at the entries in order, without gaps.
        entries_.Compact();
        DropIndex();
        return;
    }
    // At most half full, so that a search ends at an empty slot soon. Every key carries its
    // hash, so nothing is hashed again.
    const auto count =
        static_cast<std::uint32_t>(probing::SlotsFor(entries_.size(), probing::kHalf));
    Extra& index = extra();
    index.slotTable = std::make_unique<Slot[]>(count);
    index.slotCount = count;
    PlaceAll();
}

void plistDict::Erase(Entry* entry) {
    Changed();
    SyncIndex();
    const std::size_t position = entries_.StoredPosition(entry);
    if (const std::uint32_t slotCount = SlotCount(); slotCount != 0) {
        // The index is mended in place, and the entry leaves a gap: no other entry moves,
        // so that a removal costs the same wherever it stands, and emptying a large node key
        // by key costs no more than its size.
        Slot* slots = extra_->slotTable.get();
        const std::uint32_t mask = slotCount - 1;
        const auto stored = static_cast<std::uint32_t>(position + 1);
        std::uint32_t hole = probing::Seek(entry->keyText()->hash, mask, [&](std::uint32_t i) {
            return slots[i].position == stored;
        });
        // The keys after it in its run move back into the hole when they may stand there,
        // so that each is still reached from its home slot without passing an empty one.
        for (std::uint32_t i = probing::Next(hole, mask); slots[i].position != 0;
             i = probing::Next(i, mask)) {
            const std::uint32_t home = probing::Home(slots[i].hash, mask);
            if (((i - home) & mask) >= ((i - hole) & mask)) {
                slots[hole] = slots[i];
                hole = i;
            }
        }
        slots[hole] = Slot{0, 0};
    }
    entries_.Bury(position);
    const std::size_t left = entries_.size();
    if (left <= kLinearLimit || left * 8 < SlotCount()) {
        // Small again, or far emptier than its index: a fresh index of the right size (none
        // for a small node) keeps lookups and later removals short.
        ReindexAll();
    } else if (entries_.gaps() > left) {
        // More gaps than entries: closed up, at a cost that the removals since paid for.
        entries_.Compact();
        SyncIndex();
    }
}

void plistDict::Indexed() {
    if (!extra_ && entries_.gaps() == 0 && entries_.size() <= kLinearLimit) {
        return;  // a short node has no index, and is scanned in order
    }
    const auto newest = static_cast<std::uint32_t>(entries_.StoredSize() - 1);
    const std::uint32_t oldCount = SlotCount();
    if (oldCount != 0 && entries_.TakeMoved()) {
        // Growing the room closed the gaps: every entry is filed again, in a larger index
        // when it needs one.
        std::fill_n(extra_->slotTable.get(), oldCount, Slot{0, 0});
        if (probing::Exceeds(entries_.size(), oldCount, probing::kHalf)) {
            const auto count =
                static_cast<std::uint32_t>(probing::SlotsFor(entries_.size(), probing::kHalf));
            try {
                extra_->slotTable = std::make_unique<Slot[]>(count);
                extra_->slotCount = count;
            } catch (const std::bad_alloc&) {
                entries_.Bury(newest);
                PlaceAll();
                throw;
            }
        }
        PlaceAll();
        return;
    }
    if (!probing::Exceeds(entries_.size(), oldCount, probing::kHalf)) {
        Place(newest, entries_.StoredAt(newest).keyText()->hash);
        return;
    }
    if (oldCount == 0) {
        ReindexAll();
        return;
    }
    // Twice the size: every entry but the newest moves over with the hash its slot holds,
    // without a look at its key.
    const auto count =
        static_cast<std::uint32_t>(probing::SlotsFor(entries_.size(), probing::kHalf));
    std::unique_ptr<Slot[]> grown;
    try {
        grown = std::make_unique<Slot[]>(count);
    } catch (const std::bad_alloc&) {
        // Unfiled, the newest entry could not be found, and would be added again: memory
        // running out leaves the node as it was.
        entries_.Bury(newest);
        throw;
    }
    std::unique_ptr<Slot[]> old = std::exchange(extra_->slotTable, std::move(grown));
    extra_->slotCount = count;
    probing::Refile(old.get(), oldCount, extra_->slotTable.get(), count - 1, kVacant,
                    [](const Slot& slot) { return slot.hash; });
    Place(newest, entries_.StoredAt(newest).keyText()->hash);
}

Entry& plistDict::Insert(std::string_view key) {
    return InsertHashed(key, Hash(key));
}

Entry& plistDict::InsertHashed(std::string_view key, std::uint32_t hash, std::size_t valueRoom) {
    Changed();
    // A key of its own is never the document's key of a place.
    Entries();
    arrayState_ &= static_cast<std::uint8_t>(~kPlaces);
    // The key is copied before the entry joins the node, so that a failed allocation leaves
    // the node as it was.
    Entry added;
    added.CopyKey(key, hash, valueRoom);
    entries_.push_back(std::move(added));
    Indexed();
    return entries_.back();
}

Entry& plistDict::InsertShared(const detail::KeyText* key) {
    Changed();
    if (arrayState_ != 0) {
        Entries();
        if ((arrayState_ & kPlaces) != 0 &&
            (rootClass == nullptr || entries_.size() >= rootClass->positionKeys_.size() ||
             rootClass->positionKeys_[entries_.size()] != key)) {
            arrayState_ &= static_cast<std::uint8_t>(~kPlaces);
        }
    }
    entries_.emplace_back().ShareKey(key);
    Indexed();
    return entries_.back();
}

Entry& plistDict::Claim(std::string_view key) {
    const std::uint32_t hash = Hash(key);
    const Entry* entry = SlotCount() == 0 ? Find(key) : FindHashed(key, hash);
    return entry != nullptr ? *const_cast<Entry*>(entry) : InsertHashed(key, hash);
}

void plistDict::Clear() {
    Changed();
    std::vector<detail::Orphan> pending;
    for (const Entry& entry : entries_) {
        if (entry.node() != nullptr) {
            ForgetFound(entry.node());
        }
    }
    DetachChildren(pending);
    // The room goes too: it may be lent by a store that is about to be freed.
    entries_ = detail::EntryList();
    arrayState_ = 0;
    extra_.reset();
    DestroyAll(pending);
}

std::uint16_t plistDict::TypeCode(std::string_view typeName) {
    for (std::uint16_t code = 0; code < kOtherTypes; ++code) {
        if (kTypeNames[code] == typeName) {
            return code;
        }
    }
    Extra& more = extra();
    std::vector<std::string>& others = more.otherTypes;
    std::vector<std::uint16_t>& index = more.typeIndex;
    const auto code = [](std::size_t position) {
        return static_cast<std::uint16_t>(kOtherTypes + position);
    };
    // A file may name a kind of element of its own for every entry: they are found by the
    // library's seeded hash, which no file can make collide, once a scan would be slow.
    std::size_t slot = 0;
    if (index.empty()) {
        for (std::size_t i = 0; i < others.size(); ++i) {
            if (others[i] == typeName) {
                return code(i);
            }
        }
    } else {
        const std::size_t mask = index.size() - 1;
        for (slot = probing::Home(Hash(typeName), mask); index[slot] != 0;
             slot = probing::Next(slot, mask)) {
            if (others[index[slot] - 1u] == typeName) {
                return code(index[slot] - 1u);
            }
        }
    }
    static_assert(kOwnTypes == kNoType - kOtherTypes);
    if (others.size() >= kOwnTypes) {
        return kNoType;  // every code is taken
    }
    others.emplace_back(typeName);
    if (others.size() <= kLinearTypes) {
        return code(others.size() - 1);
    }
    if (probing::Exceeds(others.size(), index.size(), probing::kHalf)) {
        // Built afresh with room for as many names again, as the names are hashed again.
        index.assign(probing::SlotsFor(2 * others.size(), probing::kHalf), 0);
        const std::size_t mask = index.size() - 1;
        for (std::size_t i = 0; i < others.size(); ++i) {
            index[probing::FirstEmpty(index.data(), mask, Hash(others[i]), [](std::uint16_t at) {
                return at == 0;
            })] = static_cast<std::uint16_t>(i + 1);
        }
    } else {
        index[slot] = static_cast<std::uint16_t>(others.size());
    }
    return code(others.size() - 1);
}

const std::string& plistDict::TypeNameOf(const Entry& entry) const {
    return entry.type < kOtherTypes ? kTypeNames[entry.type]
                                    : extra_->otherTypes[entry.type - kOtherTypes];
}

plistDict* plistDict::Attach(Entry& entry, bool array, detail::TextArena* store) {
    Changed();
    if (entry.node() != nullptr) {
        // A key read twice, or appended over: the later container replaces the earlier one.
        ForgetFound(entry.node());
    }
    plistDict* node = store != nullptr
                          ? new (store->Allocate(sizeof(plistDict), alignof(plistDict))) plistDict()
                          : new plistDict();
    entry.Adopt(node, store != nullptr);
    entry.type = array ? kArray : kDict;
    if (isArray) {
        arrayState_ |= kHoldsNodes;
    }
    node->name.assign(entry.key());
    node->isArray = array;
    node->parent = this;
    node->rootClass = rootClass;
    node->sharesTexts_ = sharesTexts_;
    return node;
}

void plistDict::DropChild(Entry& entry) {
    if (entry.node() == nullptr) {
        return;
    }
    Changed();
    ForgetFound(entry.node());
    std::vector<detail::Orphan> pending{entry.Disown()};
    DestroyAll(pending);
}

void plistDict::BeginScalar(Entry& entry, std::uint16_t type) {
    Changed();
    DropChild(entry);
    entry.type = type;
}

// --- Nodes -------------------------------------------------------------------------------------

plistDict* plistDict::child(std::string_view key) {
    if (const Entry* entry = Find(key)) {
        if (entry->node() != nullptr) {
            return entry->node();
        }
        SetError(true, "Child exists: " + std::string(key) + " already exists");
        return nullptr;
    }
    if (TooLong(key, {})) {
        return nullptr;
    }
    AddChild(key);
    return entries_.back().node();
}

bool plistDict::TooLong(std::string_view key, std::string_view value) {
    // An entry measures its key and value in 32 bits.
    constexpr std::size_t kLimit = UINT32_MAX;
    if (key.size() <= kLimit && value.size() <= kLimit) {
        return false;
    }
    SetError(true, key.size() > kLimit ? std::string("A key of 4 GiB or more cannot be stored")
                                       : "The value of " + std::string(key.substr(0, 80)) +
                                             " is 4 GiB or more, which cannot be stored");
    return true;
}

plistDict* plistDict::index(std::int32_t position) {
    const Entry* entry = FindPosition(position);
    return entry != nullptr ? entry->node() : nullptr;
}

Entry* plistDict::FindPosition(std::int32_t position) {
    // The document's key of the position carries its hash; no need to make one for a lookup.
    if (rootClass != nullptr && position >= 0 &&
        static_cast<std::size_t>(position) < rootClass->positionKeys_.size()) {
        const detail::KeyText* key = rootClass->positionKeys_[static_cast<std::size_t>(position)];
        return const_cast<Entry*>(SlotCount() == 0 ? Find(key->view())
                                                   : FindHashed(key->view(), key->hash));
    }
    return Find(text::FormatInt(position));
}

Entry& plistDict::ClaimPosition(std::int32_t position) {
    if (rootClass == nullptr || !sharesTexts_ || position < 0) {
        return Claim(text::FormatInt(position));
    }
    // The keys of array elements are the document's, each made once.
    const detail::KeyText* key = rootClass->PositionKey(static_cast<std::size_t>(position));
    const Entry* entry = SlotCount() == 0 ? Find(key->view()) : FindHashed(key->view(), key->hash);
    return entry != nullptr ? *const_cast<Entry*>(entry) : InsertShared(key);
}

std::int32_t plistDict::count() const {
    return static_cast<std::int32_t>(entries_.size());
}

bool plistDict::Exists(std::string_view key) const {
    return Find(key) != nullptr;
}

std::string plistDict::GetType(std::string_view key) const {
    const Entry* entry = Find(key);
    return entry != nullptr ? TypeNameOf(*entry) : std::string();
}

std::optional<plistDict::EntryRef> plistDict::Lookup(std::string_view key) const {
    const Entry* entry = Find(key);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return EntryRef{entry->key(), TypeNameOf(*entry), entry->value(), entry->node()};
}

plistDict::EntryRef plistDict::EntryAt(std::size_t position) const {
    if (position >= entries_.size()) {
        return {};
    }
    const Entry& entry = entries_[position];
    // Keys waiting to be renumbered are their places' keys: the view lasts as the document's.
    const std::string_view key =
        (arrayState_ & kRenumber) != 0 ? rootClass->positionKeys_[position]->view() : entry.key();
    return EntryRef{key, TypeNameOf(entry), entry.value(), entry.node()};
}

const plistDict* plistDict::FindChild(std::string_view key) const {
    const Entry* entry = Find(key);
    return entry != nullptr ? entry->node() : nullptr;
}

plistDict* plistDict::FindChild(std::string_view key) {
    const Entry* entry = std::as_const(*this).Find(key);
    return entry != nullptr ? entry->node() : nullptr;
}

bool plistDict::CheckArray() {
    SetError(false, "");
    if (isArray) {
        return true;
    }
    SetError(true, name + " is not an array");
    return false;
}

void plistDict::AddChild(std::string_view key) {
    // key may be a view of the error message, which the clearing overwrites.
    std::string kept;
    key = ViewsError(key) ? kept.assign(key) : key;
    SetError(false, "");
    if (TooLong(key, {})) {
        return;
    }
    if (Exists(key)) {
        SetError(true, "Child exists: " + std::string(key) + " already exists");
        return;
    }
    Entry& entry = Insert(key);
    entry.SetMark(true, false);
    Attach(entry, false);
}

bool plistDict::AddArray(std::string_view key) {
    // key may be a view of the error message, which the clearing overwrites.
    std::string kept;
    key = ViewsError(key) ? kept.assign(key) : key;
    SetError(false, "");
    if (TooLong(key, {})) {
        return false;
    }
    if (Exists(key)) {
        SetError(true, "Array exists: " + std::string(key) + " already exists");
        return false;
    }
    Entry& entry = Insert(key);
    entry.SetMark(true, false);
    Attach(entry, true);
    return true;
}

void plistDict::AppendDict() {
    if (!CheckArray()) {
        return;
    }
    indexOf = count();
    Attach(ClaimPosition(indexOf), false);
}

void plistDict::AppendArray() {
    if (!CheckArray()) {
        return;
    }
    indexOf = count();
    Attach(ClaimPosition(indexOf), true);
}

// --- The key cursor ------------------------------------------------------------------------------

void plistDict::MoveFirst() {
    Changed();
    currentIndex = 0;
    eof = false;
}

void plistDict::MoveNext() {
    Changed();
    ++currentIndex;
    if (currentIndex > count() - 1) {
        currentIndex = 0;
        eof = true;
    }
}

void plistDict::MoveLast() {
    Changed();
    currentIndex = count() - 1;
}

std::string plistDict::CurrentKey() {
    if (currentIndex < 0 || currentIndex > count() - 1) {
        Changed();
        eof = true;
        currentIndex = 0;
        return "";
    }
    return std::string(Entries()[static_cast<std::size_t>(currentIndex)].key());
}

std::string plistDict::AbsolutePath() const {
    std::vector<const std::string*> names{&name};
    for (const plistDict* node = parent; node != nullptr; node = node->parent) {
        names.push_back(&node->name);
        if (node->name == "root") {
            break;
        }
    }
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        path += ':';
        path += **it;
    }
    return path;
}

void plistDict::SetError(bool failed, const std::string& message) {
    if (rootClass == nullptr) {
        return;
    }
    rootClass->error = failed;
    rootClass->errorMessage = message;
    if (failed && rootClass->debug) {
        detail::ShowMessage(message);
    }
}

bool plistDict::TypeOK(std::string_view key) {
    const Entry* entry = Find(key);
    if (entry == nullptr) {
        return false;
    }
    if (entry->node() != nullptr) {
        SetError(true, "Illegal Type: " + std::string(key) + " is a " + TypeNameOf(*entry));
        return false;
    }
    return true;
}

std::int32_t plistDict::CheckType(std::string_view key, std::string_view typeName) {
    SetError(false, "");
    const Entry* entry = Find(key);
    if (entry == nullptr) {
        return 2;
    }
    if (TypeNameOf(*entry) == typeName) {
        return 1;
    }
    SetError(true, "Type Mismatch: " + std::string(key) + " is a " + TypeNameOf(*entry));
    return 0;
}

std::string plistDict::MakeTwo(std::int32_t n) {
    return Two(n);
}

std::string plistDict::StripAll(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 32) {
        ++i;
    }
    return std::string(text.substr(i));
}

// --- Typed values ------------------------------------------------------------------------------

namespace {

std::string DateText(const Date& date) {
    // Four digits at least, as ISO 8601 writes a year and other readers require: "0999".
    std::string year = text::FormatInt(date.Year);
    if (date.Year >= 0 && year.size() < 4) {
        year.insert(0, 4 - year.size(), '0');
    }
    return year + "-" + Two(date.Month) + "-" + Two(date.Day) + "T" + Two(date.Hour) + ":" +
           Two(date.Minute) + ":" + Two(date.Second) + "Z";
}

}  // namespace

// The keyed setters: an existing entry keeps its type. One lookup, whatever the node's size.
void plistDict::SetTyped(std::string_view key, std::uint16_t type, std::string_view value) {
    std::string keptKey;
    std::string keptValue;
    key = ViewsError(key) ? keptKey.assign(key) : key;
    value = ViewsError(value) ? keptValue.assign(value) : value;
    SetError(false, "");
    if (TooLong(key, value)) {
        return;
    }
    Entry* entry = Find(key);
    if (entry != nullptr && entry->type != type) {
        SetError(true, "Type Mismatch: " + std::string(key) + " is a " + TypeNameOf(*entry));
        return;
    }
    Store(entry, key, type, value);
}

void plistDict::Store(Entry* entry, std::string_view key, std::uint16_t type,
                      std::string_view value) {
    std::string kept;
    if (Endangered(entry, value)) {
        kept.assign(value);
        value = kept;
    }
    // A scalar rewritten where it stands changes no node and no cursor: a running search may
    // go on from its last hit unless the new value is one it would have stopped at before.
    const bool rewrite = entry != nullptr && entry->node() == nullptr;
    if (entry == nullptr) {
        // The key and a long value in one allocation.
        entry = &InsertHashed(key, Hash(key), value.size() > Entry::kInlineSize ? value.size() : 0);
    }
    if (rewrite) {
        entry->type = type;
    } else {
        BeginScalar(*entry, type);
    }
    entry->CopyValue(value);
    // A rewritten entry can be found again by a running search.
    entry->SetMark(true, false);
    if (rewrite && (rootClass == nullptr ||
                    !rootClass->KeepsWalk(*this, entries_.IndexOf(entry), entry->value()))) {
        Changed();
    }
}

namespace {

// Whether text is a view of held's characters.
bool Within(std::string_view text, const std::string& held) {
    const std::less<const char*> before;
    return !before(text.data(), held.data()) && before(text.data(), held.data() + held.size());
}

}  // namespace

bool plistDict::Endangered(const Entry* entry, std::string_view text) const {
    // A rewritten value copies its new text before letting go of the old. But a new entry may
    // move the others, with the short values they hold (values.at() of this node), and taking
    // over an entry that holds a child node destroys that node's tree, which text may be part
    // of (values.at() of a node below).
    if (text.empty()) {
        return false;
    }
    return entry == nullptr ? entries_.StoredSize() == entries_.capacity()
                            : entry->node() != nullptr;
}

bool plistDict::ViewsError(std::string_view text) const {
    // doc.errorMessage handed in to be stored, say: clearing the error overwrites it.
    return rootClass != nullptr && Within(text, rootClass->errorMessage);
}

void plistDict::SetString(std::string_view key, std::string_view value) {
    SetTyped(key, kString, value);
}

void plistDict::SetInteger(std::string_view key, double value) {
    SetTyped(key, kInteger, text::FormatWhole(value));
}

void plistDict::SetInteger64(std::string_view key, std::int64_t value) {
    SetTyped(key, kInteger, text::FormatInt(value));
}

void plistDict::SetUnsigned64(std::string_view key, std::uint64_t value) {
    SetTyped(key, kInteger, text::FormatUnsigned(value));
}

void plistDict::SetDouble(std::string_view key, double value) {
    SetTyped(key, kReal, text::FormatReal(value));
}

void plistDict::SetReal(std::string_view key, double value) {
    SetDouble(key, value);
}

void plistDict::SetBoolean(std::string_view key, bool value) {
    SetTyped(key, kBoolean, value ? "true" : "false");
}

void plistDict::SetDate(std::string_view key, const Date& value) {
    SetTyped(key, kDate, DateText(value));
}

void plistDict::SetData(std::string_view key, std::string_view value) {
    if (TooLong(key, value)) {
        return;
    }
    Entry* entry = Find(key);
    if (entry != nullptr && entry->node() != nullptr) {
        // Filing data over a child node would leave the node without its entry.
        SetError(true, "Type Mismatch: " + std::string(key) + " is a " + TypeNameOf(*entry));
        return;
    }
    Store(entry, key, kData, value);
}

std::string plistDict::GetValue(std::string_view key, std::string_view defaultValue) {
    const Entry* entry = Find(key);
    std::string created;
    if (entry == nullptr || ViewsError(key)) {
        // Held as a copy: key may be a view of this node, which storing the default moves, or
        // of the error message, which the clearing below overwrites.
        key = created.assign(key);
    }
    if (entry == nullptr) {
        SetString(key, defaultValue);
        entry = Find(key);
        if (entry == nullptr) {
            return "";  // The default could not be stored (4 GiB or more), which is reported.
        }
    }
    SetError(false, "");
    if (!entry->hasValue()) {
        SetError(true, "Key " + std::string(key) + " does not exist");
        return "";
    }
    return std::string(entry->value());
}

double plistDict::ReadNumber(std::string_view key) {
    const Entry* entry = Find(key);
    if (entry == nullptr) {
        return 0.0;  // The default could not be stored under key, which is reported.
    }
    if (entry->node() != nullptr) {
        SetError(true, "Illegal Type: " + std::string(key) + " is a " + TypeNameOf(*entry));
        return 0.0;
    }
    if (entry->type == kDate) {
        SetError(true, "Type Mismatch: " + std::string(key) + " is a date");
        return -1.0;
    }
    SetError(false, "");
    return text::ParseNumber(entry->value());
}

// A getter that stores its default goes on with a copy of key, which may be a view of this
// node's own entries that storing moves.

std::int32_t plistDict::GetInteger(std::string_view key, std::int32_t defaultValue) {
    std::string created;
    if (!Exists(key)) {
        key = created.assign(key);
        SetInteger(key, defaultValue);
    }
    return text::ToInt32(ReadNumber(key));
}

double plistDict::GetDouble(std::string_view key, double defaultValue) {
    std::string created;
    if (!Exists(key)) {
        key = created.assign(key);
        SetDouble(key, defaultValue);
    }
    return ReadNumber(key);
}

double plistDict::GetReal(std::string_view key, double defaultValue) {
    std::string created;
    if (!Exists(key)) {
        key = created.assign(key);
        SetReal(key, defaultValue);
    }
    return ReadNumber(key);
}

bool plistDict::GetBoolean(std::string_view key, bool defaultValue) {
    std::string created;
    if (!Exists(key)) {
        key = created.assign(key);
        SetBoolean(key, defaultValue);
    }
    const Entry* entry = Find(key);
    if (entry == nullptr) {
        return false;  // The default could not be stored under key, which is reported.
    }
    if (entry->type != kBoolean) {
        SetError(true, "Type Mismatch: " + std::string(key) + " is a " + TypeNameOf(*entry));
        return false;
    }
    return entry->value() == "true";
}

std::optional<Date> plistDict::GetDate(std::string_view key, const Date& defaultValue) {
    std::string created;
    const bool missing = !Exists(key);
    if (missing || ViewsError(key)) {
        key = created.assign(key);
    }
    if (missing) {
        SetDate(key, defaultValue);
    }
    if (!TypeOK(key)) {
        return std::nullopt;
    }
    const std::string stored = GetValue(key);
    std::optional<Date> date = ParseDateText(stored);
    if (!date) {
        SetError(true,
                 "Could not create date object from " + std::string(key) + "(" + stored + ")");
    }
    return date;
}

namespace {

// The type code of a built-in scalar type's name; kOtherTypes for any other name.
std::uint16_t ScalarCode(std::string_view type) {
    for (std::uint16_t code = kString; code <= kData; ++code) {
        if (kTypeNames[code] == type) {
            return code;
        }
    }
    return kOtherTypes;
}

}  // namespace

bool plistDict::SetText(std::string_view key, std::string_view type, std::string_view value) {
    const std::uint16_t code = ScalarCode(type);
    if (code == kOtherTypes) {
        SetError(true, "Unknown type: " + std::string(type));
        return false;
    }
    std::string keptKey;
    std::string keptValue;
    key = ViewsError(key) ? keptKey.assign(key) : key;
    value = ViewsError(value) ? keptValue.assign(value) : value;
    SetError(false, "");
    if (TooLong(key, value)) {
        return false;
    }
    Store(Find(key), key, code, value);
    return true;
}

bool plistDict::AppendText(std::string_view type, std::string_view value) {
    const std::uint16_t code = ScalarCode(type);
    if (code == kOtherTypes) {
        SetError(true, "Unknown type: " + std::string(type));
        return false;
    }
    AppendScalar(code, value);
    return rootClass == nullptr || !rootClass->error;
}

void plistDict::AppendScalar(std::uint16_t type, std::string_view value) {
    std::string viewed;
    value = ViewsError(value) ? viewed.assign(value) : value;
    if (!CheckArray() || TooLong({}, value)) {
        return;
    }
    indexOf = count();
    Entry* entry = FindPosition(indexOf);
    std::string kept;
    // Taking over a key that is already there drops what it held, which value may be part of;
    // a new entry may move the others, and a short value is held in its entry.
    if (entry != nullptr || Endangered(nullptr, value)) {
        kept.assign(value);
        value = kept;
    }
    if (entry == nullptr) {
        entry = &ClaimPosition(indexOf);
    }
    BeginScalar(*entry, type);
    entry->CopyValue(value);
}

void plistDict::AppendString(std::string_view value) {
    AppendScalar(kString, value);
}
void plistDict::AppendInteger(std::int32_t value) {
    AppendScalar(kInteger, text::FormatInt(value));
}
void plistDict::AppendInteger64(std::int64_t value) {
    AppendScalar(kInteger, text::FormatInt(value));
}
void plistDict::AppendUnsigned64(std::uint64_t value) {
    AppendScalar(kInteger, text::FormatUnsigned(value));
}
void plistDict::AppendDouble(double value) {
    AppendScalar(kReal, text::FormatReal(value));
}
void plistDict::AppendBoolean(bool value) {
    AppendScalar(kBoolean, value ? "true" : "false");
}
void plistDict::AppendData(std::string_view value) {
    AppendScalar(kData, value);
}
void plistDict::AppendDate(const Date& value) {
    AppendScalar(kDate, DateText(value));
}

}  // namespace proplist
