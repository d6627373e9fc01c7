// SPDX-License-Identifier: BSD-2-Clause
#include <proplist/plist.h>

#include <iostream>
#include <utility>

#include "arena.h"
#include "hash.h"
#include "text.h"

namespace proplist {

namespace {

std::function<void(const std::string&)>& MessageBoxHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

}  // namespace

void SetMessageBox(std::function<void(const std::string&)> show) {
    MessageBoxHook() = std::move(show);
}

namespace detail {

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
    root.reset();
}

const detail::KeyText* plist::PositionKey(std::size_t position) {
    while (positionKeys_.size() <= position) {
        const std::string key = text::FormatInt(static_cast<std::int64_t>(positionKeys_.size()));
        positionKeys_.push_back(texts().MakeKey(key, hash::OfKey(key)));
    }
    return positionKeys_[position];
}

void plist::DropTree() {
    root->Load(nullptr, "root", false, nullptr, this, false);
    // The store goes after the tree whose entries point into it.
    positionKeys_.clear();
    texts_.reset();
}

detail::TextArena& plist::texts() {
    if (!texts_) {
        texts_ = std::make_unique<detail::TextArena>();
    }
    return *texts_;
}

void plist::Reset() {
    // The last search hit lies in the tree that goes.
    foundDict = nullptr;
    root = std::make_unique<plistDict>();
    DropTree();
    headers.clear();
    isBinary = false;
    org.clear();
    refusal_.clear();
    errorLine = 0;
    errorColumn = 0;
    errorOffset = -1;
    format_ = Format::xml;
    source_.reset();
}

void plist::SetDefaultHeaders() {
    headers = {
        R"(<?xml version="1.0" encoding="UTF-8"?>)",
        R"(<!DOCTYPE plist PUBLIC "-//Apple Computer//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)",
        R"(<plist version="1.0">)",
        "<dict>",
    };
}

void plist::Refuse(std::string message) {
    error = true;
    errorMessage = message;
    refusal_ = std::move(message);
}

}  // namespace proplist
