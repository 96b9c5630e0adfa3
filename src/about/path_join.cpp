#include "about/path_join.h"

#include "base/app_error.h"

#include <QDir>

QString JoinPaths(const QStringList &parts) {
    QString joined;
    for (const QString &part : parts) {
        // The one character a Linux path cannot carry; the system call would cut the path there.
        if (part.contains(QChar(0)))
            throw EFileError(QStringLiteral("Invalid character in path."));
        if (part.isEmpty())
            continue;
        if (QDir::isAbsolutePath(part) || joined.isEmpty())
            joined = part;
        else if (joined.endsWith(QLatin1Char('/')))
            joined += part;
        else
            joined += QLatin1Char('/') + part;
    }
    return joined;
}
