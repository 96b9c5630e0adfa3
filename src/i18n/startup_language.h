#pragma once

#include <QString>

class TLanguage;

// The folder "language" beside the executable.
QString languageFolder();

// The user's locale name in the form ids are written in, such as "ja-JP".
QString GetUserLocaleName();

// Loads the language of a new start: the saved setting, else the user's locale, and "en"
// when neither found a file. An error of Load (a file that cannot be read or is not UTF-8)
// is raised and "en" is then not tried. The main window keeps a usable catalogue whatever
// fails:
//     TLanguage language;
//     try {
//         language = TLanguage(languageFolder());
//         loadStartupLanguage(language, TAppSettings::Language(), GetUserLocaleName());
//     } catch (const EAppError &e) { /* show e.message() and go on */ }
void loadStartupLanguage(TLanguage &language, const QString &setting, const QString &localeName);
