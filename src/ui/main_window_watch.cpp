// The main window's watching: the last capture job runs again whenever the chosen window
// shows something new.
#include "i18n/caption_text.h"
#include "jobs/watch_controller.h"
#include "platform/platform.h"
#include "platform/window_watcher.h"
#include "settings/app_settings.h"
#include "ui/main_window.h"
#include "ui/select_window_form.h"
#include "ui_main_window.h"

#include <QPlainTextEdit>
#include <QTimer>

bool TfrmMain::IsWatching() const {
    return m_watch && m_watch->IsOn();
}

bool TfrmMain::IsWatchPaused() const {
    return IsWatching() && m_watch->IsPaused();
}

void TfrmMain::actWatchExecute() {
    if (IsWatching()) {
        StopWatching();
        return;
    }
    const WId target = m_chooser->WindowHandle();
    if (target == 0) {
        SetUIState();
        return;
    }
    m_watchTarget = target;
    m_watch = std::make_unique<TWatchController>();
    m_watcher = m_platform.createWindowWatcher();
    connect(m_watch.get(), &TWatchController::captureWanted, this, &TfrmMain::watchCapture);
    connect(m_watch.get(), &TWatchController::jobWanted, this, &TfrmMain::watchJob);
    connect(m_watch.get(), &TWatchController::pausedChanged, this, &TfrmMain::watchPaused);
    connect(m_watcher.get(), &WindowWatcher::changed, m_watch.get(), &TWatchController::Changed);
    // Reports still queued when watching ends go with the controller, their context.
    connect(m_watcher.get(), &WindowWatcher::clientAreaChanged, m_watch.get(),
            [this](const QRect &area) {
                // The whole window is watched in the application's own area: the decoration changes
                // with the focus, and the text does not live there.
                if (FLastCaptureJob.whole)
                    m_watch->SetArea(area);
                // Watching is live from here; what changed since the last capture counts too.
                m_watch->Changed(m_watch->Area());
            });
    connect(m_watcher.get(), &WindowWatcher::targetClosed, m_watch.get(),
            [this] { stopWatchingLater(); });

    const QRect area = FLastCaptureJob.whole ? QRect() : FLastCaptureJob.rect.toQRect();
    // The last capture of this window is what it showed when watching began.
    m_watch->Start(area, FCaptureWindow == target ? FCapture : QImage(), watchOptions());
    m_watcher->watch(target);
    SetUIState();
}

TWatchController::TOptions TfrmMain::watchOptions() {
    TWatchController::TOptions options;
    options.settleMs = TAppSettings::WatchSettleTime();
    options.thresholdHundredths = TAppSettings::WatchChangeThreshold();
    options.requestsPerMinute = TAppSettings::WatchRequestsPerMinute();
    return options;
}

void TfrmMain::StopWatching() {
    if (!m_watch)
        return;
    const bool paused = m_watch->IsPaused();
    m_watcher.reset();
    m_watch.reset();
    m_watchTarget = 0;
    if (paused)
        showWatchState(false);
    SetUIState();
}

void TfrmMain::stopWatchingLater() {
    // Not inside a report of the objects it deletes; and only the watching that asked.
    QTimer::singleShot(0, this, [this, watch = m_watch.get()] {
        if (m_watch.get() == watch)
            StopWatching();
    });
}

void TfrmMain::watchCapture() {
    // Another window chosen meanwhile ends watching; the capture is of the chosen window.
    if (m_chooser->WindowHandle() != m_watchTarget) {
        stopWatchingLater();
        return;
    }
    CaptureWindow(
        [this] {
            if (IsWatching())
                m_watch->Captured(FCaptureSucceeded ? FCapture : QImage());
        },
        true);
}

void TfrmMain::watchJob() {
    // FCapture is the frame the controller compared; the same job runs on it.
    if (FLastCaptureJob.whole)
        cutClip({0, 0, FCapture.width(), FCapture.height()});
    else
        cutClip(FLastCaptureJob.rect);
    DoOcr(FLastCaptureJob.kind);
    // Nothing else comes up for its result; the overlay, when on, takes block results.
    FJob.quiet = true;
}

void TfrmMain::watchPaused(bool paused) {
    const QString key = paused ? QStringLiteral("Main.Message.WatchPaused")
                               : QStringLiteral("Main.Message.WatchResumed");
    QString line = GetCaption(key);
    if (paused)
        line = fillPlaceholder(line, QString::number(TAppSettings::WatchRequestsPerMinute()));
    ui->memTranslation->appendPlainText(line);
    showWatchState(paused);
    SetUIState();
}
