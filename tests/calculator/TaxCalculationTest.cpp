// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include "TaxCalculation.h"

namespace {

using tallyback::CalculateTaxes;
using tallyback::CheckForward;
using tallyback::CheckOutcome;
using tallyback::FormatMoney;
using tallyback::TaxInputs;
using tallyback::Val;

// One row of the forward table: the name tags failures through SCOPED_TRACE, and the three
// expected strings are compared as exact text, so they must be written just as FormatMoney writes
// them, two decimals included.
struct TaxCase {
    const char* name;
    TaxInputs inputs;
    const char* subTotal;
    const char* gst;
    const char* pst;
};

// total, GST rate, PST rate, GST ticked, PST ticked -> sub-total, GST, PST
const TaxCase kTaxCases[] = {
    {"worked example, both ticked", {"112.00", "5", "7", true, true}, "100.00", "5.00", "7.00"},
    {"both unticked: the total rounded to cents",
     {"112.456", "5", "7", false, false},
     "112.46",
     "0.00",
     "0.00"},
    {"only GST ticked", {"105.00", "5", "7", true, false}, "100.00", "5.00", "0.00"},
    {"only PST ticked", {"107", "5", "7", false, true}, "100.00", "0.00", "7.00"},
    {"both rates zero", {"99.999", "0", "0", true, true}, "100.00", "0.00", "0.00"},
    {"empty total", {"", "5", "7", true, true}, "0.00", "0.00", "0.00"},
    {"third decimal, both unticked", {"1.006", "5", "7", false, false}, "1.01", "0.00", "0.00"},
    {"rate field holding a point", {"105", ".", "5", true, true}, "100.00", "0.00", "5.00"},
    {"empty rate field", {"105", "", "5", true, true}, "100.00", "0.00", "5.00"},
    {"fractional rate", {"100.5", ".5", "7", true, false}, "100.00", "0.50", "0.00"},
    {"several points read up to the second",
     {"1.2.3", "5", "7", false, false},
     "1.20",
     "0.00",
     "0.00"},
    {"letters read as zero", {"abc", "x", "y", true, true}, "0.00", "0.00", "0.00"},
    {"half cent rounds away from zero", {"0.125", "5", "7", false, false}, "0.13", "0.00", "0.00"},
    {"shown taxes need not add up in the last cent",
     {"1.00", "5", "5", true, true},
     "0.91",
     "0.04",
     "0.04"},
    {"nine-digit total",
     {"999999999", "5", "7", true, true},
     "892857141.96",
     "44642857.10",
     "62499999.94"},
    {"nine-digit total, no tax",
     {"123456789", "5", "7", false, false},
     "123456789.00",
     "0.00",
     "0.00"},
    {"rates that cancel out give no tax", {"100", "5", "-5", true, true}, "100.00", "0.00", "0.00"},
    {"small negative remainder never shows -0.00",
     {"0.004", "5", "7", true, true},
     "0.00",
     "0.00",
     "0.00"},
    // What the doubles hold, with no cents made up by counting in cents past 2^53.
    {"pasted 20-digit total",
     {"12345678901234567890", "5", "7", true, true},
     "11022927590388004864.00",
     "551146379519400448.00",
     "771604931327160832.00"},
    {"pasted 20-digit total, no tax",
     {"12345678901234567890", "5", "7", false, false},
     "12345678901234567168.00",
     "0.00",
     "0.00"},
    {"total too large to count in cents still gives a sub-total",
     {"1e307", "0", "0", true, true},
     "9999999999999999860310597602564577717002641838126363875249660735883565852672743849064846"
     "4142289606667863792803926546153933531728502521033362759523706153970107306916646893751785"
     "6903985107314633964162326607112672001102016955330401859645781268856194720117148846117292"
     "1822139066929851282122002676667750021070848.00",
     "0.00",
     "0.00"},
};

// Every row runs inside one test, so SCOPED_TRACE is what tells a failing row apart from the
// others.
TEST(CalculateTaxes, Table) {
    for (const TaxCase& c : kTaxCases) {
        SCOPED_TRACE(c.name);
        // For the first row, 112.00 at 5 % and 7 % gives 112 / 1.12 = 100.00, then 5.00 GST and
        // 7.00 PST on that sub-total.
        const auto results = CalculateTaxes(c.inputs);
        EXPECT_EQ(results.subTotal, c.subTotal);
        EXPECT_EQ(results.gst, c.gst);
        EXPECT_EQ(results.pst, c.pst);
    }
}

// The total comes back rounded to cents as its double holds it: the 20-digit input is not a
// double, so the nearest one, ending 568, is what is shown.
TEST(CalculateTaxes, TotalToTheCentAsTheFieldShowsIt) {
    EXPECT_EQ(CalculateTaxes({"112", "5", "7", true, true}).total, "112.00");
    EXPECT_EQ(CalculateTaxes({"1.006", "5", "7", true, true}).total, "1.01");
    EXPECT_EQ(CalculateTaxes({"", "5", "7", true, true}).total, "0.00");
    EXPECT_EQ(CalculateTaxes({"12345678901234567890", "5", "7", true, true}).total,
              "12345678901234567168.00");
}

// The shown amounts are each rounded on their own, so the sum may miss the total by about a cent.
// In the 5/5 table row, 0.91 + 0.04 + 0.04 = 0.99 against 1.00, so the tolerance sits just over
// one cent.
TEST(CalculateTaxes, SubTotalPlusTaxGivesTheTotal) {
    for (const char* total : {"112.00", "0.01", "19.99", "123456.78", "7"}) {
        SCOPED_TRACE(total);
        const auto r = CalculateTaxes({total, "5", "7", true, true});
        // The shown strings are read back through Val, the same reader the inputs go through.
        const double sum = Val(r.subTotal) + Val(r.gst) + Val(r.pst);
        EXPECT_NEAR(sum, Val(total), 0.011);
    }
}

// Val takes the longest number at the front and ignores the rest. "1.2.3" stops at the second
// point, "2e" drops the bare exponent mark, "1,5" stops at the comma, and a leading space is
// skipped. Text with no number at all, including "", "." and "-", gives 0.
TEST(Val, ReadsTheLeadingNumber) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"", 0},   {".", 0},       {"abc", 0}, {"12", 12},    {"1.2.3", 1.2}, {".5", 0.5},
        {"7.", 7}, {"-3.5", -3.5}, {"+2", 2},  {"12abc", 12}, {" 4", 4},      {"2e3", 2000},
        {"2e", 2}, {"-", 0},       {"1,5", 1}, {"00012", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(Val(c.text), c.value);
    }
}

