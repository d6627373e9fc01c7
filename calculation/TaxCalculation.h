// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallyback {

// What the calculator window's five controls hold.
struct TaxInputs {
    std::string total, gstRate, pstRate;
    bool includesGst = true;
    bool includesPst = false;
};

// How the sub-total shown fares when taxed forward: each ticked tax worked out on it and
// rounded half away from zero to the cent, then added.
enum class CheckOutcome {
    NoTotal,     // the total is zero to the cent: nothing to check
    NoTax,       // no tax ticked: the sub-total is the total
    GivesTotal,  // the sub-total shown gives the total back
    Neighbour,   // it does not, but a sub-total a cent or so away does
    NoSubTotal,  // no sub-total at all gives the total
    NotChecked,  // a total beyond whole cents in a double, or a rate below zero
};

// One sub-total taxed forward, each amount to the cent as "d.dd" with "-" when negative.
struct ForwardSum {
    std::string subTotal;
    std::string gst;  // empty when GST is not ticked
    std::string pst;  // empty when PST is not ticked
    std::string total;
    bool givesTotal = false;  // the sum is the total to the cent
};

// The forward check as data, for the window to put in words.
struct ForwardCheck {
    CheckOutcome outcome = CheckOutcome::NoTotal;
    // NotChecked: true when a rate below zero stopped it, false when an amount is too large to
    // count to the cent.
    bool rateBelowZero = false;
    // The total to the cent, as "d.dd": what NoTax and NoSubTotal name; empty for the others.
    std::string total;
    // GivesTotal: the sub-total shown. Neighbour: the sub-total shown, then the one a cent or
    // so away that gives the total. NoSubTotal: the sub-totals whose sums lie just below and
    // just above the total. Empty for the other outcomes.
    std::vector<ForwardSum> sums;
};

// The three result captions, the total to the cent as its field shows it once left, and
// the forward check of the sub-total shown.
struct TaxResults {
    std::string subTotal, gst, pst;
    std::string total;
    ForwardCheck check;
};

// Splits a tax-inclusive total into sub-total, GST and PST. Never fails: unreadable
// input counts as 0 and an amount that is not a finite number shows as "0.00".
TaxResults CalculateTaxes(const TaxInputs& inputs);

// Taxes the sub-total that CalculateTaxes gives forward, with the same rates and ticks, and
// says whether it gives the total back, which sub-total does if it does not, or that none
// does. Never fails: what it cannot check it gives as NotChecked.
ForwardCheck CheckForward(const TaxInputs& inputs);

// The decimal number at the start of text ("." as decimal point, independent of the
// locale); reading stops at the first character that cannot continue it. 0 when there is none.
double Val(std::string_view text);

// value rounded half away from zero to two decimals: at least one integer digit, every
// integer digit, no grouping, "-" when negative. Not-a-number gives "NAN", infinity "INF".
std::string FormatMoney(double value);

}  // namespace tallyback
