#include "i18n/caption_text.h"

QString unescapeCaption(const QString &value) {
    QString result;
    result.reserve(value.size());
    const qsizetype size = value.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = value.at(i);
        if (c == u'\\' && i + 1 < size) {
            const QChar next = value.at(i + 1);
            if (next == u'\\') {
                result += u'\\';
                ++i;
                continue;
            }
            if (next == u'n') {
                result += QStringLiteral("\r\n");
                ++i;
                continue;
            }
        }
        // Any other backslash is kept; the character after it is read on its own.
        result += c;
    }
    return result;
}

QString fillPlaceholder(const QString &text, const QString &argument) {
    // QString::replace does not rescan what it inserts, so a "%s" inside the argument stays.
    return QString(text).replace(QStringLiteral("%s"), argument);
}
