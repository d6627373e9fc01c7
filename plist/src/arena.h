// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// Where the texts of a document read from a file live: one store per document, filled while
// a file is read and freed with the document, so that a tree of a million entries costs a few
// large allocations rather than a million small ones.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <proplist/detail/entry.h>

namespace proplist::detail {

class TextArena {
  public:
    TextArena() = default;
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;
    ~TextArena();

    // A copy of text that lives as long as the store (a static "" for the empty text).
    const char* Keep(std::string_view text);
    // A key text with its hash, living as long as the store.
    const KeyText* MakeKey(std::string_view text, std::uint32_t hash);

    // Room for size bytes, aligned so; throws std::bad_alloc when there is none.
    char* Allocate(std::size_t size, std::size_t alignment);
    // Room for count entries, to be lent to an entry list.
    Entry* EntryRoom(std::size_t count) {
        return reinterpret_cast<Entry*>(Allocate(count * sizeof(Entry), alignof(Entry)));
    }

  private:
    struct Block {
        char* data;
        std::size_t size;
        bool mapped;  // by mmap, rather than new[]
    };
    char* NewBlock(std::size_t size);

    std::vector<Block> blocks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t blockSize_ = std::size_t{16} << 10;
};

// One key text for every distinct key of one file: its entries share them, and a node finds
// a key read again by comparing addresses.
class KeyInterner {
  public:
    explicit KeyInterner(TextArena& arena) : arena_(arena) {}

    const KeyText* Intern(std::string_view text);

  private:
    TextArena& arena_;
    std::vector<const KeyText*> slots_;
    std::size_t count_ = 0;
};

}  // namespace proplist::detail
