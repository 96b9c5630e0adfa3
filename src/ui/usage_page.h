#pragma once

#include "ui/url_opener.h"

#include <QString>

class QWidget;
class TLanguage;

// The usage button: opens the page that the language names (File.Usage, a file of the folder
// "usage" in programFolder, or an absolute path) in the user's default program for it; when no
// program takes it, in a window of the program's own (TfrmUsage, one per owner). When no
// such file exists, says so in an error box on owner and opens nothing. Raises EFileError when
// the page name holds a character that no path may hold.
void OpenUsagePage(const QString &programFolder, const TLanguage &language, QWidget *owner,
                   const TUrlOpener &openUrl = SystemUrlOpener());
