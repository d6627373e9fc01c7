// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// Where the texts of a document read from a file live: one store per document, filled while
// a file is read and freed with the document, so that a tree of a million entries costs a few
// large allocations rather than a million small ones.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <proplist/detail/entry.h>

namespace proplist::detail {

// Room of size bytes (a whole number of 2 MiB huge pages) aligned to 2 MiB, which the kernel
// is asked to back with huge pages: one page fault for each 2 MiB rather than each 4 KiB;
// nullptr when it cannot be mapped. Freed with munmap(room, size).
char* MapHuge(std::size_t size);
// size rounded up to a whole number of huge pages.
constexpr std::size_t HugeRoom(std::size_t size) {
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    return (size + kHuge - 1) / kHuge * kHuge;
}

class TextArena {
  public:
    TextArena() = default;
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;
    ~TextArena();

    // A copy of text that lives as long as the store (a static "" for the empty text).
    const char* Keep(std::string_view text) {
        if (text.empty()) {
            return "";
        }
        char* at = Allocate(text.size(), 1);
        std::memcpy(at, text.data(), text.size());
        return at;
    }
    // A key text with its hash, living as long as the store.
    const KeyText* MakeKey(std::string_view text, std::uint32_t hash);

    // Room for size bytes, aligned so; throws std::bad_alloc when there is none. Mostly taken
    // from the block being filled, here, where a reader's calls put it in line.
    char* Allocate(std::size_t size, std::size_t alignment) {
        // Alignments are powers of two: the bytes up to the next multiple are a mask away,
        // where a remainder would cost two divisions on every text kept.
        const std::size_t skip =
            (std::uintptr_t{0} - reinterpret_cast<std::uintptr_t>(next_)) & (alignment - 1);
        if (next_ == nullptr || left_ < skip || left_ - skip < size) {
            return AllocateInNewBlock(size, alignment);
        }
        char* at = next_ + skip;
        next_ = at + size;
        left_ -= skip + size;
        return at;
    }
    // Tells the store that it will hold megabytes (a large file is being read): its next
    // blocks are of the largest size, in huge pages, rather than small ones first, whose
    // pages each cost a fault.
    void ExpectMegabytes();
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
    // Allocate, when the block being filled has no room left for size bytes.
    char* AllocateInNewBlock(std::size_t size, std::size_t alignment);

    std::vector<Block> blocks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t blockSize_ = std::size_t{16} << 10;
};

// One key text for every distinct key of one file: its entries share them, and a node finds
// a key read again by comparing addresses.
//
// With marks, each key text has a number of the caller's beside it (Mark), 0 at first: the
// XML reader notes there which node took the key last, so that a key is known new to a node
// without a search in it.
class KeyInterner {
  public:
    explicit KeyInterner(TextArena& arena, bool marks = false) : arena_(arena), marks_(marks) {}

    const KeyText* Intern(std::string_view text);
    // The mark of a key text from an interner with marks.
    static std::uint32_t& Mark(const KeyText* key) {
        char* text = reinterpret_cast<char*>(const_cast<KeyText*>(key));
        return *std::launder(reinterpret_cast<std::uint32_t*>(text - sizeof(std::uint32_t)));
    }

  private:
    // A new key text, with room for its mark in front when the interner keeps marks.
    const KeyText* MakeKey(std::string_view text, std::uint32_t hash);

    TextArena& arena_;
    bool marks_;
    std::vector<const KeyText*> slots_;
    std::size_t count_ = 0;
};

// The bytes of a file kept whole beside its tree (the text form's, so that a save changes only
// what was edited). A large file's bytes go to room mapped for them, in huge pages where the
// system gives them, as the store's blocks do: a file of megabytes read into memory fresh from
// the system costs a page fault every 4 KiB otherwise, which is more than reading it. A text
// handed over (what a save wrote) is kept as it is.
class SourceBytes {
  public:
    // Room for size bytes, to be filled through data(); throws std::bad_alloc.
    explicit SourceBytes(std::size_t size);
    // A copy of bytes.
    explicit SourceBytes(std::string_view bytes);
    explicit SourceBytes(std::string text) : text_(std::move(text)), size_(text_.size()) {}
    SourceBytes(const SourceBytes&) = delete;
    SourceBytes& operator=(const SourceBytes&) = delete;
    ~SourceBytes();

    char* data() { return mapped_ != nullptr ? mapped_ : text_.data(); }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {mapped_ != nullptr ? mapped_ : text_.data(), size_}; }
    // Keeps the first size bytes, or makes room for more (their values unset).
    void Resize(std::size_t size);

  private:
    std::string text_;
    char* mapped_ = nullptr;
    std::size_t room_ = 0;  // the bytes mapped
    std::size_t size_ = 0;
};

}  // namespace proplist::detail
