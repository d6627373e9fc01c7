// SPDX-License-Identifier: BSD-2-Clause
// proplist: lint, print, convert, query, edit, search and compare property lists from the
// shell. Every file is read and written by the library, in every form it knows; the tool
// parses the command line, finds keypaths and shows trees. Both the readable verbs and the
// option spelling of macOS's plutil are taken, so that scripts written for it run unchanged.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <proplist/check.h>
#include <proplist/plist.h>
#include <proplist/values.h>

#include "Tool.h"

#ifndef PROPLIST_VERSION
#define PROPLIST_VERSION "0"
#endif

namespace {

using cli::EntryRef;
using cli::Refusal;
using proplist::Format;
using proplist::plist;
using proplist::plistDict;

constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kMisused = 2;

// A command line that cannot be run; exit status 2. verb is the row whose usage is shown.
struct Misuse {
    std::string message;
};

// --- The options ------------------------------------------------------------------------------

enum Option : unsigned {
    kSilent = 1U << 0,
    kNoNewline = 1U << 1,
    kPretty = 1U << 2,
    kAppend = 1U << 3,
    kExpect = 1U << 4,
    kOutput = 1U << 5,
    kExtension = 1U << 6,
};

struct OptionRow {
    Option bit;
    std::string_view spelling;
    std::string_view longSpelling;  // "" when there is none
    std::string_view value;         // the word of the value it takes, "" when none
};

// One row per option, in the order the usage lines show them.
constexpr OptionRow kOptions[] = {
    {kSilent, "-s", "", ""},
    {kNoNewline, "-n", "", ""},
    {kPretty, "-r", "", ""},
    {kAppend, "-append", "--append", ""},
    {kExpect, "-expect", "--expect", "TYPE"},
    {kOutput, "-o", "--output", "OUT"},
    {kExtension, "-e", "--extension", "EXT"},
};

const OptionRow* OptionNamed(std::string_view word) {
    for (const OptionRow& row : kOptions) {
        if (word == row.spelling || (!row.longSpelling.empty() && word == row.longSpelling)) {
            return &row;
        }
    }
    return nullptr;
}

struct Options {
    unsigned given = 0;
    std::optional<std::string> output;
    std::optional<std::string> extension;
    std::optional<std::string> expect;
    std::vector<std::string> files;
    bool has(Option option) const { return (given & option) != 0; }
};

// --- The verbs --------------------------------------------------------------------------------

struct Verb;

// A verb as the command line gave it: its row, its fixed arguments in the row's order, and
// its options and files.
struct Call {
    const Verb& verb;
    std::vector<std::string> fixed;
    Options o;
};

// How many FILEs a verb takes.
enum class Files { one, some, two };

struct Verb {
    std::string_view name;
    std::string_view plutil;  // plutil's spelling, "" when it has none
    // The fixed arguments before the options and files, as the usage line names them. "[VALUE]"
    // is there unless the TYPE before it is array or dictionary.
    std::array<std::string_view, 3> fixed;
    unsigned options;
    Files files;
    int (*run)(const Call&);
    std::string_view does;
};

int Lint(const Call& call);
int Print(const Call& call);
int Convert(const Call& call);
int Extract(const Call& call);
int TypeOf(const Call& call);
int Insert(const Call& call);
int Replace(const Call& call);
int Remove(const Call& call);
int Create(const Call& call);
int Find(const Call& call);
int Diff(const Call& call);

constexpr std::string_view kForms = "xml1|binary1|json|openstep|gnustep";

// The tool: one row per verb. The usage text, the option checks and the dispatch come from
// here; the bash completion and the manual page are checked against it.
constexpr Verb kVerbs[] = {
    {"lint", "-lint", {}, kSilent, Files::some, Lint, "check that each FILE can be read whole"},
    {"print", "-p", {}, 0, Files::one, Print, "show the tree"},
    {"convert",
     "-convert",
     {kForms},
     kPretty | kOutput | kExtension,
     Files::some,
     Convert,
     "rewrite each FILE in another form"},
    {"extract",
     "-extract",
     {"KEYPATH", "xml1|binary1|json|openstep|gnustep|raw"},
     kExpect | kNoNewline | kPretty | kOutput,
     Files::one,
     Extract,
     "write the value at KEYPATH"},
    {"type", "-type", {"KEYPATH"}, kExpect, Files::one, TypeOf, "name the type at KEYPATH"},
    {"insert",
     "-insert",
     {"KEYPATH", "TYPE", "[VALUE]"},
     kAppend,
     Files::one,
     Insert,
     "add a value"},
    {"replace", "-replace", {"KEYPATH", "TYPE", "[VALUE]"}, 0, Files::one, Replace, "set a value"},
    {"remove", "-remove", {"KEYPATH"}, 0, Files::one, Remove, "remove a value"},
    {"create", "-create", {kForms}, 0, Files::one, Create, "make a new empty file"},
    {"find", "", {"TEXT"}, 0, Files::one, Find, "list the values that contain TEXT"},
    {"diff", "", {}, 0, Files::two, Diff, "list the differences of two files"},
};

const Verb& VerbNamed(std::string_view name) {
    for (const Verb& verb : kVerbs) {
        if (verb.name == name) {
            return verb;
        }
    }
    return kVerbs[0];
}

const Verb* FindVerb(std::string_view word) {
    for (const Verb& verb : kVerbs) {
        if (word == verb.name || (!verb.plutil.empty() && word == verb.plutil)) {
            return &verb;
        }
    }
    return nullptr;
}

std::string UsageLine(const Verb& verb) {
    std::string line = "proplist ";
    if (verb.name == "lint") {
        line += "[lint]";
    } else {
        line += verb.name;
    }
    for (const std::string_view fixed : verb.fixed) {
        if (!fixed.empty()) {
            line.append(" ").append(fixed);
        }
    }
    for (const OptionRow& option : kOptions) {
        if ((verb.options & option.bit) != 0) {
            line.append(" [").append(option.spelling);
            if (!option.value.empty()) {
                line.append(" ").append(option.value);
            }
            line += ']';
        }
    }
    line += verb.files == Files::one    ? " FILE"
            : verb.files == Files::some ? " FILE..."
                                        : " FILE1 FILE2";
    return line;
}

std::string Usage() {
    std::string text;
    for (const Verb& verb : kVerbs) {
        text += text.empty() ? "usage: " : "       ";
        text += UsageLine(verb);
        text += '\n';
    }
    text += "plutil's spelling works too:";
    for (const Verb& verb : kVerbs) {
        if (!verb.plutil.empty()) {
            text.append(" ").append(verb.plutil);
        }
    }
    text +=
        " (with TYPE as -bool, -integer...).\n"
        "TYPE is bool, integer, float, string, date, data, xml, json, array or dictionary.\n"
        "A FILE or OUT of - is standard input or output; a first word that is a file is linted.\n"
        "Exit status: 0 done, 1 refused, 2 wrong command line. See proplist(1).\n";
    return text;
}

// --- Reporting --------------------------------------------------------------------------------

void WriteStdout(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw Refusal{"-",
                          std::string("cannot write standard output: ") + std::strerror(errno)};
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The one reporter of refusals: "proplist: FILE: why", or "proplist: why" for none.
void Report(const Refusal& refusal) {
    std::string line = "proplist: ";
    if (!refusal.file.empty()) {
        line.append(refusal.file).append(": ");
    }
    line.append(refusal.message).push_back('\n');
    std::fputs(line.c_str(), stderr);
}

// --- Documents --------------------------------------------------------------------------------

// Standard input whole.
std::string ReadStdin() {
    std::string bytes;
    char block[1 << 16];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw Refusal{"-", std::strerror(errno)};
        }
        if (n == 0) {
            return bytes;
        }
        bytes.append(block, static_cast<std::size_t>(n));
    }
}

