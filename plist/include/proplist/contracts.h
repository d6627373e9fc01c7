// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// The rules a caller of proplist follows, each stated here once: how long pointers and views
// stay good, what may run at the same time, and what every operation does with the error
// state. plist.h and plistDict.h describe each operation; they point here for these rules.
// This header declares nothing.

// =============================================================================================
// Lifetimes
// =============================================================================================
//
// A document (plist) owns its root, the root owns its child nodes, and every node owns the
// nodes under its entries. A tree read from a file keeps its keys, long texts, nodes and
// entry tables in a store of the document's own; what is set through the API is owned by its
// entry. `parent` and the document a node reports into are back references, owned by nobody.
//
// A plistDict* (from `root`, `child`, `index`, `parent`, `foundDict`, FindChild or a walk of
// the tree) stays valid while its node stays in the tree, and is not invalidated by changes
// to other entries: nodes do not move when entries are added, removed or renumbered.
//
//   Operation                        Pointers it invalidates
//   -------------------------------  -----------------------------------------------------
//   Remove(key), Remove(position)    the removed entry's node and every node below it.
//                                    Removing an array element renumbers the later ones:
//                                    their nodes stay valid, with their new `name`.
//   Move with removeSource (and the  the moved entry's node and everything below it: the
//   two-argument Move)               destination gets a copy, new nodes, and the source
//                                    entry is then removed. On a refused or partial move
//                                    nothing is removed and every pointer stays valid.
//   Rename                           the renamed entry's node and everything below it:
//                                    Rename is a move within the node, so the entry under
//                                    its new key holds new nodes (reach them with child).
//   Copy                             none; the copy is new nodes. A container copied onto
//                                    an existing container merges into it, which stays the
//                                    same node.
//   An Append* or AppendDict/Array   the node that was under the array's next position
//                                    (count()), when an array with a gap in its numbering
//                                    held one there: the appended element takes its place.
//   Load, a reload, Open,            every node of the document, the root included
//   LoadFromMemory                   (`root` is a new node afterwards).
//   SetRoot                          every node below the root; `root` stays the same node.
//   the document's destructor        every node of the document.
//
// `foundDict` never dangles: it becomes nullptr when its node goes by any of the operations
// above, and on a load. `foundKey`, `foundValue` and `foundType` are copies.
//
// A node must not outlive its document, and the root must not be moved out of its document
// (take no ownership of `root`): nodes of a tree read from a file stand in the document's
// store. A plistDict made on its own (not through a document) reports nothing and owns all
// it holds.
//
// Views of text. The std::string_view of a key, a type name or a value that `values`,
// `types`, `searched`, Lookup or EntryAt hand out, and an EntryRef, last until the first of:
// their node gains or loses an entry, their entry is rewritten (a setter, SetData, Rename),
// the node goes (see above), or the document loads again or is destroyed. Copy what you keep
// longer into a std::string. Every operation may be handed such a view of its own document
// (doc.root->SetString("b", doc.root->values.at("a")), or doc.errorMessage): it takes a copy
// where it needs one. Operations that return std::string (GetValue, CurrentKey, GetType...)
// return copies, good for ever. rootType() and Root() of a document last until it loads again,
// its root is set (SetRoot), or it is destroyed.

// =============================================================================================
// Threads
// =============================================================================================
//
// - One document per thread. Documents share no state: two threads may each load, edit,
//   search and save a document of their own at the same time, also of the same file (the
//   last save wins, see plist::Save). A document and its nodes take no locks: no two threads
//   may use the same document at once, not even to read it (a getter with a default writes,
//   and the search and the key cursor change state even when nothing else does).
// - Process-wide, and so to be set up before threads start: the message-box hook
//   (SetMessageBox) and the clipboard (SetClipboard). The hook is called on whichever thread
//   reports a failure of a document whose `debug` is set, so a hook for several threads must
//   be safe to call from each. Dump writes the clipboard: run one Dump at a time, and, with a
//   clipboard of a user interface installed, on that interface's thread only.
// - A save of a binary document (Save, Save(false)) writes its XML copy on a thread of its
//   own while the binary form is made, and joins it before it returns; both only read the
//   tree. Nothing of it outlives the call, and it calls no hook.

