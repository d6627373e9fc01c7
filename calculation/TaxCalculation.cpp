// SPDX-License-Identifier: BSD-2-Clause
#include "TaxCalculation.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <utility>

namespace tallyback {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// 2^53: below this many cents, a double holds every whole number of cents exactly.
constexpr double kWholeCents = 9007199254740992.0;

std::size_t SkipDigits(std::string_view text, std::size_t i) {
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
    }
    return i;
}

}  // namespace

double Val(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    const std::size_t start = i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t digitsStart = i;
    i = SkipDigits(text, i);
    std::size_t mantissaDigits = i - digitsStart;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fraction = i + 1;
        i = SkipDigits(text, fraction);
        mantissaDigits += i - fraction;
    }
    if (mantissaDigits == 0) {
        return 0.0;
    }
    // An exponent counts only when digits follow it: "2e" is 2, "2e3" is 2000.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '-' || text[j] == '+')) {
            ++j;
        }
        const std::size_t exponentEnd = SkipDigits(text, j);
        if (exponentEnd > j) {
            i = exponentEnd;
        }
    }
    // from_chars takes no leading "+" and is independent of the C locale.
    const std::size_t numberStart =
        start + ((i > start && (text[start] == '+' || text[start] == '-')) ? 1 : 0);
    double value = 0.0;
    std::from_chars(text.data() + numberStart, text.data() + i, value);
    return negative ? -value : value;
}

std::string FormatMoney(double value) {
    if (std::isnan(value)) {
        return "NAN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-INF" : "INF";
    }
    const double magnitude = std::fabs(value);
    char digits[400];
    std::string text;
    bool roundsToZero = false;
    if (magnitude * 100.0 < kWholeCents) {
        // Counting in cents is exact here, and the hundredfold value rounds a typed 0.015 up
        // to 0.02, where its binary value, a little below, would round down.
        const double cents = std::round(magnitude * 100.0);
        roundsToZero = cents == 0.0;
        const auto result =
            std::to_chars(digits, digits + sizeof digits, cents, std::chars_format::fixed, 0);
        text.assign(digits, result.ptr);
        if (text.size() < 3) {
            text.insert(0, 3 - text.size(), '0');
        }
        text.insert(text.size() - 2, 1, '.');
    } else {
        // Beyond that, a hundredfold value would be rounded to a double again and show cents
        // the value does not hold, or overflow; the whole part and the fraction are exact.
        double whole = std::trunc(magnitude);
        double cents = std::round((magnitude - whole) * 100.0);
        if (cents == 100.0) {
            whole += 1.0;
            cents = 0.0;
        }
        const auto result =
            std::to_chars(digits, digits + sizeof digits, whole, std::chars_format::fixed, 0);
        text.assign(digits, result.ptr);
        const int c = static_cast<int>(cents);
        text += '.';
        text += static_cast<char>('0' + c / 10);
        text += static_cast<char>('0' + c % 10);
    }
    // A value that rounds to zero shows as "0.00", never "-0.00".
    if (value < 0 && !roundsToZero) {
        text.insert(0, 1, '-');
    }
    return text;
}

namespace {

// A tax amount that is not a finite number (no tax included, or rates that cancel out) shows 0.
std::string FormatTax(double amount) {
    return std::isfinite(amount) ? FormatMoney(amount) : std::string("0.00");
}

struct Fractions {
    double g = 0.0;
    double p = 0.0;
    double d = 1.0;
};

Fractions TickedFractions(const TaxInputs& inputs) {
    Fractions f;
    if (inputs.includesGst) {
        f.g = Val(inputs.gstRate) / 100.0;
    }
    if (inputs.includesPst) {
        f.p = Val(inputs.pstRate) / 100.0;
    }
    f.d = (f.d + f.g) + f.p;
    return f;
}

// The sub-total is the only value rounded to cents before further use; the taxes are
// what remains of the total, so that sub-total plus tax always gives the total back.
double SubTotal(double total, double divisor) {
    const double share = total / divisor;
    const double cents = share * 100.0;
    // A share too large to count in cents is a whole number already, with no cents to round.
    return std::isfinite(cents) ? std::round(cents) / 100.0 : share;
}

}  // namespace

