// SPDX-License-Identifier: BSD-2-Clause
#include "Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "datafile.h"

namespace tallyback {

QString InstallTranslations() {
    // The user's languages in order of preference (LANGUAGE, then the locale's own): the
    // first that the program speaks wins, as with any other program of the desktop.
    for (const QString& language : QLocale::system().uiLanguages()) {
        const QLocale locale(language);
        if (locale.language() == QLocale::English || locale.language() == QLocale::C) {
            return QString();
        }
        if (locale.language() != QLocale::French) {
            continue;
        }
        auto* own = new QTranslator(QCoreApplication::instance());
        if (!own->load(locale, "tallyback", "_", DataFile("translations"))) {
            // Without its translation the program stays wholly English, numbers included,
            // although the locale is French.
            delete own;
            QLocale::setDefault(QLocale(QLocale::English, locale.territory()));
            return QString();
        }
        QCoreApplication::installTranslator(own);
        // Qt's own texts: the fields' context menus and the standard buttons.
        auto* qt = new QTranslator(QCoreApplication::instance());
        if (qt->load(locale, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(qt);
        } else {
            delete qt;
        }
        QLocale::setDefault(locale);
        return QStringLiteral("fr");
    }
    return QString();
}

}  // namespace tallyback
