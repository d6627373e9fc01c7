// SPDX-License-Identifier: BSD-2-Clause
#include "arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "hash.h"
#include "probing.h"

namespace proplist::detail {

char* MapHuge(std::size_t size) {
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    const std::size_t span = size + kHuge;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    auto* start = static_cast<char*>(mapped);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    const std::size_t head = (kHuge - address % kHuge) % kHuge;
    if (head != 0) {
        munmap(start, head);
    }
    munmap(start + head + size, span - head - size);
#ifdef MADV_HUGEPAGE
    madvise(start + head, size, MADV_HUGEPAGE);  // a hint: without it, small pages
#endif
    return start + head;
}

namespace {

// Blocks grow to this size, that of a huge page: a large tree fills its blocks with a few
// page faults rather than one for every 4 KiB, which is much of the time a load takes.
constexpr std::size_t kLargestBlock = std::size_t{2} << 20;

char* MapHugeBlock() {
    return MapHuge(kLargestBlock);
}

}  // namespace

TextArena::~TextArena() {
    for (const Block& block : blocks_) {
        if (block.mapped) {
            munmap(block.data, block.size);
        } else {
            delete[] block.data;
        }
    }
}

char* TextArena::NewBlock(std::size_t size) {
    blocks_.reserve(blocks_.size() + 1);  // so that the block is never lost
    char* data = size == kLargestBlock ? MapHugeBlock() : nullptr;
    const bool mapped = data != nullptr;
    if (data == nullptr) {
        data = new char[size];
    }
    blocks_.push_back(Block{data, size, mapped});
    return data;
}

char* TextArena::AllocateInNewBlock(std::size_t size, std::size_t alignment) {
    if (size > kLargestBlock / 4) {
        if (blockSize_ >= kLargestBlock / 2 && size <= kLargestBlock / 2) {
            // A store of megabytes takes it from a block of huge pages, as its smaller texts:
            // a block of its own would cost a page fault every 4 KiB (a large node's entry
            // table is most of a megabyte). What is left of that block or of the last,
            // whichever is more, serves on; the other is no more than what the text takes.
            char* block = NewBlock(kLargestBlock);
            if (kLargestBlock - size > left_) {
                next_ = block + size;
                left_ = kLargestBlock - size;
            }
            return block;
        }
        // Texts this large get a block of their own, so that a block is never mostly empty.
        return NewBlock(size);
    }
    // Blocks grow with the document, up to a size whose last one wastes little.
    blockSize_ = std::min(blockSize_ * 2, kLargestBlock);
    next_ = NewBlock(blockSize_);
    left_ = blockSize_;
    return Allocate(size, alignment);
}

void TextArena::ExpectMegabytes() {
    blockSize_ = std::max(blockSize_, kLargestBlock / 2);  // doubled for the next block
}

const KeyText* TextArena::MakeKey(std::string_view text, std::uint32_t hash) {
    char* at = Allocate(sizeof(KeyText) + text.size(), alignof(KeyText));
    auto* key = new (at) KeyText{static_cast<std::uint32_t>(text.size()), hash};
    if (!text.empty()) {
        std::memcpy(at + sizeof(KeyText), text.data(), text.size());
    }
    return key;
}

const KeyText* KeyInterner::Intern(std::string_view text) {
    const std::uint32_t hash = hash::OfKey(text);
    if (probing::Exceeds(count_ + 1, slots_.size(), probing::kHalf)) {
        // The keys move over with their stored hashes.
        std::vector<const KeyText*> grown(std::max<std::size_t>(64, slots_.size() * 2));
        probing::Refile(
            slots_.data(), slots_.size(), grown.data(), grown.size() - 1,
            [](const KeyText* key) { return key == nullptr; },
            [](const KeyText* key) { return key->hash; });
        slots_.swap(grown);
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = probing::Home(hash, mask);
    for (; slots_[i] != nullptr; i = probing::Next(i, mask)) {
        if (slots_[i]->hash == hash && slots_[i]->view() == text) {
            return slots_[i];
        }
    }
    slots_[i] = MakeKey(text, hash);
    ++count_;
    return slots_[i];
}

const KeyText* KeyInterner::MakeKey(std::string_view text, std::uint32_t hash) {
    if (!marks_) {
        return arena_.MakeKey(text, hash);
    }
    static_assert(sizeof(std::uint32_t) % alignof(KeyText) == 0);
    char* at =
        arena_.Allocate(sizeof(std::uint32_t) + sizeof(KeyText) + text.size(), alignof(KeyText));
    new (at) std::uint32_t{0};
    at += sizeof(std::uint32_t);
    auto* key = new (at) KeyText{static_cast<std::uint32_t>(text.size()), hash};
    if (!text.empty()) {
        std::memcpy(at + sizeof(KeyText), text.data(), text.size());
    }
    return key;
}

SourceBytes::SourceBytes(std::size_t size) : size_(size) {
    if (size >= kLargestBlock / 2) {
        room_ = (size + kLargestBlock - 1) / kLargestBlock * kLargestBlock;
        mapped_ = MapHuge(room_);
        if (mapped_ != nullptr) {
            return;
        }
        room_ = 0;
    }
    text_.resize(size);
}

SourceBytes::SourceBytes(std::string_view bytes) : SourceBytes(bytes.size()) {
    if (!bytes.empty()) {
        std::memcpy(data(), bytes.data(), bytes.size());
    }
}

SourceBytes::~SourceBytes() {
    if (mapped_ != nullptr) {
        munmap(mapped_, room_);
    }
}

void SourceBytes::Resize(std::size_t size) {
    if (mapped_ == nullptr) {
        text_.resize(size);
    } else if (size <= room_) {
        size_ = size;
        return;
    } else {
        // Beyond the room mapped: the bytes move into a text that grows.
        text_.reserve(size);
        text_.assign(mapped_, size_);
        text_.resize(size);
        munmap(mapped_, room_);
        mapped_ = nullptr;
        room_ = 0;
    }
    size_ = size;
}

}  // namespace proplist::detail