TaxResults CalculateTaxes(const TaxInputs& inputs) {
    TaxResults results;
    const Fractions f = TickedFractions(inputs);
    const double total = Val(inputs.total);
    const double subTotal = SubTotal(total, f.d);
    const double tax = Val(inputs.total) - subTotal;
    results.subTotal = FormatTax(subTotal);
    const double combinedRate = (f.d - 1.0) * 100.0;
    const double pstShare = (f.p * 100.0) / combinedRate;
    const double gstShare = (f.g * 100.0) / combinedRate;
    results.gst = FormatTax(tax * gstShare);
    results.pst = FormatTax(tax * pstShare);
    results.total = FormatMoney(total);
    results.check = CheckForward(inputs);
    return results;
}

namespace {

// Wide enough for a sub-total of up to 2^53 cents times a rate of 17 significant digits.
__extension__ typedef __int128 Cents;

// Amounts past this many cents are not checked; three of them still add up without overflow.
constexpr Cents kCentsLimit = static_cast<Cents>(1000000000000000000) * 1000000000000000000;

Cents Magnitude(Cents value) {
    return value < 0 ? -value : value;
}

// A whole number of cents as "d.dd", with "-" when negative.
std::string CentsText(Cents cents) {
    std::string text;
    for (Cents rest = Magnitude(cents); rest > 0 || text.size() < 3; rest /= 10) {
        text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(rest % 10)));
    }
    text.insert(text.size() - 2, 1, '.');
    if (cents < 0) {
        text.insert(0, 1, '-');
    }
    return text;
}

// A rate in percent as the decimal the back-calculation reads: mantissa × 10^exponent, the
// shortest decimal of the double, so a rate of 9.975 is 9975 × 10^-3 and not the binary
// neighbour a little below it.
struct Rate {
    long long mantissa = 0;
    int exponent = 0;
};

Rate ExactRate(double percent) {
    char text[64];
    const auto end =
        std::to_chars(text, text + sizeof text, percent, std::chars_format::scientific);
    Rate rate;
    int digits = 0;
    const char* c = text;
    const bool negative = *c == '-';
    if (negative) {
        ++c;
    }
    for (; c < end.ptr && *c != 'e'; ++c) {
        if (IsDigit(*c)) {
            rate.mantissa = rate.mantissa * 10 + (*c - '0');
            ++digits;
        }
    }
    int exponent = 0;
    if (c < end.ptr) {
        std::from_chars(c + (c[1] == '+' ? 2 : 1), end.ptr, exponent);
    }
    rate.exponent = exponent - (digits - 1);
    if (negative) {
        rate.mantissa = -rate.mantissa;
    }
    return rate;
}

// The tax at rate on subTotal cents, rounded half away from zero to the cent; false when
// it is beyond kCentsLimit.
bool TaxCents(Cents subTotal, const Rate& rate, Cents& tax) {
    Cents product = subTotal * rate.mantissa;
    const int shift = rate.exponent - 2;  // percent, then cents
    if (shift >= 0) {
        for (int i = 0; i < shift; ++i) {
            if (Magnitude(product) > kCentsLimit / 10) {
                return false;
            }
            product *= 10;
        }
        tax = product;
        return Magnitude(tax) <= kCentsLimit;
    }
    if (-shift > 36) {
        // The product is below 10^33, so less than half a cent.
        tax = 0;
        return true;
    }
    Cents divisor = 1;
    for (int i = 0; i < -shift; ++i) {
        divisor *= 10;
    }
    Cents quotient = Magnitude(product) / divisor;
    if (2 * (Magnitude(product) % divisor) >= divisor) {
        ++quotient;
    }
    tax = product < 0 ? -quotient : quotient;
    return true;
}

// One sub-total taxed forward.
struct Sum {
    Cents subTotal = 0, gst = 0, pst = 0, total = 0;
};

struct Forward {
    bool gst = false, pst = false;
    Rate gstRate, pstRate;

