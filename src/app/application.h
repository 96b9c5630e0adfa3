#pragma once

#include <QApplication>

// The application object: an error that escapes a command's handler is reported in an error
// box and the program goes on, instead of ending the process inside Qt's event loop.
class TApplication : public QApplication {
    Q_OBJECT

public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override;
};
