#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>

// While it lives, every modal dialog that comes up is handed to act and then closed if act
// left it open, so a dialog that nobody expected cannot block the test.
class TModalWatch {
public:
    explicit TModalWatch(std::function<void(QWidget *)> act);

private:
    QTimer m_timer;
    std::function<void(QWidget *)> m_act;
};
