// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <proplist/Date.h>
#include <proplist/EntryTable.h>
#include <proplist/controls.h>
#include <proplist/export.h>

namespace proplist {

class plist;
class TextInputStream;
namespace detail {
class TextArena;
}
class TextOutputStream;

// One dictionary or array of a property-list tree. Scalar entries are kept as text with a
// type name; nested dictionaries and arrays are child nodes, owned by this node. Entries keep
// the order in which they were added. Keys compare case-sensitively.
//
// Nothing here throws on a refused request or bad data: failures are reported into the
// owning document's error and errorMessage, and the operation returns a neutral result.
// Which operations clear the error first, what each reports and returns, and how long a
// node pointer or a view lasts across edits: <proplist/contracts.h>.
class PROPLIST_EXPORT plistDict {
  public:
    plistDict();
    ~plistDict();
    plistDict(const plistDict&) = delete;
    plistDict& operator=(const plistDict&) = delete;

    // The type name of every entry ("string", "integer", "real", "boolean", "date", "data",
    // "dict", "array", or a name read from a file), the value text of every scalar entry,
    // and the search mark of the entries written since the last search was cleared. How
    // long a view of a key or a value lasts: contracts.h.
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
    // Move it with the cursor operations below: a search that goes on from its last match
    // counts on seeing every move.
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

    // --- Reading without changing anything -----------------------------------------------------
    // These create nothing, store no default and report nothing (the error is left as it
    // was), so a tree may be read through them exactly as it stands. What they return lasts
    // as the views of `values` do.

    // One entry: its key, its type name, its value text ("" for a child node) and its child
    // node (nullptr for a scalar).
    struct EntryRef {
        std::string_view key;
        std::string_view type;
        std::string_view value;
        const plistDict* node = nullptr;
    };
    // key's entry; nothing when there is none.
    std::optional<EntryRef> Lookup(std::string_view key) const;
    // The entry at position in entry order, 0 to count() - 1: the order of a file, and of
    // an array's elements by their keys "0", "1"... unless a Rename has moved one to the end.
    EntryRef EntryAt(std::size_t position) const;
    // The child node under key; nullptr when key is absent or holds a scalar.
    const plistDict* FindChild(std::string_view key) const;
    plistDict* FindChild(std::string_view key);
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
    // Store value exactly, as plain decimal digits: the whole signed and unsigned 64-bit
    // ranges, which the double of SetInteger holds only up to 2^53.
    void SetInteger64(std::string_view key, std::int64_t value);
    void SetUnsigned64(std::string_view key, std::uint64_t value);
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
    void AppendInteger64(std::int64_t value);
    void AppendUnsigned64(std::uint64_t value);
    void AppendDouble(double value);
    void AppendBoolean(bool value);
    void AppendData(std::string_view value);
    void AppendDate(const Date& value);

    // Store or append a scalar of a built-in type ("string", "integer", "real", "boolean",
    // "date", "data") holding value as its text, written as given: for a program that makes
    // the text itself, such as a real in a notation of its own or a date with a fraction of a
    // second ("2024-03-05T14:07:09.25Z"). The keyed form replaces what key held, a child node
    // too; the append form works on array nodes only, as the other Append operations do.
    // False, with "Unknown type: <type>" reported and nothing stored, for any other type.
    bool SetText(std::string_view key, std::string_view type, std::string_view value);
    bool AppendText(std::string_view type, std::string_view value);

    // --- Tree editing ---------------------------------------------------------------------------

