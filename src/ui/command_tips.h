#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class QWidget;

// Tool tips of command buttons that say what the command does: the button's own tip (its
// command's short name and key) with a sentence below it, looked up when the tip is shown, so
// it follows the language.
class TCommandTips : public QObject {
    Q_OBJECT

public:
    using TCaptionSource = std::function<QString(const QString &key)>;

    TCommandTips(TCaptionSource caption, QObject *parent);

    void Add(QWidget *button, const QString &descriptionKey);
    // The tip as it is shown now; the button's own tip alone when it has no sentence.
    QString Text(QWidget *button) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TCaptionSource m_caption;
    QHash<QWidget *, QString> m_keys;
};
