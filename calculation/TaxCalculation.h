#pragma once

#include <string>
#include <string_view>

namespace tallyback {

// What the calculator window's five controls hold.
struct TaxInputs {
    std::string total, gstRate, pstRate;
    bool includesGst = true;
    bool includesPst = false;
};

// The three result captions.
struct TaxResults {
    std::string subTotal, gst, pst;
};

// Splits a tax-inclusive total into sub-total, GST and PST. Never fails: unreadable
// input counts as 0 and an amount that is not a finite number shows as "0.00".
TaxResults CalculateTaxes(const TaxInputs& inputs);

// The decimal number at the start of text ("." as decimal point, independent of the
// locale); reading stops at the first character that cannot continue it. 0 when there is none.
double Val(std::string_view text);

// value rounded half away from zero to two decimals: at least one integer digit, every
// integer digit, no grouping, "-" when negative. Not-a-number gives "NAN", infinity "INF".
std::string FormatMoney(double value);

}  // namespace tallyback
