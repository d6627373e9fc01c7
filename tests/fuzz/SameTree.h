#pragma once

// Whether two trees hold the same entries, in the same order, with the same types and values;
// read through the const lookups, so that comparing changes neither tree.

#include <proplist/plistDict.h>

namespace fuzzing {

inline bool SameTree(const proplist::plistDict& a, const proplist::plistDict& b) {
    if (a.isArray != b.isArray || a.count() != b.count()) {
        return false;
    }
    const auto count = static_cast<std::size_t>(a.count());
    for (std::size_t i = 0; i < count; ++i) {
        const auto left = a.EntryAt(i);
        const auto right = b.EntryAt(i);
        if (left.key != right.key || left.type != right.type || left.value != right.value ||
            (left.node == nullptr) != (right.node == nullptr)) {
            return false;
        }
        if (left.node != nullptr && !SameTree(*left.node, *right.node)) {
            return false;
        }
    }
    return true;
}

}  // namespace fuzzing
