/*
 * Wraps text in markup that shows it escaped, with its line breaks and spaces kept.
 */
#include "ui/plain_tool_tip.h"

QString PlainToolTip(const QString &text) {
    if (text.isEmpty())
        return text;
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}
