// SPDX-License-Identifier: BSD-2-Clause
// Peak memory of one process that loads one file, ours or libplist's way:
//
//   memory_peak ours|libplist FILE
//
// Prints the process's peak resident set in KiB.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <proplist/plist.h>
#include "LibplistCalls.h"

namespace {

// Reads the peak resident set from the VmHWM line of /proc/self/status, which the kernel gives in
// kB. Returns -1 when no such line is found.
long PeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind at position 0 matches only a line that starts with the prefix.
        if (line.rfind("VmHWM:", 0) == 0) {
            // substr(6) drops "VmHWM:", and stol skips the spaces and stops before " kB", so
            // "VmHWM:   5120 kB" gives 5120.
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ours|libplist FILE\n", argv[0]);
        return 2;
    }
    if (std::strcmp(argv[1], "ours") == 0) {
        proplist::plist doc(argv[2]);
        if (doc.error) {
            std::fprintf(stderr, "%s\n", doc.errorMessage.c_str());
            return 1;
        }
        // The peak is read while the document is still loaded, before Cleanup, so it covers the
        // whole tree.
        std::printf("%ld\n", PeakKiB());
        doc.Cleanup();
    } else {
        std::ifstream in(argv[2], std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        // Bytes beginning with "bplist" go to the binary parser; anything else is tried as XML.
        const bool binary = bytes.rfind("bplist", 0) == 0;
        void* tree = binary ? libplist_calls::ParseBinary(bytes) : libplist_calls::ParseXml(bytes);
        if (tree == nullptr) {
            return 1;
        }
        // This peak also includes the whole file held in bytes, which the "ours" branch never
        // reads into memory itself.
        std::printf("%ld\n", PeakKiB());
        libplist_calls::Free(tree);
    }
    return 0;
}
