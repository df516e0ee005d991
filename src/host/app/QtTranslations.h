#pragma once
// Qt's own texts (standard buttons, the file dialog, key names in menus) in the program's
// language, from the catalogues Debian installs with qt6-translations-l10n in Qt's
// translations folder. Without them Qt speaks English and the program goes on.
#include <QLocale>

class QCoreApplication;
class QTranslator;

// Loads and installs Qt's "qtbase" catalogue for the locale; the translator belongs to app.
// Null, and nothing installed, when the catalogue is missing.
QTranslator *installQtTranslations(QCoreApplication *app, const QLocale &locale = QLocale(QLocale::Chinese, QLocale::China));
