// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// proplist: property lists, XML and binary, read into a tree of plistDict nodes, edited and
// written back. Start here. How long nodes and views last, what may run on several threads,
// and what each operation does with the error state: <proplist/contracts.h>.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <proplist/contracts.h>
#include <proplist/export.h>
#include <proplist/plistDict.h>

namespace proplist {

// Shows a library failure to the user when a document's debug flag is set. Without a hook
// the message goes to standard error. The hook is process-wide (see the threads in
// contracts.h).
PROPLIST_EXPORT void SetMessageBox(std::function<void(const std::string&)> show);

namespace detail {
class TextArena;
}

// The forms a property list comes in: XML, binary, JSON, and the old text form, plain
// (`{ key = value; }`, as Xcode projects and .strings files hold it) or with GNUstep's typed
// values (`<*I42>`, `<*R1.5>`, `<*BY>`, `<*D2024-01-01 12:00:00 +0000>`).
enum class Format { xml, binary, json, openstep, gnustep };

// A property-list document: the file it was read from and is saved to, its root dictionary,
// the lines that open the file, and the error state that every operation on the document
// and its nodes reports into.
class PROPLIST_EXPORT plist {
  public:
    // An empty document in memory: a root dictionary named "root", no file, no error.
    plist();
    // Loads file (see Load).
    explicit plist(const std::filesystem::path& file);
    // Loads file, or fallback when file does not exist; saving writes file.
    plist(const std::filesystem::path& file, const std::filesystem::path& fallback);
    ~plist();
    plist(const plist&) = delete;
    plist& operator=(const plist&) = delete;

    // Reads file (or fallback, when file is missing and fallback is not empty) into a new
    // root. A missing file gives an empty document ready to be saved, with error set and
    // "<absolute path> does not exist"; a file with no root dictionary gives "Not a plist
    // file". Any well-formed XML property list whose root is a dictionary is read, in UTF-8;
    // a file that cannot be read whole (it ends early, its tags do not match, a key has no
    // value, it is not UTF-8, memory runs out) is refused with why and where in errorMessage,
    // its root is left empty, and it is never saved over.
    //
    // The tree read keeps its keys once and its texts and nodes in a store of the document's
    // own; how long its nodes and views last is in contracts.h.
    //
    // A binary property list is read into the tree directly, and nothing is written: its XML
    // copy, named like it followed by " temp" (savePath; org names the binary file), is
    // written by Save. Dates keep their fraction of a second and not-a-numbers their payload
    // in the tree's text ("2024-03-05T14:07:09.25Z", "nan(0x1)"), so that a save gives back
    // the same bits; the XML form holds whole seconds and "nan". A binary file that is
    // malformed, whose root is not a dictionary, or that holds a value the tree cannot (a
    // null, a set, an unpaired UTF-16 surrogate, a date outside the years 1 to 9999) gives
    // "Not a plist file: <what is wrong> at offset <byte>". One nested deeper than 512
    // levels, or whose shared objects, copied out to every place that references them, would
    // come to more than max(2^20, 4 x file size) entries or max(64 MiB, 256 x file size)
    // bytes of text, is refused with a message saying so. Reading needs no write access;
    // when the copy cannot be written (a read-only folder, a full disk, a file of that name
    // that is no XML property list, which is left alone, or a copy of more than
    // max(64 MiB, 8 x what it holds besides indentation)) a save writes the binary file and
    // says what it could not write.
    void Load(const std::filesystem::path& file, const std::filesystem::path& fallback);

    // Writes the document to savePath in XML; a document read from a binary file is written
    // to that file (org) in the binary form, and then to its XML copy. The old file is
    // replaced in one step by a complete new one with its permissions (and its owner, where
    // the process may set it); on failure it is left untouched, nothing is left beside it,
    // and error and errorMessage say why. A savePath that is a symbolic link is written
    // through: the file it names is replaced. A value the binary form cannot hold (an integer
    // beyond 64 bits, a string that is not UTF-8, data that is not base64...), or a tree that
    // Load would refuse once written, gives "Could not convert <file>: <why>" and leaves the
    // binary file as it was. A tree nested deeper than a file may be read (512 levels of
    // entries) is not written at all.
    //
    // Nothing is locked: when two processes load, change and save the same file, each save
    // leaves one whole version, that of the last save, and the other's changes are lost.
    void Save();
    // Save, then, when cleanUp is set, Cleanup.
    void Save(bool cleanUp);
    // Writes the document to file in format, replacing it in one step as Save does (its
    // permissions, owner and link kept, nothing left behind on failure); savePath, org and
    // isBinary stay as they are, and no XML copy is written anywhere. Refused as Save is:
    // nothing is written for a document whose file could not be read whole, and false is
    // returned with error and errorMessage saying why.
    bool SaveAs(const std::filesystem::path& file, Format format);

