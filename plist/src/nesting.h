// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstddef>
#include <string>

namespace proplist {

// How deeply a file may nest: the root and the containers within it that hold entries, on any
// one path. The reader refuses deeper files, and so that whatever is saved reads back, the
// writer refuses to save deeper trees. An empty container is written as <dict/> or <array/>,
// which the reader takes without going a level deeper.
inline constexpr std::size_t kMaxDepth = 512;

// The refusal of a file or tree that nests deeper, "Nesting deeper than 512 levels".
inline std::string NestingTooDeep() {
    return "Nesting deeper than " + std::to_string(kMaxDepth) + " levels";
}

}  // namespace proplist
