// Quillmere as a user runs it: the real executable under Xvfb with openbox, a target window of
// known pixels, a fake OpenAI-compatible server, keys and clicks through XTest. Nothing in the
// program knows it is being tested.
#include "e2e_session.h"
#include "settings/app_settings.h"
#include "settings/sqlite_connection.h"
#include "x11_test_pattern.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QProcess>
#include <QtTest>

#include <xcb/xcb.h>

#include <cmath>
#include <csignal>

using Response = FakeOpenAiServer::Response;

using namespace e2e;

// Each slot gets a fresh E2eSession from init and loses it in cleanup, so no program, profile or
// server carries over from one test function to the next.
class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstStartOpensSettingsThenTheChooser();
    void translateWholeWindowByHotkey();
    void blockTranslationPaintsTheBoxes();
    void overlayShowsTheBoxesOverTheTarget();
    void stopDuringASlowStreamReturnsToIdle();
    void settingsSurviveARestart();
    void signalsEndThroughTheClosePath_data();
    void signalsEndThroughTheClosePath();
    void lowerPaneKeepsItsHeightOverRestarts();
    void waylandInTheEnvironmentStillRunsOnX11_data();
    void waylandInTheEnvironmentStillRunsOnX11();
    void installedCopyFindsItsFolders();

private:
    // The translation pane's text as the user copies it.
    QString copyTranslationPane();
    // A value of settings.db as the program left it.
    QString storedValue(const QString &key) const;
    // Closes the chooser that a configured start opens.
    void dismissChooser();

    std::unique_ptr<E2eSession> m_s;
    // X11 id from openWindow; zero means the target did not open, which each test checks at once.
    quint32 m_target = 0;
};

void TestEndToEnd::init() {
    m_s = std::make_unique<E2eSession>();
    // Every key and click goes through this client, so without a connection nothing else could
    // run.
    QVERIFY(m_s->x.isConnected());
}

void TestEndToEnd::cleanup() {
    // Destroying the session terminates, and if needed kills, a program still running.
    m_s.reset();
}

// Endpoints of a configured user, written as the settings dialog would store them.

QString TestEndToEnd::copyTranslationPane() {
    // Frame in root coordinates; half its width and 60 px above its bottom edge lands in the lower
    // pane.
    const QRect frame = m_s->desktop.window(QStringLiteral("Quillmere")).frame;
    // The lower pane fills the bottom of the window, left of its check-box column.
    m_s->desktop.click(QPoint(frame.left() + frame.width() / 2, frame.bottom() - 60));
    // The pause lets the click give the pane focus before Ctrl+A selects and Ctrl+C copies.
    QTest::qWait(200);
    m_s->x.typeCombination({kControl}, 'a');
    m_s->x.typeCombination({kControl}, 'c');
    QString text;
    // The clipboard is read every 100 ms for up to 5 s; an empty string is returned if nothing
    // arrives.
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        QTest::qWait(100);
        text = QGuiApplication::clipboard()->text();
        if (!text.isEmpty())
            break;
    }
    return text;
}

// An unconfigured profile opens the settings dialog first and only after it the chooser; Escape on
// each must close it without ending the program.
void TestEndToEnd::firstStartOpensSettingsThenTheChooser() {
    QVERIFY(m_s->start());
    QVERIFY(m_s->waitForTitle(QStringLiteral("Quillmere Settings")));
    // An id of 0 means no window with that title is on the desktop.
    QCOMPARE(m_s->desktop.window(QStringLiteral("Select Window")).id, quint32(0));
    m_s->x.tapKey(kEscape);
    QVERIFY(m_s->waitGone(QStringLiteral("Quillmere Settings")));
    QVERIFY(m_s->waitForTitle(QStringLiteral("Select Window")));
    m_s->x.tapKey(kEscape);
    QVERIFY(m_s->waitGone(QStringLiteral("Select Window")));
    QCOMPARE(m_s->app.state(), QProcess::Running);
}

