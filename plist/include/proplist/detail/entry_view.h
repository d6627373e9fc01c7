// SPDX-License-Identifier: BSD-2-Clause
// The read-only map views behind TypeTable, ValueTable and SearchTable (<proplist/EntryTable.h>):
// their iterators and traits, which callers use through those names only.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <proplist/detail/entry.h>
#include <proplist/export.h>

namespace proplist {

class plistDict;

namespace detail {

PROPLIST_EXPORT const std::string& TypeName(const plistDict& node, const Entry& entry);
PROPLIST_EXPORT const EntryList& EntriesOf(const plistDict& node);
PROPLIST_EXPORT const Entry* FindEntry(const plistDict& node, std::string_view key);

// A read-only, insertion-ordered map view over the entries of one node that Traits selects.
template <typename Traits>
class EntryView {
  public:
    using mapped_type = typename Traits::mapped_type;
    using value_type = std::pair<std::string_view, mapped_type>;

    // Walks the node's EntriesOf list by index, and stops only on entries that Traits::Has
    // accepts, or at the end. The constructor and both increments call Skip, so begin() already
    // points at the first accepted entry.
    class const_iterator {
      public:
        using value_type = EntryView::value_type;
        using difference_type = std::ptrdiff_t;

        const_iterator() = default;
        const_iterator(const plistDict* node, std::size_t position)
            : node_(node), position_(position) {
            Skip();
        }
        // Builds a new key/value pair on each dereference, with the value from Traits::Get, rather
        // than handing back a reference into the node.
        value_type operator*() const {
            const Entry& entry = EntriesOf(*node_)[position_];
            return {entry.key(), Traits::Get(*node_, entry)};
        }
        const_iterator& operator++() {
            ++position_;
            Skip();
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        // Equality compares positions only. Two iterators from different nodes at the same
        // position compare equal, and a past-the-end iterator sits at EntriesOf(node).size().
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.position_ == b.position_;
        }

      private:
        // With ValueTraits and entries [a without a value, b with one], begin starts at 0, Skip
        // moves it to 1, and one increment reaches 2, which is end.
        void Skip() {
            const auto& entries = EntriesOf(*node_);
            while (position_ < entries.size() && !Traits::Has(entries[position_])) {
                ++position_;
            }
        }
        const plistDict* node_ = nullptr;
        std::size_t position_ = 0;
    };

    // Keeps a reference to node, so the node must outlive the view and every iterator made from
    // it.
    explicit EntryView(const plistDict& node) : node_(node) {}
    EntryView(const EntryView&) = delete;
    EntryView& operator=(const EntryView&) = delete;

    // Whether key is in the map.
    bool contains(std::string_view key) const {
        // A null result from FindEntry counts as absent, and so does an entry that Traits rejects.
        const Entry* entry = FindEntry(node_, key);
        return entry != nullptr && Traits::Has(*entry);
    }
    // Only 0 or 1, since FindEntry yields at most one entry for a key.
    std::size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
    // The mapped value of key; throws std::out_of_range when key is not in the map.
    mapped_type at(std::string_view key) const {
        const Entry* entry = FindEntry(node_, key);
        if (entry == nullptr || !Traits::Has(*entry)) {
            throw std::out_of_range("no entry " + std::string(key));
        }
        return Traits::Get(node_, *entry);
    }
    // Counts by a linear pass over every entry, because rejected entries are interleaved with
    // accepted ones.
    std::size_t size() const {
        std::size_t n = 0;
        for (const Entry& entry : EntriesOf(node_)) {
            n += Traits::Has(entry) ? 1u : 0u;
        }
        return n;
    }
    // Compares iterators after skipping, so a view whose entries all fail Has is empty even when
    // the node has entries.
    bool empty() const { return begin() == end(); }
    const_iterator begin() const { return const_iterator(&node_, 0); }
    const_iterator end() const { return const_iterator(&node_, EntriesOf(node_).size()); }

  private:
    const plistDict& node_;
};

// Has accepts every entry, so this view covers the node's whole entry list. Get narrows the type
// name's string reference to a view.
struct TypeTraits {
    using mapped_type = std::string_view;
    static bool Has(const Entry&) { return true; }
    static std::string_view Get(const plistDict& node, const Entry& entry) {
        return TypeName(node, entry);
    }
};

// Covers only entries for which hasValue holds.
struct ValueTraits {
    using mapped_type = std::string_view;
    static bool Has(const Entry& entry) { return entry.hasValue(); }
    static std::string_view Get(const plistDict&, const Entry& entry) { return entry.value(); }
};

// Covers only entries for which hasMark holds, and maps each to its mark() flag.
struct SearchTraits {
    using mapped_type = bool;
    static bool Has(const Entry& entry) { return entry.hasMark(); }
    static bool Get(const plistDict&, const Entry& entry) { return entry.mark(); }
};

}  // namespace detail
}  // namespace proplist
