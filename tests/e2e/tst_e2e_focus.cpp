// Which window a user ends up in: the window chooser on the first start, and the window the
// window manager activates after a global hotkey typed in another application. The real
// executable under Xvfb with openbox, keys through XTest, the active window read from the root.
#include "e2e_session.h"
#include "settings/app_settings.h"

#include <QProcess>
#include <QtTest>

using Response = FakeOpenAiServer::Response;

using namespace e2e;

namespace {
const QString kViewTitle = QStringLiteral("Capture");
}

class TestEndToEndFocus : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstStartChoosesTheHighlightedWindow();
    void hotkeysActivateTheirWindow();

private:
    bool waitActive(quint32 window, int timeoutMs = 10000);
    // Another application has the focus, as it has when the user reaches for a hotkey.
    bool focusElsewhere();
    // The window manager names window as the active one, and the window carries a user time
    // not older than before (a server time taken just before the hotkey): what a window
    // manager that prevents focus stealing weighs against the other application's.
    bool activatedSince(quint32 window, quint32 before);

    std::unique_ptr<E2eSession> m_s;
    quint32 m_other = 0;
    QString m_failure;
};

void TestEndToEndFocus::init() {
    m_s = std::make_unique<E2eSession>();
    QVERIFY(m_s->x.isConnected());
    m_other = 0;
}

void TestEndToEndFocus::cleanup() {
    m_s.reset();
}

bool TestEndToEndFocus::waitActive(quint32 window, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (m_s->x.activeWindow() != window && !deadline.hasExpired())
        QTest::qWait(50);
    return m_s->x.activeWindow() == window;
}

bool TestEndToEndFocus::focusElsewhere() {
    if (m_other == 0)
        m_other = m_s->x.openWindow({QStringLiteral("--title"), QStringLiteral("Other application"),
                                     QStringLiteral("--size"), QStringLiteral("300x200"),
                                     QStringLiteral("--pos"), QStringLiteral("1500,80")});
    if (m_other == 0)
        return false;
    m_s->x.activate(m_other);
    return waitActive(m_other);
}

bool TestEndToEndFocus::activatedSince(quint32 window, quint32 before) {
    if (window == 0 || before == 0) {
        m_failure = QStringLiteral("no window or no server time");
        return false;
    }
    if (!waitActive(window)) {
        m_failure = QStringLiteral("active: 0x%1, expected 0x%2")
                        .arg(m_s->x.activeWindow(), 0, 16)
                        .arg(window, 0, 16);
        return false;
    }
    const std::optional<quint32> time = m_s->x.userTime(window);
    // Server times wrap around; compared as serial numbers.
    if (!time || qint32(*time - before) < 0) {
        m_failure = QStringLiteral("user time %1, the hotkey came after %2")
                        .arg(time ? QString::number(*time) : QStringLiteral("none"))
                        .arg(before);
        return false;
    }
    return true;
}

// The first start: the settings come first (no model is set yet), then the chooser with the
// one window there is, drawn highlighted. Enter takes that window, so the hotkey captures it.
void TestEndToEndFocus::firstStartChoosesTheHighlightedWindow() {
    m_s->profile.openStore();
    TAppSettings::SetOcrEndpoint(m_s->server.baseUrl());
    m_s->profile.closeStore();
    QVERIFY(m_s->x.openWindow({QStringLiteral("--title"), kTargetTitle, QStringLiteral("--size"),
                               QStringLiteral("320x200"), QStringLiteral("--pos"),
                               QStringLiteral("1200,500")}) != 0);
    m_s->server.enqueue(Response::sse({QStringLiteral("Hello")}));
    m_s->server.enqueue(Response::sse({QStringLiteral("こんにちは")}));
    QVERIFY(m_s->start());

    QVERIFY(m_s->waitForTitle(QStringLiteral("Quillmere Settings")));
    m_s->x.tapKey(kEscape);
    QVERIFY(m_s->waitGone(QStringLiteral("Quillmere Settings")));
    QVERIFY(m_s->waitForTitle(kChooserTitle));
    m_s->x.tapKey(kReturn);
    QVERIFY(m_s->waitGone(kChooserTitle));

    m_s->x.typeCombination({kControl, kShift}, 'a');
    QVERIFY(m_s->server.waitForRequests(1, 30000));
    QCOMPARE(m_s->server.requests().at(0).userImage().size(),
             m_s->desktop.window(kTargetTitle).frame.size());
}

// Each hotkey is typed while another application is active. Ctrl+Shift+S shows the view for
// the first time, Ctrl+Shift+A activates the main window, a second Ctrl+Shift+S activates the
// view that is already there.
void TestEndToEndFocus::hotkeysActivateTheirWindow() {
    m_s->configure();
    QVERIFY(m_s->x.openWindow({QStringLiteral("--title"), kTargetTitle, QStringLiteral("--size"),
                               QStringLiteral("320x200"), QStringLiteral("--pos"),
                               QStringLiteral("1200,500")}) != 0);
    for (int i = 0; i < 2; ++i)
        m_s->server.enqueue(Response::sse({QStringLiteral("text")}));
    QVERIFY(m_s->start());
    QVERIFY(m_s->chooseTarget());
    const quint32 mainWindow = m_s->desktop.window(kMainTitle).id;
    QVERIFY(mainWindow != 0);

    QVERIFY(focusElsewhere());
    quint32 before = m_s->x.serverTime();
    m_s->x.typeCombination({kControl, kShift}, 's');
    QVERIFY(m_s->waitForTitle(kViewTitle));
    const quint32 view = m_s->desktop.window(kViewTitle).id;
    QVERIFY2(activatedSince(view, before), qPrintable(m_failure));

    QVERIFY(focusElsewhere());
    before = m_s->x.serverTime();
    m_s->x.typeCombination({kControl, kShift}, 'a');
    QVERIFY(m_s->server.waitForRequests(1, 30000));
    QVERIFY2(activatedSince(mainWindow, before), qPrintable(m_failure));

    // The capture commands wait for the end of the job (recognition, then translation).
    QVERIFY(m_s->server.waitForRequests(2, 30000));
    QTest::qWait(500);
    QVERIFY(focusElsewhere());
    before = m_s->x.serverTime();
    m_s->x.typeCombination({kControl, kShift}, 's');
    QVERIFY2(activatedSince(view, before), qPrintable(m_failure));
}

QTEST_MAIN(TestEndToEndFocus)
#include "tst_e2e_focus.moc"
