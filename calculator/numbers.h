// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// Numbers as the calculator reads and shows them in the program's language: English writes a
// decimal point, French a decimal comma. The computation itself always reads and writes a point.

#include <QString>
#include <string_view>

namespace tallyback {

// Whether the program speaks a language that writes a decimal comma (French, the default
// locale's language once the translation is installed), and so takes one as typed.
bool DecimalComma();

// A number as typed, with such a decimal comma read as a point.
QString TypedNumber(const QString& typed);

// A number the computation wrote ("97.83", "9.975"), as the program's language writes it
// ("97,83" in French). Never fails: text with no point comes back as it is.
QString ShownNumber(std::string_view number);
QString ShownNumber(const QString& number);

}  // namespace tallyback
