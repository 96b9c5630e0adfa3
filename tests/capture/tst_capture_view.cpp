// The capture view and the commands that capture first, offscreen, over the in-memory desktop
// and a real settings file: the drag selection, the countdown, the paste, the wheel, the
// geometry, the block overlay, and what reaches the server.
#include "base/app_error.h"
#include "capture/block_overlay.h"
#include "capture/bounding_box.h"
#include "capture/capture_selection.h"
#include "fake_openai_server.h"
#include "main_window_idle.h"
#include "modal_answers.h"
#include "platform/null/null_platform.h"
#include "platform/null/null_window_system.h"
#include "program_windows.h"
#include "settings/app_settings.h"
#include "test_profile.h"
#include "ui/capture_form.h"
#include "ui/capture_image.h"
#include "ui/main_window.h"
#include "ui/select_window_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

// Lets the test tables hold TRect values in a column.
Q_DECLARE_METATYPE(TRect)

using Response = FakeOpenAiServer::Response;

namespace {

// The seed shifts the colours so that captures, pasted images and other windows produce distinct
// pictures that comparisons can tell apart.
QImage pattern(int width, int height, int seed = 0) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 3 + seed) % 256, (y * 5 + seed) % 256, 200));
    return image;
}

// Takes the image by value, so callers keep their unmarked copy; with an empty rect it returns the
// image unchanged.
QImage outlined(QImage image, const TRect &rect) {
    InvertRectOutline(image, rect);
    return image;
}

// A release reports no buttons held and any other event reports the given button held; sendEvent
// delivers at once, so the effects can be checked right after the call.
void send(QWidget *target, QEvent::Type type, Qt::MouseButton button, QPoint pos) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, pos, target->mapToGlobal(pos), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// A main window with its chooser and capture view, and one window on the in-memory desktop.
struct Fixture {
    // Members are built in declaration order and destroyed in reverse, so the program windows are
    // gone before the platform they were built on.
    TestProfile profile;
    FakeOpenAiServer server;
    NullPlatform platform; // an available desktop that the test fills
    std::unique_ptr<ProgramWindows> program;
    TfrmMain *window = nullptr;
    TfrmSelectWindow *chooser = nullptr;
    TfrmCapture *view = nullptr;
    QImage targetImage = pattern(100, 80);
    WId target = 0;

    // The language is written to the settings store before ProgramWindows is built, then the store
    // is closed again.
    explicit Fixture(const QString &language = QStringLiteral("ja")) {
        profile.openStore();
        TAppSettings::SetLanguage(language);
        profile.closeStore();
        program = std::make_unique<ProgramWindows>(platform);
        window = program->window.get();
        chooser = window->WindowChooser();
        view = window->CaptureView();
        UseServerForAllRoles(server.baseUrl());
        // Auto translation is turned off, so a capture alone sends nothing; rows that expect a
        // request trigger one.
        window->findChild<QCheckBox *>(QStringLiteral("ckbAutoTranslation"))->setChecked(false);
        // The window's contents are targetImage, so a capture of it should equal that image
        // exactly.
        target = platform.nullWindowSystem().addWindow(
            {QStringLiteral("Viewer"), QStringLiteral("Target"), QRect(0, 0, 100, 80), targetImage,
             false, true});
    }
    void choose() const {
        chooser->RefreshWindowList();
        chooser->lsbWindowList()->setCurrentRow(0);
        window->SetUIState();
    }
    // Steps through the rows until the list reports the wanted handle; a failed QCOMPARE here
    // returns only from this helper.
    void choose(WId handle) const {
        chooser->RefreshWindowList();
        for (int row = 0; row < chooser->lsbWindowList()->count(); ++row) {
            chooser->lsbWindowList()->setCurrentRow(row);
            if (chooser->WindowHandle() == handle)
                break;
        }
        QCOMPARE(chooser->WindowHandle(), handle);
        window->SetUIState();
    }
    void chooseAndCapture() const {
        choose();
        view->DoCapture();
        QVERIFY(WaitForCapture(*window));
    }
    QAction *action(const char *name) const {
        return window->findChild<QAction *>(QLatin1String(name));
    }
    // The press always uses the left button, but the release may use another button, or be
    // replaced by Esc when release is Qt::NoButton, which lets cancelled drags be tested.
    void drag(const QList<QPoint> &path, Qt::MouseButton release = Qt::LeftButton) const {
        QWidget *image = view->imgCapture();
        send(image, QEvent::MouseButtonPress, Qt::LeftButton, path.first());
        for (const QPoint &point : path.mid(1))
            send(image, QEvent::MouseMove, Qt::LeftButton, point);
        if (release == Qt::NoButton)
            QTest::keyClick(view, Qt::Key_Escape);
        else
            send(image, QEvent::MouseButtonRelease, release, path.last());
    }
    // Keeps processing events while waiting, so the window's work can progress.
    bool waitRequests(int count) const { return server.waitForRequestsRunningEvents(count); }
    bool waitIdle() const { return WaitUntilIdle(*window); }
};