// =============================================================================================
// Errors
// =============================================================================================
//
// Nothing throws for bad input or a refused request; memory running out while loading is a
// refusal like any other. One call throws for a caller's slip, as the standard containers do:
// `at` of the `types`, `values` and `searched` views throws std::out_of_range for a key that
// is not in the view; ask `contains` first, or use Lookup, which throws nothing. Every operation
// reports into its document's `error` and `errorMessage`. "Clears" means the operation sets error
// false and errorMessage "" before it works, so after it `if (doc.error)` tells about this call
// alone; an operation that does not clear leaves an earlier failure standing when it succeeds.
// Reports through SetError (the plistDict operations) are also shown by the message box when the
// document's `debug` is set; the document's own loading and saving set error and errorMessage
// directly and show nothing. A node without a document reports nothing. A refused request changes
// nothing, but for the composite ones (Move, Copy, the control states), which go on after a failed
// step: the document then holds the last failing step's message.
// Any setter or getter whose key or value is 4 GiB or more reports "A key of 4 GiB or more
// cannot be stored" or "The value of <key> is 4 GiB or more, which cannot be stored".
//
//   Operation               Clears  On failure: errorMessage                  Returns then
//   ----------------------  ------  ----------------------------------------  ---------------
//   plist::Load, the        no      "<absolute path> does not exist" (an      (void) an empty
//   constructors that load          empty document, ready to be saved: not a  root
//                                   refusal); a refusal: "Could not open
//                                   <path> for reading", "Could not read
//                                   <path>", "Out of memory reading <path>",
//                                   or what is wrong and where: "Not a plist
//                                   file: <why> at line <n>" (or "at offset
//                                   <n>"), "<why> at line <n>"; a root that
//                                   is not a dictionary: "Not a plist file:
//                                   the root is <array> at line <n>, not a
//                                   dictionary". Where it names a place,
//                                   errorLine, errorColumn and errorOffset
//                                   hold it (0, 0, -1 when none), and bytes
//                                   of the file are shown as \xHH
//   Open                    no      as Load, but any root is read             (void) as Load
//   LoadFromMemory          no      as Open, naming "the property list"       (void) an empty
//                                   where Load names the file                 root
//   Save, Save(bool)        no      a refused document: its refusal again;    (void) the file
//                                   "Could not save <file>: <why>", "Could    as it was
//                                   not open file for saving", "Could not
//                                   convert <file>: <why>" (binary), "Out of
//                                   memory saving <file>"; entries stored in
//                                   the root dictionary beside a scalar root:
//                                   "Could not save <file>: the root is
//                                   <type>, and entries were stored..."
//   SaveAs                  no      as Save, naming file                      false
//   SaveToMemory            no      as Save, naming "the property list"       false, out
//                                                                             empty
//   SaveAs, SaveToMemory    no      "Could not save <file>: writing JSON is   false
//   in json, openstep,              not supported" (or the text form)
//   gnustep
//   SetRoot                 yes     "Could not set the root: unknown type     false (the root
//                                   <type>" or "...: <value> is not a value   as it was)
//                                   of type <type>"
//   rootType, Root, format  no      none                                      -
//   Cleanup, ClearSearch    no      none                                      -
//   Dump, plistDict::Dump   no      "Dump too large: <why>" when the image    - (the clipboard
//                                   would pass its bound or memory runs out   as it was)
//   Find, FindNext          yes, when the tree holds a scalar value: reading  false
//                           a value clears; no value found is no failure
//
//   child(key)              only    a scalar under key: "Child exists: <key>  nullptr
//                           when it already exists"
//                           creates
//   index, count, Exists,   no      none                                      nullptr, "",
//   GetType, cursor,                                                          std::nullopt,
//   AbsolutePath, Lookup,                                                     an empty
//   EntryAt, FindChild                                                        EntryRef
//   AddChild                yes     "Child exists: <key> already exists"      -
//   AddArray                yes     "Array exists: <key> already exists"      false
//   CheckArray, AppendDict, yes     "<name> is not an array"                  false / nothing
//   AppendArray, Append*                                                      added
//   SetString, SetInteger,  yes     "Type Mismatch: <key> is a <type>"        - (nothing
//   SetDouble, SetReal,                                                       stored)
//   SetBoolean, SetDate
//   SetData                 no      a child node under key: "Type Mismatch:   -
//                                   <key> is a dict" (or array)
//   GetValue, GetString,    yes     a child node under key: "Key <key> does   ""
//   GetData                         not exist"
//   GetInteger, GetDouble,  yes     a child node: "Illegal Type: <key> is a   0 (child),
//   GetReal                         dict"; a date: "Type Mismatch: <key> is   -1 (date)
//                                   a date"
//   GetBoolean              no      not a boolean: "Type Mismatch: <key> is   false
//                           (but    a <type>"
//                           storing
//                           a default
//                           clears)
//   GetDate                 yes     a child node: "Illegal Type: <key> is a   std::nullopt
//                                   dict"; text that is no date: "Could not
//                                   create date object from <key>(<text>)"
//   Remove(key)             no      an absent key is no failure; a key of      -
//                                   digits is a position: as Remove(position)
//   Remove(position)        yes     "<name> is not an array", "Subscript out  -
//                                   of range"
//   Move, Copy              yes     refused, nothing changed: "Destination    - (the source
//                                   is nil", "Source does not exist.",        stays)
//                                   "Source and destination are the same:
//                                   <key>", "Destination lies inside <key>",
//                                   "Child exists: <key> already exists"
//                                   (container over a scalar); partly done:
//                                   "Child exists: ..."/"Array exists: ..."
//                                   (merged into an existing container), or
//                                   the last step that could not be copied
//   Rename                  yes     "Key <newKey> already exists.", or as     -
//                                   Move
//   Set/Get/Append of a     yes,    the last failing step: "Type Mismatch:    - (what could
//   control state (Color,   step by <key> is a <type>" and the errors of the  be restored is)
//   Window, Listbox, List,  step    typed values
//   EditField...)
//   SetError                sets    as asked                                  -
//
// "Clears" in the getters' rows means: after a successful read error is false. GetBoolean
// alone reads without clearing, so after `root.GetBoolean("x")` on a stored boolean an
// earlier failure is still there; clear `doc.error` yourself when you test it after. The
// same holds for loading and saving: a reload or a save that succeeds leaves the error of
// an earlier call standing, so set `doc.error = false` before one whose outcome you test.