    // The form the document was read in (xml for a new document); Save and SaveToMemory(out)
    // write that form back. A document read from the text form (openstep or gnustep) is
    // written back by changing only the bytes of what was edited since: comments, layout,
    // order and every other byte of the file stay (see openstep.h).
    Format format() const;

    // --- Memory -----------------------------------------------------------------------------

    // Reads a property list, XML or binary, from bytes, with the refusals and messages of Load.
    // The document has no file (savePath and org are empty) and isBinary tells which form was
    // read; nothing is written anywhere. The tree's texts are copied: bytes may go at once.
    void LoadFromMemory(std::string_view bytes);
    // The document as a property list in its own form (binary when isBinary is set), or in
    // format, into out. XML keeps the document's header lines. On failure (a document whose
    // file could not be read whole, a tree nested too deep, a value the form cannot hold,
    // text that is not UTF-8) false, with error and errorMessage set and out empty.
    bool SaveToMemory(std::string& out);
    bool SaveToMemory(std::string& out, Format format);
    // Deletes the temporary XML copy of a binary document; nothing for an XML one, nor for a
    // file of that name that is no XML property list.
    void Cleanup();

    // --- Value search and dump (search.cpp, dump.cpp) ------------------------------------------

    // Starts a new search: clears the found fields and every search mark, then reports the
    // first scalar value, in entry order depth first, that contains text (letter case counts).
    // False, with the found fields cleared, when none does; the empty text matches nothing.
    bool Find(std::string_view text);
    // Reports the next value that contains text and has not been reported in this search; an
    // entry rewritten since is reported again. A text other than the last one starts a new
    // search. False when there is none, with the found fields left on the previous hit.
    bool FindNext(std::string_view text);
    // Clears the search marks of every scalar entry in node and below; nothing for nullptr.
    void ClearSearch(plistDict* node);
    // Replaces the clipboard text with an image of the document in the file's form, every
    // line ended by a carriage return, and a line after every key telling whether it carries
    // a search mark. An image of more than max(64 MiB, 8 x what it holds besides indentation)
    // is not made: the clipboard stays as it was, and error and errorMessage say why.
    void Dump();

    // The root dictionary. The nodes below it may stand in the document's store: the root is
    // not to be moved out of its document (contracts.h).
    std::unique_ptr<plistDict> root;
    bool error = false;
    std::string errorMessage;
    // Where the last refusal was found, filled wherever errorMessage names a place: line and
    // column 1-based (0 when not known), byte offset in the file (-1 when not known).
    std::int64_t errorLine = 0;
    std::int64_t errorColumn = 0;
    std::int64_t errorOffset = -1;
    // Show every failure reported through SetError in the message box too.
    bool debug = false;
    // The file that Save writes; for a binary document, its temporary XML copy.
    std::filesystem::path savePath;
    // The file was a binary property list; org names it.
    bool isBinary = false;
    std::filesystem::path org;

    // The last search hit.
    plistDict* foundDict = nullptr;
    std::string foundKey;
    std::string foundValue;
    std::string foundType;

  protected:
    // The lines that open the file, up to and including the root's "<dict>" line.
    std::vector<std::string> headers;

  private:
    friend class plistDict;
    friend class Reader;
    friend class BinaryReader;
    friend class BinaryWriter;
    friend class OpenStepReader;

    void Reset();
    // Reads the XML text of in from its start; source names it in messages.
    void ReadXml(TextInputStream& in, const std::string& source);
    // Reads a binary property list whole; false when it is refused.
    bool ReadBinary(std::string_view bytes);
    // The header lines, the tree and the closing lines, as a file holds them.
    void WriteDocument(TextOutputStream& out) const;
    bool WriteBinary(TextOutputStream& out, std::string& why) const;
    // Whether the document may be written to target (named in messages); reports why not.
    bool MayWrite(const std::string& target);
    // The lines that end the file after the root's entries: "</dict>", and "</plist>" when the
    // header lines open a <plist> element, so that a file is closed as it was opened.
    std::span<const std::string_view> ClosingLines() const;
    // Empties the root and frees the store its entries pointed into.
    void DropTree();
    void SetDefaultHeaders();
    void Refuse(std::string message);

