// SPDX-License-Identifier: BSD-2-Clause
// Loads one property-list file with the library and ends: the plain load as a whole process,
// against which the proplist command's own runs are timed.
//
//   load_once FILE

#include <cstdio>

#include <proplist/plist.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    proplist::plist doc(argv[1]);
    if (doc.error) {
        std::fprintf(stderr, "%s: %s\n", argv[1], doc.errorMessage.c_str());
        return 1;
    }
    return 0;
}
