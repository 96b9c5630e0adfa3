#pragma once

#include "i18n/language_file.h"

#include <QList>
#include <QString>
#include <QStringList>

// The language catalogue: the files of the language folder and the lines of the one loaded.
// Used on the user-interface thread only; it has no lock.
class TLanguage {
public:
    // No files and nothing loaded: every lookup gives its default.
    TLanguage() = default;
    // Lists folder (not its subfolders), sorted by id. Raises EFileError when the folder does
    // not exist or cannot be read.
    explicit TLanguage(const QString &folder);

    // Loads the file whose id equals id (ignoring case), else the first file of the same
    // primary language ("en" for "en-US"); when none fits, nothing changes. CurrentId is set
    // before the file is read, so a file that cannot be read or is not valid UTF-8 raises
    // EFileError with CurrentId already changed and the previous lines kept.
    void Load(const QString &id);

    // The value as written after "=" on the first line that defines key; empty when none does.
    QString GetValue(const QString &key) const;

    // The text to show for key: the unescaped value, or defaultText (as given) when the
    // loaded file has no value for it.
    QString GetCaption(const QString &key, const QString &defaultText) const;
    // The same with the key's built-in default, for texts looked up at the moment of use.
    QString GetCaption(const QString &key) const;

    QString CurrentId() const { return FCurrentId; }
    const QList<TLanguageFile> &Files() const { return FFiles; }
    QString Folder() const { return FFolder; }

private:
    void loadFile(const TLanguageFile &file);

    QStringList FCaptions;
    QString FCurrentId;
    QList<TLanguageFile> FFiles;
    QString FFolder;
};