// The bytes that name holds ("-": standard input), read by the library.
std::string BytesOf(const std::string& name) {
    if (name == "-") {
        return ReadStdin();
    }
    std::error_code ec;
    if (std::filesystem::is_directory(name, ec)) {
        throw Refusal{name, "is a directory"};
    }
    if (!std::filesystem::exists(name, ec)) {
        throw Refusal{name, "No such file or directory"};
    }
    std::string bytes;
    std::string why;
    if (!proplist::ReadWholeFile(name, bytes, why)) {
        throw Refusal{name, why};
    }
    return bytes;
}

// The document that bytes read from name hold; refused with the library's words when they
// cannot be read whole.
std::unique_ptr<plist> Read(const std::string& name, std::string_view bytes) {
    auto doc = std::make_unique<plist>();
    doc->LoadFromMemory(bytes);
    if (doc->error) {
        throw Refusal{name, doc->errorMessage};
    }
    return doc;
}

std::unique_ptr<plist> Load(const std::string& name) {
    return Read(name, BytesOf(name));
}

// Whether bytes read from name are a good property list by the format's own rules; reports
// every problem found, one line each, when they are not. lint and convert judge alike.
bool Judged(const std::string& name, std::string_view bytes) {
    const std::vector<proplist::Problem> problems = proplist::Check(bytes);
    for (const proplist::Problem& problem : problems) {
        std::string where;
        if (problem.line > 0) {
            where = "line " + std::to_string(problem.line);
            if (problem.column > 0) {
                where += ", column " + std::to_string(problem.column);
            }
            where += ": ";
        }
        Report(Refusal{name, where + problem.message});
    }
    return problems.empty();
}

