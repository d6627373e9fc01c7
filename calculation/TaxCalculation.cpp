#include "TaxCalculation.h"

#include <charconv>
#include <cmath>
#include <cstddef>

namespace tallyback {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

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
    const double cents = std::round(std::fabs(value) * 100.0);
    char digits[400];
    const auto result =
        std::to_chars(digits, digits + sizeof digits, cents, std::chars_format::fixed, 0);
    std::string text(digits, result.ptr);
    if (text.size() < 3) {
        text.insert(0, 3 - text.size(), '0');
    }
    text.insert(text.size() - 2, 1, '.');
    // A value that rounds to zero shows as "0.00", never "-0.00".
    if (value < 0 && cents != 0.0) {
        text.insert(0, 1, '-');
    }
    return text;
}

namespace {

// A tax amount that is not a finite number (no tax included, or rates that cancel out) shows 0.
std::string FormatTax(double amount) {
    return std::isfinite(amount) ? FormatMoney(amount) : std::string("0.00");
}

}  // namespace

TaxResults CalculateTaxes(const TaxInputs& inputs) {
    TaxResults results;
    double g = 0.0;
    double p = 0.0;
    double d = 1.0;
    if (inputs.includesGst) {
        g = Val(inputs.gstRate) / 100.0;
    }
    if (inputs.includesPst) {
        p = Val(inputs.pstRate) / 100.0;
    }
    d = (d + g) + p;
    const double total = Val(inputs.total);
    // The sub-total is the only value rounded to cents before further use; the taxes are
    // what remains of the total, so that sub-total plus tax always gives the total back.
    const double subTotal = std::round((total / d) * 100.0) / 100.0;
    const double tax = Val(inputs.total) - subTotal;
    results.subTotal = FormatTax(subTotal);
    const double combinedRate = (d - 1.0) * 100.0;
    const double pstShare = (p * 100.0) / combinedRate;
    const double gstShare = (g * 100.0) / combinedRate;
    results.gst = FormatTax(tax * gstShare);
    results.pst = FormatTax(tax * pstShare);
    return results;
}

}  // namespace tallyback
