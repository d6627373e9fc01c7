/*
 * Converts a property list between its binary and XML forms through libplist. Each direction
 * parses the input into a tree that frees itself, serialises that tree to the other form, copies
 * the result into the caller's string and then releases the library's buffer. It returns false,
 * leaving the output string untouched, when the input is too long, does not parse or does not
 * serialise.
 */
#include "converter.h"

#include <cstdint>
#include <limits>
#include <memory>

// The library's own headers live under proplist/, so this can only be
// libplist's header.
#include <plist/plist.h>

namespace proplist::converter {

namespace {

struct TreeDeleter {
    void operator()(plist_t tree) const { plist_free(tree); }
};
using Tree = std::unique_ptr<void, TreeDeleter>;

// The libplist calls take a 32-bit length, so anything longer would be cut short by the cast.
bool Fits(std::string_view bytes) {
    return bytes.size() <= std::numeric_limits<std::uint32_t>::max();
}

}  // namespace

bool BinaryToXml(std::string_view binary, std::string& xml) {
    if (!Fits(binary)) {
        return false;
    }
    plist_t parsed = nullptr;
    plist_from_bin(binary.data(), static_cast<std::uint32_t>(binary.size()), &parsed);
    // Owned before the check, so the parsed tree is freed on every return path.
    const Tree tree(parsed);
    if (!tree) {
        return false;
    }
    char* text = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(tree.get(), &text, &length);
    if (text == nullptr) {
        return false;
    }
    // The length is passed explicitly, so embedded NUL bytes are kept.
    xml.assign(text, length);
    plist_to_xml_free(text);
    return true;
}

bool XmlToBinary(std::string_view xml, std::string& binary) {
    if (!Fits(xml)) {
        return false;
    }
    plist_t parsed = nullptr;
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &parsed);
    const Tree tree(parsed);
    if (!tree) {
        return false;
    }
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(tree.get(), &bytes, &length);
    if (bytes == nullptr) {
        return false;
    }
    binary.assign(bytes, length);
    plist_to_bin_free(bytes);
    return true;
}

}  // namespace proplist::converter