void TestEndToEnd::translateWholeWindowByHotkey() {
    m_s->configure();
    // Configuration and the target come before start, so the first start already finds a set-up
    // user and a window to choose.
    m_target = m_s->x.openWindow({QStringLiteral("--title"), kTargetTitle, QStringLiteral("--size"),
                                  QStringLiteral("320x200"), QStringLiteral("--pos"),
                                  QStringLiteral("1200,500")});
    QVERIFY(m_target != 0);
    // Answers are served in order: first the recognised text, then the translation, each streamed
    // in two pieces.
    m_s->server.enqueue(Response::sse({QStringLiteral("Hello "), QStringLiteral("world")}));
    m_s->server.enqueue(Response::sse({QStringLiteral("こんにちは"), QStringLiteral("、世界")}));
    QVERIFY(m_s->start());
    QVERIFY(m_s->chooseTarget());

    m_s->x.typeCombination({kControl, kShift}, 'a');
    // Two requests are recognition followed by the automatic translation.
    QVERIFY(m_s->server.waitForRequests(2, 30000));
    const auto requests = m_s->server.requests();

    // The image is the target's whole frame, decoration included; inside it, the client's
    // own pixels.
    const QImage sent = requests[0].userImage().convertToFormat(QImage::Format_RGB32);
    const QRect frame = m_s->desktop.window(kTargetTitle).frame;
    QCOMPARE(sent.size(), frame.size());
    // Offset of the client area inside the frame, so client pixel p sits at offset + p in the
    // image.
    const QPoint offset = m_s->x.offsetIn(m_target, m_s->x.frameOf(m_target));
    // Corners and inner points of the 320x200 client; the mask drops the alpha byte before
    // comparing with the test pattern.
    for (const QPoint p : {QPoint(0, 0), QPoint(17, 33), QPoint(160, 100), QPoint(319, 199)})
        QCOMPARE(sent.pixel(offset + p) & 0xFFFFFF, x11TestPatternPixel(p.x(), p.y()));

    // Automatic translation sends the recognised text.
    QCOMPARE(requests[1].userText(), QStringLiteral("Hello world\n"));
    // The pane is copied again until it starts with the joined translation, for up to 20 s.
    QTRY_VERIFY_WITH_TIMEOUT(copyTranslationPane().startsWith(QStringLiteral("こんにちは、世界")),
                             20000);
}

void TestEndToEnd::blockTranslationPaintsTheBoxes() {
    m_s->configure();
    m_target = m_s->x.openWindow({QStringLiteral("--title"), kTargetTitle, QStringLiteral("--size"),
                                  QStringLiteral("400x300")});
    QVERIFY(m_target != 0);
    // The bbox is in thousandths of the frame: 100 to 600 on each axis is half its width and half
    // its height.
    const QString box = QStringLiteral(R"([{"bbox":[100,100,600,600],"label":"%1"}])");
    m_s->server.enqueue(Response::sse({box.arg(QStringLiteral("Hello"))}));
    m_s->server.enqueue(Response::sse({box.arg(QStringLiteral("こんにちは"))}));
    QVERIFY(m_s->start());
    QVERIFY(m_s->chooseTarget());

    // The main window's own key for block translation.
    m_s->desktop.click(m_s->desktop.window(QStringLiteral("Quillmere")).frame.center());
    m_s->x.typeCombination({kControl, kShift}, 'b');
    QVERIFY(m_s->server.waitForRequests(2, 30000));
    const auto requests = m_s->server.requests();
    // The recognition request for block translation carries a response_format field.
    QVERIFY(requests[0].json().contains(QStringLiteral("response_format")));
    // The translation request's text is the recognised JSON exactly, plus a newline.
    QCOMPARE(requests[1].userText(), box.arg(QStringLiteral("Hello")) + QLatin1Char('\n'));

    // The capture view comes up with the box painted over the capture.
    QVERIFY(m_s->waitForTitle(QStringLiteral("Capture")));
    const QSize frame = m_s->desktop.window(kTargetTitle).frame.size();
    // Example: for a frame of 402x322, boxArea is 201 * 161 = 32361, so at least 16180 pixels of
    // the box fill 0xF5F5F5 must be seen.
    const int boxArea = (frame.width() / 2) * (frame.height() / 2);
    int grey = 0;
    QDeadlineTimer deadline(10000);
    // The view is grabbed again every 200 ms for up to 10 s, with the count reset on each grab.
    while (grey < boxArea / 2 && !deadline.hasExpired()) {
        QTest::qWait(200);
        const QImage view = m_s->desktop.grab(m_s->desktop.window(QStringLiteral("Capture")).id);
        grey = 0;
        for (int y = 0; y < view.height(); ++y)
            for (int x = 0; x < view.width(); ++x)
                grey += (view.pixel(x, y) & 0xFFFFFF) == 0xF5F5F5 ? 1 : 0;
    }
    // On failure the message is the last count of fill pixels.
    QVERIFY2(grey >= boxArea / 2, qPrintable(QString::number(grey)));
}