// FormatMoney writes every integer digit with no exponent, rounds half cents away from zero, never
// shows "-0.00", and lets NaN and infinity through as "NAN" and "INF".
TEST(FormatMoney, TwoDecimalsEveryIntegerDigit) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0.00"},
        {12, "12.00"},
        {1.006, "1.01"},
        {0.125, "0.13"},
        {-0.125, "-0.13"},
        {-0.004, "0.00"},
        {-0.0, "0.00"},
        {123456789.5, "123456789.50"},
        {0.5, "0.50"},
        {-12.345678, "-12.35"},
        {1e15, "1000000000000000.00"},
        // Ordinary values keep rounding the hundredfold value, so a typed half cent goes up.
        {0.015, "0.02"},
        {0.045, "0.05"},
        // Past 2^53 cents the fraction is rounded on its own: no cents made up or lost.
        {100000000000000.25, "100000000000000.25"},
        {100000000000000.125, "100000000000000.13"},
        {-100000000000000.125, "-100000000000000.13"},
        {100000000000000.995, "100000000000001.00"},
        {9007199254740992.0, "9007199254740992.00"},
        {11022927590388004864.0, "11022927590388004864.00"},
        {std::numeric_limits<double>::max(),
         "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058"
         "95586327668781715404589535143824642343213268894641827684675467035375169860499105765512"
         "82076245490090389328944075868508455133942304583236903222948165808559332123348274797826"
         "204144723168738177180919299881250404026184124858368.00"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatMoney(c.value), c.text);
    }
}

// The loop starts at 2^46 = 70368744177664 and grows by 3.7 each time until the product overflows
// to infinity, which isfinite stops. Each value must survive FormatMoney and then from_chars
// unchanged.
TEST(FormatMoney, LargeValuesReadBackExactly) {
    // Every double from 2^46 up is a multiple of 1/64 or coarser, so its text to the cent,
    // read back, is the same double.
    for (double value = 70368744177664.0; std::isfinite(value); value *= 3.7) {
        // Besides the value and its negation, the double just below it in size is tried, so values
        // that are not round products of 3.7 are covered too.
        for (double v : {value, -value, std::nextafter(value, 0.0)}) {
            const std::string text = FormatMoney(v);
            SCOPED_TRACE(text);
            double back = 0;
            const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
            EXPECT_EQ(result.ec, std::errc());
            EXPECT_EQ(back, v);
            // From 2^53 = 9007199254740992 up, every double is a whole number, so no cents may
            // appear.
            if (std::fabs(v) >= 9007199254740992.0) {
                EXPECT_EQ(text.substr(text.size() - 3), ".00");
            }
        }
    }
}

