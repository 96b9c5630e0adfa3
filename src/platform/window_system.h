#pragma once

#include <QList>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QWindow>

#include <optional>

// A top-level window of another application, as the window list shows it.
struct TopLevelWindow {
    WId handle = 0;
    QString className; // the class half of WM_CLASS
    QString title;
};

// Listing, describing and activating the desktop's top-level windows. Handles are the
// application (client) windows, the same values QWidget::winId() gives for our own windows.
class WindowSystem {
public:
    // Longest title and class name kept; longer ones are cut, and no more is read.
    static constexpr int kMaxTitleLength = 1023;
    static constexpr int kMaxClassNameLength = 255;

    virtual ~WindowSystem();

    // Windows a user can pick, from the top of the stacking order down: visible, not
    // minimised, on the current desktop (or on all), not owned by another window, titled.
    virtual QList<TopLevelWindow> topLevelWindows() = 0;

    // Any managed top-level window with exactly this class and title, minimised or not;
    // 0 when there is none.
    virtual WId findWindow(const QString &className, const QString &title) = 0;

    // The outer rectangle in device pixels on the desktop, the window manager's frame
    // included; nothing when the window no longer exists.
    virtual std::optional<QRect> frameRect(WId window) = 0;

    virtual bool isMinimized(WId window) = 0;

    // Restores a minimised window and asks the window manager to give it the focus.
    // False when the window no longer exists.
    virtual bool activateWindow(WId window) = 0;

    // Sets the class half of WM_CLASS (Qt sets the application name there). Must run before
    // the window is first shown, since window managers read it when the window is mapped.
    virtual bool setWindowClass(WId window, const QString &className) = 0;

    // Shapes a window of our own: only region (device pixels, from the window's top-left) is
    // drawn, and the desktop shows through everywhere else, compositing manager or not. False
    // when the display cannot shape windows or the window is gone.
    virtual bool setWindowShape(WId window, const QRegion &region) = 0;

    // Finds the window by class and title and activates it; false when none was found.
    bool activateWindow(const QString &className, const QString &title);
};