// Ctrl+Shift+O from the target itself: the translated box over the target, where the capture
// view would draw it; the target's own pixels everywhere else. Pressed again, it is gone; and
// with the target closed, no window of ours is left behind.
void TestEndToEnd::overlayShowsTheBoxesOverTheTarget() {
    m_s->configure();
    m_target = m_s->x.openWindow({QStringLiteral("--title"), kTargetTitle, QStringLiteral("--size"),
                                  QStringLiteral("400x300"), QStringLiteral("--pos"),
                                  QStringLiteral("1200,500")});
    QVERIFY(m_target != 0);
    // Box from 250 to 750 across and 500 to 800 down, in thousandths of the target's frame.
    const QString box = QStringLiteral(R"([{"bbox":[250,500,750,800],"label":"%1"}])");
    // Two rounds of answers, recognition then translation, one round for each time the overlay is
    // shown.
    for (int round = 0; round < 2; ++round) {
        m_s->server.enqueue(Response::sse({box.arg(QStringLiteral("Hello"))}));
        m_s->server.enqueue(Response::sse({box.arg(QString())}));
    }
    QVERIFY(m_s->start());
    QVERIFY(m_s->chooseTarget());
    // The hotkey is typed from the target itself, so it must be the active window first.
    m_s->x.activate(m_target);
    QTRY_COMPARE_WITH_TIMEOUT(m_s->x.activeWindow(), m_target, 10000);
    const QRect frame = m_s->desktop.window(kTargetTitle).frame;
    // The target as it looks with no overlay, the reference for all later comparisons.
    const QImage before = m_s->desktop.grabScreen(frame);

    m_s->x.typeCombination({kControl, kShift}, 'o');
    QVERIFY(m_s->server.waitForRequests(2, 30000));
    // Thousandths of the frame, rounded half to even; the label is empty, so the whole box is
    // its fill.
    const auto at = [](int thousandths, int extent) {
        // Example: a frame 402 px wide gives 250 to nearbyint(100.5) = 100 and 750 to
        // nearbyint(301.5) = 302, so the box spans x 100 to 301.
        return int(std::nearbyint(thousandths / 1000.0 * extent));
    };
    // QRect's bottom-right corner is inclusive, hence the -1 on the far edges.
    const QRect placed(QPoint(at(250, frame.width()), at(500, frame.height())),
                       QPoint(at(750, frame.width()) - 1, at(800, frame.height()) - 1));
    QImage expected = before;
    for (int y = placed.top(); y <= placed.bottom(); ++y)
        for (int x = placed.left(); x <= placed.right(); ++x)
            expected.setPixel(x, y, 0xF5F5F5);
    // Counts the pixels whose RGB differs from the expected image; zero means the box is exactly
    // in place and the rest of the target is untouched.
    const auto shown = [&] {
        const QImage screen = m_s->desktop.grabScreen(frame);
        int differences = 0;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                differences += (screen.pixel(x, y) ^ expected.pixel(x, y)) & 0xFFFFFF ? 1 : 0;
        return differences;
    };
    QTRY_COMPARE_WITH_TIMEOUT(shown(), 0, 10000);
    // Showing the overlay leaves the focus with the target and opens no capture view.
    QCOMPARE(m_s->x.activeWindow(), m_target);
    QCOMPARE(m_s->desktop.window(QStringLiteral("Capture")).id, quint32(0));

    m_s->x.typeCombination({kControl, kShift}, 'o');
    // The second press hides the overlay: the probe lists no unmanaged window for "quillmere" any
    // more.
    QTRY_VERIFY_WITH_TIMEOUT(m_s->desktop.unmanagedWindows(QStringLiteral("quillmere")).isEmpty(),
                             10000);
    // The screen over the frame must match the first grab pixel for pixel.
    QCOMPARE(m_s->desktop.grabScreen(frame), before);

    m_s->x.typeCombination({kControl, kShift}, 'o');
    // The third press starts a new job, which takes the second round of answers, requests 3 and 4.
    QVERIFY(m_s->server.waitForRequests(4, 30000));
    QTRY_COMPARE_WITH_TIMEOUT(shown(), 0, 10000);
    // With the target closed, the overlay must go as well.
    QVERIFY(m_s->x.closeWindow(m_target));
    QTRY_VERIFY_WITH_TIMEOUT(m_s->desktop.unmanagedWindows(QStringLiteral("quillmere")).isEmpty(),
                             10000);
}