std::optional<Format> FormNamed(std::string_view word) {
    if (word == "xml1" || word == "xml") {
        return Format::xml;
    }
    if (word == "binary1" || word == "binary") {
        return Format::binary;
    }
    if (word == "json") {
        return Format::json;
    }
    if (word == "openstep") {
        return Format::openstep;
    }
    if (word == "gnustep") {
        return Format::gnustep;
    }
    return std::nullopt;
}

// Writes doc in format to out ("-": standard output), through the library; name is the
// file it came from, for messages.
void Store(plist& doc, Format format, const std::string& name, const std::string& out) {
    if (out == "-") {
        std::string bytes;
        if (!doc.SaveToMemory(bytes, format)) {
            throw Refusal{name, doc.errorMessage};
        }
        WriteStdout(bytes);
    } else if (!doc.SaveAs(out, format)) {
        throw Refusal{name, doc.errorMessage};
    }
}

// bytes made here to out ("-": standard output), a file replaced by the library in one step.
void Emit(const std::string& name, const std::string& out, std::string_view bytes) {
    std::string why;
    if (out == "-") {
        WriteStdout(bytes);
    } else if (!proplist::WriteWholeFile(out, bytes, why)) {
        throw Refusal{name, "Could not save " + out + ": " + why};
    }
}

// A new document whose root is a copy of entry, of any type.
std::unique_ptr<plist> DocumentOf(const EntryRef& entry, const std::string& name) {
    auto doc = std::make_unique<plist>();
    if (entry.node == nullptr) {
        doc->SetRoot(entry.type, entry.value);
    } else {
        doc->SetRoot(entry.node->isArray ? "array" : "dict");
        auto* node = const_cast<plistDict*>(entry.node);
        const auto n = static_cast<std::size_t>(node->count());
        for (std::size_t i = 0; i < n; ++i) {
            node->Copy(node->EntryAt(i).key, doc->root.get());
        }
    }
    if (doc->error) {
        throw Refusal{name, doc->errorMessage};
    }
    return doc;
}

// --- Checks of the command line ---------------------------------------------------------------

// The library type name that a TYPE word means.
std::string TypeNamed(std::string_view word) {
    static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
        {"bool", "boolean"}, {"boolean", "boolean"}, {"integer", "integer"}, {"float", "real"},
        {"real", "real"},    {"string", "string"},   {"date", "date"},       {"data", "data"},
        {"array", "array"},  {"dictionary", "dict"}, {"dict", "dict"},
    };
    for (const auto& [w, type] : kWords) {
        if (w == word) {
            return std::string(type);
        }
    }
    throw Misuse{"unknown type " + std::string(word)};
}

