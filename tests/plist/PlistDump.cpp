// SPDX-License-Identifier: BSD-2-Clause
// Prints the tree that the library reads from each file given, one JSON line per file, for
// tests that compare it with other readers; or, with --copy FROM TO, saves what it read from
// FROM to TO (for each pair), for tests that let other readers read what the library writes.
//
//   plist_dump FILE...        {"error": "..."} or {"tree": NODE} per file
//   plist_dump --copy FROM TO [FROM TO ...]
//
// A dictionary is {"dict": [[KEY, NODE], ...]} (in entry order), an array {"array": [NODE,
// ...]}, a scalar [TYPE, VALUE TEXT].

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <proplist/plist.h>
#include "JsonQuote.h"

namespace {

// The tree as JSON, walked with a stack of its own: trees as deep as the reader allows.
std::string Json(proplist::plistDict& root) {
    struct Frame {
        proplist::plistDict* node;
        std::vector<std::pair<std::string, std::string>> entries;
        std::size_t next = 0;
    };
    auto open = [](proplist::plistDict* node, std::string& out) {
        Frame frame{node, {}, 0};
        for (const auto& [key, type] : node->types) {
            frame.entries.emplace_back(key, type);
        }
        out += node->isArray ? "{\"array\": [" : "{\"dict\": [";
        return frame;
    };
    std::string out;
    std::vector<Frame> stack;
    stack.push_back(open(&root, out));
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.entries.size()) {
            out += "]}";
            stack.pop_back();
            if (!stack.empty() && !stack.back().node->isArray) {
                out += ']';
            }
            continue;
        }
        const auto [key, type] = frame.entries[frame.next];
        out += frame.next++ > 0 ? ", " : "";
        if (!frame.node->isArray) {
            out += '[';
            Quote(out, key);
            out += ", ";
        }
        if (type == "dict" || type == "array") {
            proplist::plistDict* child = frame.node->child(key);
            stack.push_back(open(child, out));
            continue;
        }
        out += '[';
        Quote(out, type);
        out += ", ";
        Quote(out, frame.node->values.at(key));
        out += ']';
        if (!frame.node->isArray) {
            out += ']';
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "--copy") {
        int failed = 0;
        for (int i = 2; i + 1 < argc; i += 2) {
            proplist::plist doc(argv[i]);
            if (!doc.error) {
                doc.savePath = argv[i + 1];
                doc.Save();
            }
            if (doc.error) {
                std::fprintf(stderr, "%s: %s\n", argv[i], doc.errorMessage.c_str());
                failed = 1;
            }
        }
        return failed;
    }
    for (int i = 1; i < argc; ++i) {
        proplist::plist doc(argv[i]);
        std::string line;
        if (doc.error) {
            line = "{\"error\": ";
            Quote(line, doc.errorMessage);
            line += "}";
        } else {
            line = "{\"tree\": " + Json(*doc.root) + "}";
        }
        std::printf("%s\n", line.c_str());
    }
    return 0;
}