// A CheckForward row: the expected outcome and the check rendered by Written, compared as exact
// text.
struct CheckCase {
    const char* name;
    TaxInputs inputs;
    CheckOutcome outcome;
    const char* text;  // the check written out, one line per sum, as the English window words it
};

// The check written out as the table above writes it, so that each row reads as a person
// sees it: every amount and mark of the data, in its place.
std::string Written(const tallyback::ForwardCheck& check) {
    // Outcomes that carry no sums render as one fixed line. For NotChecked, the rateBelowZero flag
    // picks which of the two lines is used.
    switch (check.outcome) {
        case CheckOutcome::NoTotal:
            return "No total to check";
        case CheckOutcome::NoTax:
            return "No tax ticked: sub-total = total = " + check.total;
        case CheckOutcome::NotChecked:
            return check.rateBelowZero ? "Not checked: a rate is below zero"
                                       : "Too large to check to the cent";
        // GivesTotal, Neighbour and NoSubTotal fall through to the loop below and render their
        // sums.
        default:
            break;
    }
    // Only NoSubTotal gets a heading line. The other outcomes start empty, so their first sum gets
    // no newline before it.
    std::string text =
        check.outcome == CheckOutcome::NoSubTotal ? "No sub-total gives " + check.total + ":" : "";
    for (const tallyback::ForwardSum& sum : check.sums) {
        // A newline goes between lines and not before the first one. When the heading is present
        // it counts as a line, so the first sum follows it on a line of its own.
        text += text.empty() ? "" : "\n";
        text += sum.subTotal;
        // An empty amount marks an unticked tax, and that tax is left out. This is how "100.00 +
        // 5.00 GST = 105.00 ✓" comes about when only GST is ticked.
        for (const auto& [amount, name] :
             {std::pair{sum.gst, " GST"}, std::pair{sum.pst, " PST"}}) {
            if (!amount.empty()) {
                // A negative amount is written with " - " and its sign dropped, so "-5.00" becomes
                // " - 5.00 GST", as in the negative-total row.
                text += amount[0] == '-' ? " - " + amount.substr(1) : " + " + amount;
                text += name;
            }
        }
        // The tick goes on the one sum whose forward total equals the typed total.
        text += " = " + sum.total + (sum.givesTotal ? " ✓" : " ✗");
    }
    return text;
}

