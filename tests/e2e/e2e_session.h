#pragma once

#include "desktop_probe.h"
#include "fake_openai_server.h"
#include "test_profile.h"
#include "x11_test_client.h"

#include <QProcess>
#include <QString>

#include <memory>

namespace e2e {

constexpr quint32 kControl = 0xffe3; // XK_Control_L
constexpr quint32 kShift = 0xffe1;   // XK_Shift_L
constexpr quint32 kReturn = 0xff0d;
constexpr quint32 kEscape = 0xff1b;
inline const QString kTargetTitle = QStringLiteral("Zeta target");
inline const QString kMainTitle = QStringLiteral("Quillmere");
inline const QString kChooserTitle = QStringLiteral("Select Window");

} // namespace e2e

// One run of the real executable as a user meets it: a fresh profile, the fake
// OpenAI-compatible server, another X11 client that opens targets and types, and the desktop
// as the window manager shows it. Everything ends with the session.
class E2eSession {
public:
    E2eSession();
    ~E2eSession();
    E2eSession(const E2eSession &) = delete;
    E2eSession &operator=(const E2eSession &) = delete;

    // Starts the program (the build's own unless given) and waits for its main window.
    bool start(const QString &program = QString());
    bool waitForTitle(const QString &title, int timeoutMs = 20000);
    bool waitGone(const QString &title, int timeoutMs = 20000);
    // Endpoints of a configured user, written as the settings dialog would store them.
    void configure();
    // Picks the target in the chooser by typing its first letters, as list boxes allow.
    bool chooseTarget();

    TestProfile profile;
    FakeOpenAiServer server;
    X11TestClient x;
    DesktopProbe desktop;
    QProcess app;
};
