// SPDX-License-Identifier: BSD-2-Clause
// proplist._proplist: the library's reader and writer for Python, as plistlib's loads and
// dumps. The CPython API is used directly: a dictionary or a list is built in place, a key
// met again is the same str object, and no value passes through a temporary std::string.

// The C API's macros (PyDateTime_GET_YEAR, PyBytes_AS_STRING...) cast the C way.
#pragma GCC diagnostic ignored "-Wold-style-cast"

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <datetime.h>
#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <proplist/builder.h>
#include <proplist/events.h>
#include <proplist/plist.h>
#include <proplist/values.h>

namespace {

using proplist::plist;
using proplist::plistDict;
using proplist::TreeBuilder;
using proplist::detail::Entry;

// What the Python side of the module hands over once: its classes, and the functions of the
// standard library used for base64.
struct ModuleState {
    PyObject* uidType = nullptr;  // made by a read
    PyObject* uidBase = nullptr;  // written: plistlib's UID, of which the module's is one
    PyObject* invalidFile = nullptr;
    PyObject* fromBase64 = nullptr;  // binascii.a2b_base64
    PyObject* astimezone = nullptr;  // "astimezone"
    PyObject* uidKey = nullptr;      // "CF$UID"
    PyObject* dataAttr = nullptr;    // "data"
    PyObject* read = nullptr;        // "read"
};
ModuleState state;

// The forms as the Python side numbers them.
enum Form : int { kDetect = 0, kXml = 1, kBinary = 2 };

// A document's nesting limit: deeper trees are neither read nor written.
constexpr int kMaxDepth = 512;

// Days from 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

Civil CivilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

const std::int64_t kDays2001 = DaysFromCivil(2001, 1, 1);

// Microseconds from 2001 of seconds from 2001 as datetime(2001, 1, 1) + timedelta(seconds=f)
// rounds them: the whole seconds exactly, the fraction's microseconds truncated, and what is
// left over rounded half to even.
bool MicrosecondsOf(double seconds, std::int64_t& micro) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > 4e11) {
        return false;
    }
    double whole = 0;
    const double fraction = std::modf(seconds, &whole);
    double wholeMicro = 0;
    const double leftover = std::modf(fraction * 1e6, &wholeMicro);
    std::int64_t total =
        static_cast<std::int64_t>(whole) * 1000000 + static_cast<std::int64_t>(wholeMicro);
    double rounded = std::round(leftover);
    if (std::fabs(rounded - leftover) == 0.5) {
        const double odd = (total & 1) != 0 ? 1.0 : 0.0;
        rounded = 2.0 * std::round((leftover + odd) * 0.5) - odd;
    }
    micro = total + static_cast<std::int64_t>(rounded);
    return true;
}

// 128 bits, for exact products of 64-bit numbers.
__extension__ using Wide = __int128;

// Microseconds as seconds, the double nearest to micro / 10^6 (ties to even), as Python's
// true division of integers gives it (timedelta.total_seconds()). A long double quotient
// rounded to a double may be one off: its neighbours are weighed exactly.
double SecondsOfMicro(std::int64_t micro) {
    constexpr std::int64_t kExact = std::int64_t{1} << 53;
    if (micro > -kExact && micro < kExact) {
        return static_cast<double>(micro) / 1e6;  // one rounding
    }
    const double near = static_cast<double>(static_cast<long double>(micro) / 1000000.0L);
    // Twice the distance of c from micro / 10^6, times 10^6 and 2^shift, exactly: c is at
    // least 2^33 here, so that its last bit is worth 2^-19 or more.
    constexpr int kShift = 20;
    const auto distance = [micro](double c) {
        int exponent = 0;
        const double fraction = std::frexp(c, &exponent);
        const auto mantissa = static_cast<Wide>(std::ldexp(fraction, 53));
        const int scale = exponent - 53 + kShift;
        const Wide scaled =
            scale >= 0 ? (mantissa * 1000000) << scale : (mantissa * 1000000) >> -scale;
        const Wide difference = scaled - (static_cast<Wide>(micro) << kShift);
        return difference < 0 ? -difference : difference;
    };
    double best = near;
    for (const double c : {std::nextafter(near, -HUGE_VAL), std::nextafter(near, HUGE_VAL)}) {
        const Wide d = distance(c);
        const Wide b = distance(best);
        if (d < b || (d == b && (std::bit_cast<std::uint64_t>(c) & 1) == 0)) {
            best = c;
        }
    }
    return best;
}

// The datetime of seconds from 2001, as plistlib makes it: naive, or in UTC when aware; a new
// reference, or nullptr with an exception set.
PyObject* DateTimeOf(double seconds, bool aware) {
    std::int64_t micro = 0;
    if (!MicrosecondsOf(seconds, micro)) {
        PyErr_SetString(PyExc_OverflowError, "date value out of range");
        return nullptr;
    }
    constexpr std::int64_t kMicroPerDay = 86400LL * 1000000;
    std::int64_t days = micro / kMicroPerDay;
    std::int64_t rest = micro % kMicroPerDay;
    if (rest < 0) {
        rest += kMicroPerDay;
        --days;
    }
    const Civil day = CivilFromDays(kDays2001 + days);
    if (day.year < 1 || day.year > 9999) {
        PyErr_SetString(PyExc_OverflowError, "date value out of range");
        return nullptr;
    }
    const auto second = static_cast<int>(rest / 1000000);
    return PyDateTimeAPI->DateTime_FromDateAndTime(
        static_cast<int>(day.year), static_cast<int>(day.month), static_cast<int>(day.day),
        second / 3600, second / 60 % 60, second % 60, static_cast<int>(rest % 1000000),
        aware ? PyDateTime_TimeZone_UTC : Py_None, PyDateTimeAPI->DateTimeType);
}

// --- Tree to Python ----------------------------------------------------------------------------

// The str of each key text met, by its address: the entries of a tree read from bytes share
// one key text per distinct key, so each key is decoded once and every dictionary holds the
// same object for it.
class KeyCache {
  public:
    ~KeyCache() {
        for (const Slot& slot : slots_) {
            Py_XDECREF(slot.object);
        }
    }
    // A new reference, or nullptr with an exception set.
    PyObject* Get(const Entry& entry) {
        if ((used_ + 1) * 2 > slots_.size()) {
            // Before anything is stored: a table that cannot grow is left as it was.
            try {
                Grow();
            } catch (const std::bad_alloc&) {
                return PyErr_NoMemory();
            }
        }
        const void* address = entry.keyText();
        std::size_t mask = slots_.size() - 1;
        std::size_t i = Home(address, mask);
        while (slots_[i].address != nullptr) {
            if (slots_[i].address == address) {
                Py_INCREF(slots_[i].object);
                return slots_[i].object;
            }
            i = (i + 1) & mask;
        }
        const std::string_view key = entry.key();
        PyObject* object =
            PyUnicode_DecodeUTF8(key.data(), static_cast<Py_ssize_t>(key.size()), nullptr);
        if (object == nullptr) {
            return nullptr;
        }
        slots_[i] = Slot{address, object};
        Py_INCREF(object);
        ++used_;
        return object;
    }

  private:
    struct Slot {
        const void* address = nullptr;
        PyObject* object = nullptr;
    };
    static std::size_t Home(const void* address, std::size_t mask) {
        return static_cast<std::size_t>(
                   (reinterpret_cast<std::uintptr_t>(address) >> 3) * 0x9E3779B97F4A7C15ull >> 20) &
               mask;
    }
    void Grow() {
        std::vector<Slot> old(std::max<std::size_t>(slots_.size() * 2, 64));
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.address != nullptr) {
                std::size_t i = Home(slot.address, mask);
                while (slots_[i].address != nullptr) {
                    i = (i + 1) & mask;
                }
                slots_[i] = slot;
            }
        }
    }
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

// The objects of values met again: a music library names the same genre, kind and year in
// thousands of entries. Each slot keeps the last value that fell on it, so the cache stays
// small whatever the tree; a value that misses is made anew, as it would be without it.
// Immutable objects only, which Python lets any number of places share.
class ValueCache {
  public:
    ValueCache() : texts_(kSlots), numbers_(kSlots), reals_(kSlots) {}
    ~ValueCache() {
        for (const TextSlot& slot : texts_) {
            Py_XDECREF(slot.object);
        }
        for (const NumberSlot& slot : numbers_) {
            Py_XDECREF(slot.object);
        }
        for (const NumberSlot& slot : reals_) {
            Py_XDECREF(slot.object);
        }
    }
    ValueCache(const ValueCache&) = delete;
    ValueCache& operator=(const ValueCache&) = delete;