    bool Of(Cents subTotal, Sum& sum) const {
        sum.subTotal = subTotal;
        sum.gst = 0;
        sum.pst = 0;
        if ((gst && !TaxCents(subTotal, gstRate, sum.gst)) ||
            (pst && !TaxCents(subTotal, pstRate, sum.pst))) {
            return false;
        }
        sum.total = subTotal + sum.gst + sum.pst;
        return true;
    }

    // The sum as data: the terms of the ticked taxes only.
    ForwardSum Shown(const Sum& sum, bool givesTotal) const {
        ForwardSum shown;
        shown.subTotal = CentsText(sum.subTotal);
        if (gst) {
            shown.gst = CentsText(sum.gst);
        }
        if (pst) {
            shown.pst = CentsText(sum.pst);
        }
        shown.total = CentsText(sum.total);
        shown.givesTotal = givesTotal;
        return shown;
    }
};

ForwardCheck NotChecked(bool rateBelowZero) {
    ForwardCheck check;
    check.outcome = CheckOutcome::NotChecked;
    check.rateBelowZero = rateBelowZero;
    return check;
}

ForwardCheck Checked(CheckOutcome outcome, std::string total, std::vector<ForwardSum> sums) {
    ForwardCheck check;
    check.outcome = outcome;
    check.total = std::move(total);
    check.sums = std::move(sums);
    return check;
}

}  // namespace

ForwardCheck CheckForward(const TaxInputs& inputs) {
    const double total = Val(inputs.total);
    if (!(std::fabs(total) * 100.0 < kWholeCents)) {
        return NotChecked(false);
    }
    // The total to the cent, as its field shows it once left.
    const auto target = static_cast<Cents>(std::round(total * 100.0));
    if (target == 0) {
        return Checked(CheckOutcome::NoTotal, {}, {});
    }
    if (!inputs.includesGst && !inputs.includesPst) {
        return Checked(CheckOutcome::NoTax, CentsText(target), {});
    }
    Forward forward;
    forward.gst = inputs.includesGst;
    forward.pst = inputs.includesPst;
    const Fractions f = TickedFractions(inputs);
    if (f.g < 0 || f.p < 0) {
        // A negative tax makes the forward sum go down as well as up, so no search of the
        // neighbours could tell that no sub-total gives the total.
        return NotChecked(true);
    }
    // The rates as read, not taken back from the fractions, which would add a last-bit error.
    if (forward.gst) {
        forward.gstRate = ExactRate(Val(inputs.gstRate));
    }
    if (forward.pst) {
        forward.pstRate = ExactRate(Val(inputs.pstRate));
    }

    const double subTotal = SubTotal(total, f.d);
    const auto shown = static_cast<Cents>(std::round(subTotal * 100.0));
    Sum sum;
    if (!forward.Of(shown, sum)) {
        return NotChecked(false);
    }
    if (sum.total == target) {
        return Checked(CheckOutcome::GivesTotal, {}, {forward.Shown(sum, true)});
    }
    // With no rate below zero the forward total rises by at least a cent with every cent of
    // sub-total, and the sub-total shown lies within a cent or two of any that works: walk
    // towards the total until it is met or passed.
    const Sum first = sum;
    const int step = sum.total < target ? 1 : -1;
    for (int i = 1; i <= 4; ++i) {
        Sum next;
        if (!forward.Of(shown + static_cast<Cents>(step * i), next)) {
            break;
        }
        if (next.total == target) {
            return Checked(CheckOutcome::Neighbour, {},
                           {forward.Shown(first, false), forward.Shown(next, true)});
        }
        if ((next.total > target) == (step > 0)) {
            const Sum& below = step > 0 ? sum : next;
            const Sum& above = step > 0 ? next : sum;
            return Checked(CheckOutcome::NoSubTotal, CentsText(target),
                           {forward.Shown(below, false), forward.Shown(above, false)});
        }
        sum = next;
    }
    // Only a tax beyond kCentsLimit stops the walk before the total is met or passed.
    return NotChecked(false);
}

}  // namespace tallyback
