// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// Building a document's tree in one pass from a tree of another program's (a Python value,
// say), to save it: the way a read builds one, each distinct key kept once and the texts and
// nodes in the document's store. The editing operations of plistDict give every entry a key
// and a value of its own, which a tree of a million entries pays for in allocations.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include <proplist/EntryTable.h>
#include <proplist/export.h>

namespace proplist {

class plist;
class plistDict;

class PROPLIST_EXPORT TreeBuilder {
  public:
    // A key made by Key, given for every entry that has it.
    using KeyRef = const detail::KeyText*;

    // Starts doc's tree over, as doc.SetRoot(array ? "array" : "dict") does, and builds into
    // it. While the builder lives, the tree is changed only through it.
    TreeBuilder(plist& doc, bool array);
    ~TreeBuilder();
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;

    // The root node.
    plistDict& root() const;
    // The key of text, made once for the document; nullptr, with the document's error set,
    // for a key of 4 GiB or more or when memory runs out.
    KeyRef Key(std::string_view text);

    // Adds a scalar of type ("string", "integer", "real", "boolean", "date" or "data") holding
    // value as the tree keeps it ("42", "2.5", "true", "2024-03-05T14:07:09Z", base64) to node,
    // the root or a node made by Node: under key in a dictionary, where a key given again
    // keeps its first place and takes the later value, or as the next element of an array
    // (key unused). The value is not judged: a save refuses what its form cannot hold. False,
    // with the document's error set, for another type, a value of 4 GiB or more, or when
    // memory runs out.
    bool Scalar(plistDict& node, KeyRef key, std::string_view type, std::string_view value);
    // Adds an empty dictionary or array to node, placed as Scalar places a value, with room
    // for count entries; nullptr, with the document's error set, when memory runs out.
    plistDict* Node(plistDict& node, KeyRef key, bool array, std::size_t count);

  private:
    struct State;
    detail::Entry& Place(plistDict& node, KeyRef key);
    void Room(plistDict& node, std::size_t count);
    void OutOfMemory();

    plist& doc_;
    std::unique_ptr<State> state_;
};

}  // namespace proplist