    // Removes an entry. A text of an optional "-" and decimal digits alone ("3", "-1") names
    // an element by position, as the integer form does; any other text is a key, and an
    // absent key removes nothing and reports nothing.
    void Remove(std::string_view key);
    // Removes the element at position of an array node; the later elements move up one, so
    // the keys stay "0" to count() - 1. Reports "<name> is not an array" on a dictionary and
    // "Subscript out of range" for a position that is not there; nothing is removed then.
    void Remove(std::int32_t position);
    // Removes the entry under key, read as a key and never as a position: also a dictionary's
    // entry whose key is digits, which Remove(key) takes for a position. An absent key
    // removes nothing and reports nothing. An array's later elements keep their keys: remove
    // an element with Remove(position).
    void RemoveKey(std::string_view key);
    // Copies the entry key, with its whole sub-tree, into destination: under newName (key
    // when newName is empty) in a dictionary, as the next element in an array. When
    // removeSource is set the entry is then removed from this node, only if every part of
    // it was copied. Copying an entry onto itself or a container into itself or its own
    // descendants is refused; so is a container over a scalar, and an element into an array
    // whose next position is taken ("Key <n> already exists."). Failures are reported; a
    // refused request changes nothing. The removal reads key as Remove does, so an entry
    // under a key of digits stays in a dictionary, with "<name> is not an array".
    void Move(std::string_view key, plistDict* destination, bool removeSource,
              std::string_view newName);
    // Move(key, destination, true, "").
    void Move(std::string_view key, plistDict* destination);
    // Move(key, destination, false, "").
    void Copy(std::string_view key, plistDict* destination);
    // Gives the entry oldKey the key newKey; reports "Key <newKey> already exists." and
    // changes nothing when newKey is taken. In an array the element becomes the last one.
    void Rename(std::string_view oldKey, std::string_view newKey);

    // --- Control state --------------------------------------------------------------------------
    // A window is stored under the caller's key, a list box or pop-up menu under its name, a
    // full stop and its index ("Items.0"), the other controls under their name. A Get
    // operation on a missing key stores the control's state first, so the control stays as
    // it was; a stored entry of another shape restores what it can, and what it cannot is
    // reported as a "Type Mismatch". The Append operations work on array nodes only.

    // Stores colour as six upper-case hexadecimal digits ("00000F") of type "string".
    void SetColor(std::string_view key, const Color& colour);
    // The colour under key; black for text that is not six hexadecimal digits, and black
    // with a type mismatch for an entry that is not a "string".
    Color GetColor(std::string_view key) { return GetColor(key, Color{}); }
    Color GetColor(std::string_view key, const Color& defaultValue);
    void AppendColor(const Color& colour);
    // Stores the title under "windowName" and the bounds under "WindowPos" in the
    // dictionary key, keeping other entries there.
    void SetWindow(std::string_view key, const Window& window);
    // Sets the title, then left, top, width and height, from the dictionary key.
    void GetWindow(std::string_view key, Window& window);
    void AppendWindow(const Window& window);
    // Replaces what is stored for the list box with its selected text ("default") and its
    // rows ("elements": texts for one column, arrays of cell texts for several).
    void SetListbox(const Listbox& listbox);
    void SetPopup(const PopupMenu& popup);
    // Appends the stored rows to the control, which should be empty, and, when selectDefault
    // is set, selects the last row whose text is the stored default.
    void GetListbox(Listbox& listbox, bool selectDefault);
    void GetPopup(PopupMenu& popup, bool selectDefault);
    // On an array node, store the control under its name as SetListbox and SetPopup do.
    void AppendListbox(const Listbox& listbox);
    void AppendPopup(const PopupMenu& popup);
    // Replaces key with an array of list[first] to list[last]. A first below 0 or beyond the
    // list counts as 0, a last beyond the list as its end; last below first stores none.
    void SetList(std::string_view key, const std::vector<std::string>& list, std::int32_t first,
                 std::int32_t last);
    // Replaces list with the strings stored under key, after one "" when base is not 0. A
    // missing key becomes an empty dictionary.
    void GetList(std::string_view key, std::vector<std::string>& list, std::int32_t base);
    // On an array node, appends an array of list[first] to list[last], clamped as SetList.
    void AppendList(const std::vector<std::string>& list, std::int32_t first, std::int32_t last);
    void SetEditField(const EditField& field);
    void GetEditField(EditField& field);
    void SetStaticText(const StaticText& label);
    void GetStaticText(StaticText& label);
    void SetCheckbox(const CheckBox& box);
    void GetCheckbox(CheckBox& box);
    void SetRadio(const RadioButton& button);
    void GetRadio(RadioButton& button);

    // --- Files (the document drives these) ----------------------------------------------------
    // A caller opens and commits the two streams through <proplist/streams.h>.

