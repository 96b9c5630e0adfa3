/*
 * Catches application and standard exceptions thrown while an event is delivered and shows them in
 * an error box owned by the receiver's window.
 */
#include "app/application.h"

#include "base/app_error.h"
#include "ui/message_dialogs.h"

namespace {

QWidget *ownerOf(QObject *receiver) {
    for (QObject *o = receiver; o; o = o->parent()) {
        if (auto *widget = qobject_cast<QWidget *>(o))
            return widget->window();
    }
    return QApplication::activeWindow();
}

} // namespace

bool TApplication::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const EAppError &e) {
        ShowErrorMessage(e.message(), ownerOf(receiver));
    } catch (const std::exception &e) {
        ShowErrorMessage(QString::fromUtf8(e.what()), ownerOf(receiver));
    }
    // The event then counts as not handled instead of unwinding Qt's loop.
    return false;
}
