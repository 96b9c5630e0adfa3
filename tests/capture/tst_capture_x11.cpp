// The window chooser, the capture and the global hotkeys on a real X server with openbox:
// windows of other clients, keys typed through XTest, requests on the wire.
#include "capture/capture_rect.h"
#include "capture_windows.h"
#include "main_window_idle.h"
#include "modal_answers.h"
#include "platform/platform.h"
#include "platform/platform_factory.h"
#include "settings/app_settings.h"
#include "shown_tool_tip.h"
#include "test_profile.h"
#include "ui/capture_form.h"
#include "ui/main_window.h"
#include "ui/overlay_form.h"
#include "ui/select_window_form.h"
#include "x11_test_client.h"
#include "x11_test_pattern.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <cmath>

using Response = FakeOpenAiServer::Response;

namespace {

constexpr quint32 kControl = 0xffe3;
constexpr quint32 kShift = 0xffe1;
constexpr quint16 kControlShift = 0x04 | 0x01;

// The combinations of the hotkeys, in the order of registration.
const QList<std::pair<quint32, QString>> kCombinations = {
    {'s', "Ctrl+Shift+S"}, {'r', "Ctrl+Shift+R"}, {'a', "Ctrl+Shift+A"}, {'o', "Ctrl+Shift+O"},
    {'l', "Ctrl+Shift+L"}, {'1', "Ctrl+Shift+1"}, {'2', "Ctrl+Shift+2"}, {'3', "Ctrl+Shift+3"},
    {'4', "Ctrl+Shift+4"}, {'5', "Ctrl+Shift+5"}, {'6', "Ctrl+Shift+6"}, {'7', "Ctrl+Shift+7"},
    {'8', "Ctrl+Shift+8"}, {'9', "Ctrl+Shift+9"},
};

QImage pattern(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 3 % 256, y * 5 % 256, 90));
    return image;
}

// Pixels of the client area (at offset in the image) that differ from the test pattern.
int patternMismatches(const QImage &image, QPoint offset, QSize size) {
    if (image.width() < offset.x() + size.width() || image.height() < offset.y() + size.height())
        return -1;
    int mismatches = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            mismatches += image.pixel(offset.x() + x, offset.y() + y) !=
                          (0xff000000u | x11TestPatternPixel(x, y));
    return mismatches;
}

// Answers one message box and keeps its text.
void expectMessage(ModalAnswers &answers, QString *text) {
    answers.then("QMessageBox", [text](QWidget *w) {
        auto *box = static_cast<QMessageBox *>(w);
        *text = box->text();
        box->accept();
    });
}

// Quillmere's windows as the program creates them, on a fresh profile.
struct Fixture : CaptureWindows {
    Fixture() : CaptureWindows([] { TAppSettings::SetLanguage(QStringLiteral("ja")); }) {}
    QStringList lines() const {
        QStringList result;
        for (int i = 0; i < chooser->lsbWindowList()->count(); ++i)
            result << chooser->lsbWindowList()->item(i)->text();
        return result;
    }
    QString memTranslation() const {
        return window->findChild<QPlainTextEdit *>(QStringLiteral("memTranslation"))->toPlainText();
    }
    bool waitRequests(int count) const { return server.waitForRequestsRunningEvents(count); }
    bool waitIdle() const { return WaitUntilIdle(*window); }
};

} // namespace

class TestCaptureX11 : public QObject {
    Q_OBJECT

private:
    X11TestClient m_client;

private slots:
    void initTestCase() {
        QVERIFY(m_client.waitUntilReady());
        QVERIFY(platformStartupProblem().isEmpty());
    }

    void cleanup() { m_client.closeAll(); }

