// SPDX-License-Identifier: BSD-2-Clause
// Reads arbitrary bytes behind a "bplist00" signature as a binary property list; what reads
// is written, read again and compared, and written once more to the same bytes. Read value by
// value, with no tree, the bytes give the same values or the same refusal. Nothing may crash,
// hang or leak on the way.

#include <cstdint>
#include <cstdlib>
#include <string>

#include <proplist/plist.h>
#include "EventsTree.h"
#include "SameTree.h"
#include "binary.h"

namespace {

using proplist::BinaryReader;
using proplist::BinaryWriter;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes = "bplist00";
    bytes.append(reinterpret_cast<const char*>(data), size);
    if (!fuzzing::ValuesAgreeWithLoad(bytes)) {
        std::abort();
    }
    proplist::plist first;
    std::string why;
    if (BinaryReader::Read(bytes, *first.root, why) != BinaryReader::Outcome::Read) {
        return 0;
    }
    std::string written;
    if (!BinaryWriter::Write(*first.root, written, why)) {
        // An integer read from sixteen bytes beyond the 64-bit ranges has no way back, nor has a
        // tree that would be refused once written (the input held objects nothing referenced,
        // which made it larger than its tree needs).
        if (why.starts_with("integer ") || why.starts_with("the tree holds ")) {
            return 0;
        }
        std::abort();
    }
    // What is written is read back, always, and to the same tree.
    proplist::plist second;
    if (BinaryReader::Read(written, *second.root, why) != BinaryReader::Outcome::Read ||
        !fuzzing::SameTree(*first.root, *second.root)) {
        std::abort();
    }
    std::string again;
    if (!BinaryWriter::Write(*second.root, again, why) || again != written) {
        std::abort();
    }
    return 0;
}