// For Neighbour rows, the first line is the sub-total CalculateTaxes shows, which misses, and the
// second is the next cent, which hits. At 112.05, 112.05 / 1.12 = 100.0446 shows 100.04 and gives
// 112.04. The next cent, 100.05, gives 5.00 + 7.00 and lands on 112.05. For NoSubTotal rows, the
// two lines are the cents on either side of the total, the lower one first.
const CheckCase kCheckCases[] = {
    // GST 5, PST 7
    {"5/7 gives the total",
     {"112.00", "5", "7", true, true},
     CheckOutcome::GivesTotal,
     "100.00 + 5.00 GST + 7.00 PST = 112.00 ✓"},
    {"5/7 neighbour above",
     {"112.05", "5", "7", true, true},
     CheckOutcome::Neighbour,
     "100.04 + 5.00 GST + 7.00 PST = 112.04 ✗\n"
     "100.05 + 5.00 GST + 7.00 PST = 112.05 ✓"},
    {"5/7 neighbour below",
     {"100.09", "5", "7", true, true},
     CheckOutcome::Neighbour,
     "89.37 + 4.47 GST + 6.26 PST = 100.10 ✗\n"
     "89.36 + 4.47 GST + 6.26 PST = 100.09 ✓"},
    {"5/7 no sub-total",
     {"112.11", "5", "7", true, true},
     CheckOutcome::NoSubTotal,
     "No sub-total gives 112.11:\n"
     "100.09 + 5.00 GST + 7.01 PST = 112.10 ✗\n"
     "100.10 + 5.01 GST + 7.01 PST = 112.12 ✗"},
    // GST 13, PST 0: one tax alone never needs a neighbour.
    {"13/0 gives the total",
     {"113.00", "13", "0", true, true},
     CheckOutcome::GivesTotal,
     "100.00 + 13.00 GST + 0.00 PST = 113.00 ✓"},
    {"13/0 no sub-total",
     {"100.00", "13", "0", true, true},
     CheckOutcome::NoSubTotal,
     "No sub-total gives 100.00:\n"
     "88.49 + 11.50 GST + 0.00 PST = 99.99 ✗\n"
     "88.50 + 11.51 GST + 0.00 PST = 100.01 ✗"},
    // GST 5, PST 9.975: the rate as written, so 9.975 % of 100.00 is a half cent up.
    {"5/9.975 gives the total",
     {"114.98", "5", "9.975", true, true},
     CheckOutcome::GivesTotal,
     "100.00 + 5.00 GST + 9.98 PST = 114.98 ✓"},
    {"5/9.975 neighbour",
     {"100.00", "5", "9.975", true, true},
     CheckOutcome::Neighbour,
     "86.98 + 4.35 GST + 8.68 PST = 100.01 ✗\n"
     "86.97 + 4.35 GST + 8.68 PST = 100.00 ✓"},
    {"5/9.975 no sub-total",
     {"114.97", "5", "9.975", true, true},
     CheckOutcome::NoSubTotal,
     "No sub-total gives 114.97:\n"
     "99.99 + 5.00 GST + 9.97 PST = 114.96 ✗\n"
     "100.00 + 5.00 GST + 9.98 PST = 114.98 ✗"},
    // Only the ticked taxes take part.
    {"GST only",
     {"105", "5", "7", true, false},
     CheckOutcome::GivesTotal,
     "100.00 + 5.00 GST = 105.00 ✓"},
    {"PST only",
     {"107", "5", "7", false, true},
     CheckOutcome::GivesTotal,
     "100.00 + 7.00 PST = 107.00 ✓"},
    {"no tax ticked",
     {"112.456", "5", "7", false, false},
     CheckOutcome::NoTax,
     "No tax ticked: sub-total = total = 112.46"},
    {"empty total", {"", "5", "7", true, true}, CheckOutcome::NoTotal, "No total to check"},
    {"zero total", {"0.00", "5", "7", true, true}, CheckOutcome::NoTotal, "No total to check"},
    {"total below half a cent",
     {"0.004", "5", "7", true, true},
     CheckOutcome::NoTotal,
     "No total to check"},
    {"smallest total",
     {"0.01", "5", "7", true, true},
     CheckOutcome::GivesTotal,
     "0.01 + 0.00 GST + 0.00 PST = 0.01 ✓"},
    {"negative total",
     {"-112.05", "5", "7", true, true},
     CheckOutcome::Neighbour,
     "-100.04 - 5.00 GST - 7.00 PST = -112.04 ✗\n"
     "-100.05 - 5.00 GST - 7.00 PST = -112.05 ✓"},
    {"a third decimal counts to the cent",
     {"112.004", "5", "7", true, true},
     CheckOutcome::GivesTotal,
     "100.00 + 5.00 GST + 7.00 PST = 112.00 ✓"},
    {"rate with many decimals, taken to a double's precision",
     {"100.05", "4.99999999999999999999", "0", true, false},
     CheckOutcome::GivesTotal,
     "95.29 + 4.76 GST = 100.05 ✓"},
    {"rate field holding a point is rate 0",
     {"50", ".", "7", true, false},
     CheckOutcome::GivesTotal,
     "50.00 + 0.00 GST = 50.00 ✓"},
    {"both rates zero",
     {"12.34", "0", "0", true, true},
     CheckOutcome::GivesTotal,
     "12.34 + 0.00 GST + 0.00 PST = 12.34 ✓"},
    {"a rate below zero",
     {"100", "5", "-5", true, true},
     CheckOutcome::NotChecked,
     "Not checked: a rate is below zero"},
    {"a rate below zero that is not ticked",
     {"105", "5", "-5", true, false},
     CheckOutcome::GivesTotal,
     "100.00 + 5.00 GST = 105.00 ✓"},
    {"total past whole cents",
     {"12345678901234567890", "5", "7", true, true},
     CheckOutcome::NotChecked,
     "Too large to check to the cent"},
    {"total of 9e307",
     {"9e307", "5", "7", true, true},
     CheckOutcome::NotChecked,
     "Too large to check to the cent"},
    {"largest total with whole cents",
     {"90071992547409.91", "5", "0", true, false},
     CheckOutcome::NoSubTotal,
     "No sub-total gives 90071992547409.91:\n"
     "85782850045152.29 + 4289142502257.61 GST = 90071992547409.90 ✗\n"
     "85782850045152.30 + 4289142502257.62 GST = 90071992547409.92 ✗"},
    {"rate so large the taxes pass any amount",
     {"100", "1e300", "0", true, false},
     CheckOutcome::NotChecked,
     "Too large to check to the cent"},
};