    void windowList() {
        Fixture f;
        f.window->show();
        f.view->show();
        QTRY_VERIFY(f.window->isVisible() && f.view->isVisible());
        const quint32 alpha = m_client.openWindow({"--title", "Alpha"});
        const quint32 twin1 = m_client.openWindow({"--title", "Twin"});
        const quint32 twin2 = m_client.openWindow({"--title", "Twin"});
        QVERIFY(alpha != 0 && twin1 != 0 && twin2 != 0);
        QVERIFY(m_client.openWindow({"--title", "Iconic", "--iconic"}) != 0);
        QVERIFY(m_client.openWindow({"--no-title"}) != 0);
        QVERIFY(m_client.openWindow(
                    {"--title", "Owned", "--transient-for", QString::number(alpha)}) != 0);
        QVERIFY(m_client.openWindow({"--title", "Elsewhere", "--desktop", "1"}) != 0);

        f.chooser->RefreshWindowList();
        QTRY_COMPARE(f.lines().count(u"Twin"), 2);
        const QStringList lines = f.lines();
        QCOMPARE(lines.count(u"Alpha"), 1);
        for (const char *hidden :
             {"Iconic", "Owned", "Elsewhere", "Quillmere", "キャプチャー表示", "ウィンドウ選択"})
            QVERIFY2(!lines.contains(QString::fromUtf8(hidden)), hidden);
        QCOMPARE(f.chooser->WindowHandle(), WId(0));

        // Two lines of one title are two windows.
        QVERIFY(f.choose("Twin", 0));
        const WId first = f.chooser->WindowHandle();
        QVERIFY(f.choose("Twin", 1));
        const WId second = f.chooser->WindowHandle();
        QVERIFY(first != second);
        QVERIFY(QList<WId>({twin1, twin2}).contains(first));
        QVERIFY(QList<WId>({twin1, twin2}).contains(second));

        // A rebuild keeps the chosen window, wherever its line moves.
        m_client.activate(second == twin1 ? twin2 : twin1);
        QVERIFY(m_client.openWindow({"--title", "Newcomer"}) != 0);
        f.chooser->btnRefresh()->click();
        QCOMPARE(f.chooser->WindowHandle(), second);
        QVERIFY(f.action("actAll")->isEnabled());

        // Gone at the next rebuild: nothing is chosen and the capture commands go off.
        QVERIFY(m_client.closeWindow(quint32(second)));
        f.chooser->btnRefresh()->click();
        QCOMPARE(f.chooser->WindowHandle(), WId(0));
        QCOMPARE(f.lines().count(u"Twin"), 1);
        f.window->SetUIState();
        QVERIFY(!f.action("actAll")->isEnabled());
        QVERIFY(!f.view->btnCapture()->isEnabled());
    }

    void chooserCommand_data() {
        QTest::addColumn<bool>("doubleClick"); // else the close box
        QTest::newRow("double click") << true;
        QTest::newRow("close box") << false;
    }

    void chooserCommand() {
        QFETCH(bool, doubleClick);

        Fixture f;
        const quint32 target = m_client.openWindow({"--title", "Pick me"});
        QVERIFY(target != 0);
        f.window->SetUIState();
        QVERIFY(!f.action("actSelectRange")->isEnabled());
        ModalAnswers answers;
        answers.then("TfrmSelectWindow", [doubleClick](QWidget *w) {
            auto *dialog = static_cast<TfrmSelectWindow *>(w);
            const auto found =
                dialog->lsbWindowList()->findItems(QStringLiteral("Pick me"), Qt::MatchExactly);
            if (found.isEmpty())
                return dialog->reject();
            dialog->lsbWindowList()->setCurrentItem(found.first());
            if (doubleClick)
                emit dialog->lsbWindowList()->itemDoubleClicked(found.first());
            else
                dialog->close();
        });
        f.action("actSelectWindow")->trigger();
        QVERIFY2(answers.done(), qPrintable(answers.missed().join(u',')));
        QCOMPARE(f.chooser->WindowHandle(), WId(target));
        QVERIFY(f.action("actSelectRange")->isEnabled());
        QVERIFY(f.action("actAll")->isEnabled());
        QVERIFY(!f.action("actTranslateRange")->isEnabled()); // no range yet
    }