    // The str of UTF-8 text; a new reference, or nullptr with an exception set.
    PyObject* Text(std::string_view text) {
        if (text.size() > kLongestText) {
            return Decode(text);
        }
        std::uint64_t hash = 0xcbf29ce484222325ull;
        for (const char c : text) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
        }
        TextSlot& slot = texts_[(hash ^ (hash >> 29)) & (kSlots - 1)];
        if (slot.object != nullptr && slot.hash == hash &&
            static_cast<std::size_t>(PyUnicode_GET_LENGTH(slot.object)) == text.size() &&
            std::memcmp(PyUnicode_DATA(slot.object), text.data(), text.size()) == 0) {
            return Py_NewRef(slot.object);
        }
        PyObject* object = Decode(text);
        // Only ASCII text is kept, whose characters are its bytes, to compare as above.
        if (object != nullptr && PyUnicode_IS_COMPACT_ASCII(object)) {
            Py_XSETREF(slot.object, Py_NewRef(object));
            slot.hash = hash;
        }
        return object;
    }

    PyObject* Number(std::int64_t value) {
        if (value >= -5 && value <= 256) {
            return PyLong_FromLongLong(value);  // Python's own small integers
        }
        const auto bits = static_cast<std::uint64_t>(value);
        NumberSlot& slot = numbers_[(bits * 0x9E3779B97F4A7C15ull >> 40) & (kSlots - 1)];
        if (slot.object != nullptr && slot.value == value) {
            return Py_NewRef(slot.object);
        }
        PyObject* object = PyLong_FromLongLong(value);
        if (object != nullptr) {
            Py_XSETREF(slot.object, Py_NewRef(object));
            slot.value = value;
        }
        return object;
    }

    // A real by its bits, so that 0.0 and -0.0 stay apart.
    PyObject* Real(double value) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        NumberSlot& slot = reals_[(bits * 0x9E3779B97F4A7C15ull >> 40) & (kSlots - 1)];
        if (slot.object != nullptr && slot.value == static_cast<std::int64_t>(bits)) {
            return Py_NewRef(slot.object);
        }
        PyObject* object = PyFloat_FromDouble(value);
        if (object != nullptr) {
            Py_XSETREF(slot.object, Py_NewRef(object));
            slot.value = static_cast<std::int64_t>(bits);
        }
        return object;
    }

  private:
    static PyObject* Decode(std::string_view text) {
        return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    }
    static constexpr std::size_t kSlots = 1 << 16;
    static constexpr std::size_t kLongestText = 48;
    struct TextSlot {
        std::uint64_t hash = 0;
        PyObject* object = nullptr;
    };
    struct NumberSlot {
        std::int64_t value = 0;
        PyObject* object = nullptr;
    };
    std::vector<TextSlot> texts_;
    std::vector<NumberSlot> numbers_;
    std::vector<NumberSlot> reals_;
};

std::string_view Shown(std::string_view text) {
    return text.substr(0, 60);
}

class ToPython {
  public:
    ToPython(PyObject* dictType, bool aware)
        : dictType_(dictType),
          plainDict_(dictType == reinterpret_cast<PyObject*>(&PyDict_Type)),
          aware_(aware) {}

    PyObject* Node(const plistDict& node) { return node.isArray ? Array(node) : Dictionary(node); }

  private:
    PyObject* Dictionary(const plistDict& node) {
        const auto& entries = proplist::detail::EntriesOf(node);
        // Not presized: a dictionary grown from empty keeps the compact table of str keys.
        PyObject* dict = plainDict_ ? PyDict_New() : PyObject_CallNoArgs(dictType_);
        if (dict == nullptr) {
            return nullptr;
        }
        for (const Entry& entry : entries) {
            PyObject* key = keys_.Get(entry);
            if (key == nullptr) {
                Py_DECREF(dict);
                return nullptr;
            }
            PyObject* value = Value(node, entry);
            if (value == nullptr) {
                Py_DECREF(key);
                Py_DECREF(dict);
                return nullptr;
            }
            const int failed =
                plainDict_ ? PyDict_SetItem(dict, key, value) : PyObject_SetItem(dict, key, value);
            Py_DECREF(key);
            Py_DECREF(value);
            if (failed != 0) {
                Py_DECREF(dict);
                return nullptr;
            }
        }
        return dict;
    }

    PyObject* Array(const plistDict& node) {
        const auto& entries = proplist::detail::EntriesOf(node);
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(entries.size()));
        if (list == nullptr) {
            return nullptr;
        }
        Py_ssize_t i = 0;
        for (const Entry& entry : entries) {
            PyObject* value = Value(node, entry);
            if (value == nullptr) {
                Py_DECREF(list);
                return nullptr;
            }
            PyList_SET_ITEM(list, i++, value);
        }
        return list;
    }

    PyObject* Value(const plistDict& node, const Entry& entry) {
        if (const plistDict* child = entry.node()) {
            return Node(*child);
        }
        return Scalar(proplist::detail::TypeName(node, entry), entry.value(), &node);
    }

  public:
    // A scalar of type holding value; node names where it is in a refusal (nullptr: the root).
    PyObject* Scalar(std::string_view type, std::string_view value, const plistDict* node) {
        switch (type.size()) {
            case 6:
                if (type == "string") {
                    return values_.Text(value);
                }
                break;
            case 7:
                if (type == "integer") {
                    return Integer(value);
                }
                if (type == "boolean") {
                    return PyBool_FromLong(value == "true" ? 1 : 0);
                }
                break;
            case 4:
                if (type == "real") {
                    return Real(value);
                }
                if (type == "date") {
                    return DateTime(value);
                }
                if (type == "data") {
                    return Data(value);
                }
                break;
            default:
                break;
        }
        const std::string message = "<" + std::string(type) + "> in " +
                                    (node != nullptr ? node->AbsolutePath() : ":root") +
                                    " is not a property-list value";
        PyErr_SetString(state.invalidFile, message.c_str());
        return nullptr;
    }

  private:
    PyObject* Integer(std::string_view text) {
        const char* end = text.data() + text.size();
        std::int64_t signedValue = 0;
        auto result = std::from_chars(text.data(), end, signedValue);
        if (result.ec == std::errc() && result.ptr == end) {
            return values_.Number(signedValue);
        }
        std::uint64_t unsignedValue = 0;
        result = std::from_chars(text.data(), end, unsignedValue);
        if (result.ec == std::errc() && result.ptr == end) {
            return PyLong_FromUnsignedLongLong(unsignedValue);
        }
        // Whatever else the text holds is read as Python's int() reads it, hexadecimal after
        // "0x", as other readers of the XML form do; int() refuses what is no number.
        PyObject* str =
            PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
        if (str == nullptr) {
            return nullptr;
        }
        const bool hex = text.starts_with("0x") || text.starts_with("0X");
        PyObject* number = PyLong_FromUnicodeObject(str, hex ? 16 : 10);
        Py_DECREF(str);
        return number;
    }

    PyObject* Real(std::string_view text) {
        double value = 0;
        const char* end = text.data() + text.size();
        const auto result = std::from_chars(text.data(), end, value);
        if (result.ec == std::errc() && result.ptr == end && text.find('(') == text.npos) {
            return values_.Real(value);
        }
        PyObject* str =
            PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
        if (str == nullptr) {
            return nullptr;
        }
        PyObject* number = PyFloat_FromString(str);
        Py_DECREF(str);
        return number;
    }

    PyObject* DateTime(std::string_view text) const {
        PyObject* whole = nullptr;
        if (WholeSecondDate(text, whole)) {
            return whole;
        }
        double seconds = 0;
        if (!proplist::DateFromText(text, seconds)) {
            const std::string message =
                "not a date from the year 1 to 9999: " + std::string(Shown(text));
            PyErr_SetString(PyExc_ValueError, message.c_str());
            return nullptr;
        }
        return DateTimeOf(seconds, aware_);
    }

    // The date of text laid out as "2024-03-05T14:07:09Z", as nearly every date is, read
    // field by field, into made (nullptr with an exception set when it cannot be made); false
    // for any other text, which the general reading takes.
    bool WholeSecondDate(std::string_view text, PyObject*& made) const {
        constexpr std::string_view kLayout = "dddd-dd-ddTdd:dd:ddZ";
        if (text.size() != kLayout.size()) {
            return false;
        }
        for (std::size_t i = 0; i < kLayout.size(); ++i) {
            const bool digit = text[i] >= '0' && text[i] <= '9';
            if (kLayout[i] == 'd' ? !digit : text[i] != kLayout[i]) {
                return false;
            }
        }
        const auto field = [text](std::size_t at, std::size_t digits) {
            int value = 0;
            for (std::size_t i = at; i < at + digits; ++i) {
                value = value * 10 + (text[i] - '0');
            }
            return value;
        };
        const int year = field(0, 4);
        const int month = field(5, 2);
        const int day = field(8, 2);
        const int hour = field(11, 2);
        const int minute = field(14, 2);
        const int second = field(17, 2);
        constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
        if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
            (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59) {
            return false;
        }
        made = PyDateTimeAPI->DateTime_FromDateAndTime(year, month, day, hour, minute, second, 0,
                                                       aware_ ? PyDateTime_TimeZone_UTC : Py_None,
                                                       PyDateTimeAPI->DateTimeType);
        return true;
    }

    static PyObject* Data(std::string_view text) {
        PyObject* bytes =
            PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
        if (bytes == nullptr) {
            return nullptr;
        }
        PyObject* data = PyObject_CallOneArg(state.fromBase64, bytes);
        Py_DECREF(bytes);
        return data;
    }

    PyObject* dictType_;
    bool plainDict_;
    bool aware_;
    KeyCache keys_;
    ValueCache values_;
};

