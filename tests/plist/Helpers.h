// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// Small tools shared by the library's tests: scratch folders, files, and a one-line
// description of a tree that a table of cases can compare against.

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <proplist/plist.h>

namespace testing_helpers {

// A fresh folder, removed with everything in it at the end of the test.
class ScratchFolder {
  public:
    ScratchFolder() {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("proplist-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of a file that opens with the standard header and holds body in its root.
inline std::string PlistFile(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n" +
           body + "\n</dict>\n</plist>\n";
}

inline void DescribeTo(std::string& out, proplist::plistDict& node) {
    out += node.isArray ? "[" : "{";
    bool first = true;
    for (const auto& [key, type] : node.types) {
        out += first ? "" : ", ";
        first = false;
        out.append(key).append(":").append(type);
        if (type == "dict" || type == "array") {
            DescribeTo(out, *node.child(key));
        } else {
            out.append("=").append(node.values.at(key));
        }
    }
    out += node.isArray ? "]" : "}";
}

// Every entry in order, as key:type=value, with child nodes in brackets.
inline std::string Describe(proplist::plistDict& node) {
    std::string out;
    DescribeTo(out, node);
    return out;
}

// Whether two trees hold the same entries, in the same order, with the same types and values.
inline bool SameTree(proplist::plistDict& a, proplist::plistDict& b) {
    return Describe(a) == Describe(b);
}

}  // namespace testing_helpers
