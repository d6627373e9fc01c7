// SPDX-License-Identifier: BSD-2-Clause
// Edits: a value given on the command line made into a document of its own by the library's
// reader, and put into the tree at a keypath, or an entry removed.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <proplist/values.h>

#include "Tool.h"

namespace cli {

using proplist::plist;
using proplist::plistDict;

namespace {

[[noreturn]] void NotA(const std::string& value, std::string_view what) {
    throw Refusal{"the value " + value + " is not " + std::string(what)};
}

std::string StringElement(const std::string& value) {
    if (!proplist::IsUtf8(value)) {
        NotA(value, "UTF-8 text");
    }
    std::string out = "<string>";
    proplist::AppendXmlText(out, value);
    return out + "</string>";
}

std::string IntegerElement(const std::string& value) {
    std::string_view t = value;
    if (t.starts_with('+')) {
        t.remove_prefix(1);
    }
    bool ok = false;
    if (t.starts_with('-')) {
        std::int64_t n = 0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), n);
        ok = r.ec == std::errc() && r.ptr == t.data() + t.size();
    } else {
        std::uint64_t n = 0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), n);
        ok = r.ec == std::errc() && r.ptr == t.data() + t.size();
    }
    if (!ok || t.empty()) {
        NotA(value, "an integer of 64 bits");
    }
    return "<integer>" + std::string(t == "-0" ? "0" : t) + "</integer>";
}

std::string RealElement(const std::string& value) {
    std::string_view t = value;
    if (t.starts_with('+')) {
        t.remove_prefix(1);
    }
    double n = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), n);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(n)) {
        NotA(value, "a finite real number");
    }
    char buffer[64];
    const auto w = std::to_chars(buffer, buffer + sizeof buffer, n);
    return "<real>" + std::string(buffer, w.ptr) + "</real>";
}

std::string BooleanElement(const std::string& value) {
    std::string word = value;
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // plutil takes any other word as false; a refusal is safer.
    if (word == "yes" || word == "true" || word == "1") {
        return "<true/>";
    }
    if (word == "no" || word == "false" || word == "0") {
        return "<false/>";
    }
    NotA(value, "a boolean: YES, NO, true or false in any case, 1 or 0");
}

std::string DateElement(const std::string& value) {
    if (!proplist::IsDate(value)) {
        NotA(value, "a date YYYY-MM-DDTHH:MM:SSZ");
    }
    return "<date>" + value + "</date>";
}

std::string DataElement(const std::string& value) {
    const std::optional<std::string> bytes = proplist::DecodeBase64(value);
    if (!bytes) {
        NotA(value, "base64");
    }
    return "<data>" + proplist::EncodeBase64(*bytes) + "</data>";
}

// A whole XML property list, or the element of one.
std::string XmlElement(const std::string& value) {
    std::string_view t = value;
    const std::size_t open = t.find("<plist");
    if (open != std::string_view::npos) {
        const std::size_t end = t.find('>', open);
        const std::size_t close = t.rfind("</plist>");
        if (end == std::string_view::npos || close == std::string_view::npos || close < end) {
            NotA(value, "an XML property list");
        }
        t = t.substr(end + 1, close - end - 1);
    }
    return std::string(t);
}

// The element of a value given as TYPE (the library's type name, or xml) and VALUE.
std::string ValueElement(const std::string& type, const std::string& value) {
    using Maker = std::string (*)(const std::string&);
    static constexpr std::pair<std::string_view, Maker> kMakers[] = {
        {"string", StringElement},   {"integer", IntegerElement}, {"real", RealElement},
        {"boolean", BooleanElement}, {"date", DateElement},       {"data", DataElement},
        {"xml", XmlElement},
    };
    for (const auto& [name, make] : kMakers) {
        if (name == type) {
            return make(value);
        }
    }
    return type == "array" ? "<array/>" : "<dict/>";
}

// The one value a document made by ValueDocument holds, or a refusal saying why not.
void CheckOneValue(plist& doc) {
    if (doc.error) {
        throw Refusal{"the value is not a property-list value: " + doc.errorMessage};
    }
    const plistDict* holder = doc.root->FindChild("v");
    if (doc.root->count() != 1 || (holder != nullptr && holder->isArray && holder->count() != 1)) {
        throw Refusal{"the value holds more than one value"};
    }
}

}  // namespace

std::unique_ptr<plist> ValueDocument(const std::string& type, const std::string& value) {
    auto doc = std::make_unique<plist>();
    if (type == "json") {
        // Read alone first, so that a refusal names its own lines and columns; then as the one
        // member of an object, to be moved from there.
        doc->LoadFromMemory(value);
        if (doc->error) {
            throw Refusal{"the JSON value: " + doc->errorMessage};
        }
        doc->LoadFromMemory("{\"v\":" + value + "}");
        CheckOneValue(*doc);
        return doc;
    }
    // In an array of its own, so that a second value beside it is seen.
    const std::string element = ValueElement(type, value);
    doc->LoadFromMemory("<plist version=\"1.0\"><dict><key>v</key><array>" + element +
                        "</array></dict></plist>");
    if (doc->error) {
        // A key among its values reads as the entries of a dictionary.
        plist entries;
        entries.LoadFromMemory("<plist version=\"1.0\"><dict><key>v</key>" + element +
                               "</dict></plist>");
        if (!entries.error) {
            throw Refusal{"the value holds more than one value"};
        }
    }
    CheckOneValue(*doc);
    plistDict* holder = doc->root->FindChild("v");
    if (holder == nullptr || !holder->isArray) {
        throw Refusal{"the value holds more than one value"};
    }
    holder->Move("0", doc->root.get(), true, "value");
    doc->root->RemoveKey("v");
    doc->root->Rename("value", "v");
    if (doc->error || doc->root->count() != 1) {
        throw Refusal{"the value is not a property-list value: " + doc->errorMessage};
    }
    return doc;
}

