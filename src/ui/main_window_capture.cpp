// The main window's capture and the commands that capture the target window first, and the
// global hotkeys that reach those commands.
#include "i18n/caption_text.h"
#include "platform/capture_worker.h"
#include "platform/global_hotkeys.h"
#include "platform/platform.h"
#include "platform/window_capture.h"
#include "platform/window_system.h"
#include "ui/capture_form.h"
#include "ui/main_window.h"
#include "ui/select_window_form.h"
#include "ui_main_window.h"

#include <QComboBox>

namespace {

struct THotKey {
    int id;
    Qt::Key key;
    const char *text; // as the failure line names it
};

// In the order of registration. Ids 6 to 10 are unused; block translation has no hotkey.
constexpr THotKey kHotKeys[] = {
    {1, Qt::Key_S, "Ctrl+Shift+S"},  {2, Qt::Key_R, "Ctrl+Shift+R"},
    {3, Qt::Key_A, "Ctrl+Shift+A"},  {4, Qt::Key_O, "Ctrl+Shift+O"},
    {5, Qt::Key_L, "Ctrl+Shift+L"},  {11, Qt::Key_1, "Ctrl+Shift+1"},
    {12, Qt::Key_2, "Ctrl+Shift+2"}, {13, Qt::Key_3, "Ctrl+Shift+3"},
    {14, Qt::Key_4, "Ctrl+Shift+4"}, {15, Qt::Key_5, "Ctrl+Shift+5"},
    {16, Qt::Key_6, "Ctrl+Shift+6"}, {17, Qt::Key_7, "Ctrl+Shift+7"},
    {18, Qt::Key_8, "Ctrl+Shift+8"}, {19, Qt::Key_9, "Ctrl+Shift+9"},
};

constexpr int kFirstRangeHotKey = 11;
constexpr int kLastRangeHotKey = 19;

} // namespace

QStringList TfrmMain::GlobalHotKeyTexts() {
    QStringList texts;
    for (const THotKey &hotKey : kHotKeys)
        texts << QString::fromLatin1(hotKey.text);
    return texts;
}

void TfrmMain::CaptureWindow(std::function<void(bool captured)> then, bool quiet) {
    const WId handle = m_chooser->WindowHandle();
    if (handle == 0) {
        m_captureThen.emplace(0, TPendingCapture{0, std::move(then), quiet, {}});
        PrintWindowToBitmap(0, QImage());
        return;
    }
    // The first capture after a choice waits for the window's repaint, and a large one takes
    // longer than a frame to read: both happen on the worker.
    TPendingCapture pending{handle, std::move(then), quiet, {}};
    pending.since.start();
    m_captureThen.emplace(m_captureWorker->request(handle), std::move(pending));
}

void TfrmMain::PrintWindowToBitmap(quint64 request, const QImage &image) {
    const auto pending = m_captureThen.find(request);
    if (pending == m_captureThen.end())
        return;
    const std::function<void(bool)> then = std::move(pending->second.then);
    const WId window = pending->second.window;
    const bool quiet = pending->second.quiet;
    const qint64 captureMs = pending->second.since.isValid() ? pending->second.since.elapsed() : -1;
    m_captureThen.erase(pending);
    // The whole frame in device pixels, covered parts included. On failure the capture keeps
    // what it held, so later commands still have the previous one.
    const bool captured = !image.isNull();
    if (captured) {
        m_session->SetCapture(image, window, captureMs);
        m_captureView->SetPicture(m_session->Capture(), window);
    }
    if (captured || !quiet)
        m_captureView->CaptureDone(captured);
    // A new picture makes the translation buttons usable at once.
    SetUIState();
    if (then)
        then(captured);
}

void TfrmMain::captureViewTranslate(TfrmCapture::TTranslation what, bool activate) {
    switch (what) {
    case TfrmCapture::TTranslation::Range:
        TranslateRect();
        break;
    case TfrmCapture::TTranslation::All:
        TranslateAll();
        break;
    case TfrmCapture::TTranslation::Block:
        TranslateBlock();
        break;
    }
    if (activate)
        bringToFront(this);
}

