/*
 * Runs one test session of the program: start launches the executable with its error output
 * forwarded and waits for the main window, and the two wait helpers poll the desktop every 50 ms
 * until a titled window appears or disappears. configure writes the fake server's address into the
 * profile's store between opening and closing it. chooseTarget answers the chooser by keyboard,
 * and the destructor ends any run still going.
 */
#include "e2e_session.h"

#include <QDeadlineTimer>
#include <QTest>

using namespace e2e;

E2eSession::E2eSession() = default;

E2eSession::~E2eSession() {
    if (app.state() != QProcess::NotRunning) {
        app.terminate();
        if (!app.waitForFinished(10000))
            app.kill();
        // After kill, this second wait gives the process time to end before the members are
        // destroyed.
        app.waitForFinished(10000);
    }
}

bool E2eSession::start(const QString &program) {
    app.setProgram(program.isEmpty()
                       ? qEnvironmentVariable("QUILLMERE_BIN_DIR") + QStringLiteral("/quillmere")
                       : program);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start();
    return app.waitForStarted(10000) && waitForTitle(kMainTitle);
}

bool E2eSession::waitForTitle(const QString &title, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (desktop.window(title).id == 0 && !deadline.hasExpired())
        QTest::qWait(50);
    // The pause is spent even after a timeout; the window is then looked up once more for the
    // result.
    QTest::qWait(300); // let it take the focus and draw
    return desktop.window(title).id != 0;
}

bool E2eSession::waitGone(const QString &title, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (desktop.window(title).id != 0 && !deadline.hasExpired())
        QTest::qWait(50);
    return desktop.window(title).id == 0;
}

void E2eSession::configure() {
    profile.openStore();
    UseServerForAllRoles(server.baseUrl());
    profile.closeStore();
}

bool E2eSession::chooseTarget() {
    if (!waitForTitle(kChooserTitle))
        return false;
    // Typed z, e, t, a select the entry whose title starts with them, kTargetTitle "Zeta target".
    for (const quint32 key : {quint32('z'), quint32('e'), quint32('t'), quint32('a')})
        x.tapKey(key);
    x.tapKey(kReturn);
    return waitGone(kChooserTitle);
}
