// Which window a user ends up in: the window chooser on the first start, and the window the
// window manager activates after a global hotkey typed in another application. The real
// executable under Xvfb with openbox, keys through XTest, the active window read from the root.
#include "desktop_probe.h"
#include "fake_openai_server.h"
#include "settings/app_settings.h"
#include "test_profile.h"
#include "x11_test_client.h"

#include <QProcess>
#include <QtTest>

using Response = FakeOpenAiServer::Response;

namespace {

constexpr quint32 kControl = 0xffe3; // XK_Control_L
constexpr quint32 kShift = 0xffe1;   // XK_Shift_L
constexpr quint32 kReturn = 0xff0d;
constexpr quint32 kEscape = 0xff1b;
const QString kTargetTitle = QStringLiteral("Zeta target");
const QString kMainTitle = QStringLiteral("Quillmere");
const QString kViewTitle = QStringLiteral("Capture");
const QString kChooserTitle = QStringLiteral("Select Window");

} // namespace

class TestEndToEndFocus : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstStartChoosesTheHighlightedWindow();
    void hotkeysActivateTheirWindow();

private:
    bool startQuillmere();
    bool waitForTitle(const QString &title, int timeoutMs = 20000);
    bool waitGone(const QString &title, int timeoutMs = 20000);
    bool waitActive(quint32 window, int timeoutMs = 10000);
    // Another application has the focus, as it has when the user reaches for a hotkey.
    bool focusElsewhere();
    // The window manager names window as the active one, and the window carries a user time
    // not older than before (a server time taken just before the hotkey): what a window
    // manager that prevents focus stealing weighs against the other application's.
    bool activatedSince(quint32 window, quint32 before);

    std::unique_ptr<TestProfile> m_profile;
    std::unique_ptr<FakeOpenAiServer> m_server;
    std::unique_ptr<X11TestClient> m_x;
    DesktopProbe m_desktop;
    QProcess m_app;
    quint32 m_other = 0;
    QString m_failure;
};

void TestEndToEndFocus::init() {
    m_profile = std::make_unique<TestProfile>();
    m_server = std::make_unique<FakeOpenAiServer>();
    m_x = std::make_unique<X11TestClient>();
    QVERIFY(m_x->isConnected());
    m_other = 0;
}

void TestEndToEndFocus::cleanup() {
    if (m_app.state() != QProcess::NotRunning) {
        m_app.terminate();
        if (!m_app.waitForFinished(10000))
            m_app.kill();
        m_app.waitForFinished(10000);
    }
    m_x.reset();
    m_server.reset();
    m_profile.reset();
}

bool TestEndToEndFocus::startQuillmere() {
    m_app.setProgram(qEnvironmentVariable("QUILLMERE_BIN_DIR") + QStringLiteral("/quillmere"));
    m_app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_app.start();
    return m_app.waitForStarted(10000) && waitForTitle(kMainTitle);
}

bool TestEndToEndFocus::waitForTitle(const QString &title, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (m_desktop.window(title).id == 0 && !deadline.hasExpired())
        QTest::qWait(50);
    QTest::qWait(300); // let it take the focus and draw
    return m_desktop.window(title).id != 0;
}

bool TestEndToEndFocus::waitGone(const QString &title, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (m_desktop.window(title).id != 0 && !deadline.hasExpired())
        QTest::qWait(50);
    return m_desktop.window(title).id == 0;
}

bool TestEndToEndFocus::waitActive(quint32 window, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (m_x->activeWindow() != window && !deadline.hasExpired())
        QTest::qWait(50);
    return m_x->activeWindow() == window;
}

bool TestEndToEndFocus::focusElsewhere() {
    if (m_other == 0)
        m_other = m_x->openWindow({QStringLiteral("--title"), QStringLiteral("Other application"),
                                   QStringLiteral("--size"), QStringLiteral("300x200"),
                                   QStringLiteral("--pos"), QStringLiteral("1500,80")});
    if (m_other == 0)
        return false;
    m_x->activate(m_other);
    return waitActive(m_other);
}

