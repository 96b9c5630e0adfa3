/*
 * Shows a watched button's own tool tip with a sentence looked up by key below it, at the moment
 * Qt asks for the tip. Add records the key and filters the button's events; the key is dropped
 * when the button is destroyed. eventFilter shows what Text builds.
 */
#include "ui/command_tips.h"

#include "ui/plain_tool_tip.h"

#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

TCommandTips::TCommandTips(TCaptionSource caption, QObject *parent)
    : QObject(parent), m_caption(std::move(caption)) {}

void TCommandTips::Add(QWidget *button, const QString &descriptionKey) {
    m_keys.insert(button, descriptionKey);
    button->installEventFilter(this);
    connect(button, &QObject::destroyed, this, [this, button] { m_keys.remove(button); });
}

QString TCommandTips::Text(QWidget *button) const {
    const QString tip = button->toolTip();
    const auto key = m_keys.constFind(button);
    if (key == m_keys.constEnd())
        return tip;
    const QString description = m_caption(*key);
    // Either part empty gives the other alone, so an unknown key or no own tip never leaves a
    // stray line break.
    if (description.isEmpty() || tip.isEmpty())
        return tip.isEmpty() ? description : tip;
    return tip + QLatin1Char('\n') + description;
}

bool TCommandTips::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        auto *button = static_cast<QWidget *>(watched);
        const auto *help = static_cast<QHelpEvent *>(event);
        QToolTip::showText(help->globalPos(), PlainToolTip(Text(button)), button);
        // Handled here, so Qt does not show the plain tip as well.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
