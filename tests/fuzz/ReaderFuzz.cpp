// Loads arbitrary bytes as a property-list file, saves the tree, loads it again and checks
// that the second tree equals the first. Nothing may crash, hang or leak on the way.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <proplist/plist.h>

namespace {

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

const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("proplist-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        std::atexit([] { std::filesystem::remove_all(Folder()); });
        return path;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = Folder() / "input.plist";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    proplist::plist first(file);
    if (first.error) {
        return 0;  // Not a property list: nothing to compare, and it must not be saved over.
    }
    const bool binary =
        size >= 6 && std::string_view(reinterpret_cast<const char*>(data), 6) == "bplist";
    first.Save();
    if (first.error) {
        // A document that loaded must save, but a binary file may hold an integer beyond the
        // 64-bit ranges, which the binary form is not written with; the file is then left as
        // it was.
        if (binary && first.errorMessage.starts_with("Could not convert ")) {
            first.Cleanup();
            return 0;
        }
        std::abort();
    }
    proplist::plist second(file);
    if (second.error) {
        std::abort();
    }
    if (!Same(*first.root, *second.root)) {
        std::abort();
    }
    second.Cleanup();
    return 0;
}