    // The whole frame of a half-covered window goes to the server; after the window has
    // closed, the failure is reported and the previous capture goes again.
    void captureAndFailure() {
        Fixture f;
        const QSize size(400, 300);
        const quint32 target =
            m_client.openWindow({"--title", "Target", "--size", "400x300", "--pos", "100,100"});
        QVERIFY(target != 0);
        const quint32 cover = m_client.openWindow(
            {"--title", "Cover", "--size", "400x300", "--pos", "300,200", "--solid", "203040"});
        QVERIFY(cover != 0);
        QTRY_COMPARE(m_client.activeWindow(), cover);
        const quint32 frame = m_client.frameOf(target);
        const QRect frameRect = m_client.geometryOnRoot(frame);
        QVERIFY(frameRect.width() > size.width() && frameRect.height() > size.height());
        QVERIFY(f.choose("Target"));

        f.server.enqueue(Response::sse({QStringLiteral("one")}));
        f.server.enqueue(Response::sse({QStringLiteral("two")}));
        f.action("actAll")->trigger();
        QVERIFY(f.waitRequests(1));
        const QImage sent = f.server.requests().at(0).userImage();
        QCOMPARE(sent.size(), frameRect.size());
        QCOMPARE(patternMismatches(sent, m_client.offsetIn(target, frame), size), 0);
        QCOMPARE(f.window->Capture(), sent);
        QCOMPARE(f.view->Picture(), sent);
        QVERIFY(f.waitIdle());

        QVERIFY(m_client.closeWindow(target));
        QString message;
        ModalAnswers answers;
        expectMessage(answers, &message);
        f.action("actAll")->trigger();
        QVERIFY(WaitForCapture(*f.window));
        QVERIFY2(answers.done(), qPrintable(answers.missed().join(u',')));
        QCOMPARE(message, QStringLiteral("キャプチャーに失敗しました。"));
        QVERIFY(f.waitRequests(2));
        QCOMPARE(f.server.requests().at(1).userImage(), sent);
        QCOMPARE(f.window->Capture(), sent);
        QVERIFY(f.waitIdle());
    }

    void hotkeyRegistration_data() {
        QTest::addColumn<quint32>("held");
        QTest::newRow("Ctrl+Shift+A") << quint32('a');
        QTest::newRow("Ctrl+Shift+O") << quint32('o');
        QTest::newRow("Ctrl+Shift+L") << quint32('l');
    }

    // Another client holds one combination: one line says so, and the others are ours.
    void hotkeyRegistration() {
        QFETCH(quint32, held);
        QVERIFY(m_client.grabKey(held, kControlShift));
        {
            Fixture f;
            QCOMPARE(f.memTranslation(), QString::fromLatin1(QTest::currentDataTag()) +
                                             QStringLiteral(" は無効です。"));
            for (const auto &[keysym, text] : kCombinations) {
                if (keysym == held)
                    continue;
                const bool taken = !m_client.grabKey(keysym, kControlShift);
                if (!taken)
                    m_client.ungrabKey(keysym, kControlShift);
                QVERIFY2(taken, qPrintable(text));
            }
            f.destroy();
            // Free again once the main window is gone.
            for (const auto &[keysym, text] : kCombinations) {
                if (keysym == held)
                    continue;
                QVERIFY2(m_client.grabKey(keysym, kControlShift), qPrintable(text));
                m_client.ungrabKey(keysym, kControlShift);
            }
        }
        m_client.ungrabKey(held, kControlShift);
    }

    // Commands that capture for a job say first which endpoint is missing, and capture nothing:
    // the hotkey, and the buttons of blocks and the overlay.
    void captureCommandsWithoutAnEndpointCaptureNothing() {
        Fixture f;
        const quint32 target =
            m_client.openWindow({"--title", "Target", "--size", "200x150", "--pos", "40,40"});
        QVERIFY(target != 0);
        QVERIFY(f.choose("Target"));
        TAppSettings::SetOcrEndpoint(QString());
        auto *job = f.window->findChild<QLabel *>(QStringLiteral("lblStatusJob"));
        QVERIFY(job);
        const QString missing = QStringLiteral(
            "文字認識のエンドポイントが設定されていません。クリックすると設定を開きます。");

        m_client.typeCombination({kControl, kShift}, 'a');
        QTRY_COMPARE(ShownToolTip(job->toolTip()), missing);
        for (const char *command : {"actBlock", "actOverlay", "actAll"}) {
            job->setToolTip(QString());
            QVERIFY2(f.action(command)->isEnabled(), command);
            f.action(command)->trigger();
            QCOMPARE(ShownToolTip(job->toolTip()), missing);
        }
        QVERIFY(!f.action("actOverlay")->isChecked());
        QVERIFY(!f.window->IsCapturing());
        QVERIFY(f.window->Capture().isNull());
        QVERIFY(!f.view->HasPicture());
        QVERIFY(f.window->IsIdle());
        QVERIFY(f.server.requests().isEmpty());
        QCOMPARE(f.memTranslation(), QString());
    }