    // Sets this node up as name, isArray, parent and owner, and when readContent is set reads
    // its entries from stream up to its own closing tag. The root of owner reads on to the end
    // of the file (even without readContent, for a root written as <dict/>), where only
    // white space, comments, processing instructions and the end tag of what owner's header
    // lines opened may stand. The texts and nodes read are kept in owner's store, which lasts
    // until owner loads again or goes; without an owner, the node keeps them itself.
    void Load(TextInputStream* stream, std::string nodeName, bool array, plistDict* parentNode,
              plist* owner, bool readContent);
    // Writes this node's entries (not its own tags) at level tabs of indentation.
    void Write(TextOutputStream& stream, std::int32_t level) const;
    // text with "&", "<" and ">" escaped, and line breaks kept on one line.
    static std::string BracketsToCode(std::string_view text);
    // text with the XML entities and character references decoded.
    static std::string CodeToBrackets(std::string_view text);

    // --- Dump (dump.cpp) ------------------------------------------------------------------------

    // Appends the dump's lines for this node's entries, at level tabs of indentation, to the
    // clipboard text (see plist::Dump).
    void Dump(std::int32_t level);

  protected:
    // Whether key or value is too long for an entry (4 GiB or more), which is then reported.
    bool TooLong(std::string_view key, std::string_view value);
    // True when key is a scalar; reports "Illegal Type: <key> is a <type>" for a child node.
    bool TypeOK(std::string_view key);
    // 2 when key is absent, 1 when its type is typeName, else 0 with a type mismatch reported.
    std::int32_t CheckType(std::string_view key, std::string_view typeName);
    // n in decimal, with a leading zero below 10.
    static std::string MakeTwo(std::int32_t n);
    // Leading characters below code 32 removed.
    static std::string StripAll(std::string_view text);

  private:
    // Whether this node lies in the tree of rootClass's root, which the document's texts
    // outlive, so that its entries may share them. A node that Load gives another owner
    // does not; its entries own their texts. (Placed here, where it packs with the rest.)
    bool sharesTexts_ = false;
    // What an array node knows of its elements' keys (kPlaces, kRenumber, kHoldsNodes);
    // placed here, where it packs with the rest.
    mutable std::uint8_t arrayState_ = 0;

  protected:
    plist* rootClass = nullptr;

  private:
    friend class plist;
    friend class Reader;
    friend class BinaryReader;
    friend class BinaryWriter;
    friend class OpenStepReader;
    friend class TreeBuilder;
    friend class detail::Entry;
    friend const detail::EntryList& detail::EntriesOf(const plistDict&);
    friend const detail::Entry* detail::FindEntry(const plistDict&, std::string_view);
    friend const std::string& detail::TypeName(const plistDict&, const detail::Entry&);

    detail::Entry* Find(std::string_view key);
    const detail::Entry* Find(std::string_view key) const;