// The text the message box must show when a capture fails.
const QString kCaptureFail = QStringLiteral("キャプチャーに失敗しました。");

} // namespace

class TestCaptureView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QuietPlatformWarnings(); }

    // The release column holds the button as an int, with 0 meaning Esc; only the last point of
    // the path decides the rectangle, not the points it passes through.
    void dragSelection_data() {
        QTest::addColumn<QList<QPoint>>("path");
        QTest::addColumn<int>("release"); // 0: Esc
        QTest::addColumn<TRect>("expected");

        const TRect none;
        const TRect box{10, 20, 60, 45};
        QTest::newRow("click") << QList<QPoint>{{30, 20}} << int(Qt::LeftButton) << none;
        QTest::newRow("forward") << QList<QPoint>{{10, 20}, {40, 30}, {60, 45}}
                                 << int(Qt::LeftButton) << box;
        QTest::newRow("reversed") << QList<QPoint>{{60, 45}, {90, 5}, {10, 20}}
                                  << int(Qt::LeftButton) << box;
        QTest::newRow("from x = 0 outward")
            << QList<QPoint>{{0, 10}, {-20, 30}, {-40, 50}} << int(Qt::LeftButton) << none;
        QTest::newRow("ending outside")
            << QList<QPoint>{{50, 40}, {500, 400}} << int(Qt::LeftButton) << TRect{50, 40, 100, 80};
        // Releasing with the right button cancels, while the middle-button row completes like the
        // left button.
        QTest::newRow("right button")
            << QList<QPoint>{{10, 20}, {60, 45}} << int(Qt::RightButton) << none;
        QTest::newRow("Esc") << QList<QPoint>{{10, 20}, {60, 45}} << 0 << none;
        QTest::newRow("middle button")
            << QList<QPoint>{{10, 20}, {60, 45}} << int(Qt::MiddleButton) << box;
    }

    void dragSelection() {
        QFETCH(QList<QPoint>, path);
        QFETCH(int, release);
        QFETCH(TRect, expected);

        Fixture f;
        f.chooseAndCapture();
        f.view->show();
        // A selection drawn first makes it possible to check that the second drag removes the
        // first outline.
        const TRect previous{70, 50, 90, 70};
        f.drag({{70, 50}, {90, 70}});
        QCOMPARE(f.view->Picture(), outlined(f.targetImage, previous));

        f.drag(path, Qt::MouseButton(release));
        QVERIFY(!f.view->IsDragging());
        QCOMPARE(f.view->Rect().isEmpty(), expected.isEmpty());
        QCOMPARE(f.window->LastRect().isEmpty(), expected.isEmpty());
        if (!expected.isEmpty()) {
            QCOMPARE(f.view->Rect(), expected);
            QCOMPARE(f.window->LastRect(), expected);
        }
        // The previous outline and the band are gone; only the selection's own shows.
        QCOMPARE(f.view->Picture(), outlined(f.targetImage, expected));
        QCOMPARE(f.view->btnTranslate()->isEnabled(), !expected.isEmpty());
        QCOMPARE(f.action("actTranslateRange")->isEnabled(), !expected.isEmpty());
        QVERIFY(f.window->IsIdle());

        // The next drag finds a clean picture.
        const TRect next{5, 5, 25, 15};
        f.drag({{5, 5}, {25, 15}});
        QCOMPARE(f.view->Picture(), outlined(f.targetImage, next));
        // The outline exists only on the view's picture; the window's capture stays unmarked.
        QCOMPARE(f.window->Capture(), f.targetImage);
    }

    // With auto close on, only a completed drag translates the range and hides the view;
    // cancelled, Esc and empty drags leave it open.
    void autoClose_data() {
        QTest::addColumn<QList<QPoint>>("path");
        QTest::addColumn<int>("release");
        QTest::addColumn<bool>("translated");

        QTest::newRow("completed")
            << QList<QPoint>{{10, 20}, {60, 45}} << int(Qt::LeftButton) << true;
        QTest::newRow("cancelled")
            << QList<QPoint>{{10, 20}, {60, 45}} << int(Qt::RightButton) << false;
        QTest::newRow("Esc") << QList<QPoint>{{10, 20}, {60, 45}} << 0 << false;
        QTest::newRow("empty") << QList<QPoint>{{10, 20}, {10, 45}} << int(Qt::LeftButton) << false;
    }

    void autoClose() {
        QFETCH(QList<QPoint>, path);
        QFETCH(int, release);
        QFETCH(bool, translated);

        Fixture f;
        // One streamed answer is queued; rows that send nothing leave it unused.
        f.server.enqueue(Response::sse({QStringLiteral("text")}));
        f.chooseAndCapture();
        f.view->ckbAutoClose()->setChecked(true);
        f.view->show();
        f.drag(path, Qt::MouseButton(release));

        QCOMPARE(f.view->isVisible(), !translated);
        QCOMPARE(f.window->IsIdle(), !translated);
        if (translated) {
            QVERIFY(f.waitRequests(1));
            // The range from 10,20 to 60,45 is 50 by 25 pixels.
            QCOMPARE(f.server.requests().at(0).userImage(), f.targetImage.copy(10, 20, 50, 25));
        }
        QVERIFY(f.waitIdle());
        QCOMPARE(f.server.requests().size(), translated ? 1 : 0);
    }

    // The delay's index doubles as its number of seconds.
    void countdown_data() {
        QTest::addColumn<int>("delay");
        QTest::newRow("at once") << 0;
        QTest::newRow("three seconds") << 3;
    }

    void countdown() {
        QFETCH(int, delay);

        Fixture f;
        f.choose();
        QCOMPARE(f.view->btnCapture()->isEnabled(), true);
        f.view->cmbDelay()->setCurrentIndex(delay);
        f.view->btnCapture()->click();
        QStringList captions{f.view->btnCapture()->text()};
        // The timer's ticks are run by hand: what each does matters, not the clock.
        while (f.view->timCapture().isActive()) {
            QCOMPARE(f.view->timCapture().interval(), 1000);
            QVERIFY(!f.view->HasPicture());
            f.view->timCaptureTimer();
            captions << f.view->btnCapture()->text();
        }
        QVERIFY(WaitForCapture(*f.window));
        const QString done = QStringLiteral("キャプチャー");
        // A 3-second delay shows 3, 2 and 1 on the button before its caption returns.
        QCOMPARE(captions, (delay == 0 ? QStringList{done} : QStringList{"3", "2", "1", done}));
        QCOMPARE(f.view->Picture(), f.targetImage);
        QCOMPARE(f.window->Capture(), f.targetImage);
        // Only a capture after a countdown brings the view forward.
        QCOMPARE(f.view->isVisible(), delay != 0);
        if (delay != 0)
            QTRY_VERIFY(f.view->isActiveWindow());
    }

    // Two ways to make a capture fail: the chosen window disappears from the desktop, or the
    // choice is cleared.
    void captureFailure_data() {
        QTest::addColumn<bool>("windowClosed"); // else no window is chosen
        QTest::newRow("no window chosen") << false;
        QTest::newRow("window closed") << true;
    }

    void captureFailure() {
        QFETCH(bool, windowClosed);

        Fixture f;
        f.chooseAndCapture();
        f.view->show();
        const TRect selection{10, 20, 60, 45};
        f.drag({{10, 20}, {60, 45}});
        if (windowClosed)
            f.platform.nullWindowSystem().removeWindow(f.target);
        else
            f.chooser->lsbWindowList()->clearSelection();

        QString message;
        ModalAnswers answers;
        // Answers the modal box by recording its text and accepting it, so DoCapture is not
        // blocked waiting on it.
        answers.then("QMessageBox", [&message](QWidget *w) {
            auto *box = static_cast<QMessageBox *>(w);
            message = box->text();
            box->accept();
        });
        f.view->DoCapture();
        QVERIFY(WaitForCapture(*f.window));
        QVERIFY2(answers.done(), qPrintable(answers.missed().join(u',')));
        QCOMPARE(message, kCaptureFail);
        // A failed capture keeps the previous picture and removes the view's selection, while the
        // window still remembers the last range.
        QCOMPARE(f.window->Capture(), f.targetImage);
        QCOMPARE(f.view->Picture(), f.targetImage); // the outline went with the selection
        QVERIFY(f.view->Rect().isEmpty());
        QCOMPARE(f.window->LastRect(), selection);
    }

    void paste_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("image");
        QTest::newRow("button") << "button" << true;
        QTest::newRow("Ctrl+V") << "Ctrl+V" << true;
        QTest::newRow("Ctrl+Shift+V") << "Ctrl+Shift+V" << true;
        // With only text on the clipboard, Paste is disabled and the capture stays as it was.
        QTest::newRow("no image on the clipboard") << "button" << false;
    }

    void paste() {
        QFETCH(QString, how);
        QFETCH(bool, image);

        Fixture f;
        f.chooseAndCapture();
        f.view->show();
        const TRect selection{10, 20, 60, 45};
        f.drag({{10, 20}, {60, 45}});
        const QImage pasted = pattern(40, 30, 77);
        if (image) {
            QGuiApplication::clipboard()->setImage(pasted);
        } else {
            QGuiApplication::clipboard()->setText(QStringLiteral("words"));
        }
        // Enabling is recomputed from what the clipboard holds now.
        f.window->SetUIState();
        QCOMPARE(f.view->btnPaste()->isEnabled(), image);

        if (how == "button")
            f.view->btnPasteClick();
        else
            QTest::keyClick(f.view->btnCapture(), Qt::Key_V,
                            how == "Ctrl+V" ? Qt::ControlModifier
                                            : Qt::ControlModifier | Qt::ShiftModifier);

        // The pasted 40x30 image is smaller than the selection's far corner at 60,45, so its
        // outline is clipped.
        const QImage expected = image ? pasted : f.targetImage;
        QCOMPARE(f.window->Capture(), expected);
        // The selection stays, drawn where it falls on the smaller image.
        QCOMPARE(f.view->Picture(), outlined(expected, selection));
        QCOMPARE(f.view->imgCapture()->size(), expected.size());
        QCOMPARE(f.view->Rect(), selection);
        QCOMPARE(f.window->LastRect(), selection);
        // Pasting does not change which window is chosen.
        QCOMPARE(f.chooser->WindowHandle(), f.target);
        QVERIFY(f.view->btnAll()->isEnabled());

        // The next capture replaces the pasted image.
        f.view->DoCapture();
        QVERIFY(WaitForCapture(*f.window));
        QCOMPARE(f.window->Capture(), f.targetImage);
        QCOMPARE(f.view->Picture(), outlined(f.targetImage, selection));
        // Cleared so that later tests do not find the image on the clipboard.
        QGuiApplication::clipboard()->clear();
    }

    void wheel_data() {
        QTest::addColumn<int>("delta");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QPoint>("expected"); // horizontal, vertical
        // Each 120 units of delta move the picture by 60 pixels from 300; a negative delta moves
        // down, so -240 gives 420, and Shift moves the horizontal bar instead.
        QTest::newRow("down") << -120 << false << QPoint(300, 360);
        QTest::newRow("up") << 120 << false << QPoint(300, 240);
        QTest::newRow("two notches down") << -240 << false << QPoint(300, 420);
        QTest::newRow("Shift, down") << -120 << true << QPoint(360, 300);
        QTest::newRow("Shift, up") << 120 << true << QPoint(240, 300);
    }

    void wheel() {
        QFETCH(int, delta);
        QFETCH(bool, shift);
        QFETCH(QPoint, expected);

        Fixture f;
        // A 3000x2000 picture leaves room on both bars; no capture is needed for this.
        f.view->SetPicture(pattern(3000, 2000));
        f.view->show();
        QScrollBar *horizontal = f.view->srbCapture()->horizontalScrollBar();
        QScrollBar *vertical = f.view->srbCapture()->verticalScrollBar();
        // The layout settles only after the view is shown, so the maximums are waited for.
        QTRY_VERIFY(vertical->maximum() > 500 && horizontal->maximum() > 500);
        horizontal->setValue(300);
        vertical->setValue(300);

        const QPoint at(10, 10);
        QWidget *image = f.view->imgCapture();
        // The vertical angle delta is the only delta; Shift is passed as a modifier only.
        QWheelEvent event(at, image->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          shift ? Qt::ShiftModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(image, &event);
        QCOMPARE(QPoint(horizontal->value(), vertical->value()), expected);
    }

    void geometry_data() {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<QString>("expected"); // "same", "pulled in", "cut"
        // On a monitor that is gone, the size is kept and the view is moved to the desktop's
        // bottom-left corner; a view larger than the desktop is cut to it.
        QTest::newRow("on the desktop") << QRect(20, 30, 300, 200) << "same";
        QTest::newRow("on a monitor that is gone") << QRect(-5000, 9000, 300, 200) << "pulled in";
        QTest::newRow("larger than the desktop") << QRect(10, 10, 9000, 7000) << "cut";
    }

    void geometry() {
        QFETCH(QRect, saved);
        QFETCH(QString, expected);

        Fixture f;
        // Written before the view is built, so its constructor places itself from them.
        TAppSettings::SetFormCaptureLeft(saved.x());
        TAppSettings::SetFormCaptureTop(saved.y());
        TAppSettings::SetFormCaptureWidth(saved.width());
        TAppSettings::SetFormCaptureHeight(saved.height());
        const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
        QRect placed = saved;
        if (expected == "pulled in")
            placed = QRect(desktop.left(), desktop.bottom() + 1 - saved.height(), saved.width(),
                           saved.height());
        else if (expected == "cut")
            placed = desktop;

        // A separate view is built for this test, with the main window as parent.
        TfrmCapture view(f.window->Language(), f.window);
        QCOMPARE(QRect(view.pos(), view.size()), placed);

        view.show();
        // Odd offsets make the values saved on close differ from the ones loaded, so the check
        // shows they were written.
        view.move(placed.topLeft() + QPoint(7, 9));
        view.resize(placed.size() - QSize(11, 13));
        QVERIFY(view.close());
        QCOMPARE(TAppSettings::FormCaptureLeft(), view.pos().x());
        QCOMPARE(TAppSettings::FormCaptureTop(), view.pos().y());
        QCOMPARE(TAppSettings::FormCaptureWidth(), view.width());
        QCOMPARE(TAppSettings::FormCaptureHeight(), view.height());
    }

    void drawCaptions_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("raises");
        QTest::addColumn<bool>("selectionStays");
        // Prose that is not a JSON array makes DrawCaptions raise EAppError.
        QTest::newRow("no blocks") << "[]" << false << true;
        QTest::newRow("a block where the outline was")
            << R"([{"bbox":[50,100,600,700],"label":"訳"}])" << false << false;
        QTest::newRow("prose") << "Here are the blocks." << true << true;
    }

    // Blocks answer the whole picture: the selection does not stay over them. A picture
    // without blocks keeps it.
    void drawCaptions() {
        QFETCH(QString, json);
        QFETCH(bool, raises);
        QFETCH(bool, selectionStays);

        Fixture f;
        f.chooseAndCapture();
        f.view->show();
        const TRect selection{10, 20, 60, 45};
        f.drag({{10, 20}, {60, 45}});
        const QImage bitmap = pattern(100, 80, 31);

        // The expected picture is built by the same overlay call with the stored settings and the
        // view's DPI; when DrawCaptions throws, that call is skipped and the expected picture
        // stays the bare bitmap.
        QImage overlay = bitmap;
        bool raised = false;
        try {
            f.view->DrawCaptions(bitmap, json);
            DrawBlockOverlay(overlay, ParseBoundingBoxes(json), TAppSettings::ImageSize(),
                             TAppSettings::ImagePositionType(), f.view->OverlayDpi());
        } catch (const EAppError &) {
            raised = true;
        }
        QCOMPARE(raised, raises);
        const TRect kept = selectionStays ? selection : TRect();
        QCOMPARE(f.view->Picture(), outlined(overlay, kept));
        QCOMPARE(f.view->Rect(), kept);
        QCOMPARE(f.window->LastRect(), kept);
        QCOMPARE(f.view->btnTranslate()->isEnabled(), selectionStays);
        // Only the view's picture changes; the window's capture is left alone.
        QCOMPARE(f.window->Capture(), f.targetImage);
        // The outline comes off cleanly, over the boxes too, and none is left behind.
        f.drag({{30, 30}});
        QCOMPARE(f.view->Picture(), overlay);
    }

    void selectionOnANewCapture_data() {
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("stays");
        QTest::newRow("the same window again") << "same" << true;
        QTest::newRow("another window") << "other" << false;
        QTest::newRow("another window, after a paste") << "paste, other" << false;
        QTest::newRow("the range translated on another window") << "range on other" << true;
    }

    // A selection belongs to the window it was drawn on: its next capture shows it again, a
    // capture of another window takes it away, unless the command asks for that range on it.
    void selectionOnANewCapture() {
        QFETCH(QString, then);
        QFETCH(bool, stays);

        Fixture f;
        // The other window is 90x70, so the 10,20 to 60,45 selection still fits on it.
        const QImage otherImage = pattern(90, 70, 50);
        const WId other = f.platform.nullWindowSystem().addWindow(
            {QStringLiteral("Viewer"), QStringLiteral("Other"), QRect(0, 0, 90, 70), otherImage,
             false, true});
        // With two windows listed, the target is picked by its handle.
        f.choose(f.target);
        f.view->DoCapture();
        QVERIFY(WaitForCapture(*f.window));
        f.view->show();
        const TRect selection{10, 20, 60, 45};
        f.drag({{10, 20}, {60, 45}});
        QCOMPARE(f.view->Picture(), outlined(f.targetImage, selection));

        const QImage shown = then == "same" ? f.targetImage : otherImage;
        // A paste between the two captures still leaves the selection tied to the first window.
        if (then == "paste, other") {
            QGuiApplication::clipboard()->setImage(pattern(40, 30, 77));
            f.view->btnPasteClick();
            QGuiApplication::clipboard()->clear();
        }
        if (then != "same")
            f.choose(other);
        // Translating the range captures the other window first and then sends that range of it.
        if (then == "range on other") {
            f.server.enqueue(Response::sse({QStringLiteral("text")}));
            f.action("actTranslateRange")->trigger();
        } else {
            f.view->DoCapture();
        }
        QVERIFY(WaitForCapture(*f.window));

        const TRect kept = stays ? selection : TRect();
        QCOMPARE(f.view->Picture(), outlined(shown, kept));
        QCOMPARE(f.view->Rect(), kept);
        QCOMPARE(f.window->LastRect(), kept);
        if (then == "range on other") {
            QVERIFY(f.waitRequests(1));
            // The range 10,20 to 60,45 is cut from the other window's image: 50 by 25 pixels.
            QCOMPARE(f.server.requests().at(0).userImage(), otherImage.copy(selection.toQRect()));
            QVERIFY(f.waitIdle());
        }
        QCOMPARE(f.view->btnTranslate()->isEnabled(), stays);
        // No stray outline is left for the next drag to draw.
        f.drag({{30, 30}});
        QCOMPARE(f.view->Picture(), shown);
    }

    void delayAndButtons_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("delay");
        QTest::addColumn<QString>("unit");
        QTest::newRow("ja") << "ja"
                            << "待ち時間"
                            << "秒";
        QTest::newRow("en") << "en"
                            << "Delay"
                            << "s";
    }

    // The delay list is labelled and has its unit beside it; every button's text has room on
    // both sides.
    void delayAndButtons() {
        QFETCH(QString, language);
        QFETCH(QString, delay);
        QFETCH(QString, unit);

        // The language reaches the settings before the window is built; SetCaptions applies it to
        // the texts.
        Fixture f(language);
        f.window->SetCaptions();
        f.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.view));
        auto *label = f.view->findChild<QLabel *>(QStringLiteral("lblDelay"));
        auto *unitLabel = f.view->findChild<QLabel *>(QStringLiteral("lblDelayUnit"));
        QCOMPARE(label->text(), delay);
        QCOMPARE(label->buddy(), f.view->cmbDelay());
        QCOMPARE(unitLabel->text(), unit);
        // From left to right: label, delay list, unit, then the Capture button, with no overlaps.
        QVERIFY(label->geometry().right() < f.view->cmbDelay()->geometry().left());
        QVERIFY(unitLabel->geometry().left() > f.view->cmbDelay()->geometry().right());
        QVERIFY(unitLabel->geometry().right() < f.view->btnCapture()->geometry().left());

        for (QPushButton *button : {f.view->btnCapture(), f.view->btnPaste(),
                                    f.view->btnTranslate(), f.view->btnAll(), f.view->btnBlock()}) {
            // Room is the button's width minus its text's advance, and must be at least 24 pixels
            // in total.
            const int room =
                button->width() - button->fontMetrics().horizontalAdvance(button->text());
            QVERIFY2(room >= 24, qPrintable(button->text()));
        }
        QVERIFY(f.view->ckbAutoClose()->width() >= f.view->ckbAutoClose()->sizeHint().width());
    }

    // The line the list draws as current is the chosen one: the line focus gives a fresh list,
    // lines reached by keys, and no line once the choice is cleared.
    void chooserHighlightIsTheChoice() {
        Fixture f;
        const WId second = f.platform.nullWindowSystem().addWindow(
            {QStringLiteral("Viewer"), QStringLiteral("Second"), QRect(0, 0, 50, 40),
             pattern(50, 40), false, true});
        QListWidget *list = f.chooser->lsbWindowList();
        f.chooser->RefreshWindowList();
        // No line is chosen after a refresh, so the handle is 0.
        QCOMPARE(list->count(), 2);
        QCOMPARE(f.chooser->WindowHandle(), WId(0));
        // Focus gives a list without a current line one of its own, the first.
        QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
        QCoreApplication::sendEvent(list, &focusIn);
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(list->selectedItems(), QList<QListWidgetItem *>{list->currentItem()});
        // The window added last is listed first, above the target.
        QCOMPARE(f.chooser->WindowHandle(), second); // on top of the target

        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->selectedItems(), QList<QListWidgetItem *>{list->currentItem()});
        QCOMPARE(f.chooser->WindowHandle(), f.target);

        // Clearing the selection also clears the current line and the choice.
        list->clearSelection();
        QVERIFY(!list->currentIndex().isValid());
        QCOMPARE(f.chooser->WindowHandle(), WId(0));

        // OK on the highlighted line takes it.
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(list->selectedItems(), QList<QListWidgetItem *>{list->currentItem()});
        const WId highlighted = f.chooser->WindowHandle();
        QVERIFY(highlighted != 0);
        f.chooser->btnOK()->click();
        QCOMPARE(f.chooser->result(), int(QDialog::Accepted));
        f.window->SetUIState();
        QCOMPARE(f.chooser->WindowHandle(), highlighted);
        // With a window chosen, the whole-picture command is enabled.
        QVERIFY(f.action("actAll")->isEnabled());
    }

    void commandsThatCaptureFirst_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("viewShown");
        QTest::addColumn<bool>("captures");
        // A null rect means the command must send nothing at all.
        QTest::addColumn<QRect>("sent"); // of the capture; null: nothing is sent

        const QRect whole(0, 0, 100, 80);
        QTest::newRow("範囲選択") << "actSelectRange" << true << true << QRect();
        // This command only shows the view, so the earlier picture stays and nothing is captured.
        QTest::newRow("キャプチャー表示") << "actCapture" << true << false << QRect();
        QTest::newRow("範囲翻訳") << "actTranslateRange" << false << true << QRect(10, 20, 50, 25);
        QTest::newRow("全体翻訳") << "actAll" << false << true << whole;
        QTest::newRow("ブロック翻訳") << "actBlock" << false << true << whole;
    }

    void commandsThatCaptureFirst() {
        QFETCH(QString, command);
        QFETCH(bool, viewShown);
        QFETCH(bool, captures);
        QFETCH(QRect, sent);

        Fixture f;
        f.server.enqueue(Response::sse({QStringLiteral("text")}));
        f.choose();
        // A 120x90 picture differs in size from the 100x80 target, so a new capture is easy to
        // tell from it.
        const QImage before = pattern(120, 90, 5);
        f.window->UpdateCapture(before);
        // The stored range is what the range command sends, cut from the fresh capture.
        f.window->SetLastRect(TRect::fromQRect(QRect(10, 20, 50, 25)));
        f.window->SetUIState();

        // findChild needs the object name as a Latin-1 char pointer.
        QAction *action = f.action(command.toLatin1().constData());
        QVERIFY(action->isEnabled());
        action->trigger();
        QVERIFY(WaitForCapture(*f.window));

        QCOMPARE(f.view->isVisible(), viewShown);
        QCOMPARE(f.window->Capture(), captures ? f.targetImage : before);
        QCOMPARE(f.view->HasPicture(), captures);
        if (!sent.isNull()) {
            QVERIFY(f.waitRequests(1));
            QCOMPARE(f.server.requests().at(0).userImage(), f.targetImage.copy(sent));
        }
        QVERIFY(f.waitIdle());
        // Exactly one request when something is sent, and none otherwise.
        QCOMPARE(f.server.requests().size(), sent.isNull() ? 0 : 1);
    }
};

// Widgets are used, so a full QApplication is created.
QTEST_MAIN(TestCaptureView)
#include "tst_capture_view.moc"
