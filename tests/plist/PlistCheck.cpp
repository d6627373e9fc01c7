// SPDX-License-Identifier: BSD-2-Clause
// Prints what proplist::Check finds in each file given, one JSON line per file, for tests that
// compare its judgement with other validators':
//
//   plist_check FILE...           {"problems": [[LINE, COLUMN, MESSAGE], ...]} per file
//   plist_check --judge FILE...   the same from the XML judge alone, without the reader's
//                                 verdict on what it passes

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <proplist/check.h>
#include "JsonQuote.h"
#include "judge.h"

int main(int argc, char** argv) {
    const bool judge = argc > 1 && std::string_view(argv[1]) == "--judge";
    for (int a = judge ? 2 : 1; a < argc; ++a) {
        std::ifstream in(argv[a], std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        std::string line = "{\"problems\": [";
        bool first = true;
        for (const proplist::Problem& problem :
             judge ? proplist::detail::JudgeXml(bytes) : proplist::Check(bytes)) {
            line += first ? "[" : ", [";
            first = false;
            line += std::to_string(problem.line) + ", " + std::to_string(problem.column) + ", ";
            Quote(line, problem.message);
            line += "]";
        }
        line += "]}\n";
        std::fputs(line.c_str(), stdout);
    }
    return 0;
}
