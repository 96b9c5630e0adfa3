#pragma once

#include <QString>
#include <QStringList>

// Joins file-system paths left to right: an empty part is skipped, an absolute part replaces
// what was joined before it, and one "/" goes between two parts unless the left one already
// ends with one. Raises EFileError when a part holds a character that no path may hold.
QString JoinPaths(const QStringList &parts);
