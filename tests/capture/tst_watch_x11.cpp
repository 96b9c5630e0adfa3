// Watching a real client under openbox: the client changes what it shows on command, the fake
// OpenAI-compatible server counts the recognitions that follow.
#include "capture_windows.h"
#include "fake_openai_server.h"
#include "main_window_idle.h"
#include "settings/app_settings.h"
#include "ui/capture_form.h"
#include "ui/main_window.h"
#include "ui/overlay_form.h"
#include "x11_test_client.h"

#include <QAction>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QtTest>

using Response = FakeOpenAiServer::Response;

namespace {

constexpr quint32 kControl = 0xffe3;
constexpr quint32 kShift = 0xffe1;
// Where the target's "text" is drawn, in the client.
const QRect kLine(20, 40, 240, 24);

struct Fixture : CaptureWindows {
    explicit Fixture(int perMinute = 20)
        : CaptureWindows([perMinute] { TAppSettings::SetWatchRequestsPerMinute(perMinute); }) {}
    bool waitRequests(int count, int timeoutMs = 20000) const {
        return server.waitForRequestsRunningEvents(count, timeoutMs);
    }
    int requestCount() const { return int(server.requests().size()); }
    QString memTranslation() const {
        return window->findChild<QPlainTextEdit *>(QStringLiteral("memTranslation"))->toPlainText();
    }
};

QString fill(QRgb colour, const QRect &rect) {
    return QStringLiteral("fill %1 %2 %3 %4 %5")
        .arg(colour & 0xFFFFFF, 6, 16, QLatin1Char('0'))
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

} // namespace

class TestWatchX11 : public QObject {
    Q_OBJECT

private:
    X11TestClient m_client;
    quint32 m_target = 0;

    // The target chosen and translated once as a whole: watching repeats that job.
    bool startWatching(Fixture &f) {
        m_target =
            m_client.openWindow({"--title", "Target", "--size", "400x300", "--pos", "40,40"});
        if (m_target == 0 || !f.choose("Target"))
            return false;
        f.server.enqueue(Response::sse({QStringLiteral("first")}));
        f.action("actAll")->trigger();
        if (!f.waitRequests(1) || !WaitUntilIdle(*f.window))
            return false;
        f.action("actWatch")->trigger();
        return f.window->IsWatching();
    }

    // The colour the last request's image shows in the middle of the line.
    QRgb sentLineColour(const Fixture &f) const {
        const QImage sent = f.server.requests().last().userImage();
        const QPoint offset = m_client.offsetIn(m_target, m_client.frameOf(m_target));
        return sent.pixel(offset + kLine.center()) & 0xFFFFFF;
    }

private slots:
    void initTestCase() { QVERIFY(m_client.waitUntilReady()); }

    void cleanup() { m_client.closeAll(); }

    // Five new texts two seconds apart: five recognitions, each of its own text; then ten
    // still seconds: nothing.
    void eachNewTextOnce() {
        Fixture f;
        QVERIFY(startWatching(f));
        for (int change = 0; change < 5; ++change) {
            const QRgb colour = qRgb(40 + change * 40, 200 - change * 30, 90);
            f.server.enqueue(Response::sse({QStringLiteral("text %1").arg(change)}));
            m_client.send(m_target, fill(colour, kLine));
            QVERIFY2(f.waitRequests(2 + change), qPrintable(QString::number(change)));
            QCOMPARE(sentLineColour(f), colour & 0xFFFFFF);
            QVERIFY(f.server.requests().last().json().value("messages").isArray());
            QTest::qWait(2000);
            QCOMPARE(f.requestCount(), 2 + change);
        }
        QTest::qWait(10000);
        QCOMPARE(f.requestCount(), 6);
        QVERIFY(f.window->IsWatching());
    }

    // Switched on by its hotkey with nothing translated yet: nothing is sent until the window
    // changes.
    void switchedOnWithoutAJob() {
        Fixture f;
        m_target =
            m_client.openWindow({"--title", "Target", "--size", "400x300", "--pos", "40,40"});
        QVERIFY(m_target != 0);
        QVERIFY(f.choose("Target"));
        m_client.typeCombination({kControl, kShift}, 'l');
        QTRY_VERIFY(f.window->IsWatching());
        QTest::qWait(1500);
        QCOMPARE(f.requestCount(), 0);
        f.server.enqueue(Response::sse({QStringLiteral("changed")}));
        m_client.send(m_target, fill(qRgb(200, 100, 0), kLine));
        QVERIFY(f.waitRequests(1));
        QCOMPARE(sentLineColour(f), 0xC86400u);
        QTest::qWait(1500);
        QCOMPARE(f.requestCount(), 1);
    }

    // Text that types itself out, a glyph every 50 ms, is read once, complete.
    void typedTextOnceWhenDone() {
        Fixture f;
        QVERIFY(startWatching(f));
        f.server.enqueue(Response::sse({QStringLiteral("typed")}));
        m_client.send(m_target, QStringLiteral("type 102030 20 120 24 50"));
        QVERIFY(f.waitRequests(2));
        // The last glyph is in what was sent.
        const QImage sent = f.server.requests().last().userImage();
        const QPoint offset = m_client.offsetIn(m_target, m_client.frameOf(m_target));
        QCOMPARE(sent.pixel(offset + QPoint(20 + 23 * 10 + 4, 127)) & 0xFFFFFF, 0x102030u);
        QTest::qWait(2000);
        QCOMPARE(f.requestCount(), 2);
    }

