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
class SourceBytes;
class TextArena;
}  // namespace detail

// The forms a property list comes in: XML, binary, JSON, and the old text form, plain
// (`{ key = value; }`, as Xcode projects and .strings files hold it) or with GNUstep's typed
// values (`<*I42>`, `<*R1.5>`, `<*BY>`, `<*D2024-01-01 12:00:00 +0000>`).
enum class Format { xml, binary, json, openstep, gnustep };

// How the XML form is laid out.
enum class XmlLayout {
    // The document's own header lines (those of the file read), a data value on one line.
    document,
    // Byte for byte what Python's plistlib writes: the header lines of a new file with
    // "-//Apple//DTD PLIST 1.0//EN", data in lines of at most 76 columns less their
    // indentation, an empty root as "<dict/>".
    plistlib
};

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
    // "<absolute path> does not exist"; a file whose root is not a dictionary gives "Not a
    // plist file: the root is <array> at line 4, not a dictionary" (Open reads it). Any
    // well-formed XML property list whose root is a dictionary is read, in UTF-8, or in
    // UTF-16 or UTF-32 after a byte-order mark (and saved back in it); a file that cannot be
    // read whole (it ends early, its tags do not match, a key has no value, it is not UTF-8,
    // it is in another form, memory runs out) is refused with why and where in errorMessage
    // (and errorLine, errorColumn, errorOffset), its root is left empty, and it is never saved
    // over.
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
    // Reads file as LoadFromMemory reads bytes: a root of any type (see rootType), where Load
    // and the constructors refuse a root that is not a dictionary. Otherwise as Load(file, {}):
    // a missing file gives an empty document ready to be saved, and a file that cannot be
    // read whole is refused, with why and where, and never saved over.
    void Open(const std::filesystem::path& file);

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

    // --- Forms ------------------------------------------------------------------------------
    //
    // Load and LoadFromMemory tell the form by the first bytes: "bplist" is binary, "{" or "["
    // after white space (and a byte-order mark) JSON when a quoted key and ':' follow, the
    // old text form when it reads as one, anything else XML. JSON is read as the
    // tree it stands for (see json.h's mapping: no dates, data or null), with the refusals
    // of the XML reader and "line L, column C: why" for text that is not JSON; its root is an
    // object. Save writes a document back in the form it was read in, SaveAs and
    // SaveToMemory in the form asked for.
    //
    // Each form refuses what it cannot hold, naming the entry by its dotted keypath
    // ("Could not convert <file>: keypath Tracks.0.Name: why"), and nothing is written: XML a
    // key or text holding a control character other than tab, line feed and carriage return;
    // JSON a date, data, U+0000, a non-finite real or an integer beyond 64 bits.

    // The form the document was read in (xml for a new document): what Save and
    // SaveToMemory(out) write. A document read from the text form (openstep or gnustep) is
    // written back by changing only the bytes of what was edited since: comments, layout,
    // order and every other byte of the file stay (see openstep.h).
    Format format() const { return format_; }
    // JSON is written indented, two spaces a level, rather than on one line. Set by a load of
    // JSON that spans more than one line, so that an edit keeps the file's layout.
    bool indentJson = false;
    // Gives the lines that open an XML save the XML declaration and the DOCTYPE where the
    // document's own lines lack them (a file that began at "<plist>", or one read from another
    // form); the lines it has are kept.
    void CompleteHeaders();

    // --- Memory -----------------------------------------------------------------------------

    // Reads a property list, XML, binary or JSON, from bytes, with the refusals and messages
    // of Load, but with a root of any type, as Open reads. The document has no file (savePath
    // and org are empty) and format tells which form was read; nothing is written anywhere.
    // The tree's texts are copied: bytes may go at once.
    void LoadFromMemory(std::string_view bytes);
    // The document as a property list in its own form (format()), or in format, into out.
    // XML keeps the document's header lines. On failure (a document whose file could not be
    // read whole, a tree nested too deep, a value the form cannot hold, text that is not
    // UTF-8) false, with error and errorMessage set and out empty.
    bool SaveToMemory(std::string& out);
    bool SaveToMemory(std::string& out, Format format);
    // As SaveToMemory(out, format); the XML form is laid out as layout says.
    bool SaveToMemory(std::string& out, Format format, XmlLayout layout);
    // As SaveToMemory(out, format, layout), but the bytes are handed to sink as they are made,
    // a block at a time, instead of being gathered in one string: for a caller that keeps them
    // in storage of its own (a language binding's byte object, a socket), which saves a copy
    // of the whole and the string's regrowth. A sink that returns false stops the save, which
    // then fails with error and errorMessage set; what sink was given is then no property list.
    using ByteSink = std::function<bool(std::string_view bytes)>;
    bool SaveToSink(const ByteSink& sink, Format format, XmlLayout layout = XmlLayout::document);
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

    // --- The root ---------------------------------------------------------------------------

    // The root's type name: "dict", "array", "string", "integer", "real", "boolean", "date" or
    // "data". Only Open and LoadFromMemory read a root other than a dictionary.
    std::string_view rootType() const;
    // The root as an entry: key "", its type, its value text for a scalar root, and its node
    // (root.get()) for a dictionary or array root, nullptr for a scalar one. The views last
    // until the root is read or set again.
    plistDict::EntryRef Root() const;
    // Makes the root an empty "dict" or "array", or a scalar of that type holding value, as the
    // tree keeps it ("42", "2.5", "true", "2024-03-05T14:07:09Z", base64 for data). The old
    // tree goes; the header lines stay, their root tag made the new one's. False, with error
    // set and nothing changed, when type is unknown or value is not one of its values.
    bool SetRoot(std::string_view type, std::string_view value = {});

    // The root node. For an array root it is the array (isArray set); for a scalar root it is
    // an empty dictionary, and the value is in Root(). The nodes below it may stand in the
    // document's store: the root is not to be moved out of its document (contracts.h).
    std::unique_ptr<plistDict> root;
    bool error = false;
    std::string errorMessage;
    // Where the last refusal was found, filled wherever errorMessage names a place: line and
    // column (in characters) from 1 for XML, 0 when not known; the offset in bytes of the file
    // (binary, and XML in UTF-8), -1 when not known.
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
    friend class TreeBuilder;

    void Reset();
    // Load and Open: anyRoot takes a root of any type.
    void LoadFile(const std::filesystem::path& file, const std::filesystem::path& fallback,
                  bool anyRoot);
    // Reads the opened file source (loaded as file) in the form its first bytes show; true
    // when the load ends there, without the dropping of a refused tree that follows.
    bool ReadOpened(TextInputStream& in, const std::filesystem::path& source,
                    const std::filesystem::path& file);
    // Reads the XML text of in from its start; source names it in messages.
    void ReadXml(TextInputStream& in, const std::string& source);
    // Reads XML text that begins with a UTF-16 or UTF-32 byte-order mark; false when bytes
    // have none, and then nothing is done.
    bool ReadWideXml(std::string_view bytes, const std::string& source);
    // The refusal's place, from the message's line or offset.
    void SetPlace(std::int64_t line, std::int64_t column, std::int64_t offset);
    // WriteDocument in the encoding the document was read in; out fails when the text cannot
    // be written in it.
    void WriteXml(TextOutputStream& out) const;
    // Reads a binary property list whole; false when it is refused.
    bool ReadBinary(std::string_view bytes);
    // The header lines, the tree and the closing lines, as a file holds them, in UTF-8.
    void WriteDocument(TextOutputStream& out) const;
    void WriteDocument(TextOutputStream& out, XmlLayout layout) const;
    // The tree as the file holds it, between the header and the closing lines, handed to out
    // as plistDict::WriteLines hands it.
    template <typename Out>
    void WriteRootLines(Out& out, char lineEnd, bool marks) const;
    bool WriteBinary(TextOutputStream& out, std::string& why) const;
    // Whether the document may be written to target (named in messages) in format; reports
    // why not.
    bool MayWrite(const std::string& target, Format format);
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
    bool ReadOpenStep(std::unique_ptr<detail::SourceBytes> bytes);
    // The document in the text form: the file it was read from with only the edited entries
    // changed, when format is the form it was read in, else written afresh; false with why.
    bool WriteOpenStep(std::string& out, Format format, std::string& why) const;
    // Records a refusal of the text form at a place.
    void RefuseAt(std::string message, std::int64_t line, std::int64_t column, std::int64_t offset);

    // The bytes a text-form document was read from, kept so that a save changes only what
    // was edited; replaced by what each save writes.
    std::unique_ptr<detail::SourceBytes> source_;

    // Why this document must not be saved (its file could not be read); empty when it may.
    std::string refusal_;
    Format format_ = Format::xml;
    // Reads JSON text whole into the tree.
    void ReadJson(std::string_view bytes);
    // The document in format into out (a file's stream or memory); false with why.
    bool WriteForm(TextOutputStream& out, Format format, std::string& why) const;
    // SaveToMemory and SaveToSink, with the stream open makes; false with error set.
    bool SaveThrough(const std::function<std::unique_ptr<TextOutputStream>()>& open, Format format,
                     XmlLayout layout);
    // A scalar root: an array node holding it as its one element; nullptr for a container root.
    std::unique_ptr<plistDict> scalarRoot_;
    // The encoding of the XML text read, which a save writes back.
    enum class Encoding : std::uint8_t { utf8, utf16be, utf16le, utf32be, utf32le };
    Encoding encoding_ = Encoding::utf8;
    // The load under way takes a root of any type (Open, LoadFromMemory), not only a
    // dictionary (Load).
    bool anyRoot_ = false;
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
