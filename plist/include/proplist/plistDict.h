#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <proplist/Date.h>
#include <proplist/EntryTable.h>

namespace proplist {

class plist;
class TextInputStream;
class TextOutputStream;

// One dictionary or array of a property-list tree. Scalar entries are kept as text with a
// type name; nested dictionaries and arrays are child nodes, owned by this node. Entries keep
// the order in which they were added. Keys compare case-sensitively.
//
// Nothing here throws on a refused request or bad data: failures are reported into the
// owning document's error and errorMessage, and the operation returns a neutral result.
class plistDict {
  public:
    plistDict();
    ~plistDict();
    plistDict(const plistDict&) = delete;
    plistDict& operator=(const plistDict&) = delete;

    // The type name of every entry ("string", "integer", "real", "boolean", "date", "data",
    // "dict", "array", or a name read from a file), the value text of every scalar entry,
    // and the search mark of the entries written since the last search was cleared.
    const TypeTable types{*this};
    const ValueTable values{*this};
    const SearchTable searched{*this};

    // This node's key in its parent: "root" for a document's root, the position for an
    // element of an array.
    std::string name;
    // Key number of the element most recently appended; -1 in a new node.
    std::int32_t indexOf = -1;
    bool isArray = false;
    // The node holding this one; nullptr for a root or a node never attached.
    plistDict* parent = nullptr;
    // The key cursor: a position in entry order, and whether it has run past the last key.
    std::int32_t currentIndex = 0;
    bool eof = false;

    // --- Nodes ------------------------------------------------------------------------------

    // The child node under key; an absent key gets a new dictionary node. nullptr (with
    // "Child exists: <key> already exists" reported) when key holds a scalar.
    plistDict* child(std::string_view key);
    // The child node under the decimal text of position, or nullptr. Reports nothing.
    plistDict* index(std::int32_t position);
    // Number of entries, scalars and child nodes together.
    std::int32_t count() const;
    // Whether key names an entry, scalar or child node.
    bool Exists(std::string_view key) const;
    // Type name of key; "" when there is no such entry.
    std::string GetType(std::string_view key) const;
    // True for an array node; otherwise reports "<name> is not an array".
    bool CheckArray();
    // Attaches a new dictionary node under key; reports "Child exists: <key> already exists"
    // and changes nothing when key is taken.
    void AddChild(std::string_view key);
    // Attaches a new array node under key; false, with "Array exists: <key> already exists",
    // when key is taken.
    bool AddArray(std::string_view key);
    // On an array node, attach a new dictionary or array as the next element (reach it with
    // index(indexOf)); on a dictionary node report "<name> is not an array" and add nothing.
    void AppendDict();
    void AppendArray();

    // --- The key cursor -----------------------------------------------------------------------

    void MoveFirst();
    void MoveNext();
    void MoveLast();
    // The key under the cursor; "" (and eof set) when the cursor is past the last key.
    std::string CurrentKey();

    // This node's path from the root, such as ":root:Window:Sizes". For a node whose parents
    // end before a node named "root", the names that could be walked, starting with ":".
    std::string AbsolutePath() const;

    // Records success or failure in the owning document (nothing without one). A failure is
    // also shown in the message box when the document's debug flag is set.
    void SetError(bool failed, const std::string& message);

    // --- Typed values -------------------------------------------------------------------------
    // Setters store only when key is new or already has the setter's type; otherwise they
    // report "Type Mismatch: <key> is a <type>" and change nothing.

    void SetString(std::string_view key, std::string_view value);
    // Stores value rounded to a whole number, as plain decimal digits.
    void SetInteger(std::string_view key, double value);
    // Stores the shortest text that reads back to the same double.
    void SetDouble(std::string_view key, double value);
    void SetReal(std::string_view key, double value);
    void SetBoolean(std::string_view key, bool value);
    void SetDate(std::string_view key, const Date& value);
    // Stores value as "data" over a scalar of any type; refuses a key that names a child node.
    void SetData(std::string_view key, std::string_view value);

    // Getters with a default store the default when key is absent, then read the entry.

    // The value text of key; "" (with "Key <key> does not exist") when key names a child node.
    std::string GetValue(std::string_view key, std::string_view defaultValue);
    std::string GetValue(std::string_view key) { return GetValue(key, ""); }
    std::string GetString(std::string_view key, std::string_view defaultValue) {
        return GetValue(key, defaultValue);
    }
    std::string GetString(std::string_view key) { return GetValue(key, ""); }
    std::string GetData(std::string_view key, std::string_view defaultValue) {
        return GetValue(key, defaultValue);
    }
    std::string GetData(std::string_view key) { return GetValue(key, ""); }
    // Any scalar but a date, read as a number: fractions truncate toward zero and values
    // beyond the 32-bit range saturate. 0 for a child node, -1 for a date.
    std::int32_t GetInteger(std::string_view key, std::int32_t defaultValue);
    std::int32_t GetInteger(std::string_view key) { return GetInteger(key, 0); }
    // Any scalar but a date, read as a number. 0 for a child node, -1 for a date.
    double GetDouble(std::string_view key, double defaultValue);
    double GetDouble(std::string_view key) { return GetDouble(key, 0.0); }
    double GetReal(std::string_view key, double defaultValue);
    double GetReal(std::string_view key) { return GetReal(key, 0.0); }
    // True exactly when a "boolean" entry holds "true"; false (with a type mismatch) for any
    // other type. The default of the one-argument form is true.
    bool GetBoolean(std::string_view key, bool defaultValue);
    bool GetBoolean(std::string_view key) { return GetBoolean(key, true); }
    // The date in key's text ("2024-03-05T14:07:09Z", or a date alone at midnight); no Date
    // when the text is not a calendar date or key names a child node. The default of the
    // one-argument form is the current moment.
    std::optional<Date> GetDate(std::string_view key, const Date& defaultValue);
    std::optional<Date> GetDate(std::string_view key) { return GetDate(key, Date::Now()); }