void CheckExpected(const Call& call, const std::string& keypath, const EntryRef& entry) {
    if (!call.o.expect) {
        return;
    }
    const std::string wanted = TypeNamed(*call.o.expect);
    if (wanted != entry.type) {
        throw Refusal{call.o.files[0], "keypath " + keypath + " is " +
                                           cli::WithArticle(entry.type) + ", not " +
                                           cli::WithArticle(wanted)};
    }
}

// The entry at keypath in doc, read from name.
cli::Located LocateIn(const plist& doc, const std::string& name, const std::string& keypath) {
    try {
        const std::vector<std::string> keys = cli::ParseKeyPath(keypath);
        return cli::Locate(doc.Root(), keys, keys.size());
    } catch (const Refusal& refusal) {
        throw Refusal{name, refusal.message};
    }
}

// --- Verbs that read ----------------------------------------------------------------------------

int Lint(const Call& call) {
    int status = kDone;
    for (const std::string& name : call.o.files) {
        try {
            if (!Judged(name, BytesOf(name))) {
                status = kRefused;
                continue;
            }
            if (!call.o.has(kSilent)) {
                WriteStdout(name + ": OK\n");
            }
        } catch (const Refusal& refusal) {
            Report(refusal);
            status = kRefused;
        }
    }
    return status;
}

int Print(const Call& call) {
    const std::unique_ptr<plist> doc = Load(call.o.files[0]);
    std::string out;
    cli::PrintTree(doc->Root(), out);
    WriteStdout(out);
    return kDone;
}

int Extract(const Call& call) {
    const std::string& keypath = call.fixed[0];
    const std::string& format = call.fixed[1];
    const std::string& name = call.o.files[0];
    const std::optional<Format> form = FormNamed(format);
    if (!form && format != "raw") {
        throw Misuse{"unknown format " + format +
                     " (xml1, binary1, json, openstep, gnustep or raw)"};
    }
    if (call.o.expect) {
        TypeNamed(*call.o.expect);
    }
    const std::unique_ptr<plist> doc = Load(name);
    const cli::Located at = LocateIn(*doc, name, keypath);
    CheckExpected(call, keypath, at.entry);
    const std::string out = call.o.output.value_or("-");
    if (format == "raw") {
        if (at.entry.node != nullptr) {
            throw Refusal{name, "keypath " + keypath + " is " + cli::WithArticle(at.entry.type) +
                                    "; raw gives a single value: use xml1 or json"};
        }
        std::string bytes(at.entry.value);
        if (!call.o.has(kNoNewline)) {
            bytes += '\n';
        }
        Emit(name, out, bytes);
        return kDone;
    }
    const std::unique_ptr<plist> part = DocumentOf(at.entry, name);
    part->indentJson = call.o.has(kPretty);
    try {
        Store(*part, *form, name, out);
    } catch (const Refusal& refusal) {
        // The part's refusals name its own root: the keypath says where it stands.
        throw Refusal{name, keypath.empty() ? refusal.message
                                            : "keypath " + keypath + ": " + refusal.message};
    }
    return kDone;
}

int TypeOf(const Call& call) {
    const std::string& name = call.o.files[0];
    if (call.o.expect) {
        TypeNamed(*call.o.expect);
    }
    const std::unique_ptr<plist> doc = Load(name);
    const cli::Located at = LocateIn(*doc, name, call.fixed[0]);
    WriteStdout(std::string(cli::TypeWord(at.entry.type)) + "\n");
    CheckExpected(call, call.fixed[0], at.entry);
    return kDone;
}

int Find(const Call& call) {
    const std::unique_ptr<plist> doc = Load(call.o.files[0]);
    std::string out;
    cli::FindValues(doc->Root(), call.fixed[0], out);
    WriteStdout(out);
    // As grep: 1 when nothing was found.
    return out.empty() ? kRefused : kDone;
}

int Diff(const Call& call) {
    if (call.o.files[0] == "-" && call.o.files[1] == "-") {
        throw Misuse{"diff reads standard input for one FILE only"};
    }
    const std::unique_ptr<plist> a = Load(call.o.files[0]);
    const std::unique_ptr<plist> b = Load(call.o.files[1]);
    std::string out;
    const bool differ = cli::DiffTrees(a->Root(), b->Root(), out);
    WriteStdout(out);
    return differ ? kRefused : kDone;
}

