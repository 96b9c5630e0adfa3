#pragma once

#include <QString>
#include <QTextDocument>

// The text a tool tip shows: Qt renders one that looks like markup as rich text, where an
// image or a link is an object, not the text that was given.
inline QString ShownToolTip(const QString &toolTip) {
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}
