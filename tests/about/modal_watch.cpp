/*
 * Polls every 10 ms for the active modal widget, hands it to the callback, then closes it if still
 * visible.
 */
#include "modal_watch.h"

#include <QApplication>

TModalWatch::TModalWatch(std::function<void(QWidget *)> act) : m_act(std::move(act)) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        m_act(modal);
        if (modal->isVisible())
            modal->close();
    });
    m_timer.start(10);
}
