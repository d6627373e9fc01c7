// SPDX-License-Identifier: BSD-2-Clause
#include <proplist/plist.h>

#include <iostream>
#include <utility>

#include "arena.h"
#include "hash.h"
#include "text.h"

namespace proplist {

namespace {

// The hook lives in a function-local static, so it is built on first use and stays empty until
// SetMessageBox gives it a callable.
std::function<void(const std::string&)>& MessageBoxHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

}  // namespace

void SetMessageBox(std::function<void(const std::string&)> show) {
    MessageBoxHook() = std::move(show);
}

namespace detail {

// The installed hook gets the message if one is set; otherwise the message goes to standard error
// with a newline.
void ShowMessage(const std::string& message) {
    if (const auto& hook = MessageBoxHook()) {
        hook(message);
    } else {
        std::cerr << message << '\n';
    }
}

}  // namespace detail

plist::plist() {
    Reset();
    SetDefaultHeaders();
}

plist::plist(const std::filesystem::path& file) {
    Load(file, {});
}

plist::plist(const std::filesystem::path& file, const std::filesystem::path& fallback) {
    Load(file, fallback);
}

plist::~plist() {
    // The tree goes before the texts its entries point to.
    scalarRoot_.reset();
    root.reset();
}

// Keys are made on demand up to the asked position and kept, so each position's key is made once.
// On an empty list, position 2 makes "0", "1" and "2" and returns the third. The keys live in the
// text store, which DropTree frees.
const detail::KeyText* plist::PositionKey(std::size_t position) {
    while (positionKeys_.size() <= position) {
        const std::string key = text::FormatInt(static_cast<std::int64_t>(positionKeys_.size()));
        positionKeys_.push_back(texts().MakeKey(key, hash::OfKey(key)));
    }
    return positionKeys_[position];
}

// The scalar tree and the root's entries go first because they point into positionKeys_ and the
// store.
void plist::DropTree() {
    scalarRoot_.reset();
    root->Load(nullptr, "root", false, nullptr, this, false);
    // The store goes after the tree whose entries point into it.
    positionKeys_.clear();
    texts_.reset();
}

// The store is made lazily, so a call after DropTree starts a fresh one.
detail::TextArena& plist::texts() {
    if (!texts_) {
        texts_ = std::make_unique<detail::TextArena>();
    }
    return *texts_;
}

void plist::Reset() {
    // The last search hit lies in the tree that goes.
    foundDict = nullptr;
    // A new root is made before DropTree, which reloads root through the pointer.
    root = std::make_unique<plistDict>();
    DropTree();
    headers.clear();
    isBinary = false;
    format_ = Format::xml;
    indentJson = false;
    org.clear();
    refusal_.clear();
    encoding_ = Encoding::utf8;
    anyRoot_ = false;
    source_.reset();
    SetPlace(0, 0, -1);
}

void plist::SetPlace(std::int64_t line, std::int64_t column, std::int64_t offset) {
    errorLine = line;
    errorColumn = column;
    errorOffset = offset;
}

void plist::SetDefaultHeaders() {
    headers = {
        R"(<?xml version="1.0" encoding="UTF-8"?>)",
        R"(<!DOCTYPE plist PUBLIC "-//Apple Computer//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)",
        R"(<plist version="1.0">)",
        "<dict>",
    };
}

// If no header contains "<plist", all headers are replaced by the defaults. Otherwise a missing
// DOCTYPE goes after the XML declaration, or first when there is none, and a missing declaration
// goes in front. So {"<plist version="1.0">", "<dict>"} gains the declaration and then the DOCTYPE
// ahead of it.
void plist::CompleteHeaders() {
    const auto has = [this](std::string_view start) {
        for (const std::string& line : headers) {
            if (line.find(start) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    if (!has("<plist")) {
        SetDefaultHeaders();
        return;
    }
    const bool declared = has("<?xml");
    if (!has("<!DOCTYPE")) {
        headers.insert(
            headers.begin() + (declared ? 1 : 0),
            R"(<!DOCTYPE plist PUBLIC "-//Apple Computer//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)");
    }
    if (!declared) {
        headers.insert(headers.begin(), R"(<?xml version="1.0" encoding="UTF-8"?>)");
    }
}

// The message is also kept in refusal_, which Reset clears.
void plist::Refuse(std::string message) {
    error = true;
    errorMessage = message;
    refusal_ = std::move(message);
}

}  // namespace proplist