// The exception for a refused read: RecursionError for a file nested deeper than the
// library reads (as plistlib's binary reader raises for deep files), else
// InvalidFileException with the library's message.
// Whether the library's message tells that memory ran out, which is no fault of the input:
// Python's MemoryError says so. The library begins each such message so; a search further in
// would also find a key of that name in a keypath.
bool OutOfMemory(const std::string& message) {
    return message.starts_with("Out of memory");
}

// A value the library would not write: ValueError, as plistlib raises, unless memory ran out.
void RaiseUnwritten(const std::string& message) {
    if (OutOfMemory(message)) {
        PyErr_NoMemory();
    } else {
        PyErr_SetString(PyExc_ValueError, message.c_str());
    }
}

void RaiseRefusal(const std::string& message, std::int64_t errorLine, std::int64_t errorColumn) {
    if (OutOfMemory(message)) {
        PyErr_NoMemory();
        return;
    }
    if (message.find("esting deeper than") != std::string::npos) {
        PyErr_SetString(PyExc_RecursionError, message.c_str());
        return;
    }
    PyObject* text =
        PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
    PyObject* error = text != nullptr ? PyObject_CallOneArg(state.invalidFile, text) : nullptr;
    Py_XDECREF(text);
    if (error == nullptr) {
        return;
    }
    // Where, as expat's ExpatError tells it: lineno from 1, offset the column from 0.
    if (errorLine > 0) {
        PyObject* line = PyLong_FromLongLong(errorLine);
        PyObject* column = PyLong_FromLongLong(errorColumn > 0 ? errorColumn - 1 : 0);
        if (line != nullptr && column != nullptr) {
            PyObject_SetAttrString(error, "lineno", line);
            PyObject_SetAttrString(error, "offset", column);
        }
        Py_XDECREF(line);
        Py_XDECREF(column);
        PyErr_Clear();
    }
    PyErr_SetObject(state.invalidFile, error);
    Py_DECREF(error);
}

// Room of size bytes (a whole number of huge pages) aligned to a huge page, asked for in huge
// pages: one fault for each 2 MiB rather than each 4 KiB, which on some machines costs more
// than filling the page. nullptr when the system has no room; freed with munmap.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

char* MapHugeRoom(std::size_t size) {
    void* mapped =
        mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    auto* start = static_cast<char*>(mapped);
    const std::size_t head =
        (kHugePage - reinterpret_cast<std::uintptr_t>(start) % kHugePage) % kHugePage;
    if (head != 0) {
        munmap(start, head);
    }
    munmap(start + head + size, kHugePage - head);
#ifdef MADV_HUGEPAGE
    madvise(start + head, size, MADV_HUGEPAGE);  // a hint: without it, small pages
#endif
    return start + head;
}

// While a large load makes its objects, the arenas of CPython's small-object allocator are
// carved from room asked for in huge pages. Such a load makes tens of megabytes of objects,
// and arenas mapped one by one fill 4 KiB page by page, each page a fault that cost about as
// much as making what it holds: a fifth of a load of a music library. Each arena handed out
// is a whole number of pages of its own and is freed by unmapping it, as the default allocator
// maps and frees one, so that either may free it: the default is back in place once the
// objects are made. The allocator is changed only with the interpreter's lock held, by the
// outermost load.
class HugeArenas {
  public:
    explicit HugeArenas(bool large) : installed_(large && depth_ == 0) {
        if (installed_) {
            PyObject_GetArenaAllocator(&previous_);
            PyObjectArenaAllocator ours{nullptr, &Allocate, &Free};
            PyObject_SetArenaAllocator(&ours);
        }
        ++depth_;
    }
    ~HugeArenas() {
        --depth_;
        if (installed_) {
            PyObject_SetArenaAllocator(&previous_);
            if (left_ != 0) {
                munmap(next_, left_);  // the room no arena took
            }
            next_ = nullptr;
            left_ = 0;
        }
    }
    HugeArenas(const HugeArenas&) = delete;
    HugeArenas& operator=(const HugeArenas&) = delete;

  private:
    static constexpr std::size_t kRegion = 8 * kHugePage;

    static void* Allocate(void*, std::size_t size) {
        if (size % 4096 != 0 || size > kHugePage) {
            return previous_.alloc(previous_.ctx, size);
        }
        if (left_ < size) {
            if (left_ != 0) {
                munmap(next_, left_);
            }
            next_ = MapHugeRoom(kRegion);
            left_ = next_ != nullptr ? kRegion : 0;
            if (next_ == nullptr) {
                return previous_.alloc(previous_.ctx, size);
            }
        }
        void* arena = next_;
        next_ += size;
        left_ -= size;
        return arena;
    }
    static void Free(void*, void* arena, std::size_t size) { munmap(arena, size); }

    bool installed_;
    static inline PyObjectArenaAllocator previous_{};
    static inline int depth_ = 0;
    static inline char* next_ = nullptr;
    static inline std::size_t left_ = 0;
};

// --- A binary file, value by value ------------------------------------------------------------

// A binary file's values as the library hands them over, recorded without the interpreter's
// lock in a few bytes each, to be made into objects once the lock is taken back: no tree of
// them is built beside the objects, and the file itself may go before they are made. Each
// distinct text (a string object of the file, or one the reader made from UTF-16) is kept
// once and recorded by its number, so that every entry naming it gets the same object, as
// plistlib makes one object for each object of the file.
class ValueTape final : public proplist::ValueEvents {
  public:
    enum Op : std::uint8_t {
        kDictionary,
        kArray,
        kEnd,
        kKey,
        kString,
        kInteger,
        kUnsigned,
        kWide,
        kReal,
        kTrue,
        kFalse,
        kDate,
        kData,
        kUid,
    };
    struct Piece {
        std::size_t at;  // in Texts()
        std::size_t size;
        std::uint64_t fileAt;  // where it lies in the file; kMade for one the reader made
    };
    static constexpr std::uint64_t kMade = ~std::uint64_t{0};

    explicit ValueTape(std::string_view file) : file_(file) {}

    bool BeginDictionary(std::size_t count) override { return Count(kDictionary, count); }
    bool BeginArray(std::size_t count) override { return Count(kArray, count); }
    bool End() override { return Count(kEnd, 0); }
    bool Key(std::string_view text) override { return Text(kKey, text); }
    bool String(std::string_view text) override { return Text(kString, text); }
    bool Integer(std::int64_t value) override {
        // Zigzag, so that a small negative number takes few bytes too.
        const auto bits = static_cast<std::uint64_t>(value);
        return Count(kInteger, (bits << 1) ^ (value < 0 ? ~std::uint64_t{0} : 0));
    }
    bool Unsigned(std::uint64_t value) override { return Count(kUnsigned, value); }
    bool WideInteger(std::string_view digits) override { return Text(kWide, digits); }
    bool Real(double value) override { return Count(kReal, std::bit_cast<std::uint64_t>(value)); }
    bool Boolean(bool value) override { return Count(value ? kTrue : kFalse, 0); }
    bool Date(double seconds) override {
        return Count(kDate, std::bit_cast<std::uint64_t>(seconds));
    }
    bool Data(std::string_view bytes) override { return Text(kData, bytes); }
    bool Uid(std::uint64_t value) override { return Count(kUid, value); }

