#pragma once

#include "platform/global_hotkeys.h"

#include <QAbstractNativeEventFilter>

#include <memory>

class X11Context;

// Passive key grabs on the root window. The grabs are made on Qt's own connection, so the
// key presses arrive in Qt's event stream and a native event filter picks them out, leaving
// them to Qt for their time; the server drops the grabs with the connection, even when the
// process crashes.
class X11GlobalHotkeys : public GlobalHotkeys, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit X11GlobalHotkeys(std::shared_ptr<X11Context> context, QObject *parent = nullptr);
    ~X11GlobalHotkeys() override;

    bool registerHotkey(int id, Qt::KeyboardModifiers modifiers, Qt::Key key) override;
    void unregisterHotkey(int id) override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    struct Private;
    struct Grab;

    void ungrab(const Grab &grab);
    QList<quint16> lockVariants() const;

    std::unique_ptr<Private> d;
};
