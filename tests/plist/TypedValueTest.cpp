// SPDX-License-Identifier: BSD-2-Clause
// Typed scalar values: setters, getters with defaults, appenders and their error messages.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <proplist/plist.h>

namespace {

using proplist::Date;
using proplist::plist;
using proplist::plistDict;

// A node of a document with the protected checks within reach.
class Probe : public plistDict {
  public:
    // rootClass links the probe to the document, so its checks report errors through doc.error and
    // errorMessage.
    explicit Probe(plist* document) {
        rootClass = document;
        name = "probe";
    }
    using plistDict::CheckType;
    using plistDict::MakeTwo;
    using plistDict::StripAll;
    using plistDict::TypeOK;
};

class TypedValueTest : public ::testing::Test {
  protected:
    // Compares the whole message, so the wording of each failure is part of what is checked.
    void ExpectError(const std::string& message) {
        EXPECT_TRUE(doc.error);
        EXPECT_EQ(doc.errorMessage, message);
    }
    void ExpectNoError() { EXPECT_FALSE(doc.error) << doc.errorMessage; }

    plist doc;
    plistDict& root = *doc.root;
};

// A getter with a default stores that default under an absent key, with the type of the getter.
// GetData is the exception and creates a string entry.
TEST_F(TypedValueTest, GettersStoreTheirDefaultWhenTheKeyIsAbsent) {
    EXPECT_EQ(root.GetInteger("WindowX", 100), 100);
    EXPECT_EQ(root.GetType("WindowX"), "integer");
    EXPECT_EQ(root.values.at("WindowX"), "100");
    EXPECT_EQ(root.GetString("GST", "5"), "5");
    EXPECT_EQ(root.GetType("GST"), "string");
    EXPECT_EQ(root.GetData("blob", "AAAA"), "AAAA");
    EXPECT_EQ(root.GetType("blob"), "string") << "an absent key is created as a string";
    EXPECT_DOUBLE_EQ(root.GetDouble("ratio", 2.5), 2.5);
    EXPECT_EQ(root.GetType("ratio"), "real");
    // With no default, GetBoolean returns true and stores "true".
    EXPECT_TRUE(root.GetBoolean("flag"));
    EXPECT_EQ(root.values.at("flag"), "true");
    EXPECT_EQ(root.GetType("flag"), "boolean");
    ExpectNoError();
}

TEST_F(TypedValueTest, OneArgumentGettersCreateNeutralEntries) {
    // Each reader turns its result into a string only so that all cases share one signature. The
    // stored text is what is checked.
    const struct {
        const char* key;
        std::string (*read)(plistDict&);
        const char* type;
        const char* value;
    } cases[] = {
        {"v", [](plistDict& n) { return n.GetValue("v"); }, "string", ""},
        {"s", [](plistDict& n) { return n.GetString("s"); }, "string", ""},
        {"i", [](plistDict& n) { return std::to_string(n.GetInteger("i")); }, "integer", "0"},
        {"d", [](plistDict& n) { return std::to_string(n.GetDouble("d")); }, "real", "0"},
        {"r", [](plistDict& n) { return std::to_string(n.GetReal("r")); }, "real", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        c.read(root);
        EXPECT_EQ(root.GetType(c.key), c.type);
        EXPECT_EQ(root.values.at(c.key), c.value);
    }
}

// A setter never changes the type of an existing entry. It sets the error and leaves the old value
// as it was.
TEST_F(TypedValueTest, SettersKeepTheTypeOfAnExistingEntry) {
    root.SetString("GST", "5");
    root.SetInteger("GST", 5);
    ExpectError("Type Mismatch: GST is a string");
    EXPECT_EQ(root.GetType("GST"), "string");
    EXPECT_EQ(root.values.at("GST"), "5");

    root.SetInteger("Count", 3);
    root.SetBoolean("Count", true);
    ExpectError("Type Mismatch: Count is a integer");

    // SetDouble and SetReal both store the type "real", so each may overwrite the other.
    root.SetDouble("r", 2.5);
    root.SetReal("r", 3.5);
    ExpectNoError();
    EXPECT_EQ(root.GetType("r"), "real");
    EXPECT_DOUBLE_EQ(root.GetReal("r"), 3.5);

    root.AddChild("Window");
    root.SetString("Window", "x");
    ExpectError("Type Mismatch: Window is a dict");
    EXPECT_NE(root.child("Window"), nullptr);
}

// Values are rounded half away from zero: 2.5 gives 3, and -2.5 gives -3. -0.2 gives "0", never
// "-0", and NaN gives "0". 1e10, which is beyond 32 bits, is written in full.
TEST_F(TypedValueTest, IntegerText) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {37, "37"},
        {-37, "-37"},
        {0, "0"},
        {-0.2, "0"},
        {2.5, "3"},
        {-2.5, "-3"},
        {1e10, "10000000000"},
        {std::nan(""), "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        root.SetInteger("n", c.value);
        EXPECT_EQ(root.values.at("n"), c.text);
    }
}

// The 64-bit setters store every integer exactly, where a double would round those past
// 2^53, in a dictionary and in an array; the text is what a file holds.
TEST_F(TypedValueTest, WholeSixtyFourBitIntegersAreExact) {
    const struct {
        std::int64_t value;
        const char* text;
    } signedCases[] = {
        {0, "0"},
        {-1, "-1"},
        {9007199254740993, "9007199254740993"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    ASSERT_TRUE(root.AddArray("list"));
    plistDict* array = root.child("list");
    for (const auto& c : signedCases) {
        SCOPED_TRACE(c.text);
        root.SetInteger64("n", c.value);
        ExpectNoError();
        EXPECT_EQ(root.values.at("n"), c.text);
        EXPECT_EQ(root.GetType("n"), "integer");
        array->AppendInteger64(c.value);
        EXPECT_EQ(array->values.at(std::to_string(array->indexOf)), c.text);
    }
    root.SetUnsigned64("u", std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(root.values.at("u"), "18446744073709551615");
    array->AppendUnsigned64(std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(array->GetType(std::to_string(array->indexOf)), "integer");
    EXPECT_EQ(array->values.at(std::to_string(array->indexOf)), "18446744073709551615");
    // The 64-bit setters refuse a type mismatch like the other setters do.
    root.SetString("s", "text");
    root.SetInteger64("s", 1);
    ExpectError("Type Mismatch: s is a string");
    EXPECT_EQ(root.values.at("s"), "text");
}

TEST_F(TypedValueTest, NumbersReadBackUnchanged) {
    // These doubles include the smallest subnormal and negative zero; each must come back equal to
    // what was stored.
    for (const double value : {0.1, -1.0 / 3.0, 1e300, 5e-324, 123456789.125, -0.0}) {
        SCOPED_TRACE(value);
        root.SetDouble("x", value);
        EXPECT_EQ(root.GetDouble("x"), value);
    }
    for (const int value :
         {0, 7, -7, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
        SCOPED_TRACE(value);
        root.SetInteger("i", value);
        EXPECT_EQ(root.GetInteger("i"), value);
    }
}

// Text is read as a number, truncated toward zero and clamped to the 32-bit range. Leading blanks
// are skipped, and reading stops at the first character that is not part of the number. Text with
// no number, and NaN, read as 0, while 1e999 clamps to the maximum.
TEST_F(TypedValueTest, GetIntegerTruncatesAndSaturates) {
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"12", 12},
        {"2.9", 2},
        {"-2.9", -2},
        {"1e12", 2147483647},
        {"-1e12", -2147483647 - 1},
        {"abc", 0},
        {"", 0},
        {" 42 ", 42},
        {"7 apples", 7},
        {"nan", 0},
        {"1e999", 2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        root.SetString("s", c.text);
        EXPECT_EQ(root.GetInteger("s"), c.value);
    }
}

// A date gives -1 and a type mismatch. A child container gives 0 and the different message
// "Illegal Type".
TEST_F(TypedValueTest, NumberGettersRefuseDatesAndChildren) {
    root.SetDate("d", Date{2024, 3, 5, 14, 7, 9});
    EXPECT_EQ(root.GetInteger("d"), -1);
    ExpectError("Type Mismatch: d is a date");
    EXPECT_EQ(root.GetDouble("d"), -1.0);
    ExpectError("Type Mismatch: d is a date");

    root.AddChild("W");
    EXPECT_EQ(root.GetInteger("W"), 0);
    ExpectError("Illegal Type: W is a dict");
    root.AddArray("L");
    EXPECT_EQ(root.GetReal("L"), 0.0);
    ExpectError("Illegal Type: L is a array");
    EXPECT_FALSE(root.GetDate("L").has_value());
    ExpectError("Illegal Type: L is a array");
}

// Text getters treat a child as an absent key. Even with a default, they store nothing and return
// "".
TEST_F(TypedValueTest, TextGettersOfAChildNode) {
    root.AddChild("Window");
    EXPECT_EQ(root.GetString("Window"), "");
    ExpectError("Key Window does not exist");
    EXPECT_EQ(root.GetValue("Window", "x"), "");
    ExpectError("Key Window does not exist");
}

// Any type other than boolean gives false with a mismatch, and on a dictionary even when the
// default is true.
TEST_F(TypedValueTest, GetBooleanOnlyReadsBooleans) {
    root.SetString("GST", "5");
    EXPECT_FALSE(root.GetBoolean("GST"));
    ExpectError("Type Mismatch: GST is a string");
    root.AddChild("W");
    EXPECT_FALSE(root.GetBoolean("W", true));
    ExpectError("Type Mismatch: W is a dict");
    root.SetBoolean("b", false);
    EXPECT_FALSE(root.GetBoolean("b", true));
}

// The refused SetString sets the error. A successful GetBoolean returns the stored true without
// clearing it.
TEST_F(TypedValueTest, GetBooleanLeavesAnEarlierFailureStanding) {
    root.SetBoolean("b", true);
    root.SetString("b", "x");
    EXPECT_TRUE(root.GetBoolean("b"));
    ExpectError("Type Mismatch: b is a boolean");
}

TEST_F(TypedValueTest, DatesRoundTrip) {
    root.SetDate("d", Date{2024, 3, 5, 14, 7, 9});
    EXPECT_EQ(root.values.at("d"), "2024-03-05T14:07:09Z");
    EXPECT_EQ(root.GetDate("d"), (Date{2024, 3, 5, 14, 7, 9}));
    // A year below 1000 is zero-padded to four digits, both when written and when read back.
    root.SetDate("old", Date{999, 12, 31, 0, 0, 0});
    EXPECT_EQ(root.values.at("old"), "0999-12-31T00:00:00Z");
    EXPECT_EQ(root.GetDate("old"), (Date{999, 12, 31, 0, 0, 0}));
}

// Parsing accepts a date alone, an optional time with or without Z, and fields without padding. It
// checks calendar limits, so 29 February is valid only in a leap year.
TEST_F(TypedValueTest, DateText) {
    const struct {
        const char* text;
        std::optional<Date> date;
    } cases[] = {
        {"2024-03-05", Date{2024, 3, 5, 0, 0, 0}},
        {"2024-03-05T14:07:09Z", Date{2024, 3, 5, 14, 7, 9}},
        {"2024-03-05T14:07:09", Date{2024, 3, 5, 14, 7, 9}},
        {"2024-3-5T1:2:3Z", Date{2024, 3, 5, 1, 2, 3}},
        {"2024-02-29", Date{2024, 2, 29, 0, 0, 0}},
        {"2023-02-29", std::nullopt},
        {"2024-02-30", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"2024-03", std::nullopt},
        {"abc", std::nullopt},
        {"2024-03-05T25:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        root.SetString("t", c.text);
        EXPECT_EQ(root.GetDate("t"), c.date);
        if (c.date) {
            ExpectNoError();
        } else {
            // The message names the key and then the refused text in parentheses.
            ExpectError(std::string("Could not create date object from t(") + c.text + ")");
        }
    }
}

TEST_F(TypedValueTest, GetDateOfAnAbsentKeyStoresTheDefault) {
    EXPECT_EQ(root.GetDate("when", Date{2001, 2, 3, 4, 5, 6}), (Date{2001, 2, 3, 4, 5, 6}));
    EXPECT_EQ(root.GetType("when"), "date");
    // With no default, the current time is stored. Only the year is compared with a reading taken
    // just before.
    const Date before = Date::Now();
    const auto now = root.GetDate("now");
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->Year, before.Year);
}

// SetData overwrites a scalar of any type and makes it data, without clearing an error left by an
// earlier call.
TEST_F(TypedValueTest, SetDataStoresOverAnyScalarButNotAChild) {
    root.SetString("s", "x");
    root.SetInteger("s", 1);  // a failure that SetData leaves standing
    root.SetData("s", "AAAA");
    EXPECT_EQ(root.GetType("s"), "data");
    ExpectError("Type Mismatch: s is a string");

    root.AddChild("W");
    root.SetData("W", "AAAA");
    ExpectError("Type Mismatch: W is a dict");
    EXPECT_EQ(root.GetType("W"), "dict");
    EXPECT_NE(root.child("W"), nullptr);
    EXPECT_FALSE(root.values.contains("W"));
}

// Array elements are keyed by their position as text, "0", "1" and so on.
TEST_F(TypedValueTest, AppendersFileElementsUnderTheirPosition) {
    ASSERT_TRUE(root.AddArray("a"));
    plistDict* a = root.child("a");
    a->AppendInteger(7);
    EXPECT_EQ(a->values.at("0"), "7");
    EXPECT_EQ(a->GetType("0"), "integer");
    EXPECT_EQ(a->indexOf, 0);
    a->AppendString("x");
    EXPECT_EQ(a->values.at("1"), "x");
    a->AppendBoolean(false);
    a->AppendDouble(0.5);
    a->AppendData("AAAA");
    a->AppendDate(Date{2024, 3, 5, 14, 7, 9});
    EXPECT_EQ(a->GetType("2"), "boolean");
    EXPECT_EQ(a->values.at("3"), "0.5");
    EXPECT_EQ(a->GetType("4"), "data");
    EXPECT_EQ(a->values.at("5"), "2024-03-05T14:07:09Z");
    EXPECT_EQ(a->indexOf, 5);
    EXPECT_FALSE(a->searched.contains("0")) << "appenders leave the search marks alone";

    // On a node that is not an array, appending reports the node's name and stores nothing.
    root.AppendBoolean(true);
    ExpectError("root is not an array");
    EXPECT_FALSE(root.Exists("0"));
}

// A new entry from a setter carries a false mark.
TEST_F(TypedValueTest, SettersClearTheSearchMark) {
    root.SetString("s", "x");
    EXPECT_TRUE(root.searched.contains("s"));
    EXPECT_FALSE(root.searched.at("s"));
}

// The texts a caller hands in may be views of the node's own entries (values.at(), a key of
// types): adding an entry can move them and rewriting one cuts its old text first. Each case
// runs on nodes of every size up to a few hundred entries, so that some call lands on the one
// that makes the node's storage grow; short texts live inside the entries themselves.
TEST_F(TypedValueTest, TextsMayBeViewsOfTheNodeTheyAreStoredIn) {
    struct Case {
        const char* name;
        // Stores into node, with views of the entry "k<i>" (holding "k<i+1>") as arguments.
        void (*call)(plistDict& node, int i);
        // What the entry "k<i+1>" is then, as type=value.
        const char* expected;
    };
    const Case cases[] = {
        {"value into a new key",
         [](plistDict& n, int i) { n.SetString(n.values.at("k" + std::to_string(i)), "x"); },
         "string=x"},
        {"new key as a value's view",
         [](plistDict& n, int i) { n.SetInteger(n.values.at("k" + std::to_string(i)), 7); },
         "integer=7"},
        {"data under a new key from a view",
         [](plistDict& n, int i) {
             const std::string_view v = n.values.at("k" + std::to_string(i));
             n.SetData(v, v);
         },
         "data=k@"},
        {"getter default under a new key",
         [](plistDict& n, int i) {
             const std::string_view v = n.values.at("k" + std::to_string(i));
             EXPECT_EQ(n.GetString(v, v), std::string(v));
         },
         "string=k@"},
        {"integer getter creating the key",
         [](plistDict& n, int i) {
             EXPECT_EQ(n.GetInteger(n.values.at("k" + std::to_string(i)), 3), 3);
         },
         "integer=3"},
        {"boolean getter creating the key",
         [](plistDict& n, int i) {
             EXPECT_FALSE(n.GetBoolean(n.values.at("k" + std::to_string(i)), false));
         },
         "boolean=false"},
        {"real getter creating the key",
         [](plistDict& n, int i) {
             EXPECT_EQ(n.GetDouble(n.values.at("k" + std::to_string(i)), 0.5), 0.5);
         },
         "real=0.5"},
        {"date getter creating the key",
         [](plistDict& n, int i) {
             EXPECT_TRUE(
                 n.GetDate(n.values.at("k" + std::to_string(i)), Date{2024, 1, 2, 3, 4, 5}));
         },
         "date=2024-01-02T03:04:05Z"},
        {"child created under a view",
         [](plistDict& n, int i) {
             ASSERT_NE(n.child(n.values.at("k" + std::to_string(i))), nullptr);
         },
         "dict"},
        {"array added under a view",
         [](plistDict& n, int i) { EXPECT_TRUE(n.AddArray(n.values.at("k" + std::to_string(i)))); },
         "array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plist fresh;
        plistDict& node = *fresh.root;
        // The node grows by one entry each round: k<i> stays, and the tested k<i+1> is removed
        // again. After 300 rounds, some call has passed a view while the node's storage grew.
        for (int i = 0; i < 300; ++i) {
            // Each round adds the entry that the last one named, and stores through a view.
            node.SetString("k" + std::to_string(i), "k" + std::to_string(i + 1));
            c.call(node, i);
            const std::string next = "k" + std::to_string(i + 1);
            std::string expected = c.expected;
            // "@" stands for the entry's own name. In round 4, for instance, "data=k@" becomes
            // "data=k5".
            if (const std::size_t at = expected.find('@'); at != std::string::npos) {
                expected.replace(at, 1, std::to_string(i + 1));
            }
            const std::string type = node.GetType(next);
            const std::string seen =
                type == "dict" || type == "array" ? type : type + "=" + node.GetValue(next);
            ASSERT_EQ(seen, expected) << "round " << i;
            node.Remove(next);
        }
    }

    // An entry rewritten with its own text, and elements appended from their array's own.
    root.SetString("same", "a text long enough to live outside the entry itself");
    root.SetString("short", "abc");
    for (const char* key : {"same", "short"}) {
        const std::string before(root.values.at(key));
        root.SetString(key, root.values.at(key));
        root.SetData("d", root.values.at(key));
        EXPECT_EQ(root.values.at(key), before);
        // The data entry is rewritten from a view of its own value.
        root.SetData("d", root.values.at("d"));
        EXPECT_EQ(root.values.at("d"), before);
    }
    ASSERT_TRUE(root.AddArray("list"));
    plistDict& list = *root.child("list");
    list.AppendString("e");
    // Each round appends a copy of one element and a copy of an earlier one, then removes the
    // last. The net effect is one new element, so the list reaches 300, every element a copy of
    // "e".
    for (int i = 1; i < 300; ++i) {
        list.AppendString(list.values.at(std::to_string(i - 1)));
        list.AppendData(list.values.at(std::to_string(i / 2)));
        list.Remove(list.count() - 1);
    }
    ASSERT_EQ(list.count(), 300);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(list.values.at(std::to_string(i)), "e") << i;
    }
}

// Keeping the last failure in the document itself: the error message handed in is cleared by
// the very call that stores it.
TEST_F(TypedValueTest, TheErrorMessageMayBeStored) {
    root.SetString("GST", "5");
    const std::string failure = "Type Mismatch: GST is a string";
    ASSERT_TRUE(root.AddArray("log"));
    plistDict& log = *root.child("log");
    // Three ways of storing the message: as a value, as an array element, and as both key and
    // value. Each store clears the error state that the argument is a view of.
    for (int i = 0; i < 3; ++i) {
        root.SetInteger("GST", 1);
        ASSERT_EQ(doc.errorMessage, failure);
        switch (i) {
            case 0:
                root.SetString("lastError", doc.errorMessage);
                break;
            case 1:
                log.AppendString(doc.errorMessage);
                break;
            default:
                root.SetString(doc.errorMessage, doc.errorMessage);
                break;
        }
        ExpectNoError();
    }
    EXPECT_EQ(root.GetString("lastError"), failure);
    EXPECT_EQ(log.GetString("0"), failure);
    EXPECT_EQ(root.GetString(failure), failure);
}

TEST_F(TypedValueTest, ProtectedChecks) {
    Probe probe(&doc);
    // CheckType gives 2 for an absent key and 1 for a matching type. A mismatch gives 0 and sets
    // the error.
    EXPECT_EQ(probe.CheckType("k", "string"), 2);
    probe.SetString("k", "v");
    EXPECT_EQ(probe.CheckType("k", "string"), 1);
    EXPECT_EQ(probe.CheckType("k", "integer"), 0);
    ExpectError("Type Mismatch: k is a string");
    probe.AddChild("W");
    // Resetting the flag by hand shows that TypeOK sets the error itself.
    doc.error = false;
    EXPECT_FALSE(probe.TypeOK("W"));
    ExpectError("Illegal Type: W is a dict");
    EXPECT_TRUE(probe.TypeOK("k"));
    // MakeTwo pads a single digit with a leading zero and leaves two digits as they are.
    EXPECT_EQ(Probe::MakeTwo(0), "00");
    EXPECT_EQ(Probe::MakeTwo(9), "09");
    EXPECT_EQ(Probe::MakeTwo(10), "10");
    EXPECT_EQ(Probe::MakeTwo(59), "59");
    // StripAll removes the tabs and the carriage return but keeps the space.
    EXPECT_EQ(Probe::StripAll("\t\t\r <key>"), " <key>");
}

}  // namespace