    // Typed while another application has the focus. A combination that must do nothing is
    // typed first, then one whose effect is awaited: keys arrive in order.
    void hotkeysRunTheirCommands() {
        Fixture f;
        QCOMPARE(f.memTranslation(), QString());
        const quint32 target =
            m_client.openWindow({"--title", "Target", "--size", "200x150", "--pos", "40,40"});
        QVERIFY(target != 0);
        const quint32 focus = m_client.openWindow({"--title", "Focus", "--pos", "600,300"});
        QVERIFY(focus != 0);
        QTRY_COMPARE(m_client.activeWindow(), focus);
        QVERIFY(f.choose("Target"));

        // Ctrl+Shift+R without a range and Ctrl+Shift+B do nothing; Ctrl+Shift+S shows the
        // view with a fresh capture.
        m_client.typeCombination({kControl, kShift}, 'r');
        m_client.typeCombination({kControl, kShift}, 'b');
        m_client.typeCombination({kControl, kShift}, 's');
        QTRY_VERIFY(f.view->isVisible() && f.view->HasPicture());
        const quint32 frame = m_client.frameOf(target);
        QCOMPARE(f.window->Capture().size(), m_client.geometryOnRoot(frame).size());
        QCOMPARE(
            patternMismatches(f.window->Capture(), m_client.offsetIn(target, frame), {200, 150}),
            0);
        QVERIFY(f.window->IsIdle());
        QVERIFY(f.server.requests().isEmpty());

        // Ctrl+Shift+A translates the whole window.
        f.server.enqueue(Response::sse({QStringLiteral("all")}));
        m_client.activate(focus);
        m_client.typeCombination({kControl, kShift}, 'a');
        QVERIFY(f.waitRequests(1));
        QCOMPARE(f.server.requests().at(0).userImage(), f.window->Capture());
        QVERIFY(f.waitIdle());

        // Ctrl+Shift+4 translates slot 4 even with no window chosen: the capture fails with
        // its message and the previous capture is cropped.
        const TRect slot{5, 6, 45, 36};
        TAppSettings::SetOcrRect(4, TCaptureRect{QStringLiteral("four"), slot});
        const QImage previous = pattern(120, 90);
        f.window->UpdateCapture(previous);
        f.chooser->lsbWindowList()->clearSelection();
        f.window->SetUIState();
        QVERIFY(!f.action("actAll")->isEnabled());
        QString message;
        ModalAnswers answers;
        expectMessage(answers, &message);
        f.server.enqueue(Response::sse({QStringLiteral("four")}));
        m_client.typeCombination({kControl, kShift}, 'a'); // disabled now: nothing
        m_client.typeCombination({kControl, kShift}, '4');
        QVERIFY(f.waitRequests(2));
        QCOMPARE(f.window->cmbRange()->currentIndex(), 3);
        QCOMPARE(message, QStringLiteral("キャプチャーに失敗しました。"));
        QVERIFY2(answers.done(), qPrintable(answers.missed().join(u',')));
        QCOMPARE(f.server.requests().at(1).userImage(), previous.copy(slot.toQRect()));
        QVERIFY(f.waitIdle());
        QCOMPARE(f.server.requests().size(), 2);
    }

