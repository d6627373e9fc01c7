// SPDX-License-Identifier: BSD-2-Clause
// Building a tree in one pass, as a read builds one (see builder.h).

#include <proplist/builder.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include <proplist/plist.h>
#include "arena.h"
#include "types.h"

namespace proplist {

using detail::Entry;

namespace {

// The type code of a scalar type's name; kOtherTypes for any other name.
std::uint16_t ScalarCode(std::string_view type) {
    for (std::uint16_t code = detail::kString; code <= detail::kData; ++code) {
        if (detail::kTypeNames[code] == type) {
            return code;
        }
    }
    return detail::kOtherTypes;
}

}  // namespace

struct TreeBuilder::State {
    explicit State(detail::TextArena& arena) : keys(arena) {}

    detail::KeyInterner keys;
    // The dictionaries being filled, from the root down, with bits of the hashes of the keys
    // each holds, so that a new key is known new without a look at the node. A tree is
    // filled depth first: a node filled again later, no longer here, has each key looked for.
    struct Open {
        const plistDict* node;
        const plistDict* parent;
        std::uint64_t seen[4];
    };
    std::vector<Open> open;
};

TreeBuilder::TreeBuilder(plist& doc, bool array) : doc_(doc) {
    doc_.SetRoot(array ? "array" : "dict");
    state_ = std::make_unique<State>(doc_.texts());
    if (!array) {
        state_->open.push_back(State::Open{doc_.root.get(), nullptr, {}});
    }
}

TreeBuilder::~TreeBuilder() = default;

plistDict& TreeBuilder::root() const {
    return *doc_.root;
}

TreeBuilder::KeyRef TreeBuilder::Key(std::string_view text) {
    if (text.size() > UINT32_MAX) {
        doc_.error = true;
        doc_.errorMessage = "A key of 4 GiB or more cannot be stored";
        return nullptr;
    }
    try {
        return state_->keys.Intern(text);
    } catch (const std::bad_alloc&) {
        OutOfMemory();
        return nullptr;
    }
}

Entry& TreeBuilder::Place(plistDict& node, KeyRef key) {
    if (node.isArray) {
        return node.InsertShared(doc_.PositionKey(node.entries_.size()));
    }
    std::vector<State::Open>& open = state_->open;
    std::size_t i = open.size();
    while (i > 0 && open[i - 1].node != &node) {
        --i;
    }
    if (i == 0) {
        constexpr std::uint64_t kAll = ~std::uint64_t{0};
        constexpr std::size_t kMostOpen = 4096;
        if (open.size() >= kMostOpen) {
            open.clear();
        }
        open.push_back(State::Open{&node, node.parent, {kAll, kAll, kAll, kAll}});
        i = open.size();
    }
    // The nodes above it are filled.
    open.resize(i);
    std::uint64_t& seen = open[i - 1].seen[(key->hash >> 6) % 4];
    const std::uint64_t bit = std::uint64_t{1} << (key->hash & 63);
    Entry* entry = (seen & bit) != 0 ? node.FindShared(key) : nullptr;
    seen |= bit;
    return entry != nullptr ? *entry : node.InsertShared(key);
}

void TreeBuilder::Room(plistDict& node, std::size_t count) {
    if (count != 0 && count < UINT32_MAX / 2 && node.entries_.StoredSize() == 0) {
        detail::EntryList none;
        node.entries_.MoveInto(doc_.texts().EntryRoom(count), static_cast<std::uint32_t>(count),
                               none);
    }
}

void TreeBuilder::OutOfMemory() {
    doc_.error = true;
    doc_.errorMessage = "Out of memory building the tree";
}

bool TreeBuilder::Scalar(plistDict& node, KeyRef key, std::string_view type,
                         std::string_view value) {
    const std::uint16_t code = ScalarCode(type);
    if (code == detail::kOtherTypes) {
        doc_.error = true;
        doc_.errorMessage = "Unknown type: " + std::string(type);
        return false;
    }
    if (value.size() > UINT32_MAX) {
        doc_.error = true;
        doc_.errorMessage = "A value of 4 GiB or more cannot be stored";
        return false;
    }
    try {
        Entry& entry = Place(node, key);
        node.BeginScalar(entry, code);
        if (value.size() > Entry::kInlineSize) {
            entry.ShareValue(doc_.texts().Keep(value), static_cast<std::uint32_t>(value.size()));
        } else {
            entry.CopyValue(value);
        }
    } catch (const std::bad_alloc&) {
        OutOfMemory();
        return false;
    }
    return true;
}

plistDict* TreeBuilder::Node(plistDict& node, KeyRef key, bool array, std::size_t count) {
    try {
        Entry& entry = Place(node, key);
        plistDict* child = node.Attach(entry, array, &doc_.texts());
        Room(*child, count);
        if (!array) {
            // A dictionary before it in the same array is filled.
            std::vector<State::Open>& open = state_->open;
            while (!open.empty() && open.back().parent == &node) {
                open.pop_back();
            }
            open.push_back(State::Open{child, &node, {}});
        }
        return child;
    } catch (const std::bad_alloc&) {
        OutOfMemory();
        return nullptr;
    }
}

}  // namespace proplist