void TestEndToEnd::stopDuringASlowStreamReturnsToIdle() {
    m_s->configure();
    m_target = m_s->x.openWindow({QStringLiteral("--title"), kTargetTitle});
    QVERIFY(m_target != 0);
    // This answer streams one event and then stalls, so the job stays in progress until it is
    // stopped.
    Response slow(200);
    slow.streamed().header("Content-Type", "text/event-stream");
    slow.send(FakeOpenAiServer::sseEvent(QStringLiteral("partial"))).stall();
    m_s->server.enqueue(slow);
    m_s->server.enqueue(Response::sse({QStringLiteral("second run")}));
    QVERIFY(m_s->start());
    QVERIFY(m_s->chooseTarget());

    m_s->x.typeCombination({kControl, kShift}, 'a');
    QVERIFY(m_s->server.waitForRequests(1, 30000));
    // The pause lets the partial event arrive before the stop.
    QTest::qWait(300);
    // Esc in the main window stops the job; the server sees the transfer dropped.
    m_s->desktop.click(m_s->desktop.window(QStringLiteral("Quillmere")).frame.center());
    m_s->x.tapKey(kEscape);
    // One abandoned transfer: the stop closed the connection of the stalled answer.
    QVERIFY(m_s->server.waitForAbandoned(1, 10000));
    // Idle again: the hotkey starts the next job, and no translation came from the first.
    QTest::qWait(300);
    // Still one request after the pause: the stopped job made no second one, so the next request
    // can only come from the new hotkey.
    QCOMPARE(m_s->server.requests().size(), 1);
    m_s->x.typeCombination({kControl, kShift}, 'a');
    // The new job gets the queued "second run" answer.
    QVERIFY(m_s->server.waitForRequests(2, 30000));
}

void TestEndToEnd::settingsSurviveARestart() {
    m_s->configure();
    // The store is opened again to add an OCR range in slot 3 and the Japanese language before the
    // start.
    m_s->profile.openStore();
    TAppSettings::SetOcrRect(3, {QStringLiteral("menu"), {1, 2, 30, 40}});
    TAppSettings::SetLanguage(QStringLiteral("ja"));
    m_s->profile.closeStore();
    QVERIFY(m_s->start());
    // Japanese texts: the chooser carries its Japanese title.
    QVERIFY(m_s->waitForTitle(QStringLiteral("ウィンドウ選択")));
    m_s->x.tapKey(kEscape);
    QVERIFY(m_s->waitGone(QStringLiteral("ウィンドウ選択")));
    // A terminate, then the database is read straight from the profile's file.
    m_s->app.terminate();
    QVERIFY(m_s->app.waitForFinished(10000));

    SqliteConnection db;
    db.open(m_s->profile.databasePath());
    // A missing key gives an empty string.
    auto value = [&](const char *key) {
        return db
            .queryValue(QStringLiteral("SELECT value FROM settings WHERE key = :k"),
                        {{QStringLiteral(":k"), QString::fromLatin1(key)}})
            .value_or(QString());
    };
    QCOMPARE(value("Language"), QStringLiteral("ja"));
    // The range {1, 2, 30, 40} is stored as JSON with named edges.
    QCOMPARE(value("OcrRange3"),
             QStringLiteral(R"({"Name":"menu","Rect":{"Left":1,"Top":2,"Right":30,"Bottom":40}})"));
    // The endpoint configure wrote from the fake server's address.
    QCOMPARE(value("OcrEndpoint"), m_s->server.baseUrl());
}

