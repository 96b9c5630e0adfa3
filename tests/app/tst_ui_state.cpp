// Which commands the main window offers for each combination of the five facts: idle or busy,
// a target window chosen, a range selected, an image on the clipboard, a picture in the view.
#include "fake_openai_server.h"
#include "platform/null/null_platform.h"
#include "platform/null/null_window_system.h"
#include "program_windows.h"
#include "settings/app_settings.h"
#include "test_profile.h"
#include "ui/capture_form.h"
#include "ui/main_window.h"
#include "ui/select_window_form.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

class TestUiState : public QObject {
    Q_OBJECT

private slots:
    void followsTheFacts_data();
    void followsTheFacts();
};

// Seven chosen combinations out of the 32 the five flags allow.
void TestUiState::followsTheFacts_data() {
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("target");
    QTest::addColumn<bool>("range");
    QTest::addColumn<bool>("clipboard");
    QTest::addColumn<bool>("picture");
    QTest::newRow("nothing") << false << false << false << false << false;
    QTest::newRow("target") << false << true << false << false << false;
    QTest::newRow("target and range") << false << true << true << false << false;
    QTest::newRow("range without target") << false << false << true << false << false;
    QTest::newRow("clipboard and picture") << false << false << false << true << true;
    QTest::newRow("busy with everything") << true << true << true << true << true;
    QTest::newRow("busy with nothing") << true << false << false << false << false;
}

// Builds the program on NullPlatform with a fake OCR server, sets up each fact the row asks for,
// calls SetUIState once, and then checks which commands are enabled.
void TestUiState::followsTheFacts() {
    QFETCH(bool, busy);
    QFETCH(bool, target);
    QFETCH(bool, range);
    QFETCH(bool, clipboard);
    QFETCH(bool, picture);

    TestProfile profile;
    FakeOpenAiServer server;
    NullPlatform platform;
    ProgramWindows program(platform);
    // The window is owned by program and is used only while program is alive.
    TfrmMain &window = *program.window;
    TfrmSelectWindow *chooser = window.WindowChooser();
    TfrmCapture *view = window.CaptureView();
    // Any translation started in a busy row goes to the fake server.
    TAppSettings::SetOcrEndpoint(server.baseUrl());
    TAppSettings::SetOcrModel(QStringLiteral("vision"));

    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // One window is added to the null window system. Refreshing the list and selecting row 0 makes
    // it the target.
    if (target) {
        platform.nullWindowSystem().addWindow({QStringLiteral("Viewer"), QStringLiteral("Target"),
                                               QRect(0, 0, 40, 30), image, false, true});
        chooser->RefreshWindowList();
        chooser->lsbWindowList()->setCurrentRow(0);
    }
    if (range)
        window.SetLastRect({1, 2, 20, 20});
    // The clipboard is shared by the whole process, so it is cleared when a row wants no image;
    // otherwise an earlier row's image could remain.
    if (clipboard)
        QGuiApplication::clipboard()->setImage(image);
    else
        QGuiApplication::clipboard()->clear();
    if (picture)
        view->SetPicture(image);
    // A streamed response that stalls keeps the request open, so the window is still busy while
    // its state is checked.
    if (busy) {
        server.enqueue(FakeOpenAiServer::Response(200).streamed().stall());
        window.UpdateCapture(image);
        window.TranslateAll();
    }
    window.SetUIState();

    const bool idle = !busy;
    // Looks for an action first and then a widget, so one list of names covers both kinds.
    auto enabled = [&](const char *name) {
        if (auto *action = window.findChild<QAction *>(QLatin1String(name)))
            return action->isEnabled();
        return window.findChild<QWidget *>(QLatin1String(name))->isEnabled();
    };
    // Stop is enabled only while busy, capture always, and the range commands need a target, idle
    // and a range.
    const QList<std::pair<const char *, bool>> expected = {
        {"tlbStop", !idle},
        {"actSelectWindow", idle},
        {"actSelectRange", target && idle},
        {"cmbRange", target && idle},
        {"actRange", target && idle},
        {"actAll", target && idle},
        {"actBlock", target && idle},
        {"actTranslateRange", target && idle && range},
        {"actRecordRange", target && idle && range},
        {"actCapture", true},
        {"spbAdditionalInstruction", idle},
        {"spbTranslate", idle},
    };
    // The failure message names the control that differs.
    for (const auto &[name, on] : expected)
        QVERIFY2(enabled(name) == on, name);
    // The capture view's buttons depend on different facts: paste on the clipboard, translate on a
    // range alone, all and block on a picture.
    QCOMPARE(view->btnCapture()->isEnabled(), target && idle);
    QCOMPARE(view->btnPaste()->isEnabled(), idle && clipboard);
    QCOMPARE(view->btnTranslate()->isEnabled(), idle && range);
    QCOMPARE(view->btnAll()->isEnabled(), idle && picture);
    QCOMPARE(view->btnBlock()->isEnabled(), idle && picture);

    // Stops the stalled translation so the row ends with no request in flight.
    window.tlbStopClick();
}

QTEST_MAIN(TestUiState)
#include "tst_ui_state.moc"
