// SPDX-License-Identifier: BSD-2-Clause
#pragma once
// The parts of the proplist command-line tool: keypaths, edits, and the text, XML, search
// and comparison views of a tree. Failures are thrown as Refusal (exit status
// 1), whose message the caller prefixes with the program's name and the file.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <proplist/plist.h>

namespace cli {

using EntryRef = proplist::plistDict::EntryRef;

// A request refused: the file cannot be read, a keypath leads nowhere, a value has no form
// in the output asked for. message says what and where; file names the file it is about
// ("" for none), which the reporter writes first.
struct Refusal {
    explicit Refusal(std::string why) : message(std::move(why)) {}
    Refusal(std::string about, std::string why) : file(std::move(about)), message(std::move(why)) {}
    std::string file;
    std::string message;
};

// The type word this tool shows for a library type name: "real" is "float", "boolean"
// "bool", "dict" "dictionary"; others are shown as they are.
std::string_view TypeWord(std::string_view type);

// The type word with "a" or "an" before it ("data" alone).
std::string WithArticle(std::string_view type);

// --- Keypaths ---------------------------------------------------------------------------------

// The keys of a keypath: dot-separated keys, in which a backslash escapes a dot or a
// backslash, or the library's own ":root:Window:Sizes" form. The empty keypath, and ":root",
// have no keys: they name the root.
std::vector<std::string> ParseKeyPath(std::string_view text);

// What a keypath names: the entry and the container that holds it (nullptr for the root).
struct Located {
    EntryRef entry;
    const proplist::plistDict* parent = nullptr;
};
// The entry at the first count keys from root (a document's Root(), of any type); Refusal
// naming the first key that is not there.
Located Locate(const EntryRef& root, const std::vector<std::string>& keys, std::size_t count);

// --- Edits --------------------------------------------------------------------------------------

enum class Edit { insert, replace, remove };

// A document whose root holds, under the key "v", the value given as type (a library type
// name, "xml" for an XML element or whole property list, "json" for a JSON value) and value
// text, read by the library's reader. Refusal when the text is not a value of the type, or
// holds more than one value.
std::unique_ptr<proplist::plist> ValueDocument(const std::string& type, const std::string& value);
// Inserts, replaces or removes the entry at keys (keypath as given, for messages) in doc;
// value is ValueDocument's, nullptr for a removal; append puts it after the last element of
// the array at keys. Refusal, with doc's tree as it was or changed in memory only, when the
// keypath leads nowhere or the library refuses the change.
void ApplyEdit(proplist::plist& doc, Edit edit, const std::vector<std::string>& keys,
               const std::string& keypath, proplist::plist* value, bool append);

// --- Text ---------------------------------------------------------------------------------------

// The value of a scalar as a person reads it: strings quoted and escaped, data as hex.
void AppendShownValue(std::string& out, std::string_view type, std::string_view value);
// root's entries as indented lines, one per entry; a single value as one line.
void PrintTree(const EntryRef& root, std::string& out);
// One line per scalar whose value text contains text: keypath, type, value, tab-separated.
void FindValues(const EntryRef& root, std::string_view text, std::string& out);
// The differences between the trees of a and b as lines "- ", "+ " for removed and added
// keypaths, both for changed ones; true when they differ.
bool DiffTrees(const EntryRef& a, const EntryRef& b, std::string& out);

// text on one line: control characters escaped with backslashes, and backslashes themselves
// unless backslashes is false (a keypath, whose backslashes are escapes already).
void AppendOneLine(std::string& out, std::string_view text, bool backslashes = true);

}  // namespace cli
