#pragma once

#include <QString>

// One file of the language folder. Its name carries the language id before the first
// underscore and the name shown to the user after it ("en_English.txt": en, English).
// Building a descriptor never opens the file.
class TLanguageFile {
public:
    explicit TLanguageFile(const QString &path);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString &value) { FCaption = value; }
    QString Id() const { return FId; }
    void SetId(const QString &value) { FId = value; }
    QString Name() const { return FName; }
    void SetName(const QString &value) { FName = value; }
    QString Path() const { return FPath; }
    void SetPath(const QString &value) { FPath = value; }

private:
    QString FCaption;
    QString FId;
    QString FName;
    QString FPath;
};
