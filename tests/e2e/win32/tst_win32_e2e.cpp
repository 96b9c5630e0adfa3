// The real Windows program, driven as a user drives it: started from its folder, its chooser
// answered with the keyboard, its hotkeys pressed while another application has the focus.
#include "fake_openai_server.h"
#include "settings/app_settings.h"
#include "settings/settings_store.h"
#include "settings/sqlite_connection.h"
#include "test_profile.h"
#include "win32_desktop.h"

#include "platform/win32/win32_global_hotkeys.h"
#include "platform/win32/win32_window_system.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

using namespace Win32Desktop;
using Response = FakeOpenAiServer::Response;

namespace {

const QString kTargetTitle = QStringLiteral("Zeta target");
const QString kMainTitle = QStringLiteral("Quillmere");
const QString kChooserTitle = QStringLiteral("Select Window");
const QString kApiKey = QStringLiteral("sk-wine-stored-key");
constexpr QRgb kTeal = qRgb(0x20, 0x90, 0x80);

QString programPath() {
    return qEnvironmentVariable("QUILLMERE_BIN_DIR") + QStringLiteral("/quillmere.exe");
}

// The program's run; a failed check leaves nothing running behind it.
struct Program : QProcess {
    ~Program() override {
        if (state() == QProcess::NotRunning)
            return;
        PostMessageW(window(kMainTitle), WM_CLOSE, 0, 0);
        if (!waitForFinished(20000))
            kill();
        waitForFinished(10000);
    }
};

} // namespace

class TestWin32EndToEnd : public QObject {
    Q_OBJECT

private:
    // Starts the program; its log goes to the test's own.
    bool start(QProcess &app) {
        app.setProgram(programPath());
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start();
        return app.waitForStarted(20000) && waitForWindow(kMainTitle);
    }

    bool chooseTarget() {
        if (!waitForWindow(kChooserTitle))
            return false;
        SetForegroundWindow(window(kChooserTitle));
        QTest::qWait(200);
        // List boxes take typed first letters.
        for (const WORD key : {WORD('Z'), WORD('E'), WORD('T'), WORD('A')})
            tapKey(key);
        tapKey(VK_RETURN);
        return waitGone(kChooserTitle);
    }

    static void quit(QProcess &app) {
        PostMessageW(window(kMainTitle), WM_CLOSE, 0, 0);
        if (!app.waitForFinished(20000))
            app.kill();
    }

    QString translationPane() {
        RECT frame;
        GetWindowRect(window(kMainTitle), &frame);
        // The lower pane fills the bottom of the window, left of its check-box column.
        click(QPoint((frame.left + frame.right) / 2, frame.bottom - 70));
        QTest::qWait(200);
        return copyFocusedText();
    }

    // Ctrl+Shift+A while the target has the focus; answers the recognition request.
    FakeOpenAiServer::Request translateTargetByHotkey(FakeOpenAiServer &server, HWND target) {
        const int before = int(server.requests().size());
        SetForegroundWindow(target);
        QTest::qWait(300);
        typeCombination({VK_CONTROL, VK_SHIFT}, 'A');
        if (!server.waitForRequestsRunningEvents(before + 1, 30000))
            return {};
        return server.requests().at(before);
    }

    // An endpoint with a key, as the settings dialog stores them, in the program's folder.
    void configure(const QString &baseUrl) {
        SqliteConnection connection;
        TSettings::Open(connection, m_folder);
        UseServerForAllRoles(baseUrl);
        TAppSettings::SetOcrApiKey(kApiKey);
        TAppSettings::SetLanguage(QStringLiteral("en"));
        TSettings::SetConnection(nullptr);
        connection.close();
    }

    QString m_folder; // the program's settings folder

    // Starts the program, moves its window and ends it, by closing the window or as logging
    // off does; answers the position it saved.
    QPoint savedPositionAfter(bool logOff) {
        Program app;
        if (!start(app) || !waitForWindow(kChooserTitle))
            return {};
        tapKey(VK_ESCAPE);
        if (!waitGone(kChooserTitle))
            return {};
        HWND main = window(kMainTitle);
        SetWindowPos(main, nullptr, 123, 145, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        QTest::qWait(500);
        if (logOff) {
            // What logging off sends each top-level window, sent to the program's alone so
            // that the test goes on.
            DWORD_PTR answer = 0;
            SendMessageTimeoutW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000,
                                &answer);
            SendMessageTimeoutW(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000,
                                &answer);
        } else {
            PostMessageW(main, WM_CLOSE, 0, 0);
        }
        if (!app.waitForFinished(30000) || app.exitStatus() != QProcess::NormalExit)
            return {};
        SqliteConnection connection;
        TSettings::Open(connection, m_folder);
        const QPoint saved(TAppSettings::FormMainLeft(), TAppSettings::FormMainTop());
        TSettings::SetConnection(nullptr);
        return saved;
    }

private slots:
    void initTestCase() {
        TestProfile profile;
        m_folder = profile.expectedProgramSettingsDirectory();
    }

