#pragma once

#include <QString>

// Turns a value as written in a language file into the text to show: "\\" becomes one
// backslash and "\n" a CR LF line break; any other backslash stays as written.
QString unescapeCaption(const QString &value);

// Fills a message text: every "%s" is replaced by argument, and nothing else in the text has
// a meaning. Translated texts are never used as a printf format.
QString fillPlaceholder(const QString &text, const QString &argument);
