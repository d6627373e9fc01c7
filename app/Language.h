#pragma once

#include <QString>

namespace tallyback {

// Puts the program in the first of the user's languages that it speaks: French (fr, fr_CA...)
// through its translations and Qt's own, with French number rules as the default locale;
// English, its own language, needs nothing. Call once the application object exists and
// before any window is made. Returns the language chosen, "fr", or "" for English.
QString InstallTranslations();

}  // namespace tallyback
