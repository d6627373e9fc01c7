// Reading property-list files: the document's Load and the node reader.
//
// The reader is line-oriented: the lines before the root "<dict>" are kept as they stand,
// and the tree is read one line at a time, one element per line as property-list writers
// lay it out, though several elements on a line are taken too. It is not a validating XML
// parser: markup it does not know is skipped, never reported.

#include <algorithm>
#include <cstring>
#include <vector>

#include <proplist/plist.h>
#include "streams.h"
#include "text.h"

namespace proplist {

namespace {

// Deeper trees than this are refused rather than risk the reader's and writer's memory.
constexpr std::size_t kMaxDepth = 512;

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool IsNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// An element name that can be written back as a tag and read again as the same name.
bool IsName(std::string_view name) {
    if (name.empty() || !IsNameStart(name[0])) {
        return false;
    }
    for (char c : name) {
        if (!IsNameChar(c)) {
            return false;
        }
    }
    return true;
}

std::string Absolute(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return (ec ? path : absolute).string();
}

}  // namespace

// Reads the entries of one node, and of every node nested in it, up to the node's closing
// tag. Nesting is followed with a stack of its own, not by recursion.
class Reader {
  public:
    Reader(TextInputStream& in, plistDict& base) : in_(in) { Push(base); }
    ~Reader() {
        while (!frames_.empty()) {
            Pop();
        }
    }

    // False, with why in error, when the tree nests too deeply.
    bool Run(std::string& error);

  private:
    enum class Step { More, Closed, TooDeep };
    struct Frame {
        plistDict* node;
        std::string key;
    };

    Step ReadLine(std::string_view line);
    Step Tokens(std::string_view line, std::size_t i);
    // Begins the text of element name after its opening tag at line[i]; returns where
    // reading goes on, or npos when the text continues on the next line.
    std::size_t StartText(std::string_view line, std::size_t i, std::string_view name, bool isKey);
    // Takes the next line of a text that spans several; returns as StartText.
    std::size_t ContinueText(std::string_view line);
    // Files raw, decoded, as the current key or as the value of the current entry.
    void FinishText(std::string_view raw);
    void StoreScalar(std::string_view type, std::string_view value);
    Step OpenContainer(bool array, bool empty);

    plistDict& Top() { return *frames_.back().node; }
    // A node being read fills a spare table of its depth, which has room from earlier nodes,
    // and gets a table of its exact size when it closes: one allocation per node instead of
    // one per doubling, and no slack left behind.
    void Push(plistDict& node) {
        if (spares_.size() <= frames_.size()) {
            spares_.resize(frames_.size() + 1);
        }
        node.entries_.swap(spares_[frames_.size()]);
        frames_.push_back(Frame{&node, {}});
    }
    void Pop() {
        plistDict& node = Top();
        frames_.pop_back();
        std::vector<detail::Entry>& spare = spares_[frames_.size()];
        spare.swap(node.entries_);
        node.entries_.reserve(spare.size());
        std::move(spare.begin(), spare.end(), std::back_inserter(node.entries_));
        spare.clear();
    }
    // A dictionary's entries take the last key read; an array's are numbered.
    std::string_view CurrentKey() {
        plistDict& node = Top();
        if (!node.isArray) {
            return frames_.back().key;
        }
        arrayKey_ = text::FormatInt(node.count());
        return arrayKey_;
    }

    TextInputStream& in_;
    std::vector<Frame> frames_;
    std::vector<std::vector<detail::Entry>> spares_;
    std::string arrayKey_;
    // The element whose text is being read, and for a text over several lines, the raw
    // text so far.
    bool inText_ = false;
    bool textIsKey_ = false;
    std::string textType_;
    std::string raw_;
    // Markup that runs over several lines (a comment, say) is skipped up to this.
    std::string skipUntil_;
};

namespace {

// Where the closing tag of name starts in line, at or after from; npos when it is not there.
std::size_t FindClosingTag(std::string_view line, std::size_t from, std::string_view name) {
    while (from < line.size()) {
        const void* found = std::memchr(line.data() + from, '<', line.size() - from);
        if (found == nullptr) {
            return std::string_view::npos;
        }
        const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - line.data());
        const std::string_view rest = line.substr(at);
        if (rest.size() >= name.size() + 3 && rest[1] == '/' &&
            rest.substr(2, name.size()) == name && rest[name.size() + 2] == '>') {
            return at;
        }
        from = at + 1;
    }
    return std::string_view::npos;
}

}  // namespace