// The outcomes are compared as ints so that a mismatch prints as a number. The last check makes
// CalculateTaxes's own check render exactly as a direct CheckForward call does.
TEST(CheckForward, Table) {
    for (const CheckCase& c : kCheckCases) {
        SCOPED_TRACE(c.name);
        const auto check = CheckForward(c.inputs);
        EXPECT_EQ(static_cast<int>(check.outcome), static_cast<int>(c.outcome));
        EXPECT_EQ(Written(check), c.text);
        EXPECT_EQ(Written(CalculateTaxes(c.inputs).check), Written(check));
    }
}

// Whole cents and a rate in thousandths of a percent, taxed forward in integers.
long long TaxOf(long long subTotal, long long rateThousandths) {
    const long long divisor = 100000;
    return (subTotal * rateThousandths + divisor / 2) / divisor;
}

// Each tax is rounded on its own before it is added, the same way the sums in a check are built.
long long ForwardOf(long long subTotal, long long gst, long long pst) {
    return subTotal + TaxOf(subTotal, gst) + TaxOf(subTotal, pst);
}

// Writes integer cents as "units.cc". Every caller here passes a positive count.
std::string Money(long long cents) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02lld", cents / 100, cents % 100);
    return text;
}

// Each total from 0.01 to 300.00 is checked by brute force. The result decides the expected
// outcome: NoSubTotal if no sub-total reaches the total exactly, GivesTotal if the shown sub-total
// is the one that does, and Neighbour otherwise.
TEST(CheckForward, AgreesWithASearchOfEverySubTotal) {
    const struct {
        const char* gst;
        const char* pst;
        long long gstThousandths, pstThousandths;
    } rates[] = {{"5", "7", 5000, 7000}, {"13", "0", 13000, 0}, {"5", "9.975", 5000, 9975}};
    for (const auto& r : rates) {
        // The search is not reset for each total. Totals and forward sums both rise, so it resumes
        // where the last total left it, and the whole sweep stays linear.
        long long subTotal = 0;
        for (long long total = 1; total <= 30000; ++total) {
            const std::string text = Money(total);
            SCOPED_TRACE(std::string(r.gst) + "/" + r.pst + " at " + text);
            // Forward totals rise with the sub-total: the one that reaches the total is the
            // only candidate.
            while (ForwardOf(subTotal, r.gstThousandths, r.pstThousandths) < total) {
                ++subTotal;
            }
            const bool some = ForwardOf(subTotal, r.gstThousandths, r.pstThousandths) == total;
            const TaxInputs inputs{text, r.gst, r.pst, true, true};
            // The shown sub-total is turned into integer cents with llround, so a value like
            // 100.04 does not truncate to 10003.
            const auto shown =
                static_cast<long long>(std::llround(Val(CalculateTaxes(inputs).subTotal) * 100.0));
            const auto check = CheckForward(inputs);
            if (!some) {
                ASSERT_EQ(static_cast<int>(check.outcome),
                          static_cast<int>(CheckOutcome::NoSubTotal));
            } else if (shown == subTotal) {
                ASSERT_EQ(static_cast<int>(check.outcome),
                          static_cast<int>(CheckOutcome::GivesTotal));
            } else {
                ASSERT_EQ(static_cast<int>(check.outcome),
                          static_cast<int>(CheckOutcome::Neighbour));
                // A Neighbour result must hold exactly two sums, and the second must be the
                // sub-total the search found, marked as giving the total.
                ASSERT_EQ(check.sums.size(), 2U);
                ASSERT_EQ(check.sums[1].subTotal, Money(subTotal));
                ASSERT_TRUE(check.sums[1].givesTotal);
            }
        }
    }
}

// Positive totals with both taxes ticked cannot give NoTotal or NoTax, and NotChecked is asserted
// away below. The indexes count from GivesTotal, so they rely on GivesTotal, Neighbour and
// NoSubTotal following one another in that order.
TEST(CheckForward, ShareOfEachOutcomeFromACentToAThousand) {
    int counts[3] = {};
    for (long long total = 1; total <= 100000; ++total) {
        const auto outcome = CheckForward({Money(total), "5", "7", true, true}).outcome;
        ASSERT_NE(static_cast<int>(outcome), static_cast<int>(CheckOutcome::NotChecked));
        ++counts[static_cast<int>(outcome) - static_cast<int>(CheckOutcome::GivesTotal)];
    }
    // 70.5 % give the total back, 18.8 % need a neighbour, 10.7 % have no sub-total.
    EXPECT_EQ((counts[0] + 50) / 100, 705);
    EXPECT_EQ((counts[1] + 50) / 100, 188);
    EXPECT_EQ((counts[2] + 50) / 100, 107);
}

}  // namespace
