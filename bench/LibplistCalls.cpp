// SPDX-License-Identifier: BSD-2-Clause
#include "LibplistCalls.h"

#include <cstdint>
#include <cstdlib>

#include <plist/plist.h>

namespace libplist_calls {

// The tree starts as nullptr and stays null unless the parse fills it in. The return code is not
// checked, so callers tell success by the pointer alone.
void* ParseXml(const std::string& bytes) {
    plist_t tree = nullptr;
    // libplist takes a 32-bit length, so the string's size is narrowed to std::uint32_t.
    plist_from_xml(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &tree);
    return tree;
}

void* ParseBinary(const std::string& bytes) {
    plist_t tree = nullptr;
    plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &tree);
    return tree;
}

std::string WriteXml(void* tree) {
    char* text = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(tree), &text, &length);
    // The exact length is copied before libplist's buffer is freed, so embedded zero bytes survive
    // and the result owns its bytes.
    std::string out(text, length);
    plist_to_xml_free(text);
    return out;
}

std::string WriteBinary(void* tree) {
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(static_cast<plist_t>(tree), &bytes, &length);
    std::string out(bytes, length);
    plist_to_bin_free(bytes);
    return out;
}

// Takes a tree from ParseXml or ParseBinary; each parsed tree is released here once.
void Free(void* tree) {
    plist_free(static_cast<plist_t>(tree));
}

}  // namespace libplist_calls