bool Reader::Run(std::string& error) {
    std::string_view line;
    while (in_.ReadLine(line)) {
        const Step step = ReadLine(line);
        if (step == Step::Closed) {
            return true;
        }
        if (step == Step::TooDeep) {
            error = "Nesting deeper than " + std::to_string(kMaxDepth) + " levels at line " +
                    std::to_string(in_.LineNumber());
            return false;
        }
    }
    return true;
}

Reader::Step Reader::ReadLine(std::string_view line) {
    std::size_t i = 0;
    if (inText_) {
        i = ContinueText(line);
        if (i == std::string_view::npos) {
            return Step::More;
        }
    } else if (!skipUntil_.empty()) {
        const std::size_t end = line.find(skipUntil_);
        if (end == std::string_view::npos) {
            return Step::More;
        }
        i = end + skipUntil_.size();
        skipUntil_.clear();
    }
    return Tokens(line, i);
}

Reader::Step Reader::Tokens(std::string_view line, std::size_t i) {
    while (i < line.size()) {
        // Blanks and tabs between elements are indentation, whatever their mix.
        while (i < line.size() && IsBlank(line[i])) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        if (line[i] != '<') {
            // Text outside any element means nothing in a property list.
            i = line.find('<', i);
            continue;
        }
        if (i + 1 < line.size() && (line[i + 1] == '!' || line[i + 1] == '?')) {
            const std::string_view rest = line.substr(i);
            const char* skipTo = rest.starts_with("<!--") ? "-->"
                                 : rest.starts_with("<?") ? "?>"
                                                          : ">";
            const std::size_t end = line.find(skipTo, i + 2);
            if (end == std::string_view::npos) {
                skipUntil_ = skipTo;
                return Step::More;
            }
            i = end + std::char_traits<char>::length(skipTo);
            continue;
        }
        const std::size_t close = line.find('>', i);
        if (close == std::string_view::npos) {
            break;  // A tag cut short: nothing on this line can be read.
        }
        std::string_view tag = line.substr(i + 1, close - i - 1);
        i = close + 1;
        if (tag.starts_with('/')) {
            const std::string_view name = Trim(tag.substr(1));
            if (name == "dict" || name == "array") {
                Pop();
                if (frames_.empty()) {
                    return Step::Closed;
                }
            }
            continue;  // Other closing tags end nothing that is still open.
        }
        const bool empty = tag.ends_with('/');
        if (empty) {
            tag.remove_suffix(1);
        }
        const std::string_view name = tag.substr(
            0,
            static_cast<std::size_t>(std::find_if(tag.begin(), tag.end(), IsBlank) - tag.begin()));
        if (!IsName(name)) {
            continue;
        }
        if (name == "key") {
            if (empty) {
                frames_.back().key.clear();
                continue;
            }
            i = StartText(line, i, name, true);
        } else if (name == "dict" || name == "array") {
            if (OpenContainer(name == "array", empty) == Step::TooDeep) {
                return Step::TooDeep;
            }
        } else if (name == "true" || name == "false") {
            StoreScalar("boolean", name);
        } else if (name == "plist") {
            continue;
        } else if (empty) {
            StoreScalar(name, {});
        } else {
            i = StartText(line, i, name, false);
        }
        if (i == std::string_view::npos) {
            return Step::More;
        }
    }
    return Step::More;
}

std::size_t Reader::StartText(std::string_view line, std::size_t i, std::string_view name,
                              bool isKey) {
    textIsKey_ = isKey;
    textType_.assign(name);
    const std::size_t end = FindClosingTag(line, i, name);
    if (end != std::string_view::npos) {
        FinishText(line.substr(i, end - i));
        return end + name.size() + 3;
    }
    raw_.assign(line.substr(i));
    inText_ = true;
    return std::string_view::npos;
}

std::size_t Reader::ContinueText(std::string_view line) {
    const std::size_t end = FindClosingTag(line, 0, textType_);
    // The lines of a text are joined with a line feed; data ignores them anyway.
    raw_.push_back('\n');
    raw_.append(line.substr(0, end));
    if (end == std::string_view::npos) {
        return std::string_view::npos;
    }
    inText_ = false;
    FinishText(raw_);
    return end + textType_.size() + 3;
}

