// SPDX-License-Identifier: BSD-2-Clause
// Structural edits of a tree: removing, moving, copying and renaming entries.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include <proplist/plist.h>
#include "hash.h"
#include "text.h"

namespace proplist {

namespace {

using detail::Entry;

bool IsDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// An optional "-" followed by decimal digits only: the text of a position.
bool IsPositionText(std::string_view text) {
    return IsDigits(!text.empty() && text.front() == '-' ? text.substr(1) : text);
}

// The value of a position text. Anything beyond the 32-bit range is out of range for every
// node, so larger values stop growing there.
std::int64_t PositionOf(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    constexpr std::int64_t kBeyond = std::int64_t{1} << 40;
    std::int64_t value = 0;
    for (const char c : text) {
        value = std::min(value * 10 + (c - '0'), kBeyond);
    }
    return negative ? -value : value;
}

// The key of an array element as the appenders write it: "0", or digits without a leading
// zero.
bool IsElementKey(std::string_view key, std::int64_t& position) {
    if (key.empty() || key.size() > 10 || (key.size() > 1 && key.front() == '0')) {
        return false;
    }
    position = 0;
    for (const char c : key) {
        if (c < '0' || c > '9') {
            return false;
        }
        position = position * 10 + (c - '0');
    }
    return true;
}

// An integer's text as storing it again writes it. Whole numbers keep every digit, however
// long; other text is read as a number and cut to its whole part.
std::string WholeText(std::string_view value) {
    const bool negative = !value.empty() && value.front() == '-';
    std::string_view digits = negative ? value.substr(1) : value;
    if (!IsDigits(digits)) {
        return text::FormatWhole(std::trunc(text::ParseNumber(value)));
    }
    while (digits.size() > 1 && digits.front() == '0') {
        digits.remove_prefix(1);
    }
    return (negative && digits != "0" ? "-" : "") + std::string(digits);
}

}  // namespace

// A container just copied: the source node and its new copy, whose entries follow.
struct plistDict::CopyStep {
    plistDict* source = nullptr;
    plistDict* copy = nullptr;
};

// --- Removing ------------------------------------------------------------------------------------

void plistDict::Remove(std::string_view key) {
    if (IsPositionText(key)) {
        RemoveAt(PositionOf(key));
    } else {
        RemoveKey(key);
    }
}

void plistDict::Remove(std::int32_t position) {
    RemoveAt(position);
}

void plistDict::RemoveKey(std::string_view key) {
    // The elements behind one removed by its key keep theirs: they are given them first.
    Entries();
    Entry* entry = Find(key);
    if (entry == nullptr) {
        return;
    }
    DropChild(*entry);
    Erase(entry);
    arrayState_ &= static_cast<std::uint8_t>(~kPlaces);
}

void plistDict::RemoveAt(std::int64_t position) {
    if (!CheckArray()) {
        return;
    }
    const std::int64_t n = count();
    if (position < 0 || position > n - 1) {
        SetError(true, "Subscript out of range");
        return;
    }
    if (KeysArePlaces()) {
        RemovePlace(static_cast<std::size_t>(position));
        return;
    }
    if (Entry* entry = Find(text::FormatInt(position))) {
        const std::size_t at = entries_.IndexOf(entry);
        DropChild(*entry);
        entries_.erase(entries_.begin() + at);
    }
    // One pass moves every later element up one place, under the document's key of its new
    // position; the index is built once afterwards.
    for (Entry& entry : entries_) {
        std::int64_t j = 0;
        if (!IsElementKey(entry.key(), j) || j <= position || j >= n) {
            continue;
        }
        if (rootClass != nullptr && sharesTexts_) {
            entry.ShareKey(rootClass->PositionKey(static_cast<std::size_t>(j - 1)));
        } else {
            const std::string key = text::FormatInt(j - 1);
            entry.CopyKey(key, hash::OfKey(key));
        }
        if (entry.node() != nullptr) {
            entry.node()->name = entry.key();
        }
    }
    RebuildIndex();
    Changed();
    arrayState_ &= static_cast<std::uint8_t>(~kPlaces);
}

bool plistDict::KeysArePlaces() {
    if ((arrayState_ & kPlaces) != 0) {
        return true;
    }
    // A small node renumbers at once at no cost worth saving; a node whose keys are its own
    // copies has no document's keys to share.
    if (!isArray || SlotCount() == 0 || rootClass == nullptr || !sharesTexts_) {
        return false;
    }
    const std::vector<const detail::KeyText*>& keys = rootClass->positionKeys_;
    if (entries_.size() > keys.size()) {
        return false;
    }
    bool nodes = false;
    std::size_t place = 0;
    for (const Entry& entry : entries_) {
        if (entry.keyText() != keys[place++]) {
            return false;
        }
        nodes = nodes || entry.node() != nullptr;
    }
    arrayState_ = static_cast<std::uint8_t>(kPlaces | (nodes ? kHoldsNodes : 0));
    return true;
}

void plistDict::RemovePlace(std::size_t position) {
    // The element leaves a gap as a dictionary's entry does; the keys behind it are not
    // looked at, and the state survives the removal, which would otherwise forget it.
    const std::uint8_t state = arrayState_;
    Entry& entry = entries_[position];
    DropChild(entry);
    Erase(&entry);
    const std::size_t left = entries_.size();
    arrayState_ = static_cast<std::uint8_t>(state | (position < left ? kRenumber : 0));
    if ((state & kHoldsNodes) == 0) {
        return;
    }
    // Callers hold child nodes and read their names as they stand.
    char digits[24];
    for (std::size_t place = position; place < left; ++place) {
        if (plistDict* node = entries_[place].node()) {
            const auto made = std::to_chars(digits, digits + sizeof digits, place);
            node->name.assign(digits, made.ptr);
        }
    }
}

const Entry* plistDict::FindPlace(std::string_view key) const {
    // Every key is its place's: any other names nothing.
    std::int64_t place = 0;
    if (!IsElementKey(key, place) || place >= static_cast<std::int64_t>(entries_.size())) {
        return nullptr;
    }
    return &entries_[static_cast<std::size_t>(place)];
}

void plistDict::Renumber() const {
    arrayState_ &= static_cast<std::uint8_t>(~kRenumber);
    auto& entries = const_cast<detail::EntryList&>(entries_);
    const std::vector<const detail::KeyText*>& keys = rootClass->positionKeys_;
    std::size_t place = 0;
    for (Entry& entry : entries) {
        entry.ShareKey(keys[place++]);
    }
    if (SlotCount() != 0) {
        // Refiled in the index the removals kept, which is large enough: nothing is allocated.
        entries.TakeMoved();
        std::fill_n(extra_->slotTable.get(), extra_->slotCount, Slot{0, 0});
        PlaceAll();
    }
}

void plistDict::RemoveMoved(std::string_view key) {
    // In an array, only a key that is an element's own position is removed by position, so
    // that a named entry such as "007" or "-1" cannot take another element with it.
    if (isArray && IsPositionText(key)) {
        std::int64_t position = 0;
        if (IsElementKey(key, position) && position < count()) {
            RemoveAt(position);
        } else {
            RemoveKey(key);
        }
        return;
    }
    Remove(key);
}

void plistDict::RebuildIndex() {
    DropIndex();
    ReindexAll();
}

void plistDict::ForgetFound(const plistDict* node) {
    if (rootClass == nullptr) {
        return;
    }
    for (const plistDict* found = rootClass->foundDict; found != nullptr; found = found->parent) {
        if (found == node) {
            rootClass->foundDict = nullptr;
            return;
        }
    }
}

// --- Moving and copying --------------------------------------------------------------------------

void plistDict::Move(std::string_view key, plistDict* destination, bool removeSource,
                     std::string_view newName) {
    MoveAs(key, destination, removeSource, newName.empty() ? key : newName);
}

void plistDict::Move(std::string_view key, plistDict* destination) {
    MoveAs(key, destination, true, key);
}

void plistDict::Copy(std::string_view key, plistDict* destination) {
    MoveAs(key, destination, false, key);
}

void plistDict::Rename(std::string_view oldKeyText, std::string_view newKeyText) {
    // Held as copies: either may be a view of the error message, which clearing overwrites.
    const std::string oldKey(oldKeyText);
    const std::string newKey(newKeyText);
    SetError(false, "");
    if (Exists(newKey)) {
        SetError(true, "Key " + std::string(newKey) + " already exists.");
        return;
    }
    MoveAs(oldKey, this, true, newKey);
}

void plistDict::MoveAs(std::string_view keyText, plistDict* destination, bool removeSource,
                       std::string_view targetText) {
    // Held as copies: the caller's texts may live in entries that the copy moves.
    const std::string key(keyText);
    const std::string target(targetText);
    SetError(false, "");
    if (destination == nullptr) {
        SetError(true, "Destination is nil");
        return;
    }
    const Entry* entry = Find(key);
    if (entry == nullptr) {
        SetError(true, "Source does not exist.");
        return;
    }
    plistDict* container = entry->node();

    // Requests that would copy without end or lose the entry are refused before anything
    // changes.
    if (std::string refusal = MoveRefusal(key, container, destination, target); !refusal.empty()) {
        SetError(true, refusal);
        return;
    }

    const std::string failure = CopyTree(*entry, *destination, target);
    if (!failure.empty()) {
        // The source stays whenever part of it could not be copied, and the error says why.
        // The failing step reported it already, so it is put back without being shown again.
        if (rootClass != nullptr) {
            rootClass->error = true;
            rootClass->errorMessage = failure;
        }
        return;
    }
    if (removeSource) {
        RemoveMoved(key);
    }
}

std::string plistDict::MoveRefusal(const std::string& key, const plistDict* container,
                                   const plistDict* destination, const std::string& target) const {
    if (destination == this && !isArray && target == key) {
        return "Source and destination are the same: " + key;
    }
    if (container != nullptr) {
        for (const plistDict* node = destination; node != nullptr; node = node->parent) {
            if (node == container) {
                return "Destination lies inside " + key;
            }
        }
        if (!destination->isArray) {
            const Entry* there = destination->Find(target);
            if (there != nullptr && there->node() == nullptr) {
                return std::string(container->isArray ? "Array exists: " : "Child exists: ") +
                       target + " already exists";
            }
        }
    }
    return {};
}

std::string plistDict::CopyTree(const detail::Entry& entry, plistDict& destination,
                                const std::string& target) {
    std::string failure;
    // The walk keeps its own list of open containers, so that no depth of tree can overflow
    // the call stack; each container's entries are taken as they stood when its walk began.
    struct Walk {
        plistDict* source;
        plistDict* copy;
        std::size_t next;
        std::size_t end;
    };
    std::vector<Walk> walks;
    const auto open = [&walks](const CopyStep& step) {
        if (step.source != nullptr && step.copy != nullptr) {
            walks.push_back(Walk{step.source, step.copy, 0, step.source->Entries().size()});
        }
    };
    open(CopyOne(*this, Entries().IndexOf(&entry), destination, target, failure));
    while (!walks.empty()) {
        Walk& walk = walks.back();
        if (walk.next >= walk.end || walk.next >= walk.source->Entries().size()) {
            // The walk of a container leaves its key cursor at the end.
            walk.source->currentIndex = 0;
            walk.source->eof = true;
            walk.source->Changed();
            walks.pop_back();
            continue;
        }
        plistDict& source = *walk.source;
        plistDict& copy = *walk.copy;
        const std::size_t position = walk.next++;
        open(CopyOne(source, position, copy, std::string(source.Entries()[position].key()),
                     failure));
    }
    return failure;
}

plistDict::CopyStep plistDict::CopyOne(plistDict& from, std::size_t position, plistDict& to,
                                       const std::string& name, std::string& failure) {
    if (to.isArray) {
        // An array with a gap in its numbering has its next element's key taken. Appending
        // would take that entry over, and with it perhaps the very entry being copied or a
        // node that holds it.
        const std::string next = text::FormatInt(to.count());
        if (to.Exists(next)) {
            failure = "Key " + next + " already exists.";
            to.SetError(true, failure);
            return {};
        }
    }
    const Entry& entry = from.Entries()[position];
    if (entry.node() != nullptr) {
        return CopyNode(*entry.node(), to, name, failure);
    }
    CopyScalar(from, entry, to, name, failure);
    return {};
}

plistDict::CopyStep plistDict::CopyNode(plistDict& source, plistDict& to, const std::string& name,
                                        std::string& failure) {
    const bool array = source.isArray;
    if (to.isArray) {
        array ? to.AppendArray() : to.AppendDict();
        return {&source, to.index(to.indexOf)};
    }
    const Entry* there = to.Find(name);
    // Into a container of the same name the entries merge, reported as the refused
    // attach; over a scalar nothing is stored.
    array ? static_cast<void>(to.AddArray(name)) : to.AddChild(name);
    if (there != nullptr) {
        failure =
            std::string(array ? "Array exists: " : "Child exists: ") + name + " already exists";
        if (there->node() == nullptr) {
            return {};
        }
    }
    return {&source, to.child(name)};
}

void plistDict::CopyScalar(plistDict& from, const detail::Entry& entry, plistDict& to,
                           const std::string& name, std::string& failure) {
    const std::string key(entry.key());
    const std::string type = from.TypeNameOf(entry);
    const std::string value(entry.value());
    if (type == "date") {
        const std::optional<Date> date = from.GetDate(key, Date{});
        if (!date) {
            failure = "Could not create date object from " + key + "(" + value + ")";
            return;
        }
        if (to.isArray) {
            to.AppendDate(*date);
        } else {
            const Entry* there = to.Find(name);
            if (there != nullptr && to.TypeNameOf(*there) != type) {
                failure = "Type Mismatch: " + name + " is a " + to.TypeNameOf(*there);
            }
            to.SetDate(name, *date);
        }
        return;
    }

    // Each scalar is stored again in the form its typed setter writes; text of a type this
    // library does not know is kept as it is.
    std::string stored;
    if (type == "integer") {
        stored = WholeText(value);
    } else if (type == "real") {
        stored = text::FormatReal(text::ParseNumber(value));
    } else if (type == "boolean") {
        stored = value == "true" ? "true" : "false";
    } else {
        stored = value;
    }
    const std::uint16_t code = to.TypeCode(type);
    if (code == kNoType) {
        failure = "Too many kinds of element: " + name + " is a " + type;
        to.SetError(true, failure);
        return;
    }
    if (to.isArray) {
        to.AppendScalar(code, stored);
        return;
    }
    const Entry* there = to.Find(name);
    if (type == "data") {
        if (there != nullptr && there->node() != nullptr) {
            failure = "Type Mismatch: " + name + " is a " + to.TypeNameOf(*there);
        }
        to.SetData(name, stored);
        return;
    }
    if (there != nullptr && there->type != code) {
        failure = "Type Mismatch: " + name + " is a " + to.TypeNameOf(*there);
    }
    to.SetTyped(name, code, stored);
}

}  // namespace proplist