    // An array whose elements' keys are the document's keys of their places ("0", "1"...)
    // needs no key stored to find an element: removing one marks the keys of those behind it
    // for renumbering (kRenumber), done once, when something looks at the keys in order,
    // rather than at each removal. Only the names of child nodes, which callers read as
    // they stand, follow at once.
    static constexpr std::uint8_t kPlaces = 1;      // every key is the document's of its place
    static constexpr std::uint8_t kRenumber = 2;    // keys wait to be renumbered (kPlaces too)
    static constexpr std::uint8_t kHoldsNodes = 4;  // may hold child nodes
    // The entries, their keys renumbered first when they wait for it.
    const detail::EntryList& Entries() const {
        if ((arrayState_ & kRenumber) != 0) {
            Renumber();
        }
        return entries_;
    }
    detail::EntryList& Entries() {
        std::as_const(*this).Entries();
        return entries_;
    }
    // Gives every element the key of its place and files them again.
    void Renumber() const;
    // The element that key names by its place, in an array waiting to be renumbered.
    const detail::Entry* FindPlace(std::string_view key) const;
    // Whether every element's key is the document's key of its place (kPlaces), looked at
    // once and then kept up.
    bool KeysArePlaces();
    // Removes the element at position of such an array.
    void RemovePlace(std::size_t position);
    // The entry whose key is that very key text; for a reader whose keys are all shared.
    detail::Entry* FindShared(const detail::KeyText* key);
    // Searches the hash index, which the node has, for key of the given hash.
    const detail::Entry* FindHashed(std::string_view key, std::uint32_t hash) const;
    // Appends a new entry; the caller has made sure key is not taken.
    detail::Entry& Insert(std::string_view key);
    // Insert, for a key whose hash is known, with room for a value of valueRoom bytes.
    detail::Entry& InsertHashed(std::string_view key, std::uint32_t hash,
                                std::size_t valueRoom = 0);
    // The entry under the decimal text of position, or nullptr.
    detail::Entry* FindPosition(std::int32_t position);
    // The entry under the decimal text of position, a new one when there is none.
    detail::Entry& ClaimPosition(std::int32_t position);
    // Appends a new entry under a shared key text; the caller has made sure it is not taken.
    detail::Entry& InsertShared(const detail::KeyText* key);
    // Files the newest entry in the index.
    void Indexed();
    // Removes entry (a scalar, or one whose child is dropped), keeping the index; the entries
    // after it come one place nearer the front.
    void Erase(detail::Entry* entry);
    // The type code of typeName, a new one when the node has not met it; kNoType when the
    // node already tells apart as many types as a code can.
    std::uint16_t TypeCode(std::string_view typeName);
    static constexpr std::uint16_t kNoType = UINT16_MAX;
    // How many type names of its own, beyond the eight built-in ones, a node tells apart.
    static constexpr std::size_t kOwnTypes = kNoType - 8;
    const std::string& TypeNameOf(const detail::Entry& entry) const;
    // Creates the child node of entry and files it; in store when given (a reader's).
    plistDict* Attach(detail::Entry& entry, bool array, detail::TextArena* store = nullptr);
    // Turns entry into a scalar, dropping a child node it held.
    void DropChild(detail::Entry& entry);
    // The entry under key, a new one when there is none.
    detail::Entry& Claim(std::string_view key);
    // Makes entry a scalar of type, whose value the caller sets.
    void BeginScalar(detail::Entry& entry, std::uint16_t type);
    void SetTyped(std::string_view key, std::uint16_t type, std::string_view value);
    // Stores value into entry (a new one under key when nullptr) and clears its search mark.
    void Store(detail::Entry* entry, std::string_view key, std::uint16_t type,
               std::string_view value);
    // Whether text, perhaps a view of this node's entries, would not survive storing into
    // entry (a new entry when nullptr) until it is read.
    bool Endangered(const detail::Entry* entry, std::string_view text) const;
    // Whether text is a view of the owning document's error message, which the clearing at
    // the start of most operations overwrites.
    bool ViewsError(std::string_view text) const;
    // The entry key (which exists) read as a number, with the getters' checks.
    double ReadNumber(std::string_view key);
    void AppendScalar(std::uint16_t type, std::string_view value);
    // Whether every node in this one's tree that holds entries is at most levels deep, this
    // one at 1.
    bool NestsWithin(std::size_t levels) const;
    void ReindexAll();
    void Clear();