QString TestEndToEnd::storedValue(const QString &key) const {
    SqliteConnection db;
    db.open(m_s->profile.databasePath());
    // Each call opens the database afresh, so it reads what the program last wrote; a missing key
    // gives an empty string.
    return db
        .queryValue(QStringLiteral("SELECT value FROM settings WHERE key = :k"),
                    {{QStringLiteral(":k"), key}})
        .value_or(QString());
}

void TestEndToEnd::dismissChooser() {
    // QVERIFY only returns from this helper; a failure here is recorded and the calling test goes
    // on.
    QVERIFY(m_s->waitForTitle(QStringLiteral("Select Window")));
    m_s->x.tapKey(kEscape);
    QVERIFY(m_s->waitGone(QStringLiteral("Select Window")));
}

void TestEndToEnd::signalsEndThroughTheClosePath_data() {
    QTest::addColumn<int>("signalNumber");
    // Each row sends one signal to a running program, which must end as if its window were closed.
    QTest::newRow("SIGTERM (logout, shutdown)") << int(SIGTERM);
    QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT);
    QTest::newRow("SIGHUP (terminal closed)") << int(SIGHUP);
}

void TestEndToEnd::signalsEndThroughTheClosePath() {
    QFETCH(int, signalNumber);
    m_s->configure();
    QVERIFY(m_s->start());
    dismissChooser();
    QCOMPARE(storedValue(QStringLiteral("AutoTranslation")), QString()); // never written yet

    // Changes made in the window: its width (a lower window would lower both panes), and the
    // check box at the right of the lower pane's title, above the pane.
    const quint32 window = m_s->desktop.window(QStringLiteral("Quillmere")).id;
    m_s->desktop.resize(window, QSize(900, 768));
    // The resize is asynchronous; the client geometry is polled until it reaches 900x768.
    QTRY_COMPARE_WITH_TIMEOUT(m_s->x.geometryOnRoot(window).size(), QSize(900, 768), 5000);
    QTest::qWait(300);
    const QRect client = m_s->x.geometryOnRoot(window);
    // In the 900x768 client this is (764, 428), 10 px below the top of the bottom 350 px, the
    // height later read as TranslationPanelHeight.
    m_s->desktop.click(client.topLeft() + QPoint(900 - 56 - 80, 768 - 350 + 10));
    QTest::qWait(300);

    ::kill(pid_t(m_s->app.processId()), signalNumber);
    QVERIFY(m_s->app.waitForFinished(10000));
    QCOMPARE(m_s->app.exitStatus(), QProcess::NormalExit);
    // A normal exit with code 0 shows the signal led to an orderly close rather than a crash.
    QCOMPARE(m_s->app.exitCode(), 0);
    QCOMPARE(storedValue(QStringLiteral("FormMainWidth")), QStringLiteral("900"));
    QCOMPARE(storedValue(QStringLiteral("FormMainHeight")), QStringLiteral("768"));
    // The click switched automatic translation off, stored as "0".
    QCOMPARE(storedValue(QStringLiteral("AutoTranslation")), QStringLiteral("0"));
    QCOMPARE(storedValue(QStringLiteral("TranslationPanelHeight")), QStringLiteral("350"));

    // The lock went with it: the next start is the first instance again.
    QVERIFY(m_s->start());
    // Reaching the chooser again shows a normal first-instance start.
    dismissChooser();
}

void TestEndToEnd::lowerPaneKeepsItsHeightOverRestarts() {
    m_s->configure();
    m_s->profile.openStore();
    // 421 px stored before any start, the height every later run must keep.
    TAppSettings::SetTranslationPanelHeight(421);
    m_s->profile.closeStore();
    // Three start and close cycles; each compares with 421 itself, so drift from run to run shows.
    for (int start = 1; start <= 3; ++start) {
        QVERIFY(m_s->start());
        dismissChooser();
        // Closed through the desktop as a user would, which ends the program.
        m_s->desktop.close(m_s->desktop.window(QStringLiteral("Quillmere")).id);
        QVERIFY(m_s->app.waitForFinished(10000));
        const int height = storedValue(QStringLiteral("TranslationPanelHeight")).toInt();
        // A difference of one pixel is tolerated.
        QVERIFY2(qAbs(height - 421) <= 1,
                 qPrintable(QStringLiteral("start %1: %2 px").arg(start).arg(height)));
    }
}

