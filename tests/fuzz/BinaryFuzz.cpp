// Reads arbitrary bytes behind a "bplist00" signature as a binary property list; what reads
// is written, read again and compared, and written once more to the same bytes. Nothing may
// crash, hang or leak on the way.

#include <cstdint>
#include <cstdlib>
#include <string>

#include <proplist/plist.h>
#include "binary.h"

namespace {

using proplist::BinaryReader;
using proplist::BinaryWriter;

bool Same(proplist::plistDict& a, proplist::plistDict& b) {
    if (a.isArray != b.isArray || a.count() != b.count()) {
        return false;
    }
    auto left = a.types.begin();
    auto right = b.types.begin();
    for (; left != a.types.end(); ++left, ++right) {
        const auto [key, type] = *left;
        const auto [otherKey, otherType] = *right;
        if (key != otherKey || type != otherType) {
            return false;
        }
        if (type == "dict" || type == "array") {
            if (!Same(*a.child(key), *b.child(key))) {
                return false;
            }
        } else if (a.values.at(key) != b.values.at(key)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes = "bplist00";
    bytes.append(reinterpret_cast<const char*>(data), size);
    proplist::plist first;
    std::string why;
    if (BinaryReader::Read(bytes, *first.root, why) != BinaryReader::Outcome::Read) {
        return 0;
    }
    std::string written;
    if (!BinaryWriter::Write(*first.root, written, why)) {
        // Only an integer read from sixteen bytes beyond the 64-bit ranges has no way back.
        if (why.starts_with("integer ")) {
            return 0;
        }
        std::abort();
    }
    proplist::plist second;
    const BinaryReader::Outcome outcome = BinaryReader::Read(written, *second.root, why);
    // Copied-out objects are written once per place, so the new file only grows, unless the
    // input also held objects nothing referenced: then the bound may be the smaller one.
    if (outcome == BinaryReader::Outcome::TooLarge && written.size() < bytes.size()) {
        return 0;
    }
    if (outcome != BinaryReader::Outcome::Read || !Same(*first.root, *second.root)) {
        std::abort();
    }
    std::string again;
    if (!BinaryWriter::Write(*second.root, again, why) || again != written) {
        std::abort();
    }
    return 0;
}