// --- Verbs that write ---------------------------------------------------------------------------

std::string WithExtension(const std::string& name, const std::string& extension) {
    std::filesystem::path path(name);
    path.replace_extension(extension);
    return path.string();
}

int Convert(const Call& call) {
    const std::optional<Format> form = FormNamed(call.fixed[0]);
    if (!form) {
        throw Misuse{"unknown format " + call.fixed[0] +
                     " (xml1, binary1, json, openstep or gnustep)"};
    }
    const Options& o = call.o;
    if (o.output && o.extension) {
        throw Misuse{"-o and -e do not go together"};
    }
    if (o.output && o.files.size() > 1) {
        throw Misuse{"-o takes one FILE"};
    }
    int status = kDone;
    for (const std::string& name : o.files) {
        try {
            const std::string bytes = BytesOf(name);
            if (!Judged(name, bytes)) {
                status = kRefused;
                continue;
            }
            const std::unique_ptr<plist> doc = Read(name, bytes);
            std::string out = name;
            if (o.output) {
                out = *o.output;
            } else if (o.extension && name != "-") {
                out = WithExtension(name, *o.extension);
            } else if (name == "-") {
                out = "-";
            }
            // A conversion writes the standard lines a file of the form opens with.
            doc->CompleteHeaders();
            doc->indentJson = o.has(kPretty);
            Store(*doc, *form, name, out);
        } catch (const Refusal& refusal) {
            Report(refusal);
            status = kRefused;
        }
    }
    return status;
}

int Create(const Call& call) {
    const std::optional<Format> form = FormNamed(call.fixed[0]);
    if (!form) {
        throw Misuse{"unknown format " + call.fixed[0] +
                     " (xml1, binary1, json, openstep or gnustep)"};
    }
    const std::string& name = call.o.files[0];
    std::error_code ec;
    if (name != "-" &&
        std::filesystem::symlink_status(name, ec).type() != std::filesystem::file_type::not_found) {
        throw Refusal{name, "already exists; create makes a new file only"};
    }
    plist doc;
    Store(doc, *form, name, name);
    return kDone;
}

int Change(const Call& call, cli::Edit edit) {
    const std::string& name = call.o.files[0];
    const std::string& keypath = call.fixed[0];
    std::unique_ptr<plist> value;
    if (edit != cli::Edit::remove) {
        try {
            const std::string& word = call.fixed[1];
            value = cli::ValueDocument(word == "xml" || word == "json" ? word : TypeNamed(word),
                                       call.fixed[2]);
        } catch (const Refusal& refusal) {
            throw Refusal{name, refusal.message};
        }
    }
    const std::unique_ptr<plist> doc = Load(name);
    try {
        cli::ApplyEdit(*doc, edit, cli::ParseKeyPath(keypath), keypath, value.get(),
                       call.o.has(kAppend));
    } catch (const Refusal& refusal) {
        throw Refusal{name, refusal.message};
    }
    // An edit writes the file back in its form, with the lines it had.
    Store(*doc, doc->format(), name, name);
    return kDone;
}

int Insert(const Call& call) {
    return Change(call, cli::Edit::insert);
}
int Replace(const Call& call) {
    return Change(call, cli::Edit::replace);
}
int Remove(const Call& call) {
    return Change(call, cli::Edit::remove);
}

// --- The command line -------------------------------------------------------------------------

// Whether word is an option word rather than a file or value: "-" alone is standard input.
bool LooksLikeOption(std::string_view word) {
    return word.size() > 1 && word[0] == '-';
}

