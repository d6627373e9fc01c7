// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// What the library's hash tables have in common: open addressing with linear probing over a
// power-of-two number of slots, mask being that number less one. Each table keeps a slot
// layout of its own (a pointer, a pair of numbers, parallel arrays), sized for how it is used;
// what they share is where a search starts and goes on, when a table grows and to what size,
// and how its slots are filed again once it has grown. Everything here is inlined: a table
// built on it costs what it did written out by hand.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace proplist::detail {

// Nodes up to this many entries are scanned: a dictionary of a few dozen keys is found about
// as quickly that way, and carries no index.
inline constexpr std::size_t kLinearLimit = 32;

}  // namespace proplist::detail

namespace proplist::detail::probing {

// The slot a search for hash starts in.
template <typename Index>
constexpr Index Home(std::uint64_t hash, Index mask) {
    return static_cast<Index>(hash & mask);
}

// The slot a search goes on to after i, back to the first after the last.
template <typename Index>
constexpr Index Next(Index i, Index mask) {
    return (i + 1) & mask;
}

// The first slot from hash's home that stop accepts. A table is never full, so a search that
// stops at an empty slot always ends.
template <typename Index, typename Stop>
Index Seek(std::uint64_t hash, Index mask, Stop stop) {
    Index i = Home(hash, mask);
    while (!stop(i)) {
        i = Next(i, mask);
    }
    return i;
}

// The first empty slot from hash's home: where a key known to be absent is filed.
template <typename Slot, typename Index, typename Empty>
Index FirstEmpty(const Slot* slots, Index mask, std::uint64_t hash, Empty empty) {
    return Seek(hash, mask, [&](Index i) { return empty(slots[i]); });
}

// How full a table may be: at most numerator in denominator slots taken.
struct Load {
    std::size_t numerator;
    std::size_t denominator;
};
// Half full at most keeps searches short, for tables that need not save memory.
inline constexpr Load kHalf{1, 2};

// Whether used entries fill slots beyond load: the table then grows before it takes them.
constexpr bool Exceeds(std::size_t used, std::size_t slots, Load load) {
    return used * load.denominator > slots * load.numerator;
}

// The fewest slots, a power of two, that hold used entries within load.
constexpr std::size_t SlotsFor(std::size_t used, Load load) {
    return std::bit_ceil((used * load.denominator + load.numerator - 1) / load.numerator);
}

// Files every slot of old (oldCount of them) that is not empty into slots, which are all empty
// and more (mask + 1), each from the home of the hash it keeps: growing hashes and compares
// no key again.
template <typename Slot, typename Index, typename Empty, typename HashOf>
void Refile(const Slot* old, std::size_t oldCount, Slot* slots, Index mask, Empty empty,
            HashOf hashOf) {
    for (std::size_t k = 0; k < oldCount; ++k) {
        if (!empty(old[k])) {
            slots[FirstEmpty(slots, mask, hashOf(old[k]), empty)] = old[k];
        }
    }
}

}  // namespace proplist::detail::probing
