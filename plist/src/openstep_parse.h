// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// The text form's parser (declared in openstep.h), for the files that use it with a sink.

#include <cstring>
#include <string>

#include "binary.h"
#include "openstep.h"
#include "text.h"

namespace proplist::openstep {

namespace parse {

// The digit's value from 0 to 15, in either case ('b' and 'B' both give 11), and -1 for any other
// character, so callers can stop at or refuse a non-digit by its sign alone.
inline int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

using text::AppendUtf8;

// Data as the tree keeps it: base64, written as the other readers write it.
inline void AppendBase64(std::string& out, std::string_view bytes) {
    // Data read as hex or as `<[base64]>` both leave here as base64 text, so a sink sees data in
    // one form, whichever way the file wrote it.
    binary::AppendBase64(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace parse

// Only printable ASCII is quoted into a message as it is; the end of the text and any other byte
// are named by kind, so a message never carries a raw control byte or half of a UTF-8 character.
template <typename Sink>
std::string Parser<Sink>::Found(std::size_t at) const {
    if (at >= t_.size()) {
        return "the end of the file";
    }
    const auto c = static_cast<unsigned char>(t_[at]);
    if (c < 0x20 || c >= 0x7F) {
        // A character that does not print, or the start of one beyond ASCII: named by place.
        return c < 0x80 ? "a control character" : "a character outside ASCII";
    }
    return std::string("'") + static_cast<char>(c) + "'";
}

// Works on the key's token as it stands in the text, escapes not decoded: surrounding quotes are
// dropped and a token longer than 60 bytes keeps its first 60 and gains "...", so a key of 70
// characters shows 60 of them.
template <typename Sink>
std::string Parser<Sink>::KeyName(const Frame& frame) const {
    std::string_view key = t_.substr(frame.keyBegin, frame.keyEnd - frame.keyBegin);
    if (key.size() >= 2 && (key.front() == '"' || key.front() == '\'')) {
        key = key.substr(1, key.size() - 2);
    }
    if (key.size() > 60) {
        return "\"" + std::string(key.substr(0, 60)) + "...\"";
    }
    return "\"" + std::string(key) + "\"";
}

template <typename Sink>
bool Parser<Sink>::Skip() {
    const std::size_t n = t_.size();
    while (i_ < n) {
        const char c = t_[i_];
        if (IsBlank(c)) {
            ++i_;
        } else if (c == '/' && i_ + 1 < n && t_[i_ + 1] == '/') {
            // The line break is left in place for the blank branch to pass on the next turn; a
            // `//` comment on the last line runs to the end of the text.
            const std::size_t end = t_.find_first_of("\r\n", i_ + 2);
            i_ = end == std::string_view::npos ? n : end;
        } else if (c == '/' && i_ + 1 < n && t_[i_ + 1] == '*') {
            const std::size_t end = t_.find("*/", i_ + 2);
            if (end == std::string_view::npos) {
                return Fail(i_, "unterminated comment");
            }
            i_ = end + 2;
        } else {
            break;
        }
    }
    return true;
}

template <typename Sink>
typename Parser<Sink>::EscapeKind Parser<Sink>::DecodeEscape(std::size_t escape, std::size_t& j,
                                                             std::uint32_t& code) {
    const std::size_t n = t_.size();
    const char e = t_[j++];
    switch (e) {
        case 'n':
            code = '\n';
            break;
        case 't':
            code = '\t';
            break;
        case 'r':
            code = '\r';
            break;
        case 'a':
            code = '\a';
            break;
        case 'b':
            code = '\b';
            break;
        case 'f':
            code = '\f';
            break;
        case 'v':
            code = '\v';
            break;
        case 'U':
        case 'u': {
            int digits = 0;
            while (digits < 4 && j < n && parse::HexValue(t_[j]) >= 0) {
                code = code * 16 + static_cast<std::uint32_t>(parse::HexValue(t_[j]));
                ++j;
                ++digits;
            }
            if (digits == 0) {
                Fail(escape, "expected hexadecimal digits after \\U");
                return EscapeKind::kFailed;
            }
            return EscapeKind::kUnit;
        }
        default:
            // An octal escape can reach at most 0777 (511), so it never falls in the surrogate
            // range the caller checks for.
            if (e >= '0' && e <= '7') {
                code = static_cast<std::uint32_t>(e - '0');
                for (int digits = 1; digits < 3 && j < n && t_[j] >= '0' && t_[j] <= '7';
                     ++digits) {
                    code = code * 8 + static_cast<std::uint32_t>(t_[j] - '0');
                    ++j;
                }
                return EscapeKind::kUnit;
            }
            // Any other escaped character stands for itself (\" \' \\ among them); one
            // beyond ASCII is copied whole with the bytes that follow.
            code = static_cast<unsigned char>(e);
            // A byte of 0x80 or more is the lead byte of a UTF-8 character; the caller copies it
            // raw, and its continuation bytes follow as ordinary characters.
            return code >= 0x80 ? EscapeKind::kByte : EscapeKind::kCode;
    }
    return EscapeKind::kCode;
}

// A string with no backslash is returned as a view into the text, with no copy; otherwise the text
// so far is copied into scratch_ and decoded there. Only the quote that opened the string closes
// it, so the other quote is an ordinary character.
template <typename Sink>
bool Parser<Sink>::ReadQuoted(std::string_view& value) {
    const std::size_t open = i_;
    const char quote = t_[i_];
    const std::size_t start = i_ + 1;
    const std::size_t n = t_.size();
    std::size_t j = start;
    while (j < n && t_[j] != quote && t_[j] != '\\') {
        ++j;
    }
    if (j >= n) {
        return Fail(open, "unterminated string");
    }
    if (t_[j] == quote) {
        value = t_.substr(start, j - start);
        i_ = j + 1;
        return true;
    }
    scratch_.assign(t_.substr(start, j - start));
    // Once a high half is pending, anything but a low-half unit escape fails at the high half's
    // backslash; \UD83D\UDE00 pairs to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    std::uint32_t high = 0;  // a UTF-16 high surrogate waiting for its low half
    std::size_t highAt = 0;
    while (true) {
        if (j >= n) {
            return Fail(open, "unterminated string");
        }
        const char c = t_[j];
        if (c == quote) {
            break;
        }
        if (c != '\\') {
            if (high != 0) {
                return Fail(highAt, "unpaired UTF-16 surrogate in an escape");
            }
            scratch_.push_back(c);
            ++j;
            continue;
        }
        const std::size_t escape = j;
        // A backslash as the text's last byte has no letter after it.
        if (++j >= n) {
            return Fail(open, "unterminated string");
        }
        std::uint32_t code = 0;
        const EscapeKind kind = DecodeEscape(escape, j, code);
        if (kind == EscapeKind::kFailed) {
            return false;
        }
        if (kind == EscapeKind::kByte) {
            // A byte beyond ASCII is copied whole with the bytes that follow.
            if (high != 0) {
                return Fail(highAt, "unpaired UTF-16 surrogate in an escape");
            }
            scratch_.push_back(static_cast<char>(code));
            continue;
        }
        // Only \U and octal escapes count as UTF-16 units; named escapes such as \n give codes
        // below 0x80 and are appended as they are.
        const bool unit = kind == EscapeKind::kUnit;
        if (unit && code >= 0xD800 && code <= 0xDBFF) {
            if (high != 0) {
                return Fail(highAt, "unpaired UTF-16 surrogate in an escape");
            }
            high = code;
            highAt = escape;
            continue;
        }
        if (unit && code >= 0xDC00 && code <= 0xDFFF) {
            if (high == 0) {
                return Fail(escape, "unpaired UTF-16 surrogate in an escape");
            }
            code = 0x10000 + ((high - 0xD800) << 10) + (code - 0xDC00);
            high = 0;
        } else if (high != 0) {
            return Fail(highAt, "unpaired UTF-16 surrogate in an escape");
        }
        parse::AppendUtf8(scratch_, code);
    }
    // A high half just before the closing quote has no partner.
    if (high != 0) {
        return Fail(highAt, "unpaired UTF-16 surrogate in an escape");
    }
    // The view points into scratch_, which the next escaped string, typed date or data value
    // overwrites, so the sink has to use it before the parser reads on.
    value = scratch_;
    i_ = j + 1;
    return true;
}

// Needs i_ inside the text and AtString true, so an unquoted string holds at least one byte; bytes
// beyond ASCII are read into it as they come.
template <typename Sink>
bool Parser<Sink>::ReadString(std::string_view& value) {
    if (t_[i_] == '"' || t_[i_] == '\'') {
        return ReadQuoted(value);
    }
    const std::size_t start = i_;
    while (i_ < t_.size() && IsUnquotedReadChar(static_cast<unsigned char>(t_[i_]))) {
        ++i_;
    }
    value = t_.substr(start, i_ - start);
    return true;
}

// Called with '<' at i_ and '*' after it; the value's text runs from after the type letter to the
// first '>', so `<*>` has no letter and fails.
template <typename Sink>
bool Parser<Sink>::ReadTyped(Scalar& type, std::string_view& value) {
    const std::size_t open = i_;
    const std::size_t close = t_.find('>', i_);
    if (close == std::string_view::npos) {
        return Fail(open, "unterminated typed value");
    }
    if (i_ + 2 >= close) {
        return Fail(open, "expected a type letter (I, R, B or D) after '<*'");
    }
    const char letter = t_[i_ + 2];
    const std::string_view text = t_.substr(i_ + 3, close - i_ - 3);
    typed_ = true;
    switch (letter) {
        case 'I': {
            std::string_view digits = text;
            // A sign is allowed but a leading '+' is dropped from the value and '-' kept:
            // `<*I+42>` gives "42", `<*I-7>` gives "-7".
            if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
                digits.remove_prefix(1);
            }
            if (digits.empty() ||
                digits.find_first_not_of("0123456789") != std::string_view::npos) {
                return Fail(open, "expected an integer in '<*I...>'");
            }
            type = Scalar::kInteger;
            value = text.front() == '+' ? text.substr(1) : text;
            break;
        }
        case 'R': {
            double number = 0;
            // std::from_chars takes no leading '+' and reports values out of range, and the whole
            // text must be used: "1.5" passes while "+1" and "1.5x" fail.
            const auto [last, failed] =
                std::from_chars(text.data(), text.data() + text.size(), number);
            if (text.empty() || failed != std::errc() || last != text.data() + text.size()) {
                return Fail(open, "expected a number in '<*R...>'");
            }
            type = Scalar::kReal;
            value = text;
            break;
        }
        case 'B':
            if (text != "Y" && text != "N") {
                return Fail(open, "expected Y or N in '<*B...>'");
            }
            type = Scalar::kBoolean;
            value = text == "Y" ? "true" : "false";
            break;
        case 'D':
            if (!DateFromText(text, scratch_)) {
                return Fail(open, "expected a date such as 2024-01-01 12:00:00 +0000 in '<*D...>'");
            }
            type = Scalar::kDate;
            value = scratch_;
            break;
        default:
            return Fail(open, "expected a type letter (I, R, B or D) after '<*'");
    }
    i_ = close + 1;
    return true;
}

// Three forms share '<': `<*` typed values, `<[` base64 and plain hex data, so `<0fbd 771c>` gives
// the four bytes 0F BD 77 1C.
template <typename Sink>
bool Parser<Sink>::ReadAngle(Scalar& type, std::string_view& value) {
    const std::size_t open = i_;
    const std::size_t n = t_.size();
    if (i_ + 1 < n && t_[i_ + 1] == '*') {
        return ReadTyped(type, value);
    }
    if (i_ + 1 < n && t_[i_ + 1] == '[') {
        const std::size_t close = t_.find(']', i_ + 2);
        // The first ']' ends the base64, and '>' must follow it at once.
        if (close == std::string_view::npos || close + 1 >= n || t_[close + 1] != '>') {
            return Fail(open, "unterminated data: expected ']>'");
        }
        if (!DecodeBase64(t_.substr(i_ + 2, close - i_ - 2), bytes_)) {
            return Fail(open, "expected base64 in '<[...]>'");
        }
        typed_ = true;
        scratch_.clear();
        parse::AppendBase64(scratch_, bytes_);
        type = Scalar::kData;
        value = scratch_;
        i_ = close + 2;
        return true;
    }
    bytes_.clear();
    // high holds the first digit of a pair, or -1 when none waits; blanks do not reset it, so "<0
    // f>" still gives the byte 0x0F.
    int high = -1;
    std::size_t j = i_ + 1;
    for (;; ++j) {
        if (j >= n) {
            return Fail(open, "unterminated data: expected '>'");
        }
        const char c = t_[j];
        if (c == '>') {
            break;
        }
        if (IsBlank(c)) {
            continue;
        }
        const int digit = parse::HexValue(c);
        if (digit < 0) {
            return Fail(j, "expected a hexadecimal digit or '>' in data, found " + Found(j));
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes_.push_back(static_cast<char>(high * 16 + digit));
            high = -1;
        }
    }
    // A digit left without its pair fails at the closing '>'.
    if (high >= 0) {
        return Fail(j, "odd number of hexadecimal digits in data");
    }
    scratch_.clear();
    parse::AppendBase64(scratch_, bytes_);
    type = Scalar::kData;
    value = scratch_;
    i_ = j + 1;
    return true;
}

// The frame is pushed before the sink is told, so depth checks count it; it records where the '{'
// or '(' stands, or for a dictionary without braces where the first key starts, which is not
// consumed.
template <typename Sink>
bool Parser<Sink>::Open(bool dict, bool braceless) {
    frames_.push_back(Frame{dict, braceless, dict ? State::kKey : State::kElement, i_, 0, 0});
    if (!braceless) {
        ++i_;
    }
    const bool opened = dict ? sink_.OpenDict(frames_.back().open, braceless)
                             : sink_.OpenArray(frames_.back().open);
    return opened || SinkFailed();
}

// For a dictionary without braces i_ already stands at the text's end, which becomes the end
// handed to the sink.
template <typename Sink>
bool Parser<Sink>::Close() {
    if (!frames_.back().braceless) {
        ++i_;
    }
    frames_.pop_back();
    sink_.Close(i_);
    return true;
}

// A container is only opened here; its entries are read later by Run's loop through StepDict and
// StepArray, which is how nesting avoids recursion.
template <typename Sink>
bool Parser<Sink>::Value() {
    if (i_ >= t_.size()) {
        return Fail(i_, "expected a value, found the end of the file");
    }
    const char c = t_[i_];
    if (c == '{' || c == '(') {
        return Open(c == '{', false);
    }
    const std::size_t begin = i_;
    Scalar type = Scalar::kString;
    std::string_view value;
    if (c == '<') {
        if (!ReadAngle(type, value)) {
            return false;
        }
    } else if (AtString()) {
        if (!ReadString(value)) {
            return false;
        }
    } else {
        return Fail(i_, "expected a value, found " + Found(i_));
    }
    return sink_.Value(type, value, begin, i_) || SinkFailed();
}

// Each call does one step: takes the ';' after a value, closes, or reads one key and its value.
// Every entry needs its ';', the last one too, so `{ a = 1 }` fails at the '}'; in a dictionary
// without braces a '}' is refused as a key.
template <typename Sink>
bool Parser<Sink>::StepDict(Frame& frame) {
    if (!Skip()) {
        return false;
    }
    if (frame.state == State::kAfterValue) {
        if (i_ >= t_.size() || t_[i_] != ';') {
            return Fail(i_, "expected ';' after the value of key " + KeyName(frame) + ", found " +
                                Found(i_));
        }
        ++i_;
        sink_.Separator(i_);
        frame.state = State::kKey;
        return Skip();
    }
    if (i_ >= t_.size()) {
        if (frame.braceless) {
            return Close();
        }
        return Fail(i_, "expected a key or '}', found the end of the file");
    }
    if (t_[i_] == '}' && !frame.braceless) {
        return Close();
    }
    if (!AtString()) {
        return Fail(i_, std::string(frame.braceless ? "expected a key" : "expected a key or '}'") +
                            ", found " + Found(i_));
    }
    // Empty containers close before this check, so only those holding an entry count: 512 nested
    // dictionaries with entries pass, and a 513th fails at its first key.
    if (frames_.size() > kMaxDepth) {
        return Fail(i_, NestingTooDeep());
    }
    frame.keyBegin = i_;
    std::string_view key;
    if (!ReadString(key)) {
        return false;
    }
    frame.keyEnd = i_;
    if (!sink_.Key(key, frame.keyBegin, i_)) {
        return SinkFailed();
    }
    const std::size_t keyBegin = frame.keyBegin;
    const std::size_t keyEnd = i_;
    if (!Skip()) {
        return false;
    }
    if (frame.braceless && i_ < t_.size() && t_[i_] == ';') {
        // A .strings entry of a key alone stands for a key that translates to itself.
        frame.state = State::kAfterValue;
        std::string copy(key);
        // The value's span is the key's own token; the state already points past the value, so the
        // next step takes the ';'.
        return sink_.Value(Scalar::kString, copy, keyBegin, keyEnd) || SinkFailed();
    }
    if (i_ >= t_.size() || t_[i_] != '=') {
        return Fail(i_, "expected '=' after key " + KeyName(frame) + ", found " + Found(i_));
    }
    ++i_;
    // Set before Value, which may push a frame and so leave frame referring to moved storage.
    frame.state = State::kAfterValue;
    return Skip() && Value();
}

// A comma may end the list, so `(1, 2,)` is read as two elements; `()` closes at once.
template <typename Sink>
bool Parser<Sink>::StepArray(Frame& frame) {
    if (!Skip()) {
        return false;
    }
    if (frame.state == State::kAfterValue) {
        if (i_ < t_.size() && t_[i_] == ',') {
            ++i_;
            sink_.Separator(i_);
            frame.state = State::kElement;
            return Skip();
        }
        if (i_ < t_.size() && t_[i_] == ')') {
            return Close();
        }
        return Fail(i_, "expected ',' or ')' after an element of the array, found " + Found(i_));
    }
    if (i_ < t_.size() && t_[i_] == ')') {
        return Close();
    }
    if (frames_.size() > kMaxDepth) {
        return Fail(i_, NestingTooDeep());
    }
    frame.state = State::kAfterValue;
    return Value();
}

// An empty or comment-only text is read as an empty dictionary without braces. Otherwise the first
// string is read ahead and then reread: `"a" = "b";` starts a dictionary without braces, while
// `hello` alone is a root string.
template <typename Sink>
bool Parser<Sink>::Run() {
    i_ = 0;
    if (!Skip()) {
        return false;
    }
    if (i_ >= t_.size()) {
        // Blanks and comments alone: a .strings file with no entries yet.
        return Open(true, true) && Close();
    }
    bool braceless = false;
    if (AtString()) {
        // A string followed by '=' or ';' starts a dictionary without braces.
        const std::size_t start = i_;
        std::string_view first;
        if (!ReadString(first) || !Skip()) {
            return false;
        }
        braceless = i_ < t_.size() && (t_[i_] == '=' || t_[i_] == ';');
        i_ = start;
    }
    if (braceless ? !Open(true, true) : !Value()) {
        return false;
    }
    // The innermost frame is fetched again each turn, since a step may push or pop frames.
    while (!frames_.empty()) {
        Frame& frame = frames_.back();
        if (!(frame.dict ? StepDict(frame) : StepArray(frame))) {
            return false;
        }
    }
    if (!Skip()) {
        return false;
    }
    // After the root only blanks and comments may follow.
    if (i_ < t_.size()) {
        return Fail(i_, "expected the end of the file after the root value, found " + Found(i_));
    }
    return true;
}

}  // namespace proplist::openstep
