/*
 * Locates the language folder beside the executable, gives the system locale with a dash, and
 * loads the startup language with "en" as its fallback.
 */
#include "i18n/startup_language.h"

#include "i18n/language.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>

QString languageFolder() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("language"));
}

QString GetUserLocaleName() {
    return QLocale::system().name().replace(u'_', u'-');
}

void loadStartupLanguage(TLanguage &language, const QString &setting, const QString &localeName) {
    language.Load(setting.isEmpty() ? localeName : setting);
    if (language.CurrentId().isEmpty())
        language.Load(QStringLiteral("en"));
}
