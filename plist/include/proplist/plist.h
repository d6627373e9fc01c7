#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <proplist/plistDict.h>

namespace proplist {

// Shows a library failure to the user when a document's debug flag is set. Without a hook
// the message goes to standard error. The hook is process-wide.
void SetMessageBox(std::function<void(const std::string&)> show);

// A property-list document: the file it was read from and is saved to, its root dictionary,
// the lines that open the file, and the error state that every operation on the document
// and its nodes reports into.
class plist {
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
    // its root is left empty, and it is never saved over. A binary property list is read
    // through an XML copy named like it followed by " temp", beside it.
    void Load(const std::filesystem::path& file, const std::filesystem::path& fallback);

    // Writes the document to savePath in XML, and back to the binary file when it was read
    // from one. The old file is replaced in one step by a complete new one with its
    // permissions (and its owner, where the process may set it); on failure it is left
    // untouched, nothing is left beside it, and error and errorMessage say why. A savePath
    // that is a symbolic link is written through: the file it names is replaced.
    //
    // Nothing is locked: when two processes load, change and save the same file, each save
    // leaves one whole version, that of the last save, and the other's changes are lost.
    //
    // A tree nested deeper than a file may be read (512 levels of entries) is not written at
    // all.
    void Save();
    // Save, then, when cleanUp is set, Cleanup.
    void Save(bool cleanUp);
    // Deletes the temporary XML copy of a binary document; nothing for an XML one.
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
    // a search mark.
    void Dump();

    std::unique_ptr<plistDict> root;
    bool error = false;
    std::string errorMessage;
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

    void Reset();
    void SetDefaultHeaders();
    void Refuse(std::string message);

    // Why this document must not be saved (its file could not be read); empty when it may.
    std::string refusal_;

    // --- Value search (search.cpp) -------------------------------------------------------------

    // Walks node's tree from its first entry for the first unmarked value that contains text
    // (mode "valueSearch"), reports and marks it; true when it found one.
    bool ReadStructure(plistDict* node, std::string_view text, std::string_view mode);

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