    // Once the read is done: the table that found texts met before goes, and the file's bytes
    // are no longer needed.
    void Recorded() {
        std::vector<std::uint32_t>().swap(known_);
        file_ = {};
    }

    // What was recorded, a block at a time: each op lies whole in one block, and a block may
    // be let go once it is made into objects.
    std::size_t Blocks() const { return blocks_.size(); }
    std::string_view Block(std::size_t i) const {
        return {reinterpret_cast<const char*>(blocks_[i].get()), used_[i]};
    }
    void Release(std::size_t i) { blocks_[i].reset(); }
    std::size_t TextCount() const { return pieces_.size(); }
    std::string_view TextOf(std::size_t id) const {
        return std::string_view(texts_).substr(pieces_[id].at, pieces_[id].size);
    }

  private:
    // The most an op takes: its byte and a number of up to ten bytes.
    static constexpr std::size_t kLongestOp = 11;
    static constexpr std::size_t kBlock = kHugePage;
    struct Unmap {
        void operator()(std::uint8_t* block) const { munmap(block, kBlock); }
    };

    std::uint8_t* Room() {
        if (blocks_.empty() || kBlock - used_.back() < kLongestOp) {
            blocks_.reserve(blocks_.size() + 1);  // so that a block mapped is never lost
            used_.reserve(blocks_.size() + 1);
            auto* block = reinterpret_cast<std::uint8_t*>(MapHugeRoom(kBlock));
            if (block == nullptr) {
                throw std::bad_alloc();
            }
            blocks_.emplace_back(block);
            used_.push_back(0);
        }
        return blocks_.back().get() + used_.back();
    }
    bool Count(std::uint8_t op, std::uint64_t value) {
        std::uint8_t* at = Room();
        std::uint8_t* const start = at;
        *at++ = op;
        while (value >= 0x80) {
            *at++ = static_cast<std::uint8_t>(value | 0x80);
            value >>= 7;
        }
        *at++ = static_cast<std::uint8_t>(value);
        used_.back() += static_cast<std::size_t>(at - start);
        return true;
    }
    bool Text(std::uint8_t op, std::string_view text) { return Count(op, TextId(text)); }

    // The number of text, kept the first time it is met: a text of the file by where it lies,
    // one the reader made by what it holds.
    std::size_t TextId(std::string_view text) {
        const bool inFile =
            text.data() >= file_.data() && text.data() + text.size() <= file_.data() + file_.size();
        const std::uint64_t fileAt =
            inFile ? static_cast<std::uint64_t>(text.data() - file_.data()) : kMade;
        if ((pieces_.size() + 1) * 2 > known_.size()) {
            Grow();
        }
        const std::size_t mask = known_.size() - 1;
        std::size_t i = Home(fileAt, text) & mask;
        for (; known_[i] != 0; i = (i + 1) & mask) {
            const Piece& piece = pieces_[known_[i] - 1];
            if (piece.fileAt == fileAt && piece.size == text.size() &&
                (inFile || TextOf(known_[i] - 1) == text)) {
                return known_[i] - 1;
            }
        }
        pieces_.push_back(Piece{texts_.size(), text.size(), fileAt});
        texts_.append(text);
        known_[i] = static_cast<std::uint32_t>(pieces_.size());
        return pieces_.size() - 1;
    }
    static std::uint64_t Home(std::uint64_t fileAt, std::string_view text) {
        std::uint64_t hash = fileAt;
        if (fileAt == kMade) {
            hash = 0xcbf29ce484222325ull;
            for (const char c : text) {
                hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
            }
        }
        return hash * 0x9E3779B97F4A7C15ull >> 20;
    }
    void Grow() {
        if (pieces_.size() >= UINT32_MAX / 4) {
            throw std::bad_alloc();  // more distinct texts than the table numbers
        }
        std::vector<std::uint32_t> grown(std::max<std::size_t>(known_.size() * 2, 1024));
        const std::size_t mask = grown.size() - 1;
        for (std::size_t id = 0; id < pieces_.size(); ++id) {
            std::size_t i = Home(pieces_[id].fileAt, TextOf(id)) & mask;
            while (grown[i] != 0) {
                i = (i + 1) & mask;
            }
            grown[i] = static_cast<std::uint32_t>(id + 1);
        }
        known_.swap(grown);
    }

    std::string_view file_;
    std::vector<std::unique_ptr<std::uint8_t, Unmap>> blocks_;
    std::vector<std::size_t> used_;
    std::string texts_;
    std::vector<Piece> pieces_;
    std::vector<std::uint32_t> known_;  // numbers of pieces, plus one; 0 for an empty slot
};

// The objects a tape records, made in order with the interpreter's lock held. A container is
// placed in its own once it is filled, as code that a dict_type runs must never meet a list
// whose items are not all set yet.
class FromTape {
  public:
    FromTape(ValueTape& tape, PyObject* dictType, bool aware)
        : tape_(tape),
          dictType_(dictType),
          plainDict_(dictType == reinterpret_cast<PyObject*>(&PyDict_Type)),
          aware_(aware),
          strs_(tape.TextCount(), nullptr) {}
    FromTape(const FromTape&) = delete;
    FromTape& operator=(const FromTape&) = delete;
    ~FromTape() {
        Py_XDECREF(root_);
        Py_XDECREF(key_);
        for (const Open& open : open_) {
            Py_DECREF(open.container);
            Py_XDECREF(open.key);
        }
        for (PyObject* str : strs_) {
            Py_XDECREF(str);
        }
    }

    // The root made, a new reference; nullptr with an exception set. Each block of the tape
    // goes once it is made into objects, so that the two are not held whole at once.
    PyObject* Run() {
        for (std::size_t b = 0; b < tape_.Blocks(); ++b) {
            const std::string_view block = tape_.Block(b);
            at_ = reinterpret_cast<const std::uint8_t*>(block.data());
            const std::uint8_t* const end = at_ + block.size();
            while (at_ < end) {
                if (!Step()) {
                    return nullptr;
                }
            }
            tape_.Release(b);
        }
        return std::exchange(root_, nullptr);
    }

  private:
    struct Open {
        PyObject* container;
        PyObject* key;  // where it goes in the dictionary it is in; nullptr in an array
        bool dictionary;
        Py_ssize_t next;
    };

    bool Step() {
        const std::uint8_t op = *at_++;
        const std::uint64_t number = Number();
        switch (op) {
            case ValueTape::kDictionary:
                // Not presized: a dictionary grown from empty keeps the compact table of str
                // keys.
                return Container(plainDict_ ? PyDict_New() : PyObject_CallNoArgs(dictType_), true);
            case ValueTape::kArray:
                return Container(PyList_New(static_cast<Py_ssize_t>(number)), false);
            case ValueTape::kEnd: {
                const Open done = open_.back();
                open_.pop_back();
                Py_XSETREF(key_, done.key);
                return Place(done.dictionary ? UidOrSame(done.container) : done.container);
            }
            case ValueTape::kKey:
                Py_XSETREF(key_, Str(number));
                return key_ != nullptr;
            default:
                return Place(Scalar(op, number));
        }
    }

    PyObject* Scalar(std::uint8_t op, std::uint64_t number) {
        switch (op) {
            case ValueTape::kString:
                return Str(number);
            case ValueTape::kInteger:
                return values_.Number(static_cast<std::int64_t>(number >> 1) ^
                                      -static_cast<std::int64_t>(number & 1));
            case ValueTape::kUnsigned:
                return PyLong_FromUnsignedLongLong(number);
            case ValueTape::kWide: {
                const std::string digits(tape_.TextOf(number));
                return PyLong_FromString(digits.c_str(), nullptr, 10);
            }
            case ValueTape::kReal:
                return values_.Real(std::bit_cast<double>(number));
            case ValueTape::kTrue:
                return Py_NewRef(Py_True);
            case ValueTape::kFalse:
                return Py_NewRef(Py_False);
            case ValueTape::kDate:
                return DateTimeOf(std::bit_cast<double>(number), aware_);
            case ValueTape::kData: {
                const std::string_view bytes = tape_.TextOf(number);
                return PyBytes_FromStringAndSize(bytes.data(),
                                                 static_cast<Py_ssize_t>(bytes.size()));
            }
            default: {  // ValueTape::kUid
                PyObject* value = PyLong_FromUnsignedLongLong(number);
                PyObject* uid =
                    value != nullptr ? PyObject_CallOneArg(state.uidType, value) : nullptr;
                Py_XDECREF(value);
                return uid;
            }
        }
    }

