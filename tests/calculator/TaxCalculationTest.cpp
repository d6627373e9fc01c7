#include <gtest/gtest.h>

#include <string>

#include "TaxCalculation.h"

namespace {

using tallyback::CalculateTaxes;
using tallyback::FormatMoney;
using tallyback::TaxInputs;
using tallyback::Val;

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
};

TEST(CalculateTaxes, Table) {
    for (const TaxCase& c : kTaxCases) {
        SCOPED_TRACE(c.name);
        const auto results = CalculateTaxes(c.inputs);
        EXPECT_EQ(results.subTotal, c.subTotal);
        EXPECT_EQ(results.gst, c.gst);
        EXPECT_EQ(results.pst, c.pst);
    }
}

TEST(CalculateTaxes, SubTotalPlusTaxGivesTheTotal) {
    for (const char* total : {"112.00", "0.01", "19.99", "123456.78", "7"}) {
        SCOPED_TRACE(total);
        const auto r = CalculateTaxes({total, "5", "7", true, true});
        const double sum = Val(r.subTotal) + Val(r.gst) + Val(r.pst);
        EXPECT_NEAR(sum, Val(total), 0.011);
    }
}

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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatMoney(c.value), c.text);
    }
}

}  // namespace