void TestEndToEnd::waylandInTheEnvironmentStillRunsOnX11_data() {
    QTest::addColumn<QString>("platform");
    // Wayland alone and Wayland with xcb as a fallback.
    QTest::newRow("wayland") << QStringLiteral("wayland");
    QTest::newRow("wayland;xcb") << QStringLiteral("wayland;xcb");
}

void TestEndToEnd::waylandInTheEnvironmentStillRunsOnX11() {
    QFETCH(QString, platform);
    m_s->configure();
    m_target = m_s->x.openWindow({QStringLiteral("--title"), kTargetTitle, QStringLiteral("--size"),
                                  QStringLiteral("300x180")});
    QVERIFY(m_target != 0);
    m_s->server.enqueue(Response::sse({QStringLiteral("text")}));
    m_s->server.enqueue(Response::sse({QStringLiteral("translation")}));
    // As a Wayland desktop sets it for every program, X11 still reachable through XWayland.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-none"));
    // The environment is kept by start, which sets only the program and channel mode.
    m_s->app.setProcessEnvironment(environment);
    QVERIFY(m_s->start());
    QVERIFY(m_s->chooseTarget());
    m_s->x.typeCombination({kControl, kShift}, 'a');
    QVERIFY(m_s->server.waitForRequests(1, 30000));
    const QImage sent = m_s->server.requests().at(0).userImage();
    // The capture still covers the target's whole frame, as under plain X11.
    QCOMPARE(sent.size(), m_s->desktop.window(kTargetTitle).frame.size());
}

void TestEndToEnd::installedCopyFindsItsFolders() {
    // The temporary prefix is removed when the test function ends.
    QTemporaryDir prefix;
    QProcess install;
    install.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // CMake and the build folder come from compile-time macros.
    install.start(QStringLiteral(QUILLMERE_CMAKE),
                  {QStringLiteral("--install"), QStringLiteral(QUILLMERE_BUILD_DIR),
                   QStringLiteral("--prefix"), prefix.path()});
    // An install may take up to 120 s.
    QVERIFY(install.waitForFinished(120000));
    QCOMPARE(install.exitCode(), 0);
    const QDir root(prefix.path());
    // The launcher, the real executable and its data folders, the desktop entry and the icon must
    // all be installed.
    for (const char *file :
         {"bin/quillmere", "lib/quillmere/quillmere", "lib/quillmere/prompts/ocr.txt",
          "lib/quillmere/prompts/structure.json", "lib/quillmere/language/en_English.txt",
          "lib/quillmere/usage/en.html", "share/applications/quillmere.desktop",
          "share/icons/hicolor/scalable/apps/quillmere.svg"})
        QVERIFY2(QFileInfo::exists(root.filePath(QLatin1String(file))), file);

    m_s->configure();
    m_target = m_s->x.openWindow({QStringLiteral("--title"), kTargetTitle});
    QVERIFY(m_target != 0);
    m_s->server.enqueue(Response::sse({QStringLiteral("text")}));
    m_s->server.enqueue(Response::sse({QStringLiteral("translation")}));
    // Started through the launcher in bin, as the desktop entry does.
    QVERIFY(m_s->start(root.filePath(QStringLiteral("bin/quillmere"))));
    QVERIFY(m_s->chooseTarget());
    m_s->x.typeCombination({kControl, kShift}, 'a');
    QVERIFY(m_s->server.waitForRequests(1, 30000));
    // The instruction is the installed prompt file's text.
    QFile ocr(root.filePath(QStringLiteral("lib/quillmere/prompts/ocr.txt")));
    QVERIFY(ocr.open(QIODevice::ReadOnly));
    const QJsonArray messages =
        m_s->server.requests().at(0).json().value(QStringLiteral("messages")).toArray();
    // The first message of the recognition request must be the installed ocr.txt, read as UTF-8.
    QCOMPARE(messages.at(0).toObject().value(QStringLiteral("content")).toString(),
             QString::fromUtf8(ocr.readAll()));
}

// With QtGui linked, this creates a QGuiApplication, which the clipboard reads in
// copyTranslationPane need.
QTEST_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