    // Binary property lists: read from source for file, written back to org, and the XML
    // copy beside them kept in step.
    void LoadBinary(const std::filesystem::path& source, const std::filesystem::path& file);
    void SaveBinary(bool cleanUp);
    // The XML copy written out but not yet in place (see TextOutputStream); nullptr, with why
    // in reason, when it cannot be.
    std::unique_ptr<TextOutputStream> PrepareBinaryCopy(const std::filesystem::path& like,
                                                        std::string& reason) const;
    // Whether the file at savePath may be replaced or deleted as the XML copy: when there is
    // none, or it is a regular file that opens as an XML property list does.
    bool MayReplaceBinaryCopy() const;

    // The text form: reads bytes (a whole file, which openstep::LooksLikeText took for the
    // text form) and keeps them; false, with nothing done, for XML in UTF-16.
    bool ReadOpenStep(std::string bytes);
    // The document in the text form: the file it was read from with only the edited entries
    // changed, when format is the form it was read in, else written afresh; false with why.
    bool WriteOpenStep(std::string& out, Format format, std::string& why) const;
    // Records a refusal of the text form at a place.
    void RefuseAt(std::string message, std::int64_t line, std::int64_t column, std::int64_t offset);

    // The form the document was read in.
    Format format_ = Format::xml;
    // The bytes a text-form document was read from, kept so that a save changes only what
    // was edited; replaced by what each save writes.
    std::unique_ptr<std::string> source_;

    // Why this document must not be saved (its file could not be read); empty when it may.
    std::string refusal_;
    // The texts of the entries read from the file, freed with the tree.
    std::unique_ptr<detail::TextArena> texts_;
    detail::TextArena& texts();
    // The keys "0", "1"... of the elements of the document's arrays, each made once, in the
    // texts' store.
    std::vector<const detail::KeyText*> positionKeys_;
    const detail::KeyText* PositionKey(std::size_t position);

    // --- Value search (search.cpp) -------------------------------------------------------------

    // Walks node's tree from its first entry for the first unmarked value that contains text
    // (mode "valueSearch"), reports and marks it; true when it found one.
    bool ReadStructure(plistDict* node, std::string_view text, std::string_view mode);

    // Whether the last walk may still go on from where it stopped once the scalar at position
    // of node holds value (and no search mark): when the walk from the start would still stop
    // at the same place, as it does when value is after that place or not one it looks for.
    bool KeepsWalk(const plistDict& node, std::size_t position, std::string_view value) const;

    // The phases of ReadStructure. What a walk met on its way:
    struct WalkEnd {
        bool found = false;
        // A value it read was missing, which it reported.
        bool unreadable = false;
        // The node of the last value it read, when that was one that is there.
        plistDict* lastRead = nullptr;
        // When found, the nodes from the start down to the one of the hit.
        std::vector<plistDict*> path;
    };
    // Whether the last walk is still good to go on from for a walk from node for text in mode.
    bool MayGoOn(const plistDict* node, std::string_view text, std::string_view mode) const;
    // Walks from the cursors of the nodes on path (from the start down), as the cursor walk
    // does, to the first unmarked value that contains text (when compare), and reports it.
    WalkEnd Walk(std::vector<plistDict*> path, std::string_view text, bool compare);
    // Notes where the walk from start stopped, for the next one to go on from.
    void KeepStop(plistDict* start, std::string_view text, std::string_view mode,
                  const WalkEnd& end);

    // The text of the running search.
    std::string lastSearch;
    // Counts the changes to entries, search marks and key cursors of this document's nodes.
    std::uint64_t changes_ = 0;
    // Where the last walk stopped: while nothing has changed since, a walk from the same node
    // for the same text goes on from there and ends exactly as a walk from the start would.
    struct SearchStop {
        plistDict* node;
        std::int32_t position;
    };
    struct LastWalk {
        bool valid = false;
        bool found = false;
        plistDict* start = nullptr;
        std::uint64_t changes = 0;
        std::string text;
        std::string mode;
        // From the start node down to the node of the hit, with each one's cursor position.
        std::vector<SearchStop> path;
        // The walk read a value, which cleared the error state.
        bool readAny = false;
    };
    LastWalk stop_;
};

}  // namespace proplist