void Reader::FinishText(std::string_view raw) {
    inText_ = false;
    if (textIsKey_) {
        std::string& key = frames_.back().key;
        key.clear();
        text::AppendUnescaped(key, raw);
        return;
    }
    StoreScalar(textType_, raw);
}

void Reader::StoreScalar(std::string_view type, std::string_view raw) {
    plistDict& node = Top();
    detail::Entry& entry = node.Claim(CurrentKey());
    node.BeginScalar(entry, node.TypeCode(type));
    const std::size_t start = entry.text.size();
    text::AppendUnescaped(entry.text, raw);
    if (type == "data") {
        // Base64 text: the white space that lays it out over lines is not part of it.
        const auto kept = std::remove_if(
            entry.text.begin() + static_cast<std::ptrdiff_t>(start), entry.text.end(),
            [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
        entry.text.erase(kept, entry.text.end());
    }
}

Reader::Step Reader::OpenContainer(bool array, bool empty) {
    plistDict& node = Top();
    plistDict* child = node.Attach(node.Claim(CurrentKey()), array);
    if (!empty) {
        if (frames_.size() >= kMaxDepth) {
            return Step::TooDeep;
        }
        Push(*child);
    }
    return Step::More;
}

void plistDict::Load(TextInputStream* stream, std::string nodeName, bool array,
                     plistDict* parentNode, plist* owner, bool readContent) {
    Clear();
    name = std::move(nodeName);
    isArray = array;
    parent = parentNode;
    rootClass = owner;
    indexOf = -1;
    if (!readContent || stream == nullptr) {
        return;
    }
    std::string error;
    if (!Reader(*stream, *this).Run(error) && owner != nullptr) {
        // Such a file is treated like one that is no property list: never saved over.
        owner->error = true;
        owner->errorMessage = error;
        owner->refusal_ = "Not a plist file";
    }
    indexOf = count() - 1;
}

void plist::Load(const std::filesystem::path& file, const std::filesystem::path& fallback) {
    Reset();
    savePath = file;
    std::error_code ec;
    std::filesystem::path source = file;
    if (!std::filesystem::exists(file, ec) && !fallback.empty()) {
        source = fallback;
    }
    if (!std::filesystem::exists(source, ec)) {
        error = true;
        errorMessage = Absolute(source) + " does not exist";
        SetDefaultHeaders();
        return;
    }
    std::unique_ptr<TextInputStream> in = TextInputStream::Open(source);
    std::string_view line;
    if (!in) {
        Refuse("Could not open " + Absolute(source) + " for reading");
        return;
    }
    const bool hasLine = in->ReadLine(line);
    if (hasLine && line.starts_with("bplist")) {
        in->Close();
        LoadBinary(source, file);
        return;
    } else if (!hasLine) {
        Refuse("Not a plist file");
        return;
    }

    // Header lines: everything up to and including the line that opens the root dictionary.
    bool emptyRoot = false;
    bool found = false;
    while (true) {
        headers.emplace_back(line);
        const std::string_view trimmed = Trim(line);
        if (trimmed == "<dict>" || (trimmed.starts_with("<plist") && trimmed.ends_with("<dict>"))) {
            found = true;
            break;
        }
        if (trimmed == "<dict/>") {
            // An empty root written as one tag: kept as an opening tag, for the entries that
            // a save writes after it.
            std::string& opening = headers.back();
            opening.replace(opening.find("<dict/>"), 7, "<dict>");
            found = emptyRoot = true;
            break;
        }
        if (!in->ReadLine(line)) {
            break;
        }
    }
    if (!found) {
        Refuse(in->ok() ? "Not a plist file" : "Could not read " + Absolute(source));
        return;
    }
    root->Load(emptyRoot ? nullptr : in.get(), "root", false, nullptr, this, !emptyRoot);
    if (!in->ok()) {
        Refuse("Could not read " + Absolute(source));
    }
    if (!refusal_.empty()) {
        // Nothing of a file that could not be read in full is kept.
        root->Load(nullptr, "root", false, nullptr, this, false);
    }
}

}  // namespace proplist
