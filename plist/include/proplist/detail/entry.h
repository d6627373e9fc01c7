// SPDX-License-Identifier: BSD-2-Clause
// The storage of a node's entries. Not part of the API: plistDict holds an EntryList by value,
// so its layout has to be seen where plistDict is, but nothing here is for callers to use, and
// it changes with the library (export.h says what that means for the ABI).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include <proplist/export.h>

namespace proplist {

class plistDict;

namespace detail {

// A key's text, stored once with its length and its hash in the node index: shared by the
// entries of a document read from a file, owned by its entry when set through the API.
struct KeyText {
    std::uint32_t length;
    std::uint32_t hash;
    std::string_view view() const { return {reinterpret_cast<const char*>(this + 1), length}; }
};

// A child node that its entry let go of, and whether the node stands in its document's store
// (so that only its destructor is run) rather than on the heap.
struct Orphan {
    plistDict* node;
    bool pooled;
};

// One entry of a node: a scalar (value text and type code) or a child node, which the entry
// owns. Kept in insertion order; the views below show parts of it as maps.
//
// A value of up to eight bytes is held in the entry itself. Longer texts of entries read from
// a file live in their document's text store and are not freed one by one; a text or key set
// through the API is owned by its entry, a new entry's key and value in one allocation. Either
// way an entry takes 24 bytes, which keeps a large tree small.
class PROPLIST_EXPORT Entry {
  public:
    Entry() = default;
    Entry(Entry&& other) noexcept { Take(other); }
    Entry& operator=(Entry&& other) noexcept {
        if (this != &other) {
            Release();
            Take(other);
        }
        return *this;
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry() { Release(); }

    std::string_view key() const { return key_->view(); }
    const KeyText* keyText() const { return key_; }
    // Values up to this size are held in the entry.
    static constexpr std::size_t kInlineSize = 8;

    // A scalar's value; "" for a child node.
    std::string_view value() const {
        if ((flags_ & kInline) != 0) {
            return {data_.chars, length_};
        }
        return (flags_ & kHasValue) != 0 ? std::string_view(data_.text, length_)
                                         : std::string_view("");
    }
    // The child node; nullptr for a scalar.
    plistDict* node() const { return (flags_ & kChild) != 0 ? data_.node : nullptr; }
    bool hasValue() const { return (flags_ & kHasValue) != 0; }
    bool hasMark() const { return (flags_ & kHasMark) != 0; }
    bool mark() const { return (flags_ & kMark) != 0; }
    void SetMark(bool has, bool marked) {
        flags_ = static_cast<std::uint8_t>((flags_ & ~(kHasMark | kMark)) | (has ? kHasMark : 0) |
                                           (marked ? kMark : 0));
    }

    // The key: one the entry keeps (shared), or a copy the entry owns, allocated with room for
    // a value of valueRoom bytes behind it.
    void ShareKey(const KeyText* key);
    void CopyKey(std::string_view key, std::uint32_t hash, std::size_t valueRoom = 0);
    // The value of a scalar: text that outlives the entry (shared), or a copy the entry owns,
    // written over its own copy when it fits. Drops a child node the entry held.
    void ShareValue(const char* text, std::uint32_t length);
    void CopyValue(std::string_view value);
    // Makes the entry hold node, which it owns from now; a child node it held is dropped. A
    // pooled node stands in its document's store.
    void Adopt(plistDict* node, bool pooled);
    // Lets go of the child node without destroying it (node is nullptr when it holds none).
    Orphan Disown();

  private:
    static constexpr std::uint8_t kChild = 1;
    static constexpr std::uint8_t kOwnsKey = 2;
    static constexpr std::uint8_t kOwnsValue = 4;
    static constexpr std::uint8_t kHasValue = 8;
    static constexpr std::uint8_t kHasMark = 16;
    static constexpr std::uint8_t kMark = 32;
    static constexpr std::uint8_t kPooled = 64;
    static constexpr std::uint8_t kInline = 128;
    static constexpr std::uint8_t kOwns = kChild | kOwnsKey | kOwnsValue;

    // Where the room for a value behind an owned key starts.
    const char* KeyEnd() const { return key_->view().data() + key_->length; }
    // Whether the value's text is the room behind the entry's own key.
    bool ValueBehindKey() const {
        return (flags_ & (kOwnsKey | kOwnsValue | kInline | kChild)) == kOwnsKey &&
               data_.text == KeyEnd();
    }

    void Take(Entry& other) {
        key_ = other.key_;
        data_ = other.data_;
        length_ = other.length_;
        type = other.type;
        flags_ = other.flags_;
        other.flags_ = 0;
    }
    void Release() {
        if ((flags_ & kOwns) != 0) {
            Free(kOwns);
        }
    }
    // Frees what the entry owns of which.
    void Free(std::uint8_t which);

    const KeyText* key_ = nullptr;
    union Data {
        const char* text;
        plistDict* node;
        char chars[kInlineSize];
    } data_{nullptr};
    std::uint32_t length_ = 0;

  public:
    // The type code (see plistDict::TypeCode); placed here, where it packs with the rest.
    std::uint16_t type = 0;

  private:
    std::uint8_t flags_ = 0;
};

// The entries of one node, in order: a vector of 24-byte entries whose room may be lent by
// the document's text store (a file's nodes get their tables there, of exact size); the list
// takes room of its own once it grows.
//
// An entry that a node removes may leave a gap where it stood (Bury), so that a removal costs
// the same wherever the entry stands. Gaps at the front and the back cost nothing to step
// over; others are closed up the next time the entries are looked at in order, which moves
// the entries behind them (TakeMoved tells). Until then the stored positions (StoredAt,
// StoredSize), which count the gaps, stay put: a node's key index refers to them.
class PROPLIST_EXPORT EntryList {
  public:
    EntryList() = default;
    EntryList(EntryList&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)),
          head_(std::exchange(other.head_, 0)),
          holes_(std::exchange(other.holes_, 0)) {}
    EntryList& operator=(EntryList&& other) noexcept {
        EntryList moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~EntryList() {
        clear();
        FreeRoom();
    }

    // The entries in order, without gaps.
    std::size_t size() const { return size_ - head_ - holes_; }
    bool empty() const { return size() == 0; }
    std::size_t capacity() const { return capacity_ & kRoom; }
    Entry* data() {
        Settle();
        return data_ + head_;
    }
    const Entry* data() const {
        Settle();
        return data_ + head_;
    }
    Entry& operator[](std::size_t i) { return data()[i]; }
    const Entry& operator[](std::size_t i) const { return data()[i]; }
    Entry* begin() { return data(); }
    Entry* end() { return data() + size(); }
    const Entry* begin() const { return data(); }
    const Entry* end() const { return data() + size(); }
    Entry& back() { return data()[size() - 1]; }

    // Appends an empty entry; throws std::bad_alloc when there is no room to be had.
    Entry& emplace_back();
    void push_back(Entry&& entry) { emplace_back() = std::move(entry); }
    // Removes the entry at position; the later ones move up one place.
    void erase(Entry* position);
    // Destroys every entry, keeping the room.
    void clear();
    void reserve(std::size_t count);
    void swap(EntryList& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(head_, other.head_);
        std::swap(holes_, other.holes_);
    }
    // Moves the entries of from into room for count of them (at least from's size) that
    // outlives this list; from is left empty.
    void MoveInto(Entry* room, std::uint32_t count, EntryList& from);

    // --- Stored positions, gaps counted ---------------------------------------------------------

    std::size_t StoredSize() const { return size_; }
    Entry& StoredAt(std::size_t position) { return data_[position]; }
    const Entry& StoredAt(std::size_t position) const { return data_[position]; }
    std::size_t StoredPosition(const Entry* entry) const {
        return static_cast<std::size_t>(entry - data_);
    }
    // Whether the stored entry is a gap.
    static bool IsGap(const Entry& entry) { return entry.keyText() == nullptr; }
    // The place in order of an entry found by its stored position, without closing the gaps.
    std::size_t IndexOf(const Entry* entry) const;
    // Removes the entry at a stored position, leaving a gap; no other entry moves.
    void Bury(std::size_t position);
    // The number of gaps.
    std::size_t gaps() const { return head_ + holes_; }
    // Closes every gap now, moving the entries behind them.
    void Compact();
    // Whether the entries moved since the last call, which voids the stored positions taken
    // before.
    bool TakeMoved() const {
        const bool moved = (capacity_ & kMoved) != 0;
        const_cast<EntryList*>(this)->capacity_ &= ~kMoved;
        return moved;
    }

  private:
    // Set in capacity_ when the room is lent, and when the entries moved.
    static constexpr std::uint32_t kLent = 0x80000000u;
    static constexpr std::uint32_t kMoved = 0x40000000u;
    static constexpr std::uint32_t kRoom = kMoved - 1;
    void Grow(std::size_t count);
    void FreeRoom();
    // Closes the gaps between the first entry and the last, so that the entries stand in a
    // row; the list is the same list of entries before and after, hence callable when const.
    void Settle() const {
        if (holes_ != 0) {
            const_cast<EntryList*>(this)->Compact();
        }
    }

    Entry* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
    // Gaps before the first entry, and between the first and the last.
    std::uint32_t head_ = 0;
    std::uint32_t holes_ = 0;
};

}  // namespace detail
}  // namespace proplist
