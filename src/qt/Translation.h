#pragma once
// The Qt dialog in the user's language: the catalogue chosen from the system's locale
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), built into the program from
// res/translations/vantrel_<language>.ts, and Qt's own for its standard buttons and the
// file chooser. English, the system's own words, is the key of every text.

#include "controller/ShownText.h"

#include <QString>
#include <QStringList>
#include <string>

class QCoreApplication;

namespace vantrel {

// Loads the catalogue of the first of `languages` (the system's by default) that has
// one; returns its name ("de") or an empty string for English. A second call replaces
// what the first loaded.
QString InstallTranslations(QCoreApplication& application, const QStringList& languages = {});

// A text the system shows, in the user's language.
QString Shown(const char* english);
QString Shown(const std::string& english);
// The same with its figures put in.
QString Shown(const CShownText& text);

} // namespace vantrel