void TfrmMain::bringToFront(QWidget *window) {
    window->raise();
    window->activateWindow();
    // Some window managers give an application's own request the focus without raising the
    // window, or refuse it to prevent focus stealing; a request as from a pager they follow.
    m_platform.windowSystem().activateWindow(window->winId());
}

void TfrmMain::actSelectWindowExecute() {
    // However the chooser closes, its selected line is the choice.
    m_chooser->exec();
    // Watching belongs to the window it began with.
    if (IsWatching() && m_chooser->WindowHandle() != m_session->WatchTarget())
        StopWatching();
    SetUIState();
}

void TfrmMain::actSelectRangeExecute() {
    m_captureView->show();
    CaptureWindow([this](bool) { m_captureView->ShowTop(); });
}

void TfrmMain::actTranslateRangeExecute() {
    // Nothing is captured for a job that cannot be sent; the status bar says what is missing.
    if (!m_session->CheckEndpoints(TOcrType::All))
        return;
    // The range is asked for again on the new capture, whichever window it shows.
    m_captureView->SetRect(FLastRect);
    CaptureWindow([this](bool) { TranslateRect(); });
}

void TfrmMain::actAllExecute() {
    if (!m_session->CheckEndpoints(TOcrType::All))
        return;
    CaptureWindow([this](bool) {
        TranslateAll();
        activateWindow();
    });
}

void TfrmMain::actBlockExecute() {
    if (!m_session->CheckEndpoints(TOcrType::Block))
        return;
    CaptureWindow([this](bool) {
        TranslateBlock();
        activateWindow();
    });
}

void TfrmMain::actCaptureExecute() {
    m_captureView->ShowTop();
}

void TfrmMain::RegisterHotKeys() {
    ui->memTranslation->clear();
    const QString line = GetCaption(QStringLiteral("Main.Message.HotKeyDisabled"));
    m_hotkeys = m_platform.createGlobalHotkeys();
    // Queued: a command may open a message box, which must not run inside the native event
    // handling that reported the key.
    connect(m_hotkeys.get(), &GlobalHotkeys::activated, this, &TfrmMain::WMHotKey,
            Qt::QueuedConnection);
    for (const THotKey &hotKey : kHotKeys) {
        // A combination another program holds stays unavailable for this run.
        if (!m_hotkeys->registerHotkey(hotKey.id, Qt::ControlModifier | Qt::ShiftModifier,
                                       hotKey.key))
            ui->memTranslation->appendPlainText(
                fillPlaceholder(line, QString::fromLatin1(hotKey.text)));
    }
}

void TfrmMain::UnregisterHotKeys() {
    if (!m_hotkeys)
        return;
    for (const THotKey &hotKey : kHotKeys)
        m_hotkeys->unregisterHotkey(hotKey.id);
    m_hotkeys.reset();
}

void TfrmMain::WMHotKey(int id) {
    switch (id) {
    case 1:
        if (ui->actSelectRange->isEnabled())
            actSelectRangeExecute();
        return;
    case 2:
        if (ui->actTranslateRange->isEnabled())
            actTranslateRangeExecute();
        return;
    case 3:
        if (ui->actAll->isEnabled())
            actAllExecute();
        return;
    case 4:
        // Also while a job runs: pressed again, it takes the overlay away.
        if (ui->actOverlay->isEnabled())
            actOverlayExecute();
        return;
    case 5:
        if (ui->actWatch->isEnabled())
            actWatchExecute();
        return;
    default:
        break;
    }
    if (id >= kFirstRangeHotKey && id <= kLastRangeHotKey) {
        // Recorded ranges run whatever the command's state: an empty slot does nothing.
        m_cmbRange->setCurrentIndex(id - kFirstRangeHotKey);
        actRangeExecute();
    }
}