// Reads options and files from args[at...] for verb; "--" ends the options. An option of
// another verb, or of none, is refused.
Options ReadOptions(const Verb& verb, const std::vector<std::string>& args, std::size_t at,
                    bool& help) {
    Options o;
    bool ended = false;
    for (; at < args.size(); ++at) {
        const std::string& a = args[at];
        if (ended || !LooksLikeOption(a)) {
            o.files.push_back(a);
            continue;
        }
        if (a == "--") {
            ended = true;
            continue;
        }
        if (a == "-h" || a == "-help" || a == "--help") {
            help = true;
            continue;
        }
        const OptionRow* option = OptionNamed(a);
        if (option == nullptr) {
            throw Misuse{"unknown option " + a};
        }
        if ((verb.options & option->bit) == 0) {
            throw Misuse{std::string(verb.name) + " does not take " + a};
        }
        o.given |= option->bit;
        if (!option->value.empty()) {
            if (at + 1 >= args.size()) {
                throw Misuse{a + " needs " + std::string(option->value)};
            }
            const std::string& value = args[++at];
            (option->bit == kOutput      ? o.output
             : option->bit == kExtension ? o.extension
                                         : o.expect) = value;
        }
    }
    return o;
}

// The verb's fixed arguments from args[at...], taken as they stand even when they begin with
// "-" (a keypath, a negative value, "--help"); one "--" before them is passed over.
std::vector<std::string> ReadFixed(const Verb& verb, const std::vector<std::string>& args,
                                   std::size_t& at) {
    std::vector<std::string> fixed;
    if (verb.fixed[0].empty()) {
        return fixed;
    }
    if (at < args.size() && args[at] == "--") {
        ++at;
    }
    for (const std::string_view what : verb.fixed) {
        if (what.empty()) {
            break;
        }
        if (what == "[VALUE]") {
            // plutil's "-integer" is the readable "integer".
            std::string& type = fixed.back();
            if (type.size() > 1 && type[0] == '-') {
                type.erase(0, 1);
            }
            const std::string named = TypeNamed(type == "xml" || type == "json" ? "string" : type);
            if (named == "array" || named == "dict") {
                fixed.emplace_back();
                continue;
            }
        }
        if (at >= args.size()) {
            const std::string word(what == "[VALUE]" ? "VALUE" : what);
            throw Misuse{"missing " +
                         (word.find('|') != std::string::npos ? "format (" + word + ")" : word)};
        }
        fixed.push_back(args[at++]);
    }
    return fixed;
}

int Run(const std::vector<std::string>& args) {
    if (args.empty()) {
        throw Misuse{"missing command"};
    }
    const std::string& first = args[0];
    if (first == "-h" || first == "-help" || first == "--help") {
        WriteStdout(Usage());
        return kDone;
    }
    if (first == "--version") {
        WriteStdout("proplist " PROPLIST_VERSION "\n");
        return kDone;
    }
    std::size_t at = 1;
    const Verb* verb = FindVerb(first);
    if (verb == nullptr) {
        // plutil lints a file named alone; any other word is a mistyped command.
        std::error_code ec;
        const bool isFile = first == "-" || first == "--" ||
                            (!LooksLikeOption(first) && std::filesystem::exists(first, ec));
        if (!isFile && !(LooksLikeOption(first) && OptionNamed(first) != nullptr)) {
            throw Misuse{(LooksLikeOption(first) ? "unknown option " : "unknown command ") + first};
        }
        verb = &VerbNamed("lint");
        at = 0;
    }
    std::vector<std::string> fixed = ReadFixed(*verb, args, at);
    bool help = false;
    Call call{*verb, std::move(fixed), ReadOptions(*verb, args, at, help)};
    if (help) {
        WriteStdout("usage: " + UsageLine(*verb) + "\n");
        return kDone;
    }
    const std::size_t n = call.o.files.size();
    if (verb->files == Files::one && n != 1) {
        throw Misuse{std::string(verb->name) + " takes one FILE"};
    }
    if (verb->files == Files::two && n != 2) {
        throw Misuse{std::string(verb->name) + " takes two FILEs"};
    }
    if (verb->files == Files::some && n == 0) {
        throw Misuse{std::string(verb->name) + " needs a FILE"};
    }
    return verb->run(call);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    int status = kDone;
    try {
        status = Run(args);
    } catch (const Misuse& misuse) {
        Report(Refusal{"", misuse.message});
        std::fputs(Usage().c_str(), stderr);
        status = kMisused;
    } catch (const Refusal& refusal) {
        Report(refusal);
        status = kRefused;
    } catch (const std::bad_alloc&) {
        Report(Refusal{"", "out of memory"});
        status = kRefused;
    }
    return status;
}
