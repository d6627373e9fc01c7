// SPDX-License-Identifier: BSD-2-Clause
// Value search: scalar values that contain a text, reported one at a time.
//
// Every walk behaves as one from the start node over the whole tree that skips the values
// already reported, which carry a true search mark: it moves each node's key cursor, reads
// each value (which clears the error state) and stops at the first unmarked match. Stepping
// through k matches that way would read the tree k times, so while nothing has changed, a
// walk goes on from where the last one stopped: up to that point the full walk would find
// only marked matches and leave every cursor just as the last walk left it. A value rewritten
// in place (a find-and-replace) keeps that so unless the walk has passed it and it now holds
// the text: see KeepsWalk.

#include <string.h>  // memmem

#include <algorithm>
#include <vector>

#include <proplist/plist.h>

namespace proplist {

namespace {

using detail::Entry;

constexpr std::string_view kValueSearch = "valueSearch";

// Whether value contains text. memmem takes time linear in both lengths, so no search text
// can make a walk quadratic in the size of a value.
bool Contains(std::string_view value, std::string_view text) {
    if (text.empty() || text.size() > value.size()) {
        return false;
    }
    return ::memmem(value.data(), value.size(), text.data(), text.size()) != nullptr;
}

// The key cursor's MoveNext, without counting as a change: the walk's own moves are part of
// what it leaves behind.
void Advance(plistDict& node, std::size_t count) {
    ++node.currentIndex;
    if (node.currentIndex < 0 || static_cast<std::size_t>(node.currentIndex) >= count) {
        node.currentIndex = 0;
        node.eof = true;
    }
}

}  // namespace

void plistDict::Changed() {
    if (rootClass != nullptr) {
        ++rootClass->changes_;
    }
}

bool plist::KeepsWalk(const plistDict& node, std::size_t position, std::string_view value) const {
    if (!stop_.valid || stop_.changes != changes_) {
        return false;  // Nothing to keep.
    }
    if (stop_.mode != kValueSearch || !Contains(value, stop_.text)) {
        return true;  // The walk passes it wherever it stands, and reads it as it did.
    }
    // A match is found again only where the walk has passed it: before the hit in the start
    // node's tree. The hit itself is looked at again when the walk goes on.
    std::vector<const plistDict*> chain;
    for (const plistDict* up = &node; up != nullptr; up = up->parent) {
        chain.push_back(up);
    }
    const auto start = std::find(chain.begin(), chain.end(), stop_.start);
    if (start == chain.end()) {
        return true;  // Outside the tree the walk covers.
    }
    if (!stop_.found) {
        return false;  // The whole tree was passed.
    }
    // Down the hit's path, as far as node's path follows it.
    auto level = static_cast<std::size_t>(start - chain.begin());
    for (std::size_t depth = 0; depth < stop_.path.size(); ++depth, --level) {
        const SearchStop& stop = stop_.path[depth];
        if (stop.node != chain[level]) {
            return false;
        }
        if (level == 0) {
            return static_cast<std::int64_t>(position) >= stop.position;
        }
        const plistDict* next = chain[level - 1];
        if (depth + 1 < stop_.path.size() && stop_.path[depth + 1].node == next) {
            continue;
        }
        // node lies in a container that branches off here: before the hit or after it.
        const Entry* branch = stop.node->Find(next->name);
        if (branch == nullptr || branch->node() != next) {
            return false;
        }
        return static_cast<std::int64_t>(stop.node->Entries().IndexOf(branch)) > stop.position;
    }
    return false;
}

bool plist::Find(std::string_view textIn) {
    // Held as a copy: the text may be a view of the found fields, which a search rewrites.
    const std::string text(textIn);
    foundDict = nullptr;
    foundKey.clear();
    foundValue.clear();
    foundType.clear();
    ClearSearch(root.get());
    lastSearch.assign(text);
    return ReadStructure(root.get(), text, kValueSearch);
}

bool plist::FindNext(std::string_view textIn) {
    const std::string text(textIn);
    if (text != lastSearch) {
        ClearSearch(root.get());
        lastSearch.assign(text);
    }
    return ReadStructure(root.get(), text, kValueSearch);
}

void plist::ClearSearch(plistDict* node) {
    if (node == nullptr) {
        return;
    }
    node->Changed();
    ++changes_;
    // Every node below ends with its cursor run past its last key, whatever the order in
    // which they are cleared.
    std::vector<plistDict*> pending{node};
    while (!pending.empty()) {
        plistDict* current = pending.back();
        pending.pop_back();
        for (Entry& entry : current->Entries()) {
            if (entry.node() != nullptr) {
                pending.push_back(entry.node());
            } else {
                entry.SetMark(true, false);
            }
        }
        current->currentIndex = 0;
        current->eof = true;
    }
}

bool plist::ReadStructure(plistDict* node, std::string_view text, std::string_view mode) {
    if (node == nullptr) {
        return false;
    }
    const bool resume = MayGoOn(node, text, mode);
    if (resume && !stop_.found) {
        // The whole tree was walked without a match and is unchanged: the walk again would
        // leave every cursor at its end, as they are, and read the same last value.
        if (stop_.readAny) {
            error = false;
            errorMessage.clear();
        }
        return false;
    }
    std::vector<plistDict*> path;
    if (resume) {
        for (const SearchStop& stop : stop_.path) {
            stop.node->currentIndex = stop.position;
            stop.node->eof = false;
            path.push_back(stop.node);
        }
    } else {
        node->currentIndex = 0;
        node->eof = false;
        path.push_back(node);
    }
    const WalkEnd end = Walk(std::move(path), text, mode == kValueSearch);
    if (end.lastRead != nullptr) {
        end.lastRead->SetError(false, "");
    }
    KeepStop(node, text, mode, end);
    return end.found;
}

bool plist::MayGoOn(const plistDict* node, std::string_view text, std::string_view mode) const {
    // Same start, text and mode, and nothing changed since.
    if (!stop_.valid || stop_.start != node || stop_.changes != changes_ ||
        node->rootClass != this || stop_.text != text || stop_.mode != mode) {
        return false;
    }
    if (!stop_.found) {
        return true;
    }
    // Its path still leads from the start node to the entry it stopped on.
    for (std::size_t i = 0; i < stop_.path.size(); ++i) {
        const SearchStop& stop = stop_.path[i];
        if ((i == 0 && stop.node != node) || stop.node->rootClass != this || stop.position < 0 ||
            static_cast<std::size_t>(stop.position) >= stop.node->Entries().size()) {
            return false;
        }
        const Entry& entry = stop.node->Entries()[static_cast<std::size_t>(stop.position)];
        const bool last = i + 1 == stop_.path.size();
        if (last ? entry.node() != nullptr
                 : entry.node() == nullptr || entry.node() != stop_.path[i + 1].node) {
            return false;
        }
    }
    return true;
}

plist::WalkEnd plist::Walk(std::vector<plistDict*> path, std::string_view text, bool compare) {
    // Kept in locals, which no store into a node can change, so that they stay in registers
    // rather than being stored and loaded again at every entry.
    std::vector<plistDict*> walk = std::move(path);
    bool unreadable = false;
    plistDict* lastRead = nullptr;
    // On each node from its first key while eof is false, descending into a container where
    // the cursor stands and moving on to the next key when that container's walk ends.
    while (!walk.empty()) {
        plistDict& current = *walk.back();
        const std::size_t count = current.Entries().size();
        if (current.eof || current.currentIndex < 0 ||
            static_cast<std::size_t>(current.currentIndex) >= count) {
            if (!current.eof) {
                current.currentIndex = 0;
                current.eof = true;
            }
            walk.pop_back();
            if (!walk.empty()) {
                Advance(*walk.back(), walk.back()->Entries().size());
            }
            continue;
        }
        Entry& entry = current.Entries()[static_cast<std::size_t>(current.currentIndex)];
        if (entry.node() != nullptr) {
            plistDict& child = *entry.node();
            child.currentIndex = 0;
            child.eof = false;
            walk.push_back(&child);
            continue;
        }
        if (!entry.hasValue()) {
            // Reading a value that is not there reports it; the next value read clears it.
            current.SetError(true, "Key " + std::string(entry.key()) + " does not exist");
            unreadable = true;
            lastRead = nullptr;
        } else {
            lastRead = &current;
            if (compare && Contains(entry.value(), text)) {
                if (!entry.hasMark()) {
                    entry.SetMark(true, false);
                }
                if (!entry.mark()) {
                    foundDict = &current;
                    foundKey.assign(entry.key());
                    foundType = current.TypeNameOf(entry);
                    foundValue.assign(entry.value());
                    entry.SetMark(true, true);
                    return WalkEnd{true, unreadable, lastRead, std::move(walk)};
                }
            }
        }
        Advance(current, count);
    }
    return WalkEnd{false, unreadable, lastRead, {}};
}

void plist::KeepStop(plistDict* start, std::string_view text, std::string_view mode,
                     const WalkEnd& end) {
    // A walk that read a missing value reported it; one that went on from here would skip
    // that report, so the next walk starts from the beginning.
    stop_.valid = !end.unreadable && (end.lastRead == nullptr || end.lastRead->rootClass == this);
    stop_.found = end.found;
    stop_.start = start;
    stop_.changes = changes_;
    stop_.text.assign(text);
    stop_.mode.assign(mode);
    stop_.readAny = end.lastRead != nullptr;
    stop_.path.clear();
    if (end.found) {
        for (plistDict* step : end.path) {
            stop_.path.push_back(SearchStop{step, step->currentIndex});
        }
    }
}

}  // namespace proplist