    std::uint64_t Number() {
        std::uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            const std::uint8_t byte = *at_++;
            value |= std::uint64_t{byte & 0x7Fu} << shift;
            if (byte < 0x80) {
                return value;
            }
        }
    }

    // The str of text number id, made once.
    PyObject* Str(std::uint64_t id) {
        PyObject*& made = strs_[id];
        if (made == nullptr) {
            const std::string_view text = tape_.TextOf(id);
            made = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
        }
        return Py_XNewRef(made);
    }

    // A dictionary that holds only a "CF$UID" integer is a UID, as the tree and the XML form
    // show one: it is how this module and other tools write a UID where the binary form
    // cannot hold one, as the root. Takes dict's reference; gives a new one, or nullptr.
    static PyObject* UidOrSame(PyObject* dict) {
        if (!PyDict_Check(dict) || PyDict_GET_SIZE(dict) != 1) {
            return dict;
        }
        PyObject* number = PyDict_GetItemWithError(dict, state.uidKey);  // borrowed
        if (number == nullptr || !PyLong_CheckExact(number)) {
            if (PyErr_Occurred() != nullptr) {
                Py_DECREF(dict);
                return nullptr;
            }
            return dict;
        }
        // A UID's 64 bits; any other integer leaves the dictionary one.
        PyLong_AsUnsignedLongLong(number);
        if (PyErr_Occurred() != nullptr) {
            PyErr_Clear();
            return dict;
        }
        PyObject* uid = PyObject_CallOneArg(state.uidType, number);
        Py_DECREF(dict);
        return uid;
    }

    // Opens container (a new reference, or nullptr), the next value once it is filled.
    bool Container(PyObject* container, bool dictionary) {
        if (container == nullptr) {
            return false;
        }
        try {
            open_.push_back(Open{container, key_, dictionary, 0});
        } catch (const std::bad_alloc&) {
            Py_DECREF(container);
            PyErr_NoMemory();
            return false;
        }
        key_ = nullptr;
        return true;
    }

    // Places value (a new reference, or nullptr) in the open container, or as the root.
    bool Place(PyObject* value) {
        if (value == nullptr) {
            return false;
        }
        if (open_.empty()) {
            root_ = value;
            return true;
        }
        Open& into = open_.back();
        if (!into.dictionary) {
            if (into.next == PyList_GET_SIZE(into.container)) {
                Py_DECREF(value);  // more than its count: never handed over so
                PyErr_SetString(PyExc_SystemError, "an array holds more than it said");
                return false;
            }
            PyList_SET_ITEM(into.container, into.next++, value);
            return true;
        }
        const int failed = plainDict_ ? PyDict_SetItem(into.container, key_, value)
                                      : PyObject_SetItem(into.container, key_, value);
        Py_DECREF(value);
        return failed == 0;
    }

    ValueTape& tape_;
    PyObject* dictType_;
    bool plainDict_;
    bool aware_;
    const std::uint8_t* at_ = nullptr;
    PyObject* root_ = nullptr;
    PyObject* key_ = nullptr;
    std::vector<Open> open_;
    std::vector<PyObject*> strs_;  // by text number, once made
    ValueCache values_;
};

// Reads a binary file, bytes (a reference the call takes over): its values are recorded
// without the interpreter's lock, then made into objects. The bytes go before the objects are
// made, so that the two are never held at once.
PyObject* ReadBinary(PyObject* bytes, PyObject* dictType, bool aware) {
    const std::string_view view(PyBytes_AS_STRING(bytes),
                                static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)));
    std::optional<ValueTape> tape;
    std::string message;
    std::uint64_t offset = 0;
    bool read = false;
    Py_BEGIN_ALLOW_THREADS;
    // Nothing may leave this block by an exception: the thread would go on without the lock.
    try {
        tape.emplace(view);
        read = proplist::ReadBinaryValues(view, *tape, message, offset);
        tape->Recorded();
    } catch (const std::bad_alloc&) {
        read = false;
        message = "Out of memory";
    }
    Py_END_ALLOW_THREADS;
    const bool large = view.size() >= (std::size_t{1} << 20);
    Py_DECREF(bytes);
    if (!read) {
        RaiseRefusal(message, 0, 0);
        return nullptr;
    }
    // As for a tree: the collector is kept out until the objects are all made.
    const int collecting = PyGC_Disable();
    PyObject* root = nullptr;
    {
        HugeArenas arenas(large);
        root = FromTape(*tape, dictType, aware).Run();
    }
    if (collecting != 0) {
        PyGC_Enable();
    }
    return root;
}

// Reads bytes (a reference the call takes over) as form; the bytes go as soon as the tree is
// read, before its objects are made, so that the two are never held at once.
PyObject* Read(PyObject* bytes, long form, PyObject* dictType, bool aware) {
    const std::string_view view(PyBytes_AS_STRING(bytes),
                                static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)));
    if ((form == kBinary && !view.starts_with("bplist00")) ||
        (form == kXml && view.starts_with("bplist"))) {
        Py_DECREF(bytes);
        PyErr_SetString(state.invalidFile, form == kBinary ? "Not a binary property list"
                                                           : "Not an XML property list");
        return nullptr;
    }
    if (view.starts_with("bplist")) {
        return ReadBinary(bytes, dictType, aware);
    }
    std::unique_ptr<plist> doc;
    bool read = true;
    Py_BEGIN_ALLOW_THREADS;
    // Nothing may leave this block by an exception: the thread would go on without the lock.
    try {
        doc = std::make_unique<plist>();
        doc->LoadFromMemory(view);
    } catch (const std::bad_alloc&) {
        read = false;
    }
    Py_END_ALLOW_THREADS;
    // Below a megabyte the objects fit in a few arenas, and a huge page each would cost more
    // than it saves.
    const bool large = view.size() >= (std::size_t{1} << 20);
    Py_DECREF(bytes);
    if (!read) {
        return PyErr_NoMemory();
    }
    if (doc->error) {
        RaiseRefusal(doc->errorMessage, doc->errorLine, doc->errorColumn);
        return nullptr;
    }
    // A form asked for is the only one read, as plistlib reads only it.
    if ((form == kXml && doc->format() != proplist::Format::xml) ||
        (form == kBinary && doc->format() != proplist::Format::binary)) {
        PyErr_SetString(state.invalidFile, form == kBinary ? "Not a binary property list"
                                                           : "Not an XML property list");
        return nullptr;
    }
    // The objects made hold no cycle: the collector, which would walk the growing tree again
    // and again, is kept out until they are all made.
    const int collecting = PyGC_Disable();
    PyObject* root = nullptr;
    {
        HugeArenas arenas(large);
        ToPython convert(dictType, aware);
        const plistDict::EntryRef top = doc->Root();
        root = top.node != nullptr ? convert.Node(*top.node)
                                   : convert.Scalar(top.type, top.value, nullptr);
    }
    if (collecting != 0) {
        PyGC_Enable();
    }
    return root;
}

// Bytes are read in place; anything else that has a buffer is copied first, so that no other
// thread can change what the reader reads while it runs without the lock.
PyObject* AsBytes(PyObject* data) {
    return PyBytes_Check(data) ? Py_NewRef(data) : PyBytes_FromObject(data);
}

bool Options(PyObject* const* args, long& form, int& aware) {
    form = PyLong_AsLong(args[1]);
    aware = PyObject_IsTrue(args[3]);
    return !((form == -1 && PyErr_Occurred()) || aware < 0);
}

PyObject* Loads(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    long form = 0;
    int aware = 0;
    if (nargs != 4) {
        PyErr_SetString(PyExc_TypeError, "_loads(data, form, dict_type, aware)");
        return nullptr;
    }
    if (!Options(args, form, aware)) {
        return nullptr;
    }
    PyObject* bytes = AsBytes(args[0]);
    return bytes == nullptr ? nullptr : Read(bytes, form, args[2], aware != 0);
}

