// The main window's watching: the session runs the last capture job again whenever the chosen
// window shows something new; the window captures for it and shows its state.
#include "i18n/caption_text.h"
#include "platform/platform.h"
#include "platform/window_watcher.h"
#include "session/translation_session.h"
#include "settings/app_settings.h"
#include "ui/main_window.h"
#include "ui/select_window_form.h"
#include "ui_main_window.h"

#include <QPlainTextEdit>

bool TfrmMain::IsWatching() const {
    return m_session->IsWatching();
}

bool TfrmMain::IsWatchPaused() const {
    return m_session->IsWatchPaused();
}

// Toggles watching. Starting needs a chosen window and endpoints that pass the All check.
// SetUIState runs even when nothing started.
void TfrmMain::actWatchExecute() {
    if (IsWatching()) {
        StopWatching();
        return;
    }
    const WId target = m_chooser->WindowHandle();
    if (target != 0 && m_session->CheckEndpoints(TOcrType::All)) {
        m_session->StartWatching(target, m_platform.createWindowWatcher(),
                                 TTranslationSession::WatchOptions());
    }
    SetUIState();
}

void TfrmMain::StopWatching() {
    m_session->StopWatching();
}

void TfrmMain::watchCapture() {
    // The session gets the capture's success and decides what follows.
    CaptureWindow([this](bool captured) { m_session->WatchCaptured(captured); }, true);
}

void TfrmMain::watchPaused(bool paused) {
    const QString key = paused ? QStringLiteral("Main.Message.WatchPaused")
                               : QStringLiteral("Main.Message.WatchResumed");
    QString line = GetCaption(key);
    // Only the paused line gets the requests-per-minute figure. The resumed line is used as it is.
    if (paused)
        line = fillPlaceholder(line, QString::number(TAppSettings::WatchRequestsPerMinute()));
    ui->memTranslation->appendPlainText(line);
    showWatchState(paused);
    SetUIState();
}
