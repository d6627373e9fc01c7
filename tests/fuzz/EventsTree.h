// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// The tree that a binary file's values, handed over one by one, make: each value turned into
// the text the tree keeps for it, as the binary reader makes it, so that it can be compared
// with the tree a load of the same bytes builds.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <proplist/builder.h>
#include <proplist/events.h>
#include <proplist/plist.h>
#include <proplist/values.h>
#include "SameTree.h"
#include "binary.h"

namespace fuzzing {

class EventsTree final : public proplist::ValueEvents {
  public:
    explicit EventsTree(proplist::plist& doc) : doc_(doc) {}

    bool BeginDictionary(std::size_t count) override { return Open(false, count); }
    bool BeginArray(std::size_t count) override { return Open(true, count); }
    bool End() override {
        open_.pop_back();
        return true;
    }
    bool Key(std::string_view text) override {
        key_ = builder_->Key(text);
        return key_ != nullptr;
    }
    bool String(std::string_view text) override { return Put("string", text); }
    bool Integer(std::int64_t value) override { return Number(value); }
    bool Unsigned(std::uint64_t value) override { return Number(value); }
    bool WideInteger(std::string_view digits) override { return Put("integer", digits); }
    bool Real(double value) override {
        std::string text;
        proplist::binary::AppendRealText(text, value);
        return Put("real", text);
    }
    bool Boolean(bool value) override { return Put("boolean", value ? "true" : "false"); }
    bool Date(double seconds) override {
        std::string text;
        proplist::binary::AppendDateText(text, seconds);
        return Put("date", text);
    }
    bool Data(std::string_view bytes) override {
        return Put("data", proplist::EncodeBase64(bytes));
    }
    bool Uid(std::uint64_t value) override {
        if (!builder_) {
            rootType_ = "uid";  // a root no tree holds
            return true;
        }
        // The tree's UID: a dictionary of "CF$UID" alone.
        proplist::plistDict* child = builder_->Node(*open_.back(), key_, false, 1);
        const proplist::TreeBuilder::KeyRef key = builder_->Key("CF$UID");
        char digits[24];
        const auto made = std::to_chars(digits, digits + sizeof digits, value);
        return child != nullptr &&
               builder_->Scalar(*child, key, "integer", std::string_view(digits, made.ptr));
    }

    bool RootIsUid() const { return !builder_ && rootType_ == "uid"; }

    // Whether the values handed over make the tree that loaded holds.
    bool SameAs(const proplist::plist& loaded) const {
        const proplist::plistDict::EntryRef root = loaded.Root();
        if (root.node == nullptr) {
            return !builder_ && rootType_ == root.type && rootText_ == root.value;
        }
        return builder_.has_value() && SameTree(*root.node, builder_->root());
    }

  private:
    bool Open(bool array, std::size_t count) {
        if (!builder_) {
            builder_.emplace(doc_, array);
            open_.push_back(&builder_->root());
            return true;
        }
        proplist::plistDict* child = builder_->Node(*open_.back(), key_, array, count);
        open_.push_back(child);
        return child != nullptr;
    }
    template <typename Whole>
    bool Number(Whole value) {
        char digits[24];
        const auto made = std::to_chars(digits, digits + sizeof digits, value);
        return Put("integer", std::string_view(digits, made.ptr));
    }
    bool Put(std::string_view type, std::string_view text) {
        if (!builder_) {
            rootType_ = type;
            rootText_ = text;
            return true;
        }
        return builder_->Scalar(*open_.back(), key_, type, text);
    }

    proplist::plist& doc_;
    std::optional<proplist::TreeBuilder> builder_;
    std::vector<proplist::plistDict*> open_;
    proplist::TreeBuilder::KeyRef key_ = nullptr;
    std::string rootType_;
    std::string rootText_;
};

// Reads bytes both ways, a load and value by value, and tells whether they agree: the same
// refusal, message and offset, or the same tree; but for a UID as the root, which only a
// read value by value takes.
inline bool ValuesAgreeWithLoad(std::string_view bytes) {
    proplist::plist loaded;
    loaded.LoadFromMemory(bytes);
    proplist::plist handed;
    EventsTree events(handed);
    std::string message;
    std::uint64_t offset = 0;
    const bool read = proplist::ReadBinaryValues(bytes, events, message, offset);
    if (!read) {
        return loaded.error && message == loaded.errorMessage &&
               static_cast<std::int64_t>(offset) == loaded.errorOffset;
    }
    if (loaded.errorMessage.starts_with("Not a plist file: the root object is a UID")) {
        return events.RootIsUid();
    }
    return !loaded.error && events.SameAs(loaded);
}

}  // namespace fuzzing