namespace {

// What an edit changes: the container that holds the last key, and that key.
struct Target {
    plistDict* parent = nullptr;
    std::string key;
};

Target TargetOf(plist& doc, std::vector<std::string> keys, const std::string& keypath, Edit edit,
                bool append) {
    if (edit == Edit::insert && append) {
        const Located at = Locate(doc.Root(), keys, keys.size());
        if (at.entry.node == nullptr || !at.entry.node->isArray) {
            throw Refusal{"keypath " + keypath + " is " + WithArticle(at.entry.type) +
                          ", not an array"};
        }
        keys.push_back(std::to_string(at.entry.node->count()));
    }
    if (keys.empty()) {
        throw Refusal{std::string("the root cannot be ") +
                      (edit == Edit::remove ? "removed" : "replaced") + "; name a key"};
    }
    const Located parentAt = Locate(doc.Root(), keys, keys.size() - 1);
    if (parentAt.entry.node == nullptr) {
        throw Refusal{"keypath " + keypath + ": the value holding " + keys.back() + " is " +
                      WithArticle(parentAt.entry.type)};
    }
    return Target{const_cast<plistDict*>(parentAt.entry.node), keys.back()};
}

void Check(plist& doc, const std::string& keypath) {
    if (doc.error) {
        throw Refusal{"keypath " + keypath + ": " + doc.errorMessage};
    }
}

// Puts the value of valueDoc into array at position, in place of the element there when
// replacing, the later ones moved up. The elements after it are set aside in a scratch
// document and appended again: removing the last element costs little, and any other
// removal or move in an array renumbers all of it, which would make this the square of the
// array's length.
void PlaceInArray(plistDict& array, std::size_t position, plist& valueDoc, bool replacing,
                  const std::string& keypath) {
    const auto n = static_cast<std::size_t>(array.count());
    plist aside;
    aside.root->AddArray("tail");
    plistDict& tail = *aside.root->FindChild("tail");
    for (std::size_t i = position + (replacing ? 1 : 0); i < n; ++i) {
        array.Copy(std::to_string(i), &tail);
    }
    for (std::size_t i = n; i > position; --i) {
        array.RemoveKey(std::to_string(i - 1));
    }
    valueDoc.root->Move("v", &array, false, "");
    const auto kept = static_cast<std::size_t>(tail.count());
    for (std::size_t i = 0; i < kept; ++i) {
        tail.Copy(std::to_string(i), &array);
    }
    Check(aside, keypath);
    Check(valueDoc, keypath);
}

void EditArray(plistDict& array, const std::string& key, Edit edit, plist* value,
               const std::string& keypath) {
    const auto n = static_cast<std::size_t>(array.count());
    std::size_t position = 0;
    const auto r = std::from_chars(key.data(), key.data() + key.size(), position);
    const bool isPosition = !key.empty() && r.ec == std::errc() &&
                            r.ptr == key.data() + key.size() && (key.size() == 1 || key[0] != '0');
    const std::size_t limit = edit == Edit::insert ? n : n - (n > 0 ? 1 : 0);
    if (!isPosition || position > limit || (edit != Edit::insert && n == 0)) {
        throw Refusal{"keypath " + keypath + ": " + key +
                      " is not a position in the array (it has " + std::to_string(n) +
                      (n == 1 ? " element)" : " elements)")};
    }
    if (edit == Edit::remove) {
        array.Remove(static_cast<std::int32_t>(position));
    } else {
        PlaceInArray(array, position, *value, edit == Edit::replace, keypath);
    }
}

void EditDictionary(plistDict& dict, const std::string& key, Edit edit, plist* value,
                    const std::string& keypath) {
    const std::optional<EntryRef> existing = dict.Lookup(key);
    if (edit == Edit::insert && existing) {
        throw Refusal{"keypath " + keypath + " already exists; replace changes it"};
    }
    if (edit == Edit::remove && !existing) {
        throw Refusal{"keypath " + keypath + ": no key " + key};
    }
    const std::optional<EntryRef> incoming =
        value != nullptr ? value->root->Lookup("v") : std::nullopt;
    // A scalar over a scalar of its type keeps its place among the keys.
    const bool inPlace = existing && incoming && existing->node == nullptr &&
                         incoming->node == nullptr && existing->type == incoming->type;
    if (existing && !inPlace) {
        dict.RemoveKey(key);
    }
    if (value != nullptr) {
        value->root->Move("v", &dict, false, key);
        Check(*value, keypath);
    }
}

}  // namespace

void ApplyEdit(plist& doc, Edit edit, const std::vector<std::string>& keys,
               const std::string& keypath, plist* value, bool append) {
    const Target target = TargetOf(doc, keys, keypath, edit, append);
    if (target.parent->isArray) {
        EditArray(*target.parent, target.key, edit, value, keypath);
    } else {
        EditDictionary(*target.parent, target.key, edit, value, keypath);
    }
    Check(doc, keypath);
}

}  // namespace cli
