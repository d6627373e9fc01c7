// SPDX-License-Identifier: BSD-2-Clause
#include "numbers.h"

#include <QLocale>

namespace tallyback {

bool DecimalComma() {
    // Only the language counts, not the region: French in any country gives a comma.
    return QLocale().language() == QLocale::French;
}

QString TypedNumber(const QString& typed) {
    return DecimalComma() ? QString(typed).replace(u',', u'.') : typed;
}

QString ShownNumber(const QString& number) {
    return DecimalComma() ? QString(number).replace(u'.', u',') : number;
}

QString ShownNumber(std::string_view number) {
    // The bytes are read as UTF-8 up to the view's length, so no terminator is needed.
    return ShownNumber(QString::fromUtf8(number.data(), qsizetype(number.size())));
}

}  // namespace tallyback
