#pragma once

#include <QObject>

// System-wide key combinations that reach the application while another one has the focus.
class GlobalHotkeys : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~GlobalHotkeys() override;

    // Registers modifiers+key under the caller's id. False when another program already
    // holds the combination, the key has no place on the keyboard, or the id is taken.
    // Supported keys: Latin-1 letters, digits and signs, and F1 to F35.
    virtual bool registerHotkey(int id, Qt::KeyboardModifiers modifiers, Qt::Key key) = 0;

    // Frees the combination; unknown ids are ignored.
    virtual void unregisterHotkey(int id) = 0;

    void unregisterAll();
    QList<int> registeredIds() const { return m_ids; }

signals:
    // Every press of a registered combination, auto-repeat included.
    void activated(int id);

protected:
    void rememberId(int id);
    void forgetId(int id);

private:
    QList<int> m_ids;
};