// load(fp): what fp.read() returns, read as loads reads it.
PyObject* Load(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    long form = 0;
    int aware = 0;
    if (nargs != 4) {
        PyErr_SetString(PyExc_TypeError, "_load(fp, form, dict_type, aware)");
        return nullptr;
    }
    if (!Options(args, form, aware)) {
        return nullptr;
    }
    PyObject* data = PyObject_CallMethodNoArgs(args[0], state.read);
    if (data == nullptr) {
        return nullptr;
    }
    PyObject* bytes = AsBytes(data);
    Py_DECREF(data);
    return bytes == nullptr ? nullptr : Read(bytes, form, args[2], aware != 0);
}

// --- Python to tree ----------------------------------------------------------------------------

// The key of each str met, by its address: the dictionaries of a tree share their keys' str
// objects, as those read by this module do, so that most keys are turned into UTF-8 and found
// in the document's keys once. Each slot keeps the last str that fell on it, held so that its
// address names no other object while it is kept.
class KeyRefs {
  public:
    KeyRefs() : slots_(kSlots) {}
    ~KeyRefs() {
        for (const Slot& slot : slots_) {
            Py_XDECREF(slot.str);
        }
    }
    KeyRefs(const KeyRefs&) = delete;
    KeyRefs& operator=(const KeyRefs&) = delete;

    struct Slot {
        PyObject* str = nullptr;
        TreeBuilder::KeyRef key = nullptr;
        // The form changed the text (line ends in XML), so that it may meet another key.
        bool changed = false;
    };
    Slot& SlotOf(PyObject* str) {
        const auto bits = reinterpret_cast<std::uintptr_t>(str) >> 4;
        return slots_[(bits * 0x9E3779B97F4A7C15ull >> 40) & (kSlots - 1)];
    }
    static void Keep(Slot& slot, PyObject* str, TreeBuilder::KeyRef key, bool changed) {
        Py_XSETREF(slot.str, Py_NewRef(str));
        slot.key = key;
        slot.changed = changed;
    }

  private:
    static constexpr std::size_t kSlots = 1 << 12;
    std::vector<Slot> slots_;
};

class FromPython {
  public:
    using KeyRef = TreeBuilder::KeyRef;

    FromPython(plist& doc, bool binary, bool sortKeys, bool skipKeys, bool aware)
        : doc_(doc), binary_(binary), sortKeys_(sortKeys), skipKeys_(skipKeys), aware_(aware) {}

    // Makes value the document's root.
    bool Root(PyObject* value) {
        if (PyDict_Check(value)) {
            return FillDict(Build(false), value, 1);
        }
        if (PyList_Check(value) || PyTuple_Check(value)) {
            return FillArray(Build(true), value, 1);
        }
        const int isUid = binary_ ? PyObject_IsInstance(value, state.uidBase) : 0;
        if (isUid != 0) {
            return isUid > 0 && UidValue(Build(false), nullptr, value, true);
        }
        // A scalar is made as an array's element first, then taken as the root.
        if (!Put(Build(true), nullptr, value, 1)) {
            return false;
        }
        const plistDict::EntryRef made = doc_.root->EntryAt(0);
        const std::string type(made.type);
        const std::string text(made.value);
        builder_.reset();
        return SetRoot(type, text);
    }

    // Fills node, a dictionary, from dict.
    bool FillDict(plistDict& node, PyObject* dict, int depth) {
        if (depth > kMaxDepth) {
            PyErr_Format(PyExc_RecursionError,
                         "nesting deeper than %d levels, which a property list does not hold",
                         kMaxDepth);
            return false;
        }
        if (PyDict_CheckExact(dict) && !sortKeys_) {
            Py_ssize_t pos = 0;
            PyObject* key = nullptr;
            PyObject* value = nullptr;
            while (PyDict_Next(dict, &pos, &key, &value)) {
                // The dictionary may change under a value's conversion: keep both alive.
                Py_INCREF(key);
                Py_INCREF(value);
                const bool done = Item(node, key, value, depth);
                Py_DECREF(key);
                Py_DECREF(value);
                if (!done) {
                    return false;
                }
            }
            return true;
        }
        // plistlib's order: sorted(d.items()) when sorting, else the mapping's own.
        PyObject* items = PyMapping_Items(dict);
        if (items == nullptr) {
            return false;
        }
        if (sortKeys_ && PyList_Sort(items) != 0) {
            Py_DECREF(items);
            return false;
        }
        bool done = true;
        for (Py_ssize_t i = 0; done && i < PyList_GET_SIZE(items); ++i) {
            PyObject* item = PyList_GET_ITEM(items, i);
            done = Item(node, PyTuple_GET_ITEM(item, 0), PyTuple_GET_ITEM(item, 1), depth);
        }
        Py_DECREF(items);
        return done;
    }

    bool FillArray(plistDict& node, PyObject* sequence, int depth) {
        if (depth > kMaxDepth) {
            PyErr_Format(PyExc_RecursionError,
                         "nesting deeper than %d levels, which a property list does not hold",
                         kMaxDepth);
            return false;
        }
        PyObject* fast = PySequence_Fast(sequence, "not a sequence");
        if (fast == nullptr) {
            return false;
        }
        bool done = true;
        for (Py_ssize_t i = 0; done && i < PySequence_Fast_GET_SIZE(fast); ++i) {
            // A list is its own fast sequence: code that a value runs (a __class__ property,
            // a time zone) may shrink it while the value is stored, so the value is held.
            PyObject* item = Py_NewRef(PySequence_Fast_GET_ITEM(fast, i));
            done = Put(node, {}, item, depth);
            Py_DECREF(item);
        }
        Py_DECREF(fast);
        return done;
    }

  private:
    bool SetRoot(std::string_view type, std::string_view text) {
        if (!doc_.SetRoot(type, text)) {
            RaiseUnwritten(doc_.errorMessage);
            return false;
        }
        return true;
    }

    // The tree is built in one pass, the document's keys made once.
    plistDict& Build(bool array) {
        builder_.emplace(doc_, array);
        return builder_->root();
    }

    bool Item(plistDict& node, PyObject* key, PyObject* value, int depth) {
        if (!PyUnicode_Check(key)) {
            if (skipKeys_) {
                return true;
            }
            PyErr_SetString(PyExc_TypeError, "keys must be strings");
            return false;
        }
        KeyRefs::Slot& slot = keys_.SlotOf(key);
        if (slot.str != key) {
            std::string_view text;
            bool changed = false;
            if (!Utf8(key, keyScratch_, text, &changed)) {
                return false;
            }
            const KeyRef made = builder_->Key(text);
            if (made == nullptr) {
                RaiseUnwritten(doc_.errorMessage);
                return false;
            }
            KeyRefs::Keep(slot, key, made, changed);
        }
        if (slot.changed && node.Exists(slot.key->view())) {
            // Only a key that the form changes meets another: "a\r" and "a\n" in XML.
            PyErr_Format(PyExc_ValueError, "two keys are written as %R", key);
            return false;
        }
        return Put(node, slot.key, value, depth);
    }