    // Tree editing and control state.
    struct CopyStep;
    void RemoveAt(std::int64_t position);
    // The removal that ends a move: the entry under key, which the copy left in place.
    void RemoveMoved(std::string_view key);
    // Builds the hash index afresh after entries were erased or renamed.
    void RebuildIndex();
    // Clears the document's search hit when it lies in node's sub-tree, before node goes.
    void ForgetFound(const plistDict* node);
    void MoveAs(std::string_view key, plistDict* destination, bool removeSource,
                std::string_view target);
    // Copies entry position of from into to, under name in a dictionary; the containers to
    // walk next when it was a container. A part that could not be stored sets failure.
    static CopyStep CopyOne(plistDict& from, std::size_t position, plistDict& to,
                            const std::string& name, std::string& failure);
    static CopyStep CopyNode(plistDict& source, plistDict& to, const std::string& name,
                             std::string& failure);
    static void CopyScalar(plistDict& from, const detail::Entry& entry, plistDict& to,
                           const std::string& name, std::string& failure);
    // Why moving key (holding container, or nullptr for a scalar) to target in destination
    // is refused before anything changes; empty when it is not.
    std::string MoveRefusal(const std::string& key, const plistDict* container,
                            const plistDict* destination, const std::string& target) const;
    // Copies entry and its tree into destination under target; what could not be stored.
    std::string CopyTree(const detail::Entry& entry, plistDict& destination,
                         const std::string& target);
    void MarkUnsearched(std::string_view key);
    // The dictionary under key for a control's state; nullptr, with a type mismatch
    // reported into mismatch, when key holds something else.
    plistDict* StateNode(std::string_view key, std::string& mismatch);
    // StateNode, after making key an empty dictionary when it is missing.
    plistDict* EnsureStateNode(std::string_view key, std::string& mismatch);
    template <typename Control>
    void StoreRows(const Control& control, std::int32_t columns);
    template <typename Control>
    void RestoreRows(Control& control, std::int32_t columns, bool selectDefault);
    // What RestoreRows reads of a stored list control before it touches the control.
    struct StoredRows;
    // Restores a control's text, which get reads and set writes, from the entry under its name.
    template <typename Control>
    void RestoreText(Control& control, std::string (Control::*get)() const,
                     void (Control::*set)(const std::string&));
    // --- Search and dump (search.cpp, dump.cpp) -----------------------------------------------

    // Tells the owning document that an entry, a search mark or the key cursor of this node
    // changed, so that a search does not go on from where it last stopped. Every operation
    // that changes one of them calls it.
    void Changed();
    // Appends the dump's lines for this node's entries, at level tabs, to out.
    void DumpTo(std::string& out, std::int32_t level) const;
    // This node's entries in the file's layout, at level tabs, handed to out, which measures
    // them or writes them: lines end with lineEnd, and with marks a line after every key
    // tells whether it carries a search mark (the dump's form).
    template <typename Out>
    // With wrapData, a data value is laid out in lines as Python's plistlib writes it: at the
    // indentation of its tags, at most 76 columns less that indentation (a tab counting eight,
    // at least 16) a line, and no line at all for empty data.
    void WriteLines(Out& out, std::int64_t level, char lineEnd, bool marks,
                    bool wrapData = false) const;

    // Moves the child nodes of this node's entries to pending, leaving the entries without.
    void DetachChildren(std::vector<detail::Orphan>& pending);
    // Destroys the nodes in pending with their trees.
    static void DestroyAll(std::vector<detail::Orphan>& pending);
    // Destroys a node let go of by its entry, without its children.
    static void Destroy(detail::Orphan orphan);

    struct Slot {
        std::uint32_t position;  // in entries_, plus one; 0 marks an empty slot
        std::uint32_t hash;
    };
    // What only large nodes, or nodes of unusual types, need: kept out of line, so that the
    // many small nodes of a large tree stay small.
    struct Extra {
        // Open-addressing hash index over entries_, built once a node outgrows a short scan.
        // (Not named "slots": Qt defines that word away in every file that includes its
        // headers before this one.)
        std::unique_ptr<Slot[]> slotTable;
        std::uint32_t slotCount = 0;
        // Type names beyond the built-in ones, as read from files, and once there are more
        // than a few, an open-addressing index of them by hash (position in otherTypes plus
        // one; 0 marks an empty slot).
        std::vector<std::string> otherTypes;
        std::vector<std::uint16_t> typeIndex;
    };
    std::uint32_t SlotCount() const { return extra_ ? extra_->slotCount : 0; }
    Extra& extra();
    void DropIndex();
    // Files the entry at a stored position in the index.
    void Place(std::uint32_t position, std::uint32_t hash) const;
    // Files every entry in the index, which is empty and large enough.
    void PlaceAll() const;
    // Files the entries again when closing gaps moved them since they were filed.
    void SyncIndex() const;
    // Closes the gaps that removals left in this node's tree and files the entries again, so
    // that reading the tree changes nothing in it: it may then be read by two threads at once.
    void CloseGaps();

    detail::EntryList entries_;
    std::unique_ptr<Extra> extra_;
};

}  // namespace proplist
