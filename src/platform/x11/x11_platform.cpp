/*
 * Builds the X11 backend on Qt's own xcb connection. The window system, capture and hotkeys share
 * one context, while the follower and watcher are built without it. Availability follows that
 * connection. displayProblem() probes $DISPLAY with a trial connection before any Qt application
 * exists.
 */
#include "platform/x11/x11_platform.h"

#include "platform/x11/x11_context.h"
#include "platform/x11/x11_global_hotkeys.h"
#include "platform/x11/x11_window_capture.h"
#include "platform/x11/x11_window_follower.h"
#include "platform/x11/x11_window_watcher.h"
#include "platform/x11/x11_window_system.h"

#include <QCoreApplication>

std::unique_ptr<X11Platform> X11Platform::create() {
    // Without Qt's xcb connection there is no backend at all, not even a reduced one.
    std::shared_ptr<X11Context> context = X11Context::fromQt();
    if (!context)
        return nullptr;
    return std::make_unique<X11Platform>(std::move(context));
}

X11Platform::X11Platform(std::shared_ptr<X11Context> context)
    : m_context(std::move(context)), m_windowSystem(std::make_unique<X11WindowSystem>(m_context)),
      m_windowCapture(std::make_unique<X11WindowCapture>(m_context)) {}

X11Platform::~X11Platform() = default;

QString X11Platform::name() const {
    return QStringLiteral("x11");
}

bool X11Platform::isAvailable() const {
    // Once the QGuiApplication and its connection are gone, every feature reports unavailable.
    return m_context->isUsable();
}

QString X11Platform::unavailableReason() const {
    if (isAvailable())
        return {};
    return QCoreApplication::translate("Platform", "The connection to the X11 display was lost.");
}

WindowSystem &X11Platform::windowSystem() {
    return *m_windowSystem;
}

WindowCapture &X11Platform::windowCapture() {
    return *m_windowCapture;
}

std::unique_ptr<GlobalHotkeys> X11Platform::createGlobalHotkeys(QObject *parent) {
    return std::make_unique<X11GlobalHotkeys>(m_context, parent);
}

std::unique_ptr<WindowFollower> X11Platform::createWindowFollower(QObject *parent) {
    return std::make_unique<X11WindowFollower>(parent);
}

std::unique_ptr<WindowWatcher> X11Platform::createWindowWatcher(QObject *parent) {
    return std::make_unique<X11WindowWatcher>(parent);
}

QString X11Platform::displayProblem() {
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        // An empty DISPLAY inside a Wayland session means there is no XWayland, which gets a
        // message of its own.
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            return QCoreApplication::translate(
                "Platform", "This Wayland session offers no X11 display (XWayland). Capturing "
                            "other windows and global hotkeys need X11.");
        return QCoreApplication::translate(
            "Platform", "No X11 display: the DISPLAY environment variable is not set.");
    }
    // A trial connection only; the returned context is dropped as soon as the check is made.
    if (!X11Context::connectToDisplay())
        return QCoreApplication::translate("Platform", "Cannot connect to the X11 display \"%1\".")
            .arg(QString::fromLocal8Bit(display));
    return {};
}
