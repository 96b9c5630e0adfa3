/*
 * Reports a fatal startup problem on Linux and chooses the platform plug-in. ReportStartupProblem
 * writes to standard error, then shows a message box through a short-lived Wayland QApplication
 * when a compositor socket answers and the Wayland plug-in is installed. Otherwise it sends a
 * desktop notification over the session bus.
 */
#include "app/startup_problem.h"

#include "ui/message_dialogs.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QLibraryInfo>
#include <QVariantMap>

#include <cstdio>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString kProgramName = QStringLiteral("Quillmere");

// A live compositor socket, so that starting Qt on Wayland cannot abort the program.
bool waylandReachable() {
    const QByteArray name = qgetenv("WAYLAND_DISPLAY");
    if (name.isEmpty())
        return false;
    // A relative name lies under XDG_RUNTIME_DIR: wayland-0 with /run/u gives /run/u/wayland-0.
    const QByteArray path = name.startsWith('/') ? name : qgetenv("XDG_RUNTIME_DIR") + '/' + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The length check leaves room for the terminating zero that the zeroed address already
    // provides.
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::copy(path.begin(), path.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

bool waylandPluginInstalled() {
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                         QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty();
}

void notifyDesktop(const QString &problem) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Arguments follow the Notify signature: app name, no notification replaced, icon, summary,
    // body, no actions, critical urgency, the server's default expiry.
    call << kProgramName << 0U << QStringLiteral("quillmere") << kProgramName << problem
         << QStringList() << QVariantMap{{QStringLiteral("urgency"), QVariant::fromValue(uchar(2))}}
         << -1;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        std::fprintf(stderr, "Quillmere: no desktop notification: %s\n",
                     qPrintable(reply.errorMessage()));
}

} // namespace

QByteArray PlatformForX11(const QByteArray &requested) {
    // Example: empty, wayland or wayland;xcb give xcb; offscreen is kept.
    if (requested.isEmpty() || requested.trimmed().startsWith("wayland"))
        return "xcb";
    return requested;
}

void ReportStartupProblem(const QString &problem, int &argc, char **argv) {
    std::fprintf(stderr, "Quillmere: %s\n", qPrintable(problem));
    if (waylandReachable() && waylandPluginInstalled()) {
        qputenv("QT_QPA_PLATFORM", "wayland");
        QApplication app(argc, argv);
        QApplication::setApplicationName(kProgramName);
        ShowErrorMessage(problem, nullptr);
        return;
    }
    // A core application object is enough for the session bus; no display is needed.
    QCoreApplication app(argc, argv);
    notifyDesktop(problem);
}