    // The text of a str, in UTF-8; in XML, line ends made "\n" and control characters
    // refused, as plistlib writes.
    bool Utf8(PyObject* str, std::string& scratch, std::string_view& text,
              bool* changed = nullptr) {
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(str, &size);
        if (utf8 == nullptr) {
            return false;
        }
        text = std::string_view(utf8, static_cast<std::size_t>(size));
        if (binary_) {
            return true;
        }
        bool returns = false;
        for (const char c : text) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 && c != '\t' && c != '\n') {
                if (c != '\r') {
                    PyErr_SetString(PyExc_ValueError,
                                    "strings can't contain control characters; use bytes instead");
                    return false;
                }
                returns = true;
            }
        }
        if (returns) {
            scratch.clear();
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '\r') {
                    scratch.push_back('\n');
                    if (i + 1 < text.size() && text[i + 1] == '\n') {
                        ++i;
                    }
                } else {
                    scratch.push_back(text[i]);
                }
            }
            text = scratch;
            if (changed != nullptr) {
                *changed = true;
            }
        }
        return true;
    }

    // Stores value under key in a dictionary node, or as the next element of an array node.
    bool Put(plistDict& node, KeyRef key, PyObject* value, int depth) {
        if (PyUnicode_Check(value)) {
            std::string_view text;
            if (!Utf8(value, scratch_, text)) {
                return false;
            }
            return Scalar(node, key, "string", text);
        }
        if (PyBool_Check(value)) {
            return Scalar(node, key, "boolean", value == Py_True ? "true" : "false");
        }
        if (PyLong_Check(value)) {
            return IntegerValue(node, key, value);
        }
        if (PyFloat_Check(value)) {
            // repr(), as plistlib writes it.
            char* text =
                PyOS_double_to_string(PyFloat_AS_DOUBLE(value), 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
            if (text == nullptr) {
                return false;
            }
            const bool done = Scalar(node, key, "real", text);
            PyMem_Free(text);
            return done;
        }
        if (PyDict_Check(value)) {
            plistDict* child = Child(node, key, false, PyDict_GET_SIZE(value));
            return child != nullptr && FillDict(*child, value, depth + 1);
        }
        if (PyList_Check(value) || PyTuple_Check(value)) {
            plistDict* child = Child(node, key, true, Py_SIZE(value));
            return child != nullptr && FillArray(*child, value, depth + 1);
        }
        if (PyBytes_Check(value) || PyByteArray_Check(value)) {
            return DataValue(node, key, value);
        }
        if (PyDateTime_Check(value)) {
            return DateValue(node, key, value);
        }
        const int isUid = PyObject_IsInstance(value, state.uidBase);
        if (isUid < 0) {
            return false;
        }
        if (isUid != 0 && binary_) {
            return UidValue(node, key, value);
        }
        PyErr_Format(PyExc_TypeError, "unsupported type: %R",
                     reinterpret_cast<PyObject*>(Py_TYPE(value)));
        return false;
    }

    bool Scalar(plistDict& node, KeyRef key, std::string_view type, std::string_view text) {
        if (!builder_->Scalar(node, key, type, text)) {
            RaiseUnwritten(doc_.errorMessage);
            return false;
        }
        return true;
    }

    // A dictionary or array under key of node, with room for count entries.
    plistDict* Child(plistDict& node, KeyRef key, bool array, Py_ssize_t count) {
        plistDict* child = builder_->Node(node, key, array,
                                          static_cast<std::size_t>(std::max<Py_ssize_t>(count, 0)));
        if (child == nullptr) {
            RaiseUnwritten(doc_.errorMessage);
        }
        return child;
    }

    bool IntegerValue(plistDict& node, KeyRef key, PyObject* value) {
        char buffer[24];
        int overflow = 0;
        const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
        std::to_chars_result result{};
        if (overflow == 0) {
            if (number == -1 && PyErr_Occurred()) {
                return false;
            }
            result = std::to_chars(buffer, buffer + sizeof buffer, number);
        } else {
            const unsigned long long big = overflow > 0 ? PyLong_AsUnsignedLongLong(value)
                                                        : static_cast<unsigned long long>(-1);
            if (overflow < 0 || (big == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
                PyErr_Clear();
                PyErr_Format(PyExc_OverflowError,
                             "%R is out of the range of a property list's integers (-2**63 to "
                             "2**64 - 1)",
                             value);
                return false;
            }
            result = std::to_chars(buffer, buffer + sizeof buffer, big);
        }
        return Scalar(node, key, "integer",
                      std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
    }

    bool DataValue(plistDict& node, KeyRef key, PyObject* value) {
        const bool bytes = PyBytes_Check(value);
        const std::string base64 = proplist::EncodeBase64(
            std::string_view(bytes ? PyBytes_AS_STRING(value) : PyByteArray_AS_STRING(value),
                             static_cast<std::size_t>(bytes ? PyBytes_GET_SIZE(value)
                                                            : PyByteArray_GET_SIZE(value))));
        return Scalar(node, key, "data", base64);
    }

    bool DateValue(plistDict& node, KeyRef key, PyObject* value) {
        PyObject* held = Py_NewRef(value);
        PyObject* tz = PyDateTime_DATE_GET_TZINFO(value);
        if (tz != Py_None) {
            if (aware_) {
                Py_DECREF(held);
                held = PyObject_CallMethodOneArg(value, state.astimezone, PyDateTime_TimeZone_UTC);
                if (held == nullptr) {
                    return false;
                }
            } else if (binary_) {
                Py_DECREF(held);
                PyErr_SetString(PyExc_TypeError,
                                "can't subtract offset-naive and offset-aware datetimes");
                return false;
            }
        }
        const int year = PyDateTime_GET_YEAR(held);
        const int month = PyDateTime_GET_MONTH(held);
        const int day = PyDateTime_GET_DAY(held);
        const int hour = PyDateTime_DATE_GET_HOUR(held);
        const int minute = PyDateTime_DATE_GET_MINUTE(held);
        const int second = PyDateTime_DATE_GET_SECOND(held);
        const int micro = PyDateTime_DATE_GET_MICROSECOND(held);
        Py_DECREF(held);
        char text[40];
        std::string_view shown;
        std::string fractional;
        if (micro == 0 || !binary_) {
            // The XML form holds whole seconds.
            // Laid out by hand: snprintf took a fifth of a dump of a music library.
            const auto two = [&text](std::size_t at, int number) {
                text[at] = static_cast<char>('0' + number / 10);
                text[at + 1] = static_cast<char>('0' + number % 10);
            };
            two(0, year / 100);
            two(2, year % 100);
            text[4] = '-';
            two(5, month);
            text[7] = '-';
            two(8, day);
            text[10] = 'T';
            two(11, hour);
            text[13] = ':';
            two(14, minute);
            text[16] = ':';
            two(17, second);
            text[19] = 'Z';
            shown = std::string_view(text, 20);
        } else {
            // The seconds from 2001 as timedelta.total_seconds() gives them.
            const std::int64_t days =
                DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                kDays2001;
            const std::int64_t total =
                ((days * 86400 + hour * 3600 + minute * 60 + second) * 1000000) + micro;
            const double seconds = SecondsOfMicro(total);
            fractional = proplist::TextOfDate(seconds);
            // Four digits of year, as the whole-second text has.
            const std::size_t dash = fractional.find('-');
            if (dash < 4) {
                fractional.insert(0, 4 - dash, '0');
            }
            shown = fractional;
        }
        return Scalar(node, key, "date", shown);
    }

    // Stores a UID under key of node, or into node itself when it is the root.
    bool UidValue(plistDict& node, KeyRef key, PyObject* value, bool root = false) {
        PyObject* number = PyObject_GetAttr(value, state.dataAttr);
        if (number == nullptr) {
            return false;
        }
        if (!PyLong_Check(number)) {
            Py_DECREF(number);
            PyErr_SetString(PyExc_TypeError, "a UID's data must be an int");
            return false;
        }
        int overflow = 0;
        const long long small = PyLong_AsLongLongAndOverflow(number, &overflow);
        if (overflow < 0 || (overflow == 0 && small < 0)) {
            Py_DECREF(number);
            PyErr_SetString(PyExc_ValueError, "UIDs must be positive");
            return false;
        }
        const unsigned long long uid = PyLong_AsUnsignedLongLong(number);
        if (uid == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
            PyErr_Clear();
            PyErr_Format(PyExc_OverflowError, "%R is beyond a UID's 64 bits", number);
            Py_DECREF(number);
            return false;
        }
        Py_DECREF(number);
        // The tree holds a UID as a dictionary of "CF$UID" alone, which the binary form writes
        // as a UID.
        plistDict* child = root ? &node : Child(node, key, false, 1);
        const KeyRef uidKey = child != nullptr ? builder_->Key("CF$UID") : nullptr;
        if (uidKey == nullptr) {
            if (child != nullptr) {
                RaiseUnwritten(doc_.errorMessage);
            }
            return false;
        }
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, uid);
        return Scalar(*child, uidKey, "integer",
                      std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
    }

    plist& doc_;
    std::optional<TreeBuilder> builder_;
    KeyRefs keys_;
    bool binary_;
    bool sortKeys_;
    bool skipKeys_;
    bool aware_;
    // The texts of a key and of a string value whose line ends the XML form changed.
    std::string keyScratch_;
    std::string scratch_;
};

// The bytes of a save, written into the bytes object that dumps returns as the writer hands
// them over, rather than gathered in a string and copied: for a large document that saves
// the string's regrowth and a copy of the whole, each paid for in fresh pages. The object
// grows by doubling; realloc moves a large block by remapping its pages, not by copying
// them. The save runs without the interpreter's lock, which is taken back only to grow the
// object: no other thread can see it before dumps returns it.
class BytesSink {
  public:
    BytesSink() = default;
    BytesSink(const BytesSink&) = delete;
    BytesSink& operator=(const BytesSink&) = delete;
    ~BytesSink() { Py_XDECREF(bytes_); }

    void Release() { thread_ = PyEval_SaveThread(); }
    void Retake() {
        PyEval_RestoreThread(thread_);
        thread_ = nullptr;
    }
    // False, with MemoryError raised, when the object cannot grow.
    bool Take(std::string_view piece) {
        const auto size = static_cast<Py_ssize_t>(piece.size());
        if (size > capacity_ - used_ && !Grow(used_ + size)) {
            return false;
        }
        std::memcpy(PyBytes_AS_STRING(bytes_) + used_, piece.data(), piece.size());
        used_ += size;
        return true;
    }
    // The bytes taken, trimmed to their size; the sink gives its reference away.
    PyObject* Finish() {
        if (bytes_ == nullptr) {
            return PyBytes_FromStringAndSize(nullptr, 0);
        }
        if (used_ != capacity_ && _PyBytes_Resize(&bytes_, used_) != 0) {
            return nullptr;
        }
        return std::exchange(bytes_, nullptr);
    }

  private:
    // Small dumps grow by doubling in the heap. Once a dump passes kLarge, its object moves
    // once to room of at least kRoom, asked for in huge pages before anything is copied in,
    // and grows from there by doubling. Filled 4 KiB at a time, each fresh page cost a fault,
    // a third of the time of a dump of megabytes. Room that large is always mapped on its own
    // (malloc maps anything over 32 MiB), so that realloc grows and trims it by remapping its
    // pages, which keep what was asked for them; the pages never written are never backed.
    bool Grow(Py_ssize_t needed) {
        constexpr Py_ssize_t kLarge = Py_ssize_t{1} << 20;
        constexpr Py_ssize_t kRoom = Py_ssize_t{48} << 20;
        Py_ssize_t capacity = std::max({needed, capacity_ * 2, Py_ssize_t{64} << 10});
        const bool move = capacity >= kLarge && capacity_ < kRoom;
        if (move) {
            capacity = std::max(capacity, kRoom);
        }
        PyEval_RestoreThread(thread_);
        bool grown = true;
        if (bytes_ == nullptr || move) {
            PyObject* room = PyBytes_FromStringAndSize(nullptr, capacity);
            grown = room != nullptr;
            if (grown) {
                AskHugePages(room, capacity);
                if (bytes_ != nullptr) {
                    std::memcpy(PyBytes_AS_STRING(room), PyBytes_AS_STRING(bytes_),
                                static_cast<std::size_t>(used_));
                }
                Py_XSETREF(bytes_, room);
            }
        } else {
            grown = _PyBytes_Resize(&bytes_, capacity) == 0;
        }
        thread_ = PyEval_SaveThread();
        if (grown) {
            capacity_ = capacity;
        }
        return grown;
    }

    // Asks the kernel to back a large object's room with huge pages; a hint, without which
    // the pages are small ones. The whole of its pages are asked for: asked for in part, the
    // room's mapping would be split, and realloc could then no longer remap it but would copy
    // it. At most one huge page more is used than is written.
    static void AskHugePages([[maybe_unused]] PyObject* room, [[maybe_unused]] Py_ssize_t size) {
#ifdef MADV_HUGEPAGE
        constexpr std::uintptr_t kPage = 4096;
        const auto start = reinterpret_cast<std::uintptr_t>(PyBytes_AS_STRING(room));
        const std::uintptr_t first = start & ~(kPage - 1);
        const std::uintptr_t last =
            (start + static_cast<std::uintptr_t>(size) + kPage - 1) & ~(kPage - 1);
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
    }

    PyObject* bytes_ = nullptr;
    Py_ssize_t used_ = 0;
    Py_ssize_t capacity_ = 0;
    PyThreadState* thread_ = nullptr;
};

PyObject* Dumps(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 5) {
        PyErr_SetString(PyExc_TypeError, "_dumps(value, form, sort_keys, skipkeys, aware)");
        return nullptr;
    }
    PyObject* value = args[0];
    const long form = PyLong_AsLong(args[1]);
    const int sortKeys = PyObject_IsTrue(args[2]);
    const int skipKeys = PyObject_IsTrue(args[3]);
    const int aware = PyObject_IsTrue(args[4]);
    if ((form == -1 && PyErr_Occurred()) || sortKeys < 0 || skipKeys < 0 || aware < 0) {
        return nullptr;
    }
    auto doc = std::make_unique<plist>();
    {
        FromPython convert(*doc, form == kBinary, sortKeys != 0, skipKeys != 0, aware != 0);
        if (!convert.Root(value)) {
            return nullptr;
        }
    }
    // The save runs without the interpreter's lock, straight into the bytes object returned.
    BytesSink sink;
    bool saved = false;
    sink.Release();
    // Nothing may leave this stretch by an exception: the thread would go on without the lock.
    try {
        saved = doc->SaveToSink([&sink](std::string_view bytes) { return sink.Take(bytes); },
                                form == kBinary ? proplist::Format::binary : proplist::Format::xml,
                                proplist::XmlLayout::plistlib);
    } catch (const std::bad_alloc&) {
        doc->errorMessage = "Out of memory";
    }
    sink.Retake();
    if (!saved) {
        if (PyErr_Occurred() == nullptr) {
            RaiseUnwritten(doc->errorMessage);
        }
        return nullptr;
    }
    // The tree goes before the bytes are trimmed, so that the two are never held at once.
    doc.reset();
    return sink.Finish();
}

// Takes the Python side's classes: _setup(UID, plistlib.UID, InvalidFileException).
PyObject* Setup(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 3) {
        PyErr_SetString(PyExc_TypeError, "_setup(UID, plistlib.UID, InvalidFileException)");
        return nullptr;
    }
    Py_XSETREF(state.uidType, Py_NewRef(args[0]));
    Py_XSETREF(state.uidBase, Py_NewRef(args[1]));
    Py_XSETREF(state.invalidFile, Py_NewRef(args[2]));
    Py_RETURN_NONE;
}