    // Ctrl+Shift+O from another application: block translation of the target, shown over it;
    // nothing else comes up and the focus stays where it was. Pressed again, it goes.
    void overlayByHotkey() {
        Fixture f;
        f.window->findChild<QCheckBox *>(QStringLiteral("ckbAutoTranslation"))->setChecked(true);
        const quint32 target =
            m_client.openWindow({"--title", "Target", "--size", "300x200", "--pos", "40,40"});
        const quint32 focus = m_client.openWindow({"--title", "Focus", "--pos", "700,300"});
        QVERIFY(target != 0 && focus != 0);
        QTRY_COMPARE(m_client.activeWindow(), focus);
        QVERIFY(f.choose("Target"));
        const QString blocks = QStringLiteral(R"([{"bbox":[100,200,600,500],"label":"%1"}])");
        f.server.enqueue(Response::sse({blocks.arg(QStringLiteral("Hello"))}));
        f.server.enqueue(Response::sse({blocks.arg(QStringLiteral("こんにちは"))}));

        m_client.typeCombination({kControl, kShift}, 'o');
        QVERIFY(f.waitRequests(2));
        QVERIFY(f.server.requests().at(0).json().contains(QStringLiteral("response_format")));
        QCOMPARE(f.server.requests().at(1).userText(),
                 blocks.arg(QStringLiteral("Hello")) + QLatin1Char('\n'));
        QTRY_VERIFY(f.window->Overlay() != nullptr && f.window->Overlay()->isVisible());
        QCOMPARE(f.window->Overlay()->Target(), WId(target));
        const QRect frame = m_client.geometryOnRoot(m_client.frameOf(target));
        // Thousandths of the frame, rounded half to even.
        const auto at = [](int thousandths, int extent) {
            return int(std::nearbyint(thousandths / 1000.0 * extent));
        };
        const QRect box(
            QPoint(frame.x() + at(100, frame.width()), frame.y() + at(200, frame.height())),
            QPoint(frame.x() + at(600, frame.width()) - 1,
                   frame.y() + at(500, frame.height()) - 1));
        QCOMPARE(f.window->Overlay()->Boxes(), QRegion(box.translated(-frame.topLeft())));
        QTRY_COMPARE(m_client.grabScreen(box).pixel(box.width() - 1, box.height() - 1) & 0xFFFFFF,
                     0xF5F5F5u);
        QVERIFY(f.action("actOverlay")->isChecked());
        QVERIFY(!f.view->isVisible());
        QCOMPARE(m_client.activeWindow(), focus);
        QVERIFY(f.waitIdle());

        // Ordinary block translation replaces the boxes in place and still shows the view.
        TfrmOverlay *overlay = f.window->Overlay();
        const QString moved = QStringLiteral(R"([{"bbox":[500,500,900,900],"label":"%1"}])");
        f.server.enqueue(Response::sse({moved.arg(QStringLiteral("Bye"))}));
        f.server.enqueue(Response::sse({moved.arg(QStringLiteral("さようなら"))}));
        f.action("actBlock")->trigger();
        QVERIFY(f.waitRequests(4));
        QTRY_VERIFY(f.view->isVisible());
        QCOMPARE(f.window->Overlay(), overlay);
        QTRY_VERIFY(overlay->Boxes() != QRegion(box.translated(-frame.topLeft())));
        QVERIFY(f.waitIdle());

        m_client.activate(focus);
        m_client.typeCombination({kControl, kShift}, 'o');
        QTRY_VERIFY(f.window->Overlay() == nullptr);
        QVERIFY(!f.window->IsOverlayOn());
        QVERIFY(!f.action("actOverlay")->isChecked());
        QCOMPARE(f.server.requests().size(), 4);
    }

    void overlayEndsWithoutAResult_data() {
        QTest::addColumn<bool>("failing"); // else: the target closes while the boxes show
        QTest::newRow("recognition fails") << true;
        QTest::newRow("target closes") << false;
    }

    // What the user waits for comes to the front: after a translation asked for in the capture
    // view, the main window with its panes, above the view; after a block translation, the
    // view with the drawn blocks. Asked from the view by a click, whatever the window manager
    // thinks of an application raising its own windows.
    void resultsComeToTheFront_data() {
        QTest::addColumn<bool>("blocks");
        QTest::newRow("range") << false;
        QTest::newRow("blocks") << true;
    }