    void init() {
        // A user who has set up an endpoint with a key, and nothing else.
        QDir(m_folder).removeRecursively();
        QVERIFY(QDir().mkpath(m_folder));
    }

    void hotkeyCapturesTheTargetAndSendsTheStoredKey() {
        FakeOpenAiServer server;
        configure(server.baseUrl());
        server.setStandingAnswer(Response::sse({QStringLiteral("Hello")}));
        // Clear of the program's windows: Wine reads another program's window from the screen.
        TargetWindow target(kTargetTitle, kTeal,
                            {QStringLiteral("--pos"), QStringLiteral("1400,700")});
        QVERIFY(target.handle() != nullptr);

        for (int run = 1; run <= 2; ++run) {
            // The stored key, protected by this user's data-protection key, survives a restart.
            Program app;
            QVERIFY2(start(app), qPrintable(QStringLiteral("run %1").arg(run)));
            QVERIFY(chooseTarget());
            const FakeOpenAiServer::Request request =
                translateTargetByHotkey(server, target.handle());
            QVERIFY2(!request.body.isEmpty(), "no request after Ctrl+Shift+A");
            QCOMPARE(request.header("Authorization"), QByteArray("Bearer ") + kApiKey.toUtf8());

            // The whole outer window, with the target's own pixels inside.
            const QImage sent = request.userImage().convertToFormat(QImage::Format_RGB32);
            RECT frame;
            GetWindowRect(target.handle(), &frame);
            QCOMPARE(sent.size(), QSize(frame.right - frame.left, frame.bottom - frame.top));
            POINT origin{0, 0};
            ClientToScreen(target.handle(), &origin);
            const QPoint client(origin.x - frame.left, origin.y - frame.top);
            QCOMPARE(sent.pixel(client + QPoint(100, 100)), kTeal);
            QCOMPARE(sent.pixel(client + QPoint(10, 10)), qRgb(255, 255, 255));
            quit(app);
        }
    }

    void aSecondStartHandsOverToTheFirst() {
        FakeOpenAiServer server;
        configure(server.baseUrl());
        Program first;
        QVERIFY(start(first));
        // The chooser of the first start is closed as a user would.
        QVERIFY(waitForWindow(kChooserTitle));
        tapKey(VK_ESCAPE);
        QVERIFY(waitGone(kChooserTitle));
        HWND main = window(kMainTitle);
        ShowWindow(main, SW_MINIMIZE);
        QTRY_VERIFY(IsIconic(main));

        Program second;
        second.start(programPath());
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY(!IsIconic(main));
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(window(kMainTitle), main);
        quit(first);

        // With the first one gone, a start runs normally again.
        Program third;
        QVERIFY(start(third));
        QVERIFY(waitForWindow(kChooserTitle));
        tapKey(VK_ESCAPE);
        quit(third);
    }

    void theEndOfTheSessionClosesAsTheWindowDoes() {
        FakeOpenAiServer server;
        configure(server.baseUrl());
        const QPoint closed = savedPositionAfter(false);
        QVERIFY(!closed.isNull());
        // Nothing of that run left: what is read next was saved by the end of the session.
        QDir(m_folder).removeRecursively();
        QVERIFY(QDir().mkpath(m_folder));
        configure(server.baseUrl());
        QCOMPARE(savedPositionAfter(true), closed);
    }

    void aHotkeyHeldByAnotherProgramIsReported() {
        FakeOpenAiServer server;
        configure(server.baseUrl());
        // This test is the other program.
        Win32GlobalHotkeys other;
        QVERIFY(other.registerHotkey(1, Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S));
        Program app;
        QVERIFY(start(app));
        QVERIFY(waitForWindow(kChooserTitle));
        tapKey(VK_ESCAPE);
        QVERIFY(waitGone(kChooserTitle));
        // One line, for that combination alone.
        const QString pane = translationPane().trimmed();
        QVERIFY2(pane.contains(QStringLiteral("Ctrl+Shift+S")), qPrintable(pane));
        QVERIFY2(!pane.contains(u'\n'), qPrintable(pane));
        quit(app);
    }
};

QTEST_MAIN(TestWin32EndToEnd)
#include "tst_win32_e2e.moc"