bool TestEndToEndFocus::activatedSince(quint32 window, quint32 before) {
    if (window == 0 || before == 0) {
        m_failure = QStringLiteral("no window or no server time");
        return false;
    }
    if (!waitActive(window)) {
        m_failure = QStringLiteral("active: 0x%1, expected 0x%2")
                        .arg(m_x->activeWindow(), 0, 16)
                        .arg(window, 0, 16);
        return false;
    }
    const std::optional<quint32> time = m_x->userTime(window);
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
    m_profile->openStore();
    TAppSettings::SetOcrEndpoint(m_server->baseUrl());
    m_profile->closeStore();
    QVERIFY(m_x->openWindow({QStringLiteral("--title"), kTargetTitle, QStringLiteral("--size"),
                             QStringLiteral("320x200"), QStringLiteral("--pos"),
                             QStringLiteral("1200,500")}) != 0);
    m_server->enqueue(Response::sse({QStringLiteral("Hello")}));
    m_server->enqueue(Response::sse({QStringLiteral("こんにちは")}));
    QVERIFY(startQuillmere());

    QVERIFY(waitForTitle(QStringLiteral("Quillmere Settings")));
    m_x->tapKey(kEscape);
    QVERIFY(waitGone(QStringLiteral("Quillmere Settings")));
    QVERIFY(waitForTitle(kChooserTitle));
    m_x->tapKey(kReturn);
    QVERIFY(waitGone(kChooserTitle));

    m_x->typeCombination({kControl, kShift}, 'a');
    QVERIFY(m_server->waitForRequests(1, 30000));
    QCOMPARE(m_server->requests().at(0).userImage().size(),
             m_desktop.window(kTargetTitle).frame.size());
}

// Each hotkey is typed while another application is active. Ctrl+Shift+S shows the view for
// the first time, Ctrl+Shift+A activates the main window, a second Ctrl+Shift+S activates the
// view that is already there.
void TestEndToEndFocus::hotkeysActivateTheirWindow() {
    m_profile->openStore();
    UseServerForAllRoles(m_server->baseUrl());
    m_profile->closeStore();
    QVERIFY(m_x->openWindow({QStringLiteral("--title"), kTargetTitle, QStringLiteral("--size"),
                             QStringLiteral("320x200"), QStringLiteral("--pos"),
                             QStringLiteral("1200,500")}) != 0);
    for (int i = 0; i < 2; ++i)
        m_server->enqueue(Response::sse({QStringLiteral("text")}));
    QVERIFY(startQuillmere());
    QVERIFY(waitForTitle(kChooserTitle));
    for (const quint32 key : {quint32('z'), quint32('e'), quint32('t'), quint32('a')})
        m_x->tapKey(key);
    m_x->tapKey(kReturn);
    QVERIFY(waitGone(kChooserTitle));
    const quint32 mainWindow = m_desktop.window(kMainTitle).id;
    QVERIFY(mainWindow != 0);

    QVERIFY(focusElsewhere());
    quint32 before = m_x->serverTime();
    m_x->typeCombination({kControl, kShift}, 's');
    QVERIFY(waitForTitle(kViewTitle));
    const quint32 view = m_desktop.window(kViewTitle).id;
    QVERIFY2(activatedSince(view, before), qPrintable(m_failure));

    QVERIFY(focusElsewhere());
    before = m_x->serverTime();
    m_x->typeCombination({kControl, kShift}, 'a');
    QVERIFY(m_server->waitForRequests(1, 30000));
    QVERIFY2(activatedSince(mainWindow, before), qPrintable(m_failure));

    // The capture commands wait for the end of the job (recognition, then translation).
    QVERIFY(m_server->waitForRequests(2, 30000));
    QTest::qWait(500);
    QVERIFY(focusElsewhere());
    before = m_x->serverTime();
    m_x->typeCombination({kControl, kShift}, 's');
    QVERIFY2(activatedSince(view, before), qPrintable(m_failure));
}

QTEST_MAIN(TestEndToEndFocus)
#include "tst_e2e_focus.moc"
