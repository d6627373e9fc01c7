/*
 * Gives the command-line tool entry views and byte-string load and save on top of proplist's
 * file-based plist by passing everything through files in one private scratch folder.
 * LoadFromMemory and SaveToMemory write or read a file there and then remove it. SaveAs points the
 * document's savePath, org and isBinary somewhere else for a single Save and then restores them.
 * CleanScratch deletes the folder, but ScratchDir keeps returning the same path afterwards, so it
 * belongs after the last call that uses the folder.
 */
#pragma once
// Stand-ins for the library's in-memory load and save and its const lookups, until they land.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <proplist/plist.h>

namespace proplist {
enum class Format { xml, binary };
}

namespace cli {

// node is nullptr for a scalar and set for a container; Tree.cpp tells the two apart this way.
struct EntryRef {
    std::string_view key;
    std::string_view type;
    std::string_view value;
    const proplist::plistDict* node;
};

inline EntryRef MakeRef(const proplist::plistDict& node, const proplist::detail::Entry& e) {
    return {e.key(), proplist::detail::TypeName(node, e), e.value(), e.node()};
}

// Returns nullopt when FindEntry has no entry for key.
inline std::optional<EntryRef> Lookup(const proplist::plistDict& node, std::string_view key) {
    const auto* e = proplist::detail::FindEntry(node, key);
    if (e == nullptr) {
        return std::nullopt;
    }
    return MakeRef(node, *e);
}

// position is not checked here; the callers in Tree.cpp keep it below the node's count.
inline EntryRef EntryAt(const proplist::plistDict& node, std::size_t position) {
    return MakeRef(node, proplist::detail::EntriesOf(node)[position]);
}

inline std::filesystem::path ScratchDir() {
    // Runs once per process, on the first call: mkdtemp replaces the six X's in templ with a
    // unique name and creates that folder.
    static const std::filesystem::path dir = [] {
        std::string templ = (std::filesystem::temp_directory_path() / "proplist-XXXXXX").string();
        return std::filesystem::path(mkdtemp(templ.data()));
    }();
    return dir;
}

inline void LoadFromMemory(proplist::plist& doc, std::string_view bytes) {
    const auto file = ScratchDir() / "in";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    doc.Load(file, "");
    std::error_code ec;
    std::filesystem::remove(file, ec);
    // Errors are ignored. Clearing savePath and org afterwards leaves the document tied to no
    // scratch path.
    std::filesystem::remove(ScratchDir() / "in temp", ec);
    doc.savePath.clear();
    doc.org.clear();
}

inline bool SaveAs(proplist::plist& doc, const std::filesystem::path& file,
                   proplist::Format format) {
    // The document's own save settings are kept here and put back after Save, so the call leaves
    // doc aimed where it was.
    const auto savePath = doc.savePath;
    const auto org = doc.org;
    const bool isBinary = doc.isBinary;
    if (format == proplist::Format::xml) {
        doc.savePath = file;
        doc.isBinary = false;
    } else {
        // For binary, org names the requested file while savePath points at a scratch copy.
        doc.savePath = ScratchDir() / "copy";
        doc.org = file;
        doc.isBinary = true;
    }
    doc.Save(true);
    doc.savePath = savePath;
    doc.org = org;
    doc.isBinary = isBinary;
    // Success is judged only by doc.error after Save.
    return !doc.error;
}

inline bool SaveToMemory(proplist::plist& doc, std::string& out, proplist::Format format) {
    const auto file = ScratchDir() / "out";
    out.clear();
    if (!SaveAs(doc, file, format)) {
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    // Reads the whole file into out, byte for byte.
    out.assign(std::istreambuf_iterator<char>(in), {});
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return true;
}

inline void CleanScratch() {
    std::error_code ec;
    std::filesystem::remove_all(ScratchDir(), ec);
}

}  // namespace cli

namespace cli {
inline void RemoveKey(proplist::plistDict& node, std::string_view key) {
    node.Remove(key);
}
}  // namespace cli
