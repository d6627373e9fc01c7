// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// What the XML reader knows of header lines, for the parts of the document that change them.

#include <string>
#include <string_view>
#include <vector>

namespace proplist {

// The header lines of a root of type to, made from those of a root of type from (type names
// as plist::rootType gives them): a container root's tag replaced, taken out or put in, and
// everything around it kept.
std::vector<std::string> RetaggedHeaders(const std::vector<std::string>& headers,
                                         std::string_view from, std::string_view to);

}  // namespace proplist