    // On an array node, add value as the next element; on a dictionary node report
    // "<name> is not an array" and add nothing.
    void AppendString(std::string_view value);
    void AppendInteger(std::int32_t value);
    void AppendDouble(double value);
    void AppendBoolean(bool value);
    void AppendData(std::string_view value);
    void AppendDate(const Date& value);

    // --- Files (the document drives these) ----------------------------------------------------

    // Sets this node up as name, isArray, parent and owner, and when readContent is set reads
    // its entries from stream up to its own closing tag.
    void Load(TextInputStream* stream, std::string nodeName, bool array, plistDict* parentNode,
              plist* owner, bool readContent);
    // Writes this node's entries (not its own tags) at level tabs of indentation.
    void Write(TextOutputStream& stream, std::int32_t level) const;
    // text with "&", "<" and ">" escaped, and line breaks kept on one line.
    static std::string BracketsToCode(std::string_view text);
    // text with the XML entities and character references decoded.
    static std::string CodeToBrackets(std::string_view text);

  protected:
    // True when key is a scalar; reports "Illegal Type: <key> is a <type>" for a child node.
    bool TypeOK(std::string_view key);
    // 2 when key is absent, 1 when its type is typeName, else 0 with a type mismatch reported.
    std::int32_t CheckType(std::string_view key, std::string_view typeName);
    // n in decimal, with a leading zero below 10.
    static std::string MakeTwo(std::int32_t n);
    // Leading characters below code 32 removed.
    static std::string StripAll(std::string_view text);

    std::vector<std::unique_ptr<plistDict>> children;
    plist* rootClass = nullptr;

  private:
    friend class plist;
    friend class Reader;
    friend class BinaryReader;
    friend class BinaryWriter;
    friend const std::vector<detail::Entry>& detail::EntriesOf(const plistDict&);
    friend const detail::Entry* detail::FindEntry(const plistDict&, std::string_view);
    friend const std::string& detail::TypeName(const plistDict&, const detail::Entry&);

    detail::Entry* Find(std::string_view key);
    const detail::Entry* Find(std::string_view key) const;
    // Searches the hash index, which the node has, for key of the given hash.
    const detail::Entry* FindHashed(std::string_view key, std::uint32_t hash) const;
    // Appends a new entry; the caller has made sure key is not taken.
    detail::Entry& Insert(std::string_view key);
    // Insert, for a key whose hash is known (any value when the node has no index yet).
    detail::Entry& InsertHashed(std::string_view key, std::uint32_t hash);
    std::uint16_t TypeCode(std::string_view typeName);
    const std::string& TypeNameOf(const detail::Entry& entry) const;
    // Creates the child node of entry and files it.
    plistDict* Attach(detail::Entry& entry, bool array);
    // Turns entry into a scalar, dropping a child node it held.
    void DropChild(detail::Entry& entry);
    // The entry under key, a new one when there is none.
    detail::Entry& Claim(std::string_view key);
    // Makes entry a scalar of type whose value the caller appends to entry.text.
    void BeginScalar(detail::Entry& entry, std::uint16_t type);
    void SetTyped(std::string_view key, std::uint16_t type, std::string_view value);
    // Stores value into entry (a new one under key when nullptr) and clears its search mark.
    void Store(detail::Entry* entry, std::string_view key, std::uint16_t type,
               std::string_view value);
    // The entry key (which exists) read as a number, with the getters' checks.
    double ReadNumber(std::string_view key);
    void AppendScalar(std::uint16_t type, std::string_view value);
    void ReindexAll();
    void Clear();

    struct Slot {
        std::uint32_t position;  // in entries_, plus one; 0 marks an empty slot
        std::uint32_t hash;
    };
    void Place(std::uint32_t position, std::uint32_t hash);

    std::vector<detail::Entry> entries_;
    // Open-addressing hash index over entries_, built once a node outgrows a short linear scan.
    std::unique_ptr<Slot[]> slots_;
    std::uint32_t slotCount_ = 0;
    // Type names beyond the built-in ones, as read from files; rare, so kept out of line.
    std::unique_ptr<std::vector<std::string>> otherTypes_;
};

}  // namespace proplist
