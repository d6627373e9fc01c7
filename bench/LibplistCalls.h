// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// libplist's own parse and write, for comparison. Its header shares a name with ours, so it
// is included only in LibplistCalls.cpp, which is compiled without our include path.

#include <string>

namespace libplist_calls {

// A parsed tree, or nullptr when the bytes are no property list.
void* ParseXml(const std::string& bytes);
void* ParseBinary(const std::string& bytes);
std::string WriteXml(void* tree);
std::string WriteBinary(void* tree);
void Free(void* tree);

}  // namespace libplist_calls
