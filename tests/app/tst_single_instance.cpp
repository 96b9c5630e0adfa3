// One instance per session, with the real executable under X11 and a window manager.
#include "platform/platform.h"
#include "platform/platform_factory.h"
#include "platform/window_system.h"
#include "settings/app_settings.h"
#include "test_profile.h"
#include "x11_test_client.h"

#include <QProcess>
#include <QtTest>

#include <xcb/xcb.h>

#include <csignal>

namespace {

const QString kClass = QStringLiteral("TfrmMain");
const QString kTitle = QStringLiteral("Quillmere");

// Asks the window manager to minimise a window, as a taskbar would (ICCCM WM_CHANGE_STATE).
void iconify(WId window) {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 15, "WM_CHANGE_STATE"), nullptr);
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window);
    event.type = atom->atom;
    event.data.data32[0] = 3; // IconicState
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(c);
    free(atom);
    xcb_disconnect(c);
}

// The process that owns a window, as its _NET_WM_PID says; 0 when unknown.
qint64 windowPid(quint32 window) {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
    qint64 pid = 0;
    if (atom) {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = *static_cast<const quint32 *>(xcb_get_property_value(reply));
        free(reply);
        free(atom);
    }
    xcb_disconnect(c);
    return pid;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void secondStartRaisesTheFirst();
    void laterStartRunsAfterTheFirstEnds_data();
    void laterStartRunsAfterTheFirstEnds();

private:
    // Starts the program and waits for its main window.
    WId start(QProcess &process);
    int mainWindows();
    int windowsOf(qint64 pid);

    std::unique_ptr<TestProfile> m_profile;
    std::unique_ptr<Platform> m_platform;
    X11TestClient m_client;
};

void TestSingleInstance::initTestCase() {
    QVERIFY(m_client.waitUntilReady());
    m_profile = std::make_unique<TestProfile>();
    // A configured model, so that no settings dialog opens at the first start.
    m_profile->openStore();
    TAppSettings::SetOcrModel(QStringLiteral("vision"));
    TAppSettings::SetTranslateSameAsOcr(true);
    m_profile->closeStore();
    m_platform = createPlatform();
    QVERIFY(m_platform->isAvailable());
}

WId TestSingleInstance::start(QProcess &process) {
    process.setProgram(qEnvironmentVariable("QUILLMERE_BIN_DIR") + QStringLiteral("/quillmere"));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    if (!process.waitForStarted(10000))
        return 0;
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (const WId window = m_platform->windowSystem().findWindow(kClass, kTitle))
            return window;
        QTest::qWait(50);
    }
    return 0;
}

int TestSingleInstance::mainWindows() {
    int count = 0;
    for (const quint32 window : m_client.clientList())
        count += m_client.wmClassName(window) == kClass ? 1 : 0;
    return count;
}

int TestSingleInstance::windowsOf(qint64 pid) {
    int count = 0;
    for (const quint32 window : m_client.clientList())
        count += windowPid(window) == pid ? 1 : 0;
    return count;
}

void TestSingleInstance::secondStartRaisesTheFirst() {
    QProcess first;
    const WId window = start(first);
    QVERIFY(window != 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_client.isViewable(quint32(window)), 10000);
    // First the window chooser that opens at the first activation, closed as the user would:
    // a dialog shown later would bring its minimised owner back by itself, and one still
    // open may be activated meanwhile, which does the same.
    QTRY_VERIFY_WITH_TIMEOUT(windowsOf(first.processId()) == 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(windowPid(m_client.activeWindow()) == first.processId() &&
                                 m_client.activeWindow() != quint32(window),
                             10000);
    m_client.tapKey(0xff1b); // Escape
    QTRY_VERIFY_WITH_TIMEOUT(windowsOf(first.processId()) == 1, 10000);
    // The closed dialog hands the focus back to its owner, which asks to be activated: a
    // request that, arriving after the minimising, would restore the window.
    QTRY_COMPARE_WITH_TIMEOUT(m_client.activeWindow(), quint32(window), 10000);
    // Minimised, and still so a moment later: the application may be activating its dialog
    // while the request arrives, which brings the window back.
    auto minimised = [&] {
        // The window manager drops a request now and then while it is busy (seen under
        // load with the sanitizer build): asked again until it holds.
        for (int attempt = 0; attempt < 15; ++attempt) {
            iconify(window);
            QDeadlineTimer deadline(2000);
            while (!m_platform->windowSystem().isMinimized(window) && !deadline.hasExpired())
                QTest::qWait(50);
            QTest::qWait(1000);
            if (m_platform->windowSystem().isMinimized(window))
                return true;
        }
        return false;
    };
    QVERIFY(minimised());

    QProcess second;
    second.setProgram(first.program());
    second.start();
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(mainWindows(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!m_platform->windowSystem().isMinimized(window), 10000);
    // The first instance has the focus: its main window, or the dialog that stands over it.
    QTRY_COMPARE_WITH_TIMEOUT(windowPid(m_client.activeWindow()), first.processId(), 10000);
    QCOMPARE(first.state(), QProcess::Running);

    first.terminate();
    QVERIFY(first.waitForFinished(10000));
}

void TestSingleInstance::laterStartRunsAfterTheFirstEnds_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("ended") << int(SIGTERM);
    QTest::newRow("crashed") << int(SIGKILL);
}

void TestSingleInstance::laterStartRunsAfterTheFirstEnds() {
    QFETCH(int, signal);
    QProcess first;
    QVERIFY(start(first) != 0);
    ::kill(pid_t(first.processId()), signal);
    QVERIFY(first.waitForFinished(10000));
    QTRY_COMPARE_WITH_TIMEOUT(mainWindows(), 0, 10000);

    QProcess later;
    QVERIFY(start(later) != 0);
    QCOMPARE(later.state(), QProcess::Running);
    later.terminate();
    QVERIFY(later.waitForFinished(10000));
}

QTEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