    void resultsComeToTheFront() {
        QFETCH(bool, blocks);
        Fixture f;
        const quint32 target =
            m_client.openWindow({"--title", "Target", "--size", "400x300", "--pos", "100,100"});
        QVERIFY(target != 0);
        QVERIFY(f.choose("Target"));
        // The first showing opens the chooser, which keeps the chosen line.
        ModalAnswers answers;
        answers.then("TfrmSelectWindow", [](QWidget *chooser) { chooser->close(); });
        f.window->show();
        const auto mainWindow = quint32(f.window->winId());
        QTRY_VERIFY(answers.done());
        QTRY_COMPARE(m_client.activeWindow(), mainWindow);
        // The view opens over the main window and takes the focus.
        f.action("actSelectRange")->trigger();
        QVERIFY(WaitForCapture(*f.window));
        const auto view = quint32(f.view->winId());
        QTRY_COMPARE(m_client.activeWindow(), view);
        const auto above = [&](quint32 upper, quint32 lower) {
            const QList<quint32> order = m_client.stackingOrder();
            return order.indexOf(m_client.frameOf(upper)) > order.indexOf(m_client.frameOf(lower));
        };
        QTRY_VERIFY(above(view, mainWindow));

        if (blocks) {
            f.server.enqueue(
                Response::sse({QStringLiteral(R"([{"bbox":[0,0,500,500],"label":"Hi"}])")}));
            f.view->btnBlock()->click();
        } else {
            f.window->SetLastRect({10, 10, 200, 120});
            f.window->SetUIState();
            f.server.enqueue(Response::sse({QStringLiteral("one")}));
            f.view->btnTranslate()->click();
        }
        QVERIFY(f.waitIdle());
        QTRY_COMPARE(m_client.activeWindow(), mainWindow);
        QTRY_VERIFY(above(mainWindow, view));
        if (blocks) {
            // Translated, the blocks are drawn in the view, which comes back over the panes.
            f.server.enqueue(
                Response::sse({QStringLiteral(R"([{"bbox":[0,0,500,500],"label":"やあ"}])")}));
            f.window->spbTranslateClick();
            QVERIFY(f.waitIdle());
            QTRY_COMPARE(m_client.activeWindow(), view);
            QTRY_VERIFY(above(view, mainWindow));
        }
    }

    void overlayEndsWithoutAResult() {
        QFETCH(bool, failing);
        Fixture f;
        f.window->findChild<QCheckBox *>(QStringLiteral("ckbAutoTranslation"))->setChecked(true);
        const quint32 target =
            m_client.openWindow({"--title", "Target", "--size", "300x200", "--pos", "40,40"});
        QVERIFY(target != 0);
        QVERIFY(f.choose("Target"));
        const QString blocks = QStringLiteral(R"([{"bbox":[100,100,900,900],"label":"x"}])");
        if (failing) {
            f.server.enqueue(Response::json(500, R"({"error":{"message":"down"}})"));
        } else {
            f.server.enqueue(Response::sse({blocks}));
            f.server.enqueue(Response::sse({blocks}));
        }
        f.action("actOverlay")->trigger();
        QVERIFY(f.action("actOverlay")->isChecked());
        QVERIFY(f.waitIdle());
        if (!failing) {
            QTRY_VERIFY(f.window->Overlay() != nullptr && f.window->Overlay()->isVisible());
            QVERIFY(m_client.closeWindow(target));
        }
        QTRY_VERIFY(!f.window->IsOverlayOn());
        QVERIFY(f.window->Overlay() == nullptr);
        QVERIFY(!f.action("actOverlay")->isChecked());
        // The failure is where failures always are.
        if (failing)
            QVERIFY(f.window->findChild<QPlainTextEdit *>(QStringLiteral("memOcr"))
                        ->toPlainText()
                        .contains(QStringLiteral("down")));
    }
};

QTEST_MAIN(TestCaptureX11)
#include "tst_capture_x11.moc"