// A call from Python: memory that runs out in the C++ it runs is Python's MemoryError, never
// an exception that would cross the interpreter's frames and end the process.
template <PyObject* (*Call)(PyObject*, PyObject* const*, Py_ssize_t)>
PyObject* Guarded(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    try {
        return Call(self, args, nargs);
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

PyMethodDef kMethods[] = {
    {"_loads", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Guarded<Loads>)),
     METH_FASTCALL, "Reads a property list from bytes: (data, form, dict_type, aware)."},
    {"_load", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Guarded<Load>)),
     METH_FASTCALL, "Reads a property list from a file object: (fp, form, dict_type, aware)."},
    {"_dumps", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Guarded<Dumps>)),
     METH_FASTCALL,
     "Writes a value as a property list: (value, form, sort_keys, skipkeys, aware)."},
    {"_setup", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Guarded<Setup>)),
     METH_FASTCALL, "Hands over the module's classes: (UID, plistlib.UID, InvalidFileException)."},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef kModule = {PyModuleDef_HEAD_INIT,
                       "_proplist",
                       "The proplist library's reader and writer; use the proplist module.",
                       -1,
                       kMethods,
                       nullptr,
                       nullptr,
                       nullptr,
                       nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__proplist() {
    PyDateTime_IMPORT;
    if (PyDateTimeAPI == nullptr) {
        return nullptr;
    }
    PyObject* binascii = PyImport_ImportModule("binascii");
    if (binascii == nullptr) {
        return nullptr;
    }
    state.fromBase64 = PyObject_GetAttrString(binascii, "a2b_base64");
    Py_DECREF(binascii);
    state.astimezone = PyUnicode_InternFromString("astimezone");
    state.uidKey = PyUnicode_InternFromString("CF$UID");
    state.dataAttr = PyUnicode_InternFromString("data");
    state.read = PyUnicode_InternFromString("read");
    if (state.fromBase64 == nullptr || state.astimezone == nullptr || state.uidKey == nullptr ||
        state.dataAttr == nullptr) {
        return nullptr;
    }
    return PyModule_Create(&kModule);
}