    void blinkingCaretIsIgnored() {
        Fixture f;
        QVERIFY(startWatching(f));
        m_client.send(m_target, QStringLiteral("blink 000000 200 150 2 20 500"));
        QTest::qWait(4000);
        QCOMPARE(f.requestCount(), 1);
    }

    // A change while the answer still streams: one request once it ends, for the latest text.
    void changeDuringASlowAnswer() {
        Fixture f;
        QVERIFY(startWatching(f));
        Response slow(200);
        slow.header("Content-Type", "text/event-stream")
            .streamed()
            .send(FakeOpenAiServer::sseEvent(QStringLiteral("slow ")))
            .pause(2500)
            .send(FakeOpenAiServer::sseEvent(QStringLiteral("answer")))
            .send(FakeOpenAiServer::sseDone());
        f.server.enqueue(slow);
        f.server.enqueue(Response::sse({QStringLiteral("latest")}));
        m_client.send(m_target, fill(qRgb(200, 0, 0), kLine));
        QVERIFY(f.waitRequests(2));
        // Two more texts while it streams.
        QTest::qWait(500);
        m_client.send(m_target, fill(qRgb(0, 200, 0), kLine));
        QTest::qWait(500);
        m_client.send(m_target, fill(qRgb(0, 0, 200), kLine));
        QVERIFY(f.waitRequests(3));
        // Sent after the slow answer had ended, with the latest text.
        QVERIFY(f.server.requests().at(2).firstByteAt >
                f.server.requests().at(1).firstByteAt + std::chrono::milliseconds(2500));
        QCOMPARE(sentLineColour(f), 0x0000C8u);
        QVERIFY(WaitUntilIdle(*f.window));
        QTest::qWait(1500);
        QCOMPARE(f.requestCount(), 3);
    }

    void budgetPausesWatching() {
        Fixture f(3);
        QVERIFY(startWatching(f));
        for (int change = 0; change < 5; ++change) {
            f.server.enqueue(Response::sse({QStringLiteral("text %1").arg(change)}));
            m_client.send(m_target, fill(qRgb(change * 50, 100, 100), kLine));
            if (change < 3)
                QVERIFY(f.waitRequests(2 + change));
            else
                QTest::qWait(1500);
        }
        // The first job, then three watched ones.
        QCOMPARE(f.requestCount(), 4);
        QTRY_VERIFY(f.window->IsWatchPaused());
        QVERIFY(f.memTranslation().contains(QStringLiteral("3")));
        QVERIFY(f.action("actWatch")->isChecked());
    }

    // With the overlay on, each watched block result replaces its boxes in place.
    void watchedBlocksReplaceTheOverlay() {
        Fixture f;
        f.window->findChild<QCheckBox *>(QStringLiteral("ckbAutoTranslation"))->setChecked(true);
        m_target =
            m_client.openWindow({"--title", "Target", "--size", "400x300", "--pos", "40,40"});
        QVERIFY(m_target != 0);
        QVERIFY(f.choose("Target"));
        const QString block = QStringLiteral(R"([{"bbox":[%1,500,%2,700],"label":"x"}])");
        f.server.enqueue(Response::sse({block.arg(100).arg(400)}));
        f.server.enqueue(Response::sse({block.arg(100).arg(400)}));
        f.action("actOverlay")->trigger();
        QTRY_VERIFY(f.window->Overlay() != nullptr && f.window->Overlay()->isVisible());
        QVERIFY(WaitUntilIdle(*f.window));
        TfrmOverlay *overlay = f.window->Overlay();
        const QRegion before = overlay->Boxes();

        f.action("actWatch")->trigger();
        QVERIFY(f.window->IsWatching());
        f.server.enqueue(Response::sse({block.arg(500).arg(900)}));
        f.server.enqueue(Response::sse({block.arg(500).arg(900)}));
        m_client.send(m_target, fill(qRgb(10, 20, 30), kLine));
        QVERIFY(f.waitRequests(4));
        // Block recognition again, then its translation.
        QVERIFY(f.server.requests().at(2).json().contains(QStringLiteral("response_format")));
        QTRY_VERIFY(overlay->Boxes() != before);
        QCOMPARE(f.window->Overlay(), overlay);
        QVERIFY(overlay->isVisible());
        QVERIFY(!f.view->isVisible());
    }

    // The hotkey toggles it; a closed target ends it; Stop leaves it on.
    void hotkeyStopAndClose() {
        Fixture f;
        QVERIFY(startWatching(f));
        m_client.typeCombination({kControl, kShift}, 'l');
        QTRY_VERIFY(!f.window->IsWatching());
        m_client.typeCombination({kControl, kShift}, 'l');
        QTRY_VERIFY(f.window->IsWatching());

        f.server.enqueue(Response::silence());
        m_client.send(m_target, fill(qRgb(9, 9, 9), kLine));
        QVERIFY(f.waitRequests(2));
        f.action("tlbStop")->trigger();
        QVERIFY(WaitUntilIdle(*f.window));
        QVERIFY(f.window->IsWatching());

        QVERIFY(m_client.closeWindow(m_target));
        QTRY_VERIFY(!f.window->IsWatching());
        QVERIFY(!f.action("actWatch")->isChecked());
    }
};

QTEST_MAIN(TestWatchX11)
#include "tst_watch_x11.moc"
